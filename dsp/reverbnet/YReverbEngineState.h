#pragma once
// What the builder draws for one channel of a late engine, and the settings
// it draws from. The late slot fills a YReverbBuildRecord at every update;
// BuildReverbEngine (YReverbBuilder.h) turns it into one YReverbEngineState
// per channel, and Bind hands the drawn values to the processors in tree
// order through the three cursors.
#include "core/containers/YArray.h"
#include "dsp/reverbnet/YReverbRandom.h"

#include <cstdint>

struct YReverbBuildRecord {
    bool ChannelsUnrelated = false;      // each channel draws its delays afresh
    bool ChannelSeedsUnrelated = false;  // each channel's Random starts from its own seed
    bool Nominal48k = false;             // delays not scaled by the rate; times converted at 48 kHz
    int32_t Complexity = 4;
    double Length = 1.0;  // seconds to -60 dB
    double SampleRate = 48000.0;
    int32_t ChannelCount = 1;
    double Size = 0.5;  // scales every drawn delay
    int32_t Seed = -1;
    double DelayFocusExponent = 0.0;
    double InputFocusExponent = 0.0;
    double OutputFocusExponent = 0.0;
    double DelayWidth = 0.0;  // 0: channels share delays, 1: independent
    double InputWidth = 0.0;
    double OutputWidth = 0.0;
    double DelayMin = 0.0;  // fractions of the prime range
    double DelayMax = 1.0;
    int32_t DelayOrder = 0;  // YReverbOrder values
    int32_t InputOrder = 0;
    int32_t OutputOrder = 0;
    bool DampLowEnabled = false;
    bool DampHighEnabled = false;
    double DampLowFrequency = 0.0;
    double DampHighFrequency = 0.0;
    double DampLowQ = 0.0;
    double DampHighQ = 0.0;
    double DampLowGain = 0.0;
    double DampHighGain = 0.0;
    int32_t DampLowSparse = 1;  // every n-th internal line is filtered
    int32_t DampHighSparse = 1;
    double PitchShift = 12.0;  // semitones
};

// How the builder orders drawn delays (by value) and coefficients (by
// magnitude); the "sets" forms deal the sorted values into 2 to 4 sets.
enum YReverbOrder : int32_t {
    kReverbOrderRandom = 0,
    kReverbOrderUp = 1,
    kReverbOrderUpSets2 = 2,
    kReverbOrderUpSets3 = 3,
    kReverbOrderUpSets4 = 4,
    kReverbOrderDown = 5,
    kReverbOrderDownSets2 = 6,
    kReverbOrderDownSets3 = 7,
    kReverbOrderDownSets4 = 8,
};

struct YReverbDrawCounts {
    int32_t InputCoefficientCount = 0;
    int32_t OutputCoefficientCount = 0;
    int32_t DelayCount = 0;
};

class YReverbEngineState {
public:
    // A new state's generator starts from the millisecond clock, as every
    // build reseeds it; callers that want repeatable draws build first.
    YReverbEngineState();

    YReverbBuildRecord Record;
    YArray<int32_t, 2, YArrayAligned> DelayLengths;
    YArray<float, 2, YArrayAligned> InputCoefficients;
    YArray<float, 2, YArrayAligned> OutputCoefficients;
    int32_t DelayCursor = 0;
    int32_t InputCursor = 0;
    int32_t OutputCursor = 0;
    double DecayPerSample;
    uint64_t Random = 0;
    YReverbDrawCounts Counts;
    // Samples over which the loop gains of a network taking over glide from
    // the old network's (YReverbGlide); 0: none, the take-over sounds as
    // binding in place. Set by the network's owner (YReverbNetwork).
    int32_t TakeOverGlide = 0;

    // Bind takes its values through these: each advances its cursor. Setup
    // and Bind must agree on the counts; a processor that takes more than
    // was counted gets a neutral value (the shortest delay, 0, 0) instead of
    // reading past the drawn values.
    // set-up thread; allocates nothing
    int32_t TakeDelay();
    float TakeInputCoefficient();
    float TakeOutputCoefficient();
    // One step of Random each.
    double DrawUniform() { return ReverbUniform(Random); }
    double DrawSymmetric() { return ReverbSymmetric(Random); }
    uint32_t DrawBits() { return ReverbNextBits(Random); }
    // A drawn mixing weight: sign(x) |x|^0.3 of a symmetric draw, so
    // drawn weights lean toward full magnitude.
    float DrawMixWeight();

    // Delay-line samples this channel's Bind has reserved so far.
    int64_t DelayMemory = 0;
    // Every processor that sizes delay storage in Bind reserves it here
    // first. Throws a YException when the channel's share of
    // kReverbMaxDelayMemory (divided by Record.ChannelCount) would be
    // exceeded, before anything is sized.
    // set-up thread; allocates nothing
    void ReserveDelayMemory(int64_t samples);
    // Cursors and reserved memory back to 0: the start of every Bind of
    // the whole tree.
    void RewindCursors() {
        DelayCursor = InputCursor = OutputCursor = 0;
        DelayMemory = 0;
    }
};

// 1 / sqrt(sum of weighted squared gains), at most 10000: the normaliser
// of every tap and parallel mix.
float ReverbMixNorm(double weightedSquares);

// ln(0.001): a loop gain exp(d x DecayPerSample) falls 60 dB in Length.
inline constexpr double kReverbLn0001 = -6.907755278982137;

// The delay handed out when a processor takes more delays than Setup
// counted: the shortest length the builder ever draws.
inline constexpr int32_t kReverbFallbackDelay = 2;
