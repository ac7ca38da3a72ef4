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
// at a time, through S sections in turn (each lane's own cascade): every
// section but the last rounds its outputs to floats, as its buffer would
// hold them, before the next takes them. Returns the samples run (count, or
// one fewer when it is odd).
template <int32_t G, int32_t S, typename V>
int32_t StagedSteps(const LaneCoefficients<V>* c, V (*h)[4], float* const* p, int32_t count) {
    constexpr int32_t kQuads = G / 4;
    typedef float F __attribute__((vector_size(G * sizeof(float))));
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
        int32_t run = 0;
        for (int32_t k = 0; k < S; ++k) {
            run = TwoSampleSteps(
                c[k], h[k], n, [&](int32_t j) { return stage[j]; }, [&](int32_t j, V y) { stage[j] = y; });
            if (k + 1 < S)
                for (int32_t j = 0; j < run; ++j)
                    stage[j] = __builtin_convertvector(__builtin_convertvector(stage[j], F), V);
        }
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

// Up to G lanes of the two-sample steps, each lane running its sections
// sections[0][l] .. sections[S - 1][l] in turn: every lane does exactly the
// arithmetic of RunSection alone for each of its sections, so the bits
// match. A section's steps over the pairs of samples need only its input's
// pairs, so all sections run their pairs first and an odd last sample then
// goes through each in turn. Spare lanes repeat the first lane (same
// coefficients, history and buffer), so what they write is what the first
// lane writes.
template <int32_t G, int32_t S>
void RunLaneGroup(YBiquad* const* const* sections, BiquadState* const* const* states, float* const* data, int32_t lanes,
                  int32_t count) {
    typedef typename LaneVectorOf<G>::Type V;
    int32_t lane[G];
    for (int32_t l = 0; l < G; ++l) lane[l] = l < lanes ? l : 0;
    LaneCoefficients<V> c[S];
    V h[S][4];
    float* p[G];
    for (int32_t l = 0; l < G; ++l) {
        for (int32_t k = 0; k < S; ++k) {
            const double* b = sections[k][lane[l]]->coefficients;
            c[k].b0[l] = b[0], c[k].c1[l] = b[1], c[k].b1[l] = b[2], c[k].c3[l] = b[3], c[k].b2[l] = b[4];
            const BiquadState* st = states[k][lane[l]];
            h[k][0][l] = st->y1, h[k][1][l] = st->x1, h[k][2][l] = st->y2, h[k][3][l] = st->x2;
        }
        p[l] = data[lane[l]];
    }
#if defined(__AVX2__)
    const int32_t done = StagedSteps<G, S>(c, h, p, count);
#else
    int32_t done = 0;
    for (int32_t k = 0; k < S; ++k)
        done = TwoSampleSteps(
            c[k], h[k], count,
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
        for (int32_t k = 0; k < S; ++k) {
            BiquadState* st = states[k][l];
            *st = BiquadState{h[k][0][l], h[k][1][l], h[k][2][l], h[k][3][l]};
            if (done < count) data[l][done] = float(SingleStep(Coefficients(sections[k][l]), st, data[l][done]));
            ScrubHistory(st);
        }
    }
}

// The lanes in groups: eight a group where the sections fill more than
// four, with AVX-512, whose 32 registers hold the group's coefficients and
// histories (with AVX2's 16 the histories would spill); else four.
template <int32_t S>
void RunLaneGroups(YBiquad* const* const* sections, BiquadState* const* const* states, float* const* data,
                   int32_t lanes, int32_t count) {
    if (count <= 0) return;
#if defined(__AVX512F__)
    constexpr int32_t kGroup = 8;
#else
    constexpr int32_t kGroup = 4;
#endif
    for (int32_t first = 0; first < lanes; first += kGroup) {
        const int32_t n = lanes - first < kGroup ? lanes - first : kGroup;
        YBiquad* const* s[S];
        BiquadState* const* st[S];
        for (int32_t k = 0; k < S; ++k) s[k] = sections[k] + first, st[k] = states[k] + first;
        if constexpr (kGroup == 8) {
            if (n > 4) {
                RunLaneGroup<8, S>(s, st, data + first, n, count);
                continue;
            }
        }
        RunLaneGroup<4, S>(s, st, data + first, n, count);
    }
}

}  // namespace

void BiquadRunFloatLanes(YBiquad* const* sections, BiquadState* const* states, float* const* data, int32_t lanes,
                         int32_t count) {
    RunLaneGroups<1>(&sections, &states, data, lanes, count);
}

void BiquadRunFloatLanesTwice(YBiquad* const* first, BiquadState* const* firstStates, YBiquad* const* second,
                              BiquadState* const* secondStates, float* const* data, int32_t lanes, int32_t count) {
    YBiquad* const* sections[2] = {first, second};
    BiquadState* const* states[2] = {firstStates, secondStates};
    RunLaneGroups<2>(sections, states, data, lanes, count);
}
