// Element-wise vector kernels; one body for every build (see Lanes.inl).

// The sleep test scans every output and input channel of every block with
// this, so a silent channel is read whole and a sounding one stops early.
bool VecAnyAbsAtLeast(const float* x, int32_t count, float threshold) {
    // A sounding channel nearly always shows it in its first sample.
    if (count <= 0) return false;
    if (threshold <= __builtin_fabsf(x[0])) return true;
    // A magnitude's bits less the threshold's, taken unsigned, lie at most
    // (infinity's bits less the threshold's) exactly for the magnitudes at
    // or above the threshold that are no NaN (NaN stays silent, as a
    // comparison with it is false). Their running minimum is one integer
    // step per vector, so the four chains never wait on a compare.
    if (!(threshold > 0.0f) || !(threshold <= __builtin_inff())) {
        for (int32_t i = 0; i < count; ++i)
            if (threshold <= __builtin_fabsf(x[i])) return true;
        return false;
    }
    const int32_t thresholdBits = __builtin_bit_cast(int32_t, threshold);
    const uint32_t span = 0x7F800000u - uint32_t(thresholdBits);
    typedef uint32_t VU __attribute__((vector_size(sizeof(VI))));
    const auto offsets = [thresholdBits](VF v) { return (VU)(((VI)v & 0x7FFFFFFF) - thresholdBits); };
    VU low0 = VU{} - 1, low1 = low0, low2 = low0, low3 = low0;
    // Looked at after the first vector and after every piece: a sounding
    // channel stops early. Looking costs as much as a few vectors of the
    // scan, so a silent channel (the whole block is read) looks seldom, and
    // one that starts with a quiet sample or two is caught by its first
    // vector.
    const auto heard = [span](VU low) {
        const VI hit = (VI)(low <= span);
        uint64_t words[sizeof(VI) / 8];
        __builtin_memcpy(words, &hit, sizeof hit);
        uint64_t any = 0;
        for (uint64_t word : words) any |= word;
        return any != 0;
    };
    if (count >= kLanes && heard(offsets(LoadF(x)))) return true;
    constexpr int32_t kPiece = 64 * kLanes;
    // Four vectors from k on, one into each running minimum.
    const auto step = [&](int32_t k) {
        const VU a = offsets(LoadF(x + k)), b = offsets(LoadF(x + k + kLanes));
        const VU c = offsets(LoadF(x + k + 2 * kLanes)), d = offsets(LoadF(x + k + 3 * kLanes));
        low0 = a < low0 ? a : low0;
        low1 = b < low1 ? b : low1;
        low2 = c < low2 ? c : low2;
        low3 = d < low3 ? d : low3;
    };
    int32_t i = 0;
    for (; i + kPiece <= count; i += kPiece) {
        for (int32_t k = i; k < i + kPiece; k += 4 * kLanes) step(k);
        const VU ab = low0 < low1 ? low0 : low1, cd = low2 < low3 ? low2 : low3;
        if (heard(ab < cd ? ab : cd)) return true;
    }
    for (; i + 4 * kLanes <= count; i += 4 * kLanes) step(i);
    for (; i + kLanes <= count; i += kLanes) {
        const VU a = offsets(LoadF(x + i));
        low0 = a < low0 ? a : low0;
    }
    low0 = low0 < low1 ? low0 : low1;
    low2 = low2 < low3 ? low2 : low3;
    low0 = low0 < low2 ? low0 : low2;
    uint32_t lowest = ~0u;
    for (int k = 0; k < kLanes; ++k) lowest = uint32_t(low0[k]) < lowest ? uint32_t(low0[k]) : lowest;
    for (; i < count; ++i) {
        const uint32_t offset = (uint32_t(__builtin_bit_cast(int32_t, x[i])) & 0x7FFFFFFFu) - uint32_t(thresholdBits);
        lowest = offset < lowest ? offset : lowest;
    }
    return lowest <= span;
}

void VecNegate(float* y, int32_t count) {
    ForEach1(y, y, count, [](auto v) { return FlipSign(v); });
}

