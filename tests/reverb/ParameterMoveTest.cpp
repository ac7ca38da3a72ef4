// A host moving one of the module's parameters between two blocks while a
// low sine plays: the output bends no more sharply around the move than
// the module gives standing at either setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tests/reverb/ReverbHarness.h"
#include "tests/reverb/ReverbMoves.h"

using lh::test::MoveRow;
using lh::test::ReverbHarness;
using lh::test::SetItem;
using lh::test::WorstBend;

namespace {

template <class Item>
std::function<YParameterItem&(YReverbModule&)> Global(Item YReverbModule::*item) {
    return [item](YReverbModule& m) -> YParameterItem& { return m.*item; };
}

template <class Item>
std::function<YParameterItem&(YReverbModule&)> Late(Item YReverbLateSlot::*item) {
    return [item](YReverbModule& m) -> YParameterItem& { return m.LateSlot(0).*item; };
}

template <class Item>
std::function<YParameterItem&(YReverbModule&)> Early(Item YEarlySlot::*item, int32_t slot) {
    return [item, slot](YReverbModule& m) -> YParameterItem& { return m.EarlySlot(slot).*item; };
}

void ParallelOn(YReverbModule& m) { SetItem(m.Parallel, 1.0); }
void SecondEarlySlotOn(YReverbModule& m) { SetItem(m.EarlySlot(1).enable, 1.0); }
// A late network that convolves with noise shaped by the slot's Length and
// damping.
void NoiseConvolution(YReverbModule& m) { m.SetLateAlgorithm(0, YString::Literal("convonoise")); }

// Every row moved wet only and half mixed, in blocks of 32 and 256 frames,
// at the block holding each of the moments (samples): the worst bend
// around the move below 1.5 times the larger of the two standing ones.
template <size_t kRows>
void ExpectCleanMoves(const MoveRow (&rows)[kRows], std::initializer_list<int32_t> moments) {
    for (const MoveRow& row : rows) {
        for (const double dryWet : {1.0, 0.5}) {
            for (const int32_t frames : {32, 256}) {
                for (const int32_t sample : moments) {
                    const int32_t moment = sample / frames;
                    const double moved = WorstBend(row, dryWet, frames, moment, true, 0.0);
                    const double from = WorstBend(row, dryWet, frames, moment, false, row.from);
                    const double to = WorstBend(row, dryWet, frames, moment, false, row.to);
                    EXPECT_LT(moved, 1.5 * std::max(from, to))
                        << row.name << ", dry/wet " << dryWet << ", blocks of " << frames << ", moved at block "
                        << moment << ": " << moved << " against " << from << " and " << to << " standing ("
                        << moved / std::max(from, to) << "x)";
                }
            }
        }
    }
}

// The row moved at blocks of 32 and 512 frames, once the sound builds up
// and after a second, and moved back while the first move still fades
// (five blocks of 32 on; the next block of 512): each bends no more than
// bound times the worse of the two settings standing, looked at over
// window samples. what names the row in a failure.
void ExpectMovesWithin(const MoveRow& row, double bound, const std::string& what, int32_t window = 4096) {
    for (const int32_t frames : {32, 512}) {
        for (const int32_t back : {0, frames == 32 ? 5 : 1}) {
            for (const int32_t sample : {1632, 48000}) {
                const int32_t moment = sample / frames;
                const double moved = WorstBend(row, 1.0, frames, moment, true, 0.0, back, window);
                const double from = WorstBend(row, 1.0, frames, moment, false, row.from, 0, window);
                const double to = WorstBend(row, 1.0, frames, moment, false, row.to, 0, window);
                EXPECT_LT(moved, bound * std::max(from, to))
                    << what << (back > 0 ? " and back" : "") << ", blocks of " << frames << ", moved at block "
                    << moment << ": " << moved << " against " << from << " and " << to << " standing ("
                    << moved / std::max(from, to) << "x)";
            }
        }
    }
}

}  // namespace

