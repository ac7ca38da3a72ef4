#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/text/YFormatter.h"
#include "io/xml/YXmlNode.h"
#include "tests/reverb/ReverbHarness.h"
#include "tests/support/AllocationCounter.h"

using lh::test::ReverbHarness;

namespace {

using Channels = std::vector<std::vector<float>>;

// Blocks from pointer arrays made beforehand, so that only the module's
// own allocations are counted.
class CountedHarness : public ReverbHarness {
public:
    void RunPointers(float** inputs, float** outputs, int32_t frames) {
        YPluginBlockLock hold(*this);
        ProcessAudio(inputs, outputs, frames);
    }
};

// Only early slot 1 sounds, all wet: what the module adds is its reflections.
void EarlyOnly(ReverbHarness& module, int32_t mode) {
    module.LateSlot(0).Enabled.SetNormalizedQuiet(0.0);
    module.DryWet.Value().SetValue(1.0);
    module.DryWet.SyncTarget();
    module.EarlyLate.Value().SetValue(0.0);
    module.EarlyLate.SyncTarget();
    module.EarlySlot(0).mode.SetNormalizedQuiet(mode / 6.0);
    module.MarkChanged();
}

TEST(ReverbModuleEarly, EarlyReflectionsOfSlotOneAtDefaults) {
    ReverbHarness module;
    module.Configure(48000.0, 2);
    EarlyOnly(module, 0);
    const Channels out = module.Impulse(2, 9600, 512);
    const YEarlySlot& slot = module.EarlySlot(0);
    // Direct mode: the first tap of channel 0 sits at its delay with its gain.
    YEarlyTapValues v;
    YEarlyTaps taps;
    slot.ReadTaps(taps);
    YEarlySettings s;
    s.complexity = 30;
    s.length = 0.1;
    s.decay = -10;
    YEarlyGenerator::ComputeTaps(s, taps, 0, 48000, v);
    double energy = 0;
    for (float x : out[0]) {
        ASSERT_TRUE(std::isfinite(x));
        energy += double(x) * x;
    }
    EXPECT_GT(energy, 0.0);
    // Nothing after the longest tap (Length 100 ms + rounding).
    for (size_t i = 4802; i < out[0].size(); ++i) ASSERT_EQ(out[0][i], 0.0f) << i;
    EXPECT_NE(out[0][v.delay[0]], 0.0f);
}

// A block reads only the taps its Complexity uses, and a fractional
// Complexity still uses its last, partly weighted tap: its echo sounds.
TEST(ReverbModuleEarly, ThePartlyWeightedLastTapSounds) {
    for (double complexity : {1.4, 5.5, 17.25, 63.5}) {
        SCOPED_TRACE(complexity);
        ReverbHarness module;
        module.Configure(48000.0, 2);
        EarlyOnly(module, 0);
        YEarlySlot& slot = module.EarlySlot(0);
        slot.complexity.Value().SetValue(complexity);
        slot.complexity.SyncTarget();
        module.MarkChanged();
        const Channels out = module.Impulse(2, 9600, 512);
        YEarlyTaps taps;
        slot.ReadTaps(taps);
        YEarlyTapValues v;
        YEarlyGenerator::ComputeTaps(slot.ReadSettings(), taps, 0, 48000, v);
        const int32_t last = v.count - 1;
        ASSERT_EQ(last, int32_t(std::ceil(complexity)) - 1);
        ASSERT_NE(v.gain[last], 0.0f);
        bool alone = true;
        for (int32_t t = 0; t < last; ++t) alone = alone && v.delay[t] != v.delay[last];
        if (alone) {
            EXPECT_NE(out[0][v.delay[last]], 0.0f) << "tap " << last << " at " << v.delay[last];
        }
    }
}

// Host blocks beyond the generator's piece must give what small blocks give.
TEST(ReverbModuleEarly, EveryModeRendersTheSameAtAnyBlockSize) {
    for (int32_t mode = 0; mode < 7; ++mode) {
        Channels reference;
        for (int32_t block : {64, 4096}) {
            ReverbHarness module;
            module.Configure(48000.0, 2);
            EarlyOnly(module, mode);
            // The same tap tables in both runs.
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t t = 0; t < 64; ++t) {
                    module.EarlySlot(0).tapTime[c][t].Value().SetValue((t * 37 % 64) / 64.0);
                    module.EarlySlot(0).tapTime[c][t].SyncTarget();
                    module.EarlySlot(0).tapLevel[c][t].Value().SetValue(((t * 11) % 13) / 13.0 - 0.5);
                    module.EarlySlot(0).tapLevel[c][t].SyncTarget();
                }
            const Channels out = module.Impulse(2, 12288, block);
            if (reference.empty()) {
                reference = out;
                continue;
            }
            for (int32_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < out[c].size(); ++i)
                    ASSERT_NEAR(out[c][i], reference[c][i], 1e-6) << "mode " << mode << " channel " << c << " at " << i;
        }
    }
}

