#pragma once
// Slow sine modulation of the level: "tremolo" swings each channel's gain
// with an oscillator of its own; "autopan" moves part of the left channel
// into the right and back with one oscillator for the pair. Both read
// depth;rate and draw what the text leaves out.
#include "core/containers/YArray.h"
#include "dsp/reverbnet/YReverbOscillator.h"
#include "dsp/reverbnet/YReverbProcessor.h"

#include <cstdint>

class YReverbLevelModulator : public YReverbProcessor {
public:
    // depth (0..1; an empty field gives 0);rate (Hz)
    void ParseParameters(YString text) override;

    bool HasDepth = false;
    double GivenDepth = 0.0;
    bool HasRate = false;
    double Rate = 0.0;
    float Depth = 0.0f;

protected:
    YReverbLevelModulator() = default;
    // The rate in force: the given one or 0.1 + 10 u^2 Hz; then the depth:
    // the given one or u.
    // set-up thread; allocates nothing
    double TakeRate(YReverbEngineState& state) const;
    void TakeDepth(YReverbEngineState& state);
};

class YReverbTremolo : public YReverbLevelModulator {
public:
    void Reset() override;
    void Bind(int32_t channel, YReverbEngineState& state) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;

    YArray<YReverbSineGrid, 2> Oscillators;
};

class YReverbAutopan : public YReverbLevelModulator {
public:
    void Setup(const YReverbBuildRecord& record, YReverbDrawCounts& counts) override;
    void Reset() override;
    // Channel 0 only: one oscillator for the pair.
    void Bind(int32_t channel, YReverbEngineState& state) override;
    void ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) override;

    YReverbSineGrid Oscillator;
};
