// The block state-space form's run (BlockStateSpace.h), compiled for AVX2
// with fused multiply-adds like the kernels' AVX2 build. Each output is a
// dot product of its row of weights with the block's inputs and the state,
// held in registers; four outputs' sums are reduced into one vector.
#include <immintrin.h>

#include "bench/simd/BlockStateSpace.h"

namespace {

constexpr int kVectors = BlockStateSpace::kBlock / 4;
constexpr double kLimit = 100000.0;

// Four vectors' lane sums, in lane order.
inline __m256d SumLanes(__m256d a, __m256d b, __m256d c, __m256d d) {
    const __m256d ab = _mm256_hadd_pd(a, b), cd = _mm256_hadd_pd(c, d);
    return _mm256_add_pd(_mm256_permute2f128_pd(ab, cd, 0x20), _mm256_permute2f128_pd(ab, cd, 0x31));
}

// One row of input weights (vectors 0..upTo) and of state weights against
// each channel's inputs x[ch] and state s[ch], into d[ch].
template <int C, int StateVectors>
[[gnu::always_inline]] inline void Dot(const double* inputRow, const double* stateRow, const __m256d (*x)[kVectors],
                                       int upTo, const __m256d (*s)[StateVectors], __m256d* d) {
    __m256d a[C], b[C];
    {
        const __m256d r = _mm256_load_pd(stateRow), q = _mm256_load_pd(inputRow);
        for (int ch = 0; ch < C; ++ch) a[ch] = _mm256_mul_pd(r, s[ch][0]), b[ch] = _mm256_mul_pd(q, x[ch][0]);
    }
#pragma GCC unroll 8
    for (int w = 1; w < StateVectors; ++w) {
        const __m256d r = _mm256_load_pd(stateRow + 4 * w);
        for (int ch = 0; ch < C; ++ch) a[ch] = _mm256_fmadd_pd(r, s[ch][w], a[ch]);
    }
#pragma GCC unroll 8
    for (int v = 1; v <= upTo; ++v) {
        const __m256d q = _mm256_load_pd(inputRow + 4 * v);
        for (int ch = 0; ch < C; ++ch) b[ch] = _mm256_fmadd_pd(q, x[ch][v], b[ch]);
    }
    for (int ch = 0; ch < C; ++ch) d[ch] = _mm256_add_pd(a[ch], b[ch]);
}

inline double Largest(__m256d v) {
    double l[4];
    _mm256_storeu_pd(l, v);
    return __builtin_fmax(__builtin_fmax(l[0], l[1]), __builtin_fmax(l[2], l[3]));
}

template <int N, int C>
bool Run(const BlockStateSpace& w, double* const* state, const float* const* in, float* const* out, int32_t count) {
    constexpr int M = 2 * N + 2, MV = (M + 3) / 4, R = 2 * N, RV = (R + 3) / 4;
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
    for (int32_t at = 0; at + BlockStateSpace::kBlock <= count; at += BlockStateSpace::kBlock) {
        __m256d x[C][kVectors], s[C][MV];
        __m256d top = _mm256_setzero_pd(), topState = _mm256_setzero_pd();
        for (int ch = 0; ch < C; ++ch) {
            for (int v = 0; v < kVectors; ++v) {
                x[ch][v] = _mm256_cvtps_pd(_mm_loadu_ps(in[ch] + at + 4 * v));
                top = _mm256_max_pd(top, _mm256_and_pd(x[ch][v], absMask));
            }
            for (int v = 0; v < MV; ++v) {
                s[ch][v] = _mm256_load_pd(state[ch] + 4 * v);
                topState = _mm256_max_pd(topState, _mm256_and_pd(s[ch][v], absMask));
            }
        }
        // A NaN fails the compare: the block then takes the limited road.
        if (!(w.inputGain * Largest(top) + w.stateGain * Largest(topState) < 0.5 * kLimit)) return false;
#pragma GCC unroll 8
        for (int g = 0; g < kVectors; ++g) {
            __m256d d[4][C];
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q) Dot<C, MV>(w.fromInput[4 * g + q], w.fromState[4 * g + q], x, g, s, d[q]);
            for (int ch = 0; ch < C; ++ch)
                _mm_storeu_ps(out[ch] + at + 4 * g, _mm256_cvtpd_ps(SumLanes(d[0][ch], d[1][ch], d[2][ch], d[3][ch])));
        }
        double ends[C][4 * RV];
#pragma GCC unroll 8
        for (int g = 0; g < RV; ++g) {
            __m256d d[4][C];
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q) {
                if (4 * g + q < R)
                    Dot<C, MV>(w.endFromInput[4 * g + q], w.endFromState[4 * g + q], x, kVectors - 1, s, d[q]);
                else
                    for (int ch = 0; ch < C; ++ch) d[q][ch] = _mm256_setzero_pd();
            }
            for (int ch = 0; ch < C; ++ch)
                _mm256_storeu_pd(ends[ch] + 4 * g, SumLanes(d[0][ch], d[1][ch], d[2][ch], d[3][ch]));
        }
        // The input's last two samples, then the sections' outputs.
        for (int ch = 0; ch < C; ++ch) {
            double last[4];
            _mm256_storeu_pd(last, x[ch][kVectors - 1]);
            state[ch][0] = last[3], state[ch][1] = last[2];
            for (int r = 0; r < R; ++r) state[ch][2 + r] = ends[ch][r];
        }
    }
    return true;
}

template <int C>
bool RunChannels(const BlockStateSpace& w, double* const* state, const float* const* in, float* const* out,
                 int32_t count) {
    switch (w.sections) {
        case 2: return Run<2, C>(w, state, in, out, count);
        case 4: return Run<4, C>(w, state, in, out, count);
        case 10: return Run<10, C>(w, state, in, out, count);
        default: return false;
    }
}

}  // namespace

bool RunBlockStateSpace(const BlockStateSpace& w, double* const* state, const float* const* in, float* const* out,
                        int32_t channels, int32_t count) {
    // (Both channels sharing each row's load measured slower than one after
    // the other: their inputs and states do not fit the sixteen registers.)
    for (int32_t ch = 0; ch < channels; ++ch)
        if (!RunChannels<1>(w, state + ch, in + ch, out + ch, count)) return false;
    return true;
}
