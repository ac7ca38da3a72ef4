#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "reverb/YReverbModule.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ProductRoad.h"
#include "tests/support/Patience.h"
#include "tests/reverb/ReverbHarness.h"

using lh::test::kModeCount;
using lh::test::kModeEngines;

namespace {

// The engines whose module holds a late network.
std::vector<YString> EnginesWithLateNetworks(const lh::test::ProductRoad& p) {
    std::vector<YString> holding;
    for (int32_t s = 0; s < p.reverb->GetSlotCount(); ++s) {
        const auto* module = dynamic_cast<const YReverbModule*>(p.reverb->GetSlot(s)->module);
        if (module == nullptr) continue;
        for (int32_t k = 0; k < YReverbModule::kLateSlotCount; ++k) {
            if (module->LateSlot(k).Engine.GetLive() != nullptr) {
                holding.push_back(p.reverb->GetSlot(s)->fullName);
                break;
            }
        }
    }
    return holding;
}

// Block `block` of a 220 Hz sine at 0.25 on the left input and -0.6 times
// it on the right.
void FillStereoLowSine(lh::test::ProductRoad& p, int32_t block) {
    for (int32_t i = 0; i < p.frames; ++i) {
        const double x =
            0.25 * std::sin(2.0 * 3.14159265358979323846 * 220.0 * double(int64_t(block) * p.frames + i) / 48000.0);
        p.in[0][size_t(i)] = float(x);
        p.in[1][size_t(i)] = float(-0.6 * x);
    }
}

}  // namespace

// Every Mode leaves its own engine, and only it, running; the blocks after
// a switch stay finite and bounded (an engine that comes back brings no
// burst), and the audio thread allocates nothing for the switch: the
// settings the Mode moves are rebuilt in storage kept at set-up.
TEST(ProductModes, EachModeRunsItsEngineAloneAndSwitchesCleanly) {
    constexpr float kInputPeak = 1.0f / 16.0f;
    lh::test::ProductRoad p(48000.0, 512);
    ASSERT_NE(p.reverb, nullptr);
    p.FillNoise(7, kInputPeak);
    for (int32_t block = 0; block < 8; ++block) p.Run();
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t bank = 0; bank < kModeCount; ++bank) {
            p.SelectMode(bank);
            ASSERT_EQ(p.RunningEngines(), std::vector<YString>{YString::Literal(kModeEngines[bank])})
                << kModeEngines[bank];
            float peak = 0.0f;
            int64_t allocations = 0;
            for (int32_t block = 0; block < 16; ++block) {
                lh::test::AllocationCounter counter;
                p.Run();
                allocations += counter.Count();
                peak = std::max(peak, p.Peak());
            }
            EXPECT_EQ(allocations, 0) << kModeEngines[bank] << " pass " << pass;
            EXPECT_TRUE(std::isfinite(peak)) << kModeEngines[bank];
            EXPECT_LT(peak, 32.0f * kInputPeak) << kModeEngines[bank] << " pass " << pass;
        }
    }
}

// An engine the Mode leaves stops being processed once its bypass fade is
// over; when the Mode comes back to it, seconds later, it starts from
// silence, not from the tail it held when it stopped.
TEST(ProductModes, AnEngineComingBackBringsNoStaleTail) {
    constexpr int32_t kFrames = 512;
    constexpr double kRate = 48000.0;
    constexpr int32_t kHall = 6;
    constexpr int32_t kSpring = 0;
    // Far below the tail the Hall held when it stopped (about the input's
    // level) and below what it would bring back unemptied (about 1e-3).
    constexpr float kSilence = 1e-6f;
    const auto blocks = [&](double seconds) { return int32_t(std::ceil(seconds * kRate / kFrames)); };
    lh::test::ProductRoad p(kRate, kFrames);
    ASSERT_NE(p.reverb, nullptr);
    p.SelectMode(kHall);
    p.FillNoise(11, 0.25f);
    for (int32_t block = 0; block < blocks(1.0); ++block) p.Run();
    p.FillNoise(11, 0.0f);
    p.SelectMode(kSpring);
    for (int32_t block = 0; block < blocks(4.3); ++block) p.Run();
    p.SelectMode(kHall);
    float peak = 0.0f;
    int64_t allocations = 0;
    for (int32_t block = 0; block < blocks(0.5); ++block) {
        lh::test::AllocationCounter counter;
        p.Run();
        allocations += counter.Count();
        peak = std::max(peak, p.Peak());
    }
    EXPECT_LT(peak, kSilence);
    EXPECT_EQ(allocations, 0);
    // New input still sounds through the engine that came back.
    p.FillNoise(13, 0.25f);
    peak = 0.0f;
    for (int32_t block = 0; block < blocks(0.5); ++block) {
        p.Run();
        peak = std::max(peak, p.Peak());
    }
    EXPECT_GT(peak, 0.01f);
}

