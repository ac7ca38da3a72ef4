// The saturation kernels, one body for the three builds (included inside the
// build's namespace after simd/lanemath/LaneMath.inl). Seven curve families,
// each with an anti-aliased kernel and the plain family of four variants.
//
// The plain family works in single precision on lane groups (the baseline in
// groups of 4; AVX2 in groups of 8, then at most one of 4; AVX-512 in groups
// of 16, then at most one of 8 and one of 4) and does the last count mod 4
// samples one at a time. Lane groups of the wide builds evaluate the curve
// with lane approximations and refined reciprocal estimates; the baseline's
// lane groups and every scalar tail call the standard library and divide
// exactly. Steps written with MulAdd are fused where the build has FMA.
//
// The anti-aliased kernels average the curve over the straight segment from
// the previous input to the current one (first-order antiderivative
// anti-aliasing), one sample at a time in double precision.

namespace {

using lanemath::AnyLane;
using lanemath::Magnitude;
using lanemath::MulAdd;
using lanemath::RefinedQuotient;
using lanemath::SignBit;
using lanemath::Splat;
using lanemath::TruncToInt;

#if defined(__AVX512F__)
constexpr int kWidestGroup = 16;
#elif defined(__AVX2__)
constexpr int kWidestGroup = 8;
#else
constexpr int kWidestGroup = 4;
#endif
// The baseline evaluates its lane groups with the standard library.
constexpr bool kLaneApproximations = kWidestGroup > 4;

// Lane groups are vectors; the scalar tail works on plain floats.
template <typename T>
constexpr bool kIsLaneGroup = sizeof(T) > sizeof(float);

template <typename V>
[[gnu::always_inline]] inline V LoadLanes(const float* p) {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
template <typename V>
[[gnu::always_inline]] inline void StoreLanes(float* p, V v) {
    __builtin_memcpy(p, &v, sizeof v);
}

// The processor's minimum: the second operand when either is NaN. Single
// samples use the instruction itself, which the compiler would otherwise
// turn into a branch that random signals mispredict half the time.
template <typename T>
[[gnu::always_inline]] inline T Min(T a, T b) {
    return a < b ? a : b;
}
[[gnu::always_inline]] inline float Min(float a, float b) {
#if defined(__AVX__)
    // Written out: through the intrinsics the compiler clears both upper
    // lanes first, two steps more per sample on the short blocks' path.
    float m;
    asm("vminss %2, %1, %0" : "=x"(m) : "x"(a), "x"(b));
    return m;
#else
    return _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(a), _mm_set_ss(b)));
#endif
}

[[gnu::always_inline]] inline float Magnitude(float v) { return __builtin_fabsf(v); }
[[gnu::always_inline]] inline double Magnitude(double v) { return __builtin_fabs(v); }

// fn applied to every lane: the baseline's library call per lane.
template <typename V, typename Fn>
[[gnu::always_inline]] inline V EachLane(V v, Fn fn) {
    for (int k = 0; k < int(sizeof(V) / sizeof(float)); ++k) v[k] = fn(v[k]);
    return v;
}

// n / d: refined reciprocal estimate in lane groups, exact in the tail.
template <typename T>
[[gnu::always_inline]] inline T Quotient(T n, T d) {
    if constexpr (kIsLaneGroup<T>)
        return RefinedQuotient(n, d);
    else
        return n / d;
}

// The triangle fold of a magnitude v >= 0 into 0..1, period 2. Every float
// from 2^24 on is an even integer, whose fold is 0: clamping there keeps the
// integer part inside int32, so the fold never leaves 0..1 (a NaN folds to 0
// as well; its sample is NaN through the output stage anyway).
template <typename T>
[[gnu::always_inline]] inline T Fold(T v) {
    const T clamped = Min(v, T{} + 16777216.0f);
    const auto n = TruncToInt(clamped);
    T r;
    if constexpr (kIsLaneGroup<T>)
        r = clamped - lanemath::ToFloat<T>(n);
    else
        r = clamped - float(n);
    return (n & 1) != 0 ? 1.0f - r : r;
}

// tanh of each lane: the odd polynomial up to 0.625, 1 - 2 / (e^2t + 1)
// above, each branch only when a lane of the group needs it.
template <typename V>
inline V VectorTanh(V v) {
    const V t = Magnitude(v);
    const auto small = t <= 0.625f;
    V y = t;
    if (AnyLane(small)) {
        const V a2 = t * t, a4 = a2 * a2, a8 = a4 * a4;
        V q = MulAdd(a2, 0.13331442f, -0.3333328f);
        q = MulAdd(a8, Splat<V>(-0.0057049887f), q);
        V u = MulAdd(a2, 0.020639088f, -0.053739715f);
        u = MulAdd(u, a4, q);
        y = MulAdd(a2 * t, u, t);
    }
    if (AnyLane(~small)) {
        const V e = lanemath::VectorExp(t + t);
        V large = 1.0f + RefinedQuotient(Splat<V>(-2.0f), e + 1.0f);
        large = ((t > 44.4f) | (t + t >= 87.3f)) ? Splat<V>(1.0f) : large;
        y = small ? y : large;
    }
    return (V)(lanemath::Bits(y) | SignBit(v));
}

