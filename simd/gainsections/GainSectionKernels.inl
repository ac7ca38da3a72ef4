// The one body of the gain section kernels, included by each build's
// source. Written with the two-double vectors every x86-64 has; the AVX2
// build fuses each product into the sum that follows it, so the recursion
// waits for one fused step a sample instead of a product and a sum.

namespace {

// Two floats from any float position as the low half of a vector (the
// upper half zero): a load that asks no alignment of a double.
inline __m128 LoadTwoFloats(const float* p) { return _mm_castsi128_ps(_mm_loadl_epi64((const __m128i*)p)); }

constexpr int32_t kPeakRun = 64;  // samples whose coefficients and signals are laid out at once

// A run's amplitudes: those given, or the exponentials of the values given
// into `to`, lane for lane as VecExp of this build takes them (full vectors,
// then the tail as one padded vector; the library's in the baseline).
inline const float* AmplitudesOf(const float* given, bool exponentials, float* to, int32_t m) {
    if (!exponentials) return given;
    if constexpr (kVectorMaths) {
        MapLanesPadded(to, given, m, [](VF v) { return ExpF(v); });
        return to;
    }
    for (int32_t i = 0; i < m; ++i) to[i] = __builtin_expf(given[i]);
    return to;
}

// Memories kept one channel a lane (y1, x1, y2, x2) back as each channel's
// four, two values a store: the caller reads them back two at a time, and a
// load that spans two single stores waits for both to leave the core.
inline void StoreLanes(__m128d y1, __m128d x1, __m128d y2, __m128d x2, double* left, double* right) {
    _mm_storeu_pd(left, _mm_unpacklo_pd(y1, x1));
    _mm_storeu_pd(left + 2, _mm_unpacklo_pd(y2, x2));
    _mm_storeu_pd(right, _mm_unpackhi_pd(y1, x1));
    _mm_storeu_pd(right + 2, _mm_unpackhi_pd(y2, x2));
}

// Two channels' memories of one section, one channel a lane.
class SectionPair {
public:
    SectionPair(const double* left, const double* right)
        : y1_(_mm_set_pd(right[0], left[0])),
          x1_(_mm_set_pd(right[1], left[1])),
          y2_(_mm_set_pd(right[2], left[2])),
          x2_(_mm_set_pd(right[3], left[3])) {}

    // Sample i of both channels with its coefficients (b0, A1, b1, A2, b2),
    // each in both lanes. The last output's term is added last, so that
    // everything else is summed while it is still being made.
    inline void Step(__m128d b0, __m128d a1, __m128d b1, __m128d a2, __m128d b2, float* a, float* b, int32_t i,
                     __m128d high) {
        StepFrom(_mm_set_pd(b[i], a[i]), b0, a1, b1, a2, b2, a, b, i, high);
    }
    // The same with the input pair x given.
    inline void StepFrom(__m128d x, __m128d b0, __m128d a1, __m128d b1, __m128d a2, __m128d b2, float* a, float* b,
                         int32_t i, __m128d high) {
        const __m128d sign = _mm_set1_pd(-0.0);
        const __m128d t = _mm_add_pd(
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(b0, x), _mm_mul_pd(b1, x1_)), _mm_mul_pd(b2, x2_)), _mm_mul_pd(a2, y2_));
        __m128d y = _mm_add_pd(t, _mm_mul_pd(a1, y1_));
        // The clamp is a branch the predictor passes (a broken signal takes
        // it), so the next sample's recursion waits for no comparisons; a
        // NaN takes it too and becomes the lower limit, as min(max()) gives.
        if (_mm_movemask_pd(_mm_cmpnle_pd(_mm_andnot_pd(sign, y), high)) != 0) {
            y = _mm_min_pd(_mm_max_pd(y, _mm_xor_pd(high, sign)), high);
            held_ = true;
        }
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        a[i] = (float)_mm_cvtsd_f64(y);
        b[i] = (float)_mm_cvtsd_f64(_mm_unpackhi_pd(y, y));
    }

