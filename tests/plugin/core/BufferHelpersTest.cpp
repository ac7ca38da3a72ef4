/*
 * These tests run the gain, balance, mix and width helpers on short constant signals and compare
 * chosen output samples with values computed in the test. Small fixtures put a parameter item into
 * the state "was at one value, now wants another", so that a helper call has to ramp between the
 * two. A ramp over n samples gives sample i the start value plus i/n of the way, so the end value
 * is first reached at the start of the next block. A helper call also moves the item on, and later
 * calls with the same item depend on that.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/core/YMixSupport.h"
#include "tests/plugin/core/TestPlugin.h"
#include "tests/support/AllocationCounter.h"

namespace {

using lh::test::AllocationCounter;
using lh::test::TestPlugin;

// Set up once for two channels at 48 kHz. Helpers called on an instance take their channel count
// from it, whereas the static ones called on YAudioPlugin get buffers directly and need no
// instance.
class HelperPlugin : public TestPlugin {
public:
    HelperPlugin() {
        SetSampleRate(48000);
        SetChannelCount(2);
        Setup_Locked();
    }
    // Changes the count after set-up without running set-up again. It stays in force for later
    // calls on the same plugin, so tests switch it in their last block.
    void SetActiveChannels(int32_t count) { activeChannels_ = count; }
};

// The amplitude factor of -6 dB, about 0.5012. It is computed rather than rounded to 0.5 because
// the tolerances below go down to 1e-7.
const double kMinus6 = std::pow(10.0, -6.0 / 20.0);
constexpr double kHalfRoot = 0.7071067811865476;

// A gain in dB whose target moved from `from` to `to` since the last block.
struct Gain {
    // The start value is synced before the target is bound, and the target moves last, so the next
    // helper call sees a pending change. With from equal to to, the gain is constant.
    Gain(double from, double to) : item(YRange{0.0, -60.0, 24.0}) {
        item.Value().SetValue(from);
        item.SyncTarget();
        item.BindTarget(&target);
        // The item keeps the address of this member, so a Gain must not be copied or moved: the
        // copy's item would still refer to the first object's target.
        target = to;
    }
    // Declared before the item that points to it, so it is initialised first and destroyed last.
    double target = 0.0;
    YGainParameterItem item;
};

// A value item (balance, mix, width) moved from `from` to `to`.
struct Moved {
    // SyncPrevious sits between the two SetValue calls: it records the start of the ramp, and the
    // second value becomes its end. The default range covers the mixes from 0 to 1, the two-source
    // values from 0 to 2 and the widths from -1 to 1.
    Moved(double from, double to, double min = -1.0, double max = 2.0) : item(YRange{0.0, min, max}) {
        item.Value().SetValue(from);
        item.SyncPrevious();
        item.Value().SetValue(to);
    }
    YDoubleParameterItem item;
};

// Channels of n samples: left holds 1, right 0.5, a third channel 7.
struct Channels {
    // The count may be at most 3, the number of fill values. The pointers refer to this object's
    // own buffers, so a copy would still point into the original.
    explicit Channels(int32_t n, int32_t count = 2) {
        const float fill[3] = {1.0f, 0.5f, 7.0f};
        for (int32_t c = 0; c < count; ++c) {
            data.emplace_back(n, fill[c]);
        }
        for (auto& d : data) pointers.push_back(d.data());
    }
    float* const* Get() { return pointers.data(); }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

TEST(GainRamps, FollowTheItemOncePerBlockThenHoldIt) {
    HelperPlugin plugin;
    constexpr int32_t n = 64;
    Gain gain(-6.0, 0.0);
    Channels in(n), out(n);
    plugin.ApplyGainRamp(gain.item, in.Get(), out.Get(), n, 1.0, false);
    for (int32_t c = 0; c < 2; ++c) {
        const float level = c == 0 ? 1.0f : 0.5f;
        EXPECT_NEAR(out.data[c][0], kMinus6 * level, 1e-7) << c;
        // The last sample is one step short of the target: 0.5012 + 63/64 * 0.4988 is about
        // 0.9922, not 1.
        EXPECT_NEAR(out.data[c][63], (kMinus6 + 63.0 / 64.0 * (1 - kMinus6)) * level, 1e-6) << c;
    }
    // The next block is at 0 dB: copied.
    Channels again(n, 2);
    // The target has not changed since the first call, which used up the ramp. Exact equality is
    // expected here, since a constant gain of 1 has no rounding to allow for.
    plugin.ApplyGainRamp(gain.item, in.Get(), again.Get(), n, 1.0, false);
    EXPECT_EQ(again.data[0][0], 1.0f);
    EXPECT_EQ(again.data[1][63], 0.5f);

    // Accumulating, scaled, in place and per channel.
    Gain moving(-6.0, 0.0);
    Channels sum(n);
    // The destination already holds 1 on the left, so adding the input at twice the gain gives 1 +
    // 2 * 0.5012, about 2.002.
    plugin.ApplyGainRamp(moving.item, in.Get(), sum.Get(), n, 2.0, true);
    EXPECT_NEAR(sum.data[0][0], 1 + 2 * kMinus6, 1e-6);
    Gain inPlace(0.0, -6.0);
    Channels buffers(n);
    plugin.ApplyGainRampInPlace(inPlace.item, buffers.Get(), n, 1.0);
    EXPECT_NEAR(buffers.data[1][0], 0.5, 1e-7);
    // Halfway through the block the gain is 1 + 0.5 * (0.5012 - 1), about 0.7506, which leaves
    // about 0.375 of the right channel's 0.5.
    EXPECT_NEAR(buffers.data[1][32], 0.5 * (1 + 0.5 * (kMinus6 - 1)), 1e-6);
    Gain one(6.0, 6.0);
    std::vector<float> single(n, 1.0f);
    // Source and destination are the same buffer. The factor 0.5 almost cancels the +6 dB: 0.5 *
    // 1.9953 is about 0.9976.
    YAudioPlugin::ApplyGainRampChannel(one.item, single.data(), single.data(), n, 0.5, false);
    EXPECT_NEAR(single[10], 0.5 / kMinus6, 1e-6);
}

TEST(GainRamps, SegmentRules) {
    struct Case {
        const char* name;
        // The gain at sample 0 and its change per sample, so sample 3 gets a + 3 * d. For "add a
        // ramp" that is 0.75, and 10 + 2 * 0.75 = 11.5.
        double a, d;
        bool add;
        bool inPlace;
        float first, last;  // output samples 0 and 3 for an input of 2 and an output of 10
    };
    const Case cases[] = {
        {"add nothing", 0, 0, true, false, 10, 10},
        {"add a constant", 0.5, 0, true, false, 11, 11},
        {"add a ramp", 0, 0.25, true, false, 10, 11.5},
        {"copy at unity", 1, 0, false, false, 2, 2},
        {"unity in place", 1, 0, false, true, 2, 2},
        {"scale", 0.5, 0, false, false, 1, 1},
        {"scale in place", 0.5, 0, false, true, 1, 1},
        {"ramp", 1, -0.25, false, false, 2, 0.5},
        {"a step below the tolerance is none", 1, 1e-11, false, false, 2, 2},
    };
    for (const Case& c : cases) {
        std::vector<float> in(4, 2.0f), out(4, 10.0f);
        // In place, the output buffer and its 10s are not used: the result overwrites the input of
        // 2s.
        float* target = c.inPlace ? in.data() : out.data();
        YAudioPlugin::ApplyGainSegment(in.data(), target, 4, c.a, c.d, c.add);
        EXPECT_NEAR(target[0], c.first, 1e-6) << c.name;
        EXPECT_NEAR(target[3], c.last, 1e-6) << c.name;
    }
}

TEST(GainRamps, PowerRaisesTheRampsEnds) {
    HelperPlugin plugin;
    constexpr int32_t n = 100;
    Gain gain(-6.0, 0.0);
    Channels buffers(n);
    // The exponent applies to the two ends, and the ramp between them stays linear. Here it runs
    // from 0.2512 to 1 and passes 0.6256 at the middle; squaring the gain of each sample would
    // give about 0.563 there.
    plugin.ApplyGainRampPower(gain.item, buffers.Get(), n, 1.0, 2.0);
    const double start = kMinus6 * kMinus6;
    EXPECT_NEAR(buffers.data[0][0], start, 1e-6);
    EXPECT_NEAR(buffers.data[0][50], start + 0.5 * (1 - start), 1e-6);
    Gain held(-6.0, -6.0);
    Channels constant(n);
    plugin.ApplyGainRampPower(held.item, constant.Get(), n, 1.0, 3.0);
    EXPECT_NEAR(constant.data[1][99], 0.5 * std::pow(kMinus6, 3.0), 1e-7);
}

// outL and outR of a balance p with gain g for inputs l and r.
void Balanced(double l, double r, double g, double p, double k, double& outL, double& outR) {
    // A positive p takes the share p from the left and adds it to the right; a negative one does
    // the reverse. With l = 1, r = 0.5, g = k = 1 and p = 0.5, the outputs are 0.5 and 1.0, so the
    // sum of 1.5 is kept. The factor k scales both sides and carries the balance law. At p = 0
    // both branches agree.
    outL = p >= 0 ? (1 - p) * g * l * k : (g * l - p * g * r) * k;
    outR = p >= 0 ? (g * r + p * g * l) * k : (1 + p) * g * r * k;
}

TEST(Balance, RampsFromThePreviousPositionWithinRange) {
    struct Case {
        const char* name;
        double from, to;
        // Both ends are limited to -1..1 before the step is taken. Moving from 0.5 to 3.0
        // therefore ramps to 1, a step of 0.5 / n, and a start at 2.0 counts as 1.
        double firstPosition, step;  // per sample
    };
    constexpr int32_t n = 100;
    const Case cases[] = {
        {"across the centre", -0.8, 0.9, -0.8, 1.7 / n},
        {"limited at the right edge", 0.5, 3.0, 0.5, 0.5 / n},
        {"limited at the left edge", -0.5, -4.0, -0.5, -0.5 / n},
        {"from outside the range", 2.0, 0.0, 1.0, -1.0 / n},
    };
    for (const Case& c : cases) {
        // The item's range is wider than -1..1, so that values such as 3.0 and -4.0 reach the
        // helper and its own limiting is what gets tested.
        Moved balance(c.from, c.to, -5.0, 5.0);
        Channels in(n), out(n);
        YAudioPlugin::ApplyBalance(balance.item, in.data[0].data(), in.data[1].data(), out.data[0].data(),
                                   out.data[1].data(), n, false);
        // In the case that crosses the centre, the position is about -0.17 at sample 37 and 0.88
        // at sample 99, so both branches of Balanced are used.
        for (int32_t i : {0, 37, n - 1}) {
            double l, r;
            Balanced(1.0, 0.5, 1.0, c.firstPosition + i * c.step, 1.0, l, r);
            EXPECT_NEAR(out.data[0][i], l, 1e-5) << c.name << " " << i;
            EXPECT_NEAR(out.data[1][i], r, 1e-5) << c.name << " " << i;
        }
        // The item remembers the value as set, not the limited one: 3.0 in the second case.
        EXPECT_EQ(balance.item.GetPrevious(), c.to) << c.name;
    }
}

TEST(Balance, ConstantCentredAndLawPositions) {
    struct Case {
        const char* name;
        double position, lawDb;
        bool add;
    };
    const Case cases[] = {
        {"right", 0.5, 6, false},
        {"left", -0.25, 6, false},
        {"centre copies", 0, 6, false},
        {"centre adds", 0, 6, true},
        {"law 3 dB", 0.5, 3, false},
        {"law 0 dB adds", -1, 0, true},
        {"centre ignores the law", 0, 0, false},
    };
    for (const Case& c : cases) {
        Moved balance(c.position, c.position);
        YDoubleParameterItem law(YRange{c.lawDb, 0.0, 6.0});
        law.Value().SetValue(c.lawDb);
        Channels in(8), out(8);
        // Overwriting the outputs with 10 or 0 lets one expectation, base plus result, serve both
        // the adding and the replacing mode.
        const float base = c.add ? 10.0f : 0.0f;
        for (auto& ch : out.data) std::fill(ch.begin(), ch.end(), base);
        YAudioPlugin::ApplyBalanceWithLaw(balance.item, law, in.data[0].data(), in.data[1].data(), out.data[0].data(),
                                          out.data[1].data(), 8, c.add);
        // A law of 6 dB changes nothing, as level is 1. The factor moves from 1 at the centre to
        // level at either edge: for 3 dB and position 0.5 it is 1 - 0.292 * 0.5, about 0.854. At
        // the centre the law has no effect.
        const double level = std::pow(10.0, (c.lawDb - 6) / 20);
        double l, r;
        Balanced(1.0, 0.5, 1.0, c.position, (level - 1) * std::fabs(c.position) + 1, l, r);
        EXPECT_NEAR(out.data[0][5], base + l, 1e-6) << c.name;
        EXPECT_NEAR(out.data[1][5], base + r, 1e-6) << c.name;
    }
}

TEST(Balance, WithGainOnTwoChannelsOrGainAlone) {
    HelperPlugin plugin;
    constexpr int32_t n = 32;
    {
        Gain gain(-6.0, -6.0);
        Moved balance(0.25, 0.25);
        Channels in(n), out(n);
        plugin.ApplyGainAndBalance(gain.item, balance.item, in.Get(), out.Get(), n, 1.0, 0.25, false);
        double l, r;
        Balanced(1.0, 0.5, kMinus6, 0.5, 1.0, l, r);  // the offset adds to the position
        EXPECT_NEAR(out.data[0][3], l, 1e-6);
        EXPECT_NEAR(out.data[1][3], r, 1e-6);
    }
    {
        Gain gain(-6.0, 0.0);
        Moved balance(0.0, 0.5);
        Channels in(n), out(n);
        plugin.ApplyGainAndBalance(gain.item, balance.item, in.Get(), out.Get(), n, 1.0, 0.0, false);
        double l, r;
        // At sample 16 of 32 both ramps are halfway, the gain near 0.7506 and the position at
        // 0.25, and the two are applied together to that sample.
        Balanced(1.0, 0.5, kMinus6 + 16.0 / n * (1 - kMinus6), 0.5 * 16 / n, 1.0, l, r);
        EXPECT_NEAR(out.data[0][16], l, 1e-6);
        EXPECT_NEAR(out.data[1][16], r, 1e-6);
        EXPECT_EQ(gain.item.GetPrevious(), 0.0);  // the ramp was taken
    }
    {
        // With three channels only the gain applies. A balance of 1.0 would silence the left
        // channel, so finding 0.5012 there shows that it was skipped.
        plugin.SetActiveChannels(3);
        Gain gain(-6.0, -6.0);
        Moved balance(1.0, 1.0);
        Channels in(n, 3), out(n, 3);
        plugin.ApplyGainAndBalance(gain.item, balance.item, in.Get(), out.Get(), n, 1.0, 0.0, false);
        EXPECT_NEAR(out.data[0][0], kMinus6, 1e-6);  // not balanced
        EXPECT_NEAR(out.data[2][0], 7 * kMinus6, 1e-5);
    }
}

TEST(DryWet, ConstantMixes) {
    struct Case {
        const char* name;
        double mix;
        bool equalPower;
        float dryWeight, wetWeight;
    };
    const Case cases[] = {
        {"equal power half", 0.5, true, float(kHalfRoot), float(kHalfRoot)},
        {"linear quarter", 0.25, false, 0.75f, 0.25f},
        {"fully wet", 1.0, true, 0.0f, 1.0f},
        {"dry", 0.0, true, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        HelperPlugin plugin;
        Moved mix(c.mix, c.mix);
        Channels dry(16), wet(16);
        for (auto& ch : wet.data) std::fill(ch.begin(), ch.end(), 4.0f);
        // The result replaces the wet buffers; the dry ones are only read. For the equal power
        // half, the left becomes 0.7071 * 1 + 0.7071 * 4, about 3.536.
        plugin.MixDryWet(mix.item, dry.Get(), wet.Get(), 16, c.equalPower);
        EXPECT_NEAR(wet.data[0][9], c.dryWeight * 1.0f + c.wetWeight * 4.0f, 1e-6) << c.name;
        EXPECT_NEAR(wet.data[1][9], c.dryWeight * 0.5f + c.wetWeight * 4.0f, 1e-6) << c.name;
    }
}

// Ramped weights come in chunks of scratch; a block longer than a chunk
// must continue the ramp exactly where the chunk ended.
TEST(DryWet, MovedMixRampsAcrossLongBlocks) {
    // Three full chunks and a short remainder, so the ramp has to carry over several chunk borders
    // and end in a partial one.
    constexpr int32_t n = 3 * YMixScratch::kChunk + 17;
    for (const bool equalPower : {false, true}) {
        HelperPlugin plugin;
        Moved mix(0.0, 1.0);
        Channels dry(n), wet(n);
        for (auto& ch : wet.data) std::fill(ch.begin(), ch.end(), -1.0f);
        plugin.MixDryWet(mix.item, dry.Get(), wet.Get(), n, equalPower);
        for (int32_t i = 0; i < n; i += 97) {
            const double m = double(i) / n;
            // The equal power weights follow the sine and cosine at each sample, not a straight
            // line between the ends. With wet at -1 and m = 0.25 the output is 0.924 - 0.383 =
            // 0.541, where linear weights give 0.5.
            const double wetWeight = equalPower ? std::sin(m * M_PI / 2) : m;
            const double dryWeight = equalPower ? std::cos(m * M_PI / 2) : 1 - m;
            EXPECT_NEAR(wet.data[0][i], dryWeight - wetWeight, 2e-6) << equalPower << " " << i;
        }
        EXPECT_EQ(mix.item.GetPrevious(), 1.0);
    }
}

TEST(TwoSources, WeightsAndCompensation) {
    struct Case {
        // Below 1, v fades a in while b stays full; above 1, b fades out while a stays full. So v
        // = 0.5 without compensation gives 0.5 * 1 + 1 * 3 = 3.5.
        double v;
        bool compensate;
        // With compensation at v = 1, both weights drop from 1 to 0.7071, which brings the sum of
        // their squares from 2 back to 1. At 0 and 2 one source plays alone and keeps its full
        // weight.
        float wa, wb;
    };
    const Case cases[] = {
        {1.0, false, 1, 1},    {1.0, true, float(kHalfRoot), float(kHalfRoot)}, {0.0, true, 0, 1}, {2.0, true, 1, 0},
        {0.5, false, 0.5f, 1},
    };
    for (const Case& c : cases) {
        HelperPlugin plugin;
        Moved item(c.v, c.v);
        Channels a(8), b(8);
        for (auto& ch : b.data) std::fill(ch.begin(), ch.end(), 3.0f);
        plugin.MixTwoSources(item.item, a.Get(), b.Get(), 8, c.compensate);
        EXPECT_NEAR(b.data[0][4], c.wa * 1.0f + c.wb * 3.0f, 1e-6) << c.v << " " << c.compensate;
    }
    // Moving from 0 to 2: b fades out while a fades in.
    HelperPlugin plugin;
    constexpr int32_t n = YMixScratch::kChunk + 100;
    Moved item(0.0, 2.0);
    Channels a(n), b(n);
    for (auto& ch : b.data) std::fill(ch.begin(), ch.end(), 3.0f);
    plugin.MixTwoSources(item.item, a.Get(), b.Get(), n, false);
    for (int32_t i : {0, n / 4, n / 2, n - 1}) {
        // Each weight has a corner at v = 1, in the middle of this block, so ramping the weights
        // straight from end to end would fail. Near n / 4 the expected output is about 3.5, and
        // near n / 2 about 4.
        const double v = 2.0 * i / n;
        EXPECT_NEAR(b.data[0][i], std::min(v, 1.0) + 3 * std::min(2 - v, 1.0), 1e-5) << i;
    }
}

TEST(StereoWidth, MonoWideAndRamped) {
    HelperPlugin plugin;
    {
        Moved width(-1.0, -1.0);
        Channels ch(8);
        // Width -1 is mono. The last argument set to true raises it by the square root of 2: 1.5 *
        // 0.7071 is about 1.061 on both sides, where the plain form gives the mean, 0.75.
        plugin.ApplyStereoRamp(width.item, ch.Get(), 8, true);
        EXPECT_NEAR(ch.data[0][2], 1.5 * kHalfRoot, 1e-6);
        EXPECT_NEAR(ch.data[1][2], 1.5 * kHalfRoot, 1e-6);
    }
    {
        Moved width(1.0, 1.0);  // w = 2, plain: L' = 0.5 (3L - R)
        Channels ch(8);
        plugin.ApplyStereoRamp(width.item, ch.Get(), 8, false);
        EXPECT_NEAR(ch.data[0][2], 0.5 * (3 * 1.0 - 0.5), 1e-6);
        EXPECT_NEAR(ch.data[1][2], 0.5 * (3 * 0.5 - 1.0), 1e-6);
    }
    {
        Moved width(0.0, -1.0);
        Channels ch(100);
        plugin.ApplyStereoRamp(width.item, ch.Get(), 100, false);
        EXPECT_EQ(ch.data[0][0], 1.0f);
        // The factor w is 1 plus the width, so it falls from 1 to 0 over this block. At sample 50
        // it is 0.5, and the left becomes 0.5 * (1.5 + 0.25) = 0.875.
        const double w = 1.0 - 50.0 / 100;
        EXPECT_NEAR(ch.data[0][50], 0.5 * ((1 + w) * 1.0 + (1 - w) * 0.5), 1e-6);
        EXPECT_EQ(width.item.GetPrevious(), -1.0);
    }
    {
        plugin.SetActiveChannels(1);
        Moved width(-1.0, -1.0);
        Channels ch(8);
        plugin.ApplyStereoRamp(width.item, ch.Get(), 8, true);
        EXPECT_EQ(ch.data[0][0], 1.0f);  // one channel: nothing to widen
    }
}

TEST(ChannelHelpers, WorkOnTheProcessedChannelsOnly) {
    HelperPlugin plugin;
    // The buffers have three channels but the plugin processes two. The third output channel must
    // keep its 9 through the calls below, each of which works on the result of the one before.
    Channels in(4, 3), out(4, 3);
    for (auto& ch : out.data) std::fill(ch.begin(), ch.end(), 9.0f);
    plugin.CopyChannels(in.Get(), out.Get(), 4);
    EXPECT_EQ(out.data[1][3], 0.5f);
    EXPECT_EQ(out.data[2][3], 9.0f);
    plugin.ScaleChannels(out.Get(), 4, 4.0f);
    EXPECT_EQ(out.data[0][0], 4.0f);
    EXPECT_EQ(out.data[2][0], 9.0f);
    plugin.ClearChannels(out.Get(), 4);
    EXPECT_EQ(out.data[1][1], 0.0f);
    EXPECT_EQ(out.data[2][1], 9.0f);
}

// After a set-up, moving and constant helpers alike allocate nothing, also
// for blocks far longer than the weight chunks.
TEST(ChannelHelpers, AllocateNothingAfterSetUp) {
    // The pool is shared, so buffers left in it by earlier plugins could hide an allocation that a
    // fresh set-up does not prepare for.
    YScratchBufferPool::Shared().FreeAll();  // only the set-up may fill the pool
    HelperPlugin plugin;
    constexpr int32_t n = 4096;  // longer than the set-up's block size
    Channels a(n), b(n);
    Gain gain(-6.0, 0.0);
    Moved balance(-0.5, 0.5), mix(0.0, 1.0), two(0.0, 2.0), width(0.0, 1.0);
    // Created after the fixtures, whose vectors allocate, so that the zero at the end speaks for
    // the loop alone.
    AllocationCounter counter;
    // Every item moves in every block, each block length for the first time.
    for (const int32_t length : {1, 17, 100, 700, n, n}) {
        plugin.ApplyGainRamp(gain.item, a.Get(), b.Get(), length, 1.0, false);
        YAudioPlugin::ApplyBalance(balance.item, a.data[0].data(), a.data[1].data(), b.data[0].data(), b.data[1].data(),
                                   length, true);
        plugin.MixDryWet(mix.item, a.Get(), b.Get(), length, true);
        plugin.MixTwoSources(two.item, a.Get(), b.Get(), length, true);
        plugin.ApplyStereoRamp(width.item, b.Get(), length, true);
        // Switches the target between -6 and 0 dB: -6 - 0 is -6, and -6 - (-6) is 0.
        gain.target = -6.0 - gain.target;
        for (Moved* moved : {&balance, &mix, &two, &width}) {
            // The previous value is now the one just reached. Choosing 0.5 after 0 and 0 after
            // anything else makes sure that the next block has a ramp again.
            moved->item.Value().SetValue(moved->item.GetPrevious() == 0.0 ? 0.5 : 0.0);
        }
    }
    EXPECT_EQ(counter.Count(), 0);
}

}  // namespace
