// The fade-weight kernels, the same body in every build. The baseline's is
// a loop without a branch that the compiler vectorises; the AVX2 and
// AVX-512 builds run the cubic in double vectors of their width, the
// weights made and applied in registers, the last part of a vector
// masked. The build's flags fuse nothing, so each lane rounds as the
// scalar weight does; the one fused step written out (the quotient's
// residual) is exact, which is what gives the quotient's bits without a
// division (below).

namespace {

inline float WeightOf(int32_t p, double length, double from, double rise, double lean) {
    const double t = double(p) / length, u = 1.0 - t;
    return static_cast<float>(from + rise * t * t * (3.0 - 2.0 * t) + lean * t * u * u);
}

#if defined(__AVX512F__) || (defined(__AVX2__) && defined(__FMA__))
#define LH_FADE_VECTORS 1

#if defined(__AVX512F__)
using Doubles = __m512d;
using Floats = __m512;
constexpr int32_t kDoubleLanes = 8;
inline Doubles Broadcast(double x) { return _mm512_set1_pd(x); }
inline Doubles Add(Doubles a, Doubles b) { return _mm512_add_pd(a, b); }
inline Doubles Sub(Doubles a, Doubles b) { return _mm512_sub_pd(a, b); }
inline Doubles Mul(Doubles a, Doubles b) { return _mm512_mul_pd(a, b); }
// c - a b and c + a b, each rounded once.
inline Doubles FusedNegativeMultiplyAdd(Doubles a, Doubles b, Doubles c) { return _mm512_fnmadd_pd(a, b, c); }
inline Doubles FusedMultiplyAdd(Doubles a, Doubles b, Doubles c) { return _mm512_fmadd_pd(a, b, c); }
inline Doubles FirstIndices(int32_t first) {
    return _mm512_add_pd(_mm512_set1_pd(double(first)), _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7));
}
inline Floats Narrow(Doubles low, Doubles high) {
    const __m512d joined = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(_mm512_cvtpd_ps(low))),
                                              _mm256_castps_pd(_mm512_cvtpd_ps(high)), 1);
    return _mm512_castpd_ps(joined);
}
inline Floats MulFloats(Floats a, Floats b) { return _mm512_mul_ps(a, b); }
inline Floats Load(const float* x) { return _mm512_loadu_ps(x); }
inline void Store(float* y, Floats v) { _mm512_storeu_ps(y, v); }
// The first n lanes (0 < n < a vector's), the rest left alone.
using Part = __mmask16;
inline Part PartOf(int32_t n) { return static_cast<__mmask16>((1u << n) - 1u); }
inline Floats LoadPart(const float* x, Part part) { return _mm512_maskz_loadu_ps(part, x); }
inline void StorePart(float* y, Floats v, Part part) { _mm512_mask_storeu_ps(y, part, v); }
#else
using Doubles = __m256d;
using Floats = __m256;
constexpr int32_t kDoubleLanes = 4;
inline Doubles Broadcast(double x) { return _mm256_set1_pd(x); }
inline Doubles Add(Doubles a, Doubles b) { return _mm256_add_pd(a, b); }
inline Doubles Sub(Doubles a, Doubles b) { return _mm256_sub_pd(a, b); }
inline Doubles Mul(Doubles a, Doubles b) { return _mm256_mul_pd(a, b); }
inline Doubles FusedNegativeMultiplyAdd(Doubles a, Doubles b, Doubles c) { return _mm256_fnmadd_pd(a, b, c); }
inline Doubles FusedMultiplyAdd(Doubles a, Doubles b, Doubles c) { return _mm256_fmadd_pd(a, b, c); }
inline Doubles FirstIndices(int32_t first) {
    return _mm256_add_pd(_mm256_set1_pd(double(first)), _mm256_setr_pd(0, 1, 2, 3));
}
inline Floats Narrow(Doubles low, Doubles high) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high), 1);
}
inline Floats MulFloats(Floats a, Floats b) { return _mm256_mul_ps(a, b); }
inline Floats Load(const float* x) { return _mm256_loadu_ps(x); }
inline void Store(float* y, Floats v) { _mm256_storeu_ps(y, v); }
using Part = __m256i;
inline Part PartOf(int32_t n) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}
inline Floats LoadPart(const float* x, Part part) { return _mm256_maskload_ps(x, part); }
inline void StorePart(float* y, Floats v, Part part) { _mm256_maskstore_ps(y, part, v); }
#endif

