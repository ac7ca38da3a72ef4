#pragma once
// A pair of all-pass chains whose outputs stand about 90 degrees apart over
// the audio band: the quadrature split of a single-sideband shifter.
#include "simd/biquad/YBiquad.h"

#include <cstdint>

inline constexpr int32_t kHilbertPairSections = 8;
// The presets this build holds: 0, the frequency shifter's.
inline constexpr int32_t kHilbertPairPresets = 1;

// Designs sections[0 .. 7] as second-order all-passes at 44100 Hz whatever
// the caller's rate: the even sections form one chain, the odd sections the
// other. Throws a YException for a preset this build does not hold.
// set-up thread; allocates nothing
void DesignHilbertPair(YBiquad* sections, int32_t preset);
