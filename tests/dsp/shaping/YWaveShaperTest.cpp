/*
 * Checks a waveshaper from its derived gains up to the block kernels it binds. SetShape turns
 * type, drive, normalisation and the antialiasing request into scales and gains, which
 * ProcessSample and ProcessChannel then apply. What a stream remembers between samples lives in a
 * State passed in by the caller, so comparing two paths takes one State for each. The antialiasing
 * setting is shared by all shapers and read when a shape is set, so the test that switches it off
 * turns it on again for those that follow.
 */
#include "dsp/shaping/YWaveShaper.h"

#include "simd/kernels/KernelTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

// Starts from a fresh State on each call, so the result depends on the settings and x alone and
// calls can be compared in any order.
float Shape(YWaveShaper& w, float x) {
    YWaveShaper::State s;
    return w.ProcessSample(s, x);
}

TEST(YWaveShaper, NormalisedGainsTable) {
    // The gain is the reciprocal of the curve's value at input 1. With drive 0.5 the lower half is
    // a straight line and the curve fills the rest, so driven is 1 / (0.5 + 0.5 / plain): for type
    // 0 that is 1 / (0.5 + 0.31831) = 1.222031.
    const double plain[9] = {1.570796, 1.647563, 2, 2, 3.153348, 3, 4.446809, 1.647563, 4.446809};
    const double driven[7] = {1.222031, 1.244588, 1.333333, 1.333333, 1.518461, 1.5, 1.632813};
    for (int32_t type = 0; type <= 8; ++type) {
        YWaveShaper w;
        w.SetShape(type, 0, true, false);
        EXPECT_NEAR(w.outputGain, plain[type], 2e-6) << type;
        if (type <= 6) {
            w.SetShape(type, 0.5, true, false);
            EXPECT_NEAR(w.outputGain, driven[type], 2e-6) << type;
        }
        // Every normalised shape reaches 1 at input 1 and is odd.
        EXPECT_NEAR(Shape(w, 0.999999f), 1.0f, 1e-4) << type;
        // Types 0 to 6 arrive here with drive 0.5 and the folders 7 and 8 without drive. The
        // equality is exact, so the sign must not enter the rounding.
        EXPECT_EQ(Shape(w, -0.3f), -Shape(w, 0.3f)) << type;
    }
}

TEST(YWaveShaper, SoftOneIsAQuarterSine) {
    // A shaper without any SetShape call already is type 0, normalised and without drive.
    YWaveShaper w;
    for (float x : {0.0f, 0.1f, 0.5f, 0.9f, -0.7f}) EXPECT_NEAR(Shape(w, x), std::sin(kPi / 2 * x), 1e-6) << x;
    // From 1 on the ceiling is returned instead of the sine, which would turn down again: at 3 it
    // would give -1.
    for (float x : {1.0f, 3.0f, -1.5f}) EXPECT_EQ(Shape(w, x), std::copysign(1.0f, x)) << x;
}

TEST(YWaveShaper, FoldersFoldBackBeyondOne) {
    // The magnitude is reflected at 1 and again at 0 while the input keeps its sign: 1.5 and 2.5
    // both read the curve at 0.5, and 2.0 reads it at 0.
    for (int32_t type : {7, 8}) {
        YWaveShaper w;
        w.SetShape(type, 0, true, false);
        EXPECT_NEAR(Shape(w, 1.5f), Shape(w, 0.5f), 1e-6) << type;
        EXPECT_NEAR(Shape(w, 2.0f), 0.0f, 1e-6) << type;
        EXPECT_NEAR(Shape(w, 2.5f), Shape(w, 0.5f), 1e-6) << type;
        EXPECT_NEAR(Shape(w, -1.5f), -Shape(w, 0.5f), 1e-6) << type;
    }
}

TEST(YWaveShaper, DriveMakesTheStartLinearAndKeepsTheCurveContinuous) {
    YWaveShaper w;
    w.SetShape(4, 0.5, true, false);
    // Below the drive of 0.5 the output is just the input times the normalising gain.
    for (float x : {0.1f, 0.3f, 0.49f}) EXPECT_NEAR(Shape(w, x), 1.518461f * x, 1e-5) << x;
    EXPECT_EQ(Shape(w, 1.0f), 1.0f);
    EXPECT_EQ(Shape(w, -4.0f), -1.0f);
    // The two joints of the curve: from the line into the knee at 0.5, and from the knee into the
    // ceiling at 1.
    EXPECT_NEAR(Shape(w, 0.5f - 1e-4f), Shape(w, 0.5f), 1e-3);
    EXPECT_NEAR(Shape(w, 1.0f - 1e-5f), 1.0f, 1e-4);
}

