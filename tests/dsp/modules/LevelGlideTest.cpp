// A host moving a level of the volume and panorama module (its volume or
// output gain) through the host's block road while a 220 Hz sine plays:
// at short host blocks the level glides over a set time across blocks
// instead of stepping within one, so the output bends no more sharply
// around the move than the module gives standing at either setting; a
// value set directly (as a load or an editor sets value and target
// together) still takes effect at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "dsp/modules/YGainPan.h"
#include "tests/dsp/modules/ModuleHarness.h"
#include "tests/dsp/modules/ModuleItems.h"
#include "tests/dsp/modules/SineMoves.h"
#include "tests/support/AllocationCounter.h"

using lh::test::FillSine;
using lh::test::ModuleHarness;

namespace {

struct LevelRow {
    const char* name;
    YTypedParameterItem& (*item)(YGainPan&);
    double from, to;  // in the item's units
    int32_t frames;
};

// The largest second difference of the output from block `move` on, the
// item moved there (moved) or standing at `standing` all along; the blocks
// from the move on allocate nothing.
double WorstStep(const LevelRow& row, int32_t move, bool moved, double standing) {
    ModuleHarness<YGainPan> h(new YGainPan(YPluginCreateInfo{}), row.frames);
    lh::test::SetSteady(row.item(*h.module), moved ? row.from : standing);
    lh::test::BendMeter bends;
    std::optional<lh::test::AllocationCounter> counter;
    for (int32_t block = 0; block < move + 40; ++block) {
        if (moved && block == move) lh::test::Set(row.item(*h.module), row.to);
        if (block == move) counter.emplace();
        FillSine(h, block, row.frames);
        h.Process(row.frames);
        bends.Take(h.out, row.frames, block >= move);
    }
    EXPECT_EQ(counter->Count(), 0) << row.name;
    return bends.worst;
}

YTypedParameterItem& Volume(YGainPan& m) { return m.Volume; }
YTypedParameterItem& Gain(YGainPan& m) { return m.Gain; }

}  // namespace

TEST(GainPanLevelGlide, AMovedLevelAtShortBlocksBendsTheOutputNoMoreThanEitherSetting) {
    const LevelRow rows[] = {
        {"volume down", Volume, 1.0, 0.5, 32},
        {"volume up", Volume, 0.4, 0.8, 32},
        {"gain down", Gain, 0.0, -6.0, 32},
        {"gain up", Gain, -6.0, 0.0, 32},
        {"gain down, blocks of 64", Gain, 0.0, -6.0, 64},
    };
    for (const LevelRow& row : rows) {
        for (const int32_t move : {40, 45, 51}) {
            const double moved = WorstStep(row, move, true, 0.0);
            const double standing =
                std::max(WorstStep(row, move, false, row.from), WorstStep(row, move, false, row.to));
            EXPECT_LT(moved, 1.5 * standing)
                << row.name << " " << row.from << " -> " << row.to << ", block " << move << ": " << moved << " against "
                << standing << " standing (" << moved / standing << "x)";
        }
    }
}

namespace {

// The output of `blocks` blocks of `frames` of the sine on the block road,
// the module's volume set steady to 0.9 and, at sample 1280 (a block
// boundary of every size below), moved as a host moves it to 0.5 and its
// gain to -6 dB. Channel 0, sample after sample.
std::vector<float> MovedOutput(int32_t frames, int32_t samples) {
    ModuleHarness<YGainPan> h(new YGainPan(YPluginCreateInfo{}), frames);
    lh::test::SetSteady(h.module->Volume, 0.9);
    std::vector<float> out;
    for (int32_t block = 0; block * frames < samples; ++block) {
        if (block * frames == 1280) {
            lh::test::Set(h.module->Volume, 0.5);
            lh::test::Set(h.module->Gain, -6.0);
        }
        FillSine(h, block, frames);
        h.Process(frames);
        out.insert(out.end(), h.out[0].begin(), h.out[0].begin() + frames);
    }
    return out;
}

}  // namespace

// Below the glide's length the move goes over along the same curve at
// every block size: the output is the same sample for sample.
TEST(GainPanLevelGlide, AMoveSoundsTheSameAtEveryShortBlockSize) {
    const std::vector<float> reference = MovedOutput(32, 2560);
    for (const int32_t frames : {16, 64, 128}) {
        const std::vector<float> out = MovedOutput(frames, 2560);
        for (size_t i = 0; i < reference.size(); ++i) {
            ASSERT_NEAR(out[i], reference[i], 1e-6) << "blocks of " << frames << ", sample " << i;
        }
    }
}