double VecRampFill(float* y, int32_t count, double start, double step) {
    if (count <= 0) return start;
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) StoreF(y + i, RampF(start, step, i));
    for (; i < count; ++i) y[i] = RampF1(start, step, i);
    return (double)count * step + start;
}

void VecFraction(float* y, const float* x, int32_t count) {
    ForEach1(y, x, count, [](auto v) { return v - Floor(v); });
}

void VecConstantMinus(float* y, const float* x, int32_t count, float c) {
    ForEach1(y, x, count, [c](auto v) { return c - v; });
}

void VecClamp(float* y, const float* x, int32_t count, float lo, float hi) {
    // x first in the minimum: a NaN element becomes hi in every build.
    ForEach1(y, x, count, [lo, hi](auto v) {
        using T = decltype(v);
        return Max(Min(v, T{} + hi), T{} + lo);
    });
}

double VecMultiplyRamp(float* y, const float* x, int32_t count, double start, double step) {
    if (count <= 0) return start;
    ForEachRamp(y, x, count, start, step, [](auto v, auto g) { return v * g; });
    return (double)count * step + start;
}

#include "simd/vector/PairRamps.inl"

// The samples past the last whole vector of one channel or a pair (y2 and
// x2 null: one), out of line as the ramp's are.
[[gnu::noinline]] void MultiplyConstantTail(float* y1, float* y2, const float* x1, const float* x2, int32_t from,
                                            int32_t count, float g) {
    for (int32_t i = from; i < count; ++i) y1[i] = x1[i] * g;
    if (y2 != nullptr) {
        for (int32_t i = from; i < count; ++i) y2[i] = x2[i] * g;
    }
}

// One channel times a held gain up to its last whole vector; answers where
// the tail begins (a stereo pair runs both channels in one pass instead, see
// VecMultiplyPair). The narrower builds take four
// vectors a step. In the AVX-512 build a vector is a whole cache line and
// each load is followed by its product's store, one line a step: four loads
// ahead of four stores measured 6% slower at 512 stereo frames and 0-8%
// slower past the first-level cache, by process.
inline int32_t MultiplyConstantChannel(float* y, const float* x, int32_t count, VF gv) {
    int32_t i = 0;
#if !defined(__AVX512F__)
    for (; i + 4 * kLanes <= count; i += 4 * kLanes) {
        const VF a0 = LoadF(x + i), a1 = LoadF(x + i + kLanes);
        const VF a2 = LoadF(x + i + 2 * kLanes), a3 = LoadF(x + i + 3 * kLanes);
        StoreF(y + i, a0 * gv);
        StoreF(y + i + kLanes, a1 * gv);
        StoreF(y + i + 2 * kLanes, a2 * gv);
        StoreF(y + i + 3 * kLanes, a3 * gv);
    }
#endif
    for (; i + kLanes <= count; i += kLanes) StoreF(y + i, LoadF(x + i) * gv);
    return i;
}

// The ramp of a pair stays out of line, so that a held gain's call takes
// none of its set-up. Blocks below 2^20 samples (every host block) are one
// piece; longer ones go on in pieces that keep the float lane index exact,
// each starting from its own value formed in double.
constexpr int32_t kRampPiece = 1 << 20;

template <bool kTwo>
[[gnu::noinline]] void MultiplyLongRamp(float* y1, float* y2, const float* x1, const float* x2, int32_t count,
                                        float start, float step) {
    constexpr int32_t kPiece = kRampPiece;
    for (int32_t at = 0; at < count; at += kPiece) {
        const float from = at == 0 ? start : (float)((double)at * step + start);
        const int32_t n = count - at < kPiece ? count - at : kPiece;
        MultiplyRampPiece<kTwo>(y1 + at, kTwo ? y2 + at : y2, x1 + at, kTwo ? x2 + at : x2, n, from, step);
    }
}

