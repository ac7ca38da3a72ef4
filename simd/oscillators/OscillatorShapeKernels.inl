// The body of the 29 oscillator shape kernels, included by each build's
// source inside that build's namespace, after simd/lanemath/LaneMath.inl and
// OscillatorKernels.inl. Each kernel is a per-item rule (a warp of the phase
// before the table read, or a rule on the value after it) plus the read; the
// rules are written once, as a lane form and a single-item form, and the
// loops below run them over a block.
//
// Lanes: groups of the build's width, then one group of 8 and one of 4 where
// they fit; the last count mod 4 items take the single-item form. The lane
// forms divide by the refined reciprocal estimate; the baseline build calls
// the runtime's exp, exp2, pow, sin and cos once per lane, the wide builds use
// the lane approximations. The single-item forms divide exactly and call the
// runtime. So the builds agree to the last few bits, not bit for bit.
//
// Shape values: item i of a call uses shape[(first + i) >> (shift & 31)];
// first is 0 except in the kernels that work in chunks of 256.
//
// Requires <cmath>, <cstdint>, <immintrin.h> and platform/ipp/Vector.h.

template <int N>
using LaneF = typename OscLane<N>::F;

using lanemath::MulAdd;

// The baseline build calls the runtime maths per lane; the wide ones do not.
constexpr bool kRuntimeMathLanes = kOscLanes == 4;

template <typename V, typename Fn>
[[gnu::always_inline]] inline V EachLane(V a, Fn fn) {
    V r;
    for (int j = 0; j < int(sizeof(V) / 4); ++j) r[j] = fn(a[j]);
    return r;
}
template <typename V, typename Fn>
[[gnu::always_inline]] inline V EachLane(V a, V b, Fn fn) {
    V r;
    for (int j = 0; j < int(sizeof(V) / 4); ++j) r[j] = fn(a[j], b[j]);
    return r;
}

template <typename V>
[[gnu::always_inline]] inline V ExpLanes(V t) {
    if constexpr (kRuntimeMathLanes) return EachLane(t, [](float v) { return std::exp(v); });
    return VectorExp(t);
}
// base^t for a constant base given by its two logarithms: the runtime's exp2
// of t log2(base) per lane in the baseline, e^(t ln(base)) in the wide builds.
template <typename V>
[[gnu::always_inline]] inline V PowerOfBaseLanes(V t, float log2Base, float lnBase) {
    if constexpr (kRuntimeMathLanes) return EachLane(t * log2Base, [](float v) { return std::exp2(v); });
    return VectorExp(t * lnBase);
}
template <typename V>
[[gnu::always_inline]] inline V PowLanes(V b, V e) {
    if constexpr (kRuntimeMathLanes) return EachLane(b, e, [](float x, float y) { return std::pow(x, y); });
    return VectorPow(b, e);
}
template <typename V>
[[gnu::always_inline]] inline V SinLanes(V t) {
    if constexpr (kRuntimeMathLanes) return EachLane(t, [](float v) { return std::sin(v); });
    return VectorSin(t);
}
template <typename V>
[[gnu::always_inline]] inline V CosLanes(V t) {
    if constexpr (kRuntimeMathLanes) return EachLane(t, [](float v) { return std::cos(v); });
    return VectorCos(t);
}

// The smaller and the larger of two values, lane-wise or single; a NaN in the
// first argument gives the second.
template <typename T>
[[gnu::always_inline]] inline T Lesser(T a, T b) {
    return a < b ? a : b;
}
template <typename T>
[[gnu::always_inline]] inline T Greater(T a, T b) {
    return a > b ? a : b;
}
template <typename T>
[[gnu::always_inline]] inline T Limit(T v, float lo, float hi) {
    return Greater(Lesser(v, T{} + hi), T{} + lo);
}
[[gnu::always_inline]] inline float Abs(float v) { return __builtin_fabsf(v); }
template <typename V>
[[gnu::always_inline]] inline V Abs(V v) {
    return lanemath::Magnitude(v);
}