TEST(ReverbModuleEarly, FourSlotsInBothTopologiesAllocateNothing) {
    for (bool parallel : {false, true}) {
        CountedHarness module;
        module.Configure(48000.0, 2);
        for (int32_t k = 0; k < 4; ++k) {
            YReverbEarlySlot& slot = module.EarlySlot(k);
            slot.enable.SetNormalizedQuiet(1.0);
            slot.mode.SetNormalizedQuiet(k / 3.0);
            slot.modulation.SetNormalizedQuiet(1.0);
            slot.highPass.SetNormalizedQuiet(1.0);
            slot.lowPass.SetNormalizedQuiet(1.0);
        }
        module.Parallel.SetNormalizedQuiet(parallel ? 1.0 : 0.0);
        module.MarkChanged();
        Channels in(2, std::vector<float>(4096, 0.0f)), out(2, std::vector<float>(4096));
        in[0][0] = in[1][0] = 1.0f;
        float* inputs[] = {in[0].data(), in[1].data()};
        float* outputs[] = {out[0].data(), out[1].data()};
        module.RunPointers(inputs, outputs, 4096);  // first block: settles the road
        lh::test::AllocationCounter counter;
        for (int32_t round = 0; round < 4; ++round) {
            YReverbEarlySlot& slot = module.EarlySlot(round);
            slot.predelay.Value().SetValue(0.01 * round);
            slot.predelay.SyncTarget();
            slot.complexity.Value().SetValue(10 + round * 10.5);
            slot.complexity.SyncTarget();
            module.RunPointers(inputs, outputs, 4096);
        }
        EXPECT_EQ(counter.Count(), 0) << (parallel ? "parallel" : "serial");
        for (const auto& channel : out)
            for (float x : channel) ASSERT_TRUE(std::isfinite(x));
    }
}

// Sets an item's value and its target at once, as a settled change.
void SetNow(YTypedParameterItem& item, double value) {
    item.Value().SetValue(value);
    item.SyncTarget();
}

// The early lines are prepared for the Length at set-up; raising Length past
// them must not grow them inside a block, whichever mode sizes which lines.
TEST(ReverbModuleEarly, LengthRaisedPastThePreparedLinesAllocatesNothing) {
    const int32_t modes[] = {0 /* direct line */, 2 /* allpass taps */, 4 /* comb ring */, 6 /* ringer */};
    for (int32_t mode : modes) {
        CountedHarness module;
        module.Configure(48000.0, 2, 8192, false);
        EarlyOnly(module, mode);
        YReverbEarlySlot& slot = module.EarlySlot(0);
        const int32_t block = 512, blocks = 60;
        Channels in(2, std::vector<float>(block, 0.25f)), out(2, std::vector<float>(block));
        float* inputs[] = {in[0].data(), in[1].data()};
        float* outputs[] = {out[0].data(), out[1].data()};
        module.RunPointers(inputs, outputs, block);
        for (int32_t k = 1; k <= blocks; ++k) {
            SetNow(slot.length, 0.1 + 0.9 * k / blocks);
            lh::test::AllocationCounter counter;
            module.RunPointers(inputs, outputs, block);
            ASSERT_EQ(counter.Count(), 0) << "mode " << mode << ", block " << k;
            for (const auto& channel : out)
                for (float x : channel) ASSERT_TRUE(std::isfinite(x)) << "mode " << mode << ", block " << k;
        }
        // The worker's lines arrive: the full second is held from then on.
        slot.generator.WaitForLines();
        module.RunPointers(inputs, outputs, block);
        EXPECT_GE(slot.generator.GetPreparedSpan(), 48000) << "mode " << mode;
        slot.generator.FreeRetiredLines();
    }
}