// Wet only and half mixed, blocks of 32 and 256 frames, three moments.
TEST(ReverbParameterMove, AMovedParameterBendsTheOutputNoMoreThanEitherSetting) {
    const MoveRow rows[] = {
        {"early/late balance", Global(&YReverbModule::EarlyLate), 0.2, 0.8, {}},
        {"early/late balance, parallel", Global(&YReverbModule::EarlyLate), 0.8, 0.1, ParallelOn},
        {"predelay from none", Global(&YReverbModule::Predelay), 0.0, 0.3, {}},
        {"predelay to none", Global(&YReverbModule::Predelay), 0.3, 0.0, {}},
        {"late slot's predelay from none", Late(&YReverbLateSlot::Predelay), 0.0, 0.2, {}},
        {"early slot's predelay to none", Early(&YEarlySlot::predelay, 0), 0.2, 0.0, {}},
        {"output inverted", Global(&YReverbModule::Invert), 0.0, 1.0, {}},
        {"late slot inverted back", Late(&YReverbLateSlot::Invert), 1.0, 0.0, {}},
        {"early slot inverted", Early(&YEarlySlot::invert, 0), 0.0, 1.0, {}},
        {"late slot's input from the early slots", Late(&YReverbLateSlot::Input), 0.0, 0.5, {}},
        {"late slot's input back to the wet input", Late(&YReverbLateSlot::Input), 0.6, 0.0, {}},
        {"late slot's cross-feed", Late(&YReverbLateSlot::Cross), 0.0, 0.5, {}},
        {"early slot's cross-feed", Early(&YEarlySlot::cross, 0), 0.0, 0.5, {}},
        {"second early slot's input", Early(&YEarlySlot::input, 1), 0.2, 0.9, SecondEarlySlotOn},
    };
    ExpectCleanMoves(rows, {1280, 1440, 1632});
}

// What the late slot's network is built from, and the early slot's length:
// a move makes a new network (or new lines) while the tail rings, so also
// a second in, once the tail has settled.
TEST(ReverbParameterMove, AMovedBuildSettingBendsTheOutputNoMoreThanEitherSetting) {
    const MoveRow rows[] = {
        {"late delay order", Late(&YReverbLateSlot::OrderDelay), 0.0, 0.125, {}},
        {"late first parameter", Late(&YReverbLateSlot::Param1), 1.0, 0.75, {}},
        {"late delay focus", Late(&YReverbLateSlot::FocusDelay), 0.375, 0.6, {}},
        {"late delay width", Late(&YReverbLateSlot::WidthDelay), 0.2, 0.6, {}},
        {"late shortest delay", Late(&YReverbLateSlot::DelayMin), 0.05, 0.2, {}},
        {"late longest delay", Late(&YReverbLateSlot::DelayMax), 0.5, 0.3, {}},
        {"early slot's length", Early(&YEarlySlot::length, 0), 0.1, 0.3, {}},
    };
    ExpectCleanMoves(rows, {1280, 1632, 48000});
}

// The early slot's Length moved in every mode, and moved back while the
// taps still fade (after five blocks of 32 frames; the next block of 512):
// the taps' loops read their lines at both delays over the fade, where a
// line stretched onto the new delay slid every reflection in pitch and a
// delay jumping at once stepped what the loop held. Wet only, blocks of 32
// and 512 frames, once the reflections build up and after a second. The
// diffuser's thirty allpasses in series, moved eightfold up or down, turn
// the sine's phase stage after stage as their reads go over: a fade of the
// usual length bent it 2.3 times as sharply (a pitch half as high again),
// where the stepping loops gave 24 to 99; the chain's fade lasts as long
// as its reads take to go over at a bounded speed.
TEST(ReverbParameterMove, AnEarlySlotsLengthMovedInAnyModeBendsNoMoreThanEitherLength) {
    const char* const modes[] = {"direct", "diffuser", "room", "reverb 1", "reverb 2", "canyon", "ringer"};
    struct Move {
        double from, to;  // positions
    };
    // 9.1 to 4.2 ms, 1.1 to 9.1 ms and back, and 100 to 300 ms: past the
    // lines set up, so that longer ones come in and the taps wait for them
    // to fill (the fade comes some 200 ms on: half a second is looked at).
    const Move moves[] = {{0.3, 0.2}, {0.1, 0.3}, {0.3, 0.1}, {0.5621, 0.7396}};
    for (int32_t mode = 0; mode < 7; ++mode) {
        for (const Move& move : moves) {
            const int32_t window = move.to > 0.5 ? 24000 : 4096;
            const MoveRow row{modes[mode], Early(&YEarlySlot::length, 0), move.from, move.to,
                              [mode](YReverbModule& m) { SetItem(m.EarlySlot(0).mode, mode / 6.0); }};
            ExpectMovesWithin(
                row, 1.5,
                std::string(row.name) + ", length " + std::to_string(move.from) + " to " + std::to_string(move.to),
                window);
        }
    }
}