// What the glide leaves as it was: a host's points inside a block land
// where they are due, a value set directly is taken at once, and a steady
// level gives the same output at every block size.
TEST(GainPanLevelGlide, PointsInsideABlockAndDirectSetsTakeEffectWhereDue) {
    constexpr int32_t kBlock = 32;
    struct Case {
        const char* name;
        bool points;  // a host's point at sample 16 of the block, else a direct set before it
    };
    for (const Case c : {Case{"host's point at 16", true}, Case{"direct set", false}}) {
        ModuleHarness<YGainPan> h(new YGainPan(YPluginCreateInfo{}), kBlock);
        YGainPan& m = *h.module;
        for (int32_t block = 0; block < 8; ++block) {
            FillSine(h, block, kBlock);
            h.Process(kBlock);
        }
        if (c.points) {
            ASSERT_GE(m.Volume.GetParameterIndex(), 0);
            m.SetParameterEdited(16, m.Volume.GetParameterIndex(), 0.5);
        } else {
            lh::test::SetSteady(m.Volume, 0.5);
        }
        for (int32_t block = 8; block < 10; ++block) {
            FillSine(h, block, kBlock);
            h.Process(kBlock);
            for (int32_t i = 0; i < kBlock; ++i) {
                // The point's piece ramps the squared volume from 1 to 0.25.
                const double at = block == 8 && c.points && i < 16 ? 1.0 - 0.75 * i / 16.0 : 0.25;
                ASSERT_NEAR(h.out[0][size_t(i)], at * h.In(0, 0)[size_t(i)], 1e-6)
                    << c.name << ", block " << block << ", sample " << i;
            }
        }
    }
    // A steady level: blocks of 32 and of 512 give the same samples.
    std::vector<float> outs[2];
    const int32_t sizes[2] = {32, 512};
    for (int32_t k = 0; k < 2; ++k) {
        ModuleHarness<YGainPan> h(new YGainPan(YPluginCreateInfo{}), sizes[k]);
        lh::test::SetSteady(h.module->Volume, 0.7);
        lh::test::SetSteady(h.module->Gain, -3.0);
        for (int32_t block = 0; block * sizes[k] < 2048; ++block) {
            FillSine(h, block, sizes[k]);
            h.Process(sizes[k]);
            outs[k].insert(outs[k].end(), h.out[0].begin(), h.out[0].begin() + sizes[k]);
        }
    }
    EXPECT_EQ(outs[0], outs[1]);
}

// A volume, panorama or width set directly (value and ramp together, as a
// load sets them) is taken at once on the block road, the glides'
// included: after standing blocks, and while a host's move still glides.
// The block gives what a module standing at the value all along gives.
TEST(GainPanLevelGlide, DirectSetsOfVolumePanoramaAndWidthTakeEffectAtOnce) {
    constexpr int32_t kBlock = 32;
    struct Case {
        const char* name;
        YTypedParameterItem& (*item)(YGainPan&);
        double from, moved, set;
        bool gliding;  // set while the host's move to `moved` glides
    };
    const auto panorama = [](YGainPan& m) -> YTypedParameterItem& { return m.Panorama; };
    const auto width = [](YGainPan& m) -> YTypedParameterItem& { return m.Widening; };
    const Case cases[] = {
        {"volume", Volume, 1.0, 1.0, 0.6, false},
        {"volume, gliding", Volume, 1.0, 0.5, 0.8, true},
        {"panorama", panorama, 0.0, 0.0, 0.7, false},
        {"panorama, gliding", panorama, 0.2, 0.6, -0.4, true},
        {"panorama, gliding across the centre", panorama, -0.5, 0.5, 0.3, true},
        {"width", width, 0.0, 0.0, -0.6, false},
        {"width, gliding", width, 0.3, 1.2, 0.5, true},
    };
    // Each case stops at its first wrong sample; the next runs.
    const auto expect = [&](const Case& c) {
        ModuleHarness<YGainPan> set(new YGainPan(YPluginCreateInfo{}), kBlock);
        ModuleHarness<YGainPan> standing(new YGainPan(YPluginCreateInfo{}), kBlock);
        lh::test::SetSteady(c.item(*set.module), c.from);
        lh::test::SetSteady(c.item(*standing.module), c.set);
        for (int32_t block = 0; block < 12; ++block) {
            if (block == 8 && c.gliding) lh::test::Set(c.item(*set.module), c.moved);
            if (block == 10) lh::test::SetSteady(c.item(*set.module), c.set);
            for (ModuleHarness<YGainPan>* h : {&set, &standing}) {
                FillSine(*h, block, kBlock);
                h->Process(kBlock);
            }
            if (block < 10) continue;
            for (int32_t ch = 0; ch < 2; ++ch) {
                ASSERT_EQ(set.out[size_t(ch)], standing.out[size_t(ch)])
                    << c.name << ", block " << block << ", channel " << ch;
            }
        }
    };
    for (const Case& c : cases) expect(c);
}