// atan of each lane: reduction by tan(pi/8) and tan(3pi/8) chosen by masks,
// one refined quotient, Cephes' polynomial.
template <typename V>
inline V VectorArctan(V t) {
    const V a = Magnitude(t);
    const auto reduced = a >= 0.41421357f;
    const auto notLarge = a <= 2.4142137f;
    const V n = (reduced ? Splat<V>(-1.0f) : V{}) + (notLarge ? a : V{});
    const V d = (reduced ? a : V{}) + (notLarge ? Splat<V>(1.0f) : V{});
    const V offset = notLarge ? Splat<V>(0.7853982f) : Splat<V>(1.5707964f);
    const V z = RefinedQuotient(n, d);
    const V z2 = z * z, z4 = z2 * z2;
    const V p = MulAdd(MulAdd(z2, 0.080537446f, -0.13877685f), z4, MulAdd(z2, 0.19977711f, -0.3333295f));
    V r = MulAdd(p, z2 * z, z);
    r = reduced ? r + offset : r;
    return (V)(lanemath::Bits(r) ^ SignBit(t));
}

// What a call derives from the parameter block once.
struct Setup {
    float mix, dry, even, threshold, gain, level, inputScale, curveScale, foldGain;
    float product;         // CurveScale * OutputGain
    float oneMinusT;       // 1 - Threshold
    float foldedArgument;  // (1 - Threshold) * InputScale, for the lane groups
};

Setup MakeSetup(const ShaperKernelParams& p) {
    Setup s;
    s.mix = p.Mix;
    s.dry = 1.0f - p.Mix;
    s.even = p.EvenHarmonics;
    s.threshold = p.Threshold;
    s.gain = p.OutputGain;
    s.level = p.SaturationLevel;
    s.inputScale = p.InputScale;
    s.curveScale = p.CurveScale;
    s.foldGain = p.FoldGain;
    s.product = p.CurveScale * p.OutputGain;
    s.oneMinusT = 1.0f - p.Threshold;
    s.foldedArgument = MulAdd(-p.Threshold, p.InputScale, p.InputScale);
    return s;
}

// The curve families. Each gives, for the part p of the magnitude that the
// curve covers and its curve argument u (p times InputScale), the curve value
// scaled for the plain and folded variants (Scaled) and the value before
// OutputGain of the threshold variants (Joined, which includes Threshold).
// Curves of one library function derive from FunctionCurve.
template <typename Curve>
struct FunctionCurve {
    template <typename T>
    static T Scaled(T, T u, const Setup& s) {
        return Curve::Value(u) * s.product;
    }
    template <typename T>
    static T Joined(T, T u, const Setup& s) {
        return MulAdd(Curve::Value(u), s.curveScale, s.threshold);
    }
};

// The sine of an argument of magnitude 1.6 or less (a little over pi/2):
// its Taylor polynomial to the 13th power, whose error there (below 1e-9)
// is far under the rounding of single precision, so no reduction to an
// octant is needed. The polynomial is odd, so -u gives exactly -sin(u).
template <typename V>
[[gnu::always_inline]] inline V ShortArgumentSine(V u) {
    const V z = u * u;
    V q = MulAdd(z, 1.6059044e-10f, -2.5052108e-8f);
    q = MulAdd(q, z, Splat<V>(2.7557319e-6f));
    q = MulAdd(q, z, Splat<V>(-1.9841270e-4f));
    q = MulAdd(q, z, Splat<V>(8.3333333e-3f));
    q = MulAdd(q, z, Splat<V>(-0.16666667f));
    return MulAdd(q, z * u, u);
}

// How the lane groups take the sine: kGeneral for any argument; kPositive
// when every lane whose value is kept has an argument of +0 or more (see
// PositiveSineArguments), skipping taking the sign off and putting it back
// (the values are those of kGeneral); kShort when every kept argument has a
// magnitude of at most 1.6 (see ShortSineArguments), which is what the
// shaper's own scales give.
enum SineArguments { kGeneral, kPositive, kShort };

template <SineArguments kArguments>
struct SineCurveOf : FunctionCurve<SineCurveOf<kArguments>> {
    template <typename T>
    static T Value(T u) {
        if constexpr (!kIsLaneGroup<T>)
            return __builtin_sinf(u);
        else if constexpr (kLaneApproximations && kArguments == kShort)
            return ShortArgumentSine(u);
        else if constexpr (kLaneApproximations && kArguments == kPositive)
            return lanemath::SineOfMagnitude(u);
        else if constexpr (kLaneApproximations)
            return lanemath::VectorSin(u);
        else
            return EachLane(u, [](float v) { return __builtin_sinf(v); });
    }
};
using SineCurve = SineCurveOf<kGeneral>;

struct TanhCurve : FunctionCurve<TanhCurve> {
    template <typename T>
    static T Value(T u) {
        if constexpr (!kIsLaneGroup<T>)
            return __builtin_tanhf(u);
        else if constexpr (kLaneApproximations)
            return VectorTanh(u);
        else
            return EachLane(u, [](float v) { return __builtin_tanhf(v); });
    }
};