#if defined(__AVX2__)
    // Samples 0 .. m - 1 of interleaved inputs (left, right per sample) into
    // interleaved outputs, the peaking coefficients read from their rows
    // (b1 = -A1), with the arithmetic of Step but no clamp: the caller tests
    // the outputs against the limit and, beyond it (or at a NaN), runs the
    // samples again from the memories it kept. With `hears`, a detector list
    // hears every output into `heard`.
    template <class Heard>
    inline void RunUnclamped(const double* in, double* out, const double* b0s, const double* a1s, const double* a2s,
                             const double* b2s, int32_t m, Heard* hears, double* heard) {
        __m128d x1 = x1_, x2 = x2_, y1 = y1_, y2 = y2_;
        // Sample i from the memories given, as Step makes it.
        const auto output = [&](int32_t i, __m128d x, __m128d xp1, __m128d xp2, __m128d yp1, __m128d yp2) {
            const __m128d b0 = _mm_loaddup_pd(b0s + i), a1 = _mm_loaddup_pd(a1s + i);
            const __m128d a2 = _mm_loaddup_pd(a2s + i), b2 = _mm_loaddup_pd(b2s + i);
            const __m128d t =
                _mm_add_pd(_mm_add_pd(_mm_sub_pd(_mm_mul_pd(b0, x), _mm_mul_pd(a1, xp1)), _mm_mul_pd(b2, xp2)),
                           _mm_mul_pd(a2, yp2));
            const __m128d y = _mm_add_pd(t, _mm_mul_pd(a1, yp1));
            _mm_store_pd(out + 2 * i, y);
            // The detector hears the output as the float it is stored as.
            if (hears != nullptr) _mm_store_pd(heard + 2 * i, hears->Step(_mm_cvtps_pd(_mm_cvtpd_ps(y))));
            return y;
        };
        // Two samples a trip, so that the memories move on by naming alone.
        int32_t i = 0;
        for (; i + 2 <= m; i += 2) {
            const __m128d xa = _mm_load_pd(in + 2 * i), xb = _mm_load_pd(in + 2 * i + 2);
            const __m128d ya = output(i, xa, x1, x2, y1, y2);
            const __m128d yb = output(i + 1, xb, xa, x1, ya, y1);
            x2 = xa, x1 = xb, y2 = ya, y1 = yb;
        }
        if (i < m) {
            const __m128d x = _mm_load_pd(in + 2 * i);
            const __m128d y = output(i, x, x1, x2, y1, y2);
            x2 = x1, x1 = x, y2 = y1, y1 = y;
        }
        x1_ = x1, x2_ = x2, y1_ = y1, y2_ = y2;
    }
#endif

    void Store(double* left, double* right) const { StoreLanes(y1_, x1_, y2_, x2_, left, right); }
    // Whether a step held an output to the limit (or found a NaN) since the
    // memories were taken.
    bool Held() const { return held_; }

private:
    __m128d y1_, x1_, y2_, x2_;
    bool held_ = false;
};

}  // namespace

void VaryingSectionPair(const double* const* rows, double* left, double* right, float* a, float* b, int32_t n,
                        double limit) {
    SectionPair pair(left, right);
    const __m128d high = _mm_set1_pd(limit);
    for (int32_t i = 0; i < n; ++i)
        pair.Step(_mm_set1_pd(rows[0][i]), _mm_set1_pd(rows[1][i]), _mm_set1_pd(rows[2][i]), _mm_set1_pd(rows[3][i]),
                  _mm_set1_pd(rows[4][i]), a, b, i, high);
    pair.Store(left, right);
}

// Two float channels as interleaved doubles (left, right per sample).
inline void Interleave(const float* a, const float* b, double* to, int32_t m) {
    int32_t j = 0;
#if defined(__AVX512F__)
    // Eight samples a step: the two channels' doubles woven by one
    // two-source permute each half.
    const __m512i low = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0), high = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    for (; j + 8 <= m; j += 8) {
        const __m512d l = _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(a + j));
        const __m512d r = _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(b + j));
        _mm512_store_pd(to + 2 * j, _mm512_permutex2var_pd(l, low, r));
        _mm512_store_pd(to + 2 * j + 8, _mm512_permutex2var_pd(l, high, r));
    }
