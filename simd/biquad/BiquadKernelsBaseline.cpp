// The baseline build of the biquad kernels: two samples per step for single
// sections, sample by sample for pairs, and the cascades that drive them.
#include "simd/biquad/BiquadKernels.h"

#include "simd/kernels/KernelTable.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace lh::simd::baseline {
#include "simd/biquad/BiquadSteps.inl"
// Its wavefront runs where BaselineWavefrontTakes chooses it, with one set of
// steps per shape.
constexpr bool kWavefrontTuned = false;
// No steps compiled for one length (BiquadWavefront.inl).
constexpr int32_t kWavefrontFixedLength = 0;
constexpr int kWavefrontWidth = 2;
#include "simd/biquad/BiquadWavefront.inl"
#include "simd/biquad/BiquadWavefrontRun.inl"

namespace {

// Sections and states of a cascade, whether held in arrays or by pointer.
struct DirectSections {
    YBiquad* sections;
    BiquadState* states;
    YBiquad* Section(int32_t i) const { return sections + i; }
    BiquadState* State(int32_t i) const { return states + i; }
};
struct IndirectSections {
    YBiquad** sections;
    BiquadState** states;
    YBiquad* Section(int32_t i) const { return sections[i]; }
    BiquadState* State(int32_t i) const { return states[i]; }
};

constexpr int32_t kChunk = 256;

void RunOne(YBiquad* s, BiquadState* st, const float* in, float* out, int32_t n) {
    ::BiquadRunFloat(s, st, in, out, n);
}
void RunOne(YBiquad* s, BiquadState* st, const double* in, double* out, int32_t n) {
    ::BiquadRunDouble(s, st, in, out, n);
}
// A history held by the caller, or one where it sits in a lane cascade's
// lanes: the kernels below read each once before their steps and write it
// once after, so a lane cascade runs on its lanes in place.
inline BiquadState Load(const BiquadState* s) { return *s; }
inline void Store(BiquadState* s, const BiquadState& v) { *s = v; }
inline BiquadState Load(BiquadLaneState s) { return s.Get(); }
inline void Store(BiquadLaneState s, const BiquadState& v) { s.Set(v); }
// Scrubbed where it is kept: done on a copy in registers, each value took a
// compare and a blend, where in memory a store is skipped.
inline void Scrub(BiquadState* s) { ScrubHistory(s); }
inline void Scrub(BiquadLaneState s) {
    for (int32_t r = 0; r < 4; ++r) s.y1[r * BiquadLaneState::kRow] = Finite(s.y1[r * BiquadLaneState::kRow]);
}

// A lane cascade's section: what the baseline's section kernel runs.
template <typename T>
void RunOne(const YBiquadLaneCascade::Section* s, BiquadLaneState st, const T* in, T* out, int32_t n) {
    BiquadState h = st.Get();
    RunSection(s, &h, in, out, n);
    st.Set(h);
}

// Two doubles in one register: two channels, or two sections.
typedef double V2 __attribute__((vector_size(16)));

// Two sections' coefficients side by side, one section per lane.
struct PairedCoefficients {
    V2 b0, c1, b1, c3, b2;
    template <typename Section>
    PairedCoefficients(const Section* a, const Section* b)
        : b0{a->coefficients[0], b->coefficients[0]},
          c1{a->coefficients[1], b->coefficients[1]},
          b1{a->coefficients[2], b->coefficients[2]},
          c3{a->coefficients[3], b->coefficients[3]},
          b2{a->coefficients[4], b->coefficients[4]} {}
};

// Samples per part of a chunk in the skewed schedule below: long enough to
// pay for loading and storing the histories, short enough that a chunk of
// a short block still splits into parts.
constexpr int32_t kPart = 16;

// One section over one part (an even count), in place, singly.
template <typename Section, typename State>
void RunPart(const Section* section, State state, double* data, int32_t n) {
    const BiquadState s = Load(state);
    double h[4] = {s.y1, s.x1, s.y2, s.x2};
    TwoSampleSteps(
        Coefficients(section), h, n, [&](int32_t j) { return data[j]; }, [&](int32_t j, double y) { data[j] = y; });
    Store(state, BiquadState{h[0], h[1], h[2], h[3]});
}

// Two neighbouring sections over two parts, one per lane: the first over
// its part (never the longer one), the second over the part before, which
// the first has already run; what is left of the second runs singly. Each
// lane computes exactly what RunPart would.
// Kept out of line: inlined into the chunk loop it measured slower.
template <typename Section, typename State>
[[gnu::noinline]] void RunPartPair(const Section* first, State firstState, double* firstData, int32_t firstCount,
                                   const Section* second, State secondState, double* secondData, int32_t secondCount) {
    BiquadState a = Load(firstState), b = Load(secondState);
    V2 h[4] = {{a.y1, b.y1}, {a.x1, b.x1}, {a.y2, b.y2}, {a.x2, b.x2}};
    TwoSampleSteps(
        PairedCoefficients(first, second), h, firstCount,
        [&](int32_t j) {
            return V2{firstData[j], secondData[j]};
        },
        [&](int32_t j, V2 y) { firstData[j] = y[0], secondData[j] = y[1]; });
    a = BiquadState{h[0][0], h[1][0], h[2][0], h[3][0]};
    b = BiquadState{h[0][1], h[1][1], h[2][1], h[3][1]};
    if (secondCount > firstCount) RunPart(second, &b, secondData + firstCount, secondCount - firstCount);
    Store(firstState, a);
    Store(secondState, b);
}

// One chunk (a multiple of four samples, at most kChunk) through every
// section, in place, in double. The chunk is cut into parts and section k
// runs part p at round k + p: the jobs of one round touch different parts
// and different sections, so neighbouring sections run side by side in
// the two lanes of one register, and the scalar recursion's latency is
// shared by two independent chains. The results are those of running each
// section over the whole chunk in turn.
template <typename Sections>
void RunChunk(const Sections& c, int32_t sectionCount, double* data, int32_t n) {
    const int32_t parts = (n + kPart - 1) / kPart;
    const auto length = [&](int32_t p) { return n - p * kPart < kPart ? n - p * kPart : kPart; };
    for (int32_t round = 0; round < sectionCount + parts - 1; ++round) {
        const int32_t last = round < sectionCount - 1 ? round : sectionCount - 1;
        int32_t k = round - parts + 1 > 0 ? round - parts + 1 : 0;
        for (; k < last; k += 2) {
            const int32_t p = round - k;
            RunPartPair(c.Section(k), c.State(k), data + p * kPart, length(p), c.Section(k + 1), c.State(k + 1),
                        data + (p - 1) * kPart, length(p - 1));
        }
        if (k == last) RunPart(c.Section(k), c.State(k), data + (round - k) * kPart, length(round - k));
    }
    for (int32_t s = 0; s < sectionCount; ++s) Scrub(c.State(s));
}

// The per-sample path: groups of up to four sections, each sample through the
// whole group before the next is read.
template <typename Sections, typename T>
void RunPerSample(const Sections& c, int32_t sectionCount, const T* in, T* out, int32_t n) {
    for (int32_t g = 0; g < sectionCount; g += 4) {
        const int32_t groupSize = sectionCount - g < 4 ? sectionCount - g : 4;
        const T* src = g == 0 ? in : out;
        if (groupSize == 1) {
            RunOne(c.Section(g), c.State(g), src, out, n);
            continue;
        }
        BiquadState h[4];
        for (int32_t s = 0; s < groupSize; ++s) h[s] = Load(c.State(g + s));
        for (int32_t i = 0; i < n; ++i) {
            double v = src[i];
            for (int32_t s = 0; s < groupSize; ++s) v = SingleStep(Coefficients(c.Section(g + s)), &h[s], v);
            out[i] = T(v);
        }
        for (int32_t s = 0; s < groupSize; ++s) {
            Store(c.State(g + s), h[s]);
            Scrub(c.State(g + s));
        }
    }
}

// One channel's sections, with the histories asked for by channel.
template <typename Sections>
struct OneChannel {
    Sections c;
    auto Section(int32_t i) const { return c.Section(i); }
    auto State(int32_t i, int) const { return c.State(i); }
};

// Sections from first on, with their histories by channel.
template <typename Sections>
struct Shifted {
    Sections c;
    int32_t first;
    auto Section(int32_t i) const { return c.Section(first + i); }
    auto State(int32_t i, int ch) const { return c.State(first + i, ch); }
};

// A short wavefront in two-double registers whose lanes are all known when
// compiled: with one channel, lane g of register v runs section g * V + v;
// with two, register v runs section v, a channel a lane. At step t each lane
// works on sample t - k for its section k, taking the output the register
// before gave a step earlier (the first register the input, and with one
// channel the last register's first lane), so every register of a step is
// independent of the others. Inside it is direct form II transposed (two
// values a lane, fewer registers than the history of four, which spilled);
// the history is converted to it at the start and taken at the end from each
// section's last two outputs and those of the one before. Unlimited, its
// history scrubbed at the end, as the sections' two-sample steps.
template <int V, int C>
struct ShortWave {
    static constexpr int kSections = C == 1 ? 2 * V : V;
    static constexpr int kFill = kSections - 1;  // steps before the first output
    // The shortest block it runs.
    static constexpr int32_t kMinimum = kFill + 2;

