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

void RunAligned(YBiquad* s, BiquadState* st, const double* in, double* out, int32_t n) {
    ::BiquadRunDoubleAligned(s, st, in, out, n);
}
void RunOne(YBiquad* s, BiquadState* st, const float* in, float* out, int32_t n) {
    ::BiquadRunFloat(s, st, in, out, n);
}
void RunOne(YBiquad* s, BiquadState* st, const double* in, double* out, int32_t n) {
    ::BiquadRunDouble(s, st, in, out, n);
}

// One chunk of at most kChunk samples through every section, in double;
// the stages alternate between the two buffers. Returns the one holding the
// result.
template <typename Sections>
const double* RunChunk(const Sections& c, int32_t sectionCount, double* cur, double* other, int32_t n) {
    for (int32_t s = 0; s < sectionCount; ++s) {
        RunAligned(c.Section(s), c.State(s), cur, other, n);
        std::swap(cur, other);
    }
    return cur;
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
        alignas(32) double bufferA[kChunk];
        alignas(32) double bufferB[kChunk];
        for (; done < blockCount; done += kChunk) {
            const int32_t n = blockCount - done < kChunk ? blockCount - done : kChunk;
            for (int32_t i = 0; i < n; ++i) bufferA[i] = double(in[done + i]);
            const double* result = RunChunk(c, sectionCount, bufferA, bufferB, n);
            for (int32_t i = 0; i < n; ++i) out[done + i] = T(result[i]);
        }
        done = blockCount;
    }
    if (done < count) RunPerSample(c, sectionCount, in + done, out + done, count - done);
}

// Two channels side by side in the two doubles of one register, section by
// section over a chunk, as the mono cascade runs; the histories of each
// channel end as the single-section kernel leaves them.
typedef double V2 __attribute__((vector_size(16)));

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