#endif
#if defined(__AVX2__)
    for (; j + 4 <= m; j += 4) {
        const __m256d l = _mm256_cvtps_pd(_mm_loadu_ps(a + j)), r = _mm256_cvtps_pd(_mm_loadu_ps(b + j));
        const __m256d low = _mm256_unpacklo_pd(l, r), high = _mm256_unpackhi_pd(l, r);
        _mm256_store_pd(to + 2 * j, _mm256_permute2f128_pd(low, high, 0x20));
        _mm256_store_pd(to + 2 * j + 4, _mm256_permute2f128_pd(low, high, 0x31));
    }
#else
    for (; j + 2 <= m; j += 2) {
        const __m128d l = _mm_cvtps_pd(LoadTwoFloats(a + j));
        const __m128d r = _mm_cvtps_pd(LoadTwoFloats(b + j));
        _mm_store_pd(to + 2 * j, _mm_unpacklo_pd(l, r));
        _mm_store_pd(to + 2 * j + 2, _mm_unpackhi_pd(l, r));
    }
#endif
    for (; j < m; ++j) to[2 * j] = a[j], to[2 * j + 1] = b[j];
}

constexpr int32_t kMaxDetectorSections = 16;

// Interleaved samples in place through `count` sections (kFixed when it is
// not 0: the memories then stay in registers), sample by sample through
// every section, so that the sections' recursions overlap.
template <int32_t kFixed>
void DetectorRun(const double* coefficients, double* left, double* right, int32_t runtimeCount, double* io, int32_t m) {
    const int32_t count = kFixed > 0 ? kFixed : runtimeCount;
    __m128d k[kMaxDetectorSections][5], y1[kMaxDetectorSections], x1[kMaxDetectorSections];
    __m128d y2[kMaxDetectorSections], x2[kMaxDetectorSections];
    for (int32_t s = 0; s < count; ++s) {
        for (int32_t j = 0; j < 5; ++j) k[s][j] = _mm_set1_pd(coefficients[5 * s + j]);
        const double* l = left + 4 * s;
        const double* r = right + 4 * s;
        y1[s] = _mm_set_pd(r[0], l[0]);
        x1[s] = _mm_set_pd(r[1], l[1]);
        y2[s] = _mm_set_pd(r[2], l[2]);
        x2[s] = _mm_set_pd(r[3], l[3]);
    }
    for (int32_t i = 0; i < m; ++i) {
        __m128d v = _mm_load_pd(io + 2 * i);
        for (int32_t s = 0; s < count; ++s) {
            const __m128d* c = k[s];
            const __m128d t =
                _mm_add_pd(_mm_add_pd(_mm_mul_pd(c[0], v), _mm_mul_pd(c[2], x1[s])), _mm_mul_pd(c[4], x2[s]));
            const __m128d y = _mm_add_pd(_mm_add_pd(t, _mm_mul_pd(c[3], y2[s])), _mm_mul_pd(c[1], y1[s]));
            x2[s] = x1[s];
            x1[s] = v;
            y2[s] = y1[s];
            y1[s] = y;
            v = y;
        }
        _mm_store_pd(io + 2 * i, v);
    }
    for (int32_t s = 0; s < count; ++s) StoreLanes(y1[s], x1[s], y2[s], x2[s], left + 4 * s, right + 4 * s);
}

