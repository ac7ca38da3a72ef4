// Curve-segment kernels, the same source for every build; the wide builds'
// flags let the compiler fuse each product into the following addition and
// vectorise the loops. Positions x0 + i * step are always formed in double.
//
// The generate kernels of the linear map, power, stairs and sine shapes call
// other kernels through their pointers and live in CurveDrivers.cpp.

namespace {

// out[i] = eval(position i); `Position` is the type the shape computes in.
template <typename Position, typename T, typename Eval>
void GenerateWith(T* out, double x0, double step, int32_t count, Eval eval) {
    for (int32_t i = 0; i < count; ++i) out[i] = (T)eval((Position)((double)i * step + x0));
}

// out[i] = eval(in[i]) in the type `Position`; each input is read before its
// output is written, so out may be in.
template <typename Position, typename T, typename Eval>
void MapWith(T* out, const T* in, int32_t count, Eval eval) {
    for (int32_t i = 0; i < count; ++i) out[i] = (T)eval((Position)in[i]);
}

template <typename T>
struct QuadraticIn {
    T a2, a1, a0;
    explicit QuadraticIn(const YShapeQuadratic* r) : a2((T)r->a2), a1((T)r->a1), a0((T)r->a0) {}
    T operator()(T x) const { return (a2 * x + a1) * x + a0; }
};

double BezierAt(const YShapeQuadraticBezier* r, double x) {
    double root = r->e * x + r->d;
    root = root > 0.0 ? root : 0.0;  // a NaN radicand counts as 0 too
    const double u = __builtin_sqrt(root) * r->f + r->c;
    return (r->a2 * u + r->a1) * u + r->a0;
}

double CubicAt(const YShapeCubic* r, double x) { return ((r->a3 * x + r->a2) * x + r->a1) * x + r->a0; }

double QuarticAt(const YShapeQuartic* r, double x) {
    const double u = x + r->s, u2 = u * u;
    return (r->a1 * u + r->a0) + u2 * ((r->a3 * u + r->a2) + r->a4 * u2);
}

double QuarticPairAt(const YShapeQuarticPair* r, double x) { return QuarticAt(x >= r->split ? &r->b : &r->a, x); }

template <typename T>
T PowerOf(T a, T b) {
    if constexpr (sizeof(T) == sizeof(float))
        return __builtin_powf(a, b);
    else
        return __builtin_pow(a, b);
}

// The power curve in T, its fields rounded to T once.
template <typename T>
struct PowerIn {
    T shift, scale, offset, amplitude, p, q;
    explicit PowerIn(const YShapePower* r)
        : shift((T)r->shift),
          scale((T)r->scale),
          offset((T)r->offset),
          amplitude((T)r->amplitude),
          p((T)r->p),
          q((T)r->q) {}
    T operator()(T x) const {
        const T t = (x + shift) * scale;
        T v = (T)1 - PowerOf(t, p);
        v = v > (T)0 ? v : (T)0;  // past the end, and NaN, count as 0
        return ((T)1 - PowerOf(v, q)) * amplitude + offset;
    }
    // The wide builds' lanes, with the vector power.
    template <typename V>
    V Vector(V x) const {
        const V t = (x + shift) * scale;
        V v = (T)1 - Power(t, p);
        v = v > (T)0 ? v : V{};
        return ((T)1 - Power(v, q)) * amplitude + offset;
    }
    static VF Power(VF a, float b) { return PowF(a, b); }
    static VD Power(VD a, double b) { return PowD(a, b); }
};

// Full vectors through the vector maths in the wide builds, the rest (and
// everything in the baseline) through the library per element.
template <typename T, typename Curve, typename VectorEval>
void MapVectorThenScalar(T* out, const T* in, int32_t count, const Curve& curve, VectorEval vectorEval) {
    int32_t i = 0;
    if constexpr (kVectorMaths) {
        if constexpr (sizeof(T) == sizeof(float))
            for (; i + kLanes <= count; i += kLanes) StoreF(out + i, vectorEval(LoadF(in + i)));
        else
            for (; i + kLanesD <= count; i += kLanesD) StoreD(out + i, vectorEval(LoadD(in + i)));
    }
    for (; i < count; ++i) out[i] = curve(in[i]);
}

double PowerPairAt(const YShapePowerPair* r, double x) { return PowerIn<double>(x < r->split ? &r->a : &r->b)(x); }

template <typename T>
T StairsAt(const YShapeStairs* r, T x) {
    const T p = (x - (T)r->origin) * (T)r->rate;
    return (T)(int32_t)p * (T)r->height + (T)r->base;
}

template <typename T>
T PulsesAt(const YShapePulses* r, T x) {
    const T p = (x - (T)r->origin) * (T)r->rate;
    return ((int32_t)p & 1) ? (T)r->level1 : (T)r->level0;
}

template <typename T>
T FractionOf(T p) {
    return p - Floor(p);
}

template <typename T>
T SawAt(const YShapeSaw* r, T x) {
    return FractionOf((x - (T)r->origin) * (T)r->rate) * (T)r->amplitude + (T)r->offset;
}

template <typename T>
T TriangleAt(const YShapeTriangle* r, T x) {
    const T f = FractionOf((x - (T)r->origin) * (T)r->rate);
    return ((T)1 - Abs((T)2 * f - (T)1)) * (T)r->amplitude + (T)r->offset;
}

float SineAt(const YShapeSine* r, float x) {
    return __builtin_sinf((x - (float)r->origin) * (float)r->rate - 1.5707964f) * (float)r->amplitude +
           (float)r->offset;
}

double SineAt(const YShapeSine* r, double x) {
    return __builtin_sin((x - r->origin) * r->rate - 1.5707963267948966) * r->amplitude + r->offset;
}

}  // namespace

