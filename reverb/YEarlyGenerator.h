#pragma once
// The early-reflection generator of one early slot: up to 64 taps, each a
// time (a fraction of the slot's Length) and a level, shaped by Complexity,
// Decay and Deform into per-tap delays and gains, and wired by the slot's
// mode into one tapped line, allpasses or feedback combs.
#include <cstdint>

#include "core/containers/YArray.h"
#include "dsp/delay/YDelayBuffer.h"

enum class YEarlyMode : int32_t {
    Direct = 0,
    Diffuser = 1,
    Room = 2,
    Reverb1 = 3,
    Reverb2 = 4,
    Canyon = 5,
    Ringer = 6
};

struct YEarlyTaps {
    static constexpr int32_t kCount = 64;
    // Two sets: channel c uses set (c & 1), or set 0 when monophonic.
    double time[2][kCount] = {};   // 0 .. 1 of the slot's Length
    double level[2][kCount] = {};  // -1 .. 1
};

// What one block reads of the slot's items.
struct YEarlySettings {
    int32_t mode = 0;
    double complexity = 30;  // 1 .. 64, fractional
    double length = 0.1;     // seconds
    double decay = -10;      // dB across the taps
    double deform = 0;       // -1 .. 1
    bool monophonic = false;
};

// The taps of one channel for one block.
struct YEarlyTapValues {
    int32_t count = 0;  // taps in use
    int32_t delay[YEarlyTaps::kCount] = {};
    float gain[YEarlyTaps::kCount] = {};
};

class YEarlyGenerator {
public:
    static constexpr int32_t kTapCount = YEarlyTaps::kCount;
    // The direct line holds the longest tap plus one piece of this many
    // samples; longer blocks are run in pieces, which gives the same output.
    static constexpr int32_t kPiece = 1024;
    // The longest Length taken (the item's top); longer is cut to it.
    static constexpr double kMaxLengthSeconds = 1.0;
    // Normalising factor before any mode lowers it.
    static constexpr double kNoNorm = 1.7e308;

    // Sizes the per-channel lines, empties them and grows their storage to
    // the spans of Length (seconds) at rate, so that processing up to that
    // Length allocates nothing. set-up thread; allocates.
    void Prepare(int32_t channels, double rate, double length);
    // Empties every line (a mode change). audio thread; allocates nothing; never waits.
    void Clear();

    // The delays and gains of channel's taps for this block.
    // audio thread; allocates nothing; never waits.
    static void ComputeTaps(const YEarlySettings& settings, const YEarlyTaps& taps, int32_t channel, double rate,
                            YEarlyTapValues& out);

    // Runs every channel of a block: output[c] from input[c] (apart
    // buffers), count samples. Clears the lines first when the mode
    // differs from the last block's. Returns the slot's normalising
    // factor. audio thread; allocates nothing; never waits, as long as the
    // Length stays within the one prepared (longer grows the lines).
    double Process(const YEarlySettings& settings, const YEarlyTaps& taps, const float* const* input,
                   float* const* output, int32_t channels, int32_t count);

    int32_t GetChannelCount() const { return lines_.GetCount(); }
    double GetRate() const { return rate_; }

private:
    struct ChannelLines {
        YDelayBuffer direct;
        YDelayBuffer taps[kTapCount];
    };

    // Per channel and block: the mode's gain changes, its share of the
    // normalising factor and the lines' lengths.
    void Shape(const YEarlySettings& settings, YEarlyTapValues& v, ChannelLines& lines, double& norm);
    void ProcessPiece(const YEarlySettings& settings, const YEarlyTapValues& v, ChannelLines& lines, const float* x,
                      float* y, int32_t count);
    void Direct(const YEarlyTapValues& v, YDelayBuffer& line, const float* x, float* y, int32_t count);
    // Allpasses and combs in chunks no longer than their line.
    void Allpass(YDelayBuffer& line, float h, const float* x, float* y, int32_t count, bool accumulate);
    void Comb(YDelayBuffer& line, float g, const float* x, float* y, int32_t count);
    void CombRing(const YEarlyTapValues& v, ChannelLines& lines, const float* x, float* y, int32_t count);
    void Canyon(const YEarlyTapValues& v, ChannelLines& lines, const float* x, float* y, int32_t count);
    void Ringer(const YEarlyTapValues& v, ChannelLines& lines, const float* x, float* y, int32_t count);

    YArray<ChannelLines> lines_;
    double rate_ = 48000;
    int32_t previousMode_ = -1;
    alignas(32) float tmp_[kPiece];
    float fb_[kTapCount];
    YEarlyTapValues values_;
};
