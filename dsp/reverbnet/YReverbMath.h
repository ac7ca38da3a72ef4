#pragma once
// The network's sine and reciprocal square root. Drawn matrices, gains and
// modulation phases must come out with the same bits in every build
// (baseline, AVX2, AVX-512) and on every processor, so neither may come
// from a hardware estimate (RSQRTPS and RSQRT14 differ between vendors and
// widths) nor from a library routine that picks its code by the processor
// it finds. Both are plain IEEE arithmetic in a fixed order: the build has
// contraction off, so no multiply-add is fused behind our back.
#include <bit>
#include <cmath>
#include <cstdint>

namespace reverb_math_detail {

inline constexpr double kTwoPi = 6.283185307179586;
// 2 pi split in two so that the reduction x - k 2pi loses no digits for the
// phases the network uses (|x| well below 2^20).
inline constexpr double kTwoPiHigh = 6.28318530717958623200e+00;
inline constexpr double kTwoPiLow = 2.44929359829470635445e-16;
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kHalfPi = 1.5707963267948966;

// sin r for |r| <= pi / 2 by its Taylor series to r^23 (the first term
// left out is below 1e-20), evaluated by Horner's rule in double.
inline double SineKernel(double r) {
    const double r2 = r * r;
    double sum = 1.0 / 25852016738884976640000.0;  // 1 / 23!
    const double inverseFactorials[] = {
        1.0 / 51090942171709440000.0,
        1.0 / 121645100408832000.0,
        1.0 / 355687428096000.0,
        1.0 / 1307674368000.0,
        1.0 / 6227020800.0,
        1.0 / 39916800.0,
        1.0 / 362880.0,
        1.0 / 5040.0,
        1.0 / 120.0,
        1.0 / 6.0,
        1.0,
    };
    // 1 - r^2 (1/3! - r^2 (1/5! - ...)): every step subtracts.
    for (const double f : inverseFactorials) sum = f - r2 * sum;
    return r * sum;
}

// x - k 2pi within [-pi, pi].
inline double ReduceTurn(double x) {
    const double k = std::floor(x / kTwoPi + 0.5);
    return (x - k * kTwoPiHigh) - k * kTwoPiLow;
}

// sin r for r within [-pi, pi].
inline double SineOfReduced(double r) {
    if (r > kHalfPi) r = kPi - r;
    if (r < -kHalfPi) r = -kPi - r;
    return SineKernel(r);
}

}  // namespace reverb_math_detail

// sin x and cos x in double precision (good to a few units of 1e-16 for
// |x| up to a few hundred turns), the same bits everywhere; float callers
// round the result once.
inline double ReverbSine(double x) {
    using namespace reverb_math_detail;
    return SineOfReduced(ReduceTurn(x));
}

// Shifted after the reduction, so the quarter turn costs no digits of x.
inline double ReverbCosine(double x) {
    using namespace reverb_math_detail;
    return SineOfReduced(ReduceTurn(ReduceTurn(x) + kHalfPi));
}

// sin x to single precision for the per-sample sweeps. x is reduced by the
// nearest multiple k of pi to r within [-pi/2, pi/2], where the Taylor
// series to r^15 is good to 1e-11, and sin x = (-1)^k sin r. Adding
// 1.5 x 2^52 rounds x / pi to an integer in the low bits of the sum, so
// neither the rounding nor the sign of odd k needs a branch or a library
// call: a loop of these runs several samples at once, in plain IEEE
// arithmetic in a fixed order, so every build gets the same bits.
// |x| must stay below 2^50.
inline float ReverbSweepSine(float x) {
    using namespace reverb_math_detail;
    constexpr double kRound = 6755399441055744.0;  // 1.5 x 2^52
    constexpr double kPiHigh = kTwoPiHigh * 0.5, kPiLow = kTwoPiLow * 0.5;
    const double xd = x;
    const double rounded = xd * (1.0 / kPi) + kRound;
    const double k = rounded - kRound;
    const double r = (xd - k * kPiHigh) - k * kPiLow;
    const double r2 = r * r;
    double sum = 1.0 / 1307674368000.0;  // 1 / 15!
    sum = 1.0 / 6227020800.0 - r2 * sum;
    sum = 1.0 / 39916800.0 - r2 * sum;
    sum = 1.0 / 362880.0 - r2 * sum;
    sum = 1.0 / 5040.0 - r2 * sum;
    sum = 1.0 / 120.0 - r2 * sum;
    sum = 1.0 / 6.0 - r2 * sum;
    sum = 1.0 - r2 * sum;
    // The lowest bit of the rounded sum is k's parity; it flips the sign.
    const uint64_t odd = std::bit_cast<uint64_t>(rounded) << 63;
    return static_cast<float>(std::bit_cast<double>(std::bit_cast<uint64_t>(r * sum) ^ odd));
}

// 1 / sqrt(s) as the single-precision estimate refined by one Newton step,
// r = r0 x 0.5 x (3 - s x r0^2); the estimate is the correctly rounded
// 1 / sqrt(s) (IEEE division and root), so the result never depends on the
// processor. s must be above 0.
inline float ReverbReciprocalSqrt(float s) {
    const float r0 = 1.0f / std::sqrt(s);
    return r0 * 0.5f * (3.0f - s * r0 * r0);
}