// The early slot's Complexity moved in every mode so that the number of
// taps changes, and moved back while the taps still fade (after five
// blocks of 32 frames; the next block of 512): the taps that join rise
// from nothing and the ones that leave sink to nothing over the fade,
// where taps stepping in or out at once stepped the output (by up to
// 3600 times the standing bend). Wet only, blocks of 32 and 512 frames,
// once the reflections build up and after a second. The ring of combs
// going between one tap and all 64 swells the sine as the 63 empty lines
// fill (by up to 1.6 times its standing level, the bend no sharper for
// its level): a bound of its own.
TEST(ReverbParameterMove, AnEarlySlotsTapCountMovedInAnyModeBendsNoMoreThanEitherCount) {
    const char* const modes[] = {"direct", "diffuser", "room", "reverb 1", "reverb 2", "canyon", "ringer"};
    struct Move {
        double from, to;  // Complexity
    };
    const Move moves[] = {{4, 16}, {16, 4}, {1, 64}, {64, 1}, {7.6, 8.3}};
    for (int32_t mode = 0; mode < 7; ++mode) {
        for (const Move& move : moves) {
            const MoveRow row{modes[mode], Early(&YEarlySlot::complexity, 0), (move.from - 1) / 63, (move.to - 1) / 63,
                              [mode](YReverbModule& m) { SetItem(m.EarlySlot(0).mode, mode / 6.0); }};
            const double bound = mode == 4 && std::min(move.from, move.to) == 1 ? 1.75 : 1.5;
            ExpectMovesWithin(
                row, bound,
                std::string(row.name) + ", complexity " + std::to_string(move.from) + " to " + std::to_string(move.to));
        }
    }
}

namespace {

std::function<YParameterItem&(YReverbModule&)> DynamicsOn() {
    return [](YReverbModule& m) -> YParameterItem& { return m.Dynamics.Enabled; };
}
// Parallel, the early side weighing less than the late one.
// Lines that each pass the slot's two damping shelves as filters of their
// own, as the Hall engine's first late network has them.
void FilteredLines(YReverbModule& m) { m.SetLateAlgorithm(0, YString::Literal("fdn[#[fh;fl;b[a;v]]]")); }
void ParallelOffBalance(YReverbModule& m) {
    SetItem(m.Parallel, 1.0);
    SetItem(m.EarlyLate, 0.8);
}
std::function<YParameterItem&(YReverbModule&)> SecondLateSlot() {
    return [](YReverbModule& m) -> YParameterItem& { return m.LateSlot(1).Enabled; };
}

}  // namespace