// Floor of every lane; lanes of 2^23 and more (already whole) and NaN keep
// their value, so no conversion leaves its range.
template <typename V>
[[gnu::always_inline]] inline V FloorLanes(V v) {
    V t = lanemath::ToFloat<V>(lanemath::TruncToInt(v));
    t = t > v ? t - 1.0f : t;
    return Abs(v) < 8388608.0f ? t : v;
}

template <typename V>
[[gnu::always_inline]] inline V Quotient(V n, V d) {
    return lanemath::RefinedQuotient(n, d);
}

template <int N>
[[gnu::always_inline]] inline LaneF<N> ShapeLanes(const float* shape, int32_t index, int32_t shift) {
    const int s = shift & 31;
    if (s == 0) return LoadLanes<N>(shape + index);
    // One value for the whole group (always so with one value per block).
    if ((uint32_t(index) >> s) == (uint32_t(index + N - 1) >> s)) return LaneF<N>{} + shape[uint32_t(index) >> s];
    LaneF<N> v;
    for (int j = 0; j < N; ++j) v[j] = shape[uint32_t(index + j) >> s];
    return v;
}
[[gnu::always_inline]] inline float ShapeAt(const float* shape, int32_t index, int32_t shift) {
    return shape[uint32_t(index) >> (shift & 31)];
}

// ---------------------------------------------------------------------------
// Item rules. Each has Lanes(x, y, s) for vectors and Item(x, y, s) for one
// item: x the item's phase, y the value in the output (the read for the rules
// after the read; unused by the warps), s the shape value.

// Two-segment knee: the first half of the table over 0..m, the second over
// m..1, m = 0.98 s + 0.01.
struct SkewRule {
    template <typename V>
    static V Lanes(V x, V, V s) {
        const V m = MulAdd(s, 0.98f, 0.01f);
        const V low = Quotient(x * 0.5f, m);
        const V high = Quotient((x - m) * 0.5f, 1.0f - m) + 0.5f;
        return x <= m ? low : high;
    }
    static float Item(float x, float, float s) {
        const float a = 0.98f * s, m = a + 0.01f;
        return x <= m ? 0.5f * x / m : 0.5f * (x - m) / (0.99f - a) + 0.5f;
    }
};

// Power bend of base h (h = x, or its fold) with exponent 8^|2 s - 1|:
// h^e from s = 0.5 up, mirrored 1 - (1 - h)^e below. The fold limits the
// upper branch to 1.
template <bool Limited>
struct BendOf {
    template <typename V>
    static V Lanes(V h, V s) {
        const auto up = s >= 0.5f;
        const V d = up ? MulAdd(s, 2.0f, -1.0f) : MulAdd(s, -2.0f, 1.0f);
        const V a = PowLanes(up ? h : 1.0f - h, PowerOfBaseLanes(d, 3.0f, 2.07944155f));  // 8^d
        const V mirrored = Greater(1.0f - a, V{});
        return up ? (Limited ? Lesser(a, V{} + 1.0f) : a) : mirrored;
    }
    static float Item(float h, float s) {
        if (s < 0.5f) {
            const float e = std::exp2(3.0f - 6.0f * s);
            const float v = 1.0f - std::pow(1.0f - h, e);
            return v > 0.0f ? v : 0.0f;
        }
        const float a = std::pow(h, std::exp2(6.0f * s - 3.0f));
        return Limited ? Lesser(a, 1.0f) : a;
    }
};
struct BendRule {
    template <typename V>
    static V Lanes(V x, V, V s) {
        return BendOf<false>::Lanes(x, s);
    }
    static float Item(float x, float, float s) { return BendOf<false>::Item(x, s); }
};

// The folded phase abs(2 x - 1): the table backwards over the first half
// period, forwards over the second.
template <typename T>
[[gnu::always_inline]] inline T Fold(T x) {
    return Abs(MulAdd(x, 2.0f, -1.0f));
}
struct FoldSkewRule {
    template <typename V>
    static V Lanes(V x, V y, V s) {
        return SkewRule::Lanes(Fold(x), y, s);
    }
    static float Item(float x, float y, float s) { return SkewRule::Item(Fold(x), y, s); }
};
struct FoldBendRule {
    template <typename V>
    static V Lanes(V x, V, V s) {
        return BendOf<true>::Lanes(Fold(x), s);
    }
    static float Item(float x, float, float s) { return BendOf<true>::Item(Fold(x), s); }
};

