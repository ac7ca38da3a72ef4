#pragma once
// The network's large reverberators ("reverb", "reverbd", "reverbp",
// "reverbpd"): a ring of four-line units, as many as the engine's
// Complexity. Each unit reads its lines, adds their weighted sum to the
// output and mixes them with the input through its matrix; the mixed
// signals (the paths, four per unit) travel block by block into the lines
// of the previous unit, passing damping shelves and, in the "p" forms, the
// child whose index is the path's. With one unit it feeds itself.
//
// A block is as long as the channel's shortest line: output samples are
// produced at once, the lines are written when a block completes (or when
// Setup or the Bind of channel 0 flushes it), so every line still acts as
// an exact delay of its length.
#include "core/containers/YArray.h"
#include "dsp/reverbnet/YReverbFdn4.h"
#include "dsp/reverbnet/YReverbGains.h"
#include "dsp/reverbnet/YReverbProcessor.h"
#include "simd/biquad/YBiquad.h"

#include <cstdint>

class YReverbRing : public YReverbSerial {
public:
    ~YReverbRing() override;

    // Only the "p" forms take children.
    bool AddChild(YReverbProcessor* child) override;
    void Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) override;
    void Reset() override;
    void TakeState(YReverbProcessor& old) override;
    void CarryHistory(YReverbCarry& carry) override;
    double GetPendingBlockShare(int64_t ahead) const override;
    int32_t GetDelayLength(int32_t channel) const override;
    void Bind(int32_t channel, YReverbEngineState& state) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;
    void ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) override;
    // The ring, its children and its units.
    int64_t GetUnitCount(const YReverbBuildRecord& record) const override;

    int32_t GetUnitCount() const { return Units.GetCount(); }
    const YReverbFdn4& GetUnit(int32_t index) const { return *Units[index]; }

protected:
    YReverbRing(YReverbFdn4Matrix unitMatrix, bool hostsChildren)
        : UnitMatrix(unitMatrix), HostsChildren(hostsChildren) {}