// Interleaved outputs (left, right per sample) as their summed float
// squares: each square held to maxPower from above (a NaN to 0), then
// left plus right.
inline void PairPowers(const double* from, float* power, int32_t m, float maxPower) {
    const __m128 top = _mm_set1_ps(maxPower);
    int32_t j = 0;
#if defined(__AVX512F__)
    // Eight samples a step, each value through the same operations again.
    const __m512 top16 = _mm512_set1_ps(maxPower);
    const __m512i evens = _mm512_set_epi32(15, 13, 11, 9, 7, 5, 3, 1, 14, 12, 10, 8, 6, 4, 2, 0);
    for (; j + 8 <= m; j += 8) {
        const __m256d first = _mm256_castps_pd(_mm512_maskz_cvtpd_ps(0xFF, _mm512_load_pd(from + 2 * j)));
        const __m256d second = _mm256_castps_pd(_mm512_maskz_cvtpd_ps(0xFF, _mm512_load_pd(from + 2 * j + 8)));
        const __m512 u = _mm512_castpd_ps(_mm512_maskz_insertf64x4(0xFF, _mm512_castpd256_pd512(first), second, 1));
        const __m512 p = _mm512_mul_ps(u, u);
        // The held square, a NaN's lane zeroed by the ordered mask.
        const __m512 q = _mm512_maskz_min_ps(_mm512_cmp_ps_mask(p, p, _CMP_ORD_Q), p, top16);
        const __m512 sum = _mm512_add_ps(q, _mm512_maskz_permute_ps(0xFFFF, q, _MM_SHUFFLE(2, 3, 0, 1)));
        // The eight sums gathered into the low half, stored as one plain
        // store (a masked one cannot hand its values on to the loads that
        // read them next).
        const __m512d packed = _mm512_castps_pd(_mm512_maskz_permutexvar_ps(0xFFFF, evens, sum));
        _mm256_storeu_ps(power + j, _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, packed, 0)));
    }
