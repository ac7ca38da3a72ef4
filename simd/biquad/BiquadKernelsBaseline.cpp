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
void RunCascade(const Sections& c, int32_t sectionCount, const T* in, T* out, int32_t count) {
    if (count <= 0) return;
    if (sectionCount <= 0) {
        if (in != out) std::memcpy(out, in, sizeof(T) * count);
        return;
    }
    int32_t done = 0;
    if (count >= 8) {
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
               float* outRight, int32_t count) {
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
    RunStereo(StereoLanes{sections, {statesLeft, statesRight}}, sectionCount, inLeft, inRight, outLeft, outRight,
              count);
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
    RunCascade(DirectSections{sections, states}, sectionCount, in, out, count);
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