    template <int K>
    static constexpr int RegisterOf() {
        return C == 1 ? K % V : K;
    }
    template <int K>
    static constexpr int LaneOf(int ch) {
        return C == 1 ? K / V : ch;
    }

    // Out of line: inlined into its callers its registers spilled in the
    // steps (a third slower at ten sections of one channel).
    template <typename Sections, typename TIn, typename TOut>
    [[gnu::noinline]] static void Run(const Sections& c, const TIn* const* in, TOut* const* out, int32_t n) {
        V2 b0[V], b1[V], b2[V], c1[V], c3[V], s1[V], s2[V], o[V];
        const auto sectionOf = [](int v, int lane) { return C == 1 ? lane * V + v : v; };
        const auto channelOf = [](int lane) { return C == 1 ? 0 : lane; };
        // The transposed form's two values for section k on channel ch, into
        // one lane of a and b (a lane is written by value: not every compiler
        // binds a reference to a vector's element).
        const auto start = [&](int k, int ch, V2& a, V2& b, int lane) __attribute__((always_inline)) {
            const Coefficients q(c.Section(k));
            const BiquadState h = Load(c.State(k, ch));
            a[lane] = (q.b1 * h.x1 + q.c1 * h.y1) + (q.b2 * h.x2 + q.c3 * h.y2);
            b[lane] = q.b2 * h.x1 + q.c3 * h.y1;
        };
        for (int v = 0; v < V; ++v) {
            const PairedCoefficients p(c.Section(sectionOf(v, 0)), c.Section(sectionOf(v, 1)));
            b0[v] = p.b0, c1[v] = p.c1, b1[v] = p.b1, c3[v] = p.c3, b2[v] = p.b2;
            for (int lane = 0; lane < 2; ++lane) start(sectionOf(v, lane), channelOf(lane), s1[v], s2[v], lane);
            o[v] = V2{};
        }
        // Highest register first, so that each takes the output the one
        // before gave on the step before.
        const auto step = [&](int32_t t, bool inside) __attribute__((always_inline)) {
            V2 input;
            if constexpr (C == 1)
                input = V2{inside ? double(in[0][t]) : 0.0, o[V - 1][0]};
            else
                input = inside ? V2{double(in[0][t]), double(in[1][t])} : V2{};
            for (int v = V - 1; v >= 0; --v) {
                const V2 x = v > 0 ? o[v - 1] : input;
                const V2 y = b0[v] * x + s1[v];
                s1[v] = (b1[v] * x + s2[v]) + c1[v] * y;
                s2[v] = b2[v] * x + c3[v] * y;
                o[v] = y;
            }
        };
        const auto emit = [&](int32_t t) __attribute__((always_inline)) {
            if constexpr (C == 1)
                out[0][t - kFill] = TOut(o[V - 1][1]);
            else
                out[0][t - kFill] = TOut(o[V - 1][0]), out[1][t - kFill] = TOut(o[V - 1][1]);
        };
        // The fill: a section computes what is never used until its first
        // step, and takes its history again just before it.
        const auto fillStep = [&](auto phase) __attribute__((always_inline)) {
            constexpr int t = decltype(phase)::value;
            step(t, true);
            constexpr int k = t + 1;
            if constexpr (k < kSections)
                for (int ch = 0; ch < C; ++ch) start(k, ch, s1[RegisterOf<k>()], s2[RegisterOf<k>()], LaneOf<k>(ch));
        };
        WavefrontUnrolled<0, kFill>(fillStep);
        int32_t t = kFill;
        for (; t < n - 2; ++t) {
            step(t, true);
            emit(t);
        }
        // The drain from step n - 2 on: section k gives its last two outputs
        // at steps n - 2 + k and n - 1 + k.
        // The last two inputs, read before a run in place writes there.
        double input1[C], input2[C];
        for (int ch = 0; ch < C; ++ch) input1[ch] = double(in[ch][n - 1]), input2[ch] = double(in[ch][n - 2]);
        double last1[kSections][C], last2[kSections][C];
        const auto drainStep = [&](auto phase) __attribute__((always_inline)) {
            constexpr int j = decltype(phase)::value;
            step(n - 2 + j, j < 2);
            emit(n - 2 + j);
            for (int ch = 0; ch < C; ++ch) {
                if constexpr (j < kSections) last2[j][ch] = o[RegisterOf<j>()][LaneOf<j>(ch)];
                if constexpr (j >= 1 && j - 1 < kSections) last1[j - 1][ch] = o[RegisterOf<j - 1>()][LaneOf<j - 1>(ch)];
            }
        };
        WavefrontUnrolled<0, kFill + 2>(drainStep);
        for (int k = 0; k < kSections; ++k)
            for (int ch = 0; ch < C; ++ch) {
                const double x1 = k == 0 ? input1[ch] : last1[k - 1][ch];
                const double x2 = k == 0 ? input2[ch] : last2[k - 1][ch];
                Store(c.State(k, ch), BiquadState{Finite(last1[k][ch]), Finite(x1), Finite(last2[k][ch]), Finite(x2)});
            }
    }
};

// Runs the short wavefront of sectionCount sections of C channels over the
// first count samples when it has a shape for them and count is long enough;
// returns whether it did. Chosen where the sections' steps ran (they keep
// one section's chain waiting on the last, and move every sample through
// memory), by measurement against them (SSE2, Zen 4, alternating rounds, the
// lane cascade's entry): one channel of ten sections 1.4x their speed at 32
// samples, 1.8x at 128, 2.1x at 512; of four 1.5x at 32; two channels of two
// sections 1.1x at 32, of four 1.2x, of ten (two passes) 1.2x. The sections'
// two-sample steps measured no faster in pairs of pairs, nor one-sample steps.
template <int C, typename Sections, typename T>
bool RunShortWave(const Sections& c, int32_t sectionCount, const T* const* in, T* const* out, int32_t count) {
    const auto run = [&](auto shape) {
        using S = decltype(shape);
        if (count < S::kMinimum) return false;
        S::Run(c, in, out, count);
        return true;
    };
    if constexpr (C == 1) {
        switch (sectionCount) {
            case 4: return run(ShortWave<2, 1>{});
            case 6: return run(ShortWave<3, 1>{});
            case 8: return run(ShortWave<4, 1>{});
            case 10: return run(ShortWave<5, 1>{});
            default: return false;
        }
    } else {
        switch (sectionCount) {
            case 2: return run(ShortWave<2, 2>{});
            case 3: return run(ShortWave<3, 2>{});
            case 4: return run(ShortWave<4, 2>{});
            case 5: return run(ShortWave<5, 2>{});
            default: break;
        }
        if (sectionCount >= 6 && sectionCount <= 10 && count >= ShortWave<5, 2>::kMinimum) {
            // Two passes through a buffer in double: ten registers' histories
            // in one pass spilled (stereo ten sections 0.9x the sections'
            // speed at 32 samples, two passes 1.2x).
            alignas(16) double buffer[2][kChunk];
            const int32_t first = sectionCount / 2, second = sectionCount - first;
            // No chunk shorter than the passes run.
            constexpr int32_t kLeast = ShortWave<5, 2>::kMinimum;
            for (int32_t done = 0, n = 0; done < count; done += n) {
                n = count - done < kChunk ? count - done : kChunk;
                if (count - done - n > 0 && count - done - n < kLeast) n -= kLeast;
                const T* from[2] = {in[0] + done, in[1] + done};
                T* to[2] = {out[0] + done, out[1] + done};
                double* mid[2] = {buffer[0], buffer[1]};
                const double* midIn[2] = {buffer[0], buffer[1]};
                const Shifted<Sections> rest{c, first};
                const auto pass = [&](auto shape, const auto& sections, auto src, auto dst) {
                    decltype(shape)::Run(sections, src, dst, n);
                };
                switch (first) {
                    case 3: pass(ShortWave<3, 2>{}, c, from, mid); break;
                    case 4: pass(ShortWave<4, 2>{}, c, from, mid); break;
                    default: pass(ShortWave<5, 2>{}, c, from, mid); break;
                }
                switch (second) {
                    case 3: pass(ShortWave<3, 2>{}, rest, midIn, to); break;
                    case 4: pass(ShortWave<4, 2>{}, rest, midIn, to); break;
                    default: pass(ShortWave<5, 2>{}, rest, midIn, to); break;
                }
            }
            return true;
        }
        return false;
    }
}

// Where the wavefront in two-double vectors runs a cascade instead of the
// sections one after another (two side by side), by measurement against
// them (SSE2 without fused multiply-adds, Zen 4, alternating rounds, the lane
// cascade's entry): one pass whose lanes are all sections (4, 8 or 12
// sections of one channel, 2, 4 or 6 of two), from 48 samples for 4 or 8
// sections of one channel (mono 4 1.1x the sections' speed at 48 samples,
// 1.25x at 128, 1.4x at 256) and from 128 for the others (mono 12 1.2x at
// 256, stereo 4 1.0x at 128 and 1.2x at 256, slower below). Shorter blocks
// pay more for the fill and fixed cost than the steps win (mono 4 0.9x at 32
// samples), and lanes passing their input through cost a whole section's
// arithmetic each here (mono 6 and 10 0.6-0.9x at every length); two passes
// measured no faster.
bool BaselineWavefrontTakes(int32_t sectionCount, int32_t channels, int32_t count) {
    const int32_t lanes = sectionCount * channels;
    if (sectionCount <= 0 || lanes % 4 != 0 || lanes > BiquadLanePass::kLanes) return false;
    return count >= (channels == 1 && lanes <= 8 ? 48 : 128);
}

// Section pairing (fourth-order products) measured slower than single
// sections in every build, so the cascades run sections singly whatever
// the callers allow.
template <typename Sections, typename T>
void RunCascade(const Sections& c, int32_t sectionCount, const T* in, T* out, int32_t count, bool shortWave = true) {
    if (count <= 0) return;
    if (sectionCount <= 0) {
        if (in != out) std::memcpy(out, in, sizeof(T) * count);
        return;
    }
    int32_t done = 0;
    const T* ins[1] = {in};
    T* outs[1] = {out};
    if (shortWave && RunShortWave<1>(OneChannel<Sections>{c}, sectionCount, ins, outs, count & ~3))
        done = count & ~3;
    else if (count >= 8) {
        const int32_t blockCount = count & ~3;
        alignas(32) double buffer[kChunk];
        for (; done < blockCount; done += kChunk) {
            const int32_t n = blockCount - done < kChunk ? blockCount - done : kChunk;
            for (int32_t i = 0; i < n; ++i) buffer[i] = double(in[done + i]);
            RunChunk(c, sectionCount, buffer, n);
            for (int32_t i = 0; i < n; ++i) out[done + i] = T(buffer[i]);
        }
        done = blockCount;
    }
    if (done < count) RunPerSample(c, sectionCount, in + done, out + done, count - done);
}

// Two channels side by side in the two doubles of one register, section by
// section over a chunk; the histories of each channel end as the
// single-section kernel leaves them.

template <typename Section, typename State>
void RunSectionStereo(const Section* section, State leftState, State rightState, const V2* in, V2* out, int32_t n) {
    const Coefficients c(section);
    BiquadState left = Load(leftState), right = Load(rightState);
    V2 h[4] = {{left.y1, right.y1}, {left.x1, right.x1}, {left.y2, right.y2}, {left.x2, right.x2}};
    const int32_t i = TwoSampleSteps(
        c, h, n, [&](int32_t j) { return in[j]; }, [&](int32_t j, V2 y) { out[j] = y; });
    left = BiquadState{h[0][0], h[1][0], h[2][0], h[3][0]};
    right = BiquadState{h[0][1], h[1][1], h[2][1], h[3][1]};
    if (i < n) out[i] = V2{SingleStep(c, &left, in[i][0]), SingleStep(c, &right, in[i][1])};
    Store(leftState, left);
    Store(rightState, right);
    Scrub(leftState);
    Scrub(rightState);
}

template <int C, typename T>
bool CopyWhenEmpty(int32_t sectionCount, const T* const* in, T* const* out, int32_t count) {
    if (count <= 0) return true;
    if (sectionCount > 0) return false;
    CopyChannels(in, out, C, count);
    return true;
}

// Sections held by the caller: each pass laid out, and its histories
// gathered into the lanes and scattered back, on every run.
template <int C, typename T, typename Sections>
void WavefrontCascade(BiquadWavefrontRunFn* run, const Sections& c, int32_t sectionCount, const T* const* in,
                      T* const* out, int32_t count) {
    if (CopyWhenEmpty<C>(sectionCount, in, out, count)) return;
    constexpr int32_t kPerPass = BiquadLanePass::kLanes / C;
    BiquadLanePass lanes;
    BiquadLanePassHistory history;
    const auto passAt = [&](int32_t p) {
        const int32_t first = p * kPerPass;
        LayOutBiquadLanePass(&lanes, first, sectionCount - first < kPerPass ? sectionCount - first : kPerPass, C,
                             [&](int32_t s) { return c.Section(s)->coefficients; });
        ForEachBiquadLane(lanes, [&](int32_t, int32_t v, int32_t lane, int32_t ch, int32_t s) {
            const BiquadState st = s < 0 ? BiquadState{} : *c.State(s, ch);
            history.y1[v][lane] = st.y1, history.x1[v][lane] = st.x1;
            history.y2[v][lane] = st.y2, history.x2[v][lane] = st.x2;
        });
        return std::pair<const BiquadLanePass*, BiquadLanePassHistory*>{&lanes, &history};
    };
    const auto done = [&](int32_t) {
        ForEachBiquadLane(lanes, [&](int32_t, int32_t v, int32_t lane, int32_t ch, int32_t s) {
            if (s >= 0)
                *c.State(s, ch) =
                    BiquadState{history.y1[v][lane], history.x1[v][lane], history.y2[v][lane], history.x2[v][lane]};
        });
    };
    WavefrontChunks<C>(run, (sectionCount + kPerPass - 1) / kPerPass, passAt, done, in, out, count);
}

// One channel's sections as the wavefront asks for them.
template <typename Sections>
struct MonoLanes {
    Sections c;
    YBiquad* Section(int32_t i) const { return c.Section(i); }
    BiquadState* State(int32_t i, int) const { return c.State(i); }
};
struct StereoLanes {
    YBiquad* sections;
    BiquadState* states[2];
    YBiquad* Section(int32_t i) const { return sections + i; }
    BiquadState* State(int32_t i, int ch) const { return states[ch] + i; }
};

template <typename Sections, typename T>
void WavefrontMono(BiquadWavefrontRunFn* run, const Sections& c, int32_t sectionCount, const T* in, T* out,
                   int32_t count) {
    const T* ins[1] = {in};
    T* outs[1] = {out};
    WavefrontCascade<1>(run, MonoLanes<Sections>{c}, sectionCount, ins, outs, count);
}

}  // namespace