// One tap at the very end of the Length: offline, a Length raised before the
// block is heard at its full delay, never held to the lines of the set-up.
TEST(ReverbModuleEarly, OfflineTapBeyondThePreparedLinesSoundsAtItsFullDelay) {
    ReverbHarness module;
    module.Configure(48000.0, 2);  // lines prepared for the default 0.1 s
    EarlyOnly(module, 0);
    YReverbEarlySlot& slot = module.EarlySlot(0);
    SetNow(slot.complexity, 1.0);
    for (int32_t set = 0; set < 2; ++set) {
        SetNow(slot.tapTime[set][0], 1.0);
        SetNow(slot.tapLevel[set][0], 1.0);
    }
    SetNow(slot.length, 0.5);
    const Channels out = module.Impulse(2, 24576, 512);
    for (int32_t c = 0; c < 2; ++c) {
        EXPECT_EQ(out[c][4800], 0.0f) << "channel " << c;
        EXPECT_NE(out[c][24000], 0.0f) << "channel " << c;
    }
}

// Offline renders repeat bit for bit while Length rises through several
// preparations of longer lines.
TEST(ReverbModuleEarly, OfflineRendersRepeatWhileLengthRises) {
    auto render = [](int32_t mode) {
        ReverbHarness module;
        module.Configure(48000.0, 2);
        EarlyOnly(module, mode);
        const int32_t block = 700, blocks = 40;
        Channels in(2, std::vector<float>(block * blocks)), out(2, std::vector<float>(block * blocks));
        uint32_t seed = 5;
        for (auto& channel : in)
            for (float& v : channel) {
                seed = seed * 1664525u + 1013904223u;
                v = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 24);
            }
        for (int32_t k = 0; k < blocks; ++k) {
            SetNow(module.EarlySlot(0).length, 0.05 + 0.95 * k / (blocks - 1));
            module.Run(in, out, k * block, block);
        }
        return out;
    };
    for (int32_t mode : {0, 3}) {
        const Channels a = render(mode), b = render(mode);
        for (size_t c = 0; c < a.size(); ++c)
            ASSERT_EQ(0, std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)))
                << "mode " << mode << ", channel " << c;
    }
}

}  // namespace

