/*
 * Shifts a channel's spectrum by a fixed number of hertz, up or down, by weighting two filtered
 * copies of it with an oscillator's cosine and sine. Bind settles the shift, the oscillator's step
 * and the guard, channel 0 also designing the chain sections that the channels share. Histories
 * and phases belong to a channel and last through Bind; TakeState, run after Bind, brings them
 * over from an old processor. ProcessChannel works in four scratch buffers and writes its output
 * last.
 */
#include "dsp/reverbnet/YReverbFreqShift.h"

#include "dsp/filters/YBiquadDesign.h"
#include "dsp/reverbnet/YReverbDelay.h"
#include "dsp/reverbnet/YReverbGains.h"
#include "dsp/reverbnet/YReverbParser.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// The baseline build of the section kernel: the same bits on every machine.
namespace exact = lh::simd::baseline;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kMaxShift = 10000.0;  // Hz, range and shift alike
constexpr double kGuardLimit = 0.499;  // of the rate
constexpr double kGuardQ = 0.7;

// The even sections form the chain whose output multiplies the cosine.
constexpr int32_t kChainA[] = {0, 2, 4, 6};
// The odd sections' output multiplies the sine.
constexpr int32_t kChainB[] = {1, 3, 5, 7};

}  // namespace

// The flags record which fields were given, because 0 is a valid shift and a valid factor.
void YReverbFreqShift::ParseParameters(YString text) {
    Range = std::clamp(text.ToDouble(), -kMaxShift, kMaxShift);
    if (DropParameterField(text)) return;
    Shift = std::clamp(text.ToDouble(), -kMaxShift, kMaxShift);
    HasShift = true;
    if (DropParameterField(text)) return;
    Factor = text.ToDouble();
    HasFactor = true;
}

void YReverbFreqShift::ClearMemories() {
    for (HilbertMemory& m : HilbertMemories) m = HilbertMemory{};
    for (GuardMemory& m : GuardMemories) m = GuardMemory{};
}

void YReverbFreqShift::Reset() {
    ClearMemories();
    for (YReverbSineGrid& oscillator : Oscillators) {
        oscillator.Restart();
        // With a step of 0 the channel is not shifted, so Bind has to run again after a reset.
        oscillator.Step = 0.0;
    }
}

// A factor wins over a shift, and a shift over a draw: "500;100;0.5" gives 250 Hz. The generator
// is stepped in the last case alone, so giving either field moves the draws that follow.
double YReverbFreqShift::ShiftOf(YReverbEngineState& state) const {
    if (HasFactor) return Range * Factor;
    if (HasShift) return Shift;
    // r^4 with the sign of r: small shifts are the likely ones.
    const double r = state.DrawSymmetric();
    // With a range of 1000 and r = -0.5, r^4 is 0.0625 and the shift is -62.5 Hz.
    const double h = r * r * r * r * Range;
    return r < 0.0 ? -h : h;
}

