// A short wavefront kept in registers for the builds that tune their shapes
// (included by BiquadWavefrontRun.inl after BiquadWavefront.inl): the pass's
// own lane layout, lane l of vector v lane-section (l / C) * V + v, every
// lane-section one step behind the one before it (a lag of one), the fill and
// the drain unrolled with every lane's step known when compiled, and no ring,
// masks or records in memory between steps.
//
// Inside each lane the recursion keeps s, the transposed form's first value
// (s[t] = y[t + 1] - b0 x[t + 1], as large as the outputs), its value a step
// before, and the last input:
//   y[t] = b0 x[t] + s[t - 1]
//   s[t] = c1 s[t - 1] + (c3 s[t - 2] + (d2 x[t - 1] + d1 x[t]))
// with d1 = b1 + c1 b0, d2 = b2 + c3 b0. Its own chain is one multiply-add a
// step, as direct form I's; direct form II transposed keeps two (y, then
// s from y), which waits twice as long with one vector. The history is
// converted at the start and taken at the end from each lane's last two
// inputs and outputs.
//
// Unlimited only, with the lane wavefront's watch: a sum of squares of every
// output of every step, and false, the history left as it was, when that
// reaches the square of the limit or is not a number; the caller then runs
// the block again limited through the lane wavefront.

namespace {

template <int V, int C, int L>
struct RegisterWave {
    static constexpr int kLanes = W * V / C;        // lane-sections
    static constexpr int kFill = L * (kLanes - 1);  // steps before the first output
    // The shortest block it runs: the fill inside the block, and the last two
    // steps that read it after it.
    static constexpr int32_t kMinimum = kFill + 2;

    // The lanes of vector v whose lane-section k satisfies f(k).
    template <typename F>
    static constexpr MaskW LanesWhere(int v, F f) {
        return LanesBy([v, f](int l) { return f((l / C) * V + v) ? -1LL : 0LL; });
    }