void ShapeLinearGenerateFloat(const YShapeLinear* r, float* out, double x0, double step, int32_t count) {
    // A ramp of values rather than positions.
    const double y0 = r->a1 * x0 + r->a0, dy = r->a1 * step;
    GenerateWith<double>(out, y0, dy, count, [](double y) { return y; });
}

void ShapeLinearGenerateDouble(const YShapeLinear* r, double* out, double x0, double step, int32_t count) {
    const double y0 = r->a1 * x0 + r->a0, dy = r->a1 * step;
    GenerateWith<double>(out, y0, dy, count, [](double y) { return y; });
}

void ShapeQuadraticGenerateFloat(const YShapeQuadratic* r, float* out, double x0, double step, int32_t count) {
    GenerateWith<float>(out, x0, step, count, QuadraticIn<float>(r));
}
void ShapeQuadraticMapFloat(const YShapeQuadratic* r, float* out, const float* in, int32_t count) {
    MapWith<float>(out, in, count, QuadraticIn<float>(r));
}
void ShapeQuadraticGenerateDouble(const YShapeQuadratic* r, double* out, double x0, double step, int32_t count) {
    GenerateWith<double>(out, x0, step, count, QuadraticIn<double>(r));
}
void ShapeQuadraticMapDouble(const YShapeQuadratic* r, double* out, const double* in, int32_t count) {
    MapWith<double>(out, in, count, QuadraticIn<double>(r));
}

void ShapeQuadraticBezierGenerateFloat(const YShapeQuadraticBezier* r, float* out, double x0, double step,
                                       int32_t count) {
    GenerateWith<double>(out, x0, step, count, [r](double x) { return BezierAt(r, x); });
}
void ShapeQuadraticBezierMapFloat(const YShapeQuadraticBezier* r, float* out, const float* in, int32_t count) {
    MapWith<double>(out, in, count, [r](double x) { return BezierAt(r, x); });
}
void ShapeQuadraticBezierGenerateDouble(const YShapeQuadraticBezier* r, double* out, double x0, double step,
                                        int32_t count) {
    GenerateWith<double>(out, x0, step, count, [r](double x) { return BezierAt(r, x); });
}
void ShapeQuadraticBezierMapDouble(const YShapeQuadraticBezier* r, double* out, const double* in, int32_t count) {
    MapWith<double>(out, in, count, [r](double x) { return BezierAt(r, x); });
}

void ShapeCubicGenerateFloat(const YShapeCubic* r, float* out, double x0, double step, int32_t count) {
    GenerateWith<double>(out, x0, step, count, [r](double x) { return CubicAt(r, x); });
}
void ShapeCubicMapFloat(const YShapeCubic* r, float* out, const float* in, int32_t count) {
    MapWith<double>(out, in, count, [r](double x) { return CubicAt(r, x); });
}
void ShapeCubicGenerateDouble(const YShapeCubic* r, double* out, double x0, double step, int32_t count) {
    GenerateWith<double>(out, x0, step, count, [r](double x) { return CubicAt(r, x); });
}
void ShapeCubicMapDouble(const YShapeCubic* r, double* out, const double* in, int32_t count) {
    MapWith<double>(out, in, count, [r](double x) { return CubicAt(r, x); });
}

void ShapeQuarticGenerateFloat(const YShapeQuartic* r, float* out, double x0, double step, int32_t count) {
    GenerateWith<double>(out, x0, step, count, [r](double x) { return QuarticAt(r, x); });
}
void ShapeQuarticMapFloat(const YShapeQuartic* r, float* out, const float* in, int32_t count) {
    MapWith<double>(out, in, count, [r](double x) { return QuarticAt(r, x); });
}
void ShapeQuarticGenerateDouble(const YShapeQuartic* r, double* out, double x0, double step, int32_t count) {
    GenerateWith<double>(out, x0, step, count, [r](double x) { return QuarticAt(r, x); });
}
void ShapeQuarticMapDouble(const YShapeQuartic* r, double* out, const double* in, int32_t count) {
    MapWith<double>(out, in, count, [r](double x) { return QuarticAt(r, x); });
}

