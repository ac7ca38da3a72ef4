/*
 * Pins the crossfade gains a and b to closed-form values at chosen positions, then takes the
 * scalar form as the reference for the ramp form along a whole block. The block form gets the
 * table's positions one at a time, and later the non-finite ones. Two of the tests walk the mode
 * numbers up to kCrossfadeCurveCount, so a curve counted there has its ends and its ramp checked
 * even without a row in the table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/modules/YCrossfade.h"

namespace {

constexpr double kQuarterSine = 0.70710678118654752;

// The gains a and b expected at position x: squared at 0.25 gives 0.25 * 0.25 = 0.0625 and 0.75 *
// 0.75 = 0.5625.
struct Point {
    uint32_t mode;
    double x;
    double a;
    double b;
};

// The curves at the points where they are known in closed form.
const Point kPoints[] = {
    {kCrossfadeSquared, 0.25, 0.0625, 0.5625},
    {kCrossfadeLinear, 0.25, 0.25, 0.75},
    {kCrossfadeConstantPower, 0.5, kQuarterSine, kQuarterSine},
    {kCrossfadeTransition, 0.5, 1.0, 1.0},
    {kCrossfadeTransition, 0.25, 0.5, 1.0},
    {kCrossfadeFade, 0.25, kQuarterSine, 1.0},
    {kCrossfadeFade, 0.75, 1.0, kQuarterSine},
    {kCrossfadeFadeSmooth, 0.25, 0.5, 1.0},
    {kCrossfadeFadeSmooth, 0.75, 1.0, 0.5},
    {kCrossfadeCut, 0.5, 1.0, 1.0},
    {kCrossfadeCut, 0.125, kQuarterSine, 1.0},
    {kCrossfadeCutSmooth, 0.125, 0.5, 1.0},
    {kCrossfadeCutSmooth, 0.5, 1.0, 1.0},
    // Outside 0 .. 1 the nearer end holds (the faded curves would wrap).
    {kCrossfadeFadeSmooth, -0.25, 0.0, 1.0},
    {kCrossfadeTransition, 1.5, 1.0, 0.0},
    {kCrossfadeCutSmooth, 7.0, 1.0, 0.0},
};

}  // namespace

// Each point through the scalar form and through the block form.
TEST(Crossfade, CurvesMatchTheirKnownPointsInScalarAndBlockForm) {
    for (const Point& p : kPoints) {
        SCOPED_TRACE(testing::Message() << "mode " << p.mode << " x " << p.x);
        const YCrossfadeMode mode{p.mode};
        // No expected gain is negative, so an output left unwritten fails the check.
        float a = -1.0f, b = -1.0f;
        ComputeCrossfadeGains(mode, p.x, a, b);
        EXPECT_NEAR(a, p.a, 1e-7);
        EXPECT_NEAR(b, p.b, 1e-7);
        // Every x in the table is exact in single precision, so this cast moves no position; the
        // wider tolerance below is left for the block form's own arithmetic.
        const float position = float(p.x);
        float ba = -1.0f, bb = -1.0f;
        ComputeCrossfadeGainsBlock(mode, &position, 1, &ba, &bb);
        EXPECT_NEAR(ba, p.a, 2e-6);
        EXPECT_NEAR(bb, p.b, 2e-6);
    }
}

TEST(Crossfade, EveryCurveGoesFromTheFirstSignalToTheSecond) {
    for (uint32_t m = 0; m < kCrossfadeCurveCount; ++m) {
        SCOPED_TRACE(kCrossfadeCurveNames[m]);
        float a, b;
        ComputeCrossfadeGains(YCrossfadeMode{m}, 0.0, a, b);
        EXPECT_NEAR(a, 0.0f, 1e-7);
        EXPECT_NEAR(b, 1.0f, 1e-7);
        ComputeCrossfadeGains(YCrossfadeMode{m}, 1.0, a, b);
        EXPECT_NEAR(a, 1.0f, 1e-7);
        EXPECT_NEAR(b, 0.0f, 1e-7);
    }
}

// The ramp form along a whole block agrees with the scalar form at every
// position, for every curve; a ramp with step 0 is the scalar form held.
TEST(Crossfade, RampAndBlockFormsAgreeWithTheScalarForm) {
    constexpr int32_t kCount = 300;
    for (uint32_t m = 0; m < kCrossfadeCurveCount; ++m) {
        SCOPED_TRACE(kCrossfadeCurveNames[m]);
        const YCrossfadeMode mode{m};
        // With 300 samples the step is 1/299, which brings the last one, i = 299, to position 1,
        // so the ramp covers both ends.
        for (double step : {1.0 / (kCount - 1), 0.0}) {
            std::vector<float> a(kCount), b(kCount);
            ComputeCrossfadeRamp(mode, step == 0.0 ? 0.3 : 0.0, step, kCount, a.data(), b.data());
            for (int32_t i = 0; i < kCount; ++i) {
                float sa, sb;
                ComputeCrossfadeGains(mode, step == 0.0 ? 0.3 : float(i * step), sa, sb);
                // ASSERT ends the test at the first sample that differs, rather than reporting
                // hundreds.
                ASSERT_NEAR(a[size_t(i)], sa, 3e-6) << i;
                ASSERT_NEAR(b[size_t(i)], sb, 3e-6) << i;
            }
        }
    }
}

TEST(Crossfade, NonFinitePositionsGiveFiniteGains) {
    const float positions[3] = {NAN, INFINITY, -INFINITY};
    float a[3], b[3];
    // Runs two mode numbers past the last curve, which must give finite gains too.
    for (uint32_t m = 0; m < kCrossfadeCurveCount + 2; ++m) {
        ComputeCrossfadeGainsBlock(YCrossfadeMode{m}, positions, 3, a, b);
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isfinite(a[i]) && std::isfinite(b[i])) << m << " " << i;
        }
        float sa, sb;
        ComputeCrossfadeGains(YCrossfadeMode{m}, NAN, sa, sb);
        EXPECT_TRUE(std::isfinite(sa) && std::isfinite(sb));
    }
}
