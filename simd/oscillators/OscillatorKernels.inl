// The body of the oscillator kernels, included by each build's source inside
// that build's namespace. The lane width follows the target flags: 4 floats
// for the baseline, 8 for AVX2, 16 for AVX-512. Vector groups shrink towards
// the end of a block (16, one 8, one 4) so that in every build exactly the
// last count mod 4 items take the scalar tail.
//
// Requires <immintrin.h> and <cstdint> to be included before the namespace.

#if defined(__AVX512F__)
constexpr int kOscLanes = 16;
#elif defined(__AVX2__)
constexpr int kOscLanes = 8;
#else
constexpr int kOscLanes = 4;
#endif

template <int N>
struct OscLane {
    typedef float F __attribute__((vector_size(N * 4)));
    typedef int32_t I __attribute__((vector_size(N * 4)));
    typedef uint32_t U __attribute__((vector_size(N * 4)));
    typedef double D __attribute__((vector_size(N * 8)));
};

template <int N>
inline typename OscLane<N>::F LoadLanes(const float* p) {
    typename OscLane<N>::F v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
template <int N>
inline void StoreLanes(float* p, typename OscLane<N>::F v) {
    __builtin_memcpy(p, &v, sizeof v);
}

// table[k] per lane; k is already masked into the table. Groups of four load
// one lane at a time in every build: on this family of processors a
// four-lane gather is slower than four plain loads.
template <int N>
inline typename OscLane<N>::F Gather(const float* table, typename OscLane<N>::I k) {
#if defined(__AVX512F__)
    // The masked forms: the plain ones trip a false warning in GCC 12's header.
    if constexpr (N == 16)
        return (typename OscLane<N>::F)_mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xFFFF, (__m512i)k, table, 4);
#endif
#if defined(__AVX2__)
    if constexpr (N == 8) return (typename OscLane<N>::F)_mm256_i32gather_ps(table, (__m256i)k, 4);
#endif
    typename OscLane<N>::F v;
    for (int j = 0; j < N; ++j) v[j] = table[k[j]];
    return v;
}

// Truncation with the processor's defined answer for NaN and out-of-range
// values (the lowest int32), which the position rule below relies on.
template <int N>
inline typename OscLane<N>::I TruncLanes(typename OscLane<N>::F x) {
#if defined(__AVX512F__)
    if constexpr (N == 16)
        return (typename OscLane<N>::I)_mm512_mask_cvttps_epi32(_mm512_setzero_si512(), 0xFFFF, (__m512)x);
#endif
#if defined(__AVX2__)
    if constexpr (N == 8) return (typename OscLane<N>::I)_mm256_cvttps_epi32((__m256)x);
#endif
    if constexpr (N == 4) return (typename OscLane<N>::I)_mm_cvttps_epi32((__m128)x);
    __builtin_unreachable();
}

// Table index (unmasked) and weight of the positions x = 8192 phase: the
// floor and the fraction. Positions that are NaN, infinite or beyond the
// int32 range become 0, so they read entry 0 with weight 0.
template <int N>
struct LanePosition {
    typename OscLane<N>::I k;
    typename OscLane<N>::F f;
};
template <int N>
inline LanePosition<N> PositionLanes(typename OscLane<N>::F phase) {
    using I = typename OscLane<N>::I;
    using F = typename OscLane<N>::F;
    F x = phase * float(kWavetableSize);
    I k = TruncLanes<N>(x);
    const I outside = k == INT32_MIN;
    k = outside ? I{} : k;
    x = outside ? F{} : x;
    k += __builtin_convertvector(k, F) > x;  // below zero truncation went up: -1 where it did
    return {k, x - __builtin_convertvector(k, F)};
}

// The scalar tail's position: double precision, the same rule.
struct TailPosition {
    int32_t k;
    float f;
};
inline TailPosition PositionTail(float phase) {
    const double x = double(phase) * kWavetableSize;
    if (!(__builtin_fabs(x) < 2147483648.0)) return {0, 0.0f};
    int32_t k = int32_t(x);
    if (double(k) > x) --k;
    return {k, float(x - double(k))};
}