private:
    enum class Mode { None, PerChannel, Joint };

    void ResizeUnits(int32_t count);
    float* Path(int32_t channel, int32_t path, int32_t stride) {
        return PathBuffers[channel].Data() + static_cast<int64_t>(path) * stride;
    }
    bool CanProcess(int32_t channel) const;
    // The samples of the channel's block not yet written into the lines.
    int32_t PendingFrames(int32_t channel) const;
    void SilenceAll(float* const* outputs, int32_t n, int32_t channels) const;
    // Runs the finished block's paths through the shelves (and children) and
    // writes them into the lines of the unit before theirs.
    void CompleteBlock(int32_t channel);
    // Writes every pending partial block, in the mode it was read in.
    void FlushBlocks();
    // One channel's four paths of a unit, one stride apart, through the
    // shelves and the children.
    void ProcessUnitPaths(int32_t channel, int32_t unit, float* paths, int32_t stride, int32_t count);
    // A damping shelf's share of a channel's paths: 1 in, 0 out. After a
    // take-over that switched the shelf it glides from where the old
    // network's stood (turned round with the slope it had) to this one's
    // switch over the take-over's time, so that the lines take in no step
    // that would come round a loop later. Standing, the shelf runs or stays
    // out as its switch stands.
    using ShelfMemories = YArray<YArray<BiquadState, 0>, 2>;
    using ShelfShares = YReverbShares;

    // Takes one shelf's shares (and, gliding out, old's design) over from
    // old's.
    void TakeShelfShare(bool on, YBiquad& shelf, int32_t& sparse, ShelfMemories& memory, ShelfShares& shares,
                        const YBiquad& oldShelf, int32_t oldSparse, const ShelfShares& oldShares) const;
    // Whether the shelf runs over the channel's paths at all.
    static bool ShelfRuns(bool on, const ShelfShares& shares, int32_t channel) {
        return on || (channel < shares.GetCount() && shares[channel].Active());
    }
    // A design moved across a take-over while the shelf stays in: the
    // design and paths it fades from, their histories, and per channel the
    // new design's weight against them.
    struct ShelfSwap {
        YBiquad from{};
        int32_t fromSparse = 1;
        ShelfMemories memory;
        ShelfShares weights;
    };
    void TakeShelfSwap(bool on, const YBiquad& shelf, int32_t sparse, ShelfMemories& memory, const ShelfShares& shares,
                       ShelfSwap& swap, bool oldOn, const YBiquad& oldShelf, int32_t oldSparse,
                       const ShelfMemories& oldMemory, const ShelfSwap& oldSwap) const;
    static bool Swapping(const ShelfSwap& swap, int32_t channel) {
        return channel < swap.weights.GetCount() && swap.weights[channel].Active();
    }
    // One path of the channel while its shelf's design swaps.
    static void ShelveSwapping(YBiquad& shelf, int32_t sparse, YArray<BiquadState, 0>& memory, ShelfSwap& swap,
                               int32_t channel, int32_t path, float* samples, int32_t count);
    bool AnySwapping() const;
    // Samples fading from the old response (from's, or plain without it) to
    // the new one (shelf's, or plain) by weight; the shelf runs on past the
    // fade where runsOn.
    static void ShelveFading(const YSmoothFade& weight, YBiquad* shelf, BiquadState* memory, bool runsOn, YBiquad* from,
                             BiquadState* fromMemory, float* samples, int32_t count);
    void AdvanceShares(int32_t channel, int32_t count);
    void ShelveUnitPaths(YBiquad& shelf, bool on, int32_t sparse, YArray<BiquadState, 0>& memory,
                         const YSmoothFade& share, ShelfSwap& swap, int32_t channel, int32_t unit, float* paths,
                         int32_t stride, int32_t count);
    void ProcessFeedbackPaths(int32_t path, float* const* samples, int32_t count, int32_t channels);
    static void Shelve(YBiquad& shelf, bool on, BiquadState& memory, const YSmoothFade& share, float* samples,
                       int32_t count);
    // Shelve while the share glides.
    static void ShelveGliding(YBiquad& shelf, bool on, BiquadState& memory, const YSmoothFade& share, float* samples,
                              int32_t count);

    const YReverbFdn4Matrix UnitMatrix;
    const bool HostsChildren;
    YArray<YReverbFdn4*> Units;
    // Per channel: 4U path buffers of one stride each, sized at Bind to the
    // channel's block length (the joint path lays them out at the shortest
    // block length of all channels, which fits in the same storage).
    YArray<YArray<float, 0, YArrayAligned>, 2> PathBuffers;
    YArray<int32_t, 2> BlockPosition;
    YArray<int32_t, 2> BlockLength;
    Mode ProcessingMode = Mode::None;
    int32_t JointStride = 0;
    int32_t ChannelCount = 0;
    int32_t UnitCount = 0;
    bool DampLowOn = false;
    bool DampHighOn = false;
    int32_t DampLowSparse = 1;
    int32_t DampHighSparse = 1;
    YBiquad DampLow{};
    YBiquad DampHigh{};
    // Per channel, one filter history per path.
    ShelfMemories DampLowMemory;
    ShelfMemories DampHighMemory;
    // Per channel, each shelf's share; the glide's length in samples.
    ShelfShares DampLowShare;
    ShelfShares DampHighShare;
    int32_t ShareLength = 0;
    ShelfSwap DampLowSwap;
    ShelfSwap DampHighSwap;
    // Whether any channel's shelf swaps designs: the steady paths stay as
    // they were while none does.
    bool DampSwapping = false;
};

class YReverbR : public YReverbRing {
public:
    YReverbR() : YReverbRing(YReverbFdn4Matrix::RotationPairs, false) {}
};

class YReverbRD : public YReverbRing {
public:
    YReverbRD() : YReverbRing(YReverbFdn4Matrix::Householder, false) {}
};

class YReverbRP : public YReverbRing {
public:
    YReverbRP() : YReverbRing(YReverbFdn4Matrix::RotationPairs, true) {}
};

class YReverbRPD : public YReverbRing {
public:
    YReverbRPD() : YReverbRing(YReverbFdn4Matrix::Householder, true) {}
};