TEST(YWaveShaper, FullDriveIsLinearUpToTheCeiling) {
    YWaveShaper w;
    // Here the knee is only 1e-10 wide. The scales must stay finite and the line must run up to
    // the ceiling.
    w.SetShape(0, 0.9999999999, true, false);
    EXPECT_FLOAT_EQ(w.inputScale, 1.5707964f);
    EXPECT_EQ(w.driveGain, 1.0f);
    EXPECT_NEAR(Shape(w, 0.5f), 0.5f * w.outputGain, 1e-6);
    EXPECT_EQ(Shape(w, 2.0f), 1.0f);
}

TEST(YWaveShaper, AntialiasingNeedsRequestSettingNoDriveAndASmoothType) {
    struct Case {
        int32_t type;
        double drive;
        bool request;
        bool setting;
        bool expected;
    };
    for (const Case& c :
         {Case{0, 0, true, true, true}, Case{6, 0, true, true, true}, Case{7, 0, true, true, false},
          Case{0, 0.1, true, true, false}, Case{0, 0, false, true, false}, Case{0, 0, true, false, false}}) {
        // Has to come before SetShape, which decides w.antialiased from it.
        SetSaturationAntialiasing(c.setting);
        YWaveShaper w;
        w.SetShape(c.type, c.drive, true, c.request);
        EXPECT_EQ(w.antialiased, c.expected) << c.type << " " << c.drive << " " << c.request << " " << c.setting;
    }
    SetSaturationAntialiasing(true);
}

TEST(YWaveShaper, AntialiasedOutputIsTheMeanOverTheStep) {
    YWaveShaper w;
    w.SetShape(0, 0, true, true);
    YWaveShaper::State s;
    EXPECT_EQ(w.ProcessSample(s, 0.0f), 0.0f);
    // From 0 to 0.5: the mean of sin(pi/2 x) over the step.
    const double mean = (1 - std::cos(kPi / 4)) / (kPi / 4);
    // The mean is about 0.373, where the plain curve at 0.5 would give 0.707.
    EXPECT_NEAR(w.ProcessSample(s, 0.5f), mean, 1e-6);
    // A held input settles to the curve itself.
    EXPECT_NEAR(w.ProcessSample(s, 0.5f), std::sin(kPi / 4), 1e-6);
    // Two inputs beyond 1 of one sign give the slope of the line: 1.
    w.ProcessSample(s, 3.0f);
    EXPECT_NEAR(w.ProcessSample(s, 4.0f), 1.0f, 1e-6);
}

TEST(YWaveShaper, AntialiasedStateRecoversFromANonFiniteInput) {
    YWaveShaper w;
    w.SetShape(4, 0, true, true);
    YWaveShaper::State s;
    w.ProcessSample(s, std::numeric_limits<float>::infinity());
    // This step still starts at the infinity, so its result goes unchecked. The next one runs from
    // 0.2 to 0.3 and must be finite.
    w.ProcessSample(s, 0.2f);
    EXPECT_TRUE(std::isfinite(w.ProcessSample(s, 0.3f)));
}

TEST(YWaveShaper, MixAndIdentity) {
    YWaveShaper w;
    w.mix = 0;
    EXPECT_EQ(Shape(w, 0.37f), 0.37f);
    // Types outside 0 to 8 pass the signal through untouched, with neither drive nor ceiling: 7.0
    // stays 7.0.
    for (int32_t type : {-1, 9, 42}) {
        YWaveShaper id;
        id.SetShape(type, 0.3, true, false);
        EXPECT_EQ(Shape(id, 0.37f), 0.37f) << type;
        EXPECT_EQ(Shape(id, 7.0f), 7.0f) << type;
    }
}

TEST(YWaveShaper, AsymmetryAddsAnEvenTerm) {
    YWaveShaper w;
    w.asymmetry = 0.5f;
    const float pos = Shape(w, 0.5f), neg = Shape(w, -0.5f);
    const float plain = static_cast<float>(std::sin(kPi / 4));
    // How far the curve exceeds the line: 0.7071 - 0.5 = 0.2071. Its square times the asymmetry,
    // 0.0214, is added with the same sign on both halves, giving 0.7286 and -0.6857.
    const float e = std::min(plain - 0.5f, plain);
    EXPECT_NEAR(pos, plain + 0.5f * e * e, 1e-6);
    EXPECT_NEAR(neg, -plain + 0.5f * e * e, 1e-6);
}

