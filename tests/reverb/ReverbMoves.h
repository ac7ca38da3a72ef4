#pragma once
// A host moving one of the reverb's parameters between two blocks while a
// low sine plays, and the worst bend of the output around the move.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tests/reverb/ReverbHarness.h"
#include "tests/support/AllocationCounter.h"

namespace lh::test {

using Buffers = std::vector<std::vector<float>>;

struct MoveRow {
    const char* name;
    std::function<YParameterItem&(YReverbModule&)> item;
    double from, to;  // positions
    std::function<void(YReverbModule&)> setUp;
    // The update pass after the move allocates: the dynamics configure
    // their curve there when switched on (a fault of their own, apart from
    // how the move sounds).
    bool updateAllocates = false;
};

// Block `block` of a 220 Hz sine, the right channel inverted and lower so
// that cross-feeds and balances change what is heard.
inline void FillStereoSine(Buffers& x, int32_t block, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        const double s = std::sin(2.0 * 3.14159265358979323846 * 220.0 * double(int64_t(block) * frames + i) / 48000.0);
        x[0][size_t(i)] = float(0.25 * s);
        x[1][size_t(i)] = float(-0.15 * s);
    }
}

// The worst second difference of the output over `window` samples from
// block `moment` on: the item at `from` moved to `to` as a host would at
// the moment (moved), and back to `from` `back` blocks later (0: never), or
// standing at either (moved false, at the position). No block allocates.
inline double WorstBend(const MoveRow& row, double dryWet, int32_t frames, int32_t moment, bool moved, double position,
                        int32_t back = 0, int32_t window = 4096) {
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(48000.0, 2);
    SetItem(module.DryWet, dryWet);
    if (row.setUp) row.setUp(module);
    SetItem(row.item(module), moved ? row.from : position);
    module.MarkChanged();
    Buffers in(2, std::vector<float>(size_t(frames))), out(2, std::vector<float>(size_t(frames)));
    lh::test::StepMeter bends;
    const int32_t blocks = moment + window / frames;
    for (int32_t block = 0; block < blocks; ++block) {
        if (moved && (block == moment || (back > 0 && block == moment + back))) {
            const double to = block == moment ? row.to : row.from;
            row.item(module).SetNormalized(to);
            // A switch reads its value, which an editor sets.
            if (row.item(module).GetStepCount() > 0) SetItem(row.item(module), to);
            module.MarkChanged();
        }
        FillStereoSine(in, block, frames);
        {
            AllocationCounter counter;
            module.Run(in, out, 0, frames);
            if (!row.updateAllocates) {
                EXPECT_EQ(counter.Count(), 0) << row.name << ", block " << block;
            }
        }
        bends.Take(out, block >= moment);
    }
    return bends.worst;
}

}  // namespace lh::test