template <bool kTwo>
[[gnu::noinline]] void MultiplyRamp(float* y1, float* y2, const float* x1, const float* x2, int32_t count, float start,
                                    float step) {
    if (count <= kRampPiece) {
        MultiplyRampPiece<kTwo>(y1, y2, x1, x2, count, start, step);
        return;
    }
    MultiplyLongRamp<kTwo>(y1, y2, x1, x2, count, start, step);
}
#if defined(__AVX2__) && !defined(__AVX512F__)
// A pair's samples past its last whole vector (fewer than 8) where the build
// has no masks: four of each channel in one half-width vector first, then
// the last three at most one at a time (written out: a loop there would be
// vectorised again, with overlap tests longer than the samples), each
// channel's store before the other's load as the pair's loop orders them.
// The same products as one sample at a time.
[[gnu::noinline]] void MultiplyConstantPairTail(float* y1, float* y2, const float* x1, const float* x2, int32_t from,
                                                int32_t count, float g) {
    int32_t i = from;
    if (count - i >= 4) {
        const __m128 g4 = _mm_set1_ps(g);
        _mm_storeu_ps(y1 + i, _mm_mul_ps(_mm_loadu_ps(x1 + i), g4));
        _mm_storeu_ps(y2 + i, _mm_mul_ps(_mm_loadu_ps(x2 + i), g4));
        i += 4;
    }
    const auto one = [&](int32_t k) {
        y1[k] = x1[k] * g;
        y2[k] = x2[k] * g;
    };
    if (i < count) {
        one(i);
        if (i + 1 < count) {
            one(i + 1);
            if (i + 2 < count) one(i + 2);
        }
    }
}
#endif

// A held gain on a short pair, a vector of each channel a step: each
// channel's store comes before the other's load, as the two passes order
// them, so that an output over the other channel's input reads what it
// read there. The samples past the last whole vector take one masked vector
// a channel where the build has masks.
inline void MultiplyConstantShortPair(float* y1, float* y2, const float* x1, const float* x2, int32_t count, VF gv,
                                      float g) {
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        StoreF(y1 + i, LoadF(x1 + i) * gv);
        StoreF(y2 + i, LoadF(x2 + i) * gv);
    }
    if (i == count) return;
#if defined(__AVX512F__)
    const __mmask16 m = _cvtu32_mask16((1u << (count - i)) - 1u);
    _mm512_mask_storeu_ps(y1 + i, m, _mm512_maskz_mul_ps(m, _mm512_maskz_loadu_ps(m, x1 + i), (__m512)gv));
    _mm512_mask_storeu_ps(y2 + i, m, _mm512_maskz_mul_ps(m, _mm512_maskz_loadu_ps(m, x2 + i), (__m512)gv));
#elif defined(__AVX2__)
    MultiplyConstantPairTail(y1, y2, x1, x2, i, count, g);
#else
    MultiplyConstantTail(y1, y2, x1, x2, i, count, g);
#endif
}

// A held gain on one channel or a pair, out of line as the ramp is: the
// call itself then only chooses, and a ramp's call saves no registers for
// the held gain's loops.
[[gnu::noinline]] void MultiplyConstantPair(float* y1, float* y2, const float* x1, const float* x2, int32_t count,
                                            float g) {
    const VF gv = BroadcastF(g);
    const bool two = y2 != nullptr && x2 != nullptr;
    const int32_t tail = MultiplyConstantChannel(y1, x1, count, gv);
    if (two) MultiplyConstantChannel(y2, x2, count, gv);
    // Last, so that a block of whole vectors calls nothing and saves nothing.
    if (tail < count) MultiplyConstantTail(y1, two ? y2 : nullptr, x1, two ? x2 : nullptr, tail, count, g);
}

#if defined(__AVX2__)
// From this length a held pair streams from the second-level cache (in and
// out, 32 KiB at 2048 stereo frames, 64 KiB at 4096): there the wide builds
// load a channel's next cache line before storing its last one. Below it,
// where the pair stays in the first-level cache, loads ahead of the stores
// measured 3-8% slower than each load followed by its store (512 and 1024
// stereo frames); at 2048 the two measured alike.
constexpr int32_t kStreamingPair = 2048;
constexpr int32_t kLineFloats = 64 / int32_t(sizeof(float));
constexpr int32_t kLineVectors = kLineFloats / kLanes;