struct ArctanCurve : FunctionCurve<ArctanCurve> {
    template <typename T>
    static T Value(T u) {
        if constexpr (!kIsLaneGroup<T>)
            return __builtin_atanf(u);
        else if constexpr (kLaneApproximations)
            return VectorArctan(u);
        else
            return EachLane(u, [](float v) { return __builtin_atanf(v); });
    }
};

// u - 0.15 u^2 - 0.15 u^3, in the lane groups' and the tail's forms.
struct CubicCurve : FunctionCurve<CubicCurve> {
    template <typename T>
    static T Value(T u) {
        if constexpr (kIsLaneGroup<T>) {
            const T t = (u * u) * -0.15f;
            return MulAdd(t, u, t + u);
        } else {
            const float t = (u * u) * 0.15f;
            return u + MulAdd(-u, t, -t);
        }
    }
};

// 1 - (v IS - 1)^2, formed from the part p itself.
struct ParabolicCurve {
    template <typename T>
    static T Parabola(T p, const Setup& s) {
        const T t = MulAdd(p, s.inputScale, -1.0f);
        return MulAdd(-t, t, T{} + 1.0f);
    }
    template <typename T>
    static T Scaled(T p, T, const Setup& s) {
        return Parabola(p, s) * s.product;
    }
    template <typename T>
    static T Joined(T p, T, const Setup& s) {
        return MulAdd(Parabola(p, s), s.curveScale, s.threshold);
    }
};

// p / ((IS p)^2 + 1): InputScale * CurveScale is 1, so no CurveScale.
struct RationalCurve {
    template <typename T>
    static T Scaled(T p, T u, const Setup& s) {
        return Quotient(p * s.gain, MulAdd(u, u, T{} + 1.0f));
    }
    template <typename T>
    static T Joined(T p, T u, const Setup& s) {
        return Quotient(p, MulAdd(u, u, T{} + 1.0f)) + s.threshold;
    }
};

// Pade's tanh: u (u^2 + 27) / (9 u^2 + 27), scaled in the numerator.
struct PadeCurve {
    template <typename T>
    static T Value(T u, float k) {
        const T s2 = u * u;
        return Quotient((u * k) * (s2 + 27.0f), MulAdd(s2, 9.0f, 27.0f));
    }
    template <typename T>
    static T Scaled(T, T u, const Setup& s) {
        return Value(u, s.product);
    }
    template <typename T>
    static T Joined(T, T u, const Setup& s) {
        return Value(u, s.curveScale) + s.threshold;
    }
};

enum Variant { kPlain, kFolded, kThreshold, kThresholdFolded };

// The shaped magnitude of one variant, then the input's sign.
template <typename Curve, Variant kVariant, typename T>
[[gnu::always_inline]] inline T Shaped(T x, const Setup& s) {
    const T a = Magnitude(x);
    T c;
    if constexpr (kVariant == kPlain) {
        c = a < 1.0f ? Curve::Scaled(a, a * s.inputScale, s) : T{} + s.level;
    } else if constexpr (kVariant == kFolded) {
        T p;
        if constexpr (kIsLaneGroup<T>)
            p = Fold(a);
        else
            p = a > 1.0f ? Fold(a) : a;  // the fold leaves 0..1 as it is
        c = Curve::Scaled(p, p * s.inputScale, s);
    } else if constexpr (kVariant == kThreshold) {
        const T d = a - s.threshold;
        const T curve = a < 1.0f ? Curve::Joined(d, d * s.inputScale, s) * s.gain : T{} + s.level;
        c = a < s.threshold ? a * s.gain : curve;
    } else {
        const T d = a - s.threshold;
        T p, u;
        if constexpr (kIsLaneGroup<T>) {
            const T folded = Fold(d * s.foldGain);
            p = folded * s.oneMinusT;
            u = folded * s.foldedArgument;
        } else if (a > 1.0f) {
            p = Fold(d * s.foldGain) * s.oneMinusT;
            u = p * s.inputScale;
        } else {
            p = d;
            u = d * s.inputScale;
        }
        c = a < s.threshold ? a * s.gain : Curve::Joined(p, u, s) * s.gain;
    }
    return x < 0.0f ? -c : c;
}

// The output stage: the dry/wet mix, with the even-harmonics term when on.
template <bool kEven, typename T>
[[gnu::always_inline]] inline T Output(T x, T shaped, const Setup& s) {
    if constexpr (kIsLaneGroup<T>) {
        if constexpr (kEven) {
            const T m = Min(Magnitude(shaped - x), Magnitude(shaped));
            return MulAdd(MulAdd(m * m, s.even, shaped), s.mix, x * s.dry);
        }
        return MulAdd(shaped, s.mix, x * s.dry);
    } else {
        if constexpr (kEven) {
            const float m = Min(Magnitude(shaped - x), Magnitude(shaped));
            return MulAdd(s.mix, MulAdd(s.even, m * m, shaped - x), x);
        }
        return MulAdd(shaped - x, s.mix, x);
    }
}