// The whole cycle over 0..w, w = 0.99 s + 0.01; entry 0 for the rest.
struct SquashRule {
    template <typename V>
    static V Lanes(V x, V, V s) {
        const V w = MulAdd(s, 0.99f, 0.01f);
        return x <= w ? Quotient(x, w) : V{};
    }
    static float Item(float x, float, float s) {
        const float w = MulAdd(s, 0.99f, 0.01f);
        return x <= w ? x / w : 0.0f;
    }
};

// x (1 + 15 s): the table 1 to 16 times per period.
struct SyncRule {
    template <typename T>
    static T Lanes(T x, T, T s) {
        return MulAdd(x, s * 15.0f, x);
    }
    static float Item(float x, float y, float s) { return Lanes(x, y, s); }
};

// x + 15 s x^2: the speed rises through the period from 1 to 1 + 30 s.
struct ChirpRule {
    template <typename V>
    static V Lanes(V x, V, V s) {
        return MulAdd((x * 15.0f) * s, x, x);
    }
    static float Item(float x, float, float s) { return MulAdd(s * 15.0f, x * x, x); }
};

// Symmetric power S-curve with exponent e = exp(8 s - 4).
struct SCurveRule {
    template <typename V>
    static V Lanes(V x, V, V s) {
        const V e = ExpLanes(MulAdd(s, 8.0f, -4.0f));
        const auto lower = x <= 0.5f;
        const V w = PowLanes(lower ? x * 2.0f : MulAdd(x, -2.0f, 2.0f), e) * 0.5f;
        return lower ? w : Lesser(1.0f - w, V{} + 1.0f);
    }
    static float Item(float x, float, float s) {
        const float e = std::exp(MulAdd(s, 8.0f, -4.0f));
        if (x <= 0.5f) return 0.5f * std::pow(2.0f * x, e);
        return Lesser(MulAdd(std::pow(MulAdd(x, -2.0f, 2.0f), e), -0.5f, 1.0f), 1.0f);
    }
};

// x + s, not wrapped: the reads wrap it.
struct OffsetRule {
    template <typename T>
    static T Lanes(T x, T, T s) {
        return x + s;
    }
    static float Item(float x, float y, float s) { return Lanes(x, y, s); }
};

// The table twice per period, split at m = 0.98 s + 0.01.
struct TwinCycleRule {
    template <typename V>
    static V Lanes(V x, V, V s) {
        const V m = MulAdd(s, 0.98f, 0.01f);
        return x < m ? Quotient(x, m) : Quotient(x - 1.0f, 1.0f - m) + 1.0f;
    }
    static float Item(float x, float, float s) {
        const float a = 0.98f * s, m = a + 0.01f;
        return m > x ? x / m : (x - 1.0f) / (0.99f - a) + 1.0f;
    }
};

// Forward while the phase is below s, backwards from 1 - s after it.
struct SplitReverseRule {
    template <typename V>
    static V Lanes(V x, V, V s) {
        return s <= x ? Greater(1.0f - x, V{}) : x;
    }
    static float Item(float x, float, float s) { return x < s ? x : Greater(1.0f - x, 0.0f); }
};

// n = 100 s^2 + 2 steps per period: floor(x n) / n.
struct StepsRule {
    template <typename V>
    static V Lanes(V x, V, V s) {
        const V n = MulAdd(s * s, 100.0f, 2.0f);
        return Quotient(FloorLanes(x * n), n);
    }
    static float Item(float x, float, float s) {
        const float n = MulAdd(s * s, 100.0f, 2.0f);
        return std::floor(x * n) / n;
    }
};

// The mirrored phase max(1 - x, 0).
template <typename T>
[[gnu::always_inline]] inline T Mirror(T x) {
    return Greater(1.0f - x, T{});
}

// Rules on the read value y.