// Whether the first output and the second input share no sample: only then
// may the second channel's next line be read before the first channel's
// line there is written (where they are one buffer, the second channel
// reads what the first wrote, as two passes do).
inline bool FirstOutputClearOfSecondInput(const float* y1, const float* x2, int32_t count) {
    const uintptr_t y = reinterpret_cast<uintptr_t>(y1), x = reinterpret_cast<uintptr_t>(x2);
    const uintptr_t bytes = uintptr_t(count) * sizeof(float);
    return y + bytes <= x || x + bytes <= y;
}

// A held gain on a long pair, a cache line of each channel a step, each
// step's stores after the next step's loads: a missing line's load starts a
// step before the stores of the line ahead of it wait on theirs, and on
// buffers a multiple of 4 KiB apart no load follows a store to its own
// offset within 4 KiB (each load of the second channel otherwise follows
// the first channel's store there). Measured alone, 1.5-2.5% faster than
// each load followed by its store from 3072 to 16384 stereo frames, on
// channels spaced apart and 16 KiB apart. Needs whole lines for two steps at
// least; answers where the rest begins (less than a line).
inline int32_t MultiplyConstantLinesAhead(float* y1, float* y2, const float* x1, const float* x2, int32_t count,
                                          VF gv) {
    VF a[kLineVectors], c[kLineVectors];
    for (int32_t k = 0; k < kLineVectors; ++k) {
        a[k] = LoadF(x1 + k * kLanes);
        c[k] = LoadF(x2 + k * kLanes);
    }
    int32_t i = 0;
    for (; i + 2 * kLineFloats <= count; i += kLineFloats) {
        VF nextA[kLineVectors], nextC[kLineVectors];
        for (int32_t k = 0; k < kLineVectors; ++k) {
            nextA[k] = LoadF(x1 + i + kLineFloats + k * kLanes);
            nextC[k] = LoadF(x2 + i + kLineFloats + k * kLanes);
        }
        for (int32_t k = 0; k < kLineVectors; ++k) StoreF(y1 + i + k * kLanes, a[k] * gv);
        for (int32_t k = 0; k < kLineVectors; ++k) StoreF(y2 + i + k * kLanes, c[k] * gv);
        for (int32_t k = 0; k < kLineVectors; ++k) {
            a[k] = nextA[k];
            c[k] = nextC[k];
        }
    }
    for (int32_t k = 0; k < kLineVectors; ++k) StoreF(y1 + i + k * kLanes, a[k] * gv);
    for (int32_t k = 0; k < kLineVectors; ++k) StoreF(y2 + i + k * kLanes, c[k] * gv);
    return i + kLineFloats;
}

// A held pair streamed a line ahead, then its last samples in the short
// pair's pass; out of line as the long pair is.
[[gnu::noinline]] void MultiplyConstantStreamingPair(float* y1, float* y2, const float* x1, const float* x2,
                                                     int32_t count, float g) {
    const VF gv = BroadcastF(g);
    const int32_t i = MultiplyConstantLinesAhead(y1, y2, x1, x2, count, gv);
    if (i < count) MultiplyConstantShortPair(y1 + i, y2 + i, x1 + i, x2 + i, count - i, gv, g);
}
#endif

