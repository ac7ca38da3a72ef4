#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "io/audio/YSampleBuffer.h"
#include "tools/reverb-report/ReverbReport.h"

namespace {

using lh::report::kOctaveCentres;
using lh::report::MeasureResponse;
using lh::report::OctaveBand;

constexpr double kRate = 48000.0;

// Independent white noise per channel under an exponential envelope that
// falls 60 dB in t60 seconds: a response whose every measure is known.
void MakeDecayingNoise(YSampleBuffer& buffer, double t60, double seconds) {
    const int32_t frames = int32_t(seconds * kRate);
    buffer.Setup(2, kRate, frames, true);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.25f);
    const double perSample = std::pow(10.0, -3.0 / (t60 * kRate));
    for (int32_t c = 0; c < 2; ++c) {
        double envelope = 1.0;
        for (int32_t i = 0; i < frames; ++i) {
            buffer.GetChannel(c)[i] = float(noise(random) * envelope);
            envelope *= perSample;
        }
    }
}

TEST(ReverbReport, MeasuresOfAKnownDecay) {
    for (double t60 : {0.5, 2.0}) {
        SCOPED_TRACE(t60);
        YSampleBuffer response;
        MakeDecayingNoise(response, t60, t60 * 1.6);  // 96 dB of decay
        const auto m = MeasureResponse(response, "noise");
        EXPECT_NEAR(m.t30, t60, t60 * 0.03);
        EXPECT_NEAR(m.edt, t60, t60 * 0.1);
        for (size_t b = 0; b < kOctaveCentres.size(); ++b) {
            EXPECT_NEAR(m.octaveT30[b], t60, t60 * 0.1) << kOctaveCentres[b] << " Hz";
        }
        // Noise from the first sample: dense at once, flat, channels unrelated.
        EXPECT_GE(m.denseSeconds, 0.0);
        EXPECT_LT(m.denseSeconds, 0.02);
        // and stays so (only chance takes a window under 0.9) from 100 ms
        // until the curve has fallen 60 dB, a little after t60.
        EXPECT_GT(m.leastDensity, 0.8);
        EXPECT_GE(m.leastDensityAt, 0.1);
        EXPECT_LE(m.leastDensityAt, t60 * 1.05);
        EXPECT_NEAR(m.flatness, 0.56, 0.05);  // a noise spectrum, detrended
        EXPECT_LT(std::fabs(m.iacc), 0.1);
        EXPECT_GT(m.peakDb, -12.0);
        EXPECT_LT(m.peakDb, 0.0);
        EXPECT_LT(m.rmsDb, m.peakDb - 10.0);
        // One decay curve value a millisecond, from 0 dB down.
        ASSERT_NEAR(double(m.decayDb.size()), t60 * 1.6 * 1000.0, 1.0);
        EXPECT_EQ(m.decayDb[0], 0.0);
        EXPECT_NEAR(m.decayDb[size_t(t60 * 500)], -30.0, 1.5);
    }
}

TEST(ReverbReport, AResponseWithoutDecayShowsNone) {
    // A bare impulse (what a dry plug-in gives): no decay range to fit, no
    // dense part, and the row prints dashes rather than numbers.
    YSampleBuffer response;
    response.Setup(1, kRate, 4800, true);
    response.GetChannel(0)[0] = 1.0f;
    const auto m = MeasureResponse(response, "dry");
    EXPECT_LT(m.t30, 0.0);
    EXPECT_LT(m.denseSeconds, 0.0);
    EXPECT_LT(m.leastDensityAt, 0.0);
    EXPECT_EQ(m.iacc, 0.0);
    EXPECT_DOUBLE_EQ(m.peakDb, 0.0);
    const std::string row = lh::report::FormatRow(m);
    EXPECT_EQ(row.substr(0, 3), "dry");
    EXPECT_NE(row.find(" -"), std::string::npos);
    EXPECT_EQ(row.back(), '\n');
}

TEST(ReverbReport, OctaveBandPassesItsCentreAndDampsTheNeighbours) {
    const int32_t frames = 48000;
    auto levelOf = [&](double hz, double centre) {
        std::vector<float> sine(static_cast<size_t>(frames));
        for (int32_t i = 0; i < frames; ++i) sine[size_t(i)] = float(std::sin(2 * std::numbers::pi * hz * i / kRate));
        const std::vector<float> band = OctaveBand(sine.data(), frames, centre, kRate);
        double energy = 0;
        for (int32_t i = frames / 2; i < frames; ++i) energy += double(band[size_t(i)]) * band[size_t(i)];
        return 10 * std::log10(energy / (frames / 2) / 0.5);
    };
    for (double centre : kOctaveCentres) {
        SCOPED_TRACE(centre);
        EXPECT_NEAR(levelOf(centre, centre), 0.0, 0.1);
        EXPECT_LT(levelOf(centre * 4, centre), -20.0);
        EXPECT_LT(levelOf(centre / 4, centre), -20.0);
    }
}

}  // namespace
