// A cascade run as a wavefront across vector lanes, the same source for every
// build (included after BiquadSteps.inl). Each lane holds one section of one
// channel; at step t the section k lanes work on sample t - L*k, so every
// lane of a step is independent of the others and a sample moves on to the
// next section every L steps. A section hands its output to the next one in
// the same lane of the next vector, and the last vector's lanes to the first
// vector one lane group up, where the new input samples enter.
//
// The recursion is direct form I in double. Unlimited, the steps keep a sum
// of squares of every output; when that reaches the square of the limit (or
// is not a number) the run reports it and the caller runs the same samples
// limited, every output bounded and fed back bounded as in the single step.
// Values below the limit never differ between the two.

namespace {

template <int P>
struct Phase {
    static constexpr int value = P;
};
// Slot i of a ring of D, for any i.
template <int D>
constexpr int RingSlot(int i) {
    return (i % D + D) % D;
}
// step(Phase<T>{}) for T from First up to Last - 1, in order, in line (a
// call would leave the steps' registers in memory).
template <int First, int Last, typename Step>
__attribute__((always_inline)) inline void WavefrontUnrolled(Step& step) {
    if constexpr (First < Last) {
        step(Phase<First>{});
        WavefrontUnrolled<First + 1, Last>(step);
    }
}
template <bool B>
struct Flag {
    static constexpr bool value = B;
};
// The steps' vectors: kWavefrontWidth doubles (set by the build before
// including this file: four in the wide builds, two in SSE registers in the
// baseline one, where a vector of four lives in memory between operations).
constexpr int W = kWavefrontWidth;
typedef double VW __attribute__((vector_size(8 * W)));
typedef long long MaskW __attribute__((vector_size(8 * W)));
// Lane l of every lane, known when compiled.
template <typename F>
constexpr MaskW LanesBy(F f) {
    MaskW m{};
    for (int l = 0; l < W; ++l) m[l] = f(l);
    return m;
}
// Lane `Lane` alone, known when compiled.
template <int Lane>
constexpr MaskW OneLane() {
    return LanesBy([](int l) { return l == Lane ? -1LL : 0LL; });
}

// The pass records hold vectors of four lanes: lane l of row v is
// lane-section (l / C) * Rows + v of channel l % C. Vector u of the steps
// (V = 4 * Rows / W of them) holds lane-section (l / C) * V + u of channel
// l % C in its lane l; Slot gives where that sits in the records.
template <int Rows, int C>
constexpr int Slot(int u, int l) {
    constexpr int V = 4 * Rows / W;
    const int k = (l / C) * V + u;
    return (k % Rows) * 4 + (k / Rows) * C + l % C;
}
// Vector u of the steps from records of rows of four, and back.
template <int Rows, int C>
inline VW LoadLanes(const double (*rows)[4], int u) {
    const double* at = rows[0];
    VW v;
    if (W == 4 || Slot<Rows, C>(u, W - 1) == Slot<Rows, C>(u, 0) + W - 1) {
        __builtin_memcpy(&v, at + Slot<Rows, C>(u, 0), sizeof v);
    } else {
        for (int l = 0; l < W; ++l) v[l] = at[Slot<Rows, C>(u, l)];
    }
    return v;
}
template <int Rows, int C>
inline void StoreLanes(double* rows, int u, const VW& v) {
    if (W == 4 || Slot<Rows, C>(u, W - 1) == Slot<Rows, C>(u, 0) + W - 1) {
        __builtin_memcpy(rows + Slot<Rows, C>(u, 0), &v, sizeof v);
    } else {
        for (int l = 0; l < W; ++l) rows[Slot<Rows, C>(u, l)] = v[l];
    }
}
// a in the lanes whose bits are set in Lanes, b in the others, the lanes
// known when compiled. In the wide builds one blend of pairs of floats: on
// this processor class a blend of doubles, by an immediate or by a mask in a
// register, takes one of the two units that do the multiply-adds, a blend of
// floats runs beside them (ten sections of one channel at 32 samples: about
// 2-3% fewer cycles a call).
template <int Lanes>
inline VW PickLanes(const VW& a, const VW& b) {
#if defined(__AVX2__)
    if constexpr (W == 4) {
        constexpr int floats =
            (Lanes & 1 ? 3 : 0) | (Lanes & 2 ? 12 : 0) | (Lanes & 4 ? 48 : 0) | (Lanes & 8 ? 192 : 0);
        return _mm256_castps_pd(_mm256_blend_ps(_mm256_castpd_ps(b), _mm256_castpd_ps(a), floats));
    }
#endif
    return LanesBy([](int l) { return (Lanes >> l & 1) != 0 ? -1LL : 0LL; }) ? a : b;
}
// The lanes of vector v of V whose lane-sections (C lanes a group, E passing
// through) start at step t with a lag of L, as bits.
constexpr int StartingLanes(int V, int C, int L, int E, int v, int t) {
    int bits = 0;
    for (int l = 0; l < W; ++l) bits |= L * ((l / C) * V + v - E) == t ? 1 << l : 0;
    return bits;
}
// The lanes of lane group G (C lanes a group) as bits.
template <int C, int G>
constexpr int GroupBits() {
    int bits = 0;
    for (int l = 0; l < W; ++l) bits |= l / C == G ? 1 << l : 0;
    return bits;
}
// The unlimited steps' watch on their outputs: Below() turns false once any
// output reached the limit or is not a number (then the caller runs the same
// samples limited). Take(at, live) watches at(v) for the vectors v of V for
// which live(v); Rewind() goes back to before the last Take.
//
// A sum of squares of every output, which reaches the square of the limit
// (or is not a number) when any output reaches the limit, and may before.
// (A sum of magnitudes, masks and adds, measured 3-5% slower at 32 samples.
// Leaving the sum out where a bound made beforehand shows no output can
// reach the limits (the sections' response magnitudes summed over 32
// samples, against the largest input and history value, the values' bits
// compared as integers so that a NaN fails it) saves 4-12% of a 32-sample
// call by itself, but with the bound's checks measured 1-16% slower than the
// sum at 32 samples, mono and stereo, four and ten sections.)
#if defined(__AVX2__)
constexpr bool kPeakWatch = true;
#else
constexpr bool kPeakWatch = false;
#endif
template <int V, bool Peak = (kPeakWatch && V >= 3)>
struct OutputWatch {
    VW energy{}, before{};  // the sum, and the sum before the last Take
    template <typename At, typename Live>
    __attribute__((always_inline)) void Take(At at, Live live) {
        VW squares{};
        bool first = true;
        for (int v = 0; v < V; ++v) {
            if (!live(v)) continue;
            const VW o = at(v);
            squares = first ? o * o : o * o + squares;
            first = false;
        }
        before = energy;
        if (!first) energy += squares;
    }
    void Rewind() { energy = before; }
    bool Below() const {
        bool below = true;  // false for a NaN too
        for (int l = 0; l < W; ++l) below = below && energy[l] < kLimit * kLimit;
        return below;
    }
};
#if defined(__AVX2__)
// With three vectors in the wide builds, the largest magnitude so far, by
// the top half of each output's bits moved one place up past the sign,
// taken as unsigned, so that a NaN or an infinity reads above every number:
// two integer operations a vector beside the two units that do the
// multiply-adds, where the squares took three of the fifteen a step of
// theirs. The limit's bits end in zeros below that half, so the test is
// exact (fewer blocks run again limited than with the squares, with the
// same outputs); a value taken twice changes nothing. With the lag of one's
// order below, ten sections of one channel at 32 samples measured 2-3%
// faster than with the squares; with one or two vectors, whose steps wait on
// their chains and not on the units, it measured 2-5% slower, and they keep
// the squares. (The move past the sign as an add of the bits to themselves,
// in place of a shift, measured slower.)
template <int V>
struct OutputWatch<V, true> {
    static_assert(W == 4);
    static constexpr uint64_t kLimitBits = __builtin_bit_cast(uint64_t, kLimit) << 1;
    static_assert((kLimitBits & 0xffffffffu) == 0, "the limit's low bits are zeros");
    __m256i peak = _mm256_setzero_si256();
    template <typename At, typename Live>
    __attribute__((always_inline)) void Take(At at, Live live) {
        for (int v = 0; v < V; ++v)
            if (live(v)) peak = _mm256_max_epu32(peak, _mm256_slli_epi64(_mm256_castpd_si256(at(v)), 1));
    }
    void Rewind() {}
    bool Below() const {
        alignas(32) uint64_t p[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), peak);
        bool below = true;
        for (uint64_t bits : p) below = below && uint32_t(bits >> 32) < uint32_t(kLimitBits >> 32);
        return below;
    }
};
#endif
// Upper bound first, so a NaN becomes the upper bound as in the single step.
inline VW LimitLanes(VW y) {
    y = y < kLimit ? y : VW{} + kLimit;
    return y > -kLimit ? y : VW{} - kLimit;
}