// A held gain on a pair runs both channels in one pass: it measured 2-4%
// faster than a channel after the other at 512 and 4096 stereo frames on
// channels spaced apart; a plain loop's two shapes measured the same on
// channels exactly 16 KiB apart, a common host layout where each load of one
// channel follows a store of the other at the same address modulo 4 KiB (one
// pass 3-10% faster there, in every process). The wide builds stream a pair
// past the first-level cache a line ahead where its buffers allow instead
// (MultiplyConstantStreamingPair).
#if defined(__AVX2__)
// A pair of the streamed length whose buffers do not allow the stream: the
// one pass, out of line as the streamed pass is, so that neither loop takes
// the other's set-up.
[[gnu::noinline]] void MultiplyConstantLongPass(float* y1, float* y2, const float* x1, const float* x2, int32_t count,
                                                float g) {
    MultiplyConstantShortPair(y1, y2, x1, x2, count, BroadcastF(g), g);
}
// A held pair of the streamed length at least: streamed, or the one pass.
// Each shape is a function of its own that the choice jumps to, so that the
// pair entry's own code (where its in-line loop lies on its cache lines)
// stays as it was.
[[gnu::noinline]] void MultiplyConstantLongPair(float* y1, float* y2, const float* x1, const float* x2, int32_t count,
                                                float g) {
    if (FirstOutputClearOfSecondInput(y1, x2, count)) {
        MultiplyConstantStreamingPair(y1, y2, x1, x2, count, g);
    } else {
        MultiplyConstantLongPass(y1, y2, x1, x2, count, g);
    }
}
#endif

// The stereo pair entries start on a cache line of their own: a steady
// module block is little more than one of them, and where the code before
// them happens to end would otherwise move their loops' placement.
[[gnu::aligned(64)]] void VecMultiplyPair(float* y1, float* y2, const float* x1, const float* x2, int32_t count,
                                          float g) {
#if defined(__AVX2__)
    // One unsigned test takes every pair shorter than the streamed length
    // (host blocks of 512 and 1024 frames too): its loop needs no saved
    // register and runs in line here, with no jump past the entry. Empty
    // and streamed blocks go on past it.
    if (uint32_t(count) - 1u < uint32_t(kStreamingPair - 1)) {
        MultiplyConstantShortPair(y1, y2, x1, x2, count, BroadcastF(g), g);
    } else if (count > 0) {
        MultiplyConstantLongPair(y1, y2, x1, x2, count, g);
    }
#else
    if (count > 0) MultiplyConstantShortPair(y1, y2, x1, x2, count, BroadcastF(g), g);
#endif
}

[[gnu::aligned(64)]] void VecMultiplyPairRamp(float* y1, float* y2, const float* x1, const float* x2, int32_t count,
                                              float start, float step) {
    // A short pair's ramp in line as well: its loop, too, needs no saved
    // register, and a moved gain's block skips a call.
    if (uint32_t(count) - 1u < uint32_t(kShortPair)) [[likely]] {
        MultiplyRampPiece<true>(y1, y2, x1, x2, count, start, step);
    } else if (count > 0) {
        MultiplyRamp<true>(y1, y2, x1, x2, count, start, step);
    }
}

void VecMultiplyRampPair(float* y1, float* y2, const float* x1, const float* x2, int32_t count, float start,
                         float step) {
    if (count <= 0) return;
    const bool two = y2 != nullptr && x2 != nullptr;
    if (step == 0.0f) {
        if (two) {
            VecMultiplyPair(y1, y2, x1, x2, count, start);
        } else {
            MultiplyConstantPair(y1, y2, x1, x2, count, start);
        }
        return;
    }
    if (two) {
        VecMultiplyPairRamp(y1, y2, x1, x2, count, start, step);
    } else {
        MultiplyRamp<false>(y1, y2, x1, x2, count, start, step);
    }
}

void VecAddScaled(float* y, const float* x, int32_t count, float a) {
    ForEach2(y, x, y, count, [a](auto xv, auto yv) { return xv * a + yv; });
}

void VecAddScaledRamp(float* y, const float* x, int32_t count, double start, double step) {
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) StoreF(y + i, RampF(start, step, i) * LoadF(x + i) + LoadF(y + i));
    for (; i < count; ++i) y[i] = RampF1(start, step, i) * x[i] + y[i];
}

void VecOffsetScale(float* y, const float* x, int32_t count, float offset, float scale) {
    ForEach1(y, x, count, [=](auto v) { return (v + offset) * scale; });
}

void VecOffsetScaleClamp(float* y, const float* x, int32_t count, float offset, float scale, float lo, float hi) {
    ForEach1(y, x, count, [=](auto v) {
        using T = decltype(v);
        return Max(Min((v + offset) * scale, T{} + hi), T{} + lo);
    });
}

