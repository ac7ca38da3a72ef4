#pragma once
// Small numeric rules shared by the value objects and the parameter items.
// All of them: audio thread; allocates nothing; never waits.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/strings/YString.h"

namespace lh::parameters {

// Changes of an item's number smaller than this are no ramp.
inline constexpr double kRampTolerance = 1e-10;

// Two reals differ when one is less or greater than the other, so a NaN
// never counts as a change.
inline bool Differs(double a, double b) { return a < b || a > b; }

// Into [0, 1]; NaN gives 0.
inline double Clamp01(double x) {
    if (!(x > 0.0)) {
        return 0.0;
    }
    return x < 1.0 ? x : 1.0;
}

// Two doubles in one register, for loops that map two values at once with
// the operations of one (the compiler's vector extension: each lane rounds
// as a double does).
typedef double YLinkLanes __attribute__((vector_size(16)));
// The same, read from and written to memory aligned for one double.
typedef double YLinkLanesUnaligned __attribute__((vector_size(16), aligned(8)));

// x in every lane of T (double or YLinkLanes).
template <class T>
inline T Lanes(double x) {
    if constexpr (std::is_same_v<T, double>) {
        return x;
    } else {
        return T{x, x};
    }
}
// std::min and std::max lane by lane: b when b < a (a < b), else a.
// The processor's minimum and maximum of two lanes take the first operand
// when it is less (greater) and the second otherwise, NaN and zeros
// included: the same choice in one instruction where the compiler, for
// vectors, builds it from a mask (four).
inline double LaneMin(double a, double b) { return b < a ? b : a; }
inline double LaneMax(double a, double b) { return a < b ? b : a; }
#ifdef __SSE2__
inline YLinkLanes LaneMin(YLinkLanes a, YLinkLanes b) { return __builtin_ia32_minpd(b, a); }
inline YLinkLanes LaneMax(YLinkLanes a, YLinkLanes b) { return __builtin_ia32_maxpd(b, a); }
#else
inline YLinkLanes LaneMin(YLinkLanes a, YLinkLanes b) { return b < a ? b : a; }
inline YLinkLanes LaneMax(YLinkLanes a, YLinkLanes b) { return a < b ? b : a; }
#endif
// Clamp01 lane by lane: x > 0 ? x : 0, then below 1 or 1.
inline double LaneClamp01(double x) { return Clamp01(x); }
inline YLinkLanes LaneClamp01(YLinkLanes x) {
    const YLinkLanes zero = Lanes<YLinkLanes>(0.0);
    const YLinkLanes one = Lanes<YLinkLanes>(1.0);
    return LaneMin(one, LaneMax(zero, x));
}

// x converted to T: truncated toward zero, held to T's range; NaN gives 0.
template <class T>
T SaturateTo(double x) {
    if (std::isnan(x)) {
        return T(0);
    }
    if (x <= double(std::numeric_limits<T>::min())) {
        return std::numeric_limits<T>::min();
    }
    if (x >= double(std::numeric_limits<T>::max())) {
        return std::numeric_limits<T>::max();
    }
    return T(x);
}

// An optional sign and the decimal digits after it, up to the first other
// character; no digits give 0. Held to the int64 range. A '+' is accepted
// because the integer formats ("{+0}") write one.
inline int64_t ParseLeadingInteger(const YString& text) {
    int32_t i = 0;
    const bool negative = text.CharAt(0) == u'-';
    if (negative || text.CharAt(0) == u'+') {
        ++i;
    }
    uint64_t magnitude = 0;
    for (char16_t c = text.CharAt(i); c >= u'0' && c <= u'9'; c = text.CharAt(++i)) {
        if (magnitude < (uint64_t(1) << 62)) {
            magnitude = magnitude * 10 + uint64_t(c - u'0');
        }
    }
    const int64_t value = int64_t(magnitude);
    return negative ? -value : value;
}

// 2^(j/32) for j = 0..31, each the nearest double.
inline constexpr double kExp2Table32[32] = {
    0x1.0000000000000p+0, 0x1.059b0d3158574p+0, 0x1.0b5586cf9890fp+0, 0x1.11301d0125b51p+0, 0x1.172b83c7d517bp+0,
    0x1.1d4873168b9aap+0, 0x1.2387a6e756238p+0, 0x1.29e9df51fdee1p+0, 0x1.306fe0a31b715p+0, 0x1.371a7373aa9cbp+0,
    0x1.3dea64c123422p+0, 0x1.44e086061892dp+0, 0x1.4bfdad5362a27p+0, 0x1.5342b569d4f82p+0, 0x1.5ab07dd485429p+0,
    0x1.6247eb03a5585p+0, 0x1.6a09e667f3bcdp+0, 0x1.71f75e8ec5f74p+0, 0x1.7a11473eb0187p+0, 0x1.82589994cce13p+0,
    0x1.8ace5422aa0dbp+0, 0x1.93737b0cdc5e5p+0, 0x1.9c49182a3f090p+0, 0x1.a5503b23e255dp+0, 0x1.ae89f995ad3adp+0,
    0x1.b7f76f2fb5e47p+0, 0x1.c199bdd85529cp+0, 0x1.cb720dcef9069p+0, 0x1.d5818dcfba487p+0, 0x1.dfc97337b9b5fp+0,
    0x1.ea4afa2a490dap+0, 0x1.f50765b6e4540p+0,
};

// The linear factor of a gain in decibels, 10^(decibels / 20), within a few
// units in the last place of the library's exponential (far below the float
// a gain is applied as, so the applied numbers are the same), in line and a
// shorter chain: a block whose gain moved waits for its new end's factor
// before its first product. The gain in 32nds of an octave splits into a
// whole number k, whose 32nd part picks the table's entry and whose rest
// scales it by a power of two, and a fraction u in [-1/2, 1/2], whose
// 2^(u/32) is a short series (its first left-out term below 1e-17).
// Beyond +-6000 dB (far past every gain's range) the factor is that of
// +-6000 dB, 1e300 or 1e-300, the float's infinity or zero as the library's
// factor gives; NaN stays NaN (its entry is any of the table's). No call:
// a caller's block keeps its registers.
inline double DecibelsToFactor(double decibels) {
    constexpr double kLimit = 6000.0;
    if (decibels > kLimit) [[unlikely]] {
        decibels = kLimit;
    } else if (decibels < -kLimit) [[unlikely]] {
        decibels = -kLimit;
    }
    constexpr double kDecibelsTo32ndOctaves = 0x1.542a5a12e1c5bp+2;  // 32 log2(10) / 20
    // Adding 1.5 * 2^52 rounds to a whole number, which the low bits hold.
    constexpr double kRound = 0x1.8p52;
    const double t = decibels * kDecibelsTo32ndOctaves;
    const double rounded = t + kRound;
    const double u = t - (rounded - kRound);
    // (ln 2 / 32)^n / n!
    constexpr double c1 = 0.02166084939249829, c2 = 0.0002345961982022468, c3 = 1.693850972437182e-06;
    constexpr double c4 = 9.172562701824643e-09, c5 = 3.973709984549416e-11, c6 = 1.4345655584131934e-13;
    const double u2 = u * u;
    const double series = ((1.0 + c1 * u) + (c2 + c3 * u) * u2) + ((c4 + c5 * u) + c6 * u2) * (u2 * u2);
    // The rounded sum's bits are kRound's plus the whole number k, and
    // kRound's low 51 bits are zero: the low five bits are k's 32nd part,
    // and the rest, moved up into the exponent, k / 32 (kRound's part
    // leaves the 64 bits), with no subtraction of kRound first.
    const uint64_t k = std::bit_cast<uint64_t>(rounded);
    const double entry = std::bit_cast<double>(std::bit_cast<uint64_t>(kExp2Table32[k & 31]) + ((k >> 5) << 52));
    return entry * series;
}

}  // namespace lh::parameters