void YReverbFreqShift::Bind(int32_t channel, YReverbEngineState& state) {
    if (channel == 0) DesignHilbertPair(HilbertSections, 0);
    GrowReverbChannels(HilbertMemories, channel);
    GrowReverbChannels(Oscillators, channel);
    GrowReverbChannels(GuardFilters, channel);
    GrowReverbChannels(GuardMemories, channel);
    GrowReverbChannels(GuardOn, channel);
    // The guard as it stood is copied before it is overwritten, for the comparison at the end.
    const bool guarded = GuardOn[channel];
    const YBiquad guard = GuardFilters[channel];
    const double rate = state.Record.SampleRate;
    const double h = ShiftOf(state);
    // A shift down runs as the equal step between 0 and 2 pi.
    double step = kTwoPi * h / rate;
    // Tested before fmod, which would turn an infinite step into NaN and spoil the phase.
    if (!std::isfinite(step)) step = 0.0;
    step = std::fmod(step, kTwoPi);
    // At 48000 Hz a shift of -100 Hz is a step of about -0.01309, stored as 6.27010.
    if (step < 0.0) step += kTwoPi;
    Oscillators[channel].Step = step;
    GuardOn[channel] = std::fabs(h) > kGuardThreshold;
    if (GuardOn[channel]) {
        // Going up by 1000 Hz at 48000 Hz, what lies above 23000 Hz would pass Nyquist, so a
        // low-pass sits there. Going down by 1000 Hz, what lies below 1000 Hz would cross zero, so
        // a high-pass takes it out.
        if (h >= 0.0) {
            GuardFilters[channel].Design(lh::dsp::kLowPass, 0.0, std::min(kGuardLimit * rate, 0.5 * rate - h), rate,
                                         kGuardQ);
        } else {
            GuardFilters[channel].Design(lh::dsp::kHighPass, 0.0, std::min(kGuardLimit * rate, -h), rate, kGuardQ);
        }
    }
    // A guard of another design starts from silence.
    if (!KeepsGuard(guarded, guard, channel)) GuardMemories[channel] = GuardMemory{};
}

// Compares with the channel's present guard, so that one must be designed before the call.
bool YReverbFreqShift::KeepsGuard(bool on, const YBiquad& design, int32_t channel) const {
    return on && GuardOn[channel] && SameReverbDesign(design, GuardFilters[channel]);
}

void YReverbFreqShift::TakeState(YReverbProcessor& old) {
    auto& previous = static_cast<YReverbFreqShift&>(old);
    const int32_t channels = std::min(Oscillators.GetCount(), previous.Oscillators.GetCount());
    for (int32_t c = 0; c < channels; ++c) {
        // Phase and offset move but the step does not: the new shift goes on from the old angle
        // without a jump.
        Oscillators[c].Phase = previous.Oscillators[c].Phase;
        Oscillators[c].Offset = previous.Oscillators[c].Offset;
        HilbertMemories[c] = previous.HilbertMemories[c];
        if (KeepsGuard(previous.GuardOn[c], previous.GuardFilters[c], c)) GuardMemories[c] = previous.GuardMemories[c];
    }
}

void YReverbFreqShift::ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) {
    if (channel >= Oscillators.GetCount() || Scratch == nullptr) {
        CopyReverbSamples(input, output, n);
        return;
    }
    if (n <= 0) return;
    float* sines = ScratchBuffer(0);
    float* cosines = ScratchBuffer(1);
    float* x = ScratchBuffer(2);
    float* y = ScratchBuffer(3);
    Oscillators[channel].SinesCosines(sines, cosines, n);
    CopyReverbSamples(input, x, n);
    if (GuardOn[channel]) {
        GuardMemory& guard = GuardMemories[channel];
        // The stages share one design, each with its own history, and run one after another in
        // place.
        for (BiquadState& stage : guard.Stages) exact::BiquadRunFloat(&GuardFilters[channel], &stage, x, x, n);
        lh::dsp::ScrubBiquadStates(guard.Stages, kGuardStages);
    }
    HilbertMemory& memory = HilbertMemories[channel];
    const float* source = x;
    // This chain goes first: it reads x, which the other chain then overwrites. After its first
    // section it continues in y.
    for (const int32_t k : kChainB) {
        exact::BiquadRunFloat(&HilbertSections[k], &memory.Sections[k], source, y, n);
        source = y;
    }
    for (const int32_t k : kChainA) exact::BiquadRunFloat(&HilbertSections[k], &memory.Sections[k], x, x, n);
    lh::dsp::ScrubBiquadStates(memory.Sections, kHilbertPairSections);
    // For a shift down, the step just under 2 pi gives the same cosines but negated sines, so this
    // one sum serves both directions.
    for (int32_t i = 0; i < n; ++i) output[i] = x[i] * cosines[i] + y[i] * sines[i];
}