// Runs op over the block: the build's lane groups, then single samples. Each
// group loads before it stores, so out may be in.
template <typename Op>
[[gnu::always_inline]] inline void RunBlocks(const float* in, float* out, int32_t count, Op op) {
    using lanemath::F4;
    int32_t i = 0;
#if defined(__AVX512F__)
    for (; count - i >= 16; i += 16) StoreLanes(out + i, op(LoadLanes<lanemath::F16>(in + i)));
    if (count - i >= 8) {
        StoreLanes(out + i, op(LoadLanes<lanemath::F8>(in + i)));
        i += 8;
    }
    if (count - i >= 4) {
        StoreLanes(out + i, op(LoadLanes<F4>(in + i)));
        i += 4;
    }
#elif defined(__AVX2__)
    for (; count - i >= 8; i += 8) StoreLanes(out + i, op(LoadLanes<lanemath::F8>(in + i)));
    if (count - i >= 4) {
        StoreLanes(out + i, op(LoadLanes<F4>(in + i)));
        i += 4;
    }
#else
    for (; count - i >= 4; i += 4) StoreLanes(out + i, op(LoadLanes<F4>(in + i)));
#endif
    for (; i < count; ++i) out[i] = op(in[i]);
}

template <typename Curve, Variant kVariant, bool kEven>
void RunPlainFamily(const Setup& s, const float* in, float* out, int32_t count) {
    RunBlocks(in, out, count, [&s](auto x) { return Output<kEven>(x, Shaped<Curve, kVariant>(x, s), s); });
}

// The even-harmonics decision, once per call.
template <typename Curve, Variant kVariant>
void RunPlainFamily(const ShaperKernelParams& p, const Setup& s, const float* in, float* out, int32_t count) {
    if (double(p.EvenHarmonics) > 1e-8)
        RunPlainFamily<Curve, kVariant, true>(s, in, out, count);
    else
        RunPlainFamily<Curve, kVariant, false>(s, in, out, count);
}

// True when the sine's argument is +0 or more in every lane whose value a
// variant keeps: the part of the magnitude it covers is (magnitude below 1,
// at or above the threshold, or folded into 0..1), times a positive scale.
// The threshold fold stretches the part first, so its gain must be positive
// as well. What SetShape configures always passes.
template <Variant kVariant>
bool PositiveSineArguments(const Setup& s) {
    if constexpr (kVariant == kThresholdFolded)
        return s.foldedArgument > 0.0f && s.foldGain > 0.0f;
    else
        return s.inputScale > 0.0f;
}

// True when every argument whose sine a variant keeps has a magnitude of at
// most 1.6: the magnitudes are below 1 (or folded into 0..1) times
// InputScale; the threshold variants take the part from the threshold up to
// 1, of magnitude at most max(|T|, |1 - T|), and the threshold fold's parts
// lie in 0..1 times its own argument scale. A NaN scale fails the test.
template <Variant kVariant>
bool ShortSineArguments(const Setup& s) {
    constexpr float kBound = 1.6f;
    if constexpr (kVariant == kThresholdFolded)
        return Magnitude(s.foldedArgument) <= kBound;
    else if constexpr (kVariant == kThreshold)
        return Magnitude(s.threshold) * Magnitude(s.inputScale) <= kBound &&
               Magnitude(s.oneMinusT) * Magnitude(s.inputScale) <= kBound;
    else
        return Magnitude(s.inputScale) <= kBound;
}

// A plain-family kernel: the private copy of the parameters, then one loop
// over the block.
template <typename Curve, Variant kVariant>
void PlainKernel(const ShaperKernelParams* params, YWaveShaperState*, const float* in, float* out, int32_t count) {
    if (count <= 0) return;
    ShaperKernelParams p;
    __builtin_memcpy(&p, params, sizeof p);
    const Setup s = MakeSetup(p);
    if constexpr (std::is_same_v<Curve, SineCurve> && kLaneApproximations) {
        if (ShortSineArguments<kVariant>(s)) return RunPlainFamily<SineCurveOf<kShort>, kVariant>(p, s, in, out, count);
        if (PositiveSineArguments<kVariant>(s))
            return RunPlainFamily<SineCurveOf<kPositive>, kVariant>(p, s, in, out, count);
    }
    RunPlainFamily<Curve, kVariant>(p, s, in, out, count);
}

// Double lanes of the anti-aliased kernels: 4 where the build has AVX, 2
// otherwise.
#if defined(__AVX__)
typedef double D __attribute__((vector_size(32)));
#else
typedef double D __attribute__((vector_size(16)));
#endif
constexpr int kDoubleLanes = int(sizeof(D) / sizeof(double));
// The float lanes of the output stage, as many as the double lanes.
#if defined(__AVX__)
using FD = lanemath::F4;
#else
typedef float FD __attribute__((vector_size(8)));
#endif

