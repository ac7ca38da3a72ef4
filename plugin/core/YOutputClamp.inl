// The body of the output clamp's builds, included inside each build's
// namespace after the lanes.

// Whether every sample of x lies within [-limit, limit] (NaN does not).
// Loads only: a sounding block is nearly always within the limit, and then
// the clamp need not store anything, which halves its memory traffic.
inline bool AllWithin(const float* x, int32_t count, float limit) {
    const VF l = SplatF(limit);
    // "Not at most the limit" catches NaN too. The lanes' verdicts are
    // gathered over the whole channel and looked at once: a sample beyond
    // the limit is rare, so stopping early would buy nothing.
    VI within0 = VI{} - 1, within1 = VI{} - 1;
    int32_t i = 0;
    for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
        within0 &= Abs(LoadF(x + i)) <= l;
        within1 &= Abs(LoadF(x + i + kLanes)) <= l;
    }
    const VI within = within0 & within1;
    uint64_t words[sizeof(VI) / 8];
    __builtin_memcpy(words, &within, sizeof within);
    uint64_t all = ~uint64_t{0};
    for (uint64_t word : words) all &= word;
    if (all != ~uint64_t{0}) return false;
    for (; i < count; ++i) {
        if (!(Abs(x[i]) <= limit)) return false;
    }
    return true;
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
