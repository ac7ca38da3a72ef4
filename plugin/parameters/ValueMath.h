#pragma once
// Small numeric rules shared by the value objects and the parameter items.
// All of them: audio thread; allocates nothing; never waits.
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
inline double LaneMin(double a, double b) { return b < a ? b : a; }
inline double LaneMax(double a, double b) { return a < b ? b : a; }
inline YLinkLanes LaneMin(YLinkLanes a, YLinkLanes b) { return b < a ? b : a; }
inline YLinkLanes LaneMax(YLinkLanes a, YLinkLanes b) { return a < b ? b : a; }
// Clamp01 lane by lane.
inline double LaneClamp01(double x) { return Clamp01(x); }
inline YLinkLanes LaneClamp01(YLinkLanes x) {
    const YLinkLanes zero = Lanes<YLinkLanes>(0.0);
    const YLinkLanes one = Lanes<YLinkLanes>(1.0);
    const YLinkLanes y = x > zero ? x : zero;
    return y < one ? y : one;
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

}  // namespace lh::parameters
