#pragma once
// A gain item walked over blocks as hosts and modulation sources move it:
// held stretches, a move every block and back, a nudge below the ramp's
// tolerance, 0 dB (the copy), a modulation source's write (marking the
// owner once afterwards, as a MultiParameter's application does) and the
// range's ends. A module road that keeps a plan for its gain must give the
// samples of one pushed down its full path at every step.
#include <cstddef>

#include "plugin/parameters/YParameterItem.h"
#include "tests/dsp/modules/ModuleItems.h"

namespace lh::test {

struct GainStep {
    double decibels;
    bool modulatedWrite;
};

inline constexpr GainStep kGainWalk[] = {
    {-6.0, false}, {-6.0, false}, {-6.0, false},  {-5.0, false},         {-6.0, false},
    {-5.0, false}, {-5.0, false}, {-5.0, false},  {-5.0 + 1e-12, false}, {-5.0 + 1e-12, false},
    {0.0, false},  {0.0, false},  {3.0, true},    {3.0, false},          {-2.0, true},
    {-2.0, true},  {24.0, false}, {-24.0, false}, {-24.0, false},        {-6.0, false},
};

// The host's setter, or a modulation source's write of the step's value.
inline void TakeGainStep(YGainParameterItem& gain, const GainStep& step) {
    if (step.modulatedWrite) {
        gain.WriteModulated(gain.Value().ValueToNormalized(step.decibels));
        gain.MarkOwnerChanged();
        return;
    }
    Set(gain, step.decibels);
}

}  // namespace lh::test