namespace {

// Two channels side by side through each section in turn: c.Section(s) and
// c.State(s, channel).
template <typename Lanes>
void RunStereo(const Lanes& lanes, int32_t sectionCount, const float* inLeft, const float* inRight, float* outLeft,
               float* outRight, int32_t count, bool shortWave = true) {
    // A copy of its own, which no store of the steps can reach: the section
    // and history addresses stay in registers.
    const Lanes c = lanes;
    if (count <= 0) return;
    if (sectionCount <= 0) {
        const float* in[2] = {inLeft, inRight};
        float* out[2] = {outLeft, outRight};
        CopyChannels(in, out, 2, count);
        return;
    }
    {
        const float* in[2] = {inLeft, inRight};
        float* out[2] = {outLeft, outRight};
        const int32_t even = count & ~1;
        if (shortWave && RunShortWave<2>(c, sectionCount, in, out, even)) {
            // The last odd sample through the limited single steps.
            // Both read first: a channel's output may be the other's input.
            const double last[2] = {even < count ? in[0][even] : 0.0, even < count ? in[1][even] : 0.0};
            if (even < count)
                for (int ch = 0; ch < 2; ++ch) {
                    double v = last[ch];
                    for (int32_t s = 0; s < sectionCount; ++s) {
                        BiquadState h = Load(c.State(s, ch));
                        v = SingleStep(Coefficients(c.Section(s)), &h, v);
                        Store(c.State(s, ch), h);
                        Scrub(c.State(s, ch));
                    }
                    out[ch][even] = float(v);
                }
            return;
        }
    }
    alignas(16) V2 buffers[2][kChunk];
    for (int32_t done = 0; done < count; done += kChunk) {
        const int32_t n = count - done < kChunk ? count - done : kChunk;
        for (int32_t i = 0; i < n; ++i) buffers[0][i] = V2{inLeft[done + i], inRight[done + i]};
        int cur = 0;
        for (int32_t s = 0; s < sectionCount; ++s, cur ^= 1)
            RunSectionStereo(c.Section(s), c.State(s, 0), c.State(s, 1), buffers[cur], buffers[cur ^ 1], n);
        for (int32_t i = 0; i < n; ++i)
            outLeft[done + i] = float(buffers[cur][i][0]), outRight[done + i] = float(buffers[cur][i][1]);
    }
}

// A lane cascade's sections, with their histories where they sit in its
// lanes (reading them out and back around the run cost a tenth of a
// 32-sample block of four sections).
struct LaneSections {
    const YBiquadLaneCascade::Section* sections;
    YBiquadLaneHistory* history;
    const YBiquadLaneCascade::Section* Section(int32_t i) const { return sections + i; }
    BiquadLaneState State(int32_t i) const { return history->At(0, i); }
    BiquadLaneState State(int32_t i, int ch) const { return history->At(ch, i); }
};

}  // namespace

