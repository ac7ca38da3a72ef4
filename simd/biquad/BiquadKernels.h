#pragma once
// The builds of the biquad kernels. Callers use the kernel pointers of
// simd/kernels/KernelTable.h, never these directly.

#include "simd/biquad/YBiquad.h"
#include "simd/biquad/YBiquadLaneCascade.h"

#include <cstdint>

// The wide builds' entries: block tables built (through the kernel pointers,
// the pair's under its lock) when missing or stale, then the build's own
// four-sample steps.
void EnsureBiquadBlockCoefficients(YBiquad* section);
void EnsureFourthOrderBlockMatrix(BiquadPair* pair);

// Fewer than kMinBlockRun samples run singly, and such a call leaves a
// section's table (and its dirty flag) as it was.
constexpr int32_t kMinBlockRun = 8;

template <typename T, void (*Steps)(const YBiquad*, BiquadState*, const T*, T*, int32_t)>
void BiquadRunWide(YBiquad* section, BiquadState* state, const T* in, T* out, int32_t count) {
    if (count <= 0) return;
    if (count >= kMinBlockRun) EnsureBiquadBlockCoefficients(section);
    Steps(section, state, in, out, count);
}

template <void (*Steps)(const BiquadPair*, double*, double*, int32_t)>
void FourthOrderRunWide(BiquadPair* pair, double* history, double* data, int32_t count) {
    if (count <= 0) return;
    EnsureFourthOrderBlockMatrix(pair);
    Steps(pair, history, data, count);
}

// The arithmetic of a wavefront over count samples of each channel of one
// pass (simd/biquad/BiquadWavefront.inl), its histories in the pass's lanes
// and written back scrubbed of non-finite values (pass-through lanes
// silent). Unlimited (limited false) it returns false, leaving the
// histories as they were, when some value may have reached the limits; the
// caller then runs the same samples again limited.
using BiquadWavefrontRunFn = bool(const BiquadLanePass* pass, BiquadLanePassHistory* history, const double* const* in,
                                  double* const* out, int32_t count, bool limited);

// The cascade entries of the wavefront, compiled once, baseline: they lay the
// sections out in lanes, run `run` over chunks and passes, and write the
// histories back (scrubbed of non-finite values).
void WavefrontCascadeFloat(BiquadWavefrontRunFn* run, YBiquad* sections, BiquadState* states, int32_t sectionCount,
                           const float* in, float* out, int32_t count);
void WavefrontCascadeFloatIndirect(BiquadWavefrontRunFn* run, YBiquad** sections, BiquadState** states,
                                   int32_t sectionCount, const float* in, float* out, int32_t count);
void WavefrontCascadeDouble(BiquadWavefrontRunFn* run, YBiquad* sections, BiquadState* states, int32_t sectionCount,
                            const double* in, double* out, int32_t count);
void WavefrontCascadeDoubleIndirect(BiquadWavefrontRunFn* run, YBiquad** sections, BiquadState** states,
                                    int32_t sectionCount, const double* in, double* out, int32_t count);
void WavefrontCascadeFloatStereo(BiquadWavefrontRunFn* run, YBiquad* sections, BiquadState* statesLeft,
                                 BiquadState* statesRight, int32_t sectionCount, const float* inLeft,
                                 const float* inRight, float* outLeft, float* outRight, int32_t count);

// An empty cascade's copy of each channel's input to its output. Channels
// whose buffers are the other's (a caller swapping channels in place) are
// swapped sample by sample: copied one after the other, the first copy
// would write over the second one's input.
template <typename T>
void CopyChannels(const T* const* in, T* const* out, int32_t channels, int32_t count) {
    if (count <= 0) return;
    if (channels == 2 && out[0] == in[1] && out[1] == in[0]) {
        if (out[0] == out[1]) return;
        for (int32_t i = 0; i < count; ++i) {
            const T first = in[0][i], second = in[1][i];
            out[0][i] = first;
            out[1][i] = second;
        }
        return;
    }
    // The second channel first when the first one's output is its input.
    const bool secondFirst = channels == 2 && out[0] == in[1];
    for (int32_t k = 0; k < channels; ++k) {
        const int32_t ch = secondFirst ? channels - 1 - k : k;
        if (in[ch] != out[ch]) __builtin_memmove(out[ch], in[ch], sizeof(T) * count);
    }
}

