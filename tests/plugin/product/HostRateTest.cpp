/*
 * Offers sample rates to a running product through its host adapter and checks both the answer and
 * the sound that follows. SetSampleRate reports whether a rate is taken, ApplyConfiguration puts
 * the configuration into effect, and blocks of noise then show that the output stays finite.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/ProductRoad.h"

namespace {

using lh::test::ProductRoad;

constexpr double kStart = 48000.0;

// Rates no host means: the plug-in keeps the rate it had and its blocks stay
// finite in every engine.
TEST(HostRate, RatesNotFiniteOrFarPastTheLargestAreRefusedAndTheOldRateKept) {
    // The last three finite values sit at the edges: 3840001 is one above the largest rate taken,
    // and 100 is refused while 100.5 is accepted below.
    const double kRefused[] = {std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(),
                               1e30,
                               1e9,
                               3840001.0,
                               100.0,
                               0.0};
    for (double rate : kRefused) {
        ProductRoad p(kStart, 256);
        EXPECT_FALSE(p.host.SetSampleRate(rate)) << rate;
        // Applied even after a refusal, so a refused rate that had been stored anyway would show
        // in the check below.
        p.host.ApplyConfiguration(false);
        // The rest would run the engines at the rate taken.
        ASSERT_EQ(p.plugin->GetSampleRate(), kStart) << rate;
        for (int32_t bank = 0; bank < lh::test::kModeCount; ++bank) {
            p.SelectMode(bank);
            p.FillNoise(3, 0.1f);
            for (int32_t b = 0; b < 4; ++b) {
                p.Run();
            }
            for (const auto& channel : p.out) {
                for (float x : channel) {
                    ASSERT_TRUE(std::isfinite(x)) << rate << " " << lh::test::kModeEngines[bank];
                }
            }
        }
    }
}

TEST(HostRate, RatesUpToTenTimesTheLargestAreTaken) {
    // 3840000 is ten times 384000 and is itself still accepted.
    for (double rate : {384000.0, 3840000.0, 100.5}) {
        ProductRoad p(kStart, 256);
        EXPECT_TRUE(p.host.SetSampleRate(rate)) << rate;
        p.host.ApplyConfiguration(false);
        // Compared exactly: 100.5 must not be rounded to a whole rate.
        EXPECT_EQ(p.plugin->GetSampleRate(), rate);
        p.FillNoise(5, 0.1f);
        p.Run();
        for (const auto& channel : p.out) {
            for (float x : channel) {
                ASSERT_TRUE(std::isfinite(x)) << rate;
            }
        }
    }
}

}  // namespace
