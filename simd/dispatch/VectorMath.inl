// Lane-parallel power and sine of the wide builds, included after Lanes.inl.
// They follow the standard library's functions to within a few units in the
// last place (the power's error grows with |b ln a|); the baseline build
// calls the library itself. The float forms are the lane approximations of
// simd/lanemath, so one body serves these families and the kernels that call
// the approximations by name.

#include "simd/lanemath/LaneMath.inl"

constexpr bool kVectorMaths = kLanes > 4;

// Round to the nearest integer, ties to even, for |v| below 2^22 (float) or
// 2^51 (double): adding and removing 1.5 * 2^23 (2^52) leaves no fraction bits.
inline VF RoundNearest(VF v) {
    const VF magic = SplatF(12582912.0f);
    return (v + magic) - magic;
}
inline VD RoundNearest(VD v) {
    const VD magic = SplatD(6755399441055744.0);
    return (v + magic) - magic;
}

// Logarithm and exponential of floats: the lane approximations themselves.
inline VF LogF(VF a) { return VectorLog(a); }
inline VF ExpF(VF s) { return VectorExp(s); }

inline VF PowF(VF a, float b) { return ExpF(LogF(a) * b); }

// lanes over count floats: full vectors, then the tail as one vector padded
// with ones, so every element meets the same approximation whatever the
// count (the lanes VecExp and VecLog of the wide builds take).
template <typename Lanes>
inline void MapLanesPadded(float* y, const float* x, int32_t count, Lanes lanes) {
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) StoreF(y + i, lanes(LoadF(x + i)));
    if (i < count) {
        float pad[kLanes];
        for (int32_t k = 0; k < kLanes; ++k) pad[k] = i + k < count ? x[i + k] : 1.0f;
        StoreF(pad, lanes(LoadF(pad)));
        for (int32_t k = 0; i + k < count; ++k) y[i + k] = pad[k];
    }
}

// The same in double.
inline VD BitsToDouble(VL integerBelow2to52) {
    // The integer placed in the mantissa of 2^52, then 2^52 removed.
    return (VD)(integerBelow2to52 | 0x4330000000000000ll) - 4503599627370496.0;
}

inline VD LogD(VD a) {
    const VL bits = (VL)a;
    const VD e = BitsToDouble((bits >> 52) & 0x7FF);
    VD k = e - 1022.0;
    const VD m = (VD)((bits & 0x000FFFFFFFFFFFFFll) | 0x3FE0000000000000ll);
    const VL small = m <= 0.7071067811865476;
    const VD z = small ? (m + m) - 1.0 : m - 1.0;
    k = small ? k - 1.0 : k;
    VD p = SplatD(1.01875663804580931796e-4), q = z + 1.12873587189167450590e1;
    static constexpr double kLogNumerator[] = {4.97494994976747001425e-1, 4.70579119878881725854,
                                               1.44989225341610930846e1, 1.79368678507819816313e1,
                                               7.70838733755885391666};
    for (double c : kLogNumerator) p = p * z + c;
    static constexpr double kLogDenominator[] = {4.52279145837532221105e1, 8.29875266912776603211e1,
                                                 7.11544750618563894466e1, 2.31251620126765340583e1};
    for (double c : kLogDenominator) q = q * z + c;
    const VD z2 = z * z;
    VD y = z2 * z * (p / q) - k * 2.121944400546905827679e-4;
    y = y - 0.5 * z2;
    VD ln = (z + y) + k * 0.693359375;
    const VD inf = SplatD(__builtin_inf());
    ln = a < 2.2250738585072014e-308 ? SplatD(__builtin_nan("")) : ln;
    ln = Abs(a) < 2.2250738585072014e-308 ? -inf : ln;
    ln = a == inf ? inf : ln;
    return a != a ? a : ln;
}

inline VD ExpD(VD s) {
    const VD n = RoundNearest(s * 1.4426950408889634);
    const VD r = (s - n * 0.693145751953125) - n * 1.42860682030941723212e-6;
    double factorial = 6227020800.0;  // 13!
    VD q = SplatD(1.0 / factorial);
    for (int k = 12; k >= 1; --k) {
        factorial /= k + 1;
        q = q * r + 1.0 / factorial;
    }
    q = q * r + 1.0;
    const VD scale = (VD)((VL)(n + (1023.0 + 4503599627370496.0)) << 52);
    VD e = q * scale;
    const VL out = Abs(s) >= 708.39;
    e = out ? (s > 0.0 ? SplatD(__builtin_inf()) : VD{}) : e;
    return s != s ? s : e;
}

inline VD PowD(VD a, double b) { return ExpD(LogD(a) * b); }

inline VF SinF(VF v) { return VectorSin(v); }

inline VD SinD(VD v) {
    const VD x = Abs(v);
    const VIh j = (__builtin_convertvector(x * 1.2732395447351628, VIh) + 1) & ~1;
    const VD y = __builtin_convertvector(j, VD);
    const VD z = ((x - y * 0.7853981554508209) - y * 7.946627356147928e-9) - y * 3.061616997868383e-17;
    const VD zz = z * z;
    VD s = SplatD(1.58962301576546568060e-10);
    static constexpr double kSineTerms[] = {-2.50507477628578072866e-8, 2.75573136213857245213e-6,
                                            -1.98412698295895385996e-4, 8.33333333332211858878e-3,
                                            -1.66666666666666307295e-1};
    for (double c : kSineTerms) s = s * zz + c;
    const VD sine = s * zz * z + z;
    VD c = SplatD(-1.13585365213876817300e-11);
    static constexpr double kCosineTerms[] = {2.08757008419747316778e-9, -2.75573141792967388112e-7,
                                              2.48015872888517045348e-5, -1.38888888888730564116e-3,
                                              4.16666666666665929218e-2};
    for (double k : kCosineTerms) c = c * zz + k;
    const VD cosine = c * zz * zz - 0.5 * zz + 1.0;
    const VL octant = __builtin_convertvector(j, VL);
    const VD r = (octant & 2) != 0 ? cosine : sine;
    const VL flip = ((octant & 4) != 0) ^ (v < 0.0);
    return flip ? FlipSign(r) : r;
}
