#include "tools/measures/Measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace lh::measures {
namespace {

constexpr double kRate = 48000;

std::vector<float> GaussianNoise(size_t n, uint32_t seed) {
    std::mt19937 engine(seed);
    std::normal_distribution<float> normal;
    std::vector<float> x(n);
    for (float& v : x) v = normal(engine);
    return x;
}

// Noise whose level falls 60 dB in t60 seconds, rendered to 90 dB down.
std::vector<float> DecayingNoise(double t60, uint32_t seed) {
    std::vector<float> x = GaussianNoise(size_t(1.5 * t60 * kRate), seed);
    for (size_t i = 0; i < x.size(); ++i) x[i] *= float(std::pow(10.0, -3.0 * double(i) / kRate / t60));
    return x;
}

TEST(EnergyDecayCurve, FollowsAGeometricSequenceExactly) {
    // x[i] = 2^-i: the energy from i on is 4^-i of the total (up to 4^-(N-i)).
    std::vector<float> x(60);
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::ldexp(1.0f, -int(i));
    const std::vector<double> curve = EnergyDecayCurve(x);
    ASSERT_EQ(curve.size(), x.size());
    for (size_t i = 0; i <= 50; ++i) EXPECT_NEAR(curve[i], -10 * std::log10(4.0) * double(i), 1e-4) << i;
    EXPECT_TRUE(EnergyDecayCurve(std::vector<float>(100, 0.0f)).empty());
}

TEST(FitDecay, RecoversTheSlopeInsideTheRangeOnly) {
    // -30 dB/s inside -5..-35 dB, a steeper bend outside it: the fit sees the line alone.
    std::vector<double> curve;
    for (int i = 0; i < 80000; ++i) {
        const double line = -30 * i / kRate;
        curve.push_back(line > -4 ? line * 0.5 : line < -36 ? line * 3 : line);
    }
    const DecayFit fit = FitDecay(curve, kRate, -5, -35);
    ASSERT_TRUE(fit.valid);
    EXPECT_NEAR(fit.slopeDbPerSecond, -30, 1e-9);
    EXPECT_NEAR(fit.seconds, 2.0, 1e-9);
    EXPECT_NEAR(fit.interceptDb, 0, 1e-9);
    EXPECT_NEAR(fit.correlation, -1, 1e-12);
    EXPECT_FALSE(FitDecay(std::vector<double>(1000, -10.0), kRate, -5, -35).valid);
    EXPECT_FALSE(FitDecay({}, kRate, -5, -35).valid);
}

TEST(ReverbTime, T30AndT20OfDecayingNoiseMatchTheirDecay) {
    for (const double t60 : {0.25, 1.0, 3.0}) {
        const std::vector<float> x = DecayingNoise(t60, 7);
        const DecayFit t30 = ReverbTimeT30(x, kRate), t20 = ReverbTimeT20(x, kRate);
        ASSERT_TRUE(t30.valid && t20.valid) << t60;
        EXPECT_NEAR(t30.seconds, t60, 0.02 * t60) << t60;
        EXPECT_NEAR(t20.seconds, t60, 0.03 * t60) << t60;
        EXPECT_LT(t30.correlation, -0.999) << t60;
    }
}

TEST(EchoDensity, NoiseIsDenseAndSparseEchoesAreNot) {
    // Gaussian noise gives 1 by construction; uniform noise has 1 - 1/sqrt 3
    // of its samples beyond one deviation, 1.332 times the Gaussian share.
    const std::vector<double> gaussian = EchoDensityProfile(GaussianNoise(96000, 3), kRate);
    std::mt19937 engine(5);
    std::uniform_real_distribution<float> uniform(-1, 1);
    std::vector<float> flat(96000), sparse(96000, 0.0f);
    for (float& v : flat) v = uniform(engine);
    for (size_t i = 0; i < sparse.size(); i += 480) sparse[i] = 1;
    const std::vector<double> uniformProfile = EchoDensityProfile(flat, kRate),
                              sparseProfile = EchoDensityProfile(sparse, kRate);
    ASSERT_EQ(gaussian.size(), 96000u / 32);
    auto mean = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x;
        return s / double(v.size());
    };
    EXPECT_NEAR(mean(gaussian), 1.0, 0.03);
    EXPECT_NEAR(mean(uniformProfile), (1 - 1 / std::sqrt(3.0)) / std::erfc(1 / std::sqrt(2.0)), 0.03);
    EXPECT_LT(mean(sparseProfile), 0.2);
}