// y times a sine at 1 + 15 s times the phase.
struct RingRule {
    template <typename V>
    static V Lanes(V x, V y, V s) {
        const V a = x * 6.2831855f;
        return y * SinLanes(MulAdd(a, s * 15.0f, a));
    }
    static float Item(float x, float y, float s) {
        const float a = x * 6.2831855f;
        return y * std::sin(MulAdd(a, s * 15.0f, a));
    }
};

// -y where the phase is past s.
struct SplitInvertRule {
    template <typename T>
    static T Lanes(T x, T y, T s) {
        return s < x ? -y : y;
    }
    static float Item(float x, float y, float s) { return Lanes(x, y, s); }
};

// The band from the level t = 2 s - 1 up to 1 turned upside down.
struct FlipAboveRule {
    template <typename V>
    static V Lanes(V, V y, V s) {
        const V t = MulAdd(s, 2.0f, -1.0f);
        return t <= y ? (1.0f - y) + t : y;
    }
    static float Item(float, float y, float s) {
        const float d = s + s;
        return y < d - 1.0f ? y : d - y;
    }
};

// Floor at the level 2 s - 1.
struct FloorRule {
    template <typename T>
    static T Lanes(T, T y, T s) {
        const T t = MulAdd(s, 2.0f, -1.0f);
        return t > y ? t : y;
    }
    static float Item(float x, float y, float s) { return Lanes(x, y, s); }
};

// Magnitudes below s zeroed.
struct GateRule {
    template <typename T>
    static T Lanes(T, T y, T s) {
        return Abs(y) < s ? T{} : y;
    }
    static float Item(float x, float y, float s) { return Lanes(x, y, s); }
};

// sign(y) |y|^e with e = 20^(2 s - 1), from 1/20 to 20; 4.321928 is log2 20.
struct PowerCurveRule {
    template <typename V>
    static V Lanes(V, V y, V s) {
        const V a = PowLanes(Abs(y), PowerOfBaseLanes(MulAdd(s, 2.0f, -1.0f), 4.321928f, 2.99573227f));  // 20^(2s-1)
        return y < 0.0f ? -a : a;
    }
    static float Item(float, float y, float s) {
        const float a = std::pow(Abs(y), std::exp2(MulAdd(s, 8.643856f, -4.321928f)));
        return y < 0.0f ? -a : a;
    }
};

// y + (b - y) s with b the second read (held in x's place).
struct BlendRule {
    template <typename T>
    static T Lanes(T b, T y, T s) {
        return MulAdd(b - y, s, y);
    }
    static float Item(float b, float y, float s) { return Lanes(b, y, s); }
};

// y (1 - s + s b): from the read to its product with the second read b.
struct ProductBlendRule {
    template <typename T>
    static T Lanes(T b, T y, T s) {
        const T d = MulAdd(-b, y, y);
        return MulAdd(-d, s, y);
    }
    static float Item(float b, float y, float s) { return Lanes(b, y, s); }
};

// The reread position of the driven self-reads: (clamp(y, -1, 1) + 1) g with
// g = K s^2 + 0.5.
template <int K>
struct DrivenRule {
    template <typename T>
    static T Lanes(T, T y, T s) {
        const T g = MulAdd(s * s, float(K), 0.5f);
        return MulAdd(g, Limit(y, -1.0f, 1.0f), g);
    }
    static float Item(float x, float y, float s) { return Lanes(x, y, s); }
};

// ---------------------------------------------------------------------------
// Loops over a block.

// The block loop of a rule (the lane part of every warp and shaping loop,
// e.g. RuleBlocks<BendRule> is the bend's block loop): lane groups from item
// *progress on, the build's width, then one group of 8 and one of 4 where
// they fit. Stores the first item left for the single-item form.
// out[i] = rule(x[i], y[i], shape value of first + i).
template <typename Rule>
void RuleBlocks(float* out, const float* x, const float* y, const float* shape, int32_t first, int32_t shift,
                int32_t* progress, int32_t count) {
    RunLaneGroups(*progress, count, [&]<int N>(int32_t i) {
        StoreLanes<N>(out + i,
                      Rule::Lanes(LoadLanes<N>(x + i), LoadLanes<N>(y + i), ShapeLanes<N>(shape, first + i, shift)));
    });
}