// The switches that take a slot or a stage in or out, change the output's
// channel road or the compensation, or rebuild a late network afresh: wet
// only and half mixed, blocks of 32 and 256 frames, moved early (the tail
// still growing) and after about a second (the tail settled).
TEST(ReverbParameterMove, AMovedSwitchBendsTheOutputNoMoreThanEitherSetting) {
    const MoveRow rows[] = {
        {"early slot switched off", Early(&YEarlySlot::enable, 0), 1.0, 0.0, {}},
        {"second early slot switched on", Early(&YEarlySlot::enable, 1), 0.0, 1.0, {}},
        {"second early slot switched on, parallel", Early(&YEarlySlot::enable, 1), 0.0, 1.0, ParallelOn},
        {"early mode", Early(&YEarlySlot::mode, 0), 2.0 / 6.0, 5.0 / 6.0, {}},
        {"early mode from direct", Early(&YEarlySlot::mode, 0), 0.0, 3.0 / 6.0, {}},
        {"late slot switched off", Late(&YReverbLateSlot::Enabled), 1.0, 0.0, {}},
        {"late slot's early switch", Late(&YReverbLateSlot::Early), 1.0, 0.0, {}},
        {"late slot's early switch, parallel", Late(&YReverbLateSlot::Early), 0.0, 1.0, ParallelOffBalance},
        {"second late slot switched on", SecondLateSlot(), 0.0, 1.0, {}},
        {"mid", Global(&YReverbModule::Mid), 0.0, 1.0, {}},
        {"side", Global(&YReverbModule::Side), 0.0, 1.0, {}},
        {"swap left and right", Global(&YReverbModule::SwapLR), 0.0, 1.0, {}},
        {"gain compensation, parallel", Global(&YReverbModule::GainCompensation), 1.0, 0.0, ParallelOn},
        {"gain compensation, serial", Global(&YReverbModule::GainCompensation), 1.0, 0.0, SecondEarlySlotOn},
        {"late complexity", Late(&YReverbLateSlot::Complexity), 7.0 / 63.0, 15.0 / 63.0, {}},
        {"dynamics switched on", DynamicsOn(), 0.0, 1.0, {}, true},
        {"parallel", Global(&YReverbModule::Parallel), 0.0, 1.0, {}},
        // The damping shelves sit inside the network's feedback: one leaving
        // or joining at once writes a step into the lines that comes round
        // a loop later.
        {"late low damping off", Late(&YReverbLateSlot::DampLowEnabled), 1.0, 0.0, {}},
        {"late low damping on", Late(&YReverbLateSlot::DampLowEnabled), 0.0, 1.0, {}},
        {"late high damping off", Late(&YReverbLateSlot::DampHighEnabled), 1.0, 0.0, {}},
        {"late high damping on", Late(&YReverbLateSlot::DampHighEnabled), 0.0, 1.0, {}},
        {"late low damping off, filtered lines", Late(&YReverbLateSlot::DampLowEnabled), 1.0, 0.0, FilteredLines},
        {"late high damping on, filtered lines", Late(&YReverbLateSlot::DampHighEnabled), 0.0, 1.0, FilteredLines},
    };
    ExpectCleanMoves(rows, {1280, 1632, 48000});
}