// Of the nine engines only the one the Mode plays builds late networks: at
// set-up, and after a switch once the left engine's bypass fade is over and
// the chosen one's networks are built, with nothing allocated on the audio
// thread meanwhile.
TEST(ProductModes, OnlyTheEngineTheModePlaysHoldsLateNetworks) {
    constexpr int32_t kHall = 6;
    lh::test::ProductRoad p(48000.0, 512);
    ASSERT_NE(p.reverb, nullptr);
    EXPECT_EQ(EnginesWithLateNetworks(p), std::vector<YString>{YString::Literal(kModeEngines[kHall])});
    p.FillNoise(3, 0.25f);
    for (const int32_t bank : {0, 4, kHall}) {
        p.SelectMode(bank);
        const std::vector<YString> expected{YString::Literal(kModeEngines[bank])};
        int64_t allocations = 0;
        bool settled = false;
        const lh::test::Deadline deadline;
        for (int32_t block = 0; !settled && !deadline.Passed(); ++block) {
            {
                lh::test::AllocationCounter counter;
                p.Run();
                allocations += counter.Count();
            }
            settled = block >= 8 && EnginesWithLateNetworks(p) == expected;
            if (!settled) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        EXPECT_TRUE(settled) << kModeEngines[bank];
        EXPECT_EQ(allocations, 0) << kModeEngines[bank];
        EXPECT_GT(p.Peak(), 0.01f) << kModeEngines[bank];
    }
}

// A fresh product hears only the engine its Mode plays from its first
// sample: the eight it leaves are bypassed before the first block (loaded
// so, or by a Mode the host or a preset chooses before it plays), and such
// a bypass is no switch to fade out from. The oracle is the same product
// with those eight muted, over the same noise from the first block;
// offline, so both build alike. The first blocks allocate nothing, the
// eight engines' stop included.
TEST(ProductModes, AFreshProductHearsOnlyItsModeFromTheFirstBlock) {
    constexpr int32_t kFrames = 512;
    constexpr int32_t kBlocks = 8;  // past a 50 ms fade at 48 kHz
    constexpr int32_t kHall = 6;
    constexpr int32_t kPlate = 4;
    for (const int32_t mode : {kHall, kPlate}) {
        SCOPED_TRACE(mode == kHall ? "as created" : "a Mode chosen before it plays");
        lh::test::ProductRoad fresh(48000.0, kFrames, true);
        lh::test::ProductRoad muted(48000.0, kFrames, true);
        ASSERT_NE(fresh.reverb, nullptr);
        ASSERT_NE(muted.reverb, nullptr);
        if (mode != kHall) {
            fresh.SelectMode(mode);
            muted.SelectMode(mode);
        }
        int32_t left = 0;
        for (int32_t s = 0; s < muted.reverb->GetSlotCount(); ++s) {
            YAudioPluginModular::Processor& slot = *muted.reverb->GetSlot(s);
            for (const char* name : kModeEngines) {
                if (slot.fullName == YString::Literal(name) && slot.module->IsBypassed()) {
                    slot.mute = 1;
                    ++left;
                }
            }
        }
        ASSERT_EQ(left, kModeCount - 1);
        double worst = 0.0;
        int64_t allocations = 0;
        for (int32_t block = 0; block < kBlocks; ++block) {
            fresh.FillNoise(uint32_t(17 + block), 0.25f);
            muted.FillNoise(uint32_t(17 + block), 0.25f);
            {
                lh::test::AllocationCounter counter;
                fresh.Run();
                allocations += counter.Count();
            }
            muted.Run();
            for (int32_t c = 0; c < 2; ++c) {
                for (int32_t i = 0; i < kFrames; ++i) {
                    worst = std::max(worst, std::fabs(double(fresh.out[size_t(c)][size_t(i)]) -
                                                      double(muted.out[size_t(c)][size_t(i)])));
                }
            }
        }
        EXPECT_EQ(worst, 0.0);
        EXPECT_EQ(allocations, 0);
    }
}

// The Mode moved while a low sine plays (right channel -0.6 x the left)
// goes from one engine's sound to the other's without a step larger than
// either gives standing: the engine it leaves fades out on its bypass, the
// one it comes to fades in. Early (before the tails have built up) and at
// about a second, once they have, between engines of every kind and into
// and out of the endless one.
TEST(ProductModes, AModeMovedWhileASinePlaysGoesOverWithoutAStep) {
    constexpr int32_t kFrames = 512;
    constexpr int32_t kWindow = 24;  // blocks measured from the move on
    struct Row {
        int32_t from, to;
    };
    const Row rows[] = {{6, 4}, {4, 6}, {3, 7}, {0, 1}, {2, 3}, {5, 8}, {8, 5}};
    for (const Row& row : rows) {
        for (int32_t move : {8, 9, 11, 94}) {
            double steps[3];  // moved, standing at the old Mode, at the new
            for (int32_t run = 0; run < 3; ++run) {
                lh::test::ProductRoad p(48000.0, kFrames, true);
                p.SelectMode(run == 2 ? row.to : row.from);
                lh::test::StepMeter meter;
                for (int32_t block = 0; block < move + kWindow; ++block) {
                    if (run == 0 && block == move) p.SelectMode(row.to);
                    FillStereoLowSine(p, block);
                    p.Run();
                    meter.Take({p.out[0], p.out[1]}, block >= move);
                }
                steps[run] = meter.worst;
            }
            EXPECT_LT(steps[0], 1.5 * std::max(steps[1], steps[2]))
                << kModeEngines[row.from] << " to " << kModeEngines[row.to] << ", block " << move;
        }
    }
}
