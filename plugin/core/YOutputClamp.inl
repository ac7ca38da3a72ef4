// The body of the output clamp's builds, included inside each build's
// namespace after the lanes.

// Running bounds on the samples' magnitude bits over a channel or a list of
// them. The magnitudes' bit patterns order as the magnitudes do, and every
// NaN's lies above infinity's, so one integer bound answers for the limit
// and for NaN alike. Four running bounds keep the loads from waiting on one
// chain; the lanes are looked at once at the end, since a sample beyond the
// limit is rare and stopping early would buy nothing.
//   kUnion: the bits ORed together, the sign masked once at the end: one
// step a vector. Every magnitude's bits are a subset of the union's, so a
// union within the limit proves every sample within it; a union beyond it
// proves nothing (0.5 and 65536 together read as infinity), and the exact
// maxima must answer. A sounding block whose samples all lie below 2 in
// magnitude, nearly every one, has a union below 2 as well.
//   Otherwise: the exact running maxima of the magnitudes' bits.
template <bool kUnion>
struct MagnitudeBounds {
    VI top0{}, top1{}, top2{}, top3{};
    int32_t tail = 0;  // of the samples past the last whole vector

    static VI Take(VI top, VF v) {
        if constexpr (kUnion) {
            return top | (VI)v;
        } else {
            return Max(top, (VI)v & 0x7FFFFFFF);
        }
    }
    void TakeSample(float v) {
        const int32_t bits = __builtin_bit_cast(int32_t, v);
        if constexpr (kUnion) {
            tail |= bits;
        } else {
            tail = (bits & 0x7FFFFFFF) > tail ? bits & 0x7FFFFFFF : tail;
        }
    }

    void Add(const float* x, int32_t count) {
        if (count < kLanes) {
            for (int32_t i = 0; i < count; ++i) TakeSample(x[i]);
            return;
        }
        // A bound taken twice is the same bound, so the loads may overlap:
        // one at the start, whole vectors from the first address aligned to
        // a vector (a host's buffer is often aligned to less, and then every
        // load that straddles two cache lines costs two), and one that ends
        // at the last sample.
        top1 = Take(top1, LoadF(x));
        top2 = Take(top2, LoadF(x + count - kLanes));
        int32_t i = int32_t(((0 - reinterpret_cast<uintptr_t>(x)) & (sizeof(VF) - 1)) / sizeof(float));
        for (; i + 4 * kLanes <= count; i += 4 * kLanes) {
            top0 = Take(top0, LoadF(x + i));
            top1 = Take(top1, LoadF(x + i + kLanes));
            top2 = Take(top2, LoadF(x + i + 2 * kLanes));
            top3 = Take(top3, LoadF(x + i + 3 * kLanes));
        }
        for (; i + kLanes <= count; i += kLanes) {
            top0 = Take(top0, LoadF(x + i));
        }
    }

    // Whether no magnitude bound lies above limitBits: the lanes compared
    // at once and their signs read as one mask, in place of a chain of
    // shuffles that finds the largest lane.
    bool NoneAbove(int32_t limitBits) const {
        VI top;
        if constexpr (kUnion) {
            top = ((top0 | top1) | (top2 | top3)) & 0x7FFFFFFF;
        } else {
            top = Max(Max(top0, top1), Max(top2, top3));
        }
#if defined(__AVX512F__)
        const bool any = _mm512_cmpgt_epi32_mask((__m512i)top, _mm512_set1_epi32(limitBits)) != 0;
#elif defined(__AVX2__)
        const bool any = _mm256_movemask_ps((__m256)(top > limitBits)) != 0;
#else
        const bool any = _mm_movemask_ps((__m128)(top > limitBits)) != 0;
#endif
        return !any && (tail & 0x7FFFFFFF) <= limitBits;
    }
};

using MagnitudeUnion = MagnitudeBounds<true>;
using MagnitudeTops = MagnitudeBounds<false>;