namespace {

TEST(ReverbModuleEarly, TapTablesGoWithTheModulesState) {
    ReverbHarness from;
    from.Configure(48000.0, 2);
    ReverbHarness to;
    to.Configure(48000.0, 2);
    // Every instance starts from the same taps: move the receiver's away so
    // that only the load can bring them back.
    for (int32_t k = 0; k < 4; ++k)
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t t = 0; t < 64; ++t) {
                to.EarlySlot(k).tapTime[c][t].SetNormalized(0.0);
                to.EarlySlot(k).tapLevel[c][t].SetNormalized(1.0);
            }
    ASSERT_NE(from.EarlySlot(2).tapTime[1][5].GetTarget(), to.EarlySlot(2).tapTime[1][5].GetTarget());
    ASSERT_NE(from.EarlySlot(2).tapLevel[1][5].GetTarget(), to.EarlySlot(2).tapLevel[1][5].GetTarget());
    YXmlNode root(YString::FromCString("PluginSettings"));
    YStoreContext storing{YStoreContext::kStoring | YStoreContext::kHashKeys, &root};
    from.Store(storing);
    for (int32_t k = 0; k < 4; ++k) {
        YXmlNode* node = root.FindSubItem(YFormatter("ERTaps{0}"_ys).AddInt(k).Result());
        ASSERT_NE(node, nullptr) << k;
        EXPECT_NE(node->FindSubItem("c1Level"_ys), nullptr);
    }
    YStoreContext loading{YStoreContext::kHashKeys, &root};
    to.Store(loading);
    for (int32_t k = 0; k < 4; ++k)
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t t = 0; t < 64; t += 9) {
                EXPECT_EQ(to.EarlySlot(k).tapTime[c][t].GetTarget(), from.EarlySlot(k).tapTime[c][t].GetTarget());
                EXPECT_EQ(to.EarlySlot(k).tapLevel[c][t].GetTarget(), from.EarlySlot(k).tapLevel[c][t].GetTarget());
            }
}

// Only early slot 2 sounds, all wet, in mode.
void SecondSlotOnly(ReverbHarness& module, int32_t mode) {
    EarlyOnly(module, 0);
    module.EarlySlot(0).enable.SetNormalizedQuiet(0.0);
    YReverbEarlySlot& slot = module.EarlySlot(1);
    slot.enable.SetNormalizedQuiet(1.0);
    slot.mode.SetNormalizedQuiet(mode / 6.0);
    module.MarkChanged();
}

// got sounds and equals want bit for bit.
void ExpectSoundingBitForBit(const Channels& want, const Channels& got, int32_t mode) {
    double energy = 0.0;
    for (float x : got[0]) energy += double(x) * x;
    EXPECT_GT(energy, 0.0) << "mode " << mode;
    for (size_t c = 0; c < want.size(); ++c)
        ASSERT_EQ(0, std::memcmp(want[c].data(), got[c].data(), want[c].size() * sizeof(float)))
            << "mode " << mode << ", channel " << c;
}

void ExpectFiniteAndSounding(const Channels& out) {
    double energy = 0.0;
    for (const auto& channel : out)
        for (float x : channel) {
            ASSERT_TRUE(std::isfinite(x));
            energy += double(x) * x;
        }
    EXPECT_GT(energy, 0.0);
}

// A slot that is off at the set-up gets no lines then (the product's
// engines hold some thirty such slots); switched on later it sounds, offline,
// bit for bit as a slot that was on at the set-up.
TEST(ReverbModuleEarly, ASlotSwitchedOnAfterTheSetUpSoundsAsOneOnBeforeIt) {
    for (int32_t mode : {0, 1, 4, 6}) {
        ReverbHarness before;
        SecondSlotOnly(before, mode);
        before.Configure(48000.0, 2);
        ASSERT_TRUE(before.EarlySlot(1).generator.HasLines());
        const Channels want = before.Impulse(2, 9600, 512);

        ReverbHarness after;
        after.Configure(48000.0, 2);
        EXPECT_FALSE(after.EarlySlot(1).generator.HasLines()) << "mode " << mode;
        EXPECT_EQ(after.EarlySlot(1).generator.GetPreparedSpan(), 0) << "mode " << mode;
        SecondSlotOnly(after, mode);
        const Channels got = after.Impulse(2, 9600, 512);
        ExpectSoundingBitForBit(want, got, mode);
    }
}

