// Lane-wise single-precision sine, cosine, exponential, logarithm and power
// for groups of 4, 8 or 16 floats: what the wide builds evaluate inside their
// lane groups instead of calling the standard library (which the baseline
// build and every scalar tail call). For a finite argument each lane's result
// depends on that lane alone, so the width of a group never changes it.
//
// Included by a build's source inside that build's namespace, after
// <immintrin.h> and <cstdint>, so that every build gets its own copy compiled
// with its own target flags. Everything lives in the nested namespace
// `lanemath`; the five functions are also made visible in the build namespace.
// The 8-lane forms exist where the source is compiled for AVX2, the 16-lane
// forms where it is compiled for AVX-512.
//
// Steps written with MulAdd are one fused multiply-add in the builds with FMA
// and a rounded product and a rounded sum in the baseline build; the steps
// the approximations fuse are fused here, and nothing else is (the sources
// that rely on the exact sequence compile with -ffp-contract=off).

namespace lanemath {

typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
#if defined(__AVX2__)
typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));
#endif
#if defined(__AVX512F__)
typedef float F16 __attribute__((vector_size(64)));
typedef int32_t I16 __attribute__((vector_size(64)));
#endif

// The integer lanes that go with a float vector.
template <typename V>
using IntLanes = decltype((V{} < V{}));

constexpr bool kFusedSteps =
#if defined(__FMA__)
    true;
#else
    false;
#endif

template <typename V>
[[gnu::always_inline]] inline V Splat(float s) {
    return V{} + s;
}

// a * b + c: one rounding where the build has FMA, two in the baseline.
[[gnu::always_inline]] inline float MulAdd(float a, float b, float c) {
    if constexpr (kFusedSteps) return __builtin_fmaf(a, b, c);
    return a * b + c;
}
[[gnu::always_inline]] inline double MulAdd(double a, double b, double c) {
    if constexpr (kFusedSteps) return __builtin_fma(a, b, c);
    return a * b + c;
}
[[gnu::always_inline]] inline F4 MulAdd(F4 a, F4 b, F4 c) {
#if defined(__FMA__)
    return (F4)_mm_fmadd_ps((__m128)a, (__m128)b, (__m128)c);
#else
    return a * b + c;
#endif
}
#if defined(__AVX2__)
[[gnu::always_inline]] inline F8 MulAdd(F8 a, F8 b, F8 c) {
    return (F8)_mm256_fmadd_ps((__m256)a, (__m256)b, (__m256)c);
}
#endif
#if defined(__AVX512F__)
[[gnu::always_inline]] inline F16 MulAdd(F16 a, F16 b, F16 c) {
    return (F16)_mm512_fmadd_ps((__m512)a, (__m512)b, (__m512)c);
}
#endif
template <typename V>
[[gnu::always_inline]] inline V MulAdd(V a, float b, V c) {
    return MulAdd(a, Splat<V>(b), c);
}
template <typename V>
[[gnu::always_inline]] inline V MulAdd(V a, V b, float c) {
    return MulAdd(a, b, Splat<V>(c));
}
template <typename V>
[[gnu::always_inline]] inline V MulAdd(V a, float b, float c) {
    return MulAdd(a, Splat<V>(b), Splat<V>(c));
}

// Truncation toward zero to int32; out of range and NaN give 0x80000000 (the
// processor's integer indefinite value), never undefined behaviour.
[[gnu::always_inline]] inline int32_t TruncToInt(float v) { return _mm_cvttss_si32(_mm_set_ss(v)); }
[[gnu::always_inline]] inline I4 TruncToInt(F4 v) { return (I4)_mm_cvttps_epi32((__m128)v); }
#if defined(__AVX2__)
[[gnu::always_inline]] inline I8 TruncToInt(F8 v) { return (I8)_mm256_cvttps_epi32((__m256)v); }
#endif
#if defined(__AVX512F__)
// The masked forms of the 16-lane intrinsics: the plain ones trip a false
// warning in GCC 12's header.
[[gnu::always_inline]] inline I16 TruncToInt(F16 v) {
    return (I16)_mm512_mask_cvttps_epi32(__m512i{}, 0xFFFF, (__m512)v);
}
#endif

