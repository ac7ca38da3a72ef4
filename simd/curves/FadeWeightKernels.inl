// The fade-weight kernels, the same body in every build: the cubic written
// out in the sample's index p itself, from + p (a1 + p (a2 + p a3)) (its
// constants made by YSmoothFade::Cubic), each weight three products and
// sums in double with no division. The
// baseline's loop has no branch and the compiler vectorises it; the AVX2
// and AVX-512 builds run it in double vectors of their width, each product
// and sum one fused step, the weights made and applied in registers, the
// last part of a vector masked. Every build's weight lies within a few
// units in the last place of a double (of the fade's scale) of the cubic
// as YSmoothFade defines it, at every p, however long the fade: nothing
// adds up from sample to sample. Narrowed to float, that is the cubic's
// own float or, where the cubic lies within that much of a rounding
// boundary, its neighbour.

namespace {

// The weight at index p, narrowed.
inline float WeightOf(int32_t p, double from, double a1, double a2, double a3) {
    const double x = double(p);
    return static_cast<float>(from + x * (a1 + x * (a2 + x * a3)));
}

#if defined(__AVX512F__) || (defined(__AVX2__) && defined(__FMA__))
#define LH_FADE_VECTORS 1

#if defined(__AVX512F__)
using Doubles = __m512d;
using Floats = __m512;
constexpr int32_t kDoubleLanes = 8;
inline Doubles Broadcast(double x) { return _mm512_set1_pd(x); }
inline Doubles Add(Doubles a, Doubles b) { return _mm512_add_pd(a, b); }
// a b + c, rounded once.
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
    Doubles from, a1, a2, a3, step, stride, p;
    FadeLanes(int32_t first, double from, double a1, double a2, double a3)
        : from(Broadcast(from)),
          a1(Broadcast(a1)),
          a2(Broadcast(a2)),
          a3(Broadcast(a3)),
          step(Broadcast(double(kDoubleLanes))),
          stride(Broadcast(double(kFloatLanes))),
          p(FirstIndices(first)) {}
    // The weights at indices q, before their narrowing.
    Doubles WeightsAt(Doubles q) const {
        return FusedMultiplyAdd(FusedMultiplyAdd(FusedMultiplyAdd(a3, q, a2), q, a1), q, from);
    }
    // The next kFloatLanes weights. The indices (whole numbers, exact)
    // move on by one sum a vector of floats, the upper half's made off
    // that chain: two sums in a row carried from vector to vector bound a
    // short fade's loop by their latency.
    Floats Next() {
        const Doubles low = WeightsAt(p), high = WeightsAt(Add(p, step));
        p = Add(p, stride);
        return Narrow(low, high);
    }
};
#endif

}  // namespace

void FadeWeights(float* w, int32_t count, int32_t first, double from, double a1, double a2, double a3) {
#if defined(LH_FADE_VECTORS)
    FadeLanes lanes(first, from, a1, a2, a3);
    int32_t i = 0;
    for (; i + kFloatLanes <= count; i += kFloatLanes) Store(w + i, lanes.Next());
    if (i < count) StorePart(w + i, lanes.Next(), PartOf(count - i));
#else
    for (int32_t i = 0; i < count; ++i) w[i] = WeightOf(first + i, from, a1, a2, a3);
#endif
}

void FadePair(float* y1, float* y2, const float* x1, const float* x2, int32_t count, int32_t first, double from,
              double a1, double a2, double a3) {
#if defined(LH_FADE_VECTORS)
    FadeLanes lanes(first, from, a1, a2, a3);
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
        const float w = WeightOf(first + i, from, a1, a2, a3);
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
