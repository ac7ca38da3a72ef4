// A pair's gain ramp, included inside a build's namespace after Lanes.inl:
// by the vector kernels, and by the moved gain's entry, which runs a short
// pair's ramp in line. Its fused steps are written as such (MulAddF), so it
// rounds alike in a file that fuses on its own and in one that does not.

// 0, 1, 2, ... in the lanes of a float vector, loaded whole: filling the
// lanes one by one costs a wide build a masked insert per lane on every call.
inline VF LaneIndexF() {
    alignas(64) static constexpr float kIndex[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    return LoadF(kIndex);
}

// The samples past a ramp piece's last whole vector, out of line: the
// compiler vectorises such a loop with checks and spills of its own, which a
// block of whole vectors (every host block) would otherwise set up and save
// registers for on every call.
template <bool kTwo>
[[gnu::noinline]] void MultiplyRampTail(float* y1, float* y2, const float* x1, const float* x2, int32_t from,
                                        int32_t count, float start, float step) {
    for (int32_t i = from; i < count; ++i) {
        const float g = MulAddF((float)i, step, start);
        y1[i] = x1[i] * g;
        if (kTwo) y2[i] = x2[i] * g;
    }
}

// One piece of VecMultiplyRampPair: lane indices are whole numbers in
// float, exact for any piece length below 2^24. Two vectors per step, each
// with its own index, so that the additions moving the indices on do not
// chain from one vector to the next; the gains are formed once for both
// channels.
template <bool kTwo>
inline void MultiplyRampPiece(float* y1, float* y2, const float* x1, const float* x2, int32_t count, float start,
                              float step) {
    VF index0 = LaneIndexF();
    VF index1 = index0 + (float)kLanes;
    const VF a = BroadcastF(start), d = BroadcastF(step), advance = SplatF((float)(2 * kLanes));
    // The whole steps' end, known before the loop: its test is one compare
    // a step, with no trip count worked out ahead.
    const int32_t steps = count & ~(2 * kLanes - 1);
    int32_t i = 0;
    for (; i < steps; i += 2 * kLanes) {
        const VF g0 = MulAddF(index0, d, a), g1 = MulAddF(index1, d, a);
        StoreF(y1 + i, LoadF(x1 + i) * g0);
        StoreF(y1 + i + kLanes, LoadF(x1 + i + kLanes) * g1);
        if (kTwo) {
            StoreF(y2 + i, LoadF(x2 + i) * g0);
            StoreF(y2 + i + kLanes, LoadF(x2 + i + kLanes) * g1);
        }
        index0 += advance;
        index1 += advance;
    }
    if (i + kLanes <= count) {
        const VF g = MulAddF(index0, d, a);
        StoreF(y1 + i, LoadF(x1 + i) * g);
        if (kTwo) StoreF(y2 + i, LoadF(x2 + i) * g);
        i += kLanes;
        index0 = index1;
    }
    if (i == count) return;
#if defined(__AVX512F__)
    // One masked vector a channel: the lanes' indices are the samples' own,
    // so the gains are the scalar tail's (fused alike).
    const __mmask16 m = _cvtu32_mask16((1u << (count - i)) - 1u);
    const __m512 g = (__m512)MulAddF(index0, d, a);
    _mm512_mask_storeu_ps(y1 + i, m, _mm512_maskz_mul_ps(m, _mm512_maskz_loadu_ps(m, x1 + i), g));
    if (kTwo) _mm512_mask_storeu_ps(y2 + i, m, _mm512_maskz_mul_ps(m, _mm512_maskz_loadu_ps(m, x2 + i), g));
#else
    MultiplyRampTail<kTwo>(y1, y2, x1, x2, i, count, start, step);
#endif
}

// A pair up to this length runs both channels in one loop: on short host
// blocks the second pass's loop set-up and its checks after the whole
// vectors cost more than the stores (64 stereo frames measured ~0.7 of two
// passes) in line; longer pairs run the same one pass out of line.
constexpr int32_t kShortPair = 256;
