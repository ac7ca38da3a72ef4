#include "dsp/reverbnet/YReverbEngineState.h"

#include "platform/Clock.h"

YReverbEngineState::YReverbEngineState() : Random(lh::platform::Milliseconds()) {}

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