void BiquadSectionCascadeFloatStereo(YBiquad* sections, BiquadState* statesLeft, BiquadState* statesRight,
                                     int32_t sectionCount, const float* inLeft, const float* inRight, float* outLeft,
                                     float* outRight, int32_t count) {
    RunStereo(StereoLanes{sections, {statesLeft, statesRight}}, sectionCount, inLeft, inRight, outLeft, outRight, count,
              false);
}

void BiquadCascadeFloatStereo(YBiquad* sections, BiquadState* statesLeft, BiquadState* statesRight,
                              int32_t sectionCount, const float* inLeft, const float* inRight, float* outLeft,
                              float* outRight, int32_t count) {
    if (BaselineWavefrontTakes(sectionCount, 2, count)) {
        const float* ins[2] = {inLeft, inRight};
        float* outs[2] = {outLeft, outRight};
        WavefrontCascade<2>(&BiquadWavefrontRun, StereoLanes{sections, {statesLeft, statesRight}}, sectionCount, ins,
                            outs, count);
        return;
    }
    RunStereo(StereoLanes{sections, {statesLeft, statesRight}}, sectionCount, inLeft, inRight, outLeft, outRight,
              count);
}

// The plain cascade of this build over the histories where they sit in the
// lanes.
void BiquadLaneCascadeFloat(const YBiquadLaneCascade* cascade, YBiquadLaneHistory* history, const float* const* in,
                            float* const* out, int32_t count) {
    if (count <= 0) return;
    history->Follow(*cascade);
    const int32_t n = cascade->sectionCount;
    if (BaselineWavefrontTakes(n, cascade->channels, count)) {
        BiquadWavefrontLanesFloat(cascade, history, in, out, count);
        return;
    }
    const LaneSections lanes{cascade->sections, history};
    if (cascade->channels == 2)
        RunStereo(lanes, n, in[0], in[1], out[0], out[1], count);
    else
        RunCascade(lanes, n, in[0], out[0], count);
}

