// The quadrature pair of all-pass chains: its preset's sections and the
// quarter turn between the chains over the band.
#include "core/errors/YException.h"
#include "dsp/filters/YBiquadDesign.h"
#include "dsp/filters/YHilbertPair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

TEST(HilbertPair, ChainsStandAQuarterTurnApartOverTheBand) {
    YBiquad s[kHilbertPairSections];
    DesignHilbertPair(s, 0);
    for (const YBiquad& section : s) {
        EXPECT_EQ(section.type, lh::dsp::kAllPass);
        EXPECT_EQ(section.sampleRate, 44100.0);
    }
    EXPECT_EQ(s[0].frequency, 11629.519168);
    EXPECT_EQ(s[1].frequency, 14284.124297);
    EXPECT_EQ(s[6].q, 0.289566);
    EXPECT_EQ(s[7].q, 0.342432);
    // The phase difference of the two chains' responses.
    for (double hz : {60.0, 200.0, 1000.0, 5000.0, 15000.0}) {
        const double w = kTwoPi * hz / 44100.0;
        double phase[2] = {0, 0};
        for (int32_t k = 0; k < kHilbertPairSections; ++k) {
            const double* c = s[k].coefficients;
            const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
            phase[k % 2] += std::arg((c[0] + c[2] * z1 + c[4] * z2) / (1.0 - c[1] * z1 - c[3] * z2));
        }
        double d = std::remainder(phase[0] - phase[1], kTwoPi);
        EXPECT_NEAR(std::fabs(d), std::numbers::pi / 2, 0.05) << hz;
    }
    EXPECT_THROW(DesignHilbertPair(s, kHilbertPairPresets), YException);
}

}  // namespace