// Every lane is a section here: the layout puts pass-through sections (b0 = 1,
// the rest 0; copies, chosen outright when limited so that a NaN passes as it
// is) before the first one, so that the last section always sits in the top
// lanes of the last vector. Lane-section k starts at step L*k and takes its
// last sample at step n - 1 + L*k, where its history is kept.
//
// The fill, while sections wait to start with their history held, steps one
// at a time with masks and each section's own input history. The rest runs
// D steps at a time over rings of registers (no moves), and takes a
// section's input history from the outputs of the one before, still held as
// hand-over delay; only the first vector keeps its inputs apart. What is left
// at the end, fewer than D steps, goes one at a time again.
//
// With E > 0 (E = passThroughCount) the fill leaves out the pass-through
// lanes: the input enters the last of them, lane-section E - 1, L samples
// ahead, so that it hands each sample over to the first section just when
// that section takes it, and the fill is L * E steps shorter. That lane starts
// the run with the first L samples as its outputs; the pass-through lanes
// before it start with the run too, and what they compute is never used.
//
// The samples come in and go out as TIn and TOut (float or double): a run
// that reads the caller's floats and writes its floats needs no buffers in
// double around it.
template <int Rows, int C, int L, int E, bool Limited, int32_t N = 0, typename TIn, typename TOut>
bool WavefrontSteps(const BiquadLanePass* w, BiquadLanePassHistory* h, const TIn* const* inputs, TOut* const* outputs,
                    int32_t count) {
    const int32_t n = N > 0 ? N : count;
    static_assert(N == 0 || N > L * (W * (4 * Rows / W) / C) + 2, "a known length runs every step of the fill");
    constexpr int V = 4 * Rows / W;  // vectors of the steps
    // The channels' pointers held here, where no store of a sample can reach
    // them (read through the caller's arrays, each step would load them
    // again after every store).
    const TIn* in[C];
    TOut* out[C];
    for (int ch = 0; ch < C; ++ch) in[ch] = inputs[ch], out[ch] = outputs[ch];
    static_assert(L >= 1 && L <= 4);
    static_assert(E >= 0 && E < W * V / C);
    constexpr int D = L + 2;             // outputs kept per lane: own history, and the next section's input history
    constexpr int Dm = L > 2 ? L : 2;    // the same while every section keeps its input history
    constexpr int kLanes = W * V / C;    // lane-sections
    constexpr int Lead = E > 0 ? L : 0;  // samples the input enters ahead
    constexpr int e = (E + V - 1) % V, eLane = (E - 1) / V * C;  // where it enters, with E > 0
    constexpr int32_t fill = L * (kLanes - 1 - E);
    VW b0[V], b1[V], b2[V], c1[V], c3[V], y[V][Dm], x1[V], x2[V];
    OutputWatch<V> watch;
    const auto load = [](const double(*rows)[4], int v) { return LoadLanes<Rows, C>(rows, v); };
    for (int v = 0; v < V; ++v) {
        b0[v] = load(w->b0, v);
        b1[v] = load(w->b1, v);
        b2[v] = load(w->b2, v);
        c1[v] = load(w->c1, v);
        c3[v] = load(w->c3, v);
        y[v][0] = load(h->y1, v);
        y[v][1] = load(h->y2, v);
        for (int d = 2; d < Dm; ++d) y[v][d] = VW{};
        x1[v] = load(h->x1, v);
        x2[v] = load(h->x2, v);
    }
    if constexpr (E > 0) {
        for (int d = 0; d < L; ++d)
            for (int ch = 0; ch < C; ++ch) y[e][d][eLane + ch] = L - 1 - d < n ? double(in[ch][L - 1 - d]) : 0.0;
    }
    // The samples at i of each channel, channel ch in lane ch; one channel in
    // four lanes comes in every lane (a broadcast load and one conversion,
    // where a value converted into the first lane of a cleared vector took
    // three instructions), two channels of four lanes in the first two with
    // the others unused.
#if defined(__AVX2__)
    constexpr bool kSpread = W == 4 && C == 1;
#else
    constexpr bool kSpread = false;
#endif
    // A block of known length in floats is converted whole first, four samples
    // an instruction; each step then takes its sample in every lane by a
    // broadcast load, where a broadcast float took a conversion a step.
#if defined(__AVX2__)
    constexpr bool kConverted = kSpread && N > 0 && sizeof(TIn) == sizeof(float);
    alignas(32) double converted[kConverted ? N : 1];
    if constexpr (kConverted) {
        static_assert(N % 4 == 0);
        for (int32_t i = 0; i < N; i += 4)
            _mm256_store_pd(converted + i, _mm256_cvtps_pd(_mm_loadu_ps(reinterpret_cast<const float*>(in[0] + i))));
    }
#endif
    const auto inputOf = [&](int32_t i) __attribute__((always_inline)) {
        VW v{};
#if defined(__AVX2__)
        if constexpr (kConverted)
            v = _mm256_broadcast_sd(converted + i);
        else if constexpr (kSpread && sizeof(TIn) == sizeof(float))
            v = _mm256_cvtps_pd(_mm_broadcast_ss(reinterpret_cast<const float*>(in[0] + i)));
        else if constexpr (kSpread)
            v = _mm256_broadcast_sd(reinterpret_cast<const double*>(in[0] + i));
        else if constexpr (W == 4 && C == 2 && sizeof(TIn) == sizeof(float))
            v = _mm256_cvtps_pd(_mm_insert_ps(_mm_load_ss(reinterpret_cast<const float*>(in[0] + i)),
                                              _mm_load_ss(reinterpret_cast<const float*>(in[1] + i)), 0x10));
        else if constexpr (W == 4 && C == 2)
            v = _mm256_castpd128_pd256(_mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(in[0] + i)),
                                                    reinterpret_cast<const double*>(in[1] + i)));
        else
