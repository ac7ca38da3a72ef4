// A host moving one of the reverb's levels (the output gain and volume, a
// slot's volume) while a low sine plays: at short host blocks as at long
// ones, the level glides over instead of stepping within the block, and
// the output bends no more sharply around the move than the module gives
// standing at either setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tests/reverb/ReverbMoves.h"

using lh::test::MoveRow;
using lh::test::WorstBend;

// Blocks of 32 and 256 frames, and of 1024 and 4096 (longer than the 10 ms
// glide, which then goes over across the block, with no corner where it
// ends), moved early (three moments) and once the tail has settled (about
// 1 s in), wet only and half mixed.
TEST(ReverbLevelGlide, AMovedLevelBendsTheOutputNoMoreThanEitherSettingAtEveryBlockSize) {
    const MoveRow rows[] = {
        {"output gain down", [](YReverbModule& m) -> YParameterItem& { return m.Gain; }, 0.5, 0.2, {}},
        {"output gain up", [](YReverbModule& m) -> YParameterItem& { return m.Gain; }, 0.3, 0.6, {}},
        {"output volume down", [](YReverbModule& m) -> YParameterItem& { return m.Volume; }, 0.5, 0.1, {}},
        {"late slot's volume up",
         [](YReverbModule& m) -> YParameterItem& { return m.LateSlot(0).Volume; },
         0.1,
         0.6,
         {}},
        {"early slot's volume down",
         [](YReverbModule& m) -> YParameterItem& { return m.EarlySlot(0).volume; },
         0.5,
         0.1,
         {}},
    };
    for (const MoveRow& row : rows) {
        for (const double dryWet : {1.0, 0.5}) {
            for (const int32_t frames : {32, 256, 1024, 4096}) {
                for (const int32_t at : {1280, 1440, 1632, 48000}) {
                    // The move comes at the block holding sample `at`.
                    const int32_t moment = at / frames;
                    const double moved = WorstBend(row, dryWet, frames, moment, true, 0.0);
                    const double from = WorstBend(row, dryWet, frames, moment, false, row.from);
                    const double to = WorstBend(row, dryWet, frames, moment, false, row.to);
                    EXPECT_LT(moved, 1.5 * std::max(from, to))
                        << row.name << ", dry/wet " << dryWet << ", blocks of " << frames << ", moved at sample " << at
                        << ": " << moved << " against " << from << " and " << to << " standing ("
                        << moved / std::max(from, to) << "x)";
                }
            }
        }
    }
}