// The whole block: lane groups, then the single items.
template <typename Rule>
void RuleAll(float* out, const float* x, const float* y, const float* shape, int32_t first, int32_t shift,
             int32_t count) {
    int32_t progress = 0;
    RuleBlocks<Rule>(out, x, y, shape, first, shift, &progress, count);
    for (int32_t i = progress; i < count; ++i) out[i] = Rule::Item(x[i], y[i], ShapeAt(shape, first + i, shift));
}

// A phase warp: out[i] = warp of phase[i].
template <typename Rule>
void Warp(float* out, const float* phases, const float* shape, int32_t first, int32_t shift, int32_t count) {
    RuleAll<Rule>(out, phases, phases, shape, first, shift, count);
}

// A rule on the output, in place: out[i] = rule(phase[i], out[i]).
template <typename Rule>
void Shape(float* out, const float* phases, const float* shape, int32_t first, int32_t shift, int32_t count) {
    RuleAll<Rule>(out, phases, out, shape, first, shift, count);
}

// The named warps and shaping steps: (out, phases, shape, first, shift,
// count), first the index of out[0] within the kernel's call.

void WarpPhaseDistortion(float* out, const float* phases, const float* shape, int32_t first, int32_t shift,
                         int32_t count) {
    Warp<SkewRule>(out, phases, shape, first, shift, count);
}
void WarpBend(float* out, const float* phases, const float* shape, int32_t first, int32_t shift, int32_t count) {
    Warp<BendRule>(out, phases, shape, first, shift, count);
}
void WarpShortCycle(float* out, const float* phases, const float* shape, int32_t first, int32_t shift, int32_t count) {
    Warp<SquashRule>(out, phases, shape, first, shift, count);
}
void WarpSync(float* out, const float* phases, const float* shape, int32_t first, int32_t shift, int32_t count) {
    Warp<SyncRule>(out, phases, shape, first, shift, count);
}
void WarpChirp(float* out, const float* phases, const float* shape, int32_t first, int32_t shift, int32_t count) {
    Warp<ChirpRule>(out, phases, shape, first, shift, count);
}
void WarpSCurve(float* out, const float* phases, const float* shape, int32_t first, int32_t shift, int32_t count) {
    Warp<SCurveRule>(out, phases, shape, first, shift, count);
}
void WarpPhaseOffset(float* out, const float* phases, const float* shape, int32_t first, int32_t shift, int32_t count) {
    Warp<OffsetRule>(out, phases, shape, first, shift, count);
}
void WarpTwinCycle(float* out, const float* phases, const float* shape, int32_t first, int32_t shift, int32_t count) {
    Warp<TwinCycleRule>(out, phases, shape, first, shift, count);
}
void WarpFoldSkew(float* out, const float* phases, const float* shape, int32_t first, int32_t shift, int32_t count) {
    Warp<FoldSkewRule>(out, phases, shape, first, shift, count);
}
void WarpFoldBend(float* out, const float* phases, const float* shape, int32_t first, int32_t shift, int32_t count) {
    Warp<FoldBendRule>(out, phases, shape, first, shift, count);
}
void WarpSplitReverse(float* out, const float* phases, const float* shape, int32_t first, int32_t shift,
                      int32_t count) {
    Warp<SplitReverseRule>(out, phases, shape, first, shift, count);
}
void WarpPhaseSteps(float* out, const float* phases, const float* shape, int32_t first, int32_t shift, int32_t count) {
    Warp<StepsRule>(out, phases, shape, first, shift, count);
}
void RingSine(float* out, const float* phases, const float* shape, int32_t first, int32_t shift, int32_t count) {
    Shape<RingRule>(out, phases, shape, first, shift, count);
}
void FlipAboveLevel(float* out, const float* phases, const float* shape, int32_t first, int32_t shift, int32_t count) {
    Shape<FlipAboveRule>(out, phases, shape, first, shift, count);
}
void ShapePowerCurve(float* out, const float* phases, const float* shape, int32_t first, int32_t shift, int32_t count) {
    Shape<PowerCurveRule>(out, phases, shape, first, shift, count);
}
void BlendByShape(float* out, const float* second, const float* shape, int32_t first, int32_t shift, int32_t count) {
    RuleAll<BlendRule>(out, second, out, shape, first, shift, count);
}

