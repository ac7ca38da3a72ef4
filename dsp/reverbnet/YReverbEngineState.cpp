#include "dsp/reverbnet/YReverbEngineState.h"

#include "core/errors/YException.h"
#include "dsp/reverbnet/YReverbLimits.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>

// The decay of the default record: a first build whose record equals the
// defaults and that draws nothing is taken as unchanged, and its processors
// must still see a decay that matches the stored record.
YReverbEngineState::YReverbEngineState()
    : DecayPerSample(kReverbLn0001 / std::max(Record.SampleRate * Record.Length, 1.0)),
      Random(lh::platform::Milliseconds()) {}

int32_t YReverbEngineState::TakeDelay() {
    const int32_t i = DelayCursor++;
    return i >= 0 && i < DelayLengths.GetCount() ? DelayLengths[i] : kReverbFallbackDelay;
}

float YReverbEngineState::TakeInputCoefficient() {
    const int32_t i = InputCursor++;
    return i >= 0 && i < InputCoefficients.GetCount() ? InputCoefficients[i] : 0.0f;
}

float YReverbEngineState::TakeOutputCoefficient() {
    const int32_t i = OutputCursor++;
    return i >= 0 && i < OutputCoefficients.GetCount() ? OutputCoefficients[i] : 0.0f;
}

void YReverbEngineState::ReserveDelayMemory(int64_t samples) {
    const int64_t share = kReverbMaxDelayMemory / std::max<int32_t>(Record.ChannelCount, 1);
    if (samples < 0 || samples > share - DelayMemory) {
        throw YException(YString(), "Delay memory above 2^26 samples per engine cannot be accepted."_ys, 0);
    }
    DelayMemory += samples;
}

float YReverbEngineState::DrawMixWeight() {
    constexpr double kExponent = 0.3;
    const double x = DrawSymmetric();
    return static_cast<float>(std::copysign(std::pow(std::fabs(x), kExponent), x));
}

float ReverbMixNorm(double weightedSquares) {
    constexpr double kSmallestRoot = 0.0001;
    return static_cast<float>(1.0 / std::max(std::sqrt(weightedSquares), kSmallestRoot));
}
