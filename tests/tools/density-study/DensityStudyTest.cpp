#include "tools/density-study/DensityStudy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lh::density {
namespace {

constexpr double kRate = 48000;

double Envelope(size_t i, double t30) { return std::pow(10.0, -3.0 * double(i) / kRate / t30); }

// Every kind of reference noise falls at the T30 asked for and starts at
// unit power, so its density figures belong to that decay; a binary tail
// never has a small sample, and the kinds read as their amplitude
// statistics say: about 1 for Gaussian noise, well above for the others.
TEST(DecayingNoise, FallsAtItsT30WithTheStatisticsOfItsKind) {
    struct Case {
        NoiseKind kind;
        double t30;
        double leastDensityAbove;
    };
    const Case cases[] = {
        {NoiseKind::Gaussian, 0.8, 0.8},
        {NoiseKind::Uniform, 2.0, 1.1},
        {NoiseKind::Binary, 1.2, 1.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        const std::vector<float> x = DecayingNoise(c.kind, c.t30, kRate, int64_t(1.2 * c.t30 * kRate), 5);
        const auto fit = measures::ReverbTimeT30(x, kRate);
        ASSERT_TRUE(fit.valid);
        EXPECT_NEAR(fit.seconds, c.t30, 0.03 * c.t30);
        // The power under the envelope, over the first 0.2 s.
        const size_t head = size_t(0.2 * kRate);
        double power = 0;
        for (size_t i = 0; i < head; ++i) power += std::pow(double(x[i]) / Envelope(i, c.t30), 2);
        EXPECT_NEAR(power / double(head), 1.0, 0.05);
        EXPECT_GT(LeastDensityOver(x, kRate, 0.1, 0.6 * c.t30).value, c.leastDensityAbove);
        if (c.kind != NoiseKind::Binary) continue;
        for (size_t i = 0; i < x.size(); i += 997) {
            EXPECT_FLOAT_EQ(std::fabs(x[i]), float(Envelope(i, c.t30))) << i;
        }
    }
}

TEST(DecayingNoise, RepeatsForASeedAndDiffersBetweenSeeds) {
    const auto a = DecayingNoise(NoiseKind::Gaussian, 1.0, kRate, 4800, 3);
    EXPECT_EQ(a, DecayingNoise(NoiseKind::Gaussian, 1.0, kRate, 4800, 3));
    EXPECT_NE(a, DecayingNoise(NoiseKind::Gaussian, 1.0, kRate, 4800, 4));
}

// Nearest-rank percentiles whatever the order of the draws; the share
// counts draws equal to the threshold as reaching it.
TEST(SpreadOf, GivesNearestRankPercentilesAndTheShareReaching) {
    std::vector<double> draws;
    for (int32_t k = 20; k >= 1; --k) draws.push_back(k);
    const Spread s = SpreadOf(draws, 15);
    EXPECT_EQ(s.p5, 1);
    EXPECT_EQ(s.p50, 10);
    EXPECT_EQ(s.p95, 19);
    EXPECT_DOUBLE_EQ(s.shareAtLeast, 0.3);
    const Spread one = SpreadOf({0.7}, 0.9);
    EXPECT_EQ(one.p5, 0.7);
    EXPECT_EQ(one.p95, 0.7);
    EXPECT_EQ(one.shareAtLeast, 0);
    EXPECT_EQ(SpreadOf({}, 0.9).p50, 0);
}

}  // namespace
}  // namespace lh::density