template <typename V>
[[gnu::always_inline]] inline V ToFloat(IntLanes<V> v) {
    return __builtin_convertvector(v, V);
}

// Round to the nearest integer, ties to even.
[[gnu::always_inline]] inline F4 RoundNearest(F4 v) {
#if defined(__SSE4_1__)
    return (F4)_mm_round_ps((__m128)v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
#else
    // Exact below 2^22; larger arguments are replaced by the callers.
    const F4 magic = Splat<F4>(12582912.0f);
    return (v + magic) - magic;
#endif
}
#if defined(__AVX2__)
[[gnu::always_inline]] inline F8 RoundNearest(F8 v) {
    return (F8)_mm256_round_ps((__m256)v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}
#endif
#if defined(__AVX512F__)
[[gnu::always_inline]] inline F16 RoundNearest(F16 v) {
    return (F16)_mm512_mask_roundscale_ps((__m512)v, 0xFFFF, (__m512)v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}
#endif

// The processor's reciprocal estimate: 12 bits for 4 and 8 lanes, 14 bits
// for 16 lanes.
[[gnu::always_inline]] inline F4 ReciprocalEstimate(F4 v) { return (F4)_mm_rcp_ps((__m128)v); }
#if defined(__AVX2__)
[[gnu::always_inline]] inline F8 ReciprocalEstimate(F8 v) { return (F8)_mm256_rcp_ps((__m256)v); }
#endif
#if defined(__AVX512F__)
[[gnu::always_inline]] inline F16 ReciprocalEstimate(F16 v) {
    return (F16)_mm512_mask_rcp14_ps((__m512)v, 0xFFFF, (__m512)v);
}
#endif

// n / d without a division: the estimate of 1/d and one Newton step on the
// quotient, q0 + (n - d q0) r (fused as q0 - (d q0 - n) r where the build
// fuses).
template <typename V>
[[gnu::always_inline]] inline V RefinedQuotient(V n, V d) {
    const V r = ReciprocalEstimate(d);
    const V q0 = n * r;
    if constexpr (kFusedSteps) return MulAdd(-MulAdd(d, q0, -n), r, q0);
    return q0 + (n - d * q0) * r;
}

// True when any lane of the mask is set.
[[gnu::always_inline]] inline bool AnyLane(I4 m) { return _mm_movemask_ps((__m128)m) != 0; }
#if defined(__AVX2__)
[[gnu::always_inline]] inline bool AnyLane(I8 m) { return _mm256_movemask_ps((__m256)m) != 0; }
#endif
#if defined(__AVX512F__)
[[gnu::always_inline]] inline bool AnyLane(I16 m) { return _mm512_cmpneq_epi32_mask((__m512i)m, __m512i{}) != 0; }
#endif

// True when any lane of the integers is negative (its sign bit set).
[[gnu::always_inline]] inline bool AnyNegative(I4 m) { return _mm_movemask_ps((__m128)m) != 0; }
#if defined(__AVX2__)
[[gnu::always_inline]] inline bool AnyNegative(I8 m) { return _mm256_movemask_ps((__m256)m) != 0; }
#endif
#if defined(__AVX512F__)
[[gnu::always_inline]] inline bool AnyNegative(I16 m) { return _mm512_cmplt_epi32_mask((__m512i)m, __m512i{}) != 0; }
#endif

template <typename V>
[[gnu::always_inline]] inline IntLanes<V> Bits(V v) {
    return (IntLanes<V>)v;
}
template <typename V>
[[gnu::always_inline]] inline V Magnitude(V v) {
    return (V)(Bits(v) & 0x7FFFFFFF);
}
template <typename V>
[[gnu::always_inline]] inline IntLanes<V> SignBit(V v) {
    return Bits(v) & (int32_t)0x80000000;
}

constexpr float kInfinity = __builtin_inff();

// Cephes' single-precision sine and cosine: reduction by multiples of pi/4
// with a three-part constant, then the polynomial of the octant.
template <typename V>
struct Reduced {
    IntLanes<V> octant;  // even
    V sine, cosine;      // the two polynomials at the remainder
};

// The reduction of a magnitude y (a lane whose sign bit is set gives a
// finite value of no use).
template <typename V>
[[gnu::always_inline]] inline Reduced<V> ReduceOctantOfMagnitude(V y) {
    IntLanes<V> j = TruncToInt(y * 1.27323954f);
    j = (j + 1) & ~1;
    const V g = ToFloat<V>(j);
    V r = MulAdd(g, -0.78515625f, y);
    r = MulAdd(g, -2.4187564849853515625e-4f, r);
    r = MulAdd(g, -3.77489497744594108e-8f, r);
    const V z = r * r, z2 = z * z, zr = z * r;
    const V s1 = MulAdd(z, 8.3321608736e-3f, -1.6666654611e-1f);
    const V s2 = MulAdd(z2, Splat<V>(-1.9515295891e-4f), s1);
    V ps = MulAdd(s2, zr, r);
    const V c0 = MulAdd(z, -0.5f, 1.0f);
    const V c1 = MulAdd(z, -1.388731625493765e-3f, 4.166664568298827e-2f);
    const V c2 = MulAdd(z2, Splat<V>(2.443315711809948e-5f), c1);
    V pc = MulAdd(c2, z2, c0);
    // A finite argument beyond the octant counter's range makes every lane
    // whose counter overflowed (infinite and NaN ones included) read as
    // sine 0, cosine 1. The sign bits of the counters alone decide whether
    // to look further (one instruction in the common case).
    if (AnyNegative(j)) {
        const IntLanes<V> overflowed = j < 0;
        if (AnyLane(overflowed & (y <= 3.40282347e38f))) {
            ps = overflowed ? V{} : ps;
            pc = overflowed ? Splat<V>(1.0f) : pc;
        }
    }
    return {j, ps, pc};
}

// The lanes of a where bit `kBit` of the octant is clear, else those of b:
// one blend on the bit shifted into the sign position, which is what the
// blend instruction reads.
template <int kBit, typename V>
[[gnu::always_inline]] inline V ByOctantBit(IntLanes<V> octant, V a, V b) {
    return (octant << (31 - kBit)) < 0 ? b : a;
}

// The sine of a magnitude y: VectorSin(y) for every y >= +0, without the
// steps that take the argument's sign off and put it back on. Kernels whose
// arguments are known not to be negative call it directly.
template <typename V>
[[gnu::always_inline]] inline V SineOfMagnitude(V y) {
    const Reduced<V> r = ReduceOctantOfMagnitude(y);
    const V value = ByOctantBit<1>(r.octant, r.sine, r.cosine);
    return (V)(Bits(value) ^ ((r.octant << 29) & (int32_t)0x80000000));
}

template <typename V>
[[gnu::always_inline]] inline V VectorSin(V x) {
    return (V)(Bits(SineOfMagnitude(Magnitude(x))) ^ SignBit(x));
}

template <typename V>
[[gnu::always_inline]] inline V VectorCos(V x) {
    const Reduced<V> r = ReduceOctantOfMagnitude(Magnitude(x));
    const V value = ByOctantBit<1>(r.octant, r.cosine, r.sine);
    return (V)(Bits(value) ^ (((r.octant + 2) & 4) << 29));
}

// e^t: n = round(t log2 e), a degree-7 polynomial of the remainder, 2^n
// built in the exponent bits. Lanes of magnitude 87.3 or more give +inf or
// +0 by their sign; a NaN stays the same NaN.
template <typename V>
[[gnu::always_inline]] inline V VectorExp(V t) {
    const V n = RoundNearest(t * 1.44269502f);
    V r = MulAdd(n, -0.693359375f, t);
    r = MulAdd(n, 0.000212194442f, r);
    const V r2 = r * r, r4 = r2 * r2;
    const V high = MulAdd(MulAdd(r, 0.000198412701f, 0.00138888892f), r4, MulAdd(r, 0.166666672f, 0.5f));
    const V sum = MulAdd(MulAdd(r, 0.00833333377f, 0.0416666679f), r2, high);
    const V q = MulAdd(sum, r2, r);
    const V power = (V)(Bits(n + 8388735.0f) << 23);
    V e = MulAdd(power, q, power);
    const IntLanes<V> special = (Magnitude(t) >= 87.3f) | ((Bits(t) & 0x7F800000) == 0x7F800000);
    if (AnyLane(special)) {
        const V bound = SignBit(t) != 0 ? V{} : Splat<V>(kInfinity);
        e = special ? (t != t ? t : bound) : e;
    }
    return e;
}

// ln b: the mantissa split at sqrt(1/2) and a degree-8 polynomial. Below the
// smallest normal the result is NaN, except that zeros and subnormals give
// -inf; +inf and NaN return themselves, -inf gives NaN.
template <typename V>
[[gnu::always_inline]] inline V VectorLog(V b) {
    const IntLanes<V> bits = Bits(b);
    const IntLanes<V> biased = (bits >> 23) & 0xFF;
    const V m = (V)((bits & 0x007FFFFF) | 0x3F000000);
    const IntLanes<V> upper = m > 0.707106769f;
    const V f = upper ? m - 1.0f : (m - 1.0f) + m;
    const V e = ToFloat<V>(upper ? biased - 126 : biased - 127);
    const V f2 = f * f, f4 = f2 * f2, f8 = f4 * f4;
    V p = MulAdd(f8, Splat<V>(0.0703768358f), MulAdd(f, -0.24999994f, 0.333333313f));
    p = MulAdd(f2, MulAdd(f, -0.166680574f, 0.200007141f), p);
    p = MulAdd(f4, MulAdd(f2, MulAdd(f, -0.115146101f, 0.116769984f), MulAdd(f, -0.12420141f, 0.142493233f)), p);
    const V f3 = f2 * f;
    V ln;
    if constexpr (sizeof(V) == 64) {
        ln = MulAdd(f2, -0.5f, f);
        ln = MulAdd(f3, p, ln);
        ln = MulAdd(e, -0.000212194442f, ln);
        ln = MulAdd(e, 0.693359375f, ln);
    } else {
        const V low = MulAdd(e, 0.000212194442f, -(f3 * p));
        const V quadratic = MulAdd(f2, 0.5f, -f);
        ln = MulAdd(e, 0.693359375f, -(low + quadratic));
    }
    const IntLanes<V> allOnes = (bits & 0x7F800000) == 0x7F800000;
    const IntLanes<V> belowNormal = b < 1.17549435e-38f;
    if (AnyLane(allOnes | belowNormal)) {
        ln = belowNormal ? Splat<V>(__builtin_nanf("")) : ln;
        ln = Magnitude(b) < 1.17549435e-38f ? Splat<V>(-kInfinity) : ln;
        ln = allOnes ? b : ln;
        ln = b == -kInfinity ? Splat<V>(__builtin_nanf("")) : ln;
    }
    return ln;
}

// b^y as e^(y ln b), the product rounded once.
template <typename V>
[[gnu::always_inline]] inline V VectorPow(V b, V y) {
    return VectorExp(y * VectorLog(b));
}

}  // namespace lanemath

using lanemath::VectorCos;
using lanemath::VectorExp;
using lanemath::VectorLog;
using lanemath::VectorPow;
using lanemath::VectorSin;