// Raised-cosine windows on the output by the unwarped phase.

// Tapers over the first and last quarter of the period, 1 between.
void ApplyTukeyWindow(float* out, const float* phases, int32_t count) {
    SplitBlock(
        count,
        [&]<int N>(int32_t i) {
            const LaneF<N> x = LoadLanes<N>(phases + i);
            const LaneF<N> v = (x >= 0.5f ? x - 0.5f : x) * 12.566371f;
            const LaneF<N> g = MulAdd(CosLanes(v), -0.5f, 0.5f);
            StoreLanes<N>(out + i, LoadLanes<N>(out + i) * (Abs(x - 0.5f) > 0.25f ? g : LaneF<N>{} + 1.0f));
        },
        [&](int32_t i) {
            const double x = phases[i];
            double g = 1.0;
            if (x < 0.25) g = 0.5 - 0.5 * std::cos(12.566370614359172 * x);
            if (x > 0.75) g = 0.5 - 0.5 * std::cos(12.566370614359172 * x - 6.283185307179586);
            out[i] *= float(g);
        });
}

// 0.5 - 0.5 cos(2 pi x): silence at every period boundary.
void ApplyHannWindow(float* out, const float* phases, int32_t count) {
    SplitBlock(
        count,
        [&]<int N>(int32_t i) {
            const LaneF<N> g = MulAdd(CosLanes(LoadLanes<N>(phases + i) * 6.2831855f), -0.5f, 0.5f);
            StoreLanes<N>(out + i, LoadLanes<N>(out + i) * g);
        },
        [&](int32_t i) { out[i] *= float(MulAdd(std::cos(double(phases[i]) * 6.283185307179586), -0.5, 0.5)); });
}

// The table read of a shape kernel, chosen by the cubic flag; out may be
// positions.
inline void ReadTable(WavetableHandle table, float* out, const float* positions, int32_t count, uint8_t cubic) {
    if (cubic)
        ReadCubicAt(*table, table, out, positions, count);
    else
        ReadLinearAt(*table, table, out, positions, count);
}

// ---------------------------------------------------------------------------
// Kernel forms.

using WarpLoop = void(float*, const float*, const float*, int32_t, int32_t, int32_t);

// Warp the phases into out, then read in place.
inline void WarpThenRead(WarpLoop* warp, WavetableHandle table, float* out, const float* phases, const float* shape,
                         int32_t shift, int32_t count, uint8_t cubic) {
    if (count < 1) return;
    warp(out, phases, shape, 0, shift, count);
    ReadTable(table, out, out, count, cubic);
}

// Read at the phases, then apply a rule to the values (and optionally a
// window of the phase).
inline void ReadThenShape(WarpLoop* rule, void (*window)(float*, const float*, int32_t), WavetableHandle table,
                          float* out, const float* phases, const float* shape, int32_t shift, int32_t count,
                          uint8_t cubic) {
    if (count < 1) return;
    ReadTable(table, out, phases, count, cubic);
    if (rule) rule(out, phases, shape, 0, shift, count);
    if (window) window(out, phases, count);
}

// Warp, read, window.
inline void WarpReadWindow(WarpLoop* warp, void (*window)(float*, const float*, int32_t), WavetableHandle table,
                           float* out, const float* phases, const float* shape, int32_t shift, int32_t count,
                           uint8_t cubic) {
    WarpThenRead(warp, table, out, phases, shape, shift, count, cubic);
    if (count > 0) window(out, phases, count);
}

// Kernels that read twice per item work in chunks of 256 with two stack
// arrays: the second positions and the second reads. The shape index stays
// the item's index within the call.
constexpr int32_t kChunk = 256;

template <typename Chunk>
inline void InChunks(int32_t count, Chunk chunk) {
    alignas(64) float positions[kChunk];
    alignas(64) float second[kChunk];
    for (int32_t base = 0; base < count; base += kChunk)
        chunk(base, count - base < kChunk ? count - base : kChunk, positions, second);
}