#endif
#if defined(__AVX2__)
    // Four samples a step, each value through the operations the two-sample
    // step gives it, so the same powers: the step had half the recursion
    // kernel's vector work of a sample.
    const __m256 wideTop = _mm256_set1_ps(maxPower);
    for (; j + 4 <= m; j += 4) {
        const __m256 u = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_load_pd(from + 2 * j + 4)),
                                         _mm256_cvtpd_ps(_mm256_load_pd(from + 2 * j)));
        const __m256 p = _mm256_mul_ps(u, u);
        // A square is never negative: the smaller of it and the cap is the
        // held square, except for a NaN (the minimum then gives the cap),
        // which the ordered mask turns to 0.
        const __m256 q = _mm256_and_ps(_mm256_min_ps(p, wideTop), _mm256_cmp_ps(p, p, _CMP_ORD_Q));
        // Each pair's sum in its even lane, then the even lanes together.
        const __m256 sum = _mm256_add_ps(q, _mm256_permute_ps(q, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m256 even = _mm256_permute_ps(sum, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256d packed = _mm256_permute4x64_pd(_mm256_castps_pd(even), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_ps(power + j, _mm256_castps256_ps128(_mm256_castpd_ps(packed)));
    }
#endif
    for (; j + 2 <= m; j += 2) {
        const __m128 u =
            _mm_movelh_ps(_mm_cvtpd_ps(_mm_load_pd(from + 2 * j)), _mm_cvtpd_ps(_mm_load_pd(from + 2 * j + 2)));
        const __m128 p = _mm_mul_ps(u, u);
        const __m128 q = _mm_or_ps(_mm_and_ps(p, _mm_cmplt_ps(p, top)), _mm_and_ps(top, _mm_cmpge_ps(p, top)));
        const __m128 sum = _mm_add_ps(q, _mm_shuffle_ps(q, q, _MM_SHUFFLE(2, 3, 0, 1)));
        _mm_storel_pi((__m64*)(power + j), _mm_shuffle_ps(sum, sum, _MM_SHUFFLE(2, 0, 2, 0)));
    }
    for (; j < m; ++j) {
        float q[2];
        for (int32_t c = 0; c < 2; ++c) {
            const float u = (float)from[2 * j + c], v = u * u;
            q[c] = v < maxPower ? v : (v >= maxPower ? maxPower : 0.0f);
        }
        power[j] = q[0] + q[1];
    }
}

void DetectorPairPower(const double* coefficients, double* left, double* right, int32_t count, const float* a,
                       const float* b, float* power, int32_t n, float maxPower) {
    if (count < 1 || count > kMaxDetectorSections) return;
    alignas(64) double io[2 * kPeakRun];
    for (int32_t start = 0; start < n; start += kPeakRun) {
        const int32_t m = n - start < kPeakRun ? n - start : kPeakRun;
        Interleave(a + start, b + start, io, m);
        switch (count) {
            case 1: DetectorRun<1>(coefficients, left, right, 1, io, m); break;
            case 2: DetectorRun<2>(coefficients, left, right, 2, io, m); break;
            case 3: DetectorRun<3>(coefficients, left, right, 3, io, m); break;
            case 4: DetectorRun<4>(coefficients, left, right, 4, io, m); break;
            default: DetectorRun<0>(coefficients, left, right, count, io, m); break;
        }
        PairPowers(io, power + start, m, maxPower);
    }
}

#if defined(__AVX2__)

// The peaking coefficients of samples 0 .. m - 1, four a vector, into rows.
inline void PeakRows(double cosW0, double alpha, const float* amplitudes, int32_t m, double* b0s, double* a1s,
                     double* a2s, double* b2s) {
    int32_t j = 0;
#if defined(__AVX512F__)
    // Eight a vector where the build has them: the same operations on each.
    const __m512d one8 = _mm512_set1_pd(1.0), va8 = _mm512_set1_pd(alpha), twoCw8 = _mm512_set1_pd(2.0 * cosW0);
    for (; j + 8 <= m; j += 8) {
        const __m512d x = _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(amplitudes + j));
        const __m512d r = _mm512_div_pd(one8, _mm512_add_pd(x, va8));
        const __m512d xr = _mm512_mul_pd(x, r), ax = _mm512_mul_pd(va8, x);
        _mm512_store_pd(b0s + j, _mm512_mul_pd(_mm512_add_pd(one8, ax), xr));
        _mm512_store_pd(a1s + j, _mm512_mul_pd(twoCw8, xr));
        _mm512_store_pd(a2s + j, _mm512_mul_pd(_mm512_sub_pd(va8, x), r));
        _mm512_store_pd(b2s + j, _mm512_mul_pd(_mm512_sub_pd(one8, ax), xr));
    }
#endif
    const __m256d one = _mm256_set1_pd(1.0), va = _mm256_set1_pd(alpha), twoCw = _mm256_set1_pd(2.0 * cosW0);
    for (; j + 4 <= m; j += 4) {
        const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(amplitudes + j));
        const __m256d r = _mm256_div_pd(one, _mm256_add_pd(x, va));
        const __m256d xr = _mm256_mul_pd(x, r), ax = _mm256_mul_pd(va, x);
        _mm256_store_pd(b0s + j, _mm256_mul_pd(_mm256_add_pd(one, ax), xr));
        _mm256_store_pd(a1s + j, _mm256_mul_pd(twoCw, xr));
        _mm256_store_pd(a2s + j, _mm256_mul_pd(_mm256_sub_pd(va, x), r));
        _mm256_store_pd(b2s + j, _mm256_mul_pd(_mm256_sub_pd(one, ax), xr));
    }
    for (; j < m; ++j) {
        const double x = amplitudes[j];
        const double r = 1.0 / (x + alpha);
        const double xr = x * r, ax = alpha * x;
        b0s[j] = (1.0 + ax) * xr;
        a1s[j] = 2.0 * cosW0 * xr;
        a2s[j] = (alpha - x) * r;
        b2s[j] = (1.0 - ax) * xr;
    }
}