    // Out of line, so that its registers are its own.
    template <typename TIn, typename TOut>
    [[gnu::noinline]] static bool Run(const BiquadLanePass* w, BiquadLanePassHistory* h, const TIn* const* in,
                                      TOut* const* out, int32_t n) {
        // o[v][d]: vector v's output d steps before the last.
        VW b0[V], c1[V], c3[V], d1[V], d2[V], s[V], sp[V], xp[V], o[V][L];
        VW energy{};
        const auto load = [](const double(*rows)[4], int v) {
            VW r;
            __builtin_memcpy(&r, rows[v], sizeof r);
            return r;
        };
        for (int v = 0; v < V; ++v) {
            b0[v] = load(w->b0, v), c1[v] = load(w->c1, v), c3[v] = load(w->c3, v);
            const VW b1 = load(w->b1, v), b2 = load(w->b2, v);
            d1[v] = b1 + c1[v] * b0[v];
            d2[v] = b2 + c3[v] * b0[v];
            const VW y1 = load(h->y1, v), y2 = load(h->y2, v), x1 = load(h->x1, v), x2 = load(h->x2, v);
            s[v] = (c1[v] * y1 + c3[v] * y2) + (b1 * x1 + b2 * x2);
            sp[v] = y1 - b0[v] * x1;
            xp[v] = x1;
            for (int d = 0; d < L; ++d) o[v][d] = VW{};
        }
        // Every vector of a step takes the outputs of the step before, the
        // highest first: each independent of the others.
        VW x[V];  // the inputs of the last step
        const auto step = [&](const VW& input, auto keep) __attribute__((always_inline)) {
            if constexpr (C == 1)
                x[0] = __builtin_shufflevector(o[V - 1][L - 1], input, 4, 0, 1, 2);
            else
                x[0] = __builtin_shufflevector(o[V - 1][L - 1], input, 4, 5, 0, 1);
            for (int v = 1; v < V; ++v) x[v] = o[v - 1][L - 1];
            for (int v = 0; v < V; ++v) {
                const VW y = b0[v] * x[v] + s[v];
                const VW next = c1[v] * s[v] + (c3[v] * sp[v] + (d2[v] * xp[v] + d1[v] * x[v]));
                // A lane-section not started yet keeps its history.
                const MaskW started = keep(v);
                sp[v] = started ? s[v] : sp[v];
                s[v] = started ? next : s[v];
                xp[v] = started ? x[v] : xp[v];
                for (int d = L - 1; d > 0; --d) o[v][d] = o[v][d - 1];
                o[v][0] = y;
            }
            VW squares = o[0][0] * o[0][0];
            for (int v = 1; v < V; ++v) squares = o[v][0] * o[v][0] + squares;
            energy += squares;
        };
        const auto all = [](int) { return MaskW{} - 1; };
        const auto inputAt = [&](int32_t t) {
            if constexpr (C == 1) return VW{} + double(in[0][t]);  // only lane 0 is taken
            VW input{};
            for (int ch = 0; ch < C; ++ch) input[ch] = double(in[ch][t]);
            return input;
        };
        const auto emit = [&](int32_t t) __attribute__((always_inline)) {
            for (int ch = 0; ch < C; ++ch) out[ch][t - kFill] = TOut(o[V - 1][0][W - C + ch]);
        };
        // The fill: lane-section k starts at step L * k.
        const auto fillStep = [&](auto phase) __attribute__((always_inline)) {
            constexpr int t = decltype(phase)::value;
            step(inputAt(t), [](int v) { return LanesWhere(v, [](int k) { return L * k <= t; }); });
        };
        WavefrontUnrolled<0, kFill>(fillStep);
        int32_t t = kFill;
        // Unrolled, so that the outputs kept for the lag move on by renaming
        // instead of moves.
        constexpr int kUnroll = 2 * L;
        const auto bodyStep = [&](auto phase) __attribute__((always_inline)) {
            step(inputAt(t + decltype(phase)::value), all);
            emit(t + decltype(phase)::value);
        };
        for (; t + kUnroll <= n - 2; t += kUnroll) WavefrontUnrolled<0, kUnroll>(bodyStep);
        for (; t < n - 2; ++t) {
            step(inputAt(t), all);
            emit(t);
        }
        // The drain from step n - 2 on: lane-section k takes input n - 2 at
        // step n - 2 + L * k and input n - 1 a step later; its inputs and outputs
        // there are its history.
        VW y1[V], y2[V], x1[V], x2[V];
        for (int v = 0; v < V; ++v) y1[v] = y2[v] = x1[v] = x2[v] = VW{};
        const auto drainStep = [&](auto phase) __attribute__((always_inline)) {
            constexpr int j = decltype(phase)::value;
            step(j < 2 ? inputAt(n - 2 + j) : VW{}, all);
            emit(n - 2 + j);
            for (int v = 0; v < V; ++v) {
                {
                    const MaskW m = LanesWhere(v, [](int k) { return L * k == j; });
                    x2[v] = m ? x[v] : x2[v];
                }
                {
                    const MaskW m = LanesWhere(v, [](int k) { return L * k == j - 1; });
                    x1[v] = m ? x[v] : x1[v];
                }
                {
                    const MaskW m = LanesWhere(v, [](int k) { return L * k == j; });
                    y2[v] = m ? o[v][0] : y2[v];
                }
                {
                    const MaskW m = LanesWhere(v, [](int k) { return L * k == j - 1; });
                    y1[v] = m ? o[v][0] : y1[v];
                }
            }
        };
        WavefrontUnrolled<0, kFill + 2>(drainStep);
        bool below = true;  // false for a NaN too
        for (int l = 0; l < W; ++l) below = below && energy[l] < kLimit * kLimit;
        if (!below) return false;
        // Pass-through lanes silent, every value not finite silent.
        const VW* const rows[4] = {y1, y2, x1, x2};
        double* const kept[4] = {h->y1[0], h->y2[0], h->x1[0], h->x2[0]};
        for (int v = 0; v < V; ++v) {
            const auto live = load(w->passThrough, v) == 0;
            for (int r = 0; r < 4; ++r) {
                const VW value = rows[r][v];
                const VW magnitude = value < 0 ? -value : value;
                const VW finite = live && magnitude <= __DBL_MAX__ ? value : VW{};
                __builtin_memcpy(kept[r] + 4 * v, &finite, sizeof finite);
            }
        }
        return true;
    }
};

}  // namespace

namespace {

// The register wavefront where it measured faster than the lane wavefront
// (AVX2 build, Zen 4, alternating whole-process runs of the cascade
// benchmark): two channels in two or three vectors (three to six sections a
// pass; four and ten sections of two channels) up to 128 samples, 4-5%
// faster at 32 and 2-5% at 128; at 512 ten sections of two channels measured
// 3% slower. One channel measured the same as the lane wavefront at 32, 128
// and 512 samples with four and ten sections (one vector with a lag of two
// or three, a lag of one a fifth slower at 32; three vectors also with the
// input entering the first section directly): the same multiply-adds a step
// and a fill as long, so it is left to the lane wavefront. Returns whether it ran, and in *kept whether the
// block stayed within the limits.
template <typename TIn, typename TOut>
bool RegisterWaveRun(const BiquadLanePass* w, BiquadLanePassHistory* h, const TIn* const* in, TOut* const* out,
                     int32_t n, bool* kept) {
    constexpr int32_t kLongest = 128;
    if (w->channels != 2 || n > kLongest) return false;
    const auto run = [&](auto shape) {
        using S = decltype(shape);
        if (n < S::kMinimum) return false;
        *kept = S::Run(w, h, in, out, n);
        return true;
    };
    switch (w->vectors) {
        case 2: return run(RegisterWave<2, 2, 1>{});
        case 3: return run(RegisterWave<3, 2, 1>{});
        default: return false;
    }
}

}  // namespace
