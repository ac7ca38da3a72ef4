/*
 * Fills a bank of delay lines and their gains from values the engine state hands out, then
 * normalises the gains. The take-over moves running history from an older bank into this one. The
 * shortest line found while binding limits how many samples a pass may cover, and the readiness
 * check holds the lines to that limit.
 */
#include "dsp/reverbnet/YReverbLineBank.h"

#include "dsp/reverbnet/YReverbScratch.h"
#include "platform/ipp/Vector.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMinEnergy = 1e-10;

}  // namespace

void YReverbLineBank::TakeHistory(YReverbLineBank& old) {
    const int32_t count = std::min(Lines.GetCount(), old.Lines.GetCount());
    for (int32_t k = 0; k < count; ++k) Lines[k].TakeHistory(old.Lines[k]);
    Glide.Start(old.Glide, old.FeedbackGains.Data(), old.FeedbackGains.GetCount());
}

void YReverbLineBank::Bind(int32_t count, YReverbEngineState& state, YReverbOutputWeight weight) {
    Lines.SetCount(count);
    InputGains.SetCount(count);
    OutputGains.SetCount(count);
    FeedbackGains.SetCount(count);
    Glide.Bind(count, state.TakeOverGlide);
    int32_t limit = kReverbPieceMax;
    double inputEnergy = 0, outputEnergy = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t length = state.TakeDelay();
        // Lengths 700 and 1500 give a limit of 700; if every line is longer than kReverbPieceMax,
        // that constant stays the limit.
        limit = std::min(limit, length);
        const float g = ReverbLineGain(length, state.DecayPerSample);
        FeedbackGains[k] = g;
        state.ReserveDelayMemory(length);
        Lines[k].SetLength(length);
        const float b = state.TakeInputCoefficient();
        InputGains[k] = b;
        const float o = state.TakeOutputCoefficient();
        OutputGains[k] = static_cast<float>(o * ReverbOutputWeight(weight, g));
        // Squares in float, sums in double.
        inputEnergy += b * b;
        // Summed before the weight is applied, so the scaling below keeps the level differences
        // the weights make.
        outputEnergy += o * o;
    }
    ChunkLimit = limit;
    if (count < 1) return;
    namespace ipp = lh::platform::ipp;
    // Input coefficients 3 and 4 have energy 25, so they become 0.6 and 0.8. The floor avoids a
    // division by zero when every coefficient is 0.
    ipp::MulC_32f_I(static_cast<float>(1.0 / std::sqrt(std::max(inputEnergy, kMinEnergy))), InputGains.Data(), count);
    // With count 2 and unweighted coefficients 3 and 4, the factor is sqrt(2 / 25), about 0.283.
    ipp::MulC_32f_I(static_cast<float>(std::sqrt(count / std::max(outputEnergy, kMinEnergy))), OutputGains.Data(),
                    count);
}

void YReverbLineBank::Release() {
    for (YReverbDelayLine& line : Lines) line.Release();
}

int64_t YReverbLineBank::SumLengths() const {
    int64_t sum = 0;
    for (const YReverbDelayLine& line : Lines) sum += line.GetLength();
    return sum;
}

// Release leaves ChunkLimit and the line count as they were, so the length of each line has to be
// tested as well.
bool YReverbLineBank::IsReady(int32_t count) const {
    if (count < 1 || ChunkLimit < 1 || Lines.GetCount() != count) return false;
    for (const YReverbDelayLine& line : Lines)
        if (line.GetLength() < ChunkLimit) return false;
    return true;
}