// A slot switched on from silence and back off before its fade is through,
// or off and back on: each turn takes the fade round where it stands, so
// the output bends no more than with the slot standing on or off. The
// early slot switched heard alone, the first or the second (with the
// first off), serial and parallel.
TEST(ReverbParameterMove, ASlotSwitchedBackWithinItsFadeTurnsRoundWithoutAStep) {
    struct Row {
        const char* name;
        int32_t slot;  // the early slot switched
        bool parallel;
        int32_t offBefore;  // blocks off before the moment (from the set-up on when larger), or 0: on till then
        int32_t back;       // blocks after the moment it switches back
        // The switch is the slot's mode (on: one, off: another), the slot on
        // throughout: a move fades out in the old mode and in in the new.
        bool mode = false;
    };
    const Row rows[] = {
        {"first early slot on from silence and off again", 0, false, 1000, 8},
        {"second early slot on from silence and off again", 1, false, 1000, 8},
        {"second early slot on from silence and off again, parallel", 1, true, 1000, 8},
        {"second early slot on after a rest and off again", 1, false, 20, 6},
        {"first early slot off and on again", 0, false, 0, 8},
        {"second early slot off and on again, parallel", 1, true, 0, 8},
        {"first early slot's mode moved back while the old goes out", 0, false, 0, 8, true},
        {"first early slot's mode moved back while the new comes in", 0, false, 0, 23, true},
        {"second early slot's mode moved back while the new comes in, parallel", 1, true, 0, 23, true},
    };
    for (const Row& row : rows) {
        for (const int32_t moment : {50, 61}) {
            const auto steps = lh::test::SwitchSteps(moment, row.offBefore, row.back, [&](ReverbHarness& module) {
                SetItem(module.DryWet, 1.0);
                SetItem(module.LateSlot(0).Enabled, 0.0);
                SetItem(module.Parallel, row.parallel ? 1.0 : 0.0);
                for (int32_t k = 0; k < 2; ++k) SetItem(module.EarlySlot(k).enable, 0.0);
                YParameterItem* enable = &module.EarlySlot(row.slot).enable;
                if (!row.mode)
                    return std::function<void(bool)>([enable](bool on) { SetItem(*enable, on ? 1.0 : 0.0); });
                SetItem(*enable, 1.0);
                YParameterItem* mode = &module.EarlySlot(row.slot).mode;
                return std::function<void(bool)>([mode](bool on) { SetItem(*mode, on ? 2.0 / 6.0 : 5.0 / 6.0); });
            });
            EXPECT_LT(steps[0], 1.5 * std::max(steps[1], steps[2]))
                << row.name << " at block " << moment << ": " << steps[0] << " against " << steps[1] << " on, "
                << steps[2] << " off (" << steps[0] / std::max(steps[1], steps[2]) << "x)";
        }
    }
}

namespace {

// The worst second difference of the output over window samples from block
// moment on, blocks of 32 frames, wet only: the first early slot in mode
// `mode` at Length `length`, and each move's setting taken at its block.
struct EarlyMove {
    int32_t block;
    std::function<YParameterItem&(YReverbModule&)> item;
    double to;
};
double EarlyBend(int32_t mode, double length, int32_t moment, std::initializer_list<EarlyMove> moves,
                 int32_t window = 4096) {
    constexpr int32_t kBlock = 32;
    auto holder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *holder;
    module.Configure(48000.0, 2);
    SetItem(module.DryWet, 1.0);
    SetItem(module.EarlySlot(0).mode, mode / 6.0);
    SetItem(module.EarlySlot(0).length, length);
    module.MarkChanged();
    lh::test::Buffers in(2, std::vector<float>(kBlock)), out(2, std::vector<float>(kBlock));
    lh::test::StepMeter bends;
    for (int32_t block = 0; block < moment + window / kBlock; ++block) {
        for (const EarlyMove& move : moves) {
            if (block != move.block) continue;
            YParameterItem& item = move.item(module);
            item.SetNormalized(move.to);
            if (item.GetStepCount() > 0) SetItem(item, move.to);
            module.MarkChanged();
        }
        lh::test::FillStereoSine(in, block, kBlock);
        module.Run(in, out, 0, kBlock);
        bends.Take(out, block >= moment);
    }
    return bends.worst;
}

}  // namespace

// The early slot's Length moved far in a chain mode, whose taps then fade
// for several times the usual length, and its mode moved a few blocks into
// that fade: the slot fades out in the mode it plays, its long fade going
// on, and comes back in the new one from empty lines, so the output bends
// no more than standing at either mode or either length.
TEST(ReverbParameterMove, AnEarlySlotsModeMovedWithinALongTapFadeBendsNoMoreThanEitherMode) {
    const char* const names[] = {"direct", "diffuser", "room", "reverb 1", "reverb 2", "canyon", "ringer"};
    struct Row {
        int32_t from, to;  // modes
    };
    const Row rows[] = {{1, 0}, {1, 2}, {5, 0}, {5, 1}};
    const auto length = Early(&YEarlySlot::length, 0);
    const auto mode = Early(&YEarlySlot::mode, 0);
    for (const Row& row : rows) {
        for (const int32_t later : {1, 5, 20}) {
            const int32_t moment = 51;
            const double moved =
                EarlyBend(row.from, 0.1, moment, {{moment, length, 0.3}, {moment + later, mode, row.to / 6.0}});
            double standing = 0.0;
            for (const int32_t m : {row.from, row.to})
                for (const double l : {0.1, 0.3}) standing = std::max(standing, EarlyBend(m, l, moment, {}));
            EXPECT_LT(moved, 1.5 * standing)
                << names[row.from] << " to " << names[row.to] << ", " << later << " blocks into the fade: " << moved
                << " against " << standing << " standing (" << moved / standing << "x)";
        }
    }
}

