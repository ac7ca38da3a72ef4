/*
 * Checks the curve shape kernels, in float and double, against the same formulas written out with
 * scalar double maths. A table pairs each shape's kernels with its reference function, and two
 * table-driven tests walk it for accuracy, in-place use, guard cells, empty counts and zero steps.
 * The remaining tests build small shapes of their own and call kernels directly at ends, splits,
 * wraps and over long runs. The test bodies run inside ForEachLevel, so the same expectations hold
 * for each level it passes in. The shape constants are shared by the kernels and the reference
 * functions, so changing one moves both sides together.
 */
#include <functional>
#include <numbers>

#include "tests/simd/SimdTestSupport.h"

using namespace simdtest;

namespace {

// One shape in both precisions: its kernels and its value in plain double.
struct ShapeCase {
    // Shown in failure traces, and also compared as text in NonPositiveCountsAndZeroSteps, so
    // renaming Power, Stairs or Sine changes which shapes get the tiny-step check there.
    const char* name;
    std::function<void(float* out, double x0, double step, int32_t n)> generateF;  // null: map only
    // Must be set or null together with generateF: the tests look at generateF alone before
    // calling both.
    std::function<void(double* out, double x0, double step, int32_t n)> generateD;
    // Has to accept out equal to in, since the tests also run it in place.
    std::function<void(float* out, const float* in, int32_t n)> mapF;
    std::function<void(double* out, const double* in, int32_t n)> mapD;
    // Written apart from the kernels on purpose of comparison: it takes one x, in double, and
    // reads the same shape constant that the kernels are given.
    std::function<double(double x)> value;
    // Scaled by 1 + |expected| when used. The shapes at 1e-7 leave room for little more than one
    // rounding of the result to float, which alone can cost about 6e-8 of the value.
    double floatTolerance;  // relative, for the shapes computed in float
};

// Coefficients start with the constant term, so this is -2.5 * x + 0.1.
const YShapeLinear kLinear{0.1, -2.5};
const YShapeQuadratic kQuadratic{0.5, -1.0, 0.25};
const YShapeQuadraticBezier kBezier{0.3, 0.6, -0.2, 0, 0.1, 0.3, -0.5, 2.0};  // root reaches 0 at x = 0.6
const YShapeCubic kCubic{-0.4, 0.3, 1.1, 0.05};
const YShapeQuartic kQuartic{-0.5, 0.7, -0.2, 0.3, 1.0, 0.4};
// The split at 0.3 lies inside the mapped positions, which run from 0.1 to 0.9, so both pieces are
// exercised.
const YShapeQuarticPair kQuarticPair{{-0.5, 0.7, -0.2, 0.3, 1.0, 0.4}, {0.0, 0.1, 0.2, -0.3, 0.4, 5.0}, 0.3};
const YShapePower kPower{-0.1, 1.25, 0.2, 0.6, 2.5, 0.4};
// The pieces meet at the split: at x = 0.5 the first has t = 1 and gives 1, the second has t = 0
// and gives 0 * -1 + 1 = 1.
const YShapePowerPair kPowerPair{{0.0, 2.0, 0.0, 1.0, 2.0, 0.5}, {-0.5, 2.0, 1.0, -1.0, 0.5, 2.0}, 0.5};
const YShapeStairs kStairs{0.1, 0.25, 0.0, 7.0, 0.125};
const YShapePulses kPulses{0.1, -1.0, 2.0, 0.0, 9.0};
const YShapeSaw kSaw{0.05, -0.5, 1.5, 5.0};
const YShapeTriangle kTriangle{0.05, 0.2, 0.6, 0.0, 3.0};
const YShapeSine kSine{0.1, 0.5, 0.4, 0.0, 20.0};

// Value of one power segment: offset at t = 0 and offset + amplitude at t = 1. Beyond t = 1 the
// inner difference goes negative and is held at 0, since a fractional power of a negative number
// is NaN; the value then stays at the end. With kPower, x = 0.9 gives t = 1 and so 0.6 + 0.2 =
// 0.8.
double PowerValue(const YShapePower& r, double x) {
    const double t = (x + r.shift) * r.scale;
    return (1 - std::pow(std::max(1 - std::pow(t, r.p), 0.0), r.q)) * r.amplitude + r.offset;
}

// Floor rather than truncation, so a phase left of the origin still climbs within its period:
// -0.25 gives 0.75, not -0.25. Stairs and pulses truncate instead.
double Frac(double p) { return p - std::floor(p); }

const std::vector<ShapeCase>& Cases() {
    // Built once, on the first call, and shared by the tests that loop over it. The lambdas
    // capture nothing and refer to the constants above.
    static const std::vector<ShapeCase> cases{
        {"Linear", [](float* o, double x0, double s, int32_t n) { ShapeLinearGenerateFloat(&kLinear, o, x0, s, n); },
         [](double* o, double x0, double s, int32_t n) { ShapeLinearGenerateDouble(&kLinear, o, x0, s, n); },
         [](float* o, const float* in, int32_t n) { ShapeLinearMapFloat(&kLinear, o, in, n); },
         [](double* o, const double* in, int32_t n) { ShapeLinearMapDouble(&kLinear, o, in, n); },
         [](double x) { return kLinear.a1 * x + kLinear.a0; }, 1e-6},
        {"Quadratic",
         [](float* o, double x0, double s, int32_t n) { ShapeQuadraticGenerateFloat(&kQuadratic, o, x0, s, n); },
         [](double* o, double x0, double s, int32_t n) { ShapeQuadraticGenerateDouble(&kQuadratic, o, x0, s, n); },
         [](float* o, const float* in, int32_t n) { ShapeQuadraticMapFloat(&kQuadratic, o, in, n); },
         [](double* o, const double* in, int32_t n) { ShapeQuadraticMapDouble(&kQuadratic, o, in, n); },
         [](double x) { return (kQuadratic.a2 * x + kQuadratic.a1) * x + kQuadratic.a0; }, 1e-6},
        {"QuadraticBezier",
         [](float* o, double x0, double s, int32_t n) { ShapeQuadraticBezierGenerateFloat(&kBezier, o, x0, s, n); },
         [](double* o, double x0, double s, int32_t n) { ShapeQuadraticBezierGenerateDouble(&kBezier, o, x0, s, n); },
         [](float* o, const float* in, int32_t n) { ShapeQuadraticBezierMapFloat(&kBezier, o, in, n); },
         [](double* o, const double* in, int32_t n) { ShapeQuadraticBezierMapDouble(&kBezier, o, in, n); },
         [](double x) {
             // Past x = 0.6 the radicand is negative, for example 0.3 - 0.5 = -0.2 at x = 1.
             // Holding it at 0 leaves u at c, so the curve is flat from there on instead of NaN.
             const double u = std::sqrt(std::max(kBezier.e * x + kBezier.d, 0.0)) * kBezier.f + kBezier.c;
             return (kBezier.a2 * u + kBezier.a1) * u + kBezier.a0;
         },
         1e-7},
        {"Cubic", [](float* o, double x0, double s, int32_t n) { ShapeCubicGenerateFloat(&kCubic, o, x0, s, n); },
         [](double* o, double x0, double s, int32_t n) { ShapeCubicGenerateDouble(&kCubic, o, x0, s, n); },
         [](float* o, const float* in, int32_t n) { ShapeCubicMapFloat(&kCubic, o, in, n); },
         [](double* o, const double* in, int32_t n) { ShapeCubicMapDouble(&kCubic, o, in, n); },
         [](double x) { return ((kCubic.a3 * x + kCubic.a2) * x + kCubic.a1) * x + kCubic.a0; }, 1e-7},
        {"Quartic", [](float* o, double x0, double s, int32_t n) { ShapeQuarticGenerateFloat(&kQuartic, o, x0, s, n); },
         [](double* o, double x0, double s, int32_t n) { ShapeQuarticGenerateDouble(&kQuartic, o, x0, s, n); },
         [](float* o, const float* in, int32_t n) { ShapeQuarticMapFloat(&kQuartic, o, in, n); },
         [](double* o, const double* in, int32_t n) { ShapeQuarticMapDouble(&kQuartic, o, in, n); },
         [](double x) {
             // Spelled out as powers of the shifted position; rounding may differ from a nested
             // evaluation, which the 1e-12 bound for double allows.
             const double u = x + kQuartic.s;
             return kQuartic.a4 * u * u * u * u + kQuartic.a3 * u * u * u + kQuartic.a2 * u * u + kQuartic.a1 * u +
                    kQuartic.a0;
         },
         1e-7},
        {"QuarticPair", nullptr, nullptr,
         [](float* o, const float* in, int32_t n) { ShapeQuarticPairMapFloat(&kQuarticPair, o, in, n); },
         [](double* o, const double* in, int32_t n) { ShapeQuarticPairMapDouble(&kQuarticPair, o, in, n); },
         [](double x) {
             // The split belongs to piece b; PolynomialEdges checks that very position.
             const YShapeQuartic& q = x >= kQuarticPair.split ? kQuarticPair.b : kQuarticPair.a;
             const double u = x + q.s;
             return q.a4 * u * u * u * u + q.a3 * u * u * u + q.a2 * u * u + q.a1 * u + q.a0;
         },
         1e-7},
        {"Power", [](float* o, double x0, double s, int32_t n) { ShapePowerGenerateFloat(&kPower, o, x0, s, n); },
         [](double* o, double x0, double s, int32_t n) { ShapePowerGenerateDouble(&kPower, o, x0, s, n); },
         [](float* o, const float* in, int32_t n) { ShapePowerMapFloat(&kPower, o, in, n); },
         [](double* o, const double* in, int32_t n) { ShapePowerMapDouble(&kPower, o, in, n); },
         [](double x) { return PowerValue(kPower, x); }, 2e-5},
        {"PowerPair", nullptr, nullptr,
         [](float* o, const float* in, int32_t n) { ShapePowerPairMapFloat(&kPowerPair, o, in, n); },
         [](double* o, const double* in, int32_t n) { ShapePowerPairMapDouble(&kPowerPair, o, in, n); },
         [](double x) { return PowerValue(x < kPowerPair.split ? kPowerPair.a : kPowerPair.b, x); }, 1e-7},
        {"Stairs", [](float* o, double x0, double s, int32_t n) { ShapeStairsGenerateFloat(&kStairs, o, x0, s, n); },
         [](double* o, double x0, double s, int32_t n) { ShapeStairsGenerateDouble(&kStairs, o, x0, s, n); },
         [](float* o, const float* in, int32_t n) { ShapeStairsMapFloat(&kStairs, o, in, n); },
         [](double* o, const double* in, int32_t n) { ShapeStairsMapDouble(&kStairs, o, in, n); },
         [](double x) { return std::trunc((x - kStairs.origin) * kStairs.rate) * kStairs.height + kStairs.base; },
         1e-6},
        {"Pulses", [](float* o, double x0, double s, int32_t n) { ShapePulsesGenerateFloat(&kPulses, o, x0, s, n); },
         [](double* o, double x0, double s, int32_t n) { ShapePulsesGenerateDouble(&kPulses, o, x0, s, n); },
         [](float* o, const float* in, int32_t n) { ShapePulsesMapFloat(&kPulses, o, in, n); },
         [](double* o, const double* in, int32_t n) { ShapePulsesMapDouble(&kPulses, o, in, n); },
         [](double x) {
             // The low bit of the step number picks the level, also for negative steps: -1 & 1 is
             // 1, so step -1 counts as odd.
             return (int32_t(std::trunc((x - kPulses.origin) * kPulses.rate)) & 1) ? kPulses.level1 : kPulses.level0;
         },
         1e-6},
        {"Saw", [](float* o, double x0, double s, int32_t n) { ShapeSawGenerateFloat(&kSaw, o, x0, s, n); },
         [](double* o, double x0, double s, int32_t n) { ShapeSawGenerateDouble(&kSaw, o, x0, s, n); },
         [](float* o, const float* in, int32_t n) { ShapeSawMapFloat(&kSaw, o, in, n); },
         [](double* o, const double* in, int32_t n) { ShapeSawMapDouble(&kSaw, o, in, n); },
         [](double x) { return Frac((x - kSaw.origin) * kSaw.rate) * kSaw.amplitude + kSaw.offset; }, 1e-5},
        {"Triangle",
         [](float* o, double x0, double s, int32_t n) { ShapeTriangleGenerateFloat(&kTriangle, o, x0, s, n); },
         [](double* o, double x0, double s, int32_t n) { ShapeTriangleGenerateDouble(&kTriangle, o, x0, s, n); },
         [](float* o, const float* in, int32_t n) { ShapeTriangleMapFloat(&kTriangle, o, in, n); },
         [](double* o, const double* in, int32_t n) { ShapeTriangleMapDouble(&kTriangle, o, in, n); },
         [](double x) {
             // The phase folds around its middle: 0 gives 0, 0.5 gives the full amplitude, and
             // values near 1 fall back towards 0.
             return (1 - std::fabs(2 * Frac((x - kTriangle.origin) * kTriangle.rate) - 1)) * kTriangle.amplitude +
                    kTriangle.offset;
         },
         1e-5},
        {"Sine", [](float* o, double x0, double s, int32_t n) { ShapeSineGenerateFloat(&kSine, o, x0, s, n); },
         [](double* o, double x0, double s, int32_t n) { ShapeSineGenerateDouble(&kSine, o, x0, s, n); },
         [](float* o, const float* in, int32_t n) { ShapeSineMapFloat(&kSine, o, in, n); },
         [](double* o, const double* in, int32_t n) { ShapeSineMapDouble(&kSine, o, in, n); },
         [](double x) {
             // The quarter turn back puts the minimum, offset - amplitude, at the origin and the
             // maximum half a period later.
             return std::sin((x - kSine.origin) * kSine.rate - std::numbers::pi / 2) * kSine.amplitude + kSine.offset;
         },
         2e-5},
    };
    return cases;
}

// Generate and map, both precisions, every length, in place, against the
// plain double value. Positions avoid the jumps of the periodic shapes by
// staying clear of whole phases in the reference comparison (see below).
TEST(CurveKernels, MatchPlainValuesInEveryBuild) {
    // A failed ASSERT returns from this lambda only, so the remaining shapes and lengths of the
    // level are dropped while ForEachLevel itself is not left by it.
    ForEachLevel([](const Level&) {
        for (const ShapeCase& c : Cases()) {
            SCOPED_TRACE(c.name);
            for (int n : Lengths()) {
                const double x0 = 0.113, step = 0.0061;
                // Compares one output with the reference at x. The jumps of Stairs (0.125), Saw
                // (1.5) and Pulses (3) are all above the 0.05 threshold below, while the
                // continuous periodic shapes change far less over 2e-5. If a neighbouring value is
                // NaN the threshold test is false, so the position is still compared.
                const auto near = [&](double got, double x, double relative) {
                    const double expected = c.value(x);
                    // Skip positions within float rounding of a jump of a periodic shape.
                    if (std::fabs(c.value(x + 1e-5) - c.value(x - 1e-5)) > 0.05) return ::testing::AssertionSuccess();
                    // The added 1 keeps the bound from shrinking to nothing near a zero crossing:
                    // with 1e-6 and an expected value of 3 it is 4e-6.
                    return Close(got, expected, relative * (1 + std::fabs(expected)));
                };
                if (c.generateF) {
                    Guarded<float> f(n);
                    Guarded<double> d(n);
                    c.generateF(f.data(), x0, step, n);
                    c.generateD(d.data(), x0, step, n);
                    for (int i = 0; i < n; ++i) {
                        // Computed from the index rather than by adding step repeatedly, so the
                        // reference position gathers no error along the run.
                        const double x = x0 + i * step;
                        ASSERT_TRUE(near(f[i], x, c.floatTolerance)) << "generate float i " << i;
                        ASSERT_TRUE(near(d[i], x, 1e-12)) << "generate double i " << i;
                    }
                    ASSERT_TRUE(f.CanariesIntact() && d.CanariesIntact());
                }
                std::vector<double> xs(n);
                // The order is scattered, starting near 0.5, 0.897, 0.398, 0.130, so neighbouring
                // samples fall on different sides of the splits and of the point where the Bezier
                // root ends.
                for (int i = 0; i < n; ++i) xs[i] = 0.4 * std::sin(1.7 * i) + 0.5;  // inside every segment
                std::vector<float> xf(xs.begin(), xs.end());
                Guarded<float> f(n), fin(xf);
                Guarded<double> d(n), din(xs);
                // The separate-output calls must come first, because the in-place calls below
                // overwrite the inputs.
                c.mapF(f.data(), fin.data(), n);
                c.mapD(d.data(), din.data(), n);
                c.mapF(fin.data(), fin.data(), n);
                c.mapD(din.data(), din.data(), n);
                for (int i = 0; i < n; ++i) {
                    // The reference takes the float input as rounded, not xs[i], so only the
                    // kernel's own error counts against the tolerance.
                    ASSERT_TRUE(near(f[i], xf[i], c.floatTolerance)) << "map float i " << i;
                    ASSERT_TRUE(near(d[i], xs[i], 1e-12)) << "map double i " << i;
                    // Exact equality: reading and writing the same buffer may not change a single
                    // result.
                    ASSERT_EQ(fin[i], f[i]) << "in place";
                    ASSERT_EQ(din[i], d[i]) << "in place";
                }
                ASSERT_TRUE(f.CanariesIntact() && d.CanariesIntact() && fin.CanariesIntact() && din.CanariesIntact());
            }
        }
    });
}

TEST(CurveKernels, NonPositiveCountsAndZeroSteps) {
    ForEachLevel([](const Level&) {
        for (const ShapeCase& c : Cases()) {
            SCOPED_TRACE(c.name);
            std::vector<float> f(4, 9.0f);
            std::vector<double> d(4, 9.0);
            // Zero and negative counts must write nothing, so the fill value 9 has to survive all
            // the calls.
            c.mapF(f.data(), f.data(), -3);
            c.mapD(d.data(), d.data(), 0);
            if (c.generateF) {
                c.generateF(f.data(), 0.0, 1.0, 0);
                c.generateD(d.data(), 0.0, 1.0, -1);
            }
            // Checked before the step loop, which overwrites d.
            EXPECT_EQ(f, std::vector<float>(4, 9.0f));
            EXPECT_EQ(d, std::vector<double>(4, 9.0));
            if (!c.generateF) continue;
            // A step below 1e-10 lays out no ramp for the shapes that fill their
            // positions first; the others move by i * step.
            const std::string name = c.name;
            const bool fills = name == "Power" || name == "Stairs" || name == "Sine";
            for (double step : {0.0, 1e-11, -1e-11}) {
                // The other shapes are tried with a step of exactly 0 only, since a tiny step does
                // move their positions.
                if (step != 0.0 && !fills) continue;
                c.generateD(d.data(), 0.37, step, 4);
                // The bound tells a constant run from a ramp: at slope 1, the fourth sample of a
                // 1e-11 step would be off by 3e-11, some 3000 times the tolerance.
                for (double v : d) EXPECT_NEAR(v, c.value(0.37), 1e-14) << step;
            }
        }
    });
}

TEST(CurveKernels, PolynomialEdges) {
    ForEachLevel([](const Level&) {
        // The root of a negative radicand is taken as 0.
        const double below = 1.0;  // e x + d < 0
        double out;
        ShapeQuadraticBezierMapDouble(&kBezier, &out, &below, 1);
        // With the root at 0, u is just c.
        EXPECT_DOUBLE_EQ(out, (kBezier.a2 * kBezier.c + kBezier.a1) * kBezier.c + kBezier.a0);
        // The split itself takes piece B.
        const double split = kQuarticPair.split;
        ShapeQuarticPairMapDouble(&kQuarticPair, &out, &split, 1);
        const double u = split + kQuarticPair.b.s;
        // The same quartic grouped into a low part and u * u times a high part, which keeps
        // rounding close enough for the tight 1e-15 bound.
        EXPECT_NEAR(out,
                    (kQuarticPair.b.a1 * u + kQuarticPair.b.a0) +
                        u * u * ((kQuarticPair.b.a3 * u + kQuarticPair.b.a2) + kQuarticPair.b.a4 * u * u),
                    1e-15);
        // The float linear map uses slope and intercept rounded to float.
        const YShapeLinear line{0.1, 3.0};
        const float zero = 0.0f;
        float y;
        ShapeLinearMapFloat(&line, &y, &zero, 1);
        EXPECT_EQ(y, 0.1f);
    });
}

TEST(CurveKernels, PowerEnds) {
    ForEachLevel([](const Level&) {
        const YShapePower r{-1.0, 0.5, 0.25, 2.0, 3.0, 1.0 / 3.0};  // x from 1 to 3
        // t = (x - 1) * 0.5, so these give 0, 1, just over 1, and 0.5. Without the floor the third
        // would take a cube root power of a negative number and yield NaN.
        const double xs[4] = {1.0, 3.0, 3.0000001, 2.0};
        double d[4];
        ShapePowerMapDouble(&r, d, xs, 4);
        EXPECT_EQ(d[0], 0.25) << "the start is exactly the offset";
        EXPECT_EQ(d[1], 2.25) << "the end is exactly offset + amplitude";
        EXPECT_EQ(d[2], 2.25) << "past the end the base is floored at 0";
        // The overshoot is larger than in the double run because 3.0000001 would round to exactly
        // 3 in float.
        const float xf[3] = {1.0f, 3.0f, 3.0001f};
        float f[3];
        ShapePowerMapFloat(&r, f, xf, 3);
        EXPECT_EQ(f[0], 0.25f);
        EXPECT_EQ(f[1], 2.25f);
        EXPECT_EQ(f[2], 2.25f);
        // With both exponents 1 the formula reduces to t * amplitude + offset, here 0.3 * 2 + 1 =
        // 1.6.
        const YShapePower line{0.0, 1.0, 1.0, 2.0, 1.0, 1.0};
        const double t = 0.3;
        ShapePowerMapDouble(&line, d, &t, 1);
        EXPECT_NEAR(d[0], 1.6, 1e-15);
    });
}

TEST(CurveKernels, PeriodicEdges) {
    ForEachLevel([](const Level&) {
        const YShapeStairs stairs{0.0, 1.0, 0.0, 1.0, 0.5};
        // The value just below 3 must still be on step 2: 2 * 0.5 + 1 = 2, against 2.5 at 3
        // itself.
        const double sx[4] = {3.0, std::nextafter(3.0, 0.0), -0.5, 0.0};
        double sy[4];
        ShapeStairsMapDouble(&stairs, sy, sx, 4);
        EXPECT_EQ(sy[0], 2.5);
        EXPECT_EQ(sy[1], 2.0);
        EXPECT_EQ(sy[2], 1.0) << "just before the origin truncates to step 0";
        EXPECT_EQ(sy[3], 1.0);

        const YShapePulses pulses{0.0, 10.0, 20.0, 0.0, 1.0};
        // Steps 0, 1, 2 and -1: even ones give 10, odd ones 20, including the one left of the
        // origin.
        const double px[4] = {0.0, 1.0, 2.5, -1.0};
        double py[4];
        ShapePulsesMapDouble(&pulses, py, px, 4);
        EXPECT_EQ(std::vector<double>(py, py + 4), (std::vector<double>{10, 20, 10, 20}));
        float pf[4];
        const float pxf[4] = {0.0f, 1.0f, 2.5f, -1.0f};
        ShapePulsesMapFloat(&pulses, pf, pxf, 4);
        EXPECT_EQ(std::vector<float>(pf, pf + 4), (std::vector<float>{10, 20, 10, 20}));

        const YShapeSaw saw{0.0, 1.0, 2.0, 1.0};
        // The ramp reaches 0.999 * 2 + 1 = 2.998 and drops back to the offset at exactly one
        // period.
        const double wx[3] = {0.0, 0.999, 1.0};
        double wy[3];
        ShapeSawMapDouble(&saw, wy, wx, 3);
        EXPECT_EQ(wy[0], 1.0);
        EXPECT_NEAR(wy[1], 2.998, 1e-12);
        EXPECT_EQ(wy[2], 1.0);

        const YShapeTriangle tri{0.0, 1.0, 2.0, 0.0, 1.0};
        // A whole number of periods gives the offset, 1; half a period further gives the peak, 1 +
        // 2 = 3.
        const double tx[2] = {2.0, 2.5};
        double ty[2];
        ShapeTriangleMapDouble(&tri, ty, tx, 2);
        EXPECT_EQ(ty[0], 1.0);
        EXPECT_EQ(ty[1], 3.0);

        const YShapeSine sine{0.0, 1.0, 0.5, 0.0, 1.0};
        const double nx[2] = {0.0, std::numbers::pi};
        double ny[2];
        ShapeSineMapDouble(&sine, ny, nx, 2);
        EXPECT_NEAR(ny[0], 0.5, 1e-15);
        EXPECT_NEAR(ny[1], 1.5, 1e-15);
    });
}

}  // namespace

