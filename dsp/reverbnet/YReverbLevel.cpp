/*
 * Applies one gain to a block of samples, either parsed from text or taken from the engine state.
 * Parsing fixes the mode, Setup counts the one coefficient that mode needs, and Bind later takes
 * exactly that one, so the two must test the same modes.
 */
#include "dsp/reverbnet/YReverbLevel.h"

#include "platform/ipp/Vector.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLevelLimitDb = 100.0;
constexpr double kUnityTolerance = 1e-10;
// This is ln(10) / 20, so exp(db * it) equals 10^(db / 20): 20 dB gives 10 and the -100 dB limit
// gives 0.00001.
constexpr double kLn10Over20 = 0.11512925464970228;

bool IsWord(const YString& text, const char* word) {
    const YString other = YString::FromCString(word);
    return text.Length() == other.Length() && text.CompareNoCase(0, other, 0, INT32_MAX) == 0;
}

}  // namespace

void YReverbLevel::ParseParameters(YString text) {
    if (IsWord(text, "in")) {
        Mode = kFromInput;
    } else if (IsWord(text, "out")) {
        Mode = kFromOutput;
    } else {
        const double db = std::clamp(text.ToDouble(), -kLevelLimitDb, kLevelLimitDb);
        Gain = static_cast<float>(std::exp(db * kLn10Over20));
    }
}

void YReverbLevelC::ParseParameters(YString text) {
    Gain = std::clamp(static_cast<float>(text.ToDouble()), -1.0f, 1.0f);
}

void YReverbLevel::Setup(const YReverbBuildRecord&, YReverbDrawCounts& counts) {
    if (Mode == kFromInput) counts.InputCoefficientCount += 1;
    if (Mode == kFromOutput) counts.OutputCoefficientCount += 1;
}

void YReverbLevel::Bind(int32_t, YReverbEngineState& state) {
    if (Mode == kFromInput) Gain = state.TakeInputCoefficient();
    if (Mode == kFromOutput) Gain = state.TakeOutputCoefficient();
}

void YReverbLevel::ProcessChannel(int32_t, const float* input, float* output, int32_t n) {
    // Floats next to 1 differ from it by about 6e-8 or more, so a finite gain takes the copy path
    // only when it is exactly 1.
    if (std::fabs(Gain - 1.0) >= kUnityTolerance) {
        if (n > 0) lh::platform::ipp::MulC_32f(input, Gain, output, n);
    } else {
        CopyReverbSamples(input, output, n);
    }
}
