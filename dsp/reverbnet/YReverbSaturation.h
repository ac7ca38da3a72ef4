#pragma once
// Signal-dependent amplitude: "sat" shapes each channel through the
// framework's waveshaper with a wet amount and lowers it by 1.5 dB; "mul"
// multiplies its input by its children's output mixed with a constant (a
// ring or amplitude modulator).
#include "core/containers/YArray.h"
#include "dsp/reverbnet/YReverbProcessor.h"
#include "dsp/shaping/YWaveShaper.h"

#include <cstdint>

// -1.5 dB, as the single-precision factor the shaped output is scaled by.
inline constexpr float kReverbSaturationTrim = 0.8413951f;

class YReverbSaturation : public YReverbProcessor {
public:
    YReverbSaturation();

    // mix (unclamped; negative draws one);shape (integer, 0..8)
    void ParseParameters(YString text) override;
    void Reset() override;
    // Channel 0 only: shape, wet amount, and every channel's state zeroed.
    void Bind(int32_t channel, YReverbEngineState& state) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;

    int32_t Shape = 0;
    double Mix = -1.0;
    YWaveShaper Shaper;
    YArray<YWaveShaper::State, 2, YArrayAligned> ShaperStates;
};

class YReverbMul : public YReverbSerial {
public:
    // amount, within [0, 1]
    void ParseParameters(YString text) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;
    void ProcessChannels(const float* const* inputs, float* const* outputs, int32_t n, int32_t channels) override;

    float Amount = 1.0f;

private:
    // output = (m x Amount + 1 - Amount) x input; output may be input or m.
    // audio thread; allocates nothing; never waits
    void Apply(const float* input, const float* m, float* output, int32_t n) const;
};
