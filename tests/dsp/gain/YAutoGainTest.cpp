/*
 * Plays a tone through a simulated plug-in and checks the gain YAutoGain settles on. Simulate sets
 * the order for each block: measure the input, scale the same buffers in place as the plug-in
 * would, then let ApplyGain correct them. The remaining tests cover the first block's ramp,
 * allocations once warmed up, and one row of the all-pass network.
 */
#include "dsp/gain/YAutoGain.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kRate = 48000;
constexpr int32_t kBlock = 512;

// Runs `seconds` of a stereo 1 kHz tone through a plug-in that scales its
// input by `plugin` (inputs measured or not); returns the final gain and
// the largest gain seen in the first two seconds.
struct GainRun {
    double finalGain;
    double earlyMax;
};

GainRun Simulate(double plugin, double seconds, bool withInputs = true, int32_t delay = 0) {
    YAutoGain agc;
    agc.Delay = delay;
    agc.Setup(2, kRate);
    std::vector<float> l(kBlock), r(kBlock);
    float* ch[2] = {l.data(), r.data()};
    double earlyMax = 0;
    // Whole blocks only: 3 s is 144000 samples, so 281 blocks run and the last 128 samples are
    // dropped.
    const int32_t blocks = static_cast<int32_t>(seconds * kRate / kBlock);
    for (int32_t b = 0; b < blocks; ++b) {
        for (int32_t i = 0; i < kBlock; ++i) {
            const double t = (b * kBlock + i) / kRate;
            l[i] = r[i] = static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * 1000 * t));
        }
        // Must precede the scaling below, which overwrites the only copy of the input.
        if (withInputs)
            agc.MeasureInput(ch, kBlock, 2);
        else
            agc.UseFixedInputPower();
        for (int32_t i = 0; i < kBlock; ++i) l[i] = r[i] = static_cast<float>(l[i] * plugin);
        agc.ApplyGain(ch, kBlock, 2);
        // Takes in the blocks that end before sample 96000, which are the first 187.
        if ((b + 1) * kBlock < 2 * kRate) earlyMax = std::max(earlyMax, agc.GetGain());
    }
    return {agc.GetGain(), earlyMax};
}

TEST(YAutoGain, SettledGainsTable) {
    struct Case {
        const char* name;
        double plugin;
        double gain;
    };
    for (const Case& c :
         {Case{"transparent", 1.0, 1.0}, Case{"6 dB louder", 2.0, 0.5}, Case{"20 dB quieter", 0.1, 10.0},
          Case{"60 dB quieter", 0.001, 100.0}, Case{"silent", 0.0, 1.0}}) {
        // The gain is the inverse of the plug-in's, up to a ceiling: 0.001 would need 1000 and
        // gets 100, while silence gives no usable ratio and settles at 1. The early maximum shows
        // that a boost, even one ending at 10, stays at no more than 1 for the first two seconds.
        const GainRun run = Simulate(c.plugin, 3.0);
        EXPECT_NEAR(run.finalGain, c.gain, 1e-2 * c.gain) << c.name;
        EXPECT_LE(run.earlyMax, 1.0) << c.name;
    }
}

TEST(YAutoGain, WithoutInputsTheOutputMeetsAFixedPower) {
    // A tone of amplitude 0.25 has a power of 0.03125, which a gain of
    // sqrt(0.05 / 0.03125) = 1.265 would bring to 0.05; the weighting lifts
    // 1 kHz a little, so the gain comes out somewhat lower.
    const GainRun run = Simulate(1.0, 3.0, false);
    EXPECT_GT(run.finalGain, 1.1);
    EXPECT_LT(run.finalGain, 1.2649);
}

TEST(YAutoGain, DelayedInputStillSettles) { EXPECT_NEAR(Simulate(2.0, 3.0, true, 512).finalGain, 0.5, 5e-3); }

TEST(YAutoGain, FirstBlockRampsUpFromSilence) {
    YAutoGain agc;
    agc.Setup(1, kRate);
    std::vector<float> x(kBlock, 0.5f);
    float* ch[1] = {x.data()};
    agc.MeasureInput(ch, kBlock, 1);
    agc.ApplyGain(ch, kBlock, 1);
    EXPECT_EQ(x[0], 0.0f);
    for (int32_t i = 1; i < kBlock; ++i) EXPECT_GE(x[i], x[i - 1]);
    // The gain climbs over the block, so the last sample may fall short of the full gain; the
    // tolerance is two steps of 0.5 / 512.
    EXPECT_NEAR(x[kBlock - 1], 0.5f * agc.GetGain(), 0.5f / kBlock * 2);
}

TEST(YAutoGain, SteadyBlocksAllocateNothing) {
    YAutoGain agc;
    agc.Delay = 100;
    agc.Setup(2, kRate);
    std::vector<float> l(2048, 0.1f), r(2048, 0.1f);
    float* ch[2] = {l.data(), r.data()};
    agc.MeasureInput(ch, 2048, 2);
    agc.ApplyGain(ch, 2048, 2);
    // Counting starts after a first pass of 2048 samples, so buffers may grow there; the later
    // blocks are no longer than that.
    lh::test::AllocationCounter counter;
    for (int32_t n : {2048, 64, 1500}) {
        agc.MeasureInput(ch, n, 2);
        agc.ApplyGain(ch, n, 2);
    }
    EXPECT_EQ(counter.Count(), 0);
}

TEST(DesignAllPassNetwork, RowZeroAlternatesItsTwoColumns) {
    YBiquad s[8];
    DesignAllPassNetwork(s, 0);
    const double expected[8][2] = {{11629.519168, 0.089854}, {14284.124297, 0.186869}, {13678.52373, 0.282245},
                                   {16529.744963, 0.106929}, {10391.091572, 0.365443}, {15265.468762, 0.432385},
                                   {72.411621, 0.289566},    {222.787805, 0.342432}};
    for (int32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(s[k].type, 10);
        EXPECT_EQ(s[k].sampleRate, 44100.0);
        EXPECT_EQ(s[k].frequency, expected[k][0]) << k;
        EXPECT_EQ(s[k].q, expected[k][1]) << k;
    }
}

}  // namespace
