// The one body of the spectrum kernels, included by each build's source.

namespace {

constexpr int32_t kStretch = 512;  // floats of the sum kept in cache at once

// Complex products over [begin, end) (pairs), stored or added.
template <bool kAccumulate>
void Pairs(float* __restrict sum, const float* __restrict a, const float* __restrict b, int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; i += 2) {
        const float re = a[i] * b[i] - a[i + 1] * b[i + 1];
        const float im = a[i] * b[i + 1] + a[i + 1] * b[i];
        sum[i] = kAccumulate ? sum[i] + re : re;
        sum[i + 1] = kAccumulate ? sum[i + 1] + im : im;
    }
}

// The products a * b and then c * d added in turn, as two passes of Pairs
// would add them, with one trip of the sum through memory instead of two.
void PairsOfTwo(float* __restrict sum, const float* __restrict a, const float* __restrict b, const float* __restrict c,
                const float* __restrict d, int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; i += 2) {
        const float re = a[i] * b[i] - a[i + 1] * b[i + 1];
        const float im = a[i] * b[i + 1] + a[i + 1] * b[i];
        const float re2 = c[i] * d[i] - c[i + 1] * d[i + 1];
        const float im2 = c[i] * d[i + 1] + c[i + 1] * d[i];
        sum[i] = (sum[i] + re) + re2;
        sum[i + 1] = (sum[i + 1] + im) + im2;
    }
}

inline VF SqrtF(VF v) {
#if defined(__AVX512F__)
    return (VF)_mm512_sqrt_ps((__m512)v);
#elif defined(__AVX2__)
    return (VF)_mm256_sqrt_ps((__m256)v);
#else
    return (VF)_mm_sqrt_ps((__m128)v);
#endif
}

}  // namespace

void SpectrumMagnitudes(float* out, const float* packed, int32_t bins, float gain) {
    if (bins <= 0) return;
    const VF g = SplatF(gain);
    int32_t k = 0;
    for (; k + kLanes <= bins; k += kLanes) {
        const VF a = LoadF(packed + 2 * k), b = LoadF(packed + 2 * k + kLanes);
        const VF re = EvenLanes(a, b), im = OddLanes(a, b);
        StoreF(out + k, SqrtF(re * re + im * im) * g);
    }
    for (; k < bins; ++k) {
        const float re = packed[2 * k], im = packed[2 * k + 1];
        out[k] = __builtin_sqrtf(re * re + im * im) * gain;
    }
    out[0] = __builtin_fabsf(packed[0]) * gain;
}

void SpectrumProductSum(float* sum, const float* const* a, const float* const* b, int32_t count, int32_t n) {
    // DC and Nyquist are real.
    float dc = 0, nyquist = 0;
    for (int32_t k = 0; k < count; ++k) {
        dc += a[k][0] * b[k][0];
        nyquist += a[k][1] * b[k][1];
    }
    // The stretches start at element 0, so that every vector load is aligned
    // as the spectra are; the real values replace that first pair afterwards.
    for (int32_t begin = 0; begin < n; begin += kStretch) {
        const int32_t end = begin + kStretch < n ? begin + kStretch : n;
        Pairs<false>(sum, a[0], b[0], begin, end);
        int32_t k = 1;
        for (; k + 1 < count; k += 2) PairsOfTwo(sum, a[k], b[k], a[k + 1], b[k + 1], begin, end);
        if (k < count) Pairs<true>(sum, a[k], b[k], begin, end);
    }
    sum[0] = dc;
    sum[1] = nyquist;
}