void BiquadRunDouble(YBiquad* section, BiquadState* state, const double* in, double* out, int32_t count) {
    RunSection(section, state, in, out, count);
}

void BiquadRunDoubleAligned(YBiquad* section, BiquadState* state, const double* in, double* out, int32_t count) {
    RunSection(section, state, in, out, count);
}

void BiquadRunFloat(YBiquad* section, BiquadState* state, const float* in, float* out, int32_t count) {
    RunSection(section, state, in, out, count);
}

void BiquadRunFloatChain(YBiquad* const* sections, BiquadState* const* states, int32_t sectionCount, float* const* data,
                         int32_t channels, int32_t count) {
    for (int32_t ch = 0; ch < channels; ++ch)
        for (int32_t k = 0; k < sectionCount; ++k)
            RunSection(sections[k], states[k * channels + ch], data[ch], data[ch], count);
}

void FourthOrderRunInPlace(BiquadPair* pair, double* history, double* data, int32_t count) {
    for (int32_t i = 0; i < count; ++i) data[i] = FourthOrderStep(pair, history, data[i]);
    for (int k = 0; k < 8; ++k) history[k] = Finite(history[k]);
}

void BiquadSectionCascadeFloat(YBiquad* sections, BiquadState* states, int32_t sectionCount, const float* in,
                               float* out, int32_t count) {
    RunCascade(DirectSections{sections, states}, sectionCount, in, out, count, false);
}

