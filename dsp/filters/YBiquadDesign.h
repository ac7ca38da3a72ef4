#pragma once
// Design of the IIR section YBiquad (declared with its record in
// simd/biquad/YBiquad.h): the sixteen filter types and the limits that keep
// a design finite whatever a preset or a caller passes in.
#include "simd/biquad/YBiquad.h"

#include <cstdint>

namespace lh::dsp {

// Filter type codes of YBiquad::Design.
enum BiquadType : int32_t {
    kPeak = 0,
    kPeakAnalog = 1,
    kLowShelf = 2,
    kHighShelf = 3,
    kLowPass = 4,
    kHighPass = 5,
    kLowPass6 = 6,
    kHighPass6 = 7,
    kBandPass = 8,
    kNotch = 9,
    kAllPass = 10,
    kAllPass1 = 11,
    kLowPass6Zero = 12,
    kHighPass6Zero = 13,
    kLowPass6Bilinear = 14,
    kHighPass6Bilinear = 15,
};

// Limits applied before designing: a Q at or below 0 divides by zero, a
// frequency beyond Nyquist folds back and a non-finite value poisons every
// coefficient, so such values are brought into range first.
inline constexpr double kMinBiquadQ = 1e-3;
inline constexpr double kMaxBiquadQ = 1e4;
inline constexpr double kMaxBiquadFrequencyRatio = 0.4999;  // of the sample rate
inline constexpr double kMaxBiquadGainDb = 120.0;

// Clears every history holding a non-finite value. A NaN or infinity that
// reaches a section stays in its history for good (the recursion feeds it
// back), silencing the channel until its owner resets it; owners call this
// after each block so that only the block with the bad sample is lost.
// audio thread; allocates nothing; never waits. Inline: owners call it for
// one or two histories per block, where a call cost more than the test. A
// finite value minus itself is 0, an infinite or NaN one gives NaN, so one
// comparison of the summed differences tests all four values.
inline void ScrubBiquadStates(BiquadState* states, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        BiquadState& s = states[i];
        const double probe = ((s.y1 - s.y1) + (s.x1 - s.x1)) + ((s.y2 - s.y2) + (s.x2 - s.x2));
        if (!(probe == 0.0)) s = BiquadState{};
    }
}

}  // namespace lh::dsp
