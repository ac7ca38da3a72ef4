// A host moving one of the reverb's levels (the output gain and volume, a
// slot's volume) while a low sine plays: at short host blocks as at long
// ones, the level glides over instead of stepping within the block, and
// the output bends no more sharply around the move than the module gives
// standing at either setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tests/reverb/ReverbHarness.h"
#include "tests/support/AllocationCounter.h"

using lh::test::AllocationCounter;
using lh::test::ReverbHarness;
using lh::test::SetItem;

namespace {

using Buffers = std::vector<std::vector<float>>;

struct LevelRow {
    const char* name;
    std::function<YParameterItem&(YReverbModule&)> item;
    double from, to;  // positions
};

// Block `block` of a 220 Hz sine at 0.25, the right channel -0.6 times the
// left.
void FillStereoSine(Buffers& x, int32_t block, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        const double s = std::sin(2.0 * 3.14159265358979323846 * 220.0 * double(int64_t(block) * frames + i) / 48000.0);
        x[0][size_t(i)] = float(0.25 * s);
        x[1][size_t(i)] = float(-0.15 * s);
    }
}

// The worst second difference of the output over 4096 samples from sample
// `at` on (rounded down to a block): the item moved from `from` to `to` as
// a host moves it there (moved), or standing at `position` all along. No
// block allocates.
double WorstBend(const LevelRow& row, double dryWet, int32_t frames, int32_t at, bool moved, double position) {
    auto holder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *holder;
    module.Configure(48000.0, 2);
    SetItem(module.DryWet, dryWet);
    SetItem(row.item(module), moved ? row.from : position);
    module.MarkChanged();
    Buffers in(2, std::vector<float>(size_t(frames))), out(2, std::vector<float>(size_t(frames)));
    lh::test::StepMeter bends;
    const int32_t moment = at / frames;
    const int32_t blocks = moment + 4096 / frames;
    for (int32_t block = 0; block < blocks; ++block) {
        if (moved && block == moment) {
            row.item(module).SetNormalized(row.to);
            module.MarkChanged();
        }
        FillStereoSine(in, block, frames);
        {
            AllocationCounter counter;
            module.Run(in, out, 0, frames);
            EXPECT_EQ(counter.Count(), 0) << row.name << ", block " << block;
        }
        bends.Take(out, block >= moment);
    }
    return bends.worst;
}

}  // namespace

// Blocks of 32 and 256 frames, moved early (three moments) and once the
// tail has settled (about 1 s in), wet only and half mixed.
TEST(ReverbLevelGlide, AMovedLevelBendsTheOutputNoMoreThanEitherSettingAtEveryBlockSize) {
    const LevelRow rows[] = {
        {"output gain down", [](YReverbModule& m) -> YParameterItem& { return m.Gain; }, 0.5, 0.2},
        {"output gain up", [](YReverbModule& m) -> YParameterItem& { return m.Gain; }, 0.3, 0.6},
        {"output volume down", [](YReverbModule& m) -> YParameterItem& { return m.Volume; }, 0.5, 0.1},
        {"late slot's volume up", [](YReverbModule& m) -> YParameterItem& { return m.LateSlot(0).Volume; }, 0.1, 0.6},
        {"early slot's volume down", [](YReverbModule& m) -> YParameterItem& { return m.EarlySlot(0).volume; }, 0.5,
         0.1},
    };
    for (const LevelRow& row : rows) {
        for (const double dryWet : {1.0, 0.5}) {
            for (const int32_t frames : {32, 256}) {
                for (const int32_t at : {1280, 1440, 1632, 48000}) {
                    const double moved = WorstBend(row, dryWet, frames, at, true, 0.0);
                    const double from = WorstBend(row, dryWet, frames, at, false, row.from);
                    const double to = WorstBend(row, dryWet, frames, at, false, row.to);
                    EXPECT_LT(moved, 1.5 * std::max(from, to))
                        << row.name << ", dry/wet " << dryWet << ", blocks of " << frames << ", moved at sample " << at
                        << ": " << moved << " against " << from << " and " << to << " standing ("
                        << moved / std::max(from, to) << "x)";
                }
            }
        }
    }
}