[[gnu::always_inline]] inline D MulAdd(D a, D b, D c) {
#if defined(__FMA__)
    return (D)_mm256_fmadd_pd((__m256d)a, (__m256d)b, (__m256d)c);
#else
    return a * b + c;
#endif
}
[[gnu::always_inline]] inline D MulAdd(D a, double b, double c) { return MulAdd(a, D{} + b, D{} + c); }
[[gnu::always_inline]] inline D MulAdd(D a, double b, D c) { return MulAdd(a, D{} + b, c); }
[[gnu::always_inline]] inline D Magnitude(D v) {
    typedef int64_t L __attribute__((vector_size(sizeof(D))));
    return (D)((L)v & 0x7FFFFFFFFFFFFFFFll);
}
#if !defined(__AVX__)
[[gnu::always_inline]] inline FD MulAdd(FD a, FD b, FD c) { return a * b + c; }
#endif

// What an anti-aliased kernel needs of its curve, in double precision: the
// argument scale K (the curve reaches its end at u = K, input magnitude 1),
// the antiderivative F with F(0) = 0 up to |u| = K (Integral) and its
// tangent beyond (Line, of |u|), and the curve clamped at K (Slope).
struct SineAntiAliasing {
    static constexpr double kScale = 1.5707963267948966;
    static double Integral(double u) { return 1.0 - __builtin_cos(u); }
    static double Line(double a) { return a - 0.5707963267948966; }
    static double Slope(double u) { return Magnitude(u) > kScale ? __builtin_copysign(1.0, u) : __builtin_sin(u); }
};

struct CubicAntiAliasing {
    static constexpr bool kPolynomial = true;
    static constexpr double kScale = 1.1941918983186133;
    template <typename T>
    static T Integral(T u) {
        const T u2 = u * u;
        const T w = MulAdd(u2, -0.0375, 0.5);
        return MulAdd(Magnitude(u), -0.05, w) * u2;
    }
    template <typename T>
    static T Line(T a) {
        return MulAdd(a, 0.7248232177119183, -0.31394781631824953);
    }
    static double Slope(double u) {
        const double a = Magnitude(u);
        const double value = a > kScale ? 0.7248232177119183 : a - 0.15 * a * a - 0.15 * a * a * a;
        return __builtin_copysign(value, u);
    }
};

struct ParabolicAntiAliasing {
    static constexpr bool kPolynomial = true;
    static constexpr double kScale = 1.0;
    template <typename T>
    static T Integral(T u) {
        const T u2 = u * u;
        return MulAdd(u2, Magnitude(u) * -0.3333333333333333, u2);
    }
    template <typename T>
    static T Line(T a) {
        return a + -0.33333333333333326;
    }
    static double Slope(double u) {
        const double a = Magnitude(u);
        return __builtin_copysign(a > kScale ? 1.0 : 2.0 * a - a * a, u);
    }
};

struct RationalAntiAliasing {
    static constexpr double kScale = 1.0;
    static double Integral(double u) { return __builtin_log(MulAdd(u, u, 1.0)) * 0.5; }
    static double Line(double a) { return MulAdd(a, 0.5, -0.15342640972002736); }
    static double Slope(double u) { return Magnitude(u) > kScale ? __builtin_copysign(0.5, u) : u / (1.0 + u * u); }
};

struct TanhAntiAliasing {
    static constexpr double kScale = 3.141592653589793;
    static double Integral(double u) { return __builtin_log(__builtin_cosh(Magnitude(u))); }
    static double Line(double a) { return MulAdd(a, 0.99627207622075, -0.6795698613736127); }
    static double Slope(double u) {
        return Magnitude(u) > kScale ? __builtin_copysign(0.99627207622075, u) : __builtin_tanh(u);
    }
};

// The antiderivative u^2/18 + 4/3 ln(1 + u^2/3) is exactly 0 at 0, so a
// fresh state meets tiny inputs with a tiny quotient; the line continues it
// from its value at u = 3, 0.5 + 4/3 ln 4.
struct PadeAntiAliasing {
    static constexpr double kScale = 3.0;
    static double Integral(double u) {
        const double u2 = u * u;
        return MulAdd(__builtin_log1p(u2 * 0.3333333333333333), 1.3333333333333333, u2 * 0.05555555555555555);
    }
    static double Line(double a) { return a + -0.6516075185068126; }
    static double Slope(double u) {
        const double u2 = u * u;
        return Magnitude(u) > kScale ? __builtin_copysign(1.0, u) : u * (u2 + 27.0) / (9.0 * u2 + 27.0);
    }
};

struct ArctanAntiAliasing {
    static constexpr double kScale = 6.283185307179586;
    static double Integral(double u) {
        const double a = Magnitude(u);
        // The arc tangent before the logarithm: in this order a block of a
        // few samples ran about 5% faster on AVX2 (same bits either way).
        const double arctan = __builtin_atan(a);
        return MulAdd(a, arctan, -0.5 * __builtin_log(MulAdd(u, u, 1.0)));
    }
    static double Line(double a) { return MulAdd(a, 1.4129651365067377, -1.8503844667068492); }
    static double Slope(double u) {
        return Magnitude(u) > kScale ? __builtin_copysign(1.4129651365067377, u) : __builtin_atan(u);
    }
};

