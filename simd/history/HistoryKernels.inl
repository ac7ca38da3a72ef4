// The one body of the history kernels, included by each build's source.

namespace {

// One value, as every build rounds it: the product and sums in double, one
// rounding each, none fused.
inline float StretchValue(const float* line, int32_t offset, double scale, double step, int32_t j) {
    const double p = j * scale * step;
    const int32_t k = static_cast<int32_t>(p);
    const float a = line[k + offset];
    return static_cast<float>((static_cast<double>(line[k + 1 + offset]) - a) * (p - k) + a);
}

#if defined(__AVX2__)
// Four values from their positions p >= 0. When their neighbours all lie in
// the eight floats from the first one's, they take one load and two
// permutations; otherwise two gathers.
inline __m128 StretchFour(const float* base, __m256d p, int32_t top) {
    const __m128i k = _mm256_cvttpd_epi32(p);
    const __m256d fraction = _mm256_sub_pd(p, _mm256_round_pd(p, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    const int32_t k0 = _mm_cvtsi128_si32(k);
    const int32_t k3 = _mm_extract_epi32(k, 3);
    __m128 a, b;
    if (k3 - k0 <= 6 && k0 + 7 <= top) {
        const __m256 window = _mm256_loadu_ps(base + k0);
        const __m256i at = _mm256_castsi128_si256(_mm_sub_epi32(k, _mm_set1_epi32(k0)));
        a = _mm256_castps256_ps128(_mm256_permutevar8x32_ps(window, at));
        b = _mm256_castps256_ps128(_mm256_permutevar8x32_ps(window, _mm256_add_epi32(at, _mm256_set1_epi32(1))));
    } else {
        a = _mm_i32gather_ps(base, k, 4);
        b = _mm_i32gather_ps(base + 1, k, 4);
    }
    const __m256d da = _mm256_cvtps_pd(a);
    return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(b), da), fraction), da));
}
#endif

#if defined(__AVX512F__)
// Eight values from their positions p >= 0, as StretchFour: one load and
// two permutations when their neighbours lie in the sixteen floats from the
// first one's, two loads and two two-source permutations when they lie in
// the thirty-two from it (shrinks up to about four to one), two gathers
// otherwise. Narrow: the positions advance by at most 1.75 a value, so
// eight of them span at most 14 indices and only the end of the line needs
// checking.
template <bool kNarrow>
inline __m256 StretchEight(const float* base, __m512d p, int32_t top) {
    const __m256i k = _mm512_cvttpd_epi32(p);
    const __m512d fraction = _mm512_sub_pd(p, _mm512_roundscale_pd(p, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    const int32_t k0 = _mm256_cvtsi256_si32(k);
    const int32_t spread = kNarrow ? 0 : _mm256_extract_epi32(k, 7) - k0;
    __m256 a, b;
    const __m512i at = _mm512_castsi256_si512(_mm256_sub_epi32(k, _mm256_set1_epi32(k0)));
    const __m512i next = _mm512_add_epi32(at, _mm512_set1_epi32(1));
    if ((kNarrow || spread <= 14) && k0 + 15 <= top) {
        const __m512 window = _mm512_loadu_ps(base + k0);
        a = _mm512_castps512_ps256(_mm512_permutexvar_ps(at, window));
        b = _mm512_castps512_ps256(_mm512_permutexvar_ps(next, window));
    } else if (!kNarrow && spread <= 30 && k0 + 31 <= top) {
        const __m512 low = _mm512_loadu_ps(base + k0);
        const __m512 high = _mm512_loadu_ps(base + k0 + 16);
        a = _mm512_castps512_ps256(_mm512_permutex2var_ps(low, at, high));
        b = _mm512_castps512_ps256(_mm512_permutex2var_ps(low, next, high));
    } else {
        a = _mm256_i32gather_ps(base, k, 4);
        b = _mm256_i32gather_ps(base + 1, k, 4);
    }
    const __m512d da = _mm512_cvtps_pd(a);
    return _mm512_cvtpd_ps(_mm512_add_pd(_mm512_mul_pd(_mm512_sub_pd(_mm512_cvtps_pd(b), da), fraction), da));
}

// Sixteen values a step from j0 on; returns the first j not written.
template <bool kNarrow>
int32_t StretchSixteens(float* to, const float* base, double scale, double step, int32_t j0, int32_t j1) {
    // The highest index the run reads: no load of sixteen floats goes past.
    const int32_t top = static_cast<int32_t>((j1 - 1) * scale * step) + 1;
    const __m512d vStep = _mm512_set1_pd(step);
    // As in the AVX2 loop: j * scale stays exact as 8 * scale is added.
    __m512d js = _mm512_mul_pd(_mm512_setr_pd(j0, j0 + 1.0, j0 + 2.0, j0 + 3.0, j0 + 4.0, j0 + 5.0, j0 + 6.0, j0 + 7.0),
                               _mm512_set1_pd(scale));
    const __m512d eightScales = _mm512_set1_pd(8.0 * scale);
    int32_t j = j0;
    for (; j + 16 <= j1; j += 16) {
        const __m512d next = _mm512_add_pd(js, eightScales);
        _mm256_storeu_ps(to + (j - j0), StretchEight<kNarrow>(base, _mm512_mul_pd(js, vStep), top));
        _mm256_storeu_ps(to + (j - j0) + 8, StretchEight<kNarrow>(base, _mm512_mul_pd(next, vStep), top));
        js = _mm512_add_pd(next, eightScales);
    }
    return j;
}
#endif

}  // namespace

void StretchHistoryRun(float* to, const float* line, int32_t offset, double scale, double step, int32_t j0,
                       int32_t j1) {
    int32_t j = j0;
#if defined(__AVX512F__)
    if (j1 - j0 >= 16) {
        j = scale * step <= 1.75 ? StretchSixteens<true>(to, line + offset, scale, step, j0, j1)
                                 : StretchSixteens<false>(to, line + offset, scale, step, j0, j1);
    }
#endif
#if defined(__AVX2__)
    if (j1 - j >= 8) {
        const float* base = line + offset;
        // The highest index the run reads: no load of eight floats goes past.
        const int32_t top = static_cast<int32_t>((j1 - 1) * scale * step) + 1;
        const __m256d vStep = _mm256_set1_pd(step);
        // j * scale, an integer below 2^53, is exact in double, and stays
        // exact as 4 * scale is added: the same products the scalar form
        // rounds, one multiplication fewer.
        __m256d js = _mm256_mul_pd(_mm256_setr_pd(j, j + 1.0, j + 2.0, j + 3.0), _mm256_set1_pd(scale));
        const __m256d fourScales = _mm256_set1_pd(4.0 * scale);
        for (; j + 8 <= j1; j += 8) {
            const __m256d next = _mm256_add_pd(js, fourScales);
            _mm_storeu_ps(to + (j - j0), StretchFour(base, _mm256_mul_pd(js, vStep), top));
            _mm_storeu_ps(to + (j - j0) + 4, StretchFour(base, _mm256_mul_pd(next, vStep), top));
            js = _mm256_add_pd(next, fourScales);
        }
    }
#endif
    for (; j < j1; ++j) to[j - j0] = StretchValue(line, offset, scale, step, j);
}