// What a late network is built from moved and moved again while the
// network the first move replaced still fades out, offline (every block
// taking its own build) and in real time: the tail fading out is not cut
// off by the second network, so the output bends no more than standing at
// either setting.
TEST(ReverbParameterMove, ABuildSettingMovedAgainWithinTheFadeCutsNoTailOff) {
    struct Row {
        const char* name;
        std::function<YParameterItem&(YReverbModule&)> item;
        double from, to;
        int32_t back;  // blocks of 32 frames after the first move
    };
    const Row rows[] = {
        {"late first parameter", Late(&YReverbLateSlot::Param1), 1.0, 0.75, 2},
        {"late first parameter, later", Late(&YReverbLateSlot::Param1), 1.0, 0.75, 30},
        {"late delay order", Late(&YReverbLateSlot::OrderDelay), 0.0, 0.125, 20},
        {"late complexity", Late(&YReverbLateSlot::Complexity), 7.0 / 63.0, 15.0 / 63.0, 20},
    };
    for (const Row& row : rows) {
        for (const bool offline : {true, false}) {
            for (const int32_t moment : {20, 50}) {
                const auto steps = lh::test::SwitchSteps(
                    moment, 0, row.back,
                    [&](ReverbHarness& module) {
                        SetItem(module.DryWet, 1.0);
                        YParameterItem* item = &row.item(module);
                        const double from = row.from, to = row.to;
                        return [item, from, to, &module](bool on) {
                            const double position = on ? from : to;
                            if (item->GetNormalized() == position) return;
                            SetItem(*item, position);
                            module.MarkChanged();
                        };
                    },
                    offline);
                EXPECT_LT(steps[0], 1.5 * std::max(steps[1], steps[2]))
                    << row.name << (offline ? ", offline" : ", real time") << " at block " << moment << ": " << steps[0]
                    << " against " << steps[1] << " and " << steps[2] << " standing ("
                    << steps[0] / std::max(steps[1], steps[2]) << "x)";
            }
        }
    }
}