template <typename V>
[[gnu::always_inline]] inline V LoadAny(const void* p) {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
template <typename V>
[[gnu::always_inline]] inline void StoreAny(void* p, V v) {
    __builtin_memcpy(p, &v, sizeof v);
}

template <typename Curve>
concept PolynomialCurve = Curve::kPolynomial;

// The library's functions, and callers built without AVX, run with the
// upper register halves clear: entered with them still in use they ran up
// to ten times slower here, by where the stack happened to lie.
[[gnu::always_inline]] inline void ClearUpperHalves() {
#if defined(__AVX__)
    _mm256_zeroupper();
#endif
}

// The argument u = x K and the antiderivative F of each sample: the tangent
// line beyond |x| = 1, the closed form up to it. Curves that are
// polynomials evaluate both in double lanes and keep one; the others call
// the library for the samples that need it.
template <typename Curve>
[[gnu::always_inline]] inline double SampleIntegral(float x, double u) {
    if constexpr (PolynomialCurve<Curve>) {
        // Both, then a select: random input mispredicts a branch.
        const double line = Curve::Line(Magnitude(u)), closed = Curve::Integral(u);
        return Magnitude(double(x)) > 1.0 ? line : closed;
    }
    return Magnitude(double(x)) > 1.0 ? Curve::Line(Magnitude(u)) : Curve::Integral(u);
}

template <typename Curve>
void Antiderivatives(const float* in, double* u, double* f, int32_t n) {
    int32_t i = 0;
    if constexpr (PolynomialCurve<Curve>) {
        for (; i + kDoubleLanes <= n; i += kDoubleLanes) {
            const D x = __builtin_convertvector(LoadAny<FD>(in + i), D);
            const D arg = x * Curve::kScale;
            const D line = Curve::Line(Magnitude(arg)), closed = Curve::Integral(arg);
            StoreAny(u + i, arg);
            StoreAny(f + i, Magnitude(x) > 1.0 ? line : closed);
        }
    }
    ClearUpperHalves();
    for (; i < n; ++i) {
        u[i] = double(in[i]) * Curve::kScale;
        f[i] = SampleIntegral<Curve>(in[i], u[i]);
    }
}

// The quotient of one sample from the step to it. A step of more than 1e-10
// in the argument gives the difference quotient of the antiderivative, the
// mean of the curve over the step. A smaller step (a held input) takes the
// curve at the step's midpoint, the quotient's limit: a held value settles
// to the curve instead of repeating the last step's mean for ever (after a
// jump to silence that would be a lasting DC offset). A NaN step keeps the
// quotient, so one NaN sample does not stick.
template <typename Curve>
[[gnu::always_inline]] inline double NextQuotient(double u, double previous, double f, double integral,
                                                  double quotient) {
    const double step = u - previous;
    if (Magnitude(step) > 1e-10) return (f - integral) / step;
    if (Magnitude(step) <= 1e-10) return Curve::Slope(0.5 * (u + previous));
    return quotient;
}
template <typename Curve>
[[gnu::always_inline]] inline double NextQuotient(const double* u, const double* f, int32_t i, double quotient) {
    return NextQuotient<Curve>(u[i], u[i - 1], f[i], f[i - 1], quotient);
}

// q[1..n] from u[0..n] and f[0..n] (index 0: the sample before the chunk).
// Groups of double lanes in which every step moves divide at once; a group
// with a held or NaN step goes sample by sample. Returns the last quotient.
template <typename Curve>
double Quotients(const double* u, const double* f, double* q, int32_t n, double quotient) {
    int32_t i = 1;
    for (; i + kDoubleLanes <= n + 1; i += kDoubleLanes) {
        const D step = LoadAny<D>(u + i) - LoadAny<D>(u + i - 1);
        if (lanemath::AnyLane(~(Magnitude(step) > 1e-10))) {
            for (int32_t k = i; k < i + kDoubleLanes; ++k) q[k] = quotient = NextQuotient<Curve>(u, f, k, quotient);
        } else {
            StoreAny(q + i, (LoadAny<D>(f + i) - LoadAny<D>(f + i - 1)) / step);
            quotient = q[i + kDoubleLanes - 1];
        }
    }
    for (; i <= n; ++i) q[i] = quotient = NextQuotient<Curve>(u, f, i, quotient);
    return quotient;
}

// The output stage of the anti-aliased kernels for one sample.
[[gnu::always_inline]] inline float AntiAliasedOutput(const ShaperKernelParams& p, float x, double quotient) {
    const float shaped = float(quotient) * p.OutputGain;
    const float m = Min(Magnitude(shaped), Magnitude(shaped - x));
    return MulAdd(p.Mix, MulAdd(p.EvenHarmonics, m * m, shaped - x), x);
}

// The output stage of the anti-aliased kernels on a chunk, from its
// quotients (in may be out).
void AntiAliasedOutput(const ShaperKernelParams& p, const float* in, const double* q, float* out, int32_t n) {
    const float mix = p.Mix, even = p.EvenHarmonics, gain = p.OutputGain;
    int32_t i = 0;
    for (; i + kDoubleLanes <= n; i += kDoubleLanes) {
        const FD x = LoadAny<FD>(in + i);
        const FD shaped = __builtin_convertvector(LoadAny<D>(q + i), FD) * gain;
        const FD a = lanemath::Magnitude(shaped), b = lanemath::Magnitude(shaped - x);
        const FD m = a < b ? a : b;
        StoreAny(out + i, MulAdd(FD{} + mix, MulAdd(FD{} + even, m * m, shaped - x), x));
    }
    for (; i < n; ++i) out[i] = AntiAliasedOutput(p, in[i], q[i]);
}

// A few samples, one at a time in one pass.
template <typename Curve>
[[gnu::noinline]] void AntiAliasedSamples(const ShaperKernelParams& p, YWaveShaperState* state, const float* in,
                                          float* out, int32_t count) {
    double previous = state->LastArgument, integral = state->LastIntegral, quotient = state->LastQuotient;
    for (int32_t i = 0; i < count; ++i) {
        const float x = in[i];
        const double u = double(x) * Curve::kScale;
        const double f = SampleIntegral<Curve>(x, u);
        quotient = NextQuotient<Curve>(u, previous, f, integral, quotient);
        out[i] = AntiAliasedOutput(p, x, quotient);
        previous = u;
        integral = f;
    }
    *state = YWaveShaperState{previous, integral, quotient};
}

// The anti-aliased kernel of a curve, in chunks of three passes: arguments
// and antiderivatives, quotients, output stage. Every sample takes the same
// steps as it would alone, so the chunking never changes a result.
template <typename Curve>
[[gnu::noinline]] void AntiAliasedChunks(const ShaperKernelParams* params, YWaveShaperState* state, const float* in,
                                         float* out, int32_t count) {
    constexpr int32_t kChunk = 64;
    // Index 0 holds the sample before the chunk.
    double u[kChunk + 1], f[kChunk + 1], q[kChunk + 1];
    u[0] = state->LastArgument;
    f[0] = state->LastIntegral;
    double quotient = state->LastQuotient;
    for (int32_t start = 0; start < count; start += kChunk) {
        const int32_t n = count - start < kChunk ? count - start : kChunk;
        Antiderivatives<Curve>(in + start, u + 1, f + 1, n);
        quotient = Quotients<Curve>(u, f, q, n, quotient);
        AntiAliasedOutput(*params, in + start, q + 1, out + start, n);
        ClearUpperHalves();
        u[0] = u[n];
        f[0] = f[n];
    }
    *state = YWaveShaperState{u[0], f[0], quotient};
}

// Short blocks go sample by sample: the chunks' set-up would cost more than
// the lanes save. Both forms keep their own stack frame.
template <typename Curve>
void AntiAliasedKernel(const ShaperKernelParams* params, YWaveShaperState* state, const float* in, float* out,
                       int32_t count) {
    if (count <= 0) return;
    if (count < 4 * kDoubleLanes) return AntiAliasedSamples<Curve>(*params, state, in, out, count);
    AntiAliasedChunks<Curve>(params, state, in, out, count);
}

}  // namespace