// Whether every sample the scan hands its bounds lies within the limit's
// bits: the union's one step a vector, and the exact maxima (loads again)
// only where the union reaches past the limit.
template <typename Scan>
inline bool AllWithinBits(int32_t limitBits, Scan scan) {
    MagnitudeUnion any;
    scan(any);
    if (any.NoneAbove(limitBits)) return true;
    MagnitudeTops tops;
    scan(tops);
    return tops.NoneAbove(limitBits);
}

// Whether every sample of x lies within [-limit, limit] (NaN does not).
// Loads only: a sounding block is nearly always within the limit, and then
// the clamp need not store anything, which halves its memory traffic.
inline bool AllWithin(const float* x, int32_t count, float limit) {
    if (!(limit >= 0.0f)) return count <= 0;
    return AllWithinBits(__builtin_bit_cast(int32_t, limit), [x, count](auto& bounds) { bounds.Add(x, count); });
}

bool AllSamplesWithin(const float* x, int32_t count, float limit) { return AllWithin(x, count, limit); }

void ClampZeroingNaN(float* x, int32_t count, float limit) {
    // Within the limit the clamp changes nothing (an end value maps onto
    // itself), so such a block is left as it is.
    if (AllWithin(x, count, limit)) return;
    // NaN lanes are masked to 0 first; the limit arrives at run time, so the
    // selects map onto max and min.
    ForEach1(x, x, count, [limit](auto v) {
        using T = decltype(v);
        if constexpr (sizeof(T) == sizeof(float)) {
            v = v == v ? v : 0.0f;
        } else {
            v = (T)((VI)v & (v == v));
        }
        return Min(Max(v, T{} - limit), T{} + limit);
    });
}

// Adds from into to, watching the sums' bits as they are stored (each sum
// rounded once, as the plain add).
inline void AddWatching(float* to, const float* from, int32_t count, MagnitudeUnion& tops) {
    int32_t i = 0;
    for (; i + 4 * kLanes <= count; i += 4 * kLanes) {
        const VF s0 = LoadF(to + i) + LoadF(from + i);
        const VF s1 = LoadF(to + i + kLanes) + LoadF(from + i + kLanes);
        const VF s2 = LoadF(to + i + 2 * kLanes) + LoadF(from + i + 2 * kLanes);
        const VF s3 = LoadF(to + i + 3 * kLanes) + LoadF(from + i + 3 * kLanes);
        StoreF(to + i, s0);
        StoreF(to + i + kLanes, s1);
        StoreF(to + i + 2 * kLanes, s2);
        StoreF(to + i + 3 * kLanes, s3);
        tops.top0 = tops.Take(tops.top0, s0);
        tops.top1 = tops.Take(tops.top1, s1);
        tops.top2 = tops.Take(tops.top2, s2);
        tops.top3 = tops.Take(tops.top3, s3);
    }
    for (; i + kLanes <= count; i += kLanes) {
        const VF s = LoadF(to + i) + LoadF(from + i);
        StoreF(to + i, s);
        tops.top0 = tops.Take(tops.top0, s);
    }
    for (; i < count; ++i) {
        const float s = to[i] + from[i];
        to[i] = s;
        tops.TakeSample(s);
    }
}

// Adds from into to, then clamps the sums as ClampZeroingNaN does, with
// one pass over the samples in the usual case: the clamp's own scan runs
// only when the sums' union of bits reaches past the limit.
void AddClampingZeroingNaN(float* to, const float* from, int32_t count, float limit) {
    MagnitudeUnion tops;
    AddWatching(to, from, count, tops);
    if (!(limit >= 0.0f) || !tops.NoneAbove(__builtin_bit_cast(int32_t, limit))) ClampZeroingNaN(to, count, limit);
}

// As AddClampingZeroingNaN over two runs of to, first into its first
// firstCount samples and rest into the restCount after them, with one look
// at the lanes for both: the clamp works sample by sample, so clamping the
// two runs as one leaves what clamping each would.
void AddPiecesClampingZeroingNaN(float* to, const float* first, int32_t firstCount, const float* rest,
                                 int32_t restCount, float limit) {
    MagnitudeUnion tops;
    AddWatching(to, first, firstCount, tops);
    AddWatching(to + firstCount, rest, restCount, tops);
    if (!(limit >= 0.0f) || !tops.NoneAbove(__builtin_bit_cast(int32_t, limit))) {
        ClampZeroingNaN(to, firstCount + restCount, limit);
    }
}