#endif
            for (int ch = 0; ch < C; ++ch) v[ch] = double(in[ch][i]);
        return v;
    };
    // The same at step t, silent past the block. (A zero pad after each
    // pass's block in place of the test measured no faster.)
    const auto inputAt = [&](int32_t t) { return t + Lead < n ? inputOf(t + Lead) : VW{}; };
    // The step at which each lane's section starts.
    const auto startOf = [](int v) {
        VW s;
        for (int l = 0; l < W; ++l) s[l] = double(L * ((l / C) * V + v - E));
        return s;
    };

    // The arithmetic of one step, from the d-th newest output of each vector
    // and each vector's inputs one and two steps back.
    // Vectors for which live(v) is false compute nothing (their outputs are
    // never read again) and stay out of the sum of squares. In line in every
    // step: left to the compiler, twelve sections of one channel at 32
    // samples ran part of their steps out of line, 1.6 times the
    // instructions of a call (the other shapes measured ran the same
    // instructions either way; the same bits).
    const auto always = [](int) { return true; };
    // With late true the outputs stay out of the sum of squares here: the
    // caller squares them a step later (see ringStep).
    const auto compute = [&](const VW& input, auto newest, const VW* in1, const VW* in2, VW* x, VW* o, auto live,
                             auto late) __attribute__((always_inline)) {
        if constexpr (W == 2 && C == 2)
            x[0] = input;
        else if constexpr (W == 2)
            x[0] = __builtin_shufflevector(newest(V - 1, L - 1), input, 2, 0);
        else if constexpr (C == 1 && E > 1)
            // Lane-section 0 passes through unused (the input enters lane-section
            // E - 1), so its lane may take anything finite: the last vector's top
            // lane, one permute where the input's lane took a two-source shuffle.
            x[0] = __builtin_shufflevector(newest(V - 1, L - 1), newest(V - 1, L - 1), 3, 0, 1, 2);
        else if constexpr (C == 1)
            x[0] = __builtin_shufflevector(newest(V - 1, L - 1), input, 4, 0, 1, 2);
        else
            x[0] = __builtin_shufflevector(newest(V - 1, L - 1), input, 4, 5, 0, 1);
        for (int v = 1; v < V; ++v) x[v] = newest(v - 1, L - 1);
        if constexpr (E > 1 && kSpread) {
            // One blend: the spread input holds the sample in every lane. (By
            // lanes known when compiled: a blend by a mask in a register
            // loaded the mask again every step.)
            x[e] = PickLanes<1 << eLane>(input, x[e]);
        } else if constexpr (E > 1) {
            for (int ch = 0; ch < C; ++ch) x[e][eLane + ch] = input[ch];
        }
        for (int v = 0; v < V; ++v) {
            if (!live(v)) {
                o[v] = x[v];
                continue;
            }
            // The own last output enters the sum last, through one product.
            // With a lag of one or two the input (the output of the section
            // before, a lane or a vector away) comes next, through two, and
            // the own output before that through three, which it has two
            // steps for. With a lag of three or more the input has that long
            // to come through three, and the output before the last through
            // two makes that chain no longer than the last output's: 9-11%
            // faster with one vector (both orders measured with every lag;
            // the orders round differently).
            //
            // With a lag of one in the wide builds the input's product comes
            // last, after the own outputs' sum, as one multiply-add: the
            // input's chain runs through every vector of the steps in turn
            // (and through the lanes' turn and the input's blend) before it
            // comes back, the own last output's two multiply-adds have the
            // step to themselves. At 32 samples, against the order below in
            // alternating rounds in one process (medians of eight series):
            // six and ten sections of one channel 4-5% faster (0-8% a
            // series), four of two 2%, ten of two 0-1%, with the watch of
            // three vectors below; with the squares there, ten of one
            // channel 1-4%. It rounds in its own order, as the lags of three
            // and more do. (As a product and an add on the input's chain,
            // with the squares, it measured the same as the order below.)
            const VW inputs = b1[v] * in1[v] + b2[v] * in2[v];
            if constexpr (L >= 3)
                o[v] = c1[v] * newest(v, 0) + (c3[v] * newest(v, 1) + (b0[v] * x[v] + inputs));
            else if constexpr (L == 1 && W == 4)
                o[v] = (c1[v] * newest(v, 0) + (c3[v] * newest(v, 1) + inputs)) + b0[v] * x[v];
            else
                o[v] = c1[v] * newest(v, 0) + (b0[v] * x[v] + (c3[v] * newest(v, 1) + inputs));
            // Limited, a pass-through lane must copy a NaN as it is, and not
            // weigh one left in its history by zero.
            if constexpr (Limited) o[v] = load(w->passThrough, v) != 0 ? x[v] : LimitLanes(o[v]);
        }
        if constexpr (!Limited && !decltype(late)::value) watch.Take([&](int v) -> const VW& { return o[v]; }, live);
    };

    // The last vector's top lanes out as TOut. Floats from a vector of four
    // go through one conversion of the whole vector and a store of each
    // lane straight from it (the same rounding as each lane's own
    // conversion): two instructions a step where a lane taken out, converted
    // and stored took four.
    const auto emit = [&](int32_t at, const VW& last) __attribute__((always_inline)) {
#if defined(__AVX2__)
        // One channel with unused lanes ahead of its input turns the last
        // vector by the same shuffle as the next step's first input (one
        // shuffle serves both) and converts and stores the low lane alone:
        // 3% faster at 32 samples with ten sections. The sample is stored
        // as a float, not as bytes: a store of bytes may change the
        // coefficients for all the compiler knows, so it kept a copy of
        // them on the stack. (The two-channel stores below made floats
        // took more instructions from 128 samples on, 1.5-2% with four
        // sections.)
        if constexpr (W == 4 && C == 1 && E > 1 && sizeof(TOut) == sizeof(float)) {
            const VW turned = __builtin_shufflevector(last, last, 3, 0, 1, 2);
            out[0][at] = _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), _mm256_castpd256_pd128(turned)));
            return;
        }
        if constexpr (W == 4 && sizeof(TOut) == sizeof(float)) {
            const __m128 f = _mm256_cvtpd_ps(last);
            for (int ch = 0; ch < C; ++ch) {
                const int bits = ch + 1 == C ? _mm_extract_ps(f, 3) : _mm_extract_ps(f, 2);
                __builtin_memcpy(out[ch] + at, &bits, sizeof bits);
            }
            return;
        }