void VecScaleOffset(float* y, const float* x, int32_t count, float scale, float offset) {
    ForEach1(y, x, count, [=](auto v) { return v * scale + offset; });
}

// The two-output kernels write y1 then y2 per step; the inputs of a step are
// read first, so y1 or y2 may be an input buffer.
template <typename Op>
inline void ForEachTwoOutputs(float* y1, float* y2, const float* a, const float* b, int32_t count, Op op) {
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const VF av = LoadF(a + i), bv = LoadF(b + i), y1v = LoadF(y1 + i), y2v = LoadF(y2 + i);
        VF r1 = y1v, r2 = y2v;
        op(av, bv, r1, r2);
        StoreF(y1 + i, r1);
        StoreF(y2 + i, r2);
    }
    for (; i < count; ++i) {
        float r1 = y1[i], r2 = y2[i];
        op(a[i], b[i], r1, r2);
        y1[i] = r1;
        y2[i] = r2;
    }
}

void VecScaleToTwo(float* y1, float* y2, const float* x, int32_t count, float g) {
    ForEachTwoOutputs(y1, y2, x, x, count, [g](auto xv, auto, auto& r1, auto& r2) { r1 = r2 = xv * g; });
}

void VecAddScaledToTwo(float* y1, float* y2, const float* x, int32_t count, float g) {
    ForEachTwoOutputs(y1, y2, x, x, count, [g](auto xv, auto, auto& r1, auto& r2) {
        r1 = xv * g + r1;
        r2 = xv * g + r2;
    });
}

void VecMultiplyToTwo(float* y1, float* y2, const float* a, const float* b, int32_t count) {
    ForEachTwoOutputs(y1, y2, a, b, count, [](auto av, auto bv, auto& r1, auto& r2) { r1 = r2 = av * bv; });
}

void VecAddProductToTwo(float* y1, float* y2, const float* a, const float* b, int32_t count) {
    ForEachTwoOutputs(y1, y2, a, b, count, [](auto av, auto bv, auto& r1, auto& r2) {
        r1 = av * bv + r1;
        r2 = av * bv + r2;
    });
}

void VecMultiplyScaled(float* y, const float* a, const float* b, int32_t count, float g) {
    ForEach2(y, a, b, count, [g](auto av, auto bv) { return (av * g) * bv; });
}

void VecAddProductScaled(float* y, const float* a, const float* b, int32_t count, float g) {
    ForEach3(y, a, b, y, count, [g](auto av, auto bv, auto yv) { return (av * g) * bv + yv; });
}

void VecFourthPower(float* y, const float* x, int32_t count) {
    ForEach1(y, x, count, [](auto v) { return (v * v) * (v * v); });
}

void VecDivide(float* y, const float* a, const float* b, int32_t count) {
    ForEach2(y, a, b, count, [](auto av, auto bv) { return av / bv; });
}

void VecAdd(float* y, const float* x, int32_t count) {
    ForEach2(y, y, x, count, [](auto yv, auto xv) { return yv + xv; });
}

void VecSplitTruncate(int32_t* n, float* f, const float* x, int32_t count) {
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const VF v = LoadF(x + i);
        const VI whole = TruncI(v);
        StoreI(n + i, whole);
        StoreF(f + i, v - ToFloat(whole));
    }
    for (; i < count; ++i) {
        const float v = x[i];
        n[i] = TruncI(v);
        f[i] = v - ToFloat(n[i]);
    }
}

void VecSwap(float* a, float* b, int32_t count) {
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const VF av = LoadF(a + i), bv = LoadF(b + i);
        StoreF(a + i, bv);
        StoreF(b + i, av);
    }
    for (; i < count; ++i) {
        const float t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

void VecMultiplyGeometric(float* y, const float* x, int32_t count, double ratio) {
    // Each factor depends on the one before: a scalar loop in every build.
    double factor = 1.0;
    for (int32_t i = 0; i < count; ++i) {
        y[i] = (float)((double)x[i] * factor);
        factor *= ratio;
    }
}