// Every channel of a block through the clamp: one scan of all of them with
// one look at the lanes, and the clamp's stores only in a block that holds
// a sample beyond the limit.
void ClampChannelsZeroingNaN(float* const* channels, int32_t channelCount, int32_t count, float limit) {
    if (limit >= 0.0f && AllWithinBits(__builtin_bit_cast(int32_t, limit), [channels, channelCount, count](auto& b) {
            for (int32_t c = 0; c < channelCount; ++c) b.Add(channels[c], count);
        })) {
        return;
    }
    for (int32_t c = 0; c < channelCount; ++c) ClampZeroingNaN(channels[c], count, limit);
}

// Writes zeros over each output while it looks at its input, in one pass
// per pair (no output may overlap an input); true when the inputs' union of
// bits proves every sample's magnitude below `below`. An asleep plug-in's
// silent input is nearly always plain zeros or a tail far below the
// threshold, and its output is zeroed anyway. Four vectors a step keep the
// loop's own count and branch to a quarter of the stores.
// A host's buffer is often aligned to less than a vector (malloc gives 16
// bytes), and a store that straddles two cache lines costs about two: the
// steps start at the output's first address aligned to a vector, with one
// vector before them and one that ends at the last sample. Zeros written
// twice and bits ORed twice change nothing, so they may overlap.
bool ZeroWhileScanning(const float* const* from, float* const* to, int32_t channels, int32_t count, float below) {
    MagnitudeUnion any;
    for (int32_t c = 0; c < channels; ++c) {
        const float* in = from[c];
        float* out = to[c];
        if (count < kLanes) {
            for (int32_t i = 0; i < count; ++i) {
                any.TakeSample(in[i]);
                out[i] = 0.0f;
            }
            continue;
        }
        any.top1 = any.Take(any.top1, LoadF(in));
        StoreF(out, VF{});
        any.top2 = any.Take(any.top2, LoadF(in + count - kLanes));
        StoreF(out + count - kLanes, VF{});
        int32_t i = int32_t(((0 - reinterpret_cast<uintptr_t>(out)) & (sizeof(VF) - 1)) / sizeof(float));
        for (; i + 4 * kLanes <= count; i += 4 * kLanes) {
            any.top0 = any.Take(any.top0, LoadF(in + i));
            any.top1 = any.Take(any.top1, LoadF(in + i + kLanes));
            any.top2 = any.Take(any.top2, LoadF(in + i + 2 * kLanes));
            any.top3 = any.Take(any.top3, LoadF(in + i + 3 * kLanes));
            StoreF(out + i, VF{});
            StoreF(out + i + kLanes, VF{});
            StoreF(out + i + 2 * kLanes, VF{});
            StoreF(out + i + 3 * kLanes, VF{});
        }
        for (; i + kLanes <= count; i += kLanes) {
            any.top0 = any.Take(any.top0, LoadF(in + i));
            StoreF(out + i, VF{});
        }
    }
    // Plain zeros, nearly every asleep block's, answer in one test of the
    // lanes; else below a positive bound is at or under the bits just
    // beneath its own.
    const VI lanes = ((any.top0 | any.top1) | (any.top2 | any.top3)) & 0x7FFFFFFF;
#if defined(__AVX512F__)
    const bool lanesZero = _mm512_test_epi32_mask((__m512i)lanes, (__m512i)lanes) == 0;
#elif defined(__AVX2__)
    const bool lanesZero = _mm256_testz_si256((__m256i)lanes, (__m256i)lanes) != 0;
#else
    const bool lanesZero = _mm_movemask_epi8(_mm_cmpeq_epi32((__m128i)lanes, _mm_setzero_si128())) == 0xFFFF;
#endif
    if (lanesZero && (any.tail & 0x7FFFFFFF) == 0) [[likely]] {
        return below > 0.0f;
    }
    return below > 0.0f && any.NoneAbove(__builtin_bit_cast(int32_t, below) - 1);
}
