#pragma once
// How a dynamic equaliser band's settings become its detector's working
// values: automatic times, the depth compensation of the filtered detector
// and the threshold in the units of each level-to-gain shape.
#include <cstdint>

namespace lh::dsp {

// Level-to-gain shapes of a band's dynamics.
enum EqDynamicsShape : int32_t { kEqShapeLinear = 0, kEqShapeSquared = 1, kEqShapeLogarithmic = 2 };

// Attack and release times below this many seconds mean "automatic".
inline constexpr double kEqAutomaticTime = 1e-10;

// The automatic attack in seconds: one period of the band frequency (half
// of it for the low shelves, whose energy lies below the corner), kept
// between 1 ms and 25 ms.
double EqAutomaticAttack(int32_t bandType, double frequency);
// The automatic release: five times the attack, at least 5 ms.
double EqAutomaticRelease(double attack);
// The factor that makes a detector hearing the band region alone ("Filtered
// compensated") react as strongly as one hearing the whole signal; 1 for
// the types without one.
double EqDepthCompensation(int32_t bandType, double baseQ, double baseFrequency);
// The threshold (linear 0..1) as the shape compares it with the detected
// power level.
float EqThresholdTerm(int32_t shape, double threshold);

}  // namespace lh::dsp