// The least value is taken only over the windows centred inside the span,
// and an empty span says so.
TEST(EchoDensity, LeastValueStaysInsideItsSpan) {
    std::vector<double> profile(100, 1.0);
    profile[10] = 0.2;  // centred at 320 samples
    profile[50] = 0.5;  // at 1600
    profile[90] = 0.1;  // at 2880
    const double sample = 32 / kRate;
    const LeastDensity all = LeastEchoDensity(profile, kRate, 32, 0, 1);
    EXPECT_EQ(all.value, 0.1);
    EXPECT_NEAR(all.at, 90 * sample, 1e-12);
    const LeastDensity middle = LeastEchoDensity(profile, kRate, 32, 11 * sample, 89 * sample);
    EXPECT_EQ(middle.value, 0.5);
    EXPECT_NEAR(middle.at, 50 * sample, 1e-12);
    // Both ends count.
    EXPECT_EQ(LeastEchoDensity(profile, kRate, 32, 10 * sample, 10 * sample).value, 0.2);
    EXPECT_LT(LeastEchoDensity(profile, kRate, 32, 0.5, 1).at, 0.0);
}

TEST(DecayPoint, FindsWhereTheCurveFallsBelowTheDrop) {
    for (double t60 : {0.3, 1.2}) {
        const std::vector<float> x = DecayingNoise(t60, 9);
        EXPECT_NEAR(DecayPoint(x, kRate), t60, t60 * 0.05) << t60;
        EXPECT_NEAR(DecayPoint(x, kRate, -30), t60 / 2, t60 * 0.05) << t60;
    }
    // A response that never falls that far gives its length.
    EXPECT_EQ(DecayPoint(std::vector<float>(4800, 1.0f), kRate), 0.1);
}

// The noise keeps the decay and the colour of what it copies, but none of
// its sparseness: clicks 10 ms apart and a ringing comb both come back as
// dense noise, and a dark tail comes back dark.
TEST(DiffuseNoiseLike, KeepsDecayAndColourButNotSparseness) {
    const double t60 = 1.0;
    std::vector<float> clicks(size_t(1.5 * kRate), 0.0f);
    for (size_t i = 0; i < clicks.size(); i += 480) {
        clicks[i] = float(std::pow(10.0, -3.0 * double(i) / kRate / t60));
    }
    const std::vector<float> copy = DiffuseNoiseLike(clicks, 1);
    ASSERT_EQ(copy.size(), clicks.size());
    const auto energy = [](const std::vector<float>& x, size_t from, size_t to) {
        double e = 0;
        for (size_t i = from; i < to; ++i) e += double(x[i]) * x[i];
        return e;
    };
    EXPECT_NEAR(energy(copy, 0, copy.size()), energy(clicks, 0, clicks.size()),
                1e-4 * energy(clicks, 0, clicks.size()));
    EXPECT_NEAR(DecayPoint(copy, kRate, -30), DecayPoint(clicks, kRate, -30), 0.03);
    const std::vector<double> sparse = EchoDensityProfile(clicks, kRate), dense = EchoDensityProfile(copy, kRate);
    const double to = DecayPoint(clicks, kRate, -40);
    EXPECT_LT(LeastEchoDensity(sparse, kRate, 32, 0.05, to).value, 0.2);
    EXPECT_GT(LeastEchoDensity(dense, kRate, 32, 0.05, to).value, 0.8);
    // Another seed, other noise.
    EXPECT_NE(DiffuseNoiseLike(clicks, 2), copy);
    EXPECT_EQ(DiffuseNoiseLike(clicks, 1), copy);

    // Low-passed noise (one pole at 0.95) keeps its dark spectrum: its top
    // octave stays far below its bottom one.
    std::vector<float> dark = DecayingNoise(t60, 4);
    float state = 0;
    for (float& v : dark) v = state = 0.95f * state + 0.05f * v;
    const std::vector<float> darkCopy = DiffuseNoiseLike(dark, 3);
    const auto tilt = [](const std::vector<float>& x) {
        double low = 0, high = 0;
        for (size_t i = 1; i < x.size(); ++i) {
            const double d = double(x[i]) - x[i - 1], s = double(x[i]) + x[i - 1];
            high += d * d, low += s * s;
        }
        return 10 * std::log10(high / low);
    };
    EXPECT_LT(tilt(dark), -12);
    EXPECT_NEAR(tilt(darkCopy), tilt(dark), 2.0);
}

