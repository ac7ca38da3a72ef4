// The one body of the gain section kernels, included by each build's
// source. Written with the two-double vectors every x86-64 has; the AVX2
// build fuses each product into the sum that follows it, so the recursion
// waits for one fused step a sample instead of a product and a sum.

namespace {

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
        const __m128d sign = _mm_set1_pd(-0.0);
        const __m128d x = _mm_set_pd(b[i], a[i]);
        const __m128d t = _mm_add_pd(
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(b0, x), _mm_mul_pd(b1, x1_)), _mm_mul_pd(b2, x2_)), _mm_mul_pd(a2, y2_));
        __m128d y = _mm_add_pd(t, _mm_mul_pd(a1, y1_));
        // The clamp is a branch the predictor passes (a broken signal takes
        // it), so the next sample's recursion waits for no comparisons; a
        // NaN takes it too and becomes the lower limit, as min(max()) gives.
        if (_mm_movemask_pd(_mm_cmpnle_pd(_mm_andnot_pd(sign, y), high)) != 0)
            y = _mm_min_pd(_mm_max_pd(y, _mm_xor_pd(high, sign)), high);
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        a[i] = (float)_mm_cvtsd_f64(y);
        b[i] = (float)_mm_cvtsd_f64(_mm_unpackhi_pd(y, y));
    }

    void Store(double* left, double* right) const {
        const __m128d lanes[4] = {y1_, x1_, y2_, x2_};
        for (int k = 0; k < 4; ++k) {
            left[k] = _mm_cvtsd_f64(lanes[k]);
            right[k] = _mm_cvtsd_f64(_mm_unpackhi_pd(lanes[k], lanes[k]));
        }
    }

private:
    __m128d y1_, x1_, y2_, x2_;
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

void PeakSectionPair(double cosW0, double alpha, const float* amplitudes, double* left, double* right, float* a,
                     float* b, int32_t n, double limit) {
    // The coefficients are made inside the filter loop two samples a
    // vector, where they fill the time the recursion waits anyway and no
    // coefficient rows go through memory.
    const __m128d one = _mm_set1_pd(1.0), va = _mm_set1_pd(alpha), twoCw = _mm_set1_pd(2.0 * cosW0);
    const __m128d sign = _mm_set1_pd(-0.0), high = _mm_set1_pd(limit);
    SectionPair pair(left, right);
    int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d x = _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd((const double*)(amplitudes + i))));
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
    if (i < n) {
        const double x = amplitudes[i];
        const double r = 1.0 / (x + alpha);
        const double xr = x * r, ax = alpha * x;
        const double k = 2.0 * cosW0 * xr;
        pair.Step(_mm_set1_pd((1.0 + ax) * xr), _mm_set1_pd(k), _mm_set1_pd(-k), _mm_set1_pd(-((x - alpha) * r)),
                  _mm_set1_pd((1.0 - ax) * xr), a, b, i, high);
    }
    pair.Store(left, right);
}
