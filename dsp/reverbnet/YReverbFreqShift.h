#pragma once
// Single-sideband frequency shifter ("freqshift"): a guard filter takes out
// what the shift would fold over the band edges, two all-pass chains split
// the signal into quadrature branches, and the branches times the cosine
// and the sine of an oscillator at the shift add up to the shifted signal.
// The shift is fixed, a factor of a range, or drawn per channel.
#include "core/containers/YArray.h"
#include "dsp/filters/YHilbertPair.h"
#include "dsp/reverbnet/YReverbOscillator.h"
#include "dsp/reverbnet/YReverbProcessor.h"
#include "simd/biquad/YBiquad.h"

#include <cstdint>

class YReverbFreqShift : public YReverbProcessor {
public:
    // Stages of the guard cascade: four equal sections, eighth order.
    static constexpr int32_t kGuardStages = 4;
    // Shifts up to this (Hz) fold too little to need the guard.
    static constexpr double kGuardThreshold = 20.0;

    struct HilbertMemory {
        BiquadState Sections[kHilbertPairSections];
    };
    struct GuardMemory {
        BiquadState Stages[kGuardStages];
    };

    // range;shift;factor
    void ParseParameters(YString text) override;
    void Reset() override;
    // The oscillator phases and the quadrature chains' memories survive a
    // Bind, and a guard's where its design stays: cleared, a running signal
    // would enter them as a step.
    void Bind(int32_t channel, YReverbEngineState& state) override;
    // Each channel carries on old's phase and memories as Bind keeps them.
    void TakeState(YReverbProcessor& old) override;
    void ProcessChannel(int32_t channel, const float* input, float* output, int32_t n) override;

    YBiquad HilbertSections[kHilbertPairSections];
    YArray<HilbertMemory, 2, YArrayAligned> HilbertMemories;
    YArray<YReverbSineGrid, 2> Oscillators;  // steps never negative
    YArray<YBiquad, 2> GuardFilters;
    YArray<GuardMemory, 2, YArrayAligned> GuardMemories;
    YArray<bool, 2> GuardOn;
    bool HasShift = false;
    bool HasFactor = false;
    double Shift = 0.0;     // Hz
    double Range = 1000.0;  // Hz
    double Factor = 0.0;

private:
    // set-up thread; allocates nothing
    double ShiftOf(YReverbEngineState& state) const;
    // Whether a guard that was on (or not) with `design` runs on as
    // channel's guard now is.
    bool KeepsGuard(bool on, const YBiquad& design, int32_t channel) const;
    void ClearMemories();
};