// The interleaved doubles back as two float channels; returns whether any
// lies beyond +-high or is NaN. Testing while the values pass anyway costs
// less than a test in the recursion or a pass of its own.
inline bool DeinterleaveBeyond(const double* from, float* a, float* b, int32_t m, __m128d high) {
    const __m256d sign = _mm256_set1_pd(-0.0), top = _mm256_set1_pd(_mm_cvtsd_f64(high));
    __m256d beyond = _mm256_setzero_pd();
    int32_t j = 0;
#if defined(__AVX512F__)
    // Eight samples a step: each channel's doubles gathered by one
    // two-source permute, then narrowed.
    const __m512d top8 = _mm512_set1_pd(_mm_cvtsd_f64(high));
    const __m512i evens = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0),
                  odds = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
    __mmask8 over = 0;
    for (; j + 8 <= m; j += 8) {
        const __m512d u = _mm512_load_pd(from + 2 * j), v = _mm512_load_pd(from + 2 * j + 8);
        over |= _mm512_cmp_pd_mask(_mm512_abs_pd(u), top8, _CMP_NLE_UQ) |
                _mm512_cmp_pd_mask(_mm512_abs_pd(v), top8, _CMP_NLE_UQ);
        _mm256_storeu_ps(a + j, _mm512_maskz_cvtpd_ps(0xFF, _mm512_permutex2var_pd(u, evens, v)));
        _mm256_storeu_ps(b + j, _mm512_maskz_cvtpd_ps(0xFF, _mm512_permutex2var_pd(u, odds, v)));
    }
    if (over != 0) beyond = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
