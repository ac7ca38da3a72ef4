// The section blocks (SectionBlocks.h), compiled for AVX2 with fused
// multiply-adds like the kernels' AVX2 build. Every round and section is
// known when compiled, so each block is straight-line code: inputs and
// histories come as broadcast loads from per-section buffers (the outputs
// stored there are the next section's inputs), the weights from memory.
#include <immintrin.h>

#include <type_traits>

#include "bench/simd/SectionBlocks.h"

namespace {

typedef double V4 __attribute__((vector_size(32)));
typedef long long L4 __attribute__((vector_size(32)));
constexpr double kLimit = 100000.0;
constexpr int kRow = BiquadLaneState::kRow;

template <int First, int Last, typename F>
[[gnu::always_inline]] inline void Unrolled(F& f) {
    if constexpr (First < Last) {
        f(std::integral_constant<int, First>{});
        Unrolled<First + 1, Last>(f);
    }
}

// C channels through S sections over N samples (a multiple of four).
template <int C, int S, int N>
bool Run(const SectionBlockColumns& w, YBiquadLaneHistory* history, const float* const* in, float* const* out) {
    // Each buffer holds a section's input history at kOffset - 2 and - 1,
    // then its inputs; buffer k + 1 is section k's output.
    constexpr int kOffset = 4;
    alignas(32) double buf[S + 1][C][kOffset + N];
    for (int ch = 0; ch < C; ++ch)
        for (int32_t i = 0; i < N; i += 4) {
            const V4 v = _mm256_cvtps_pd(_mm_loadu_ps(in[ch] + i));
            __builtin_memcpy(buf[0][ch] + kOffset + i, &v, sizeof v);
        }
    double* const base = &history->passes[0].y1[0][0];
    for (int32_t k = 0; k < S; ++k)
        for (int ch = 0; ch < C; ++ch) {
            const double* at = base + history->slots[ch][k];
            buf[k][ch][kOffset - 1] = at[2 * kRow];
            buf[k][ch][kOffset - 2] = at[3 * kRow];
            buf[k + 1][ch][kOffset - 1] = at[0];
            buf[k + 1][ch][kOffset - 2] = at[kRow];
        }
    // A sum of magnitudes, at least the largest output; a NaN stays.
    V4 sum{};
    constexpr int kBlocks = N / 4;
    const V4* const cols = reinterpret_cast<const V4*>(w.c[0]);
    auto round = [&](auto tc) {
        constexpr int t = decltype(tc)::value;
        auto one = [&](auto kc) {
            constexpr int k = decltype(kc)::value, j = t - k;
            if constexpr (j >= 0 && j < kBlocks) {
                const V4* m = cols + 8 * k;
                constexpr int p = kOffset + 4 * j;
                for (int ch = 0; ch < C; ++ch) {
                    const double* x = buf[k][ch] + p;
                    double* y = buf[k + 1][ch] + p;
                    // The own history and the newest inputs apart, so that
                    // neither chain waits on the other's products.
                    const V4 own = m[0] * y[-1] + m[1] * y[-2];
                    const V4 late = m[7] * x[3] + m[6] * x[2];
                    const V4 early = m[5] * x[1] + (m[4] * x[0] + (m[2] * x[-1] + m[3] * x[-2]));
                    const V4 o = own + (late + early);
                    __builtin_memcpy(y, &o, sizeof o);
                    sum += (V4)((L4)o & 0x7FFFFFFFFFFFFFFF);
                }
            }
        };
        Unrolled<0, S>(one);
    };
    Unrolled<0, kBlocks + S - 1>(round);
    bool below = true;  // false for a NaN too
    for (int l = 0; l < 4; ++l) below = below && sum[l] < kLimit;
    if (!below) return false;
    for (int ch = 0; ch < C; ++ch)
        for (int32_t i = 0; i < N; i += 4) {
            V4 v;
            __builtin_memcpy(&v, buf[S][ch] + kOffset + i, sizeof v);
            _mm_storeu_ps(out[ch] + i, _mm256_cvtpd_ps(v));
        }
    for (int32_t k = 0; k < S; ++k)
        for (int ch = 0; ch < C; ++ch) {
            double* at = base + history->slots[ch][k];
            const double* x = buf[k][ch] + kOffset;
            const double* y = buf[k + 1][ch] + kOffset;
            at[0] = y[N - 1];
            at[kRow] = y[N - 2];
            at[2 * kRow] = x[N - 1];
            at[3 * kRow] = x[N - 2];
        }
    return true;
}

template <int S>
bool RunOf(const SectionBlockColumns& w, YBiquadLaneHistory* history, const float* const* in, float* const* out,
           int32_t channels) {
    return channels == 2 ? Run<2, S, 32>(w, history, in, out) : Run<1, S, 32>(w, history, in, out);
}

}  // namespace

void SectionBlockColumns::Prepare(const YBiquadLaneCascade& cascade) {
    sections = cascade.sectionCount;
    for (int k = 0; k < sections; ++k) {
        const double* q = cascade.sections[k].coefficients;
        const double b0 = q[0], c1 = q[1], b1 = q[2], c3 = q[3], b2 = q[4];
        // The feedback part's response to a unit last output, then the
        // section's impulse response.
        const double h1 = c1, h2 = c1 * c1 + c3, h3 = c1 * h2 + c3 * h1, h4 = c1 * h3 + c3 * h2;
        const double g1 = c1 * b0 + b1, g2 = c1 * g1 + c3 * b0 + b2, g3 = c1 * g2 + c3 * g1;
        const double m[8][4] = {{h1, h2, h3, h4},
                                {c3, c3 * h1, c3 * h2, c3 * h3},
                                {b1, b1 * h1 + b2, b1 * h2 + b2 * h1, b1 * h3 + b2 * h2},
                                {b2, b2 * h1, b2 * h2, b2 * h3},
                                {b0, g1, g2, g3},
                                {0, b0, g1, g2},
                                {0, 0, b0, g1},
                                {0, 0, 0, b0}};
        __builtin_memcpy(c[k], m, sizeof m);
    }
}

bool SectionBlocksTake(int32_t sections, int32_t count) { return count == 32 && (sections == 4 || sections == 10); }

bool RunSectionBlocks(const SectionBlockColumns& w, YBiquadLaneHistory* history, const float* const* in,
                      float* const* out, int32_t channels, int32_t count) {
    if (!SectionBlocksTake(w.sections, count)) return false;
    return w.sections == 4 ? RunOf<4>(w, history, in, out, channels) : RunOf<10>(w, history, in, out, channels);
}