// The cascades the short form (simd/biquad/BiquadBlockCascade.inl) takes,
// by measurement against the wavefront on AVX2 (Zen 4): one or two sections
// at every block length up to kShortCascadeMaxCount (about twice as fast at
// one section), three in stereo at every length and in mono up to 32
// samples. From four sections on the wavefront is faster, because one
// section's steps wait on each other and the short form runs them one
// section after another. Interleaving the sections step by step does not
// help: run block-major (every section's step j before any step j + 1) or
// with each section one step behind the one before, four sections at 32
// samples took 1.6-2.3x the wavefront's time (each step's broadcasts and
// histories for four sections do not fit sixteen registers). Nor does one
// step over the whole cascade's state (four sections: 10 history values and
// 4 inputs weighed into 12 values, 42 multiply-adds per four samples): no
// faster than the wavefront at 32 samples, 1.4x its time at 128.
constexpr int32_t kShortCascadeMinCount = 8;
constexpr int32_t kShortCascadeMaxCount = 256;
constexpr int32_t kShortCascadeMaxSections = 3;

inline bool ShortCascadeTakes(int32_t sectionCount, int32_t channels, int32_t count) {
    if (count < kShortCascadeMinCount || count > kShortCascadeMaxCount || sectionCount <= 0 ||
        sectionCount > kShortCascadeMaxSections)
        return false;
    return sectionCount < 3 || channels == 2 || count <= 32;
}

template <typename T>
using BiquadShortCascadeFn = bool(const double* const* coefficients, BiquadState* const* states, int32_t sectionCount,
                                  int32_t channels, const T* const* in, T* const* out, int32_t count);

// The short form for a block it takes, with the sections and states named by
// sectionAt(k) and stateAt(k, channel); false when the block is not taken or
// a value may have reached the limits (nothing is written then).
template <typename T, typename SectionAt, typename StateAt>
bool RunShortCascade(BiquadShortCascadeFn<T>* run, int32_t sectionCount, int32_t channels, SectionAt sectionAt,
                     StateAt stateAt, const T* const* in, T* const* out, int32_t count) {
    if (!ShortCascadeTakes(sectionCount, channels, count)) return false;
    const double* coefficients[kShortCascadeMaxSections];
    BiquadState* states[2 * kShortCascadeMaxSections];
    for (int32_t k = 0; k < sectionCount; ++k) {
        coefficients[k] = sectionAt(k)->coefficients;
        for (int32_t ch = 0; ch < channels; ++ch) states[k * channels + ch] = stateAt(k, ch);
    }
    return run(coefficients, states, sectionCount, channels, in, out, count);
}

