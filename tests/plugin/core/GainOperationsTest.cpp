/*
 * Checks the gain, squared-gain, panorama and stereo-width routines of a plug-in against results
 * computed from constant signals. Input and output buffers hold different known values, so a
 * skipped channel, a replacement and an accumulation can be told apart. Most tests walk a table of
 * cases and build a new plug-in, parameter and buffers for each one, so nothing carries over. One
 * test swaps the fixed parameters for ones that step in mid-block, and compares a plug-in that has
 * been set up with one that has not.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/parameters/YParameterModulator.h"
#include "tests/plugin/core/TestPlugin.h"
#include "tests/support/AllocationCounter.h"

namespace {

using lh::test::AllocationCounter;
using lh::test::TestPlugin;

// Writes the inherited channel count directly, so a test can choose it without a configuration
// call.
class GainPlugin : public TestPlugin {
public:
    void SetActiveChannels(int32_t count) { activeChannels_ = count; }
};

// An unmodulated parameter at a fixed value.
struct Fixed {
    Fixed(double value, double min, double max) : item(YRange{value, min, max}) { item.Value().SetValue(value); }
    YDoubleParameterItem item;
};

constexpr int32_t kFrames = 4;
// The two sides differ so that swapped or mixed channels show. Their sum is 0.75 and their mean
// 0.375, which the panorama and width cases build on.
constexpr float kLeft = 0.5f;
constexpr float kRight = 0.25f;

// Stereo buffers with a constant left and right input and marked outputs.
struct Stereo {
    std::vector<float> in[2] = {std::vector<float>(kFrames, kLeft), std::vector<float>(kFrames, kRight)};
    // An output that still reads 1.0 was not written, and one that reads 1.0 plus the result was
    // accumulated onto.
    std::vector<float> out[2] = {std::vector<float>(kFrames, 1.0f), std::vector<float>(kFrames, 1.0f)};
    // These point into the object's own vectors, so the vectors must be declared first, and a
    // copied Stereo would still point at the buffers of its source.
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};

    void ExpectOut(float left, float right) const {
        for (int32_t i = 0; i < kFrames; ++i) {
            EXPECT_NEAR(out[0][i], left, 1e-6f) << "left " << i;
            EXPECT_NEAR(out[1][i], right, 1e-6f) << "right " << i;
        }
    }
};

TEST(GainOperations, GainParameterInDecibels) {
    struct Case {
        double dB;
        double scale;
        int32_t limit;
        float left;
        float right;
    };
    // 6.0206 dB is a factor of about 2, so 0.5 becomes 1.0. In the last case 20 dB is a factor of
    // 10, which the scale 0.1 brings back to 1. With a limit of 1 the right output keeps its mark.
    const Case cases[] = {
        {0.0, 1.0, 2, kLeft, kRight},                // copies
        {6.0206, 1.0, 2, 2 * kLeft, 2 * kRight},     // doubles
        {0.0, 0.5, 2, 0.5f * kLeft, 0.5f * kRight},  // the scale alone
        {-6.0206, 1.0, 1, 0.5f * kLeft, 1.0f},       // one channel only
        {20.0, 0.1, 2, kLeft, kRight},               // gain and scale cancel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dB);
        GainPlugin plugin;
        Fixed gain(c.dB, -60.0, 24.0);
        Stereo s;
        // Created after the plug-in, parameter and buffers, whose own allocations must not count.
        AllocationCounter counter;
        plugin.ApplyGainParameter(nullptr, gain.item, kFrames, c.scale, s.inputs, s.outputs, c.limit);
        EXPECT_EQ(counter.Count(), 0);
        s.ExpectOut(c.left, c.right);
    }
}

TEST(GainOperations, SquaredGainReplacesOrAccumulates) {
    struct Case {
        double value;
        bool accumulate;
        float left;
    };
    // A value of 0.5 squares to 0.25, so the left input 0.5 gives 0.125, or 1.125 when added to
    // the mark.
    const Case cases[] = {
        {0.5, false, 0.25f * kLeft},
        {0.5, true, 1.0f + 0.25f * kLeft},
        {1.0, false, kLeft},
        {1.0, true, 1.0f + kLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << (c.accumulate ? " accumulating" : ""));
        GainPlugin plugin;
        Fixed gain(c.value, 0.0, 2.0);
        Stereo s;
        plugin.ApplySquaredGainParameter(nullptr, gain.item, s.inputs, s.outputs, kFrames, c.accumulate);
        EXPECT_NEAR(s.out[0][0], c.left, 1e-6f);
    }
}

TEST(GainOperations, PanoramaWithLaw) {
    struct Case {
        double pan;
        double law;
        float left;
        float right;
    };
    // Three decibels down as a linear factor, about 0.708. At pan 0.5 half of that drop applies:
    // (0.708 - 1) * 0.5 + 1 is about 0.854, giving 0.25 * 0.854 on the left and 0.5 * 0.854 on the
    // right.
    const double quieter = std::pow(10.0, -3.0 / 20.0);
    const Case cases[] = {
        {1.0, 6.0, 0.0f, kLeft + kRight},
        {-1.0, 6.0, kLeft + kRight, 0.0f},
        {0.0, 3.0, kLeft, kRight},  // the centre passes whatever the law
        {0.5, 3.0, float(0.5 * kLeft * ((quieter - 1.0) * 0.5 + 1.0)),
         float((kRight + 0.5 * kLeft) * ((quieter - 1.0) * 0.5 + 1.0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pan " << c.pan << ", law " << c.law);
        GainPlugin plugin;
        Fixed pan(c.pan, -1.0, 1.0);
        Fixed law(c.law, 0.0, 6.0);
        Stereo s;
        plugin.ApplyPanorama(nullptr, pan.item, law.item, s.inputs, s.outputs, kFrames, false);
        s.ExpectOut(c.left, c.right);

        // In place, and accumulating onto what is there.
        Stereo t;
        // Source and destination are the same buffers here. The right result needs the original
        // left sample, so a routine that stored left before reading it would fail at pan 0.5.
        plugin.ApplyPanorama(nullptr, pan.item, law.item, t.inputs, t.inputs, kFrames, false);
        EXPECT_NEAR(t.in[0][0], c.left, 1e-6f);
        EXPECT_NEAR(t.in[1][0], c.right, 1e-6f);
        Stereo u;
        plugin.ApplyPanorama(nullptr, pan.item, law.item, u.inputs, u.outputs, kFrames, true);
        u.ExpectOut(1.0f + c.left, 1.0f + c.right);
    }
}

TEST(GainOperations, PanoramaPassesOtherChannelCounts) {
    GainPlugin plugin;
    plugin.SetActiveChannels(1);
    // Hard right would silence the left channel if the pan were applied; with one active channel
    // left passes unchanged and right stays unwritten.
    Fixed pan(1.0, -1.0, 1.0);
    Fixed law(6.0, 0.0, 6.0);
    Stereo s;
    plugin.ApplyPanorama(nullptr, pan.item, law.item, s.inputs, s.outputs, kFrames, false);
    s.ExpectOut(kLeft, 1.0f);
}

TEST(GainOperations, StereoWidth) {
    const float mono = float((kLeft + kRight) / 2 * std::exp(2.3 * YAudioPlugin::kDecibelToLog));
    // At full width the weights 1.5 and -0.5 keep the mean 0.375 and double the distance from it,
    // 0.125 to 0.25. That gives 0.625 and 0.125 before this level factor.
    const double wide = std::exp((0.55 - 4.85) * YAudioPlugin::kDecibelToLog);  // c = 1, w = 2
    struct Case {
        double c;
        float left;
        float right;
    };
    const Case cases[] = {
        {-1.0, mono, mono},
        {0.0, kLeft, kRight},
        {1.0, float((1.5 * kLeft - 0.5 * kRight) * wide), float((1.5 * kRight - 0.5 * kLeft) * wide)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c);
        GainPlugin plugin;
        Fixed width(c.c, -1.0, 1.0);
        Stereo s;
        // Width works in place, so the results are read from the input buffers.
        plugin.ApplyStereoWidth(nullptr, width.item, s.inputs, kFrames);
        for (int32_t i = 0; i < kFrames; ++i) {
            EXPECT_NEAR(s.in[0][i], c.left, 1e-6f);
            EXPECT_NEAR(s.in[1][i], c.right, 1e-6f);
        }
    }
}

// Modulation by a step at sample 256 (in positions), per block or per
// sample.
class StepModulator : public YParameterModulator {
public:
    explicit StepModulator(float offset) : offset_(offset) {}
    void AddToBlock(const YProcessingContext*, float* positions, int32_t count) override {
        for (int32_t i = 256; i < count; ++i) {
            positions[i] += offset_;
        }
    }
    // Must describe the same step as AddToBlock. Asked for sample 0 it returns no offset, so a
    // value taken at the block start is the unmodulated one.
    double SumContributions(const YProcessingContext*, int32_t sampleIndex) override {
        return sampleIndex < 256 ? 0.0 : offset_;
    }
    void StoreSettings(YStoreContext&) override {}

private:
    float offset_;
};

// The offset counts in positions, as a share of the whole range: 0.5 adds 0.5 on 0 to 1, 6 on 0 to
// 12, and 1 on -1 to 1.
struct Modulated {
    Modulated(double value, double min, double max, float offset) : item(YRange{value, min, max}) {
        item.Value().SetValue(value);
        item.SetModulator(new StepModulator(offset));
        item.SetModulated(true);
        // Both ends of the ramp are equal, so the modulator's step is the only movement within the
        // block.
        item.SetRamp(value, value);
    }
    YDoubleParameterItem item;
};

// The per-sample road renders into the scratch block sized at set-up and
// allocates nothing; without a set-up it falls back to the block start.
TEST(GainOperations, ModulatedParametersFollowTheirModulation) {
    // Twice the step position, so each half of the block holds one steady value.
    constexpr int32_t kBlock = 512;
    for (bool setUp : {true, false}) {
        SCOPED_TRACE(setUp ? "set up" : "not set up");
        GainPlugin plugin;
        plugin.Initialize();
        if (setUp) {
            plugin.Setup_Locked();
        }
        Modulated gain(0.5, 0.0, 1.0, 0.5f);  // 0.5 until sample 256, then 1
        std::vector<float> in(kBlock, 1.0f);
        std::vector<float> out(kBlock, 9.0f);
        const float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {out.data(), out.data()};
        plugin.SetActiveChannels(1);
        AllocationCounter counter;
        plugin.ApplySquaredGainParameter(nullptr, gain.item, inputs, outputs, kBlock, false);
        EXPECT_EQ(counter.Count(), 0);
        EXPECT_NEAR(out[0], 0.25f, 1e-6f);
        // After the step the gain is 1, squared 1. Without set-up the starting 0.5 holds for the
        // whole block, squared 0.25.
        EXPECT_NEAR(out[kBlock - 1], setUp ? 1.0f : 0.25f, 1e-6f);

        // Gain: 0 dB, then 6 dB, times the scale.
        Modulated decibels(0.0, 0.0, 12.0, 0.5f);
        std::fill(out.begin(), out.end(), 9.0f);
        plugin.ApplyGainParameter(nullptr, decibels.item, kBlock, 0.5, inputs, outputs, 2);
        EXPECT_NEAR(out[0], 0.5f, 1e-6f);
        EXPECT_NEAR(out[kBlock - 1], setUp ? 0.5 * std::pow(10.0, 6.0 / 20.0) : 0.5, 1e-5);

        // Pan: centre, then hard right with the 6 dB law.
        plugin.SetActiveChannels(2);
        Modulated pan(0.0, -1.0, 1.0, 0.5f);
        Fixed law(6.0, 0.0, 6.0);
        std::vector<float> l(kBlock, kLeft);
        std::vector<float> r(kBlock, kRight);
        const float* stereoIn[2] = {l.data(), r.data()};
        std::vector<float> lo(kBlock, 9.0f);
        std::vector<float> ro(kBlock, 9.0f);
        float* stereoOut[2] = {lo.data(), ro.data()};
        plugin.ApplyPanorama(nullptr, pan.item, law.item, stereoIn, stereoOut, kBlock, false);
        // Sample 255 is the last before the step, and the centre must pass the input exactly,
        // hence no tolerance.
        EXPECT_EQ(lo[255], kLeft);
        EXPECT_EQ(ro[255], kRight);
        EXPECT_NEAR(lo[kBlock - 1], setUp ? 0.0f : kLeft, 1e-6f);
        EXPECT_NEAR(ro[kBlock - 1], setUp ? kLeft + kRight : kRight, 1e-6f);

        // Width: c = 0 for the first modulation piece, then -0.5.
        plugin.SetActiveChannels(2);
        Modulated width(0.0, -1.0, 1.0, -0.25f);
        std::vector<float> left(kBlock, kLeft);
        std::vector<float> right(kBlock, kRight);
        float* channels[2] = {left.data(), right.data()};
        plugin.ApplyStereoWidth(nullptr, width.item, channels, kBlock);
        // At c = -0.5 the distance from the mean halves, 0.125 to 0.0625, giving 0.4375 and 0.3125
        // before this level. The expected values do not depend on the set-up, unlike those above.
        const double level = std::exp(1.15 * YAudioPlugin::kDecibelToLog);
        EXPECT_EQ(left[255], kLeft);
        EXPECT_NEAR(left[256], (0.75 * kLeft + 0.25 * kRight) * level, 1e-6);
        EXPECT_NEAR(right[kBlock - 1], (0.25 * kLeft + 0.75 * kRight) * level, 1e-6);
    }
}

TEST(GainOperations, NothingHappensWithoutChannels) {
    GainPlugin plugin;
    plugin.SetActiveChannels(0);
    Fixed gain(6.0, -60.0, 24.0);
    Stereo s;
    // The limit of 2 must not override the active count of zero.
    plugin.ApplyGainParameter(nullptr, gain.item, kFrames, 1.0, s.inputs, s.outputs, 2);
    plugin.ApplySquaredGainParameter(nullptr, gain.item, s.inputs, s.outputs, kFrames, false);
    // Given the output buffers because it works in place, so the one check below covers all three
    // calls.
    plugin.ApplyStereoWidth(nullptr, gain.item, s.outputs, kFrames);
    s.ExpectOut(1.0f, 1.0f);
}

}  // namespace