// In real time the block that switches a slot on allocates nothing; the
// slot sounds once the worker's lines are in place.
TEST(ReverbModuleEarly, InRealTimeASlotSwitchedOnGetsItsLinesOffTheAudioThread) {
    CountedHarness module;
    module.Configure(48000.0, 2, 8192, false);
    SecondSlotOnly(module, 1);
    const int32_t block = 512;
    Channels in(2, std::vector<float>(block, 0.25f)), out(2, std::vector<float>(block));
    float* inputs[] = {in[0].data(), in[1].data()};
    float* outputs[] = {out[0].data(), out[1].data()};
    {
        lh::test::AllocationCounter counter;
        module.RunPointers(inputs, outputs, block);
        EXPECT_EQ(counter.Count(), 0);
    }
    module.EarlySlot(1).generator.WaitForLines();
    module.RunPointers(inputs, outputs, block);
    EXPECT_TRUE(module.EarlySlot(1).generator.HasLines());
    ExpectFiniteAndSounding(out);
    module.EarlySlot(1).generator.FreeRetiredLines();
}

// A slot playing Direct at the set-up reads only its direct line, so it
// gets no tap lines then; switched to a mode that reads them, it sounds,
// offline, bit for bit as a slot set up in that mode.
TEST(ReverbModuleEarly, ASlotSwitchedFromDirectGetsItsTapLinesAndSoundsAsOneSetUpInItsMode) {
    for (int32_t mode : {1, 3, 5}) {
        ReverbHarness before;
        SecondSlotOnly(before, mode);
        before.Configure(48000.0, 2);
        ASSERT_TRUE(before.EarlySlot(1).generator.HasLines(mode));
        const Channels want = before.Impulse(2, 9600, 512);

        ReverbHarness after;
        SecondSlotOnly(after, 0);
        after.Configure(48000.0, 2);
        EXPECT_TRUE(after.EarlySlot(1).generator.HasLines(0)) << "mode " << mode;
        EXPECT_FALSE(after.EarlySlot(1).generator.HasLines(mode)) << "mode " << mode;
        SecondSlotOnly(after, mode);
        const Channels got = after.Impulse(2, 9600, 512);
        EXPECT_TRUE(after.EarlySlot(1).generator.HasLines(mode)) << "mode " << mode;
        ExpectSoundingBitForBit(want, got, mode);
    }
}

// In real time the block that switches a Direct slot to a tap mode
// allocates nothing and is silent unless the lines came in time; the slot sounds once the worker's tap
// lines are in place, and they stay when it goes back to Direct.
TEST(ReverbModuleEarly, InRealTimeASlotLeavingDirectGetsItsTapLinesOffTheAudioThread) {
    CountedHarness module;
    SecondSlotOnly(module, 0);
    module.Configure(48000.0, 2, 8192, false);
    const int32_t block = 512;
    Channels in(2, std::vector<float>(block, 0.25f)), out(2, std::vector<float>(block));
    float* inputs[] = {in[0].data(), in[1].data()};
    float* outputs[] = {out[0].data(), out[1].data()};
    module.RunPointers(inputs, outputs, block);
    SecondSlotOnly(module, 3);
    {
        lh::test::AllocationCounter counter;
        module.RunPointers(inputs, outputs, block);
        EXPECT_EQ(counter.Count(), 0);
    }
    // The worker may hand its lines over before that block takes them in:
    // lines are swapped in only on the audio thread, so what the slot held
    // after the block is what it played with.
    // The slot first fades out in the mode it played.
    if (!module.EarlySlot(1).generator.HasLines(3)) {
        const size_t faded = size_t(std::lround(YReverbModule::kSwitchFadeSeconds * 48000.0));
        for (const auto& channel : out)
            for (size_t i = faded; i < channel.size(); ++i)
                ASSERT_EQ(channel[i], 0.0f) << "silent until the tap lines are in place";
    }
    module.EarlySlot(1).generator.WaitForLines();
    module.RunPointers(inputs, outputs, block);
    EXPECT_TRUE(module.EarlySlot(1).generator.HasLines(3));
    ExpectFiniteAndSounding(out);
    SecondSlotOnly(module, 0);
    module.RunPointers(inputs, outputs, block);
    EXPECT_TRUE(module.EarlySlot(1).generator.HasLines(3));
    module.EarlySlot(1).generator.FreeRetiredLines();
}

}  // namespace
