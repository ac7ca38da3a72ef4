// The stand-alone wavefront step (WavefrontStep.h), compiled for AVX2 with
// fused multiply-adds like the kernels' AVX2 build. The step is the lane
// cascade's (simd/biquad/BiquadWavefront.inl) without history, fill, drain,
// kept histories or limits: the input and the section outputs shift one lane
// up each L steps, each lane runs direct form I in double, and the own last
// output enters the sum last.
#include "bench/simd/WavefrontStep.h"

namespace wavefront_step {
namespace {

typedef double V4 __attribute__((vector_size(32)));

template <int P>
struct Phase {
    static constexpr int value = P;
};

constexpr int Slot(int i, int d) { return (i % d + d) % d; }

template <int V, int L, int Pieces>
double Steps(const Sections& s, const double* in, double* out, int32_t steps) {
    constexpr int D = L + 2;
    V4 b0[V], b1[V], b2[V], c1[V], c3[V], ring[V][D] = {}, inputRing[D] = {}, energy{};
    for (int v = 0; v < V; ++v) {
        // Lane l of vector v holds section l * V + v, as in the lane cascade.
        for (int l = 0; l < 4; ++l) {
            const int k = l * V + v;
            b0[v][l] = s.b0[k], b1[v][l] = s.b1[k], b2[v][l] = s.b2[k], c1[v][l] = s.c1[k], c3[v][l] = s.c3[k];
        }
    }
    const auto step = [&](int32_t t, auto phase) {
        constexpr int P = decltype(phase)::value;
        const V4 input{in[t], 0, 0, 0};
        V4 x[V], o[V];
        x[0] = __builtin_shufflevector(ring[V - 1][Slot(P - L, D)], input, 4, 0, 1, 2);
        for (int v = 1; v < V; ++v) x[v] = ring[v - 1][Slot(P - L, D)];
        for (int v = 0; v < V; ++v) {
            const V4 in1 = v == 0 ? inputRing[Slot(P - 1, D)] : ring[v - 1][Slot(P - 1 - L, D)];
            const V4 in2 = v == 0 ? inputRing[Slot(P - 2, D)] : ring[v - 1][Slot(P - 2 - L, D)];
            const V4 inputs = b1[v] * in1 + b2[v] * in2;
            const V4 y1 = ring[v][Slot(P - 1, D)], y2 = ring[v][Slot(P - 2, D)];
            if constexpr (L >= 3)
                o[v] = c1[v] * y1 + (c3[v] * y2 + (b0[v] * x[v] + inputs));
            else
                o[v] = c1[v] * y1 + (b0[v] * x[v] + (c3[v] * y2 + inputs));
        }
        for (int v = 0; v < V; ++v) ring[v][P] = o[v];
        inputRing[P] = x[0];
        if constexpr ((Pieces & kOutput) != 0) out[t] = o[V - 1][3];
        if constexpr ((Pieces & kEnergy) != 0) {
            V4 squares = o[0] * o[0];
            for (int v = 1; v < V; ++v) squares = o[v] * o[v] + squares;
            energy += squares;
        }
    };
    for (int32_t t = 0; t + D <= steps; t += D) {
        step(t, Phase<0>{});
        step(t + 1, Phase<1>{});
        step(t + 2, Phase<2>{});
        if constexpr (D > 3) step(t + 3, Phase<3>{});
        if constexpr (D > 4) step(t + 4, Phase<4>{});
        if constexpr (D > 5) step(t + 5, Phase<5>{});
    }
    V4 sum = energy;
    for (int v = 0; v < V; ++v)
        for (int d = 0; d < D; ++d) sum += ring[v][d];
    return sum[0] + sum[1] + sum[2] + sum[3];
}

template <int V, int L>
double WithPieces(int pieces, const Sections& s, const double* in, double* out, int32_t steps) {
    switch (pieces) {
        case kBare: return Steps<V, L, kBare>(s, in, out, steps);
        case kOutput: return Steps<V, L, kOutput>(s, in, out, steps);
        default: return Steps<V, L, kOutput | kEnergy>(s, in, out, steps);
    }
}

}  // namespace

double Run(int vectors, int lag, int pieces, const Sections& s, const double* in, double* out, int32_t steps) {
    if (vectors == 3)
        return lag == 2 ? WithPieces<3, 2>(pieces, s, in, out, steps) : WithPieces<3, 1>(pieces, s, in, out, steps);
    if (lag == 4) return WithPieces<1, 4>(pieces, s, in, out, steps);
    return WithPieces<1, 3>(pieces, s, in, out, steps);
}

double Chain(int32_t steps) {
    V4 a{1, 1, 1, 1}, m{0.999, 0.999, 0.999, 0.999}, k{1e-3, 1e-3, 1e-3, 1e-3};
    for (int32_t i = 0; i < steps; ++i) {
        a = a * m + k;
        __asm__("" : "+x"(a));  // one multiply-add after the other, as written
    }
    return a[0];
}

}  // namespace wavefront_step
