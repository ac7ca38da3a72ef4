// Channel operators and the level modulators: the values each gives, on
// separate and on shared buffers, and what they do with one channel.
#include "dsp/reverbnet/YReverbChannelOps.h"
#include "dsp/reverbnet/YReverbNetwork.h"
#include "dsp/reverbnet/YReverbRandom.h"
#include "dsp/reverbnet/YReverbTremolo.h"
#include "tests/dsp/reverbnet/ReverbRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Each value becomes one channel of n equal samples.
Channels Constant(const std::vector<float>& values, int32_t n) {
    Channels x;
    for (float v : values) x.push_back(std::vector<float>(n, v));
    return x;
}

TEST(ReverbChannelOperators, GiveTheirValuesInPlaceAndOutOfPlace) {
    // A channel without a partner passes through swap, lrtoms and mstolr as it is, while mono
    // averages all channels: (1 + 2 + 6) / 3 = 3. The widening parameter is the width minus 1, so
    // 0 gives a = 1 and b = 0, the input itself, and -1 gives width 0, where a and b are both
    // 0.7071 and the two outputs agree.
    struct Case {
        const char* text;
        std::vector<float> in;
        std::vector<float> out;
    } const cases[] = {
        {"swap", {1, 2, 3}, {2, 1, 3}},
        {"swap", {1, 2, 3, 4}, {2, 1, 4, 3}},
        {"mono", {1, 3}, {2, 2}},
        {"mono", {1, 2, 6}, {3, 3, 3}},
        {"lrtoms", {1, 0}, {0.5f, 0.5f}},
        {"mstolr", {0.5f, 0.5f}, {1, 0}},
        {"lrtoms;mstolr", {0.3f, -0.7f, 5}, {0.3f, -0.7f, 5}},
        {"lrtoms", {1, 0, 7}, {0.5f, 0.5f, 7}},
        {"widening(0)", {1, 0}, {1, 0}},
        {"widening(-1)", {1, 0.5f}, {0.70710678f * 1.5f, 0.70710678f * 1.5f}},
        // Width 3: a = g (1 + w), b = g (1 - w), g = 0.5 / sqrt(0.5 w^2 + 0.5).
        {"widening(2)", {1, 0}, {0.8944272f, -0.4472136f}},
    };
    for (const Case& c : cases) {
        // In place, storing one output destroys an input that the other output still needs, so an
        // operator has to read both samples of a pair before it writes either.
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(c.text) + (inPlace ? " in place" : ""));
            const int32_t channels = static_cast<int32_t>(c.in.size());
            YReverbNetwork network;
            BuildReverbNetwork(network, c.text, ReverbTestRecord(channels));
            EXPECT_TRUE(network.GetRoot()->JointChannels);
            const Channels y = RenderReverb(network, Constant(c.in, 300), {100, 200}, inPlace);
            // The input is constant, so the first and last samples must agree although the render
            // is split in between.
            for (int32_t ch = 0; ch < channels; ++ch) {
                EXPECT_NEAR(y[ch][0], c.out[ch], 1e-6) << ch;
                EXPECT_NEAR(y[ch][299], c.out[ch], 1e-6) << ch;
            }
        }
    }
    // With the offset of 1 this would be width 10; it is held to 5.
    YReverbNetwork wide;
    BuildReverbNetwork(wide, "widening(9)", ReverbTestRecord(2));
    EXPECT_EQ(dynamic_cast<YReverbWidening*>(wide.GetRoot())->Width, 5.0f);
}

// There is no second channel to combine with, so the output has to match the input bit for bit,
// without a tolerance.
TEST(ReverbChannelOperators, OneChannelPassesUnchangedAndIsNotJoint) {
    for (const char* text : {"swap", "mono", "lrtoms", "mstolr", "widening(3)", "autopan(1;5)"}) {
        SCOPED_TRACE(text);
        YReverbNetwork network;
        BuildReverbNetwork(network, text, ReverbTestRecord(1));
        EXPECT_FALSE(network.GetRoot()->JointChannels);
        const Channels x = ReverbTestSignal(1, 700, 8);
        EXPECT_EQ(RenderReverb(network, x, {300}, false), x);
    }
}