// The module's other switches moved and moved back before their 10 ms
// fade (or the late network's take-over) is through: the late slot, its
// Early switch and damping shelves, the output's channel road, the gain
// compensation and the dynamics turn round where they stand, the output
// bending no more than standing either way. Both early slots on, the
// early side weighing less, serial or parallel.
TEST(ReverbParameterMove, ASwitchMovedBackWithinItsFadeTurnsRoundWithoutAStep) {
    struct Row {
        const char* name;
        std::function<YParameterItem&(YReverbModule&)> item;
        int32_t offBefore;  // blocks off before the moment (from the set-up on when larger), or 0: on till then
        int32_t back;       // blocks after the moment it switches back
        bool parallel;
    };
    const Row rows[] = {
        {"late slot off and on again", Late(&YReverbLateSlot::Enabled), 0, 8, false},
        {"late slot off and on again, parallel", Late(&YReverbLateSlot::Enabled), 0, 8, true},
        {"late slot's early switch off and on again", Late(&YReverbLateSlot::Early), 0, 8, false},
        {"late slot's early switch on and off again", Late(&YReverbLateSlot::Early), 20, 8, false},
        {"late slot's early switch off and on again, parallel", Late(&YReverbLateSlot::Early), 0, 8, true},
        {"mid on and off again", Global(&YReverbModule::Mid), 20, 8, false},
        {"side on and off again", Global(&YReverbModule::Side), 20, 8, false},
        {"swap left and right on and off again", Global(&YReverbModule::SwapLR), 20, 8, false},
        {"gain compensation off and on again, parallel", Global(&YReverbModule::GainCompensation), 0, 8, true},
        {"gain compensation off and on again, serial", Global(&YReverbModule::GainCompensation), 0, 8, false},
        {"dynamics on and off again", DynamicsOn(), 20, 8, false},
        {"late slot's low damping off and on again", Late(&YReverbLateSlot::DampLowEnabled), 0, 8, false},
        {"late slot's low damping on and off again", Late(&YReverbLateSlot::DampLowEnabled), 20, 8, false},
        {"late slot's high damping off and on again", Late(&YReverbLateSlot::DampHighEnabled), 0, 8, false},
        {"late slot's high damping on and off again", Late(&YReverbLateSlot::DampHighEnabled), 20, 8, false},
    };
    for (const Row& row : rows) {
        for (const int32_t moment : {50, 61}) {
            const auto steps = lh::test::SwitchSteps(moment, row.offBefore, row.back, [&](ReverbHarness& module) {
                SetItem(module.DryWet, 1.0);
                SetItem(module.Parallel, row.parallel ? 1.0 : 0.0);
                SetItem(module.EarlySlot(1).enable, 1.0);
                SetItem(module.EarlyLate, 0.8);
                YParameterItem* item = &row.item(module);
                return [item, &module](bool on) {
                    if ((item->GetNormalized() > 0.5) == on) return;
                    SetItem(*item, on ? 1.0 : 0.0);
                    module.MarkChanged();
                };
            });
            EXPECT_LT(steps[0], 1.5 * std::max(steps[1], steps[2]))
                << row.name << " at block " << moment << ": " << steps[0] << " against " << steps[1] << " on, "
                << steps[2] << " off (" << steps[0] / std::max(steps[1], steps[2]) << "x)";
        }
    }
}

namespace {

// The slot's damping Gain, Frequency, Q and Sparse, low and high, each
// moved between two positions.
struct DampingMove {
    const char* name;
    std::function<YParameterItem&(YReverbModule&)> item;
    double from, to;  // positions
};
std::vector<DampingMove> DampingMoves() {
    return {
        {"low gain", Late(&YReverbLateSlot::DampLow), 0.85, 0.2},
        {"low frequency", Late(&YReverbLateSlot::DampLowFrequency), 0.33, 0.6},
        {"low Q", Late(&YReverbLateSlot::DampLowQ), 0.53, 0.05},
        {"low sparse", Late(&YReverbLateSlot::DampLowSparse), 3.0 / 7.0, 0.0},
        {"high gain", Late(&YReverbLateSlot::DampHigh), 0.85, 0.2},
        {"high frequency", Late(&YReverbLateSlot::DampHighFrequency), 0.87, 0.55},
        {"high Q", Late(&YReverbLateSlot::DampHighQ), 0.53, 1.0},
        {"high sparse", Late(&YReverbLateSlot::DampHighSparse), 1.0 / 7.0, 5.0 / 7.0},
    };
}

}  // namespace