#endif
        for (int ch = 0; ch < C; ++ch) out[ch][at] = TOut(last[W - C + ch]);
    };

    // Lane-section k takes its last sample at step n - 1 + L*(k - E); the
    // history of its vector (k mod V) is kept at that step and its lane taken
    // from there at the end. (Writing every late step's outputs and inputs to
    // slots known when compiled and gathering the lanes from there at the end
    // measured 5-13% slower at 32 samples; keeping the records in registers,
    // blended in by a compare of each step with the lanes' last steps, 7-22%
    // slower.) The loop over v only selects: a register array
    // indexed at run time would be moved to memory.
    VW record[kLanes][4];
    for (int k = 0; k < E; ++k)
        for (int r = 0; r < 4; ++r) record[k][r] = VW{};
    const auto keep = [&](int32_t t, auto historyOf) {
        const int32_t late = t - (n - 1);
        if (late < 0 || late % L != 0) return;
        const int32_t k = late / L + E;
        for (int v = 0; v < V; ++v)
            if (v == k % V)
                for (int r = 0; r < 4; ++r) record[k][r] = historyOf(v, r);
    };

    // Sections not started yet keep their history; the rest of the outputs
    // kept only hand over, and may move on.
    const auto maskedStep = [&](int32_t t) {
        VW x[V], o[V];
        const VW input = inputAt(t);
        compute(
            input, [&](int v, int d) -> const VW& { return y[v][d]; }, x1, x2, x, o, always, Flag<false>{});
        for (int v = 0; v < V; ++v) {
            const auto started = VW{} + double(t) >= startOf(v);
            for (int d = Dm - 1; d > 1; --d) y[v][d] = y[v][d - 1];
            y[v][1] = started ? y[v][0] : y[v][1];
            y[v][0] = started ? o[v] : y[v][0];
            x2[v] = started ? x1[v] : x2[v];
            x1[v] = started ? x[v] : x1[v];
        }
        if (t >= fill) emit(t - fill, o[V - 1]);
        keep(t, [&](int v, int r) { return r == 0 ? y[v][0] : r == 1 ? y[v][1] : r == 2 ? x1[v] : x2[v]; });
    };

    // The last step at which any lane of vector v works: its top lane's.
    // With the length known when compiled, the draining steps leave out the
    // vectors past it (the last three vector steps of ten sections of one
    // channel at 32 samples: 3% faster).
    const auto lastStepOf = [&](int v) { return n - 1 + L * ((W / C - 1) * V + v - E); };
    // Rings: at phase P the d-th newest output sits in slot (P - 1 - d) mod D,
    // and the step writes slot P, which held the oldest.
    VW ring[V][D], inputRing[D];
    // Unlimited, each ring step watches the outputs of the step before, which
    // are ready when it starts (computed(v): vector v worked at that step);
    // the watch goes back to what it was before the step ahead of the rings
    // took its outputs, which the first ring step takes again, and the rings'
    // last outputs are taken after them. The same squares are added in the
    // same order as each step summing its own, but they no longer wait for
    // the step's outputs and then take the multiply-add units from the next
    // step's chain, whose operations come after them. (In the wide builds;
    // the baseline's steps ran more instructions so.)
    constexpr bool kLate = !Limited && W == 4;
    const auto squareNewest = [&](auto phase, auto computed) __attribute__((always_inline)) {
        constexpr int P = decltype(phase)::value;
        watch.Take([&](int v) -> const VW& { return ring[v][RingSlot<D>(P - 1)]; }, computed);
    };
    const auto ringStep = [&](int32_t t, auto phase, auto draining) {
        constexpr int P = decltype(phase)::value;
        VW x[V], o[V], in1[V], in2[V];
        const VW input = decltype(draining)::value ? inputAt(t) : inputOf(t + Lead);
        in1[0] = inputRing[RingSlot<D>(P - 1)];
        in2[0] = inputRing[RingSlot<D>(P - 2)];
        for (int v = 1; v < V; ++v)
            in1[v] = ring[v - 1][RingSlot<D>(P - 1 - L)], in2[v] = ring[v - 1][RingSlot<D>(P - 2 - L)];
        compute(
            input, [&](int v, int d) -> const VW& { return ring[v][RingSlot<D>(P - 1 - d)]; }, in1, in2, x, o,
            [&](int v) { return !(N > 0 && decltype(draining)::value) || t <= lastStepOf(v); }, Flag<kLate>{});
        if constexpr (kLate) {
            const auto computed = [&](int v) {
                return !(N > 0 && decltype(draining)::value) || t - 1 <= lastStepOf(v);
            };
            squareNewest(phase, computed);
        }
        for (int v = 0; v < V; ++v) ring[v][P] = o[v];
        inputRing[P] = x[0];
        emit(t - fill, o[V - 1]);
        if constexpr (decltype(draining)::value)
            keep(t, [&](int v, int r) {
                if (r < 2) return ring[v][RingSlot<D>(P - r)];
                if (v == 0) return inputRing[RingSlot<D>(P - (r - 2))];
                return ring[v - 1][RingSlot<D>(P - (L + r - 2))];
            });
    };
    const auto ringSteps = [&](int32_t t, auto draining) {
        ringStep(t, Phase<0>{}, draining);
        ringStep(t + 1, Phase<1>{}, draining);
        ringStep(t + 2, Phase<2>{}, draining);
        if constexpr (D > 3) ringStep(t + 3, Phase<3>{}, draining);
        if constexpr (D > 4) ringStep(t + 4, Phase<4>{}, draining);
        if constexpr (D > 5) ringStep(t + 5, Phase<5>{}, draining);
    };

    const int32_t total = n + fill;
    int32_t t = 0;
    // Two steps past the fill every section has its input history among the
    // outputs of the one before. (The masked fill unrolled with every lane's
    // start known when compiled runs 17% fewer instructions for one vector
    // but measured 9% slower at 32 samples, and 30% slower with three: the
    // masks sit on the steps' chains.)
    // The lanes of vector v in `lanes` take their history again.
    const auto retake = [&](int v, MaskW lanes) __attribute__((always_inline)) {
        y[v][0] = lanes ? load(h->y1, v) : y[v][0];
        y[v][1] = lanes ? load(h->y2, v) : y[v][1];
        x1[v] = lanes ? load(h->x1, v) : x1[v];
        x2[v] = lanes ? load(h->x2, v) : x2[v];
    };
    bool masked = true;
    if constexpr (V == 1 || N > 0) masked = n <= fill + 2 + Lead;
    if (!masked) {
        // Every step of the fill reads inside the block and keeps no
        // history: the steps run unmasked, each lane's section from the
        // history loaded at the start, and a section that starts later
        // takes its history again just before, where the step is known when
        // compiled. Before that its lanes compute what is never used. With
        // one vector this is 15% faster at 32 samples (one to four
        // sections). With more vectors it runs only where the length is
        // known when compiled: there ten sections of one channel in three
        // vectors measured 6% faster than the rounds below (the masked
        // steps they end with, and their lane groups worked out at run
        // time, are left out); unrolled for any length it once spilled its
        // registers and measured 30% slower.
        const auto freeStep = [&](auto step) __attribute__((always_inline)) {
            constexpr int T = decltype(step)::value;
            VW x[V], o[V];
            const VW input = inputOf(T + Lead);
            compute(
                input, [&](int v, int d) -> const VW& { return y[v][d]; }, x1, x2, x, o, always, Flag<false>{});
            const auto shift = [&](auto vector) __attribute__((always_inline)) {
                constexpr int v = decltype(vector)::value;
                for (int d = Dm - 1; d > 0; --d) y[v][d] = y[v][d - 1];
                y[v][0] = o[v], x2[v] = x1[v], x1[v] = x[v];
                constexpr int starts = StartingLanes(V, C, L, E, v, T + 1);
                if constexpr (starts != 0) {
                    y[v][0] = PickLanes<starts>(load(h->y1, v), y[v][0]);
                    y[v][1] = PickLanes<starts>(load(h->y2, v), y[v][1]);
                    x1[v] = PickLanes<starts>(load(h->x1, v), x1[v]);
                    x2[v] = PickLanes<starts>(load(h->x2, v), x2[v]);
                }
            };
            WavefrontUnrolled<0, V>(shift);
            if constexpr (T >= fill) emit(T - fill, o[V - 1]);
        };
        WavefrontUnrolled<0, fill + 2>(freeStep);
        t = fill + 2;
    } else if (n > fill + 2 + Lead) {
        // The same in rounds of V * L steps, in which the vector of the
        // section that starts next is known when compiled and its lane group
        // is one compare; the sections still waiting after the last round
        // take their history again and the masked steps finish the fill.
        // 9-11% faster at 32 samples with three vectors of one channel, 4-5%
        // with ten sections of two channels.
        constexpr int R = V * L;
        const auto roundStep = [&](auto step) __attribute__((always_inline)) {
            constexpr int i = decltype(step)::value;
            VW x[V], o[V];
            const VW input = inputOf(t + i + Lead);
            compute(
                input, [&](int v, int d) -> const VW& { return y[v][d]; }, x1, x2, x, o, always, Flag<false>{});
            for (int v = 0; v < V; ++v) {
                for (int d = Dm - 1; d > 0; --d) y[v][d] = y[v][d - 1];
                y[v][0] = o[v], x2[v] = x1[v], x1[v] = x[v];
            }
            if constexpr ((i + 1) % L == 0) {
                constexpr int v = ((i + 1) / L + E) % V;
                const long long g = ((t + i + 1) / L + E) / V;
                retake(v, LanesBy([](int l) { return (long long)(l / C); }) == (MaskW{} + g));
            }
            if (t + i >= fill) emit(t + i - fill, o[V - 1]);
        };
        // Where the rounds end is known when compiled. Where they end just
        // at fill + 2 (one channel in three vectors, one pass-through lane)
        // no masked step is left: the loop for them, never entered, drew
        // GCC's warning that its counter overflows on the second step.
        constexpr int32_t roundsEnd = (fill + 2) / R * R;
        for (; t < roundsEnd; t += R) WavefrontUnrolled<0, R>(roundStep);
        for (int v = 0; v < V; ++v) retake(v, startOf(v) >= double(t));
        if constexpr (roundsEnd < fill + 2)
            for (; t < fill + 2; ++t) maskedStep(t);
    } else {
        for (; t < fill + 2 && t < total; ++t) maskedStep(t);
    }
    if (t + D <= total) {
        if constexpr (kLate) watch.Rewind();
        for (int v = 0; v < V; ++v) {
            for (int d = 0; d < Dm; ++d) ring[v][RingSlot<D>(-1 - d)] = y[v][d];
            // The older outputs are the next vector's input history.
            if (v + 1 < V) ring[v][RingSlot<D>(-1 - L)] = x1[v + 1], ring[v][RingSlot<D>(-2 - L)] = x2[v + 1];
        }
        inputRing[RingSlot<D>(-1)] = x1[0];
        inputRing[RingSlot<D>(-2)] = x2[0];
        // The steps that read inside the block and keep no history.
        for (; t + D + Lead <= n - 1; t += D) ringSteps(t, Flag<false>{});
        if constexpr (N > 0) {
            // Every draining step at a place known when compiled: the
            // records' lanes, and the records themselves, are then fixed.
#pragma GCC unroll 8
            for (; t + D <= total; t += D) ringSteps(t, Flag<true>{});
        } else {
            for (; t + D <= total; t += D) ringSteps(t, Flag<true>{});
        }
        if constexpr (kLate) squareNewest(Phase<0>{}, [&](int v) { return N == 0 || t - 1 <= lastStepOf(v); });
        for (int v = 0; v < V; ++v) {
            for (int d = 0; d < Dm; ++d) y[v][d] = ring[v][RingSlot<D>(-1 - d)];
            if (v + 1 < V) x1[v + 1] = ring[v][RingSlot<D>(-1 - L)], x2[v + 1] = ring[v][RingSlot<D>(-2 - L)];
        }
        x1[0] = inputRing[RingSlot<D>(-1)];
        x2[0] = inputRing[RingSlot<D>(-2)];
    }
    // With the length known when compiled, where the rings end is too; the
    // loop for the steps after them, never entered in most shapes, would
    // draw GCC's warning of an overflow in a step it never takes.
    constexpr int32_t kRingsEnd = [] {
        int32_t at = fill + 2;
        if (N > 0 && at + D <= N + fill) {
            while (at + D + Lead <= N - 1) at += D;
            while (at + D <= N + fill) at += D;
        }
        return at;
    }();
    if constexpr (N == 0 || kRingsEnd < N + fill)
        for (; t < total; ++t) maskedStep(t);
    if constexpr (!Limited) {
        if (!watch.Below()) return false;
    }
    // Pass-through lanes start every run silent, as their first did. Lane
    // group g of vector v is lane-section g * V + v, so each history vector
    // is put together from its lane-sections' records and written whole, a
    // value that is not finite (or a pass-through lane's) set silent: lane by
    // lane this took longer than a 32-sample run's first steps. The lanes
    // are taken by blends of the whole records, which the last steps stored
    // just before: loads of single lanes of those stores measured 2-4% slower
    // at 32 samples (mono 4, stereo 4 and 10).
    double* const kept[4] = {h->y1[0], h->y2[0], h->x1[0], h->x2[0]};
    for (int v = 0; v < V; ++v) {
        const auto live = load(w->passThrough, v) == 0;
        for (int r = 0; r < 4; ++r) {
            VW value = record[v][r];
            const auto group = [&](auto g) __attribute__((always_inline)) {
                constexpr int G = decltype(g)::value;
                value = PickLanes<GroupBits<C, G>()>(record[G * V + v][r], value);
            };
            WavefrontUnrolled<1, W / C>(group);
            // Unlimited, the run got here with every output finite, and every
            // value kept is an output or an input some output took in (a
            // value not finite would have made the outputs from there on so).
            if constexpr (Limited) {
                const VW magnitude = VW(MaskW(value) & (MaskW{} + 0x7fffffffffffffffLL));
                value = live && magnitude <= __DBL_MAX__ ? value : VW{};
            } else {
                value = live ? value : VW{};
            }
            StoreLanes<Rows, C>(kept[r], v, value);
        }
    }
    return true;
}

}  // namespace

