#pragma once
// Small numeric rules shared by the value objects and the parameter items.
// All of them: audio thread; allocates nothing; never waits.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/strings/YString.h"
#include "simd/lanemath/DecibelFactor.h"

namespace lh::parameters {

// Changes of an item's number smaller than this are no ramp.
using lh::simd::kRampTolerance;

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

// The linear factor of a gain in decibels, 10^(decibels / 20): the exact
// exponential the vector kernels that take a gain's factor share.
using lh::simd::scalar::DecibelsToFactor;

}  // namespace lh::parameters
