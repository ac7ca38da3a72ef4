#include "dsp/analyzer/YSpectrumAccumulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kN = 8;
constexpr int32_t kM = kN / 2;

std::vector<float> Feed(YSpectrumAccumulator& a, float value) {
    std::vector<float> frame(kM, value), out(kM);
    a.Process(frame.data());
    a.GetResult(out.data());
    return out;
}

TEST(YSpectrumAccumulator, CurvesFollowTheirFrames) {
    struct Case {
        int32_t curve;
        double frameRate;
        std::vector<float> fed, shown;
    };
    const std::vector<Case> cases = {
        // Moving average over three frames.
        {0, 10, {1, 2, 3, 4}, {1, 1.5f, 2, 3}},
        // Long-term average: frames below -80 dB do not count.
        {1, 10, {-10, -9, -5}, {-23.02585f, -9, -7}},
        // Peak hold falls by 1 per second of frames.
        {2, 10, {0, -100, -100, -0.1f}, {0, -0.1f, -0.2f, -0.1f}},
        // Maximum hold never falls.
        {3, 10, {-3, -5, -1}, {-3, -3, -1}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<YSpectrumAccumulator> a(CreateSpectrumAccumulator(c.curve, true));
        a->Setup(3, kN, c.frameRate);
        for (size_t i = 0; i < c.fed.size(); ++i) {
            const std::vector<float> out = Feed(*a, c.fed[i]);
            for (float v : out) EXPECT_NEAR(v, c.shown[i], 1e-5) << "curve " << c.curve << " frame " << i;
        }
    }
}

TEST(YSpectrumAccumulator, EmptyCurvesReadAsSilence) {
    // Logarithmic curves read ln(1e-10) or the hold start; linear ones read 0,
    // which a display can take the logarithm of after flooring.
    for (bool logarithmic : {true, false}) {
        for (int32_t curve = 0; curve < 4; ++curve) {
            std::unique_ptr<YSpectrumAccumulator> a(CreateSpectrumAccumulator(curve, logarithmic));
            a->Setup(3, kN, 10);
            a->Reset();
            std::vector<float> out(kM, 123.0f);
            a->GetResult(out.data());
            const float expected = !logarithmic ? 0.0f : curve < 2 ? -23.02585f : -400.0f;
            for (float v : out) EXPECT_FLOAT_EQ(v, expected) << curve << " " << logarithmic;
        }
    }
}

TEST(YSpectrumAccumulator, SetupKeepsHistoryUnlessTheShapeChanges) {
    YSpectrumMovingAverage a(true);
    a.Setup(3, kN, 10);
    Feed(a, 3);
    a.Setup(3, kN, 20);
    EXPECT_FLOAT_EQ(Feed(a, 1)[0], 2.0f);
    a.Setup(4, kN, 20);
    EXPECT_FLOAT_EQ(Feed(a, 1)[0], 1.0f);
}

TEST(YSpectrumMapping, PointsAndAggregation) {
    YSpectrumMapping map;
    map.Setup(4096, 1024, 48000, 20, 20000);
    EXPECT_NEAR(map.PointFrequencies[0], 20, 1e-3);
    EXPECT_NEAR(map.PointFrequencies[1023], 20000, 1e-1);
    ASSERT_GT(map.DenseCount, 0);
    ASSERT_LT(map.DenseCount, 1024);

    // A single loud bin shows at the points around its frequency only.
    std::vector<float> bins(2048, 1e-6f), out(1024), work(map.WorkSize());
    bins[84] = 0.5f;  // 984.375 Hz
    map.Map(bins.data(), out.data(), true, false, work.data());
    int32_t top = 0;
    for (int32_t i = 0; i < 1024; ++i)
        if (out[i] > out[top]) top = i;
    EXPECT_NEAR(out[top], 0.5f, 0.01f);
    EXPECT_NEAR(map.PointFrequencies[top], 984.375, 984.375 * 0.01);
    for (float v : out) EXPECT_FALSE(std::isnan(v));
}

TEST(YSpectrumMapping, PointsAboveTheUsableBinsAreZero) {
    // At 32 kHz every point from 15999 Hz up shares one bin position.
    YSpectrumMapping map;
    map.Setup(1024, 1024, 32000, 20, 20000);
    std::vector<float> bins(512, 1.0f), out(1024, -1.0f), work(map.WorkSize());
    map.Map(bins.data(), out.data(), true, false, work.data());
    int32_t first = 0;
    while (map.PointFrequencies[first] < 15999) ++first;
    EXPECT_GT(out[first], 0.5f);
    for (int32_t i = first + 1; i < 1024; ++i) EXPECT_EQ(out[i], 0.0f) << i;
}

TEST(YSpectrumMapping, NegativeLinearValuesGiveNoNaN) {
    YSpectrumMapping map;
    map.Setup(4096, 1024, 48000, 20, 20000);
    std::vector<float> bins(2048, -0.25f), out(1024), work(map.WorkSize());
    map.Map(bins.data(), out.data(), true, false, work.data());
    for (float v : out) EXPECT_FALSE(std::isnan(v));
}

TEST(DeharmonizeSpectrum, AmountsAndPeak) {
    std::vector<float> values(16, 0.1f), scratch(16);
    values[3] = 1.0f;
    const std::vector<float> before = values;
    DeharmonizeSpectrum(values.data(), 16, 0.0, scratch.data());
    EXPECT_EQ(values, before);
    DeharmonizeSpectrum(values.data(), 16, 0.5, scratch.data());
    EXPECT_FLOAT_EQ(*std::max_element(values.begin(), values.end()), 1.0f);
    // Bin 0 and the upper half take the factor v in the first pass.
    EXPECT_LT(values[0], 1e-6f);
    EXPECT_LT(values[12], 1e-6f);
}

}  // namespace