TEST(SpectralFlatness, WhiteNoiseIsFlatAndAToneIsNot) {
    EXPECT_GT(SpectralFlatness(GaussianNoise(1 << 17, 11)), 0.95);
    std::vector<float> tone(1 << 16);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = float(std::sin(2 * M_PI * 1000.0 * double(i) / kRate));
    EXPECT_LT(SpectralFlatness(tone), 1e-3);
    // Frames that cannot be taken give 0.
    EXPECT_EQ(SpectralFlatness(GaussianNoise(1000, 1), 1024), 0);
    EXPECT_EQ(SpectralFlatness(GaussianNoise(4096, 1), 1000), 0);
    EXPECT_EQ(SpectralFlatness(std::vector<float>(4096, 0.0f), 1024), 0);
}

// White noise keeps its exponential bins whatever its colour; noise
// through a feedback comb (a metallic ring, modes 20 Hz apart) does not.
TEST(DetrendedSpectralFlatness, NoiseOfAnyColourScoresAsNoiseAndRingingDoesNot) {
    const std::vector<float> white = GaussianNoise(1 << 16, 5);
    EXPECT_NEAR(DetrendedSpectralFlatness(white), 0.56, 0.03);
    std::vector<float> dark(white.size());
    float state = 0;
    for (size_t i = 0; i < white.size(); ++i) dark[i] = state = 0.95f * state + white[i];
    EXPECT_NEAR(DetrendedSpectralFlatness(dark), 0.56, 0.03);
    std::vector<float> ringing = white;
    constexpr size_t kLoop = 2400;
    for (size_t i = kLoop; i < ringing.size(); ++i) ringing[i] += 0.8f * ringing[i - kLoop];
    EXPECT_LT(DetrendedSpectralFlatness(ringing), 0.45);
    EXPECT_EQ(DetrendedSpectralFlatness(GaussianNoise(100, 1)), 0);
    EXPECT_EQ(DetrendedSpectralFlatness(std::vector<float>(4096, 0.0f)), 0);
}

TEST(InterauralCrossCorrelation, FindsTheLagAndSignWithinOneMillisecond) {
    const std::vector<float> left = GaussianNoise(48000, 21), other = GaussianNoise(48000, 22);
    auto shifted = [&](int lag, float gain) {
        std::vector<float> r(left.size(), 0.0f);
        for (size_t i = 0; i < r.size(); ++i)
            if (int64_t(i) - lag >= 0 && int64_t(i) - lag < int64_t(left.size())) r[i] = gain * left[i - lag];
        return r;
    };
    struct Case {
        const char* name;
        std::vector<float> right;
        double coefficient, tolerance;
        int32_t lag;
    };
    const Case cases[] = {
        {"identical", left, 1, 1e-12, 0},
        {"right trails by 20", shifted(20, 1), 1, 1e-3, 20},
        {"right leads by 20", shifted(-20, 1), 1, 1e-3, -20},
        {"inverted", shifted(0, -0.5f), -1, 1e-12, 0},
    };
    for (const Case& c : cases) {
        const CrossCorrelation r = InterauralCrossCorrelation(left, c.right, kRate);
        EXPECT_NEAR(r.coefficient, c.coefficient, c.tolerance) << c.name;
        EXPECT_EQ(r.lag, c.lag) << c.name;
    }
    // Unrelated noise, and a copy beyond the 1 ms window, correlate little.
    EXPECT_LT(std::fabs(InterauralCrossCorrelation(left, other, kRate).coefficient), 0.05);
    EXPECT_LT(std::fabs(InterauralCrossCorrelation(left, shifted(100, 1), kRate).coefficient), 0.05);
    EXPECT_EQ(InterauralCrossCorrelation(left, std::vector<float>(100, 0.0f), kRate).coefficient, 0);
}

}  // namespace
}  // namespace lh::measures