// The cubic through y0 and y1 with tangents (y1 - y-1) / 2 and (y2 - y0) / 2
// (Catmull-Rom), in the lane grouping; halfT is 0.5 t, formed by the caller.
template <typename T>
inline T CubicLanes(T ym1, T y0, T y1, T y2, T t, T halfT) {
    return ((halfT * ((y0 - y1) * 3.0f - ym1 + y2) + ((5.0f * y0 + y2) * -0.5f + (y1 + y1 + ym1))) * t +
            (y1 - ym1) * 0.5f) *
               t +
           y0;
}
// The same polynomial in the tail's grouping.
inline float CubicTail(float ym1, float y0, float y1, float y2, float t) {
    return ((2.0f * y1 + ym1 + 0.5f * (-5.0f * y0 - y2 + (y2 - ym1 + 3.0f * (y0 - y1)) * t)) * t + 0.5f * (y1 - ym1)) *
               t +
           y0;
}

// Runs the lane groups of a block from item i on: groups of the build's
// width, then one group of 8 and one of 4 where they fit. Leaves i at the
// first item of the scalar tail (count mod 4 items before the end).
template <typename Group>
inline void RunLaneGroups(int32_t& i, int32_t count, Group group) {
    for (; i + kOscLanes <= count; i += kOscLanes) group.template operator()<kOscLanes>(i);
    if constexpr (kOscLanes > 8)
        if (i + 8 <= count) {
            group.template operator()<8>(i);
            i += 8;
        }
    if constexpr (kOscLanes > 4)
        if (i + 4 <= count) {
            group.template operator()<4>(i);
            i += 4;
        }
}

// Runs a block as lane groups, then the scalar tail one item at a time.
template <typename Group, typename Tail>
inline void SplitBlock(int32_t count, Group group, Tail tail) {
    int32_t i = 0;
    RunLaneGroups(i, count, group);
    for (; i < count; ++i) tail(i);
}

// Linear read at float phases; out may be phases.
inline void ReadLinearAt(const float* table, WavetableHandle handle, float* out, const float* phases, int32_t count) {
    SplitBlock(
        count,
        [&]<int N>(int32_t i) {
            const LanePosition<N> p = PositionLanes<N>(LoadLanes<N>(phases + i));
            const auto a = Gather<N>(table, p.k & kWavetableMask);
            const auto b = Gather<N>(table, (p.k + 1) & kWavetableMask);
            StoreLanes<N>(out + i, (b - a) * p.f + a);
        },
        [&](int32_t i) {
            const float* t = *handle;
            const TailPosition p = PositionTail(phases[i]);
            const int32_t r = p.k & kWavetableMask;
            out[i] = (t[r + 1] - t[r]) * p.f + t[r];
        });
}

// Cubic read at float phases; out may be phases.
inline void ReadCubicAt(const float* table, WavetableHandle handle, float* out, const float* phases, int32_t count) {
    SplitBlock(
        count,
        [&]<int N>(int32_t i) {
            const LanePosition<N> p = PositionLanes<N>(LoadLanes<N>(phases + i));
            const auto ym1 = Gather<N>(table, (p.k - 1) & kWavetableMask);
            const auto y0 = Gather<N>(table, p.k & kWavetableMask);
            const auto y1 = Gather<N>(table, (p.k + 1) & kWavetableMask);
            const auto y2 = Gather<N>(table, (p.k + 2) & kWavetableMask);
            StoreLanes<N>(out + i, CubicLanes(ym1, y0, y1, y2, p.f, p.f * 0.5f));
        },
        [&](int32_t i) {
            const float* t = *handle;
            const TailPosition p = PositionTail(phases[i]);
            const int32_t r = p.k & kWavetableMask;
            out[i] = CubicTail(t[r - 1], t[r], t[r + 1], t[r + 2], p.f);
        });
}

void ReadWavetableLinear(WavetableHandle table, float* out, const float* phases, int32_t count) {
    ReadLinearAt(*table, table, out, phases, count);
}

void ReadWavetableCubic(WavetableHandle table, float* out, const float* phases, int32_t count) {
    ReadCubicAt(*table, table, out, phases, count);
}

// The accumulator of a phase or increment: its fractional part (negative
// ones wrap) times 2^32 - 1, truncated. Taking the whole part in double keeps
// every finite value in range; NaN and infinities start at 0.
inline uint32_t ToAccumulator(double v) {
    const double fraction = v - __builtin_trunc(v);
    if (fraction != fraction) return 0;
    return uint32_t(int64_t(fraction * 4294967295.0));
}