namespace {

// The wide builds evaluate powers and sines with lane-parallel functions on
// full vectors; these runs are long enough to reach them.
TEST(CurveKernels, VectorPowerFollowsTheLibrary) {
    ForEachLevel([](const Level&) {
        // Not a multiple of 2, 4, 8 or 16, so a run leaves a tail after full vectors of those
        // widths.
        const int n = 203;
        for (double p : {0.05, 0.5, 1.0, 3.0, 20.0}) {
            // With q = 1 / p the curve satisfies x^p + (1 - y)^p = 1, running from (0, 0) to (1,
            // 1) for every p; p = 1 is the straight line.
            const YShapePower r{0.0, 1.0, 0.0, 1.0, p, 1.0 / p};
            std::vector<double> x(n), y(n);
            std::vector<float> xf(n), yf(n);
            // Stores the double position and its float rounding together. Dividing by n - 1 makes
            // the last position exactly 1, which the end checks below rely on.
            for (int i = 0; i < n; ++i) xf[i] = float(x[i] = double(i) / (n - 1));
            ShapePowerMapDouble(&r, y.data(), x.data(), n);
            ShapePowerMapFloat(&r, yf.data(), xf.data(), n);
            for (int i = 0; i < n; ++i) {
                const double expected = 1 - std::pow(std::max(1 - std::pow(x[i], p), 0.0), 1.0 / p);
                ASSERT_NEAR(y[i], expected, 1e-13 * (1 + std::fabs(std::log(p)))) << p << " " << i;
                // The reference uses the double position, so this bound also covers the rounding
                // of the input. It widens with p, from about 2.1e-6 at 0.05 to 4.2e-5 at 20.
                ASSERT_NEAR(yf[i], expected, 2e-6 * (1 + p)) << p << " " << i;
            }
            // Both ends must be exact, not merely close, in either precision.
            EXPECT_EQ(y[0], 0.0);
            EXPECT_EQ(y[n - 1], 1.0);
            EXPECT_EQ(yf[0], 0.0f);
            EXPECT_EQ(yf[n - 1], 1.0f);
        }
    });
}

TEST(CurveKernels, VectorSineFollowsTheLibrary) {
    ForEachLevel([](const Level&) {
        const int n = 997;
        const YShapeSine r{0.0, 0.0, 1.0, 0.0, 1.0};
        std::vector<double> x(n), y(n);
        std::vector<float> xf(n), yf(n);
        // Covers about 64 periods on both sides of zero, so the reduction of large phases is
        // tested as well as the sine itself.
        for (int i = 0; i < n; ++i) xf[i] = float(x[i] = -200.0 + 400.0 * i / (n - 1));
        ShapeSineMapDouble(&r, y.data(), x.data(), n);
        ShapeSineMapFloat(&r, yf.data(), xf.data(), n);
        for (int i = 0; i < n; ++i) {
            ASSERT_NEAR(y[i], std::sin(x[i] - 1.5707963267948966), 1e-14) << x[i];
            // The quarter turn is subtracted in float here too. Near 200 floats are about 1.5e-5
            // apart, so that subtraction can round by up to 7.6e-6, more than the whole tolerance;
            // a reference phase in double would blame the sine for it.
            ASSERT_NEAR(yf[i], std::sin(double(xf[i] - 1.5707964f)), 2e-6) << xf[i];
        }
    });
}

}  // namespace
