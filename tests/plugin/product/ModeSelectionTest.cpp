#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/support/ProductRoad.h"

using lh::test::kModeCount;
using lh::test::kModeEngines;

// Every Mode leaves its own engine, and only it, running; the blocks after
// a switch stay finite and bounded (an engine that comes back brings no
// burst).
TEST(ProductModes, EachModeRunsItsEngineAloneAndSwitchesCleanly) {
    constexpr float kInputPeak = 1.0f / 16.0f;
    lh::test::ProductRoad p(48000.0, 512);
    ASSERT_NE(p.reverb, nullptr);
    p.FillNoise(7, kInputPeak);
    for (int32_t block = 0; block < 8; ++block) p.Run();
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t bank = 0; bank < kModeCount; ++bank) {
            p.SelectMode(bank);
            ASSERT_EQ(p.RunningEngines(), std::vector<YString>{YString::Literal(kModeEngines[bank])})
                << kModeEngines[bank];
            float peak = 0.0f;
            for (int32_t block = 0; block < 16; ++block) {
                p.Run();
                peak = std::max(peak, p.Peak());
            }
            EXPECT_TRUE(std::isfinite(peak)) << kModeEngines[bank];
            EXPECT_LT(peak, 32.0f * kInputPeak) << kModeEngines[bank] << " pass " << pass;
        }
    }
}