// The double nearest 1 / (2^32 - 1): the largest accumulator gives 1.0.
constexpr double kAccumulatorToPhase = 2.3283064370807974e-10;
constexpr int kFractionBits = 19;  // below the 13 index bits of an 8192-entry table
constexpr uint32_t kFractionMask = (1u << kFractionBits) - 1;
constexpr float kFractionScale = 1.0f / float(1u << kFractionBits);

inline uint32_t AccumulatorAfter(uint32_t start, uint32_t step, int32_t count) {
    return start + uint32_t(count > 0 ? count : 0) * step;
}

// Groups that the ramp fills per step: four vectors of the build's width
// in the wide builds, one vector in the baseline.
constexpr int kRampGroup = kOscLanes > 4 ? 4 * kOscLanes : kOscLanes;

double FillPhaseRamp(float* out, double start, double increment, int32_t count) {
    const uint32_t s = ToAccumulator(start), d = ToAccumulator(increment);
    using L = OscLane<kOscLanes>;
    typename L::U lane;
    for (int j = 0; j < kOscLanes; ++j) lane[j] = uint32_t(j) * d;
    int32_t i = 0;
    for (; i + kRampGroup <= count; i += kRampGroup)
        for (int v = 0; v < kRampGroup; v += kOscLanes) {
            const typename L::U c = lane + (s + uint32_t(i + v) * d);
            const typename L::D phase = __builtin_convertvector(c, typename L::D) * kAccumulatorToPhase;
            StoreLanes<kOscLanes>(out + i + v, __builtin_convertvector(phase, typename L::F));
        }
    for (; i < count; ++i) out[i] = float(double(s + uint32_t(i) * d) * kAccumulatorToPhase);
    return double(float(AccumulatorAfter(s, d, count)) * 0x1p-32f);
}

// Reads along an accumulator ramp: vector groups of the build's width with
// wrapped taps (the baseline reads the linear ramp one item at a time), then
// one item at a time with straight taps that reach the guards.
template <bool Cubic>
inline double RenderRamp(WavetableHandle handle, float* out, double start, double increment, int32_t count) {
    const uint32_t s = ToAccumulator(start), d = ToAccumulator(increment);
    const float* table = *handle;
    constexpr int kWidth = kOscLanes;
    constexpr bool kLanes = Cubic || kOscLanes > 4;
    int32_t i = 0;
    if constexpr (kLanes) {
        using L = OscLane<kWidth>;
        typename L::U c;
        for (int j = 0; j < kWidth; ++j) c[j] = s + uint32_t(j) * d;
        const uint32_t advance = uint32_t(kWidth) * d;
        for (; i + kWidth <= count; i += kWidth, c += advance) {
            const typename L::I k = (typename L::I)(c >> kFractionBits);
            const typename L::I fraction = (typename L::I)(c & kFractionMask);
            const typename L::F f = __builtin_convertvector(fraction, typename L::F) * kFractionScale;
            const auto y0 = Gather<kWidth>(table, k);
            const auto y1 = Gather<kWidth>(table, (k + 1) & kWavetableMask);
            if constexpr (Cubic) {
                const auto ym1 = Gather<kWidth>(table, (k - 1) & kWavetableMask);
                const auto y2 = Gather<kWidth>(table, (k + 2) & kWavetableMask);
                const typename L::F halfF = __builtin_convertvector(fraction, typename L::F) * (kFractionScale * 0.5f);
                StoreLanes<kWidth>(out + i, CubicLanes(ym1, y0, y1, y2, f, halfF));
            } else {
                StoreLanes<kWidth>(out + i, (y1 - y0) * f + y0);
            }
        }
    }
    for (; i < count; ++i) {
        const uint32_t c = s + uint32_t(i) * d;
        const int32_t k = int32_t(c >> kFractionBits);
        const float f = float(int32_t(c & kFractionMask)) * kFractionScale;
        if constexpr (Cubic)
            out[i] = CubicTail(table[k - 1], table[k], table[k + 1], table[k + 2], f);
        else
            out[i] = (table[k + 1] - table[k]) * f + table[k];
    }
    return double(AccumulatorAfter(s, d, count)) * kAccumulatorToPhase;
}

double RenderWavetableLinear(WavetableHandle table, float* out, double start, double increment, int32_t count) {
    return RenderRamp<false>(table, out, start, increment, count);
}

double RenderWavetableCubic(WavetableHandle table, float* out, double start, double increment, int32_t count) {
    return RenderRamp<true>(table, out, start, increment, count);
}
