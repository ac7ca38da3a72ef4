// FIR, gathers, de-interleaving, complex multiply, channel power sums, matrix
// product and box average; one body for every build (see Lanes.inl).

int32_t VecFirAccumulate(const float* x, float* y, int32_t count, const float* taps, int32_t tapCount) {
    // x[-1] .. x[-(tapCount - 1)] are the caller's history; x and y never
    // overlap. One broadcast tap times one unaligned load per block of outputs;
    // four blocks at a time keep four independent chains of multiply-adds.
    constexpr int kBlocks = 4;
    int32_t j = 0;
    for (; j + kBlocks * kLanes <= count; j += kBlocks * kLanes) {
        VF acc[kBlocks];
        for (int b = 0; b < kBlocks; ++b) acc[b] = LoadF(y + j + b * kLanes);
        for (int32_t k = 0; k < tapCount; ++k) {
            const float h = taps[k];
            for (int b = 0; b < kBlocks; ++b) acc[b] = LoadF(x + j + b * kLanes - k) * h + acc[b];
        }
        for (int b = 0; b < kBlocks; ++b) StoreF(y + j + b * kLanes, acc[b]);
    }
    for (; j + kLanes <= count; j += kLanes) {
        VF acc = LoadF(y + j);
        for (int32_t k = 0; k < tapCount; ++k) acc = LoadF(x + j - k) * taps[k] + acc;
        StoreF(y + j, acc);
    }
    for (; j < count; ++j) {
        float acc = y[j];
        for (int32_t k = 0; k < tapCount; ++k) acc = x[j - k] * taps[k] + acc;
        y[j] = acc;
    }
    return tapCount;
}

namespace {

#if defined(__AVX2__) && !defined(__AVX512F__)
// Lane-crossing shuffles are slow on processors that split 256-bit work in
// halves, so each 128-bit half decimates its own run of samples: the low
// half from lo, the high half from hi, halving within the halves only.
typedef float VQ __attribute__((vector_size(16)));

template <int S>
inline VF DecimatedHalves(const float* lo, const float* hi) {
    if constexpr (S == 1) {
        VQ a, b;
        __builtin_memcpy(&a, lo, sizeof a);
        __builtin_memcpy(&b, hi, sizeof b);
        return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
    } else {
        const VF a = DecimatedHalves<S / 2>(lo, hi), b = DecimatedHalves<S / 2>(lo + S / 2 * 4, hi + S / 2 * 4);
        return __builtin_shufflevector(a, b, 0, 2, 8, 10, 4, 6, 12, 14);
    }
}

// Every S-th float of S consecutive vectors.
template <int S>
inline VF Decimated(const float* x) {
    return DecimatedHalves<S>(x, x + 4 * S);
}
#else
// Every S-th float of S consecutive vectors, by halving S times.
template <int S>
inline VF Decimated(const float* x) {
    if constexpr (S == 1)
        return LoadF(x);
    else
        return EvenLanes(Decimated<S / 2>(x), Decimated<S / 2>(x + S / 2 * kLanes));
}
#endif

// Strides 2, 4 and 8 by whole-vector rearrangement. The loads of one output
// vector end on the samples after its last one, so the loop stops one vector
// early and never reads past x[S (count - 1)].
template <int S, bool kAdd>
int32_t DecimateVectors(float* y, const float* x, int32_t count) {
    int32_t i = 0;
    for (; i + kLanes < count; i += kLanes) {
        const VF v = Decimated<S>(x + (int64_t)S * i);
        StoreF(y + i, kAdd ? LoadF(y + i) + v : v);
    }
    return i;
}

// Strides of 16 and more put every sample on a cache line of its own:
// hardware gathers of eight, two per main step, in the AVX-512 build. The
// AVX2 build keeps the scalar loop: on processors that run 256-bit work in
// halves its gathers are microcoded and slower than single loads.
template <bool kAdd>
int32_t GatherVectors(float* y, const float* x, int32_t count, int32_t stride) {
    int32_t i = 0;
#if defined(__AVX512F__)
    const __m256i index = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(stride));
    const auto eight = [&](int32_t at) {
        __m256 v = _mm256_i32gather_ps(x + (int64_t)at * stride, index, 4);
        if constexpr (kAdd) v = _mm256_add_ps(_mm256_loadu_ps(y + at), v);
        _mm256_storeu_ps(y + at, v);
    };
    for (; i + 16 <= count; i += 16) {
        eight(i);
        eight(i + 8);
    }
    for (; i + 8 <= count; i += 8) eight(i);
#else
    (void)y, (void)x, (void)count, (void)stride;
#endif
    return i;
}

// Any 32-bit stride, zero and negative included; the index is formed in 64
// bits so that long blocks with large strides do not overflow.
template <bool kAdd>
void Gather(float* y, const float* x, int32_t count, int32_t stride) {
    if (stride == 1) {
        ForEach2(y, y, x, count, [](auto yv, auto xv) {
            if constexpr (kAdd)
                return yv + xv;
            else
                return xv;
        });
        return;
    }
    int32_t i = 0;
    switch (stride) {
        case 2: i = DecimateVectors<2, kAdd>(y, x, count); break;
        case 4: i = DecimateVectors<4, kAdd>(y, x, count); break;
        case 8: i = DecimateVectors<8, kAdd>(y, x, count); break;
        case 16:
        case 32:
        case 64:
        case 128:
        case 256: i = GatherVectors<kAdd>(y, x, count, stride); break;
        default: break;
    }
    for (; i < count; ++i) {
        const float v = x[(int64_t)i * stride];
        y[i] = kAdd ? y[i] + v : v;
    }
}

}  // namespace

