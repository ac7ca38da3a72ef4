#pragma once
// The early-reflection generator of one early slot: up to 64 taps, each a
// time (a fraction of the slot's Length) and a level, shaped by Complexity,
// Decay and Deform into per-tap delays and gains, and wired by the slot's
// mode into one tapped line, allpasses or feedback combs.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "core/containers/YArray.h"
#include "dsp/delay/YDelayBuffer.h"
#include "dsp/reverbnet/YReverbGains.h"
#include "reverb/YReverbHandOver.h"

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
    struct ChannelLines;
    struct LineSet;

public:
    static constexpr int32_t kTapCount = YEarlyTaps::kCount;
    // The direct line holds the longest tap plus one piece of this many
    // samples; longer blocks are run in pieces, which gives the same output.
    static constexpr int32_t kPiece = 1024;
    // The longest Length taken (the item's top); longer is cut to it.
    static constexpr double kMaxLengthSeconds = 1.0;
    // Normalising factor before any mode lowers it.
    static constexpr double kNoNorm = 1.7e308;
    // A normalising factor above this is taken as unit gain (no taps, or a
    // mode that does not lower it).
    static constexpr double kNormLimit = 10000.0;

    // A tap set that moves fades from the old set to the new over this
    // time, however the block is cut into pieces around the move: Direct
    // reads its one line at both sets, the other modes read each tap line
    // at both delays inside their loops, the gains gliding alongside.
    static constexpr double kFadeSeconds = 0.01;
    // An allpass chain (Diffuser, Canyon) turns the phase of what passes
    // it as its taps' reads go over from the old delays to the new, each
    // stage's turn adding to the last: over a short fade a far move
    // (Length eightfold) bends a low sine as a pitch risen half as high
    // again. Its fade lasts until its reads move no more than this many
    // samples of delay in all a sample, and at most kLongestFade fades.
    static constexpr double kChainSweep = 4.0;
    static constexpr int32_t kLongestFade = 4;

    // A Length past the prepared one gets lines this much longer than it
    // asks for, so that a sweep up swaps lines a few times, not every block.
    static constexpr double kLengthHeadroom = 1.25;

    YEarlyGenerator();
    // Frames a moved tap set fades over at the prepared rate.
    int32_t FadeFrames() const;
    // Frames the tap set `from` fades to `to` over in `mode`: FadeFrames,
    // or longer for an allpass chain whose delays move far.
    int32_t TapFadeFrames(int32_t mode, const YEarlyTapValues& from, const YEarlyTapValues& to) const;
    // The new side's share at frame done of a fade of length frames (the
    // S-curve the late networks' take-overs fade along).
    static float FadeWeight(int32_t done, int32_t length) { return ReverbFadeWeight(done, length); }
    YEarlyGenerator(const YEarlyGenerator&) = delete;
    YEarlyGenerator& operator=(const YEarlyGenerator&) = delete;
    ~YEarlyGenerator();

    // Sizes the per-channel lines, empties them and reserves their storage
    // for the spans of Length (seconds) at rate; a pending preparation of
    // longer lines is dropped. Without reserve (a slot switched off) the
    // lines hold nothing until RequestLines asks for them, and HasLines is
    // false until they are swapped in. Without taps only the direct line is
    // reserved (a slot playing Direct, the only mode that reads no tap
    // line): the tap lines come when RequestLines asks for them. An equal
    // set-up again keeps the lines. set-up thread; allocates; may wait for
    // the worker to finish a preparation.
    void Prepare(int32_t channels, double rate, double length, bool reserve = true, bool taps = true);
    // Whether the lines hold any tap delay: false after a Prepare without
    // reserve until the requested lines are swapped in. audio thread
    bool HasLines() const { return preparedSpan_ > 0; }
    // The same for a mode: the modes other than Direct need the tap lines
    // too. audio thread
    bool HasLines(int32_t mode) const { return HasLines() && (tapLines_ || !NeedsTapLines(mode)); }
    static bool NeedsTapLines(int32_t mode) {
        return std::clamp(mode, 0, 6) != static_cast<int32_t>(YEarlyMode::Direct);
    }

    // --- longer lines, prepared off the audio thread -----------------------
    // A Length beyond the prepared lines would grow them while processing.
    // Instead a worker prepares longer lines, the block start adopts them
    // (the histories carry over), and until then tap delays are held to
    // the prepared span.
    // Asks for lines that hold length (seconds) when the prepared ones are
    // shorter and none that long is asked for yet, or, with taps, for the
    // tap lines when there are none and none are asked for yet. Once asked
    // for, tap lines stay in every later preparation. The worker is woken
    // through a relay thread of the generators, never through the pool's
    // queue lock from here.
    // audio thread; allocates nothing; never waits
    void RequestLines(double length, bool taps = false);
    // Adopts the newest prepared lines: each line moves into the longer
    // storage with its length, history and position; the old storage is
    // freed off the audio thread. audio thread; allocates nothing; never
    // waits
    void SwapInLines();
    // Waits until a requested preparation is ready (offline blocks, so that
    // renders repeat). offline audio thread or tests; may wait for the worker
    void WaitForLines() { handOver_.Wait(); }
    // Frees the storage given up by SwapInLines. Never on the audio thread
    void FreeRetiredLines() { handOver_.FreeRetired(); }
    // The longest tap delay, in samples, the lines hold without growing.
    // audio thread
    int32_t GetPreparedSpan() const { return preparedSpan_; }
    // The longest delay the tap lines hold history for: lines grown keep
    // the history they had, and the taps that would read past it are held
    // to it until the lines have taken that much more. audio thread
    int32_t GetHeardSpan() const { return std::min(preparedSpan_, kept_); }
    // Empties every line (a mode change). audio thread; allocates nothing; never waits.
    void Clear();

    // How many taps of each set a block with these settings reads: the
    // first ceil(Complexity), at most kTapCount (any thread).
    static int32_t TapsUsed(const YEarlySettings& settings);
    // The delays and gains of channel's taps for this block.
    // audio thread; allocates nothing; never waits.
    static void ComputeTaps(const YEarlySettings& settings, const YEarlyTaps& taps, int32_t channel, double rate,
                            YEarlyTapValues& out);

    // Runs every channel of a block: output[c] from input[c] (apart
    // buffers), count samples. Clears the lines first when the mode
    // differs from the last block's. Returns the slot's normalising
    // factor. Tap delays beyond the prepared span are held to it. Without
    // the lines the mode needs (HasLines) the output is silent.
    // audio thread; allocates nothing; never waits
    double Process(const YEarlySettings& settings, const YEarlyTaps& taps, const float* const* input,
                   float* const* output, int32_t channels, int32_t count);

    int32_t GetChannelCount() const { return lines_.GetCount(); }
    double GetRate() const { return rate_; }

    // Relay threads made and not yet joined: 1 while any generator lives,
    // 0 once the last one is destroyed. For tests; any thread
    static int32_t GetLiveRelayCount();