// The slot entries of the builds that run cascades as wavefronts. Pairing
// is not used there: at those levels two sections in lanes measure faster
// than their fourth-order product.
template <BiquadWavefrontRunFn* Run, BiquadShortCascadeFn<float>* Short>
void BiquadCascadeFloatWavefront(YBiquad* sections, BiquadState* states, int32_t sectionCount, const float* in,
                                 float* out, int32_t count, bool) {
    if (RunShortCascade<float>(
            Short, sectionCount, 1, [&](int32_t k) { return sections + k; },
            [&](int32_t k, int32_t) { return states + k; }, &in, &out, count))
        return;
    WavefrontCascadeFloat(Run, sections, states, sectionCount, in, out, count);
}
template <BiquadWavefrontRunFn* Run, BiquadShortCascadeFn<float>* Short>
void BiquadCascadeFloatIndirectWavefront(YBiquad** sections, BiquadState** states, int32_t sectionCount,
                                         const float* in, float* out, int32_t count, bool) {
    if (RunShortCascade<float>(
            Short, sectionCount, 1, [&](int32_t k) { return sections[k]; },
            [&](int32_t k, int32_t) { return states[k]; }, &in, &out, count))
        return;
    WavefrontCascadeFloatIndirect(Run, sections, states, sectionCount, in, out, count);
}
template <BiquadWavefrontRunFn* Run, BiquadShortCascadeFn<double>* Short>
void BiquadCascadeDoubleWavefront(YBiquad* sections, BiquadState* states, int32_t sectionCount, const double* in,
                                  double* out, int32_t count, bool) {
    if (RunShortCascade<double>(
            Short, sectionCount, 1, [&](int32_t k) { return sections + k; },
            [&](int32_t k, int32_t) { return states + k; }, &in, &out, count))
        return;
    WavefrontCascadeDouble(Run, sections, states, sectionCount, in, out, count);
}
template <BiquadWavefrontRunFn* Run, BiquadShortCascadeFn<double>* Short>
void BiquadCascadeDoubleIndirectWavefront(YBiquad** sections, BiquadState** states, int32_t sectionCount,
                                          const double* in, double* out, int32_t count, bool) {
    if (RunShortCascade<double>(
            Short, sectionCount, 1, [&](int32_t k) { return sections[k]; },
            [&](int32_t k, int32_t) { return states[k]; }, &in, &out, count))
        return;
    WavefrontCascadeDoubleIndirect(Run, sections, states, sectionCount, in, out, count);
}
template <BiquadWavefrontRunFn* Run, BiquadShortCascadeFn<float>* Short>
void BiquadCascadeFloatStereoWavefront(YBiquad* sections, BiquadState* statesLeft, BiquadState* statesRight,
                                       int32_t sectionCount, const float* inLeft, const float* inRight, float* outLeft,
                                       float* outRight, int32_t count) {
    const float* ins[2] = {inLeft, inRight};
    float* outs[2] = {outLeft, outRight};
    if (RunShortCascade<float>(
            Short, sectionCount, 2, [&](int32_t k) { return sections + k; },
            [&](int32_t k, int32_t ch) { return (ch == 0 ? statesLeft : statesRight) + k; }, ins, outs, count))
        return;
    WavefrontCascadeFloatStereo(Run, sections, statesLeft, statesRight, sectionCount, inLeft, inRight, outLeft,
                                outRight, count);
}

// The lane cascade's entry of the wide builds: the short form where it takes
// the block (its few histories read out of the lanes and written back), else
// the wavefront on the kept lanes.
using BiquadWavefrontLanesFn = void(const YBiquadLaneCascade* cascade, YBiquadLaneHistory* history,
                                    const float* const* in, float* const* out, int32_t count);
template <BiquadWavefrontLanesFn* Lanes, BiquadShortCascadeFn<float>* Short>
void BiquadLaneCascadeFloatWavefront(const YBiquadLaneCascade* cascade, YBiquadLaneHistory* history,
                                     const float* const* in, float* const* out, int32_t count) {
    if (count <= 0) return;
    history->Follow(*cascade);
    const int32_t sectionCount = cascade->sectionCount, channels = cascade->channels;
    if (ShortCascadeTakes(sectionCount, channels, count)) {
        BiquadLaneStatesRoom room;
        auto& kept = room.at;
        history->Take(kept);
        const double* coefficients[kShortCascadeMaxSections];
        BiquadState* states[2 * kShortCascadeMaxSections];
        for (int32_t k = 0; k < sectionCount; ++k) {
            coefficients[k] = cascade->sections[k].coefficients;
            for (int32_t ch = 0; ch < channels; ++ch) states[k * channels + ch] = &kept[ch][k];
        }
        if (Short(coefficients, states, sectionCount, channels, in, out, count)) {
            history->Put(kept);
            return;
        }
    }
    Lanes(cascade, history, in, out, count);
}

namespace lh::simd::baseline {
#include "simd/biquad/BiquadKernelList.inl"
}
namespace lh::simd::avx2 {
#include "simd/biquad/BiquadKernelList.inl"
}
namespace lh::simd::avx512 {
#include "simd/biquad/BiquadKernelList.inl"
}