void VecGatherStrided(float* y, const float* x, int32_t count, int32_t stride) { Gather<false>(y, x, count, stride); }

void VecGatherStridedAdd(float* y, const float* x, int32_t count, int32_t stride) { Gather<true>(y, x, count, stride); }

void VecDeinterleave2(float* even, float* odd, const float* x, int32_t floatCount) {
    const int32_t pairs = floatCount > 1 ? floatCount / 2 : 0;
    int32_t i = 0;
    for (; i + kLanes <= pairs; i += kLanes) {
        const VF a = LoadF(x + 2 * i), b = LoadF(x + 2 * i + kLanes);
        StoreF(even + i, EvenLanes(a, b));
        StoreF(odd + i, OddLanes(a, b));
    }
    for (; i < pairs; ++i) {
        even[i] = x[2 * i];
        odd[i] = x[2 * i + 1];
    }
}

void VecComplexMultiplyConj(float* out, const float* a, const float* b, int32_t complexCount) {
    // out may be a or b or both: each element's inputs are read first.
    for (int32_t i = 0; i < complexCount; ++i) {
        const float ar = a[2 * i], ai = a[2 * i + 1], br = b[2 * i], bi = b[2 * i + 1];
        out[2 * i] = ar * br + ai * bi;
        // Both products rounded before the difference in every build, so that
        // a times conj(a), the power spectrum callers form in place, has exactly
        // zero imaginary parts.
        out[2 * i + 1] = Rounded(ai * br) - Rounded(ar * bi);
    }
}

namespace {

template <bool kScaled>
void PowerSum(float* out, const float* const* channels, int32_t channelCount, int32_t count, float scale) {
    if (count <= 0 || channelCount <= 0) return;
    const float* ch0 = channels[0];
    if (channelCount == 1) {
        ForEach1(out, ch0, count, [=](auto v) {
            if constexpr (kScaled)
                return (v * v) * scale;
            else
                return v * v;
        });
        return;
    }
    if (channelCount == 2) {
        ForEach2(out, ch0, channels[1], count, [=](auto a, auto b) {
            if constexpr (kScaled)
                return (b * b + a * a) * scale;
            else
                return b * b + a * a;
        });
        return;
    }
    // Three or more: square channel 0 into out, add the others' squares, then
    // scale; out may be channel 0 but no later channel.
    ForEach1(out, ch0, count, [](auto v) { return v * v; });
    for (int32_t c = 1; c < channelCount; ++c)
        ForEach2(out, out, channels[c], count, [](auto o, auto v) { return v * v + o; });
    if constexpr (kScaled) ForEach1(out, out, count, [=](auto v) { return v * scale; });
}

}  // namespace

void VecChannelPowerSum(float* out, const float* const* channels, int32_t channelCount, int32_t count) {
    PowerSum<false>(out, channels, channelCount, count, 1.0f);
}

void VecChannelPowerSumScaled(float* out, const float* const* channels, int32_t channelCount, int32_t count,
                              float scale) {
    PowerSum<true>(out, channels, channelCount, count, scale);
}

void VecMatrixMultiply(float* c, const float* a, const float* b, int32_t n) {
    // Row i of c accumulates a[i][k] times row k of b; c never overlaps a or b.
    for (int32_t i = 0; i < n; ++i) {
        float* row = c + (int64_t)i * n;
        for (int32_t j = 0; j < n; ++j) row[j] = 0.0f;
        for (int32_t k = 0; k < n; ++k) {
            const float aik = a[(int64_t)i * n + k];
            ForEach2(row, row, b + (int64_t)k * n, n, [=](auto r, auto bv) { return bv * aik + r; });
        }
    }
}

void VecBoxAverage(float* y, const float* x, int32_t count, int32_t width, bool clampNegative) {
    if (count <= 0 || width < 1) return;
    // The window of output i is x[i - lead] .. x[i + reach - 1], samples
    // outside the block counting as zero; two running sums in double.
    const int32_t lead = width / 2, reach = width - lead;
    double before = 0.0, after = 0.0;
    for (int32_t k = 0; k < reach && k < count; ++k) after += x[k];
    for (int32_t i = 0; i < count; ++i) {
        y[i] = (float)(before + after);
        before += x[i];
        if (i - lead >= 0) before -= x[i - lead];
        after -= x[i];
        if (i + reach < count) after += x[i + reach];
    }
    // The edges are divided by the full width too, so they fall off to zero.
    const float scale = (float)(1.0 / width);
    ForEach1(y, y, count, [=](auto v) { return v * scale; });
    if (clampNegative) ForEach1(y, y, count, [](auto v) { return v < 0.0f ? decltype(v){} : v; });
}