void ShapeQuarticPairMapFloat(const YShapeQuarticPair* r, float* out, const float* in, int32_t count) {
    MapWith<double>(out, in, count, [r](double x) { return QuarticPairAt(r, x); });
}
void ShapeQuarticPairMapDouble(const YShapeQuarticPair* r, double* out, const double* in, int32_t count) {
    MapWith<double>(out, in, count, [r](double x) { return QuarticPairAt(r, x); });
}

void ShapePowerMapFloat(const YShapePower* r, float* out, const float* in, int32_t count) {
    const PowerIn<float> curve(r);
    MapVectorThenScalar(out, in, count, curve, [&](VF x) { return curve.Vector(x); });
}
void ShapePowerMapDouble(const YShapePower* r, double* out, const double* in, int32_t count) {
    const PowerIn<double> curve(r);
    MapVectorThenScalar(out, in, count, curve, [&](VD x) { return curve.Vector(x); });
}

void ShapePowerPairMapFloat(const YShapePowerPair* r, float* out, const float* in, int32_t count) {
    MapWith<double>(out, in, count, [r](double x) { return PowerPairAt(r, x); });
}
void ShapePowerPairMapDouble(const YShapePowerPair* r, double* out, const double* in, int32_t count) {
    MapWith<double>(out, in, count, [r](double x) { return PowerPairAt(r, x); });
}

void ShapeStairsMapFloat(const YShapeStairs* r, float* out, const float* in, int32_t count) {
    MapWith<float>(out, in, count, [r](float x) { return StairsAt(r, x); });
}
void ShapeStairsMapDouble(const YShapeStairs* r, double* out, const double* in, int32_t count) {
    MapWith<double>(out, in, count, [r](double x) { return StairsAt(r, x); });
}

void ShapePulsesGenerateFloat(const YShapePulses* r, float* out, double x0, double step, int32_t count) {
    GenerateWith<float>(out, x0, step, count, [r](float x) { return PulsesAt(r, x); });
}
void ShapePulsesMapFloat(const YShapePulses* r, float* out, const float* in, int32_t count) {
    MapWith<float>(out, in, count, [r](float x) { return PulsesAt(r, x); });
}
void ShapePulsesGenerateDouble(const YShapePulses* r, double* out, double x0, double step, int32_t count) {
    GenerateWith<double>(out, x0, step, count, [r](double x) { return PulsesAt(r, x); });
}
void ShapePulsesMapDouble(const YShapePulses* r, double* out, const double* in, int32_t count) {
    MapWith<double>(out, in, count, [r](double x) { return PulsesAt(r, x); });
}

void ShapeSawGenerateFloat(const YShapeSaw* r, float* out, double x0, double step, int32_t count) {
    GenerateWith<float>(out, x0, step, count, [r](float x) { return SawAt(r, x); });
}
void ShapeSawMapFloat(const YShapeSaw* r, float* out, const float* in, int32_t count) {
    MapWith<float>(out, in, count, [r](float x) { return SawAt(r, x); });
}
void ShapeSawGenerateDouble(const YShapeSaw* r, double* out, double x0, double step, int32_t count) {
    GenerateWith<double>(out, x0, step, count, [r](double x) { return SawAt(r, x); });
}
void ShapeSawMapDouble(const YShapeSaw* r, double* out, const double* in, int32_t count) {
    MapWith<double>(out, in, count, [r](double x) { return SawAt(r, x); });
}

void ShapeTriangleGenerateFloat(const YShapeTriangle* r, float* out, double x0, double step, int32_t count) {
    GenerateWith<float>(out, x0, step, count, [r](float x) { return TriangleAt(r, x); });
}
void ShapeTriangleMapFloat(const YShapeTriangle* r, float* out, const float* in, int32_t count) {
    MapWith<float>(out, in, count, [r](float x) { return TriangleAt(r, x); });
}
void ShapeTriangleGenerateDouble(const YShapeTriangle* r, double* out, double x0, double step, int32_t count) {
    GenerateWith<double>(out, x0, step, count, [r](double x) { return TriangleAt(r, x); });
}
void ShapeTriangleMapDouble(const YShapeTriangle* r, double* out, const double* in, int32_t count) {
    MapWith<double>(out, in, count, [r](double x) { return TriangleAt(r, x); });
}

void ShapeSineMapFloat(const YShapeSine* r, float* out, const float* in, int32_t count) {
    const float origin = (float)r->origin, rate = (float)r->rate, amplitude = (float)r->amplitude,
                offset = (float)r->offset;
    MapVectorThenScalar(
        out, in, count, [r](float x) { return SineAt(r, x); },
        [=](VF x) { return SinF((x - origin) * rate - 1.5707964f) * amplitude + offset; });
}
void ShapeSineMapDouble(const YShapeSine* r, double* out, const double* in, int32_t count) {
    MapVectorThenScalar(
        out, in, count, [r](double x) { return SineAt(r, x); },
        [r](VD x) { return SinD((x - r->origin) * r->rate - 1.5707963267948966) * r->amplitude + r->offset; });
}
