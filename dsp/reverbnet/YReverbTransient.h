#pragma once
// Transient shaper ("transient"): a detector compares a short running RMS
// with its own slower running mean and, when the level rises suddenly,
// drives a gain that lowers (or raises) the attack. Linked (the default),
// channel 0's detector sets the gain of every channel.
#include "core/containers/YArray.h"
#include "dsp/reverbnet/YReverbProcessor.h"

#include <cstdint>

// A running mean over a ring of the last Length values.
struct YReverbRunningMean {
    YArray<float, 0, YArrayAligned> Values;
    double Sum = 0.0;
    double Reciprocal = 0.0;
    int32_t Position = 0;

    // Sizes the ring to `length` (at least 1) values, all zero.
    // set-up thread; allocates
    void SetLength(int32_t length);
    // set-up thread; frees
    void Free();
    // Adds v, drops the oldest value, and returns the new sum.
    // audio thread; allocates nothing; never waits
    double Push(float v) {
        Sum += static_cast<double>(v) - Values[Position];
        Values[Position] = v;
        if (++Position == Values.GetCount()) Position = 0;
        return Sum;
    }
    bool IsReady() const { return Values.GetCount() > 0; }
};

struct YReverbTransientDetector {
    double Window = 0.0;
    double Release = 0.0;
    double SampleRate = 0.0;
    double RateScale = 1.0;  // sample rate / 44100
    double Ceiling = 0.0;
    double LastRms = 0.0;
    YReverbRunningMean Fast;
    YReverbRunningMean Slow;
    double ReleaseCoefficient = 0.0;
    double Held = 0.0;

    // One sample's detector output from its square, 0 up to Ceiling.
    // audio thread; allocates nothing; never waits
    double Step(double square);
};

class YReverbTransient : public YReverbProcessor {
public:
    // gain (x 20 dB);release (s);window (s);linked ("0..." unlinks)
    void ParseParameters(YString text) override;
    // Linked with more than one channel, the gains of a call come from
    // channel 0 and apply to all channels of that call: joint.
    void Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) override;
    void Reset() override;
    // A detector whose windows keep their lengths keeps its means.
    void Bind(int32_t channel, YReverbEngineState& state) override;
    // Each detector carries on old's means where their lengths agree.
    void TakeState(YReverbProcessor& old) override;
    // Each channel by its own detector (channel 0's also when linked: with
    // one channel, or when a caller drives channels one at a time).
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;
    void ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) override;

    YArray<YReverbTransientDetector, 2> Detectors;
    double TransientGain = -6.0;  // dB at the ceiling
    double Window = 0.05;         // s
    double Release = 0.0;         // s
    bool Linked = true;

private:
    // The gains of n samples of `input` through detector `channel`.
    // audio thread; allocates nothing; never waits
    void ComputeGains(int32_t channel, const float* input, float* gains, int32_t n);
};
