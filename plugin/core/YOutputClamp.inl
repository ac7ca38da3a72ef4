// The body of the output clamp's builds, included inside each build's
// namespace after the lanes.

void ClampZeroingNaN(float* x, int32_t count, float limit) {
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