// First read at the phases, second read at the mirrored phases.
inline void ReadForwardAndMirrored(WavetableHandle table, float* out, const float* phases, int32_t n, float* positions,
                                   float* second, uint8_t cubic) {
    SplitBlock(
        n, [&]<int N>(int32_t j) { StoreLanes<N>(positions + j, Mirror(LoadLanes<N>(phases + j))); },
        [&](int32_t j) { positions[j] = Mirror(phases[j]); });
    ReadTable(table, out, phases, n, cubic);
    ReadTable(table, second, positions, n, cubic);
}

// The reread position of the self-reads: clamp(0.5 y + 0.5, 0, 1).
inline void SelfReadPositions(float* positions, const float* values, int32_t n) {
    SplitBlock(
        n,
        [&]<int N>(int32_t j) {
            StoreLanes<N>(positions + j, Limit(MulAdd(LoadLanes<N>(values + j), 0.5f, 0.5f), 0.0f, 1.0f));
        },
        [&](int32_t j) { positions[j] = Limit(MulAdd(values[j], 0.5f, 0.5f), 0.0f, 1.0f); });
}

template <int Rereads>
inline void SelfRead(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                     int32_t count, uint8_t cubic) {
    if (count < 1) return;
    ReadTable(table, out, phases, count, cubic);
    InChunks(count, [&](int32_t base, int32_t n, float* positions, float* second) {
        const float* values = out + base;
        for (int r = 0; r < Rereads; ++r) {
            SelfReadPositions(positions, values, n);
            ReadTable(table, second, positions, n, cubic);
            values = second;
        }
        BlendByShape(out + base, second, shape, base, shift, n);
    });
}

template <int K, int Rereads>
inline void DrivenSelfRead(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                           int32_t count, uint8_t cubic) {
    if (count < 1) return;
    ReadTable(table, out, phases, count, cubic);
    for (int r = 0; r < Rereads; ++r) {
        Shape<DrivenRule<K>>(out, phases, shape, 0, shift, count);
        ReadTable(table, out, out, count, cubic);
    }
}

// ---------------------------------------------------------------------------
// The kernels of slots 5 to 33.

void RenderOscPhaseDistortion(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                              int32_t count, uint8_t cubic) {
    WarpThenRead(&WarpPhaseDistortion, table, out, phases, shape, shift, count, cubic);
}
void RenderOscPhaseCurve(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                         int32_t count, uint8_t cubic) {
    WarpThenRead(&WarpBend, table, out, phases, shape, shift, count, cubic);
}
void RenderOscShortCycle(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                         int32_t count, uint8_t cubic) {
    WarpThenRead(&WarpShortCycle, table, out, phases, shape, shift, count, cubic);
}
void RenderOscSync(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                   int32_t count, uint8_t cubic) {
    WarpThenRead(&WarpSync, table, out, phases, shape, shift, count, cubic);
}
void RenderOscSyncTukey(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                        int32_t count, uint8_t cubic) {
    WarpReadWindow(&WarpSync, &ApplyTukeyWindow, table, out, phases, shape, shift, count, cubic);
}
void RenderOscSyncHann(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                       int32_t count, uint8_t cubic) {
    WarpReadWindow(&WarpSync, &ApplyHannWindow, table, out, phases, shape, shift, count, cubic);
}
void RenderOscSineRing(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                       int32_t count, uint8_t cubic) {
    ReadThenShape(&RingSine, nullptr, table, out, phases, shape, shift, count, cubic);
}
void RenderOscChirp(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                    int32_t count, uint8_t cubic) {
    WarpThenRead(&WarpChirp, table, out, phases, shape, shift, count, cubic);
}
void RenderOscChirpTukey(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                         int32_t count, uint8_t cubic) {
    WarpReadWindow(&WarpChirp, &ApplyTukeyWindow, table, out, phases, shape, shift, count, cubic);
}
void RenderOscChirpHann(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                        int32_t count, uint8_t cubic) {
    WarpReadWindow(&WarpChirp, &ApplyHannWindow, table, out, phases, shape, shift, count, cubic);
}
void RenderOscSCurve(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                     int32_t count, uint8_t cubic) {
    WarpThenRead(&WarpSCurve, table, out, phases, shape, shift, count, cubic);
}
void RenderOscPhaseOffset(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                          int32_t count, uint8_t cubic) {
    WarpThenRead(&WarpPhaseOffset, table, out, phases, shape, shift, count, cubic);
}
void RenderOscTwinCycle(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                        int32_t count, uint8_t cubic) {
    WarpThenRead(&WarpTwinCycle, table, out, phases, shape, shift, count, cubic);
}
void RenderOscMirrorSkew(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                         int32_t count, uint8_t cubic) {
    WarpThenRead(&WarpFoldSkew, table, out, phases, shape, shift, count, cubic);
}
void RenderOscMirrorCurve(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                          int32_t count, uint8_t cubic) {
    WarpThenRead(&WarpFoldBend, table, out, phases, shape, shift, count, cubic);
}
void RenderOscSplitReverse(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                           int32_t count, uint8_t cubic) {
    WarpThenRead(&WarpSplitReverse, table, out, phases, shape, shift, count, cubic);
}