private:
    class Waker;
    // Returns once the relay holds no wake-up of this generator, so that
    // none reaches the worker after a set-up or the end. Never on the audio
    // thread; may wait for the relay
    void SettleWake();

    struct ChannelLines {
        YDelayBuffer direct;
        YDelayBuffer taps[kTapCount];
        // The tap set this channel last played (the tap modes' gains as
        // their loops take them), which a moved set fades from; none since
        // the lines were last emptied.
        YEarlyTapValues heard;
        bool heardAny = false;
        // The set a fade in progress goes to, and how far it has come: the
        // taps a host moves meanwhile wait for it to end.
        YEarlyTapValues target;
        int32_t faded = 0;
        bool fading = false;
        // The two sets' normalising factors, made once a fade for the mode
        // it runs in (kNoNormMode: not yet): neither set moves until it ends.
        double normFrom = 1.0;
        double normTo = 1.0;
        int32_t normMode = kNoNormMode;
        // The fade's length, made at its first piece (0: not yet).
        int32_t fadeLength = 0;
        // Per tap line, the samples it took since its tap last joined while
        // it still holds sound from before the join (kNoneStale once it
        // does not): the tap reads that as silence, and each block empties
        // only the stretch its own reads reach, not the whole delay at once.
        int32_t fresh[kTapCount];
    };
    static constexpr int32_t kNoneStale = -1;
    static constexpr int32_t kNoNormMode = -1;
    // Lines prepared by the worker for a span, and after the swap the
    // storage they replaced, on its way to be freed.
    struct LineSet {
        YArray<ChannelLines> lines;
        int32_t span = 0;
        bool taps = false;
        LineSet* NextRetired = nullptr;
    };
    // Reserves the direct line of lines for directSpan samples of tap delay
    // and, with taps, every tap line for span; with write the storage is
    // written too (see YDelayBuffer::Reserve). set-up or worker thread;
    // allocates
    static void ReserveLines(YArray<ChannelLines>& lines, int32_t channels, int32_t span, int32_t directSpan, bool taps,
                             bool write = false);
    // The worker's side: lines for the latest requested span.
    void PrepareLines();

    // Per channel and block: the mode's gain changes and the lines' lengths.
    void Shape(const YEarlySettings& settings, YEarlyTapValues& v, ChannelLines& lines);
    // A shaped tap set's share of the normalising factor in mode.
    static double Norm(int32_t mode, const YEarlyTapValues& v);
    void ProcessPiece(const YEarlySettings& settings, const YEarlyTapValues& v, ChannelLines& lines, const float* x,
                      float* y, int32_t count);
    void Direct(const YEarlyTapValues& v, ChannelLines& lines, const float* x, float* y, int32_t count);
    // Takes a block's tap set: the first one heard, or one that moved (its
    // taps, or their count), whose fade starts here. A set moved during a
    // fade waits for it to end, so a move turned back fades back from where
    // the fade arrives. Returns whether a fade runs.
    static bool FollowTaps(const YEarlyTapValues& v, ChannelLines& lines);
    // The lines of the taps a fade starting here brings in: what they hold
    // from before is to be read as silence (lines that took nothing since
    // they were emptied hold silence already).
    void EnterTaps(ChannelLines& lines) const;
    // Before a block of count samples: empties what the block's reads of
    // the set heard and the one faded to reach of sound from before a join.
    static void EmptyStaleReads(ChannelLines& lines, int32_t count);
    // After it: the first taps lines took count samples.
    static void AgeStaleLines(ChannelLines& lines, int32_t taps, int32_t count);
    // The tap modes over a fade: per sample every line read at both
    // delays and the gains between both sets, the taps joining or leaving
    // rising or sinking. Returns the frames of count the fade still took
    // (the rest plays the new set).
    int32_t FadeTaps(YEarlyMode mode, ChannelLines& lines, const float* x, float* y, int32_t count);
    // The taps of v read from the direct line into y (zeros without taps).
    void MixDirect(const YEarlyTapValues& v, const YDelayBuffer& line, float* y, int32_t count);
    // Allpasses and combs of delay d in chunks no longer than d.
    void Allpass(YDelayBuffer& line, int32_t d, float h, const float* x, float* y, int32_t count, bool accumulate);
    void Comb(YDelayBuffer& line, int32_t d, float g, const float* x, float* y, int32_t count);
    // The next run of at most count samples in which no tap line's read
    // (at its delay) or write position wraps: where each tap reads and
    // writes it. The lines stand at one length.
    static int32_t TapRuns(const YEarlyTapValues& v, ChannelLines& lines, int32_t count, const float** read,
                           float** write);
    void CombRing(const YEarlyTapValues& v, ChannelLines& lines, const float* x, float* y, int32_t count);
    void Canyon(const YEarlyTapValues& v, ChannelLines& lines, const float* x, float* y, int32_t count);
    void Ringer(const YEarlyTapValues& v, ChannelLines& lines, const float* x, float* y, int32_t count);

    YArray<ChannelLines> lines_;
    // The span the lines are reserved for, and the longest one asked for
    // since (both in samples of tap delay).
    int32_t preparedSpan_ = 1;
    std::atomic<int32_t> requestedSpan_{0};
    // Whether the tap lines are reserved, and whether they are asked for.
    bool tapLines_ = true;
    std::atomic<bool> requestedTaps_{true};
    YMemberTask<YEarlyGenerator, &YEarlyGenerator::PrepareLines> task_{*this};
    // The relay, which lives while any generator does, and its list of
    // generators owing the pool a wake-up: whether this one is on it, and
    // the next one there.
    Waker& waker_;
    std::atomic<bool> wakeOwed_{false};
    YEarlyGenerator* nextOwed_ = nullptr;
    YHandOver<LineSet> handOver_{task_};
    double rate_ = 48000;
    int32_t previousMode_ = -1;
    // Whether a block wrote to the lines since they were last emptied.
    bool written_ = false;
    // Samples each tap line took since the lines were last emptied (more
    // than any length once lines grown moved their history): the taps a
    // block uses are written, the rest hold what they held.
    int64_t tapWritten_[kTapCount] = {};
    // How far back the tap lines hold what they took: all of it once
    // emptied; after lines grew, their old span and what came since.
    static constexpr int32_t kAllKept = 0x7FFFFFFF;
    int32_t kept_ = kAllKept;
    // Which lines blocks wrote to since they were last emptied.
    struct Written {
        bool direct = false, taps = false;
    };
    Written WrittenLines() const;
    alignas(32) float tmp_[kPiece];
    alignas(32) float fade_[kPiece];
    float fb_[kTapCount];
    YEarlyTapValues values_;
};