void BiquadCascadeFloat(YBiquad* sections, BiquadState* states, int32_t sectionCount, const float* in, float* out,
                        int32_t count, bool) {
    if (BaselineWavefrontTakes(sectionCount, 1, count))
        WavefrontMono(&BiquadWavefrontRun, DirectSections{sections, states}, sectionCount, in, out, count);
    else
        RunCascade(DirectSections{sections, states}, sectionCount, in, out, count);
}

void BiquadCascadeFloatIndirect(YBiquad** sections, BiquadState** states, int32_t sectionCount, const float* in,
                                float* out, int32_t count, bool) {
    if (BaselineWavefrontTakes(sectionCount, 1, count))
        WavefrontMono(&BiquadWavefrontRun, IndirectSections{sections, states}, sectionCount, in, out, count);
    else
        RunCascade(IndirectSections{sections, states}, sectionCount, in, out, count);
}

void BiquadCascadeDouble(YBiquad* sections, BiquadState* states, int32_t sectionCount, const double* in, double* out,
                         int32_t count, bool) {
    if (BaselineWavefrontTakes(sectionCount, 1, count))
        WavefrontMono(&BiquadWavefrontRun, DirectSections{sections, states}, sectionCount, in, out, count);
    else
        RunCascade(DirectSections{sections, states}, sectionCount, in, out, count);
}