#endif
    for (; j + 4 <= m; j += 4) {
        const __m256d u = _mm256_load_pd(from + 2 * j), v = _mm256_load_pd(from + 2 * j + 4);
        beyond = _mm256_or_pd(beyond, _mm256_or_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, u), top, _CMP_NLE_UQ),
                                                   _mm256_cmp_pd(_mm256_andnot_pd(sign, v), top, _CMP_NLE_UQ)));
        const __m128 first = _mm256_cvtpd_ps(u), second = _mm256_cvtpd_ps(v);
        _mm_storeu_ps(a + j, _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(b + j, _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    bool any = _mm256_movemask_pd(beyond) != 0;
    for (; j < m; ++j) {
        const __m128d y = _mm_load_pd(from + 2 * j);
        any = any || _mm_movemask_pd(_mm_cmpnle_pd(_mm_andnot_pd(_mm256_castpd256_pd128(sign), y), high)) != 0;
        a[j] = (float)from[2 * j], b[j] = (float)from[2 * j + 1];
    }
    return any;
}

// One detector section on interleaved pairs, its memories in registers:
// the step DetectorRun<1> takes, for the fused run below.
class DetectorSection {
public:
    DetectorSection(const double* coefficients, const double* left, const double* right) {
        for (int32_t j = 0; j < 5; ++j) k_[j] = _mm_set1_pd(coefficients[j]);
        y1_ = _mm_set_pd(right[0], left[0]);
        x1_ = _mm_set_pd(right[1], left[1]);
        y2_ = _mm_set_pd(right[2], left[2]);
        x2_ = _mm_set_pd(right[3], left[3]);
    }
    inline __m128d Step(__m128d v) {
        const __m128d t = _mm_add_pd(_mm_add_pd(_mm_mul_pd(k_[0], v), _mm_mul_pd(k_[2], x1_)), _mm_mul_pd(k_[4], x2_));
        const __m128d y = _mm_add_pd(_mm_add_pd(t, _mm_mul_pd(k_[3], y2_)), _mm_mul_pd(k_[1], y1_));
        x2_ = x1_;
        x1_ = v;
        y2_ = y1_;
        y1_ = y;
        return y;
    }
    void Store(double* left, double* right) const { StoreLanes(y1_, x1_, y2_, x2_, left, right); }

private:
    __m128d k_[5], y1_, x1_, y2_, x2_;
};

// A detector list of kCount sections on interleaved pairs, each sample
// through every section in order: the steps DetectorRun<kCount> takes.
template <int32_t kCount>
class DetectorSections {
public:
    DetectorSections(const double* coefficients, const double* left, const double* right)
        : first_(coefficients, left, right), rest_(coefficients + 5, left + 4, right + 4) {}
    inline __m128d Step(__m128d v) { return rest_.Step(first_.Step(v)); }
    void Store(double* left, double* right) const {
        first_.Store(left, right);
        rest_.Store(left + 4, right + 4);
    }

private:
    DetectorSection first_;
    DetectorSections<kCount - 1> rest_;
};

template <>
class DetectorSections<1> : public DetectorSection {
public:
    using DetectorSection::DetectorSection;
};

// Lists of up to this many sections hear the peaking section's outputs in
// its own loop; longer ones run after it.
constexpr int32_t kFusedDetectorSections = 3;

// Runs of kPeakRun samples: the coefficients four samples a vector and the
// channels interleaved ahead of the recursion, so that each sample's step
// is loads, products and sums alone, its outputs held to the limit only
// when a run went beyond it (the run is then made again from its start,
// clamped sample by sample as Step clamps). A one-section detector hears
// each float output in the same loop: its recursion and the section's
// are independent, so each runs in the time the other waits.
bool PeakSectionPair(double cosW0, double alpha, const float* amplitudes, double* left, double* right, float* a,
                     float* b, int32_t n, double limit, const double* detector, double* detectorLeft,
                     double* detectorRight, int32_t detectorCount, float* power, float maxPower, bool exponentials) {
    alignas(64) float taken[kPeakRun];
    alignas(64) double in[2 * kPeakRun], out[2 * kPeakRun], heard[2 * kPeakRun];
    alignas(64) double b0s[kPeakRun], a1s[kPeakRun], a2s[kPeakRun], b2s[kPeakRun];
    const __m128d high = _mm_set1_pd(limit), sign = _mm_set1_pd(-0.0);
    const bool fused = detectorCount >= 1 && detectorCount <= kFusedDetectorSections;
    SectionPair pair(left, right);
    for (int32_t start = 0; start < n; start += kPeakRun) {
        const int32_t m = n - start < kPeakRun ? n - start : kPeakRun;
        float* pa = a + start;
        float* pb = b + start;
        PeakRows(cosW0, alpha, AmplitudesOf(amplitudes + start, exponentials, taken, m), m, b0s, a1s, a2s, b2s);
        Interleave(pa, pb, in, m);
        const SectionPair kept = pair;
        // The outputs go back to the channels as they are tested: a run
        // beyond the limit then makes them again from its kept inputs.
        const auto run = [&](auto* hears) {
            pair.RunUnclamped(in, out, b0s, a1s, a2s, b2s, m, hears, heard);
            const bool over = DeinterleaveBeyond(out, pa, pb, m, high);
            if (!over && hears != nullptr) hears->Store(detectorLeft, detectorRight);
            return over;
        };
        bool beyond;
        // Each count its own loop: the sections' values stay in registers.
        if (detectorCount == 1 && fused) {
            DetectorSections<1> hears(detector, detectorLeft, detectorRight);
            beyond = run(&hears);
        } else if (detectorCount == 2 && fused) {
            DetectorSections<2> hears(detector, detectorLeft, detectorRight);
            beyond = run(&hears);
        } else if (detectorCount == 3 && fused) {
            DetectorSections<3> hears(detector, detectorLeft, detectorRight);
            beyond = run(&hears);
        } else {
            beyond = run(static_cast<DetectorSection*>(nullptr));
        }
        if (!beyond) {
            if (fused) PairPowers(heard, power + start, m, maxPower);
            continue;
        }
        // Made again clamped: the steps that hold an output mark the pair.
        pair = kept;
        for (int32_t i = 0; i < m; ++i) {
            const __m128d a1 = _mm_set1_pd(a1s[i]);
            pair.StepFrom(_mm_load_pd(in + 2 * i), _mm_set1_pd(b0s[i]), a1, _mm_xor_pd(a1, sign), _mm_set1_pd(a2s[i]),
                          _mm_set1_pd(b2s[i]), pa, pb, i, high);
        }
        if (fused)
            DetectorPairPower(detector, detectorLeft, detectorRight, detectorCount, pa, pb, power + start, m, maxPower);
    }
    pair.Store(left, right);
    if (detectorCount > kFusedDetectorSections)
        DetectorPairPower(detector, detectorLeft, detectorRight, detectorCount, a, b, power, n, maxPower);
    return pair.Held();
}
#else
namespace {

// The baseline's peaking steps over m samples of a and b: the coefficients
// are made inside the filter loop two samples a vector, where they fill the
// time the recursion waits anyway and no coefficient rows go through memory.
void PeakSteps(SectionPair& pair, double cosW0, double alpha, const float* amplitudes, float* a, float* b, int32_t m,
               __m128d high) {
    const __m128d one = _mm_set1_pd(1.0), va = _mm_set1_pd(alpha), twoCw = _mm_set1_pd(2.0 * cosW0);
    const __m128d sign = _mm_set1_pd(-0.0);
    int32_t i = 0;
    for (; i + 2 <= m; i += 2) {
        const __m128d x = _mm_cvtps_pd(LoadTwoFloats(amplitudes + i));
        const __m128d r = _mm_div_pd(one, _mm_add_pd(x, va));
        const __m128d xr = _mm_mul_pd(x, r), ax = _mm_mul_pd(va, x);
        const __m128d k = _mm_mul_pd(twoCw, xr);
        const __m128d b0 = _mm_mul_pd(_mm_add_pd(one, ax), xr), b1 = _mm_xor_pd(k, sign);
        const __m128d a2 = _mm_xor_pd(_mm_mul_pd(_mm_sub_pd(x, va), r), sign);
        const __m128d b2 = _mm_mul_pd(_mm_sub_pd(one, ax), xr);
        pair.Step(_mm_unpacklo_pd(b0, b0), _mm_unpacklo_pd(k, k), _mm_unpacklo_pd(b1, b1), _mm_unpacklo_pd(a2, a2),
                  _mm_unpacklo_pd(b2, b2), a, b, i, high);
        pair.Step(_mm_unpackhi_pd(b0, b0), _mm_unpackhi_pd(k, k), _mm_unpackhi_pd(b1, b1), _mm_unpackhi_pd(a2, a2),
                  _mm_unpackhi_pd(b2, b2), a, b, i + 1, high);
    }
    if (i < m) {
        const double x = amplitudes[i];
        const double r = 1.0 / (x + alpha);
        const double xr = x * r, ax = alpha * x;
        const double k = 2.0 * cosW0 * xr;
        pair.Step(_mm_set1_pd((1.0 + ax) * xr), _mm_set1_pd(k), _mm_set1_pd(-k), _mm_set1_pd(-((x - alpha) * r)),
                  _mm_set1_pd((1.0 - ax) * xr), a, b, i, high);
    }
}

}  // namespace

bool PeakSectionPair(double cosW0, double alpha, const float* amplitudes, double* left, double* right, float* a,
                     float* b, int32_t n, double limit, const double* detector, double* detectorLeft,
                     double* detectorRight, int32_t detectorCount, float* power, float maxPower, bool exponentials) {
    const __m128d high = _mm_set1_pd(limit);
    SectionPair pair(left, right);
    if (!exponentials) {
        PeakSteps(pair, cosW0, alpha, amplitudes, a, b, n, high);
    } else {
        // Runs of an even length: the two-sample steps pair the samples as
        // one run of the whole block does.
        float taken[kPeakRun];
        for (int32_t start = 0; start < n; start += kPeakRun) {
            const int32_t m = n - start < kPeakRun ? n - start : kPeakRun;
            PeakSteps(pair, cosW0, alpha, AmplitudesOf(amplitudes + start, true, taken, m), a + start, b + start, m,
                      high);
        }
    }
    pair.Store(left, right);
    if (detectorCount > 0)
        DetectorPairPower(detector, detectorLeft, detectorRight, detectorCount, a, b, power, n, maxPower);
    return pair.Held();
}
#endif