void RenderOscReverseBlend(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                           int32_t count, uint8_t cubic) {
    InChunks(count, [&](int32_t base, int32_t n, float* positions, float* second) {
        ReadForwardAndMirrored(table, out + base, phases + base, n, positions, second, cubic);
        BlendByShape(out + base, second, shape, base, shift, n);
    });
}

void RenderOscSplitInvert(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                          int32_t count, uint8_t cubic) {
    ReadThenShape(&Shape<SplitInvertRule>, nullptr, table, out, phases, shape, shift, count, cubic);
}
void RenderOscLevelFlip(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                        int32_t count, uint8_t cubic) {
    ReadThenShape(&FlipAboveLevel, nullptr, table, out, phases, shape, shift, count, cubic);
}
void RenderOscFloorClip(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                        int32_t count, uint8_t cubic) {
    ReadThenShape(&Shape<FloorRule>, nullptr, table, out, phases, shape, shift, count, cubic);
}
void RenderOscDeadZone(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                       int32_t count, uint8_t cubic) {
    ReadThenShape(&Shape<GateRule>, nullptr, table, out, phases, shape, shift, count, cubic);
}
void RenderOscSignedPower(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                          int32_t count, uint8_t cubic) {
    ReadThenShape(&ShapePowerCurve, nullptr, table, out, phases, shape, shift, count, cubic);
}
void RenderOscPhaseSteps(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                         int32_t count, uint8_t cubic) {
    WarpThenRead(&WarpPhaseSteps, table, out, phases, shape, shift, count, cubic);
}

void RenderOscOffsetProduct(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                            int32_t count, uint8_t cubic) {
    InChunks(count, [&](int32_t base, int32_t n, float* positions, float* second) {
        WarpPhaseOffset(positions, phases + base, shape, base, shift, n);
        ReadTable(table, out + base, phases + base, n, cubic);
        ReadTable(table, second, positions, n, cubic);
        lh::platform::ipp::Mul_32f_I(second, out + base, n);
    });
}

void RenderOscReverseProduct(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                             int32_t count, uint8_t cubic) {
    InChunks(count, [&](int32_t base, int32_t n, float* positions, float* second) {
        ReadForwardAndMirrored(table, out + base, phases + base, n, positions, second, cubic);
        RuleAll<ProductBlendRule>(out + base, second, out + base, shape, base, shift, n);
    });
}

void RenderOscSelfRead(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                       int32_t count, uint8_t cubic) {
    SelfRead<1>(table, out, phases, shape, shift, count, cubic);
}
void RenderOscSelfReadTwice(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                            int32_t count, uint8_t cubic) {
    SelfRead<2>(table, out, phases, shape, shift, count, cubic);
}
void RenderOscSelfScan(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                       int32_t count, uint8_t cubic) {
    DrivenSelfRead<8, 1>(table, out, phases, shape, shift, count, cubic);
}
void RenderOscSelfScanTwice(WavetableHandle table, float* out, const float* phases, const float* shape, int32_t shift,
                            int32_t count, uint8_t cubic) {
    DrivenSelfRead<2, 2>(table, out, phases, shape, shift, count, cubic);
}
