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
    return _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(a), _mm_set_ss(b)));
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
        large = (t > 44.4f) | (t + t >= 87.3f) ? Splat<V>(1.0f) : large;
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

struct SineCurve : FunctionCurve<SineCurve> {
    template <typename T>
    static T Value(T u) {
        if constexpr (!kIsLaneGroup<T>)
            return __builtin_sinf(u);
        else if constexpr (kLaneApproximations)
            return lanemath::VectorSin(u);
        else
            return EachLane(u, [](float v) { return __builtin_sinf(v); });
    }
};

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

// A plain-family kernel: the private copy of the parameters, the
// even-harmonics decision once per call, one loop over the block.
template <typename Curve, Variant kVariant>
void PlainKernel(const ShaperKernelParams* params, YWaveShaperState*, const float* in, float* out, int32_t count) {
    if (count <= 0) return;
    ShaperKernelParams p;
    __builtin_memcpy(&p, params, sizeof p);
    const Setup s = MakeSetup(p);
    if (double(p.EvenHarmonics) > 1e-8)
        RunPlainFamily<Curve, kVariant, true>(s, in, out, count);
    else
        RunPlainFamily<Curve, kVariant, false>(s, in, out, count);
}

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
    static constexpr double kScale = 1.1941918983186133;
    static double Integral(double u) {
        const double u2 = u * u;
        const double w = MulAdd(u2, -0.0375, 0.5);
        return MulAdd(Magnitude(u), -0.05, w) * u2;
    }
    static double Line(double a) { return MulAdd(0.7248232177119183, a, -0.31394781631824953); }
    static double Slope(double u) {
        const double a = Magnitude(u);
        const double value = a > kScale ? 0.7248232177119183 : a - 0.15 * a * a - 0.15 * a * a * a;
        return __builtin_copysign(value, u);
    }
};

struct ParabolicAntiAliasing {
    static constexpr double kScale = 1.0;
    static double Integral(double u) {
        const double u2 = u * u;
        return MulAdd(u2, Magnitude(u) * -0.3333333333333333, u2);
    }
    static double Line(double a) { return a + -0.33333333333333326; }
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
        return MulAdd(a, __builtin_atan(a), -0.5 * __builtin_log(MulAdd(u, u, 1.0)));
    }
    static double Line(double a) { return MulAdd(a, 1.4129651365067377, -1.8503844667068492); }
    static double Slope(double u) {
        return Magnitude(u) > kScale ? __builtin_copysign(1.4129651365067377, u) : __builtin_atan(u);
    }
};

// The anti-aliased kernel of a curve. A step of more than 1e-10 in the
// argument gives the difference quotient of the antiderivative, the mean of
// the curve over the step. A smaller step (a held input) takes the curve at
// the step's midpoint, the quotient's limit: a held value settles to the
// curve instead of repeating the last step's mean for ever (after a jump to
// silence that would be a lasting DC offset). A NaN step keeps the quotient,
// so one NaN sample does not stick.
template <typename Curve>
void AntiAliasedKernel(const ShaperKernelParams* params, YWaveShaperState* state, const float* in, float* out,
                       int32_t count) {
    const float mix = params->Mix, even = params->EvenHarmonics, gain = params->OutputGain;
    double previous = state->LastArgument, integral = state->LastIntegral, quotient = state->LastQuotient;
    for (int32_t i = 0; i < count; ++i) {
        const float x = in[i];
        const double u = double(x) * Curve::kScale;
        const double f = Magnitude(double(x)) > 1.0 ? Curve::Line(Magnitude(u)) : Curve::Integral(u);
        const double step = u - previous;
        if (Magnitude(step) > 1e-10)
            quotient = (f - integral) / step;
        else if (Magnitude(step) <= 1e-10)
            quotient = Curve::Slope(0.5 * (u + previous));
        const float shaped = float(quotient) * gain;
        const float m = Min(Magnitude(shaped), Magnitude(shaped - x));
        out[i] = MulAdd(mix, MulAdd(even, m * m, shaped - x), x);
        previous = u;
        integral = f;
    }
    *state = YWaveShaperState{previous, integral, quotient};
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
