// The baseline build of the biquad kernels: two samples per step for single
// sections, sample by sample for pairs, and the cascades that drive them.
#include "simd/biquad/BiquadKernels.h"

#include "simd/kernels/KernelTable.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace lh::simd::baseline {
#include "simd/biquad/BiquadSteps.inl"
#include "simd/biquad/BiquadWavefront.inl"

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

// Two doubles in one register: two channels, or two sections.
typedef double V2 __attribute__((vector_size(16)));

// Two sections' coefficients side by side, one section per lane.
struct PairedCoefficients {
    V2 b0, c1, b1, c3, b2;
    PairedCoefficients(const YBiquad* a, const YBiquad* b)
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
void RunPart(const YBiquad* section, BiquadState* state, double* data, int32_t n) {
    double h[4] = {state->y1, state->x1, state->y2, state->x2};
    TwoSampleSteps(
        Coefficients(section), h, n, [&](int32_t j) { return data[j]; }, [&](int32_t j, double y) { data[j] = y; });
    *state = BiquadState{h[0], h[1], h[2], h[3]};
}

// Two neighbouring sections over two parts, one per lane: the first over
// its part (never the longer one), the second over the part before, which
// the first has already run; what is left of the second runs singly. Each
// lane computes exactly what RunPart would.
void RunPartPair(const YBiquad* first, BiquadState* firstState, double* firstData, int32_t firstCount,
                 const YBiquad* second, BiquadState* secondState, double* secondData, int32_t secondCount) {
    BiquadState *a = firstState, *b = secondState;
    V2 h[4] = {{a->y1, b->y1}, {a->x1, b->x1}, {a->y2, b->y2}, {a->x2, b->x2}};
    TwoSampleSteps(
        PairedCoefficients(first, second), h, firstCount,
        [&](int32_t j) {
            return V2{firstData[j], secondData[j]};
        },
        [&](int32_t j, V2 y) { firstData[j] = y[0], secondData[j] = y[1]; });
    *a = BiquadState{h[0][0], h[1][0], h[2][0], h[3][0]};
    *b = BiquadState{h[0][1], h[1][1], h[2][1], h[3][1]};
    if (secondCount > firstCount) RunPart(second, b, secondData + firstCount, secondCount - firstCount);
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
    for (int32_t s = 0; s < sectionCount; ++s) ScrubHistory(c.State(s));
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
        for (int32_t i = 0; i < n; ++i) {
            double v = src[i];
            for (int32_t s = 0; s < groupSize; ++s) v = SingleStep(Coefficients(c.Section(g + s)), c.State(g + s), v);
            out[i] = T(v);
        }
        for (int32_t s = 0; s < groupSize; ++s) ScrubHistory(c.State(g + s));
    }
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

void RunSectionStereo(const YBiquad* section, BiquadState* left, BiquadState* right, const V2* in, V2* out, int32_t n) {
    const Coefficients c(section);
    V2 h[4] = {{left->y1, right->y1}, {left->x1, right->x1}, {left->y2, right->y2}, {left->x2, right->x2}};
    const int32_t i = TwoSampleSteps(
        c, h, n, [&](int32_t j) { return in[j]; }, [&](int32_t j, V2 y) { out[j] = y; });
    *left = BiquadState{h[0][0], h[1][0], h[2][0], h[3][0]};
    *right = BiquadState{h[0][1], h[1][1], h[2][1], h[3][1]};
    if (i < n) out[i] = V2{SingleStep(c, left, in[i][0]), SingleStep(c, right, in[i][1])};
    ScrubHistory(left);
    ScrubHistory(right);
}

// The wavefront cascades: chunks of kChunk samples in double, in passes of
// as many sections as the lanes hold, each pass ping-ponging between two
// buffers.
template <int C, typename T, typename Sections>
void WavefrontCascade(BiquadWavefrontRunFn* run, const Sections& c, int32_t sectionCount, const T* const* in,
                      T* const* out, int32_t count) {
    if (count <= 0) return;
    if (sectionCount <= 0) {
        for (int ch = 0; ch < C; ++ch)
            if (in[ch] != out[ch]) std::memcpy(out[ch], in[ch], sizeof(T) * count);
        return;
    }
    constexpr int32_t kPerPass = BiquadWavefront::kMaxLaneSections / C;
    static constexpr double kPassThrough[5] = {1, 0, 0, 0, 0};
    alignas(32) double buffers[2][C][kChunk];
    // At short blocks, zeroing records on every call costs a noticeable
    // share of the cascade: the lane record below is filled only as far as a
    // pass reads it, and the pad states (fewer than one vector's
    // lane-sections lead a pass) are raw storage, made silent per pass.
    union PadStates {
        PadStates() {}
        BiquadState at[4 / C][C];
    } pad;
    for (int32_t done = 0; done < count; done += kChunk) {
        const int32_t n = count - done < kChunk ? count - done : kChunk;
        for (int ch = 0; ch < C; ++ch)
            for (int32_t i = 0; i < n; ++i) buffers[0][ch][i] = double(in[ch][done + i]);
        int cur = 0;
        for (int32_t first = 0; first < sectionCount; first += kPerPass) {
            const int32_t passCount = sectionCount - first < kPerPass ? sectionCount - first : kPerPass;
            BiquadWavefront lanes{BiquadWavefront::Uninitialised{}};
            lanes.vectors = (passCount * C + 3) / 4;
            lanes.channels = C;
            const int32_t padCount = lanes.vectors * 4 / C - passCount;
            lanes.passThrough = padCount;
            for (int32_t k = 0; k < padCount + passCount; ++k) {
                lanes.coefficients[k] = k < padCount ? kPassThrough : c.Section(first + k - padCount)->coefficients;
                for (int ch = 0; ch < C; ++ch)
                    lanes.states[k][ch] =
                        k < padCount ? &(pad.at[k][ch] = BiquadState{}) : c.State(first + k - padCount, ch);
            }
            const double* src[C];
            double* dst[C];
            for (int ch = 0; ch < C; ++ch) src[ch] = buffers[cur][ch], dst[ch] = buffers[cur ^ 1][ch];
            if (!run(&lanes, src, dst, n, false)) run(&lanes, src, dst, n, true);
            cur ^= 1;
        }
        for (int ch = 0; ch < C; ++ch)
            for (int32_t i = 0; i < n; ++i) out[ch][done + i] = T(buffers[cur][ch][i]);
    }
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

void BiquadCascadeFloatStereo(YBiquad* sections, BiquadState* statesLeft, BiquadState* statesRight,
                              int32_t sectionCount, const float* inLeft, const float* inRight, float* outLeft,
                              float* outRight, int32_t count) {
    if (count <= 0) return;
    if (sectionCount <= 0) {
        if (inLeft != outLeft) std::memcpy(outLeft, inLeft, sizeof(float) * count);
        if (inRight != outRight) std::memcpy(outRight, inRight, sizeof(float) * count);
        return;
    }
    alignas(16) V2 buffers[2][kChunk];
    for (int32_t done = 0; done < count; done += kChunk) {
        const int32_t n = count - done < kChunk ? count - done : kChunk;
        for (int32_t i = 0; i < n; ++i) buffers[0][i] = V2{inLeft[done + i], inRight[done + i]};
        int cur = 0;
        for (int32_t s = 0; s < sectionCount; ++s, cur ^= 1)
            RunSectionStereo(sections + s, statesLeft + s, statesRight + s, buffers[cur], buffers[cur ^ 1], n);
        for (int32_t i = 0; i < n; ++i)
            outLeft[done + i] = float(buffers[cur][i][0]), outRight[done + i] = float(buffers[cur][i][1]);
    }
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

void FourthOrderRunInPlace(BiquadPair* pair, double* history, double* data, int32_t count) {
    for (int32_t i = 0; i < count; ++i) data[i] = FourthOrderStep(pair, history, data[i]);
    for (int k = 0; k < 8; ++k) history[k] = Finite(history[k]);
}

void BiquadCascadeFloat(YBiquad* sections, BiquadState* states, int32_t sectionCount, const float* in, float* out,
                        int32_t count, bool) {
    RunCascade(DirectSections{sections, states}, sectionCount, in, out, count);
}

void BiquadCascadeFloatIndirect(YBiquad** sections, BiquadState** states, int32_t sectionCount, const float* in,
                                float* out, int32_t count, bool) {
    RunCascade(IndirectSections{sections, states}, sectionCount, in, out, count);
}

void BiquadCascadeDouble(YBiquad* sections, BiquadState* states, int32_t sectionCount, const double* in, double* out,
                         int32_t count, bool) {
    RunCascade(DirectSections{sections, states}, sectionCount, in, out, count);
}

void BiquadCascadeDoubleIndirect(YBiquad** sections, BiquadState** states, int32_t sectionCount, const double* in,
                                 double* out, int32_t count, bool) {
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