// The steps of one shape, with the name a build's other files can give them:
// the build that tunes its shapes compiles them in several files side by side
// (LH_WAVEFRONT_SHAPE), each instantiating some, and its dispatch declares
// them all instantiated elsewhere; the others instantiate them where called.
namespace wavefront {
template <int V, int C, int L, int E, typename TIn, typename TOut>
bool RunShape(const BiquadLanePass* w, BiquadLanePassHistory* h, const TIn* const* in, TOut* const* out, int32_t n,
              bool limited) {
    // A block of kWavefrontFixedLength samples (set by the build before
    // including this file; 0 for none) runs steps compiled for that length:
    // where each section's last step falls is then known, so the drain
    // keeps its records without working out, step by step, which section
    // ends there.
    // 16-21% fewer instructions a 32-sample call (AVX2, four to twelve
    // sections, one and two channels; fewer take the short form there), the
    // same bits. The limited rerun is rare and keeps the one set of steps.
    if constexpr (kWavefrontFixedLength > 0)
        if (!limited && n == kWavefrontFixedLength)
            return WavefrontSteps<V, C, L, E, false, kWavefrontFixedLength>(w, h, in, out, n);
    return limited ? WavefrontSteps<V, C, L, E, true>(w, h, in, out, n)
                   : WavefrontSteps<V, C, L, E, false>(w, h, in, out, n);
}
}  // namespace wavefront

// The explicit instantiations of one shape's steps for every form of samples
// the passes hand them, or with KIND extern their declarations.
#define LH_WAVEFRONT_SHAPE_OF(KIND, V, C, L, E, TIn, TOut)                                                       \
    KIND template bool wavefront::RunShape<V, C, L, E, TIn, TOut>(const BiquadLanePass*, BiquadLanePassHistory*, \
                                                                  const TIn* const*, TOut* const*, int32_t, bool);
#define LH_WAVEFRONT_SHAPE(KIND, V, C, L, E)                \
    LH_WAVEFRONT_SHAPE_OF(KIND, V, C, L, E, double, double) \
    LH_WAVEFRONT_SHAPE_OF(KIND, V, C, L, E, float, float)   \
    LH_WAVEFRONT_SHAPE_OF(KIND, V, C, L, E, float, double)  \
    LH_WAVEFRONT_SHAPE_OF(KIND, V, C, L, E, double, float)
