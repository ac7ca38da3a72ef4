// The body of the output clamp's builds, included inside each build's
// namespace after the lanes.

// Whether every sample of x lies within [-limit, limit] (NaN does not).
// Loads only: a sounding block is nearly always within the limit, and then
// the clamp need not store anything, which halves its memory traffic.
inline bool AllWithin(const float* x, int32_t count, float limit) {
    if (!(limit >= 0.0f)) return count <= 0;
    // The magnitudes' bit patterns order as the magnitudes do, and every
    // NaN's lies above infinity's, so one integer maximum answers for the
    // limit and for NaN alike. Four running maxima keep the loads from
    // waiting on one chain; the lanes are looked at once at the end, since
    // a sample beyond the limit is rare and stopping early would buy nothing.
    const int32_t limitBits = __builtin_bit_cast(int32_t, limit);
    VI top0{}, top1{}, top2{}, top3{};
    int32_t i = 0;
    for (; i + 4 * kLanes <= count; i += 4 * kLanes) {
        top0 = Max(top0, (VI)LoadF(x + i) & 0x7FFFFFFF);
        top1 = Max(top1, (VI)LoadF(x + i + kLanes) & 0x7FFFFFFF);
        top2 = Max(top2, (VI)LoadF(x + i + 2 * kLanes) & 0x7FFFFFFF);
        top3 = Max(top3, (VI)LoadF(x + i + 3 * kLanes) & 0x7FFFFFFF);
    }
    for (; i + kLanes <= count; i += kLanes) {
        top0 = Max(top0, (VI)LoadF(x + i) & 0x7FFFFFFF);
    }
    const VI top = Max(Max(top0, top1), Max(top2, top3));
    int32_t highest = 0;
    for (int k = 0; k < kLanes; ++k) highest = top[k] > highest ? top[k] : highest;
    for (; i < count; ++i) {
        const int32_t bits = __builtin_bit_cast(int32_t, x[i]) & 0x7FFFFFFF;
        highest = bits > highest ? bits : highest;
    }
    return highest <= limitBits;
}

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

bool AnyAudible(const float* x, int32_t count, float threshold) {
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