constexpr int32_t kFloatLanes = 2 * kDoubleLanes;

// One fade's constants in every lane, and the indices of the next samples.
struct FadeLanes {
    Doubles length, inverse, from, rise, lean, one, two, three, step, p;
    FadeLanes(int32_t first, double length, double from, double rise, double lean)
        : length(Broadcast(length)),
          inverse(Broadcast(1.0 / length)),
          from(Broadcast(from)),
          rise(Broadcast(rise)),
          lean(Broadcast(lean)),
          one(Broadcast(1.0)),
          two(Broadcast(2.0)),
          three(Broadcast(3.0)),
          step(Broadcast(double(kDoubleLanes))),
          p(FirstIndices(first)) {}
    // p / length rounded to nearest, without a division: the product with
    // the rounded reciprocal is within an ulp of the quotient, its residual
    // p - q length is a double (made exact by the one rounding of the fused
    // step), and the product's correction by it rounds to the quotient's
    // bits (Markstein's theorem; p and length are integers of 31 bits at
    // most, far from overflow and underflow).
    Doubles Quotient(Doubles index) const {
        const Doubles q = Mul(index, inverse);
        return FusedMultiplyAdd(FusedNegativeMultiplyAdd(q, length, index), inverse, q);
    }
    // The weights at the next kDoubleLanes indices, as WeightOf rounds
    // them before its narrowing; the indices move on.
    Doubles NextWeights() {
        const Doubles t = Quotient(p), u = Sub(one, t);
        p = Add(p, step);
        // 3 - 2t in one fused step: 2t is exact, so the one rounding is
        // the difference's, as the scalar weight rounds it.
        const Doubles rising = Mul(Mul(Mul(rise, t), t), FusedNegativeMultiplyAdd(two, t, three));
        return Add(Add(from, rising), Mul(Mul(Mul(lean, t), u), u));
    }
    // The next kFloatLanes weights.
    Floats Next() {
        const Doubles low = NextWeights();
        return Narrow(low, NextWeights());
    }
};
#endif

}  // namespace

void FadeWeights(float* w, int32_t count, int32_t first, double length, double from, double rise, double lean) {
#if defined(LH_FADE_VECTORS)
    FadeLanes lanes(first, length, from, rise, lean);
    int32_t i = 0;
    for (; i + kFloatLanes <= count; i += kFloatLanes) Store(w + i, lanes.Next());
    if (i < count) StorePart(w + i, lanes.Next(), PartOf(count - i));
#else
    for (int32_t i = 0; i < count; ++i) w[i] = WeightOf(first + i, length, from, rise, lean);
#endif
}

void FadePair(float* y1, float* y2, const float* x1, const float* x2, int32_t count, int32_t first, double length,
              double from, double rise, double lean) {
#if defined(LH_FADE_VECTORS)
    FadeLanes lanes(first, length, from, rise, lean);
    int32_t i = 0;
    for (; i + kFloatLanes <= count; i += kFloatLanes) {
        const Floats w = lanes.Next();
        const Floats a = Load(x1 + i), b = Load(x2 + i);
        Store(y1 + i, MulFloats(a, w));
        Store(y2 + i, MulFloats(b, w));
    }
    if (i < count) {
        const Part part = PartOf(count - i);
        const Floats w = lanes.Next();
        const Floats a = LoadPart(x1 + i, part), b = LoadPart(x2 + i, part);
        StorePart(y1 + i, MulFloats(a, w), part);
        StorePart(y2 + i, MulFloats(b, w), part);
    }
#else
    for (int32_t i = 0; i < count; ++i) {
        const float w = WeightOf(first + i, length, from, rise, lean);
        y1[i] = x1[i] * w;
        y2[i] = x2[i] * w;
    }
#endif
}

void MultiplyByWeights(float* y, const float* x, const float* w, int32_t count, bool accumulate) {
    if (accumulate) {
        for (int32_t i = 0; i < count; ++i) y[i] += x[i] * w[i];
    } else {
        for (int32_t i = 0; i < count; ++i) y[i] = x[i] * w[i];
    }
}
#undef LH_FADE_VECTORS