// The kernels by name, one row per curve family.
void SineShaperAntiAliased(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    AntiAliasedKernel<SineAntiAliasing>(p, s, in, out, n);
}
void SineShaperPlain(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    PlainKernel<SineCurve, kPlain>(p, s, in, out, n);
}
void SineShaperFolded(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    PlainKernel<SineCurve, kFolded>(p, s, in, out, n);
}
void SineShaperThreshold(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    PlainKernel<SineCurve, kThreshold>(p, s, in, out, n);
}
void SineShaperThresholdFolded(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out,
                               int32_t n) {
    PlainKernel<SineCurve, kThresholdFolded>(p, s, in, out, n);
}
void CubicShaperAntiAliased(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    AntiAliasedKernel<CubicAntiAliasing>(p, s, in, out, n);
}
void CubicShaperPlain(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    PlainKernel<CubicCurve, kPlain>(p, s, in, out, n);
}
void CubicShaperFolded(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    PlainKernel<CubicCurve, kFolded>(p, s, in, out, n);
}
void CubicShaperThreshold(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    PlainKernel<CubicCurve, kThreshold>(p, s, in, out, n);
}
void CubicShaperThresholdFolded(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out,
                                int32_t n) {
    PlainKernel<CubicCurve, kThresholdFolded>(p, s, in, out, n);
}
void ParabolicShaperAntiAliased(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out,
                                int32_t n) {
    AntiAliasedKernel<ParabolicAntiAliasing>(p, s, in, out, n);
}
void ParabolicShaperPlain(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    PlainKernel<ParabolicCurve, kPlain>(p, s, in, out, n);
}
void ParabolicShaperFolded(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    PlainKernel<ParabolicCurve, kFolded>(p, s, in, out, n);
}
void ParabolicShaperThreshold(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out,
                              int32_t n) {
    PlainKernel<ParabolicCurve, kThreshold>(p, s, in, out, n);
}
void ParabolicShaperThresholdFolded(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out,
                                    int32_t n) {
    PlainKernel<ParabolicCurve, kThresholdFolded>(p, s, in, out, n);
}
void RationalShaperAntiAliased(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out,
                               int32_t n) {
    AntiAliasedKernel<RationalAntiAliasing>(p, s, in, out, n);
}
void RationalShaperPlain(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    PlainKernel<RationalCurve, kPlain>(p, s, in, out, n);
}
void RationalShaperFolded(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    PlainKernel<RationalCurve, kFolded>(p, s, in, out, n);
}
void RationalShaperThreshold(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    PlainKernel<RationalCurve, kThreshold>(p, s, in, out, n);
}
void RationalShaperThresholdFolded(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out,
                                   int32_t n) {
    PlainKernel<RationalCurve, kThresholdFolded>(p, s, in, out, n);
}
void TanhShaperAntiAliased(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    AntiAliasedKernel<TanhAntiAliasing>(p, s, in, out, n);
}
void TanhShaperPlain(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    PlainKernel<TanhCurve, kPlain>(p, s, in, out, n);
}
void TanhShaperFolded(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    PlainKernel<TanhCurve, kFolded>(p, s, in, out, n);
}
void TanhShaperThreshold(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    PlainKernel<TanhCurve, kThreshold>(p, s, in, out, n);
}
void TanhShaperThresholdFolded(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out,
                               int32_t n) {
    PlainKernel<TanhCurve, kThresholdFolded>(p, s, in, out, n);
}
void PadeShaperAntiAliased(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    AntiAliasedKernel<PadeAntiAliasing>(p, s, in, out, n);
}
void PadeShaperPlain(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    PlainKernel<PadeCurve, kPlain>(p, s, in, out, n);
}
void PadeShaperFolded(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    PlainKernel<PadeCurve, kFolded>(p, s, in, out, n);
}
void PadeShaperThreshold(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    PlainKernel<PadeCurve, kThreshold>(p, s, in, out, n);
}
void PadeShaperThresholdFolded(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out,
                               int32_t n) {
    PlainKernel<PadeCurve, kThresholdFolded>(p, s, in, out, n);
}
void ArctanShaperAntiAliased(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    AntiAliasedKernel<ArctanAntiAliasing>(p, s, in, out, n);
}
void ArctanShaperPlain(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    PlainKernel<ArctanCurve, kPlain>(p, s, in, out, n);
}
void ArctanShaperFolded(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    PlainKernel<ArctanCurve, kFolded>(p, s, in, out, n);
}
void ArctanShaperThreshold(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out, int32_t n) {
    PlainKernel<ArctanCurve, kThreshold>(p, s, in, out, n);
}
void ArctanShaperThresholdFolded(const ShaperKernelParams* p, YWaveShaperState* s, const float* in, float* out,
                                 int32_t n) {
    PlainKernel<ArctanCurve, kThresholdFolded>(p, s, in, out, n);
}