TEST(ReverbChannelOperators, DrawnWidthChangesWithTheSeedAndTheLastChannelDecides) {
    // Without a parameter the width is drawn from the seed, which is raised by 1 between the two
    // builds.
    YReverbBuildRecord record = ReverbTestRecord(2);
    YReverbNetwork a, b;
    BuildReverbNetwork(a, "widening", record);
    const float first = dynamic_cast<YReverbWidening*>(a.GetRoot())->Width;
    record.Seed += 1;
    BuildReverbNetwork(b, "widening", record);
    const float second = dynamic_cast<YReverbWidening*>(b.GetRoot())->Width;
    EXPECT_NE(first, second);
    // With r in [-1, 1] the width r^3 + 1 stays in [0, 2]. Cubing gathers the draws near 1: r =
    // 0.5 gives 1.125.
    for (float w : {first, second}) {
        EXPECT_GE(w, 0.0f);
        EXPECT_LE(w, 2.0f);
    }
    // Channel 1's draw: r^3 + 1 of its generator's first step.
    uint64_t random = ReverbChannelRandom(record, 1);
    const double r = ReverbSymmetric(random);
    EXPECT_EQ(second, static_cast<float>(r * r * r + 1.0));
}

// The gain a modulator applies to a constant 1 over two seconds.
std::pair<float, float> GainRange(const char* text) {
    YReverbNetwork network;
    BuildReverbNetwork(network, text, ReverbTestRecord(1));
    // Two seconds at 3 Hz hold six full cycles, so the extremes found are those of the whole
    // swing.
    const Channels y = RenderReverb(network, Constant({1}, 96000), {}, false);
    const auto [lo, hi] = std::minmax_element(y[0].begin(), y[0].end());
    return {*lo, *hi};
}

TEST(ReverbTremolo, SwingsBetweenOneMinusDepthAndOne) {
    // Depth is held to 0..1: a depth of 7 gives the same range as 1 and never turns the gain
    // negative.
    struct Case {
        const char* text;
        float lowest;
        float highest;
    } const cases[] = {
        {"tremolo(0;3)", 1, 1},      {"tremolo(1;3)", 0, 1},
        {"tremolo(0.5;3)", 0.5f, 1}, {"tremolo(;3)", 1, 1},  // an empty depth field is depth 0
        {"tremolo(7;3)", 0, 1},
    };
    for (const Case& c : cases) {
        const auto [lo, hi] = GainRange(c.text);
        EXPECT_NEAR(lo, c.lowest, 1e-4) << c.text;
        EXPECT_NEAR(hi, c.highest, 1e-4) << c.text;
    }
    // At phase 0 the gain is 1 - depth / 2.
    YReverbNetwork network;
    // 1 - 0.6 / 2 = 0.7, the middle of the swing from 0.4 to 1. One sample is enough because the
    // phase starts at 0.
    BuildReverbNetwork(network, "tremolo(0.6;1)", ReverbTestRecord(1));
    EXPECT_NEAR(RenderReverb(network, Constant({1}, 1), {}, false)[0][0], 0.7f, 1e-7);

    // The rate is held between 0.00001 and 20000 Hz, so a rate of 0 still leaves a very slow
    // movement.
    struct RateCase {
        const char* text;
        double rate;
    } const rates[] = {{"tremolo(0.5;0)", 0.00001}, {"tremolo(0.5;50000)", 20000}, {"autopan(1;7)", 7}};
    for (const RateCase& c : rates) {
        YReverbNetwork n;
        BuildReverbNetwork(n, c.text, ReverbTestRecord(1));
        auto* m = dynamic_cast<YReverbLevelModulator*>(n.GetRoot());
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->HasRate);
        EXPECT_EQ(m->Rate, c.rate) << c.text;
    }
}

TEST(ReverbAutopan, SendsLeftIntoRightAtThePeakAndLeavesPhaseZeroAlone) {
    // 12 kHz at 48 kHz is a quarter turn per sample: sample 0 sits at phase
    // 0, sample 1 at the sine's peak, sample 3 at its trough.
    for (bool inPlace : {false, true}) {
        YReverbNetwork network;
        BuildReverbNetwork(network, "autopan(1;12000)", ReverbTestRecord(2));
        EXPECT_TRUE(network.GetRoot()->JointChannels);
        // Four samples make one full turn. At the peak the left channel is emptied into the right,
        // 0.25 + 0.5 = 0.75; at the trough the right goes into the left in the same way.
        const Channels y = RenderReverb(network, Constant({0.25f, 0.5f}, 4), {}, inPlace);
        EXPECT_NEAR(y[0][0], 0.25f, 1e-6);
        EXPECT_NEAR(y[1][0], 0.5f, 1e-6);
        EXPECT_NEAR(y[0][1], 0.0f, 1e-6);
        EXPECT_NEAR(y[1][1], 0.75f, 1e-6);
        EXPECT_NEAR(y[0][3], 0.75f, 1e-6);
        EXPECT_NEAR(y[1][3], 0.0f, 1e-6);
    }
}

}  // namespace
