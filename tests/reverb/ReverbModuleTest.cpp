/*
 * Plays an impulse through a module at its default settings, one second of stereo at 48 kHz, and
 * checks that a finite, fading tail comes out.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/reverb/ReverbHarness.h"

using lh::test::ReverbHarness;

namespace {

double Energy(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i) sum += double(x[i]) * x[i];
    return sum;
}

}  // namespace

TEST(ReverbModule, RendersALateReverbAtDefaults) {
    ReverbHarness module;
    module.Configure(48000.0, 2);
    ASSERT_TRUE(module.LateSlot(0).Active);
    for (int32_t k = 1; k < YReverbModule::kLateSlotCount; ++k) {
        EXPECT_FALSE(module.LateSlot(k).Active) << k;
    }
    const auto out = module.Impulse(2, 48000, 512);
    for (const auto& channel : out) {
        for (float x : channel) ASSERT_TRUE(std::isfinite(x));
        // A tail long after the direct sound, fading.
        const double early = Energy(channel, 2400, 12000);
        // The late window, 0.75 to 1 s, is longer than the early one, 50 to 250 ms, so less energy
        // here means real decay.
        const double late = Energy(channel, 36000, 48000);
        EXPECT_GT(early, 1e-6);
        EXPECT_GT(late, 0.0);
        EXPECT_LT(late, early);
    }
}
