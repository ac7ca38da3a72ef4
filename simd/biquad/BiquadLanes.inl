// The lane runs of the biquad kernels: several sections side by side, each
// over its own buffer in place. Every build rounds each product and sum on
// its own (the family is built without fused multiply-adds), so each lane
// gives, bit for bit, what the baseline build's BiquadRunFloat gives for its
// section alone: a reverb network renders the same bits on every machine.

#include "simd/biquad/BiquadSectionSteps.inl"

namespace {

// Eight doubles: two registers in the AVX2 build, one in the AVX-512 one.
typedef double V8 __attribute__((vector_size(64)));

template <int32_t G>
struct LaneVectorOf {
    typedef V4 Type;
};
template <>
struct LaneVectorOf<8> {
    typedef V8 Type;
};

// G sections' coefficients side by side, one section per lane.
template <typename V>
struct LaneCoefficients {
    V b0, c1, b1, c3, b2;
};

#if defined(__AVX2__)
// Samples per staged part: the inputs of a part are read, turned into
// doubles across the lanes, run, and written back four samples at a time
// per lane, instead of one value of each lane per sample.
constexpr int32_t kStagedPart = 64;

// Samples at..at+3 of four lanes into four vectors of doubles, one per
// sample, `stride` doubles apart from `out` on (vector loads and stores
// throughout: a copy in halves would stall the loads that follow it).
inline void StageFour(float* const* p, int32_t at, double* out, int32_t stride) {
    __m128 r0 = _mm_loadu_ps(p[0] + at), r1 = _mm_loadu_ps(p[1] + at), r2 = _mm_loadu_ps(p[2] + at),
           r3 = _mm_loadu_ps(p[3] + at);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm256_storeu_pd(out, _mm256_cvtps_pd(r0));
    _mm256_storeu_pd(out + stride, _mm256_cvtps_pd(r1));
    _mm256_storeu_pd(out + 2 * stride, _mm256_cvtps_pd(r2));
    _mm256_storeu_pd(out + 3 * stride, _mm256_cvtps_pd(r3));
}

// The converse: four samples' vectors back into the four lanes' buffers,
// the first lane written last (spare lanes repeat it).
inline void UnstageFour(const double* in, int32_t stride, float* const* p, int32_t at) {
    __m128 r0 = _mm256_cvtpd_ps(_mm256_loadu_pd(in)), r1 = _mm256_cvtpd_ps(_mm256_loadu_pd(in + stride)),
           r2 = _mm256_cvtpd_ps(_mm256_loadu_pd(in + 2 * stride)),
           r3 = _mm256_cvtpd_ps(_mm256_loadu_pd(in + 3 * stride));
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(p[3] + at, r3);
    _mm_storeu_ps(p[2] + at, r2);
    _mm_storeu_ps(p[1] + at, r1);
    _mm_storeu_ps(p[0] + at, r0);
}

// The two-sample steps over count samples of G lanes (G = 4 or 8), a part
// at a time; returns the samples run (count, or one fewer when it is odd).
template <int32_t G, typename V>
int32_t StagedSteps(const LaneCoefficients<V>& c, V* h, float* const* p, int32_t count) {
    constexpr int32_t kQuads = G / 4;
    V stage[kStagedPart];
    int32_t done = 0;
    while (done < count) {
        const int32_t n = count - done < kStagedPart ? count - done : kStagedPart;
        int32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            for (int32_t q = 0; q < kQuads; ++q)
                StageFour(p + 4 * q, done + i, reinterpret_cast<double*>(&stage[i]) + 4 * q, G);
        }
        for (; i < n; ++i)
            for (int32_t l = 0; l < G; ++l) stage[i][l] = double(p[l][done + i]);
        const int32_t run = TwoSampleSteps(
            c, h, n, [&](int32_t j) { return stage[j]; }, [&](int32_t j, V y) { stage[j] = y; });
        i = 0;
        for (; i + 4 <= run; i += 4) {
            for (int32_t q = kQuads - 1; q >= 0; --q)
                UnstageFour(reinterpret_cast<const double*>(&stage[i]) + 4 * q, G, p + 4 * q, done + i);
        }
        for (; i < run; ++i)
            for (int32_t l = G - 1; l >= 0; --l) p[l][done + i] = float(stage[i][l]);
        done += run;
        if (run < n) break;
    }
    return done;
}
#endif

// Up to G sections, one per lane of the two-sample steps: every lane does
// exactly the arithmetic of RunSection alone, so the bits match. Spare lanes
// repeat the first lane (same coefficients, history and buffer), so what
// they write is what the first lane writes.
template <int32_t G>
void RunLaneGroup(YBiquad* const* sections, BiquadState* const* states, float* const* data, int32_t lanes,
                  int32_t count) {
    typedef typename LaneVectorOf<G>::Type V;
    int32_t lane[G];
    for (int32_t l = 0; l < G; ++l) lane[l] = l < lanes ? l : 0;
    LaneCoefficients<V> c;
    V h[4];
    float* p[G];
    for (int32_t l = 0; l < G; ++l) {
        const double* k = sections[lane[l]]->coefficients;
        c.b0[l] = k[0], c.c1[l] = k[1], c.b1[l] = k[2], c.c3[l] = k[3], c.b2[l] = k[4];
        const BiquadState* s = states[lane[l]];
        h[0][l] = s->y1, h[1][l] = s->x1, h[2][l] = s->y2, h[3][l] = s->x2;
        p[l] = data[lane[l]];
    }
#if defined(__AVX2__)
    const int32_t done = StagedSteps<G>(c, h, p, count);
#else
    const int32_t done = TwoSampleSteps(
        c, h, count,
        [&](int32_t j) {
            V x;
            for (int32_t l = 0; l < G; ++l) x[l] = double(p[l][j]);
            return x;
        },
        [&](int32_t j, V y) {
            for (int32_t l = G - 1; l >= 0; --l) p[l][j] = float(y[l]);
        });
#endif
    for (int32_t l = 0; l < lanes; ++l) {
        BiquadState* s = states[l];
        *s = BiquadState{h[0][l], h[1][l], h[2][l], h[3][l]};
        if (done < count) data[l][done] = float(SingleStep(Coefficients(sections[l]), s, data[l][done]));
        ScrubHistory(s);
    }
}

}  // namespace

void BiquadRunFloatLanes(YBiquad* const* sections, BiquadState* const* states, float* const* data, int32_t lanes,
                         int32_t count) {
    if (count <= 0) return;
#if defined(__AVX512F__)
    // Eight lanes a group where the sections fill more than four: one
    // register each with AVX-512, whose 32 registers hold the group's
    // coefficients and histories (with AVX2's 16 the histories would spill).
    for (int32_t first = 0; first < lanes; first += 8) {
        const int32_t n = lanes - first < 8 ? lanes - first : 8;
        if (n > 4)
            RunLaneGroup<8>(sections + first, states + first, data + first, n, count);
        else
            RunLaneGroup<4>(sections + first, states + first, data + first, n, count);
    }
#else
    for (int32_t first = 0; first < lanes; first += 4)
        RunLaneGroup<4>(sections + first, states + first, data + first, lanes - first < 4 ? lanes - first : 4, count);
#endif
}