namespace {

// The selection table: one row per curve family, the anti-aliased kernel and
// then the plain family by (threshold, fold). The AVX-512 build has no lane
// work in the anti-aliased kernels and returns the AVX2 build's for the sine
// and the rational curve.
#if defined(__AVX512F__)
constexpr SaturationKernel* kSineAntiAliased = &avx2::SineShaperAntiAliased;
constexpr SaturationKernel* kRationalAntiAliased = &avx2::RationalShaperAntiAliased;
#else
constexpr SaturationKernel* kSineAntiAliased = &SineShaperAntiAliased;
constexpr SaturationKernel* kRationalAntiAliased = &RationalShaperAntiAliased;
#endif

SaturationKernel* const kKernels[7][5] = {
    {kSineAntiAliased, &SineShaperPlain, &SineShaperFolded, &SineShaperThreshold, &SineShaperThresholdFolded},
    {&CubicShaperAntiAliased, &CubicShaperPlain, &CubicShaperFolded, &CubicShaperThreshold,
     &CubicShaperThresholdFolded},
    {&ParabolicShaperAntiAliased, &ParabolicShaperPlain, &ParabolicShaperFolded, &ParabolicShaperThreshold,
     &ParabolicShaperThresholdFolded},
    {kRationalAntiAliased, &RationalShaperPlain, &RationalShaperFolded, &RationalShaperThreshold,
     &RationalShaperThresholdFolded},
    {&TanhShaperAntiAliased, &TanhShaperPlain, &TanhShaperFolded, &TanhShaperThreshold, &TanhShaperThresholdFolded},
    {&PadeShaperAntiAliased, &PadeShaperPlain, &PadeShaperFolded, &PadeShaperThreshold, &PadeShaperThresholdFolded},
    {&ArctanShaperAntiAliased, &ArctanShaperPlain, &ArctanShaperFolded, &ArctanShaperThreshold,
     &ArctanShaperThresholdFolded},
};

// Shape types 7 and 8 are the folding forms of 1 and 6 and share their rows.
constexpr int kRowOfShapeType[9] = {0, 1, 2, 3, 4, 5, 6, 1, 6};

}  // namespace

SaturationKernel* SelectSaturationKernel(bool antiAlias, bool useThreshold, bool fold, int32_t shapeType) {
    if (uint32_t(shapeType) > 8) return nullptr;
    const int column = antiAlias ? 0 : 1 + (useThreshold ? 2 : 0) + (fold ? 1 : 0);
    return kKernels[kRowOfShapeType[shapeType]][column];
}