// A damping shelf's design moved while the shelf runs inside the network's
// feedback: its Gain, Frequency, Q and Sparse, low and high, in the ring's
// own shelves and in lines that pass shelf filters. A design swapped at
// once, its history kept, writes a step into the lines that comes round a
// loop later. Wet only, blocks of 32 and 512 frames, moved early and once
// the tail has settled.
TEST(ReverbParameterMove, AMovedDampingShelfBendsTheOutputNoMoreThanEitherSetting) {
    for (const bool filtered : {false, true}) {
        for (const DampingMove& move : DampingMoves()) {
            const MoveRow row{
                move.name, move.item, move.from, move.to,
                filtered ? std::function<void(YReverbModule&)>(FilteredLines) : std::function<void(YReverbModule&)>()};
            for (const int32_t frames : {32, 512}) {
                for (const int32_t sample : {1632, 48000}) {
                    const int32_t moment = sample / frames;
                    const double moved = WorstBend(row, 1.0, frames, moment, true, 0.0);
                    const double from = WorstBend(row, 1.0, frames, moment, false, row.from);
                    const double to = WorstBend(row, 1.0, frames, moment, false, row.to);
                    EXPECT_LT(moved, 1.5 * std::max(from, to))
                        << row.name << (filtered ? ", filtered lines" : ", ring") << ", blocks of " << frames
                        << ", moved at block " << moment << ": " << moved << " against " << from << " and " << to
                        << " standing (" << moved / std::max(from, to) << "x)";
                }
            }
        }
    }
}

// Damping moved while the late network runs a stage of running state of
// its own: each move builds a network that takes over, whose stage carries
// on from the old one's. The noise convolution carries on from the input
// heard through its new response (started from silence, it took the
// running sine as a step that rang the noise's unfiltered head: some 16
// times the standing bend a second in, 24 at a high Q); the pitch shifter
// keeps its frames and phases (51 times where it dropped out and came in
// again); the transient shaper keeps its means (3 times where its slow
// mean, started from 0, took the running level for an attack); the
// frequency shifter keeps its phase and its filters' memories (1.7 times
// where they started from silence). Wet only,
// blocks of 32 and 512 frames, moved early and after a second, and moved
// back while the first take-over fades.
TEST(ReverbParameterMove, ADampingMoveThroughAStageWithStateBendsNoMoreThanEitherSetting) {
    for (const char* const text : {"convonoise", "pitch(1024)", "transient", "freqshift(1000;100)"}) {
        // Only the convolution's response follows the damping: the other
        // stages are built anew alike whatever moved.
        const bool follows = std::string(text) == "convonoise";
        for (const DampingMove& move : DampingMoves()) {
            if (!follows && std::string(move.name) != "low gain" && std::string(move.name) != "high Q") continue;
            const MoveRow row{move.name, move.item, move.from, move.to,
                              [text](YReverbModule& m) { m.SetLateAlgorithm(0, YString::Literal(text)); }};
            ExpectMovesWithin(row, 1.5, std::string(text) + ", " + row.name);
        }
    }
}

// The slot's Length moved while the late network convolves with noise of
// that length: the new response is split otherwise, so its convolution
// starts from silence, its input rising from 0 over the take-over's time.
// Taken at once, the running sine was a step that rang the noise's
// unfiltered head (10 times the standing bend a second in, 17 half mixed).
// The tail then builds up again: half mixed, what it no longer takes from
// the dry signal bends the output up to 1.8 times as much as standing, a
// bound of its own. Blocks of 32 and 256 frames, three moments.
TEST(ReverbParameterMove, ALengthMovedUnderANoiseConvolutionStartsItWithoutAStep) {
    const MoveRow row{"late length, noise convolution", Late(&YReverbLateSlot::Length), 0.3, 0.4, NoiseConvolution};
    for (const double dryWet : {1.0, 0.5}) {
        const double bound = dryWet < 1.0 ? 2.0 : 1.5;
        for (const int32_t frames : {32, 256}) {
            for (const int32_t sample : {1280, 1632, 48000}) {
                const int32_t moment = sample / frames;
                const double moved = WorstBend(row, dryWet, frames, moment, true, 0.0);
                const double from = WorstBend(row, dryWet, frames, moment, false, row.from);
                const double to = WorstBend(row, dryWet, frames, moment, false, row.to);
                EXPECT_LT(moved, bound * std::max(from, to))
                    << "dry/wet " << dryWet << ", blocks of " << frames << ", moved at block " << moment << ": "
                    << moved << " against " << from << " and " << to << " standing (" << moved / std::max(from, to)
                    << "x)";
            }
        }
    }
}