TEST(YWaveShaper, UnchangedSettingsLeaveTheShaperAlone) {
    YWaveShaper w;
    w.SetShape(4, 0.25, true, false);
    w.outputGain = 123;  // would be recomputed by a real change
    // A change of 1e-12 counts as none, so the planted gain must survive it.
    w.SetShape(4, 0.25 + 1e-12, true, false);
    EXPECT_EQ(w.outputGain, 123);
    w.SetShape(4, 0.3, true, false);
    EXPECT_NE(w.outputGain, 123);
}

TEST(YWaveShaper, ProcessChannelRampsTheMixOrRunsTheBlock) {
    YWaveShaper w;
    YWaveShaper::State s;
    std::vector<float> x(8, 0.5f), y(8);
    // The mix starts at 0 and grows by 1/7 per sample, so the eighth sample is the first fully
    // shaped one. The value reached stays in w.mix.
    w.ProcessChannel(s, x.data(), y.data(), 8, 0.0, 1.0 / 7);
    EXPECT_EQ(y[0], 0.5f);
    EXPECT_NEAR(y[7], std::sin(kPi / 4), 1e-6);
    EXPECT_NEAR(w.mix, 1.0f, 1e-6);
    // With a step of 0 the whole block runs at a mix of 0.5, here in place.
    w.ProcessChannel(s, x.data(), x.data(), 8, 0.5, 0);
    EXPECT_NEAR(x[3], 0.5 + 0.5 * (std::sin(kPi / 4) - 0.5), 1e-6);
}

}  // namespace

namespace {

// The shaper binds the saturation kernel of the bound build for its shape
// and flags, and its per-sample operation is that kernel on one sample.
TEST(YWaveShaper, BindsTheSaturationKernels) {
    struct Case {
        int32_t type;
        double drive;
        bool antialias;
        bool threshold, fold;
    };
    const Case cases[] = {{0, 0, false, false, false}, {0, 0, true, false, false},  {4, 0.5, false, true, false},
                          {7, 0, false, false, true},  {8, 0.3, false, true, true}, {3, 0, true, false, false}};
    // Inputs from -1.8 to 1.8 reach line, knee, ceiling and folds. The count of 37 is no multiple
    // of 4, 8 or 16, so a vector kernel is left with a remainder.
    std::vector<float> x(37);
    for (size_t i = 0; i < x.size(); ++i) x[i] = -1.8f + 0.1f * float(i);
    for (int32_t level : {kCpuLevelSse2, kCpuLevelAvx2, kCpuLevelAvx512}) {
        // A level that could not be set comes back as a different one and is skipped.
        if (ForceKernelLevelForTesting(level) != level) continue;
        for (const Case& c : cases) {
            YWaveShaper w;
            w.SetShape(c.type, c.drive, true, c.antialias);
            EXPECT_EQ(w.blockKernel, SelectSaturationKernel(c.antialias, c.threshold, c.fold, c.type)) << c.type;
            YWaveShaper::State block, single;
            std::vector<float> y(x.size());
            w.ProcessChannel(block, x.data(), y.data(), int32_t(x.size()), 1.0, 0);
            for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(w.ProcessSample(single, x[i]), y[i], 1e-6) << c.type;
        }
    }
    ForceKernelLevelForTesting(-1);
}

// Without normalisation the level is the curve's own value at 1 (threshold
// plus curve end), so the threshold variants meet it without a step; the
// antialiased kernels get the curve scale in their output gain either way.
TEST(YWaveShaper, UnnormalisedLevelAndAntialiasedGain) {
    for (int32_t type : {0, 1, 4, 6}) {
        YWaveShaper w;
        w.SetShape(type, 0.5, false, false);
        // For type 0 this is 0.5 + 0.31831 = 0.81831, the value whose reciprocal is the
        // normalising gain.
        EXPECT_FLOAT_EQ(w.ceiling, 0.5f + w.kneeEndValue) << type;
        EXPECT_EQ(Shape(w, 1.0f), w.ceiling) << type;
        EXPECT_NEAR(Shape(w, 0.99999f), w.ceiling, 1e-4) << type;
        for (bool normalise : {false, true}) {
            w.SetShape(type, 0, normalise, true);
            ASSERT_TRUE(w.antialiased);
            const float plainGain = normalise ? 1.0f / w.kneeEndValue : 1.0f;
            EXPECT_FLOAT_EQ(w.outputGain, plainGain * w.curveScale) << type << " " << normalise;
        }
    }
    YWaveShaper sine;
    sine.SetShape(0, 0.5, true, false);
    EXPECT_NEAR(sine.outputGain, 1.2220309f, 1e-6);
    // 0.75 is halfway through the knee: (0.5 + 0.31831 * sin(pi/4)) * 1.2220309 = 0.88607.
    EXPECT_NEAR(Shape(sine, 0.75f), 0.8860690f, 1e-6);
}

}  // namespace
