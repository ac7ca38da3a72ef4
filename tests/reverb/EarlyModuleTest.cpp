#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
