/*
 * Runs a plug-in's volume/panorama step and its dry/wet mix over small buffers of constant samples
 * and compares single output samples with weights worked out by hand. Settings come either as
 * fixed items or as items with a modulator that steps part way through the block, which makes the
 * mix follow them sample by sample. The output buffers are filled beforehand with a mark, which
 * shows whether a call overwrote, added to or blended with what was there. Plug-in, items and
 * buffers are built before an allocation counter starts, so that only the calls are counted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/containers/YScratchBufferPool.h"
#include "plugin/parameters/YParameterModulator.h"
#include "tests/plugin/core/TestPlugin.h"
#include "tests/support/AllocationCounter.h"

namespace {

using lh::test::AllocationCounter;
using lh::test::TestPlugin;

class MixPlugin : public TestPlugin {
public:
    MixPlugin() {
        SetSampleRate(48000);
        SetChannelCount(2);
        Setup_Locked();
    }
    // Changes the count alone, with no new set-up; the plug-in stays set up for two channels.
    void SetActiveChannels(int32_t count) { activeChannels_ = count; }
};

struct Fixed {
    Fixed(double value, double min, double max) : item(YRange{value, min, max}) { item.Value().SetValue(value); }
    YDoubleParameterItem item;
};

// Adds a step of `offset` positions from sample `from` on.
class StepModulator : public YParameterModulator {
public:
    // The offset is in normalized positions, not in the item's units: a panorama of 0 in -1..1
    // sits at position 0.5, so a step of 0.5 takes it to 1, hard right.
    StepModulator(float offset, int32_t from) : offset_(offset), from_(from) {}
    void AddToBlock(const YProcessingContext*, float* positions, int32_t count) override {
        for (int32_t i = from_; i < count; ++i) positions[i] += offset_;
    }
    // Has to describe the same step as AddToBlock, sample for sample, so that an item reads alike
    // whether asked for a block or for one sample.
    double SumContributions(const YProcessingContext*, int32_t sampleIndex) override {
        return sampleIndex < from_ ? 0.0 : offset_;
    }
    void StoreSettings(YStoreContext&) override {}

private:
    float offset_;
    int32_t from_;
};

struct Modulated {
    Modulated(double value, double min, double max, float offset, int32_t from) : item(YRange{value, min, max}) {
        item.Value().SetValue(value);
        item.SetModulator(new StepModulator(offset, from));
        item.SetModulated(true);
        // A ramp from the value to itself keeps the base flat, so the modulator's step is the only
        // movement.
        item.SetRamp(value, value);
    }
    YDoubleParameterItem item;
};

constexpr int32_t kFrames = 8;
constexpr float kLeft = 0.5f, kRight = 0.25f, kMark = 10.0f;

// The pointer arrays are initialised from the vectors, so the vectors must be declared first. A
// copy's pointers would still lead to the original's buffers.
struct Stereo {
    explicit Stereo(int32_t n = kFrames)
        : in{std::vector<float>(n, kLeft), std::vector<float>(n, kRight)},
          out{std::vector<float>(n, kMark), std::vector<float>(n, kMark)} {}
    std::vector<float> in[2];
    std::vector<float> out[2];
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
};

TEST(VolumeAndPanorama, ConstantSettings) {
    struct Case {
        const char* name;
        double volume, pan;
        bool add;
        float left, right;  // expected without the mark
    };
    const float g = 0.25f;  // volume 0.5 squared
    // Panning moves one side into the other rather than just fading it. Half right at unity volume
    // leaves 0.25 of the left's 0.5 in place and sends the other 0.25 across, giving 0.25 + 0.25 =
    // 0.5 on the right.
    const Case cases[] = {
        {"hard right", 0.5, 1.0, false, 0.0f, g * (kRight + kLeft)},
        {"hard left adds", 0.5, -1.0, true, g * (kLeft + kRight), 0.0f},
        {"half right", 1.0, 0.5, false, 0.5f * kLeft, kRight + 0.5f * kLeft},
        {"centre scales", 0.5, 0.0, false, g * kLeft, g * kRight},
        {"centre scales and adds", 0.5, 0.0, true, g * kLeft, g * kRight},
        {"unity copies", 1.0, 0.0, false, kLeft, kRight},
        {"unity adds", 1.0, 0.0, true, kLeft, kRight},
    };
    for (const Case& c : cases) {
        MixPlugin plugin;
        Fixed volume(c.volume, 0.0, 2.0), pan(c.pan, -1.0, 1.0);
        Stereo s;
        AllocationCounter counter;
        plugin.ApplyVolumeAndPanorama(nullptr, volume.item, pan.item, s.inputs, s.outputs, kFrames, c.add);
        EXPECT_EQ(counter.Count(), 0) << c.name;
        // With add the mark of 10 must survive under the result, as in 10 + 0.1875 for hard left;
        // without it no trace of the mark may remain.
        const float base = c.add ? kMark : 0.0f;
        EXPECT_NEAR(s.out[0][3], base + c.left, 1e-6f) << c.name;
        EXPECT_NEAR(s.out[1][3], base + c.right, 1e-6f) << c.name;
    }
}

TEST(VolumeAndPanorama, NeutralInPlaceLeavesTheBuffersAlone) {
    MixPlugin plugin;
    Fixed volume(1.0, 0.0, 2.0), pan(0.0, -1.0, 1.0);
    Stereo s;
    plugin.ApplyVolumeAndPanorama(nullptr, volume.item, pan.item, s.inputs, s.inputs, kFrames, false);
    EXPECT_EQ(s.in[0][2], kLeft);
    EXPECT_EQ(s.in[1][2], kRight);
}

TEST(VolumeAndPanorama, OtherChannelCountsIgnoreThePanorama) {
    for (int32_t channels : {1, 3}) {
        MixPlugin plugin;
        plugin.SetActiveChannels(channels);
        // Hard right would silence channel 0 of a stereo pair. Here channel 0 must come out as 1 *
        // 0.25, scaled by the squared volume alone.
        Fixed volume(0.5, 0.0, 2.0), pan(1.0, -1.0, 1.0);
        std::vector<float> in[3] = {std::vector<float>(kFrames, 1.0f), std::vector<float>(kFrames, 2.0f),
                                    std::vector<float>(kFrames, 4.0f)};
        const float* inputs[3] = {in[0].data(), in[1].data(), in[2].data()};
        float* outputs[3] = {in[0].data(), in[1].data(), in[2].data()};
        plugin.ApplyVolumeAndPanorama(nullptr, volume.item, pan.item, inputs, outputs, kFrames, false);
        EXPECT_NEAR(in[0][0], 0.25f, 1e-6f) << channels;
        // With one active channel the second buffer keeps its 2; with three it is scaled to 0.5.
        EXPECT_NEAR(in[1][0], channels > 1 ? 0.5f : 2.0f, 1e-6f) << channels;
    }
}

TEST(VolumeAndPanorama, MovingItemsAreFollowedPerSample) {
    constexpr int32_t n = 512;
    MixPlugin plugin;
    Modulated volume(0.5, 0.0, 1.0, 0.5f, 256);  // 0.5, then 1 from sample 256
    Modulated pan(0.0, -1.0, 1.0, 0.5f, 384);    // centre, then hard right from 384
    Stereo s(n);
    AllocationCounter counter;
    plugin.ApplyVolumeAndPanorama(nullptr, volume.item, pan.item, s.inputs, s.outputs, n, false);
    EXPECT_EQ(counter.Count(), 0);
    // One sample from each stretch: 0 has the quarter gain, 300 unity gain at the centre, and 400
    // has the left moved wholly into the right, 0.5 + 0.25 = 0.75.
    EXPECT_NEAR(s.out[0][0], 0.25f * kLeft, 1e-6f);
    EXPECT_NEAR(s.out[0][300], kLeft, 1e-6f);
    EXPECT_NEAR(s.out[0][400], 0.0f, 1e-6f);
    EXPECT_NEAR(s.out[1][400], kLeft + kRight, 1e-6f);
}

TEST(DryWetMix, ConstantMixes) {
    struct Case {
        const char* name;
        double mix;
        bool equalPower;
        float firstWeight, secondWeight;
    };
    const float half = 0.70710677f;
    const Case cases[] = {
        {"equal power half", 0.5, true, half, half},
        {"linear quarter", 0.25, false, 0.75f, 0.25f},
        {"dry", 0.0, false, 1.0f, 0.0f},
        {"fully wet", 1.0, true, 0.0f, 1.0f},
        {"within the tolerance of fully wet", 0.99999999995, false, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        MixPlugin plugin;
        Fixed mix(c.mix, 0.0, 1.0);
        Stereo s;
        // Zero times NaN is still NaN, so even a pass with a weight of 0 for the inputs would
        // show. Fully wet must therefore leave the outputs untouched, not multiply by 1 and 0.
        s.in[1][5] = std::nanf("");  // any pass over the sets carries it into the second
        plugin.ApplyDryWetMix(nullptr, mix.item, s.inputs, s.outputs, kFrames, c.equalPower);
        // The outputs are the second set as well as the destination: a linear quarter gives 0.75 *
        // 0.5 + 0.25 * 10 = 2.875.
        EXPECT_NEAR(s.out[0][3], c.firstWeight * kLeft + c.secondWeight * kMark, 1e-5f) << c.name;
        EXPECT_EQ(std::isnan(s.out[1][5]), c.mix < 0.9999999999) << c.name;
    }
}

// A mix that moves and ends at fully wet still mixes every sample before.
TEST(DryWetMix, MovingMixHasNoEarlyExit) {
    constexpr int32_t n = 512;
    for (const bool equalPower : {false, true}) {
        MixPlugin plugin;
        Modulated mix(0.5, 0.0, 1.0, 0.5f, 256);
        Stereo s(n);
        AllocationCounter counter;
        plugin.ApplyDryWetMix(nullptr, mix.item, s.inputs, s.outputs, n, equalPower);
        EXPECT_EQ(counter.Count(), 0);
        const float a = equalPower ? 0.70710677f : 0.5f;
        // Before the step both sets count: 5.25 for the linear mix, about 7.42 for equal power.
        // From sample 256 on the mix is 1 and only the mark is left.
        EXPECT_NEAR(s.out[0][10], a * kLeft + a * kMark, 1e-5f) << equalPower;
        EXPECT_NEAR(s.out[1][300], kMark, 1e-5f) << equalPower;
    }
}

}  // namespace

namespace {

// After a set-up, no block length up to the longest allocates, not even the
// first block of each length.
TEST(VolumeAndPanorama, NoBlockLengthAllocatesAfterSetUp) {
    YScratchBufferPool::Shared().FreeAll();  // only the set-up may fill the pool
    MixPlugin plugin;
    constexpr int32_t kLongest = 1024;  // the set-up's block size
    // These steps begin at sample 0, so the values hold still within a block, but the items are
    // modulated all the same, unlike the fixed ones above.
    Modulated volume(0.5, 0.0, 1.0, 0.5f, 0), pan(0.0, -1.0, 1.0, 0.5f, 0), mix(0.5, 0.0, 1.0, 0.25f, 0);
    Stereo s(kLongest);
    AllocationCounter counter;
    // The lengths rise, so no earlier call in the loop has asked for a block as long as the
    // current one; whatever it needs must come from the set-up.
    for (const int32_t n : {1, 17, 100, 300, 700, kLongest}) {
        plugin.ApplyVolumeAndPanorama(nullptr, volume.item, pan.item, s.inputs, s.outputs, n, false);
        plugin.ApplyDryWetMix(nullptr, mix.item, s.inputs, s.outputs, n, true);
    }
    EXPECT_EQ(counter.Count(), 0);
}

}  // namespace