void BiquadCascadeDoubleIndirect(YBiquad** sections, BiquadState** states, int32_t sectionCount, const double* in,
                                 double* out, int32_t count, bool) {
    if (BaselineWavefrontTakes(sectionCount, 1, count))
        WavefrontMono(&BiquadWavefrontRun, IndirectSections{sections, states}, sectionCount, in, out, count);
    else
        RunCascade(IndirectSections{sections, states}, sectionCount, in, out, count);
}

}  // namespace lh::simd::baseline

using lh::simd::baseline::DirectSections;
using lh::simd::baseline::IndirectSections;
using lh::simd::baseline::StereoLanes;
using lh::simd::baseline::WavefrontMono;

void WavefrontCascadeFloat(BiquadWavefrontRunFn* run, YBiquad* sections, BiquadState* states, int32_t sectionCount,
                           const float* in, float* out, int32_t count) {
    WavefrontMono(run, DirectSections{sections, states}, sectionCount, in, out, count);
}

void WavefrontCascadeFloatIndirect(BiquadWavefrontRunFn* run, YBiquad** sections, BiquadState** states,
                                   int32_t sectionCount, const float* in, float* out, int32_t count) {
    WavefrontMono(run, IndirectSections{sections, states}, sectionCount, in, out, count);
}

void WavefrontCascadeDouble(BiquadWavefrontRunFn* run, YBiquad* sections, BiquadState* states, int32_t sectionCount,
                            const double* in, double* out, int32_t count) {
    WavefrontMono(run, DirectSections{sections, states}, sectionCount, in, out, count);
}

void WavefrontCascadeDoubleIndirect(BiquadWavefrontRunFn* run, YBiquad** sections, BiquadState** states,
                                    int32_t sectionCount, const double* in, double* out, int32_t count) {
    WavefrontMono(run, IndirectSections{sections, states}, sectionCount, in, out, count);
}

void WavefrontCascadeFloatStereo(BiquadWavefrontRunFn* run, YBiquad* sections, BiquadState* statesLeft,
                                 BiquadState* statesRight, int32_t sectionCount, const float* inLeft,
                                 const float* inRight, float* outLeft, float* outRight, int32_t count) {
    const float* ins[2] = {inLeft, inRight};
    float* outs[2] = {outLeft, outRight};
    lh::simd::baseline::WavefrontCascade<2>(run, StereoLanes{sections, {statesLeft, statesRight}}, sectionCount, ins,
                                            outs, count);
}
