#pragma once
// One second-order section per channel: a named filter ("f"), low and high
// shelves that follow the slot's damping with a drawn spread ("fl", "fh"),
// a drawn all-pass ("fa") and an all-pass whose frequency and Q a slow sine
// sweeps ("fam"). The base owns the sections and their memories and runs
// them; the classes differ in their text and in how Bind designs.
#include "core/containers/YArray.h"
#include "dsp/reverbnet/YReverbGains.h"
#include "dsp/reverbnet/YReverbProcessor.h"
#include "simd/biquad/YBiquad.h"

#include <cstdint>

class YReverbFilterBase : public YReverbProcessor {
public:
    void Reset() override;
    // Binding in place keeps the memories, so a network built anew takes
    // them: a filter restarted from silence inside a running signal steps.
    void TakeState(YReverbProcessor& old) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;
    // Filters of one class with fixed sections: the active ones' sections
    // side by side in vector lanes.
    bool ProcessPeers(YReverbProcessor* const* peers, int32_t count, int32_t channel, float* const* buffers,
                      int32_t n) override;
    // Two such stages in a row: the buffers whose two filters both run take
    // both sections in one pass (as the damping shelves of a network's lines
    // run).
    bool ProcessPeersAndNext(YReverbProcessor* const* peers, YReverbProcessor* const* next, int32_t count,
                             int32_t channel, float* const* buffers, int32_t n) override;

    // A section is applied only while Active; otherwise the input passes.
    bool Active = true;
    // Set while a switched shelf glides in or out: the filter then runs
    // alone, never in lanes.
    bool Gliding = false;
    YArray<YBiquad, 2> Sections;
    YArray<BiquadState, 2, YArrayAligned> Memories;

protected:
    YReverbFilterBase() = default;
    // Whether the sections stay fixed while the filter runs, so that
    // filters of the class can run side by side in lanes.
    virtual bool HasFixedSections() const { return true; }
    // Grows the sections and memories to hold the channel; new ones silent.
    // set-up thread; allocates
    void GrowSections(int32_t channel);
    // Runs channel's section over n samples, in place allowed.
    // audio thread; allocates nothing; never waits
    void RunSection(int32_t channel, const float* input, float* output, int32_t n);
};

// The type names of "f", indexed by YBiquad type; unknown names give 0.
// set-up thread; allocates nothing
int32_t ReverbFilterTypeOf(const YString& name);

class YReverbFilter : public YReverbFilterBase {
public:
    void ParseParameters(YString text) override;
    void Bind(int32_t channel, YReverbEngineState& state) override;

    double Frequency = 8000.0;
    int32_t FilterType = 6;  // "LowPass6"
    double Q = 0.7071067811865476;
    double Gain = -6.0;  // dB
};

// The damping shelf of one side of the slot: low ("fl") or high ("fh").
// A take-over that switches it glides the shelf in or out over the
// take-over's time (it may sit in a feedback loop, where a shelf joining or
// leaving at once writes a step that comes round later).
class YReverbFilterShelf : public YReverbFilterBase {
public:
    void ParseParameters(YString text) override;
    // Also the shares of a glide under way, and old's sections gliding out.
    void TakeState(YReverbProcessor& old) override;
    void Bind(int32_t channel, YReverbEngineState& state) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;

    double FrequencySpread = 0.0;  // octaves either way
    double QSpread = 0.0;

protected:
    explicit YReverbFilterShelf(bool high) : High(high) {}

private:
    bool High;
    // Per channel, the shelf's share (1 in, 0 out); the glide's length.
    YReverbShares Shares;
    // Per channel, a design moved by a take-over: the one it fades from
    // (with its own history) and the new one's weight against it.
    YArray<YBiquad, 2> FromSections;
    YArray<BiquadState, 2> FromMemories;
    YReverbShares Swaps;
    int32_t ShareLength = 0;
};

class YReverbFilterL : public YReverbFilterShelf {
public:
    YReverbFilterL() : YReverbFilterShelf(false) {}
};

class YReverbFilterH : public YReverbFilterShelf {
public:
    YReverbFilterH() : YReverbFilterShelf(true) {}
};

class YReverbFilterA : public YReverbFilterBase {
public:
    void ParseParameters(YString text) override;
    void Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) override;
    void Bind(int32_t channel, YReverbEngineState& state) override;

    double Frequency = 0.0;  // Hz; 0 draws one per channel
    double MaxQ = 1.0;

protected:
    // The frequency of a channel: the given one, or a log-uniform draw from
    // 20 Hz to 20 kHz; then always a drawn Q from 0.05 to MaxQ.
    // set-up thread; allocates nothing
    void DrawFrequencyAndQ(YReverbEngineState& state, double& frequency, double& q) const;
};

// The modulated all-pass redesigns its section on a fixed grid of
// kDesignGrid samples counted from the channel's first sample, so the
// output does not depend on how blocks are split.
class YReverbFilterAMod : public YReverbFilterA {
public:
    static constexpr int32_t kDesignGrid = 32;

    void ParseParameters(YString text) override;
    void Reset() override;
    // Also the sweep's phases, and the sections designed where they stand.
    void TakeState(YReverbProcessor& old) override;
    void Bind(int32_t channel, YReverbEngineState& state) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;

    double Depth = 1.0;   // octaves
    double QDepth = 0.0;  // octaves
    bool HasRate = false;
    double Rate = 0.0;  // Hz
    double SampleRate = 48000.0;
    YArray<double, 2, YArrayAligned> BaseFrequencies;
    YArray<double, 2, YArrayAligned> BaseQs;
    YArray<double, 2, YArrayAligned> Phases;  // radians, at the last grid point
    YArray<double, 2, YArrayAligned> PhaseSteps;
    YArray<int32_t, 2, YArrayAligned> GridOffsets;  // samples since that point

private:
    // set-up thread and audio thread; allocates nothing
    void Redesign(int32_t channel);

protected:
    // Its sections change on a grid while it runs: each runs alone.
    bool HasFixedSections() const override { return false; }
};
