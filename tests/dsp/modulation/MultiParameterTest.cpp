#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "tests/dsp/modulation/ModulationRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Patience.h"
#include "tests/support/GuiEventWatch.h"
#include "tests/support/WaitCounter.h"

using lh::test::ModulationRig;

namespace {

// Banks 0..3 of a link hold 0.1, 0.3, 0.6 and 0.9.
void FillBanks(YMultiParameterLink& link) {
    const double values[] = {0.1, 0.3, 0.6, 0.9};
    for (int32_t k = 0; k < 4; ++k) {
        link.SetBank(k, values[k]);
    }
}

void SetAndApply(YMultiParameter& multi, double value, bool immediate = true) {
    multi.SetValue(value);
    multi.Apply(false, immediate);
}

// A lock held on a thread of its own, as a loader holds it, for up to the
// tests' patience or until Release; made once the lock is held.
class LoaderHold {
public:
    LoaderHold(std::function<void()> enter, std::function<void()> leave)
        : thread_([this, enter = std::move(enter), leave = std::move(leave)] {
              enter();
              held_ = true;
              lh::test::WaitUntil([this] { return release_.load(); });
              released_ = true;
              leave();
          }) {
        while (!held_) {
            std::this_thread::yield();
        }
    }
    ~LoaderHold() { Release(); }
    LoaderHold(const LoaderHold&) = delete;
    LoaderHold& operator=(const LoaderHold&) = delete;
    void Release() {
        release_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Whether the loader let go (before Release: the patience ran out).
    bool Released() const { return released_; }

private:
    std::atomic<bool> held_{false}, release_{false}, released_{false};
    std::thread thread_;  // last: starts once the flags are made
};

}  // namespace

TEST(MultiParameters, StepCountQuantisesTheValue) {
    ModulationRig rig;
    rig.Link(0, 0);
    rig.Multi(0).StepCountItem().Value().SetValue(5);
    SetAndApply(rig.Multi(0), 0.3);
    EXPECT_DOUBLE_EQ(rig.Target(0), 0.25);
}

TEST(MultiParameters, BanksBlendByPosition) {
    struct Case {
        const char* what;
        bool cyclic, interpolate, stepped;
        int32_t steps;
        double power, value, expected;
    };
    const Case cases[] = {
        {"first bank", false, true, false, 1, 1.0, 0.0, 0.1},
        {"mean of banks 1 and 2", false, true, false, 1, 1.0, 0.5, 0.45},
        {"last bank", false, true, false, 1, 1.0, 1.0, 0.9},
        {"nearest bank, ties to even", false, false, false, 1, 1.0, 0.5, 0.6},
        {"nearest bank, a tie rounds down to the even one", true, false, false, 1, 1.0, 0.625, 0.6},
        {"nearest bank, a tie at the end wraps to the first", true, false, false, 1, 1.0, 0.875, 0.1},
        {"nearest bank below a half", false, false, false, 1, 1.0, 0.45, 0.3},
        {"nearest bank above a half", false, false, false, 1, 1.0, 0.55, 0.6},
        {"stepped-continuous, one step: nearest", false, true, true, 1, 1.0, 0.5, 0.6},
        {"stepped-continuous, three steps: mean", false, true, true, 3, 1.0, 0.5, 0.45},
        {"cyclic: last into first", true, true, false, 1, 1.0, 0.875, 0.5},
        {"cyclic: the end is the first again", true, true, false, 1, 1.0, 1.0, 0.1},
        {"bank power", false, true, false, 1, 2.0, 1.0, 0.81},
    };
    for (const Case& c : cases) {
        ModulationRig rig;
        YMultiParameter& multi = rig.Multi(0);
        multi.SetMode(YMultiParameter::kBanks);
        multi.SetCyclic(c.cyclic);
        multi.SetAllowSteppedContinuous(c.stepped);
        multi.StepCountItem().Value().SetValue(c.steps);
        multi.SetBankValuePower(c.power);
        YMultiParameterLink& link = rig.Link(0, 0);
        FillBanks(link);
        link.SetInterpolate(c.interpolate);
        SetAndApply(multi, c.value);
        EXPECT_NEAR(rig.Target(0), c.expected, 1e-12) << c.what;
    }
}

// Links of one list each blend their own banks by their own interpolation
// switch, shaped or not, exactly as one link alone does; the pad inside
// its corners weighs all four.
TEST(MultiParameters, ManyLinksBlendTheirOwnBanks) {
    for (bool shaped : {false, true}) {
        ModulationRig rig(3, 2);
        YMultiParameter& multi = rig.Multi(0);
        multi.SetMode(YMultiParameter::kBanks);
        for (int32_t i = 0; i < 3; ++i) {
            YMultiParameterLink& link = rig.Link(0, i);
            FillBanks(link);
            link.SetBank(1, link.GetBank(1) + 0.05 * i);
            link.SetInterpolate(i != 1);
            link.SetShapeEnabled(shaped && i != 1);
            if (shaped) {
                link.Shape().SetLine(0.8, 0.15);
                link.RebuildShape();
            }
        }
        for (double s : {0.0, 0.2, 0.3, 0.5, 0.6, 1.0}) {
            SetAndApply(multi, s);
            for (int32_t i = 0; i < 3; ++i) {
                EXPECT_EQ(rig.Target(i), multi.GetLinkValueAt(multi.GetBankLink(i), s))
                    << "link " << i << " at " << s << (shaped ? ", shaped" : "");
            }
        }
    }
    ModulationRig rig(2, 2);
    YMultiParameter& pad = rig.Multi(0);
    pad.SetMode(YMultiParameter::kBanks);
    pad.SetXYPad(true);
    for (int32_t i = 0; i < 2; ++i) {
        FillBanks(rig.Link(0, i));
        pad.GetBankLink(i).SetBank(3, 0.5 * i);
    }
    pad.SetValue(0.25);
    rig.Multi(1).SetValue(0.6);  // y is 1 - 0.6
    ASSERT_TRUE(pad.Apply(false, true));
    for (int32_t i = 0; i < 2; ++i) {
        const double* b = pad.GetBankLink(i).Banks();
        const double x = 0.25, y = 0.4;
        EXPECT_NEAR(rig.Target(i), b[0] * (1 - y) * (1 - x) + b[1] * (1 - y) * x + b[2] * (1 - x) * y + b[3] * x * y,
                    1e-12)
            << "link " << i;
    }
}

// Banks and the pad write each target exactly what the target's own
// modulated write gives for the link's blend, however many links (two at a
// time and an odd one left), whichever links interpolate, at a bank (no
// fraction) or between two, with bank values past either end, -0, NaN or
// the smallest number, into targets of any bounds (reversed too); with every
// target a kept cell and with one that runs handlers of its own, from the
// start or attached once the blends ran (the clamped form decided again).
TEST(MultiParameters, EveryBankBlendWritesWhatTheTargetsOwnWriteGives) {
    const double specials[] = {0.2,   0.9,    1.0, 0.0,    -0.0,         1.5,         -0.25,
                               0.999, 5e-324, 0.7, 1e-300, std::nan(""), 1.0 - 1e-16, 0.45};
    const int32_t kinds = int32_t(std::size(specials));
    struct Bounds {
        double min, max;
    };
    const Bounds bounds[] = {{0.0, 1.0}, {-2.0, 6.0}, {3.0, -1.0}, {0.25, 0.5}};
    struct Case {
        const char* what;
        int32_t links;
        int32_t banks;  // with pad, the four corners
        bool pad;
        int32_t stepped;    // the link that takes its nearest bank (-1: none)
        bool handlers;      // the last target runs value-applied handlers
        bool late = false;  // attached after the first blends ran
    };
    const Case cases[] = {
        {"one link", 1, 128, false, -1, false},
        {"a pair", 2, 128, false, -1, false},
        {"pairs and one left", 5, 128, false, -1, false},
        {"a stepped link in the second pair", 5, 128, false, 2, false},
        {"a stepped link first", 4, 5, false, 0, false},
        {"a target with handlers", 5, 128, false, -1, true},
        {"pad, one link", 1, 4, true, -1, false},
        {"pad, pairs and one left", 5, 4, true, -1, false},
        {"pad, a target with handlers", 4, 4, true, -1, true},
        {"a target given handlers later", 5, 128, false, -1, true, true},
        {"pad, a target given handlers later", 5, 4, true, -1, true, true},
    };
    struct Applied : YTrackedObject {
        void On(YEventPayload*) { ++heard; }
        int heard = 0;
    } applied;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModulationRig rig(c.links, 2);
        YMultiParameter& multi = rig.Multi(0);
        multi.SetMode(YMultiParameter::kBanks);
        multi.SetBankCount(c.banks);
        multi.SetXYPad(c.pad);
        std::vector<std::unique_ptr<YDoubleParameterItem>> twins;
        for (int32_t i = 0; i < c.links; ++i) {
            YMultiParameterLink& link = rig.Link(0, i);
            for (int32_t k = 0; k < YMultiParameterLink::kBankValues; ++k) {
                link.SetBank(k, specials[(k * 5 + i * 3) % kinds]);
            }
            link.SetInterpolate(i != c.stepped);
            const Bounds& b = bounds[i % std::size(bounds)];
            rig.items[i]->Value().SetRange(b.min, b.max);
            twins.push_back(std::make_unique<YDoubleParameterItem>(YRange{0.0, 0.0, 1.0}));
            twins.back()->Value().SetRange(b.min, b.max);
        }
        if (c.handlers && !c.late) {
            rig.items[c.links - 1]->ValueAppliedEvent().Connect(&applied, &Applied::On);
        }
        const double y = 0.6;
        rig.Multi(1).SetValue(y);
        for (double s : {0.0, 0.25, 0.3, 0.5, 0.75, 0.9, 1.0}) {
            if (c.late && s == 0.5) {
                rig.items[c.links - 1]->ValueAppliedEvent().Connect(&applied, &Applied::On);
            }
            SetAndApply(multi, s);
            for (int32_t i = 0; i < c.links; ++i) {
                YMultiParameterLink& link = multi.GetBankLink(i);
                double blend = 0.0;
                if (c.pad) {
                    // The corners weighed by x and 1 - y, summed in pairs.
                    const double x = s, v = 1.0 - y;
                    const double w[4] = {(1.0 - v) * (1.0 - x), (1.0 - v) * x, (1.0 - x) * v, x * v};
                    const double* b = link.Banks();
                    blend = ((0.0 + b[0] * w[0]) + (0.0 + b[1] * w[1])) + ((0.0 + b[2] * w[2]) + (0.0 + b[3] * w[3]));
                } else {
                    blend = multi.GetLinkValueAt(link, s);
                }
                twins[i]->WriteModulated(blend);
                SCOPED_TRACE(testing::Message() << "link " << i << " at " << s << ", blend " << blend);
                EXPECT_EQ(std::bit_cast<uint64_t>(rig.items[i]->Value().Get()),
                          std::bit_cast<uint64_t>(twins[i]->Value().Get()));
                EXPECT_EQ(std::bit_cast<uint64_t>(rig.items[i]->GetTarget()),
                          std::bit_cast<uint64_t>(twins[i]->GetTarget()));
            }
        }
        if (c.handlers) {
            EXPECT_GT(applied.heard, 0) << "the target's own write ran its handlers";
            applied.heard = 0;
        }
    }
}

TEST(MultiParameters, PadBlendsCornersWithTheNextMultiParameterAsY) {
    struct Case {
        double x, y;
        int32_t bank;
    };
    const Case cases[] = {{0.0, 1.0, 0}, {1.0, 1.0, 1}, {0.0, 0.0, 2}, {1.0, 0.0, 3}};
    for (const Case& c : cases) {
        ModulationRig rig;
        YMultiParameter& pad = rig.Multi(0);
        pad.SetMode(YMultiParameter::kBanks);
        pad.SetXYPad(true);
        YMultiParameterLink& link = rig.Link(0, 0);
        FillBanks(link);
        rig.Link(1, 1).ValueItem().Value().SetValue(0.5);  // Y's own link
        pad.SetValue(c.x);
        rig.Multi(1).SetValue(c.y);
        EXPECT_TRUE(rig.Multi(1).Apply(false, true));  // Y applies the pad
        EXPECT_NEAR(rig.Target(0), link.Banks()[c.bank], 1e-12);
        EXPECT_EQ(rig.Target(1), 0.0) << "Y drives none of its own links";
    }
}

TEST(MultiParameters, TriggerRandomizerDrawsPerLinkOnRisingEdgesOnly) {
    ModulationRig rig(8);
    YMultiParameter& multi = rig.Multi(0);
    multi.SetMode(YMultiParameter::kTrigger);
    multi.SetRandomizer(true);
    for (int32_t p = 0; p < 8; ++p) {
        rig.Link(0, p);
    }
    rig.UpdateMultiParametersActive();
    rig.Block(480);  // armed at 0
    multi.SetValue(1.0);
    rig.Block(480);
    std::set<double> drawn;
    for (int32_t p = 0; p < 8; ++p) {
        drawn.insert(rig.Target(p));
    }
    EXPECT_EQ(drawn.size(), 8u);
    const double kept = rig.Target(0);
    rig.Block(480);  // the pulse falls back: no edge
    EXPECT_EQ(rig.Target(0), kept);
    rig.replaying = true;
    multi.SetValue(1.0);
    rig.Block(480);
    rig.Block(480);
    EXPECT_EQ(rig.Target(0), kept) << "nothing randomizes while undo replays";
}

TEST(MultiParameters, DependantsReapplyAndMutualPairsStopAfterOneRound) {
    ModulationRig rig;
    rig.Link(0, 0);
    YMultiParameterLink& reader = rig.Link(1, 1);
    reader.SetExpressionEnabled(true);
    reader.SetExpressionText(YString::Literal("x*mp1"));
    reader.CompileExpression();
    rig.Multi(1).RegisterControllers();
    rig.Multi(1).SetValue(1.0);
    SetAndApply(rig.Multi(0), 0.4);
    EXPECT_NEAR(rig.Target(1), 0.4, 1e-12);
    // MultiParameter 1 reads 2 as well: each is applied once per change.
    YMultiParameterLink& back = rig.Link(0, 2);
    back.SetExpressionEnabled(true);
    back.SetExpressionText(YString::Literal("mp2"));
    back.CompileExpression();
    rig.Multi(0).RegisterControllers();
    SetAndApply(rig.Multi(0), 0.8);
    EXPECT_NEAR(rig.Target(1), 0.8, 1e-12);
    EXPECT_NEAR(rig.Target(2), 1.0, 1e-12);
}

TEST(MultiParameters, EnabledSwitchAndMeterModeStopApplying) {
    ModulationRig rig;
    YMultiParameter& multi = rig.Multi(0);
    rig.Link(0, 0);
    multi.EnabledItem().SetNormalizedQuiet(0.0);
    multi.SetValue(0.7);
    EXPECT_FALSE(multi.Apply(false, true));
    multi.SetFuncDisabled(true);
    EXPECT_TRUE(multi.Apply(false, true));
    EXPECT_DOUBLE_EQ(rig.Target(0), 0.7);
    multi.SetMode(YMultiParameter::kMeter);
    EXPECT_FALSE(multi.Apply(false, true));
}

TEST(MultiParameters, FreshOnesAreNotInUse) {
    ModulationRig rig;
    EXPECT_FALSE(rig.Multi(0).IsInUse());
    rig.Link(0, 0);
    EXPECT_TRUE(rig.Multi(0).IsInUse());
}

// Values from outside never index past the banks or reach a target as NaN.
TEST(MultiParameterFaults, OutsideValuesAreClampedOrRefused) {
    ModulationRig rig;
    YMultiParameter& multi = rig.Multi(0);
    for (int32_t count : {0, -3, 129, 100000}) {
        multi.SetBankCount(count);
        EXPECT_EQ(multi.GetBankCount(), YMultiParameter::kDefaultBankCount) << count;
        EXPECT_EQ(multi.BankNames().GetCount(), YMultiParameter::kDefaultBankCount);
    }
    multi.SetBankCount(128);
    EXPECT_EQ(multi.GetBankCount(), 128);
    multi.SetMode(YMultiParameter::kBanks);
    YMultiParameterLink& link = rig.Link(0, 0);
    link.SetBank(127, 0.77);
    EXPECT_DOUBLE_EQ(multi.GetLinkValueAt(link, 50.0), 0.77);
    EXPECT_DOUBLE_EQ(multi.GetLinkValueAt(link, std::nan("")), 0.5);
    multi.SetValue(0.25);
    multi.SetValue(std::nan(""));
    EXPECT_DOUBLE_EQ(multi.ValueItem().GetTarget(), 0.25);
    multi.SetValue(7.0);
    EXPECT_DOUBLE_EQ(multi.ValueItem().GetTarget(), 1.0);
    multi.ValueItem().SetNormalized(std::nan(""));  // as a host would
    EXPECT_FALSE(std::isnan(rig.Target(0)));
    multi.SetBankCount(1);  // a span of 0 gives bank 0, no division
    EXPECT_DOUBLE_EQ(multi.GetLinkValueAt(link, 0.7), 0.5);
}

TEST(MultiParameterBlocks, GlideMovesAtSpeedAndImmediateJumps) {
    ModulationRig rig;
    YMultiParameter& multi = rig.Multi(0);
    rig.Link(0, 0);
    multi.SpeedItem().Value().SetValue(0.5);
    SetAndApply(multi, 0.0);
    rig.UpdateMultiParametersActive();
    multi.SetValue(1.0);
    multi.Apply(false, false);
    EXPECT_DOUBLE_EQ(rig.Target(0), 0.0) << "the glide carries it, not the change";
    for (int32_t block = 1; block <= 50; ++block) {
        rig.Block(480);
        ASSERT_NEAR(rig.Target(0), std::min(1.0, 0.02 * block), 1e-9) << block;
    }
    EXPECT_FALSE(multi.NeedsProcessing());
    multi.SetValue(0.2);
    multi.Apply(false, true);
    EXPECT_DOUBLE_EQ(rig.Target(0), 0.2);
}

TEST(MultiParameterBlocks, SwitchAndTriggerRamps) {
    ModulationRig rig;
    YMultiParameter& multi = rig.Multi(0);
    rig.Link(0, 0);
    multi.SetMode(YMultiParameter::kSwitch);
    multi.SwitchTimeItem().Value().SetValue(1.0);
    rig.UpdateMultiParametersActive();
    multi.SetValue(0.7);
    rig.Block(4800);
    EXPECT_DOUBLE_EQ(multi.ValueItem().GetTarget(), 1.0) << "snaps to the end";
    EXPECT_NEAR(rig.Target(0), 0.1, 1e-12);
    for (int32_t i = 0; i < 4; ++i) {
        rig.Block(4800);
    }
    EXPECT_NEAR(rig.Target(0), 0.5, 1e-12);
    multi.SetValue(0.2);  // turns round where it stands
    rig.Block(4800);
    EXPECT_DOUBLE_EQ(multi.ValueItem().GetTarget(), 0.0);
    EXPECT_NEAR(rig.Target(0), 0.4, 1e-12);

    multi.SetMode(YMultiParameter::kTrigger);
    multi.SwitchTimeItem().Value().SetValue(0.0);
    multi.ResetProcessingState();
    multi.SetValue(1.0);
    rig.Block(480);
    EXPECT_DOUBLE_EQ(rig.Target(0), 1.0) << "the top of the pulse";
    EXPECT_DOUBLE_EQ(multi.ValueItem().GetTarget(), 0.0) << "the value is back at min";
    rig.Block(480);
    EXPECT_DOUBLE_EQ(rig.Target(0), 0.0);
    EXPECT_FALSE(multi.IsRampActive());
}

TEST(MultiParameterBlocks, MeterFollowsItsSourceBetweenValueAndMax) {
    struct Case {
        double target, expected;
    };
    for (const Case& c : {Case{0.4, 0.5}, Case{0.1, 0.0}, Case{0.9, 1.0}}) {
        ModulationRig rig;
        YMultiParameter& multi = rig.Multi(0);
        multi.SetMode(YMultiParameter::kMeter);
        YMultiParameterLink& link = rig.Link(0, 0);
        link.ValueItem().Value().SetValue(0.2);
        link.ValueItem().SyncTarget();
        link.MaxValueItem().Value().SetValue(0.6);
        link.MaxValueItem().SyncTarget();
        rig.UpdateMultiParametersActive();
        rig.items[0]->SetNormalizedQuiet(c.target);
        rig.Block(64);
        EXPECT_NEAR(multi.ValueItem().Value().Get(), c.expected, 1e-12) << c.target;
    }
}

TEST(MultiParameterBlocks, ActivityNeedsLinksAndSomethingThatMoves) {
    ModulationRig rig;
    rig.Multi(0).SetMode(YMultiParameter::kTrigger);
    EXPECT_FALSE(rig.ComputeMultiParametersActive()) << "no links, never";
    rig.Link(0, 0);
    EXPECT_TRUE(rig.ComputeMultiParametersActive()) << "a trigger with a link, always";
    rig.Multi(0).SetMode(YMultiParameter::kNormal);
    EXPECT_FALSE(rig.ComputeMultiParametersActive());
    rig.Multi(0).SpeedItem().Value().SetValue(0.1);
    EXPECT_TRUE(rig.ComputeMultiParametersActive());
}

// The audio thread neither allocates nor waits: a list a loader holds makes
// the block leave the application to the next one.
TEST(MultiParameterBlocks, BlocksNeitherAllocateNorWaitForTheListLock) {
    ModulationRig rig;
    YMultiParameter& multi = rig.Multi(0);
    for (int32_t p = 0; p < 3; ++p) {
        YMultiParameterLink& link = rig.Link(0, p);
        link.SetExpressionEnabled(true);
        link.SetExpressionText(YString::Literal("x*x"));
        link.CompileExpression();
    }
    multi.SpeedItem().Value().SetValue(1.0);
    rig.Multi(1).SetMode(YMultiParameter::kMeter);
    rig.Link(1, 3);
    rig.UpdateMultiParametersActive();
    multi.SetValue(1.0);
    {
        lh::test::AllocationCounter counter;
        for (int32_t i = 0; i < 10; ++i) {
            rig.Block(480);
        }
        EXPECT_EQ(counter.Count(), 0);
    }
    const double before = rig.Target(0);
    std::atomic<bool> held{false};
    std::thread holder([&] {
        multi.ListLock().Lock();
        held = true;
        while (held) {
            std::this_thread::yield();
        }
        multi.ListLock().Unlock();
    });
    while (!held) {
        std::this_thread::yield();
    }
    rig.Block(480);
    EXPECT_EQ(rig.Target(0), before) << "busy: nothing written";
    held = false;
    holder.join();
    rig.Block(480);
    EXPECT_GT(rig.Target(0), before) << "the next block catches up";
}

namespace {

class CountingOwner : public YStorable {
public:
    void MarkParametersChanged() override { ++marks; }
    int marks = 0;
};

// Links switched off leave fewer copies than links: filling them again on
// the audio thread (after any link setting moved) must neither give back
// the room made for every link, which is an allocation there, nor leave too
// little room for the next fill, which would send every later application
// the slow way.
TEST(MultiParameterBlocks, RefillsWithLinksSwitchedOffKeepTheirRoom) {
    for (const int32_t links : {2, 3, 5, 9}) {
        for (const int32_t off : {1, 2}) {
            SCOPED_TRACE(testing::Message() << links << " links, " << off << " switched off");
            ModulationRig rig(links, 2);
            YMultiParameter& multi = rig.Multi(0);
            for (int32_t p = 0; p < links; ++p) {
                rig.Link(0, p).SetEnabled(p >= off);
            }
            multi.SpeedItem().Value().SetValue(1.0);
            rig.UpdateMultiParametersActive();
            lh::test::AllocationCounter counter;
            for (int32_t i = 0; i < 6; ++i) {
                // Every block finds the settings moved and fills again.
                multi.GetLink(links - 1).SetInverted(i % 2 != 0);
                multi.SetValue(i % 2 != 0 ? 0.9 : 0.1);
                rig.inBlock = true;
                rig.Block(480);
                rig.inBlock = false;
                EXPECT_TRUE(multi.HasWritePlan()) << "block " << i << ": the copies had room";
            }
            EXPECT_EQ(counter.Count(), 0);
        }
    }
}

// An application copies its dependants out before it applies them; one
// dependant fewer than the last time must not give back the copy's room on
// the audio thread.
TEST(MultiParameterBlocks, FewerDependantsKeepTheirCopysRoom) {
    ModulationRig rig(2, 4);
    YMultiParameter& multi = rig.Multi(0);
    rig.Link(0, 0);
    for (int32_t d = 1; d <= 3; ++d) {
        rig.Link(d, 1);
        ASSERT_TRUE(multi.AddDependant(d));
    }
    multi.SetValue(0.2);
    ASSERT_TRUE(multi.Apply(false, true));
    for (int32_t d = 3; d >= 1; --d) {
        SCOPED_TRACE(testing::Message() << d - 1 << " dependants left");
        multi.RemoveDependant(d);
        lh::test::AllocationCounter counter;
        rig.inBlock = true;
        multi.SetValue(0.1 * d);
        multi.Apply(false, true);
        rig.inBlock = false;
        EXPECT_EQ(counter.Count(), 0);
    }
}

// Dependants come and go as links are edited: however many cycles of one
// added and taken away again (each applied in between), the storage stays
// what the first cycle made, so nothing grows with the cycles and a cycle
// allocates nothing, whatever the count it crosses.
TEST(MultiParameterBlocks, DependantsAddedAndRemovedKeepTheirStorage) {
    for (const int32_t kept : {0, 1, 2, 4, 7, 16}) {
        SCOPED_TRACE(testing::Message() << kept << " dependants kept");
        ModulationRig rig(2, kept + 2);
        YMultiParameter& multi = rig.Multi(0);
        rig.Link(0, 0);
        for (int32_t d = 1; d <= kept + 1; ++d) {
            rig.Link(d, 1);
        }
        for (int32_t d = 1; d <= kept; ++d) {
            ASSERT_TRUE(multi.AddDependant(d));
        }
        const int32_t coming = kept + 1;
        auto cycle = [&](int32_t i) {
            ASSERT_TRUE(multi.AddDependant(coming));
            multi.SetValue(0.1 + 0.01 * (i % 50));
            multi.Apply(false, true);
            multi.RemoveDependant(coming);
            multi.SetValue(0.6 + 0.01 * (i % 30));
            multi.Apply(false, true);
        };
        cycle(0);
        lh::test::AllocationCounter counter;
        for (int32_t i = 1; i <= 40; ++i) {
            cycle(i);
        }
        EXPECT_EQ(counter.Count(), 0);
        EXPECT_EQ(multi.GetDependantCount(), kept);
    }
}

// A block applies its MultiParameter's dependants without waiting for the
// dependants lock, which a set-up thread holds while it adds one: free, the
// block only tries it; held, the dependants copied last time still follow
// the block's value.
TEST(MultiParameterBlocks, DependantsFollowABlockWithoutWaitingForTheirLock) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "lock held by a set-up thread" : "lock free");
        ModulationRig rig;
        YMultiParameter& source = rig.Multi(0);
        rig.Link(0, 0);
        for (int32_t d = 1; d <= 2; ++d) {
            YMultiParameterLink& reader = rig.Link(d, d);
            reader.SetExpressionEnabled(true);
            reader.SetExpressionText(YString::Literal("x*mp1"));
            reader.CompileExpression();
            rig.Multi(d).RegisterControllers();
            rig.Multi(d).SetValue(1.0);
        }
        ASSERT_EQ(source.GetDependantCount(), 2);
        // A glide short enough to reach the value within one block.
        source.SpeedItem().Value().SetValue(0.001);
        rig.UpdateMultiParametersActive();
        SetAndApply(source, 0.3);
        ASSERT_NEAR(rig.Target(2), 0.3, 1e-12);
        std::unique_ptr<LoaderHold> hold;
        if (held) {
            lh::platform::SlimRWLock& lock = source.DependantsLock();
            hold = std::make_unique<LoaderHold>([&lock] { lock.LockExclusive(); }, [&lock] { lock.UnlockExclusive(); });
        }
        source.SetValue(0.6);
        int64_t waits = 0;
        {
            lh::test::WaitCounter counter;
            rig.Block(480);
            waits = counter.CountWithin(lh::test::WaitCounter::Of(source.DependantsLock()));
        }
        const bool outwaited = hold != nullptr && hold->Released();
        hold.reset();
        ASSERT_EQ(waits, 0) << "a block may wait for the dependants lock";
        EXPECT_FALSE(outwaited) << "the block waited for the set-up thread";
        EXPECT_NEAR(rig.Target(0), 0.6, 1e-12);
        for (int32_t d = 1; d <= 2; ++d) {
            EXPECT_NEAR(rig.Target(d), 0.6, 1e-12) << "dependant " << d << " follows the block";
        }
    }
}

class TargetListener : public YTrackedObject {
public:
    void OnChange(YEventPayload*) { ++changes; }
    void OnApplied(YEventPayload* payload) {
        ++applied;
        appliedTarget = static_cast<YDoubleParameterItem*>(payload->sender)->GetTarget();
    }
    int changes = 0;
    int applied = 0;
    double appliedTarget = -1.0;
};

}  // namespace

// An application writes each target once and owes it the GUI change event
// and its owner's mark: the event stays one pending entry however many
// applications run before the GUI drains it, the owner is marked once per
// application, the applied-value handlers see the new processing value, and
// an application that changes nothing notifies nothing.
TEST(MultiParameters, WritesNotifyTheirTargetsOncePerApplication) {
    ModulationRig rig;
    YMultiParameter& multi = rig.Multi(0);
    CountingOwner owner;
    TargetListener listener;
    for (int32_t p = 0; p < 3; ++p) {
        rig.Link(0, p);
        rig.items[p]->SetOwner(&owner);
        rig.items[p]->ChangeFlags(0, YParameterItem::kMarksOwner, 0);
    }
    rig.items[0]->ChangeEvent().Connect(&listener, &TargetListener::OnChange);
    rig.items[1]->ValueAppliedEvent().Connect(&listener, &TargetListener::OnApplied);
    GetGuiEventQueue().ExecuteAll();

    const double values[] = {0.2, 0.4, 0.6, 0.8};
    for (int32_t i = 0; i < 4; ++i) {
        SetAndApply(multi, values[i]);
        EXPECT_EQ(owner.marks, i + 1) << "one mark per application";
        EXPECT_EQ(listener.applied, i + 1);
        EXPECT_DOUBLE_EQ(listener.appliedTarget, values[i]) << "handlers see the new processing value";
        EXPECT_DOUBLE_EQ(rig.items[2]->GetTarget(), values[i]);
        EXPECT_EQ(rig.items[0]->ChangeEvent().PendingCount(), 1) << "the GUI queue never grows";
    }
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(listener.changes, 1);

    SetAndApply(multi, 0.8);
    EXPECT_EQ(owner.marks, 4) << "unchanged: no mark";
    EXPECT_EQ(listener.applied, 4) << "unchanged: no applied-value handler";
    EXPECT_EQ(rig.items[0]->ChangeEvent().PendingCount(), 0) << "unchanged: no GUI event";

    SetAndApply(multi, 0.1);
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(listener.changes, 2) << "a later change posts again";
    for (int32_t p = 0; p < 3; ++p) {
        rig.items[p]->SetOwner(&rig);
    }
}

// A value change a block leaves to the tick is owed whether or not the value
// has a handler yet: one the editor connects before the tick sees it.
TEST(MultiParameterBlocks, AValueChangeLeftToTheTickReachesAHandlerConnectedBeforeIt) {
    ModulationRig rig;
    YMultiParameter& multi = rig.Multi(0);
    rig.Link(0, 0);
    rig.DeliverMultiParameterNotifications();
    ASSERT_TRUE(rig.AreNotificationsDeliveredOnTick());
    rig.inBlock = true;
    multi.SetValue(0.8);
    multi.ProcessBlock(480);
    rig.inBlock = false;
    EXPECT_DOUBLE_EQ(rig.Target(0), 0.8);
    lh::test::SeenListener value(multi.ValueItem());
    multi.ValueItem().ChangeEvent().Connect(&value, &lh::test::SeenListener::OnChange);
    rig.DeliverMultiParameterNotifications();
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(value.changes, 1);
    EXPECT_DOUBLE_EQ(value.seen, 0.8);
}

// Once the owner's tick delivers them, a block's application takes no global
// event lock: its targets' GUI change events and the MultiParameter's own
// value event wait as owed flags and the tick posts each once, showing the
// value the last block left. A tick that finds the list held by a loader
// leaves them for the next; an application on the GUI thread still posts at
// once.
TEST(MultiParameterBlocks, LeaveTheirNotificationsToTheTick) {
    const bool wasActive = IsGlobalLockActive();
    SetGlobalLockActive(true);
    ModulationRig rig;
    YMultiParameter& multi = rig.Multi(0);
    rig.Link(0, 0);
    rig.Link(0, 1);
    lh::test::SeenListener target(*rig.items[0]);
    lh::test::SeenListener value(multi.ValueItem());
    rig.items[0]->ChangeEvent().Connect(&target, &lh::test::SeenListener::OnChange);
    multi.ValueItem().ChangeEvent().Connect(&value, &lh::test::SeenListener::OnChange);
    multi.SpeedItem().Value().SetValue(0.5);
    rig.UpdateMultiParametersActive();
    rig.DeliverMultiParameterNotifications();
    ASSERT_TRUE(rig.AreNotificationsDeliveredOnTick());
    GetGuiEventQueue().ExecuteAll();

    multi.SetValue(1.0);
    // A block that waited for the global lock would not finish before the
    // holder lets go.
    EXPECT_TRUE(lh::test::FinishesWhileGlobalLockHeld([&] {
        for (int32_t i = 0; i < 3; ++i) {
            rig.Block(480);
        }
    })) << "a block waited for the global lock";
    const double reached = rig.Target(0);
    EXPECT_GT(reached, 0.5) << "the targets moved";
    EXPECT_LT(reached, 1.0) << "still gliding";
    EXPECT_EQ(rig.items[0]->ChangeEvent().PendingCount(), 0);
    EXPECT_EQ(multi.ValueItem().ChangeEvent().PendingCount(), 0);

    rig.DeliverMultiParameterNotifications();
    rig.DeliverMultiParameterNotifications();
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(target.changes, 1);
    EXPECT_DOUBLE_EQ(target.seen, reached) << "the editor sees what the blocks left";
    EXPECT_EQ(value.changes, 1);

    rig.Block(480);
    std::atomic<bool> locked{false}, done{false};
    std::thread loader([&] {
        multi.ListLock().Lock();
        locked = true;
        while (!done) {
            std::this_thread::yield();
        }
        multi.ListLock().Unlock();
    });
    while (!locked) {
        std::this_thread::yield();
    }
    rig.DeliverMultiParameterNotifications();
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(target.changes, 1) << "a busy list waits for the next tick";
    done = true;
    loader.join();
    rig.DeliverMultiParameterNotifications();
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(target.changes, 2);
    EXPECT_EQ(value.changes, 2);

    SetAndApply(multi, 0.2);
    EXPECT_EQ(rig.items[0]->ChangeEvent().PendingCount(), 1) << "the GUI thread posts at once";
    GetGuiEventQueue().ExecuteAll();
    SetGlobalLockActive(wasActive);
}

// The applications read a flat copy of the links; every change of a link's
// mapping settings, target or curve, and a link added, reaches the next
// application: each target equals the link's own mapping of the value.
TEST(MultiParameters, LinkChangesReachTheNextApplication) {
    ModulationRig rig(6, 4);
    YMultiParameter& multi = rig.Multi(0);
    for (int32_t p = 0; p < 3; ++p) {
        YMultiParameterLink& link = rig.Link(0, p);
        link.ValueItem().Value().SetValue(0.1 * (p + 1));
        link.MaxValueItem().Value().SetValue(0.9 - 0.1 * p);
        link.SetShapeEnabled(true);
    }
    struct Change {
        const char* what;
        void (*apply)(ModulationRig& rig, YMultiParameter& multi);
    };
    const Change changes[] = {
        {"nothing", [](ModulationRig&, YMultiParameter&) {}},
        {"range mode",
         [](ModulationRig&, YMultiParameter& m) { m.GetBankLink(1).SetRangeMode(YLinkTarget::kSymmetric); }},
        {"inverted", [](ModulationRig&, YMultiParameter& m) { m.GetBankLink(0).SetInverted(true); }},
        {"first range", [](ModulationRig&, YMultiParameter& m) { m.GetBankLink(2).SetUseFirstRange(true); }},
        {"range moved",
         [](ModulationRig&, YMultiParameter& m) { m.GetBankLink(0).MaxValueItem().Value().SetValue(0.4); }},
        {"curve",
         [](ModulationRig&, YMultiParameter& m) {
             YLinkTarget& link = m.GetBankLink(1);
             link.Shape().SetLine(0.0, 1.0);
             link.Shape().AddPoint(YEnvelopePoint(0.5, 0.9, 0.3));
             link.Shape().SortPoints();
             link.RebuildShape();
         }},
        {"shape off", [](ModulationRig&, YMultiParameter& m) { m.GetBankLink(0).SetShapeEnabled(false); }},
        {"expression",
         [](ModulationRig&, YMultiParameter& m) {
             YLinkTarget& link = m.GetBankLink(2);
             link.SetExpressionEnabled(true);
             link.SetExpressionText(YString::Literal("x*x"));
             link.CompileExpression();
         }},
        {"after", [](ModulationRig&, YMultiParameter& m) { m.GetBankLink(2).SetExpressionPostProcess(true); }},
        {"retargeted", [](ModulationRig&, YMultiParameter& m) { m.GetBankLink(1).SetTargetIndex(4); }},
        {"disabled", [](ModulationRig&, YMultiParameter& m) { m.GetBankLink(0).SetEnabled(false); }},
        {"added", [](ModulationRig& r, YMultiParameter&) { r.Link(0, 5).SetRangeMode(YLinkTarget::kUpwards); }},
    };
    double s = 0.15;
    for (const Change& change : changes) {
        change.apply(rig, multi);
        s += 0.13;
        std::vector<double> before(rig.items.size());
        for (size_t p = 0; p < rig.items.size(); ++p) {
            before[p] = rig.Target(int32_t(p));
        }
        SetAndApply(multi, s);
        std::vector<double> expected = before;
        for (int32_t i = 0; i < multi.GetLinkCount(); ++i) {
            YMultiParameterLink& link = multi.GetBankLink(i);
            if (link.IsEnabled()) {
                expected[link.GetTargetIndex()] = link.MapUnipolar(s, multi.GetLink(0));
            }
        }
        for (size_t p = 0; p < rig.items.size(); ++p) {
            EXPECT_NEAR(rig.Target(int32_t(p)), expected[p], 1e-12) << change.what << ", P" << p + 1;
        }
    }
}

// A list whose links all map alike runs one loop for the whole list, and
// one that does not maps link by link; each step below turns a list from
// one into the other (or into another single form) between applications,
// and the next application writes every target the bits of its link's own
// mapping.
TEST(MultiParameters, AListThatBecomesUniformOrMixedMapsByItsNewForms) {
    ModulationRig rig(4, 1);
    YMultiParameter& multi = rig.Multi(0);
    for (int32_t p = 0; p < 4; ++p) {
        YMultiParameterLink& link = rig.Link(0, p);
        link.ValueItem().Value().SetValue(0.15 * (p + 1));
        link.RangeItem().Value().SetValue(0.3 + 0.1 * p);
        link.MaxValueItem().Value().SetValue(0.95 - 0.1 * p);
    }
    const auto all = [](YMultiParameter& m, const std::function<void(YLinkTarget&)>& change) {
        for (int32_t i = 0; i < m.GetLinkCount(); ++i) {
            change(m.GetBankLink(i));
        }
    };
    struct Step {
        const char* what;
        std::function<void(YMultiParameter&)> apply;
    };
    const Step steps[] = {
        {"one form", [](YMultiParameter&) {}},
        {"one inverted", [](YMultiParameter& m) { m.GetBankLink(2).SetInverted(true); }},
        {"inverted back", [](YMultiParameter& m) { m.GetBankLink(2).SetInverted(false); }},
        {"all downwards",
         [&](YMultiParameter& m) { all(m, [](YLinkTarget& l) { l.SetRangeMode(YLinkTarget::kDownwards); }); }},
        {"the first centred, one reading its range",
         [](YMultiParameter& m) {
             m.GetBankLink(3).SetUseFirstRange(true);
             m.GetBankLink(0).SetRangeMode(YLinkTarget::kCentred);
         }},
        {"all centred",
         [](YMultiParameter& m) {
             m.GetBankLink(1).SetRangeMode(YLinkTarget::kCentred);
             m.GetBankLink(2).SetRangeMode(YLinkTarget::kCentred);
         }},
        {"one expression",
         [](YMultiParameter& m) {
             YLinkTarget& link = m.GetBankLink(1);
             link.SetExpressionEnabled(true);
             link.SetExpressionText(YString::Literal("x*x"));
             link.CompileExpression();
         }},
        {"expression off", [](YMultiParameter& m) { m.GetBankLink(1).SetExpressionEnabled(false); }},
        {"all lines",
         [&](YMultiParameter& m) {
             all(m, [](YLinkTarget& l) {
                 l.Shape().SetLine(0.8, 0.15);
                 l.RebuildShape();
                 l.SetShapeEnabled(true);
             });
         }},
        {"one curve",
         [](YMultiParameter& m) {
             YLinkTarget& link = m.GetBankLink(0);
             link.Shape().AddPoint(YEnvelopePoint(0.4, 0.9, 0.3));
             link.Shape().SortPoints();
             link.RebuildShape();
         }},
        {"the curve a line again",
         [](YMultiParameter& m) {
             YLinkTarget& link = m.GetBankLink(0);
             link.Shape().SetLine(0.8, 0.15);
             link.RebuildShape();
         }},
        {"the first out of the table", [](YMultiParameter& m) { m.GetBankLink(0).SetRangeMode(-3); }},
    };
    double s = 0.05;
    for (const Step& step : steps) {
        step.apply(multi);
        for (int round = 0; round < 2; ++round, s = std::fmod(s + 0.37, 1.0)) {
            SetAndApply(multi, s);
            for (int32_t i = 0; i < 4; ++i) {
                const double expected = multi.GetBankLink(i).MapUnipolar(s, multi.GetLink(0));
                EXPECT_EQ(std::bit_cast<uint64_t>(rig.items[i]->Value().Get()), std::bit_cast<uint64_t>(expected))
                    << step.what << ": link " << i << " at " << s;
            }
        }
    }
}

namespace {

// How a link of the mapping table shapes its value.
enum class ShapeKind { kNone, kLine, kInnerLine, kCurve };

void SetShapeKind(YLinkTarget& link, ShapeKind kind) {
    link.SetShapeEnabled(kind != ShapeKind::kNone);
    if (kind == ShapeKind::kInnerLine) {
        link.Shape().SetLine(0.8, 0.15);
    } else if (kind == ShapeKind::kCurve) {
        link.Shape().SetLine(0.0, 1.0);
        link.Shape().AddPoint(YEnvelopePoint(0.4, 0.9, 0.3));
        link.Shape().SortPoints();
    }
    link.RebuildShape();
}

uint64_t BitsOf(double x) { return std::bit_cast<uint64_t>(x); }

}  // namespace

// Every shape kind, inversion and range mode, alone in a list (one loop
// for the whole list) and side by side with the others (link by link),
// writes exactly the bits of the link's own mapping: ±0, the ends of the
// range, a tiny value, a range at its bounds, a NaN in a link's numbers and
// subnormal sources and numbers (a list of one form maps two links at a
// time, which must round as one link does; its odd number of links leaves
// the last one to the loop of one).
TEST(MultiParameters, EveryMappingFormWritesTheLinksOwnBits) {
    const ShapeKind shapes[] = {ShapeKind::kNone, ShapeKind::kLine, ShapeKind::kInnerLine, ShapeKind::kCurve};
    const int32_t modes[] = {0, 1, 2, 3, 4, 7};
    struct Numbers {
        double value, range, max;
    };
    const Numbers numbers[] = {{0.3, 0.45, 0.8},       {0.0, 1.0, 1.0},          {1.0, 0.0, 0.0},
                               {0.9, 1.0, 0.2},        {std::nan(""), 0.5, 0.7}, {2.5e-310, 1e-320, 0.5},
                               {0.6, 2.5e-310, 5e-324}};
    const double sources[] = {0.0, -0.0, 5e-324, 1e-300, 0.3, 0.5, 0.7, 1.0 - 1e-16, 1.0};
    struct Form {
        ShapeKind shape;
        int32_t mode;
        bool invert;
    };
    std::vector<Form> forms;
    for (ShapeKind shape : shapes) {
        for (int32_t mode : modes) {
            for (bool invert : {false, true}) {
                forms.push_back({shape, mode, invert});
            }
        }
    }
    const int32_t n = int32_t(std::size(numbers));
    const auto check = [&](const std::vector<Form>& listed, const char* what) {
        const int32_t links = int32_t(listed.size()) * n;
        ModulationRig rig(links, 1);
        YMultiParameter& multi = rig.Multi(0);
        for (int32_t i = 0; i < links; ++i) {
            const Form& form = listed[i / n];
            const Numbers& k = numbers[i % n];
            YLinkTarget& link = rig.Link(0, i);
            SetShapeKind(link, form.shape);
            link.SetRangeMode(form.mode);
            link.SetInverted(form.invert);
            link.ValueItem().Value().SetValue(k.value);
            link.RangeItem().Value().SetValue(k.range);
            link.MaxValueItem().Value().SetValue(k.max);
            if (std::isnan(k.value)) {
                *link.ValueItem().Value().GetTarget() = k.value;  // past the setter's refusal
            }
        }
        for (double s : sources) {
            SetAndApply(multi, s);
            for (int32_t i = 0; i < links; ++i) {
                YMultiParameterLink& link = multi.GetBankLink(i);
                const double c = link.MapUnipolar(s, multi.GetLink(0));
                ASSERT_FALSE(std::isnan(rig.Target(i)));
                EXPECT_EQ(BitsOf(rig.Target(i)), BitsOf(c))
                    << what << ": link " << i << " (shape " << int(listed[i / n].shape) << ", mode "
                    << listed[i / n].mode << ", inverted " << listed[i / n].invert << "), source " << s;
            }
        }
    };
    for (const Form& form : forms) {
        check({form}, "alone");
    }
    check(forms, "side by side");
}

// A Normal application writes each kept target exactly what the target's own
// modulated write gives for the link's mapping, whatever the target's bounds
// (wider than [0, 1], narrower, no span at all, set again between two
// applications) and whatever a link's expression makes of the value before
// or after the mapping: past either end, -0, NaN or an infinity never leave
// the target outside its bounds. A list of plain links alone (one loop for
// the whole list) and one with expressions among them alike.
TEST(MultiParameters, KeptTargetsOfAnyBoundsTakeTheirOwnWritesBits) {
    struct Bounds {
        double min, max;
    };
    const Bounds bounds[] = {{-2.0, 6.0}, {0.25, 0.5}, {0.0, 1.0}, {0.4, 0.4}, {-1e6, 1e-3}};
    const int32_t kinds = int32_t(std::size(bounds));
    struct Program {
        const char* text;  // empty: no expression
        bool after;
    };
    const Program programs[] = {{"", false},          {"x*4-1", false},      {"x*4-1", true},        {"0-x", true},
                                {"x-x", false},       {"sqrt(0-x-1)", true}, {"sqrt(0-x-1)", false}, {"1/(x-x)", true},
                                {"0-1/(x-x)", false}, {"x*x", true}};
    const double sources[] = {0.0, 1e-300, 0.3, 0.5, 0.8, 1.0};
    const auto check = [&](const std::vector<Program>& listed, const char* what) {
        SCOPED_TRACE(what);
        const int32_t links = int32_t(listed.size()) * kinds;
        ModulationRig rig(links, 1);
        YMultiParameter& multi = rig.Multi(0);
        std::vector<std::unique_ptr<YDoubleParameterItem>> twins;
        std::vector<Bounds> now;
        for (int32_t i = 0; i < links; ++i) {
            const Bounds& b = bounds[i % kinds];
            const Program& program = listed[i / kinds];
            YLinkTarget& link = rig.Link(0, i);
            link.SetRangeMode(i % 3 == 0 ? YLinkTarget::kSymmetric : YLinkTarget::kValueToMax);
            link.SetInverted(i % 2 == 1);
            link.ValueItem().Value().SetValue(0.2);
            link.MaxValueItem().Value().SetValue(0.9);
            if (program.text[0] != 0) {
                link.SetExpressionEnabled(true);
                link.SetExpressionPostProcess(program.after);
                link.SetExpressionText(YString::FromCString(program.text));
                link.CompileExpression();
            }
            // The twin starts as the rig's item does.
            twins.push_back(std::make_unique<YDoubleParameterItem>(YRange{0.0, 0.0, 1.0}));
            rig.items[i]->Value().SetRange(b.min, b.max);
            twins.back()->Value().SetRange(b.min, b.max);
            now.push_back(b);
        }
        for (int round = 0; round < 2; ++round) {
            for (double s : sources) {
                SetAndApply(multi, s);
                for (int32_t i = 0; i < links; ++i) {
                    YMultiParameterLink& link = multi.GetBankLink(i);
                    twins[i]->WriteModulated(link.MapUnipolar(s, multi.GetLink(0)));
                    const double value = rig.items[i]->Value().Get();
                    const double target = rig.items[i]->GetTarget();
                    SCOPED_TRACE(testing::Message() << "link " << i << " (\"" << listed[i / kinds].text << "\""
                                                    << (listed[i / kinds].after ? " after" : "") << ", bounds "
                                                    << now[i].min << ".." << now[i].max << "), source " << s);
                    EXPECT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(twins[i]->Value().Get()));
                    EXPECT_EQ(std::bit_cast<uint64_t>(target), std::bit_cast<uint64_t>(twins[i]->GetTarget()));
                    EXPECT_TRUE(value >= now[i].min && value <= now[i].max) << value;
                    EXPECT_TRUE(std::isfinite(target)) << target;
                }
            }
            // Bounds set again between applications are the ones written to.
            for (int32_t i = 0; i < links; ++i) {
                now[i] = bounds[(i + 1) % kinds];
                rig.items[i]->Value().SetRange(now[i].min, now[i].max);
                twins[i]->Value().SetRange(now[i].min, now[i].max);
            }
        }
    };
    check({programs[0]}, "plain links alone");
    check(std::vector<Program>(std::begin(programs), std::end(programs)), "with expressions");
}

// Banks written by the loop for the whole list carry exactly the bits of
// the link's own blend at the edges of the position: both ends, a bank's
// own position, just either side of one, the wrap of a cyclic list; one
// bank, two, four and 128; each link's interpolation switch; the list's
// interpolation off; a bank value power other than 1.
TEST(MultiParameters, BankListsWriteEachLinksOwnBlendBitForBit) {
    struct Case {
        int32_t banks;
        bool cyclic;
        bool interpolationOff;
        double power;
    };
    const Case cases[] = {{1, false, false, 1.0},   {1, true, false, 1.0},   {2, false, false, 1.0},
                          {2, true, false, 1.0},    {4, false, false, 1.0},  {4, true, false, 1.0},
                          {4, false, true, 1.0},    {4, true, true, 1.0},    {4, false, false, 2.0},
                          {128, false, false, 1.0}, {128, true, false, 1.0}, {128, true, true, 1.0},
                          {128, true, false, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.banks << " banks" << (c.cyclic ? ", cyclic" : "")
                                        << (c.interpolationOff ? ", interpolation off" : "") << ", power " << c.power);
        ModulationRig rig(3, 1);
        YMultiParameter& multi = rig.Multi(0);
        multi.SetMode(YMultiParameter::kBanks);
        multi.SetBankCount(c.banks);
        multi.SetCyclic(c.cyclic);
        multi.SetAllowSteppedContinuous(c.interpolationOff);
        multi.SetBankValuePower(c.power);
        for (int32_t i = 0; i < 3; ++i) {
            YMultiParameterLink& link = rig.Link(0, i);
            for (int32_t k = 0; k < c.banks; ++k) {
                // 0 and 1 among them, and numbers whose blend rounds.
                link.SetBank(k, k % 5 == 0 ? double((k / 5 + i) % 2) : std::fmod(0.1 * (k + 1) + 0.37 * i, 1.0));
            }
            link.SetInterpolate(i != 1);
        }
        const double span = c.cyclic ? c.banks : std::max(c.banks - 1, 1);
        std::vector<double> positions = {0.0, 1e-300, 0.5, 0.875, std::nextafter(1.0, 0.0), 1.0};
        for (double k : {1.0, span - 1.0}) {
            const double at = k / span;
            positions.insert(positions.end(), {at, std::nextafter(at, 0.0), std::nextafter(at, 1.0)});
        }
        for (double s : positions) {
            SetAndApply(multi, s);
            for (int32_t i = 0; i < 3; ++i) {
                const double expected = lh::parameters::Clamp01(multi.GetLinkValueAt(multi.GetBankLink(i), s));
                EXPECT_EQ(std::bit_cast<uint64_t>(rig.items[i]->Value().Get()), std::bit_cast<uint64_t>(expected))
                    << "link " << i << " at " << s;
            }
        }
    }
}

// The pad's corner blend for a list without shapes (one loop for the
// whole list) carries the bits of the blend a list with a shaped link goes
// through, at the corners, the edges and between, for every link.
TEST(MultiParameters, PadListsWriteEachLinksOwnBlendBitForBit) {
    const auto run = [](bool shapedNeighbour, double x, double y) {
        ModulationRig rig(3, 2);
        YMultiParameter& pad = rig.Multi(0);
        pad.SetMode(YMultiParameter::kBanks);
        pad.SetXYPad(true);
        for (int32_t i = 0; i < 3; ++i) {
            YMultiParameterLink& link = rig.Link(0, i);
            const double values[][4] = {{0.1, 0.3, 0.6, 0.9}, {0.0, 1.0, 1.0, 0.0}, {0.7, 0.7, 0.7, 0.7}};
            link.SetBanks(values[i], int32_t(std::size(values[i])));
        }
        if (shapedNeighbour) {
            YMultiParameterLink& link = pad.GetBankLink(2);
            link.SetShapeEnabled(true);
            link.Shape().SetLine(0.0, 1.0);
            link.RebuildShape();
        }
        pad.SetValue(x);
        rig.Multi(1).SetValue(1.0 - y);
        EXPECT_TRUE(pad.Apply(false, true));
        return std::pair{rig.items[0]->Value().Get(), rig.items[1]->Value().Get()};
    };
    const double edges[] = {0.0, 1e-300, 0.3, 0.5, std::nextafter(1.0, 0.0), 1.0};
    for (double x : edges) {
        for (double y : edges) {
            const auto alone = run(false, x, y);
            const auto general = run(true, x, y);
            EXPECT_EQ(std::bit_cast<uint64_t>(alone.first), std::bit_cast<uint64_t>(general.first))
                << "x " << x << ", y " << y;
            EXPECT_EQ(std::bit_cast<uint64_t>(alone.second), std::bit_cast<uint64_t>(general.second))
                << "x " << x << ", y " << y;
        }
    }
}

// A host's change fired inside a block applies on the audio thread: a list
// a loader holds is not waited for, and the next block applies the value.
TEST(MultiParameterBlocks, AnApplicationInsideABlockNeverWaitsForTheList) {
    ModulationRig rig;
    YMultiParameter& multi = rig.Multi(0);
    rig.Link(0, 0);
    LoaderHold loader([&] { multi.ListLock().Lock(); }, [&] { multi.ListLock().Unlock(); });
    rig.inBlock = true;
    multi.SetValue(0.7);
    EXPECT_FALSE(multi.Apply(false, true));
    EXPECT_FALSE(loader.Released()) << "the application waited for the loader";
    loader.Release();
    EXPECT_EQ(rig.Target(0), 0.0);
    rig.Block(480);
    EXPECT_DOUBLE_EQ(rig.Target(0), 0.7) << "the next block applies it";
    rig.inBlock = false;
}

namespace {

// The rig whose list can come out with its first two parameters swapped.
class SwappingRig : public ModulationRig {
public:
    bool swapped = false;

protected:
    void BuildParameterList() override {
        if (!swapped) {
            ModulationRig::BuildParameterList();
            return;
        }
        AddParameter(items[1].get(), YString());
        AddParameter(items[0].get(), YString());
        for (size_t i = 2; i < items.size(); ++i) {
            AddParameter(items[i].get(), YString());
        }
        for (auto& multi : multiParameters) {
            AddParameter(&multi->ValueItem(), YString());
        }
    }
};

}  // namespace

// An application writes the item its link's index names in the list as it
// stands: after a relist that moved the records, a link that keeps its index
// writes the item now under it, and one worked out again follows its
// parameter; the item found before the relist is never written behind the
// list's back.
TEST(MultiParameters, ARelistedListIsWrittenAsItNowStands) {
    for (bool resolve : {false, true}) {
        SCOPED_TRACE(resolve ? "link worked out again" : "link keeps its index");
        SwappingRig rig;
        YMultiParameter& multi = rig.Multi(0);
        YMultiParameterLink& link = rig.Link(0, 0);
        SetAndApply(multi, 0.3);
        EXPECT_DOUBLE_EQ(rig.Target(0), 0.3);
        EXPECT_DOUBLE_EQ(rig.Target(1), 0.0);

        rig.swapped = true;
        rig.RelistParameters(false);
        ASSERT_EQ(rig.GetParameter(0).item, rig.items[1].get());
        if (resolve) {
            link.ResolveTarget();
            ASSERT_EQ(link.GetTargetIndex(), 1);
        }
        SetAndApply(multi, 0.7);
        EXPECT_DOUBLE_EQ(rig.Target(0), resolve ? 0.7 : 0.3) << "P1";
        EXPECT_DOUBLE_EQ(rig.Target(1), resolve ? 0.0 : 0.7) << "P2";

        // Back to the first order.
        rig.swapped = false;
        rig.RelistParameters(false);
        SetAndApply(multi, 0.9);
        EXPECT_DOUBLE_EQ(rig.Target(resolve ? 1 : 0), 0.9);
    }
}

// A link's program being swapped (its expression lock held by a loader) is
// never waited for on the audio thread: an application with the program
// before or after the mapping writes nothing, a meter reading its source
// through the program leaves its value, and the next block, once the swap is
// over, does the work through the program. With programs on several links,
// the last one's swap leaves the earlier links' targets unwritten too.
TEST(MultiParameterBlocks, TheAudioThreadNeverWaitsForAnExpressionSwap) {
    struct Case {
        const char* what;
        bool post;
        bool meter;
        int32_t links;  // each with the program; the last one's is swapped
    };
    const Case cases[] = {
        {"program before the mapping", false, false, 1},
        {"program after the mapping", true, false, 1},
        {"meter through the program", false, true, 1},
        {"programs on three links before the mapping", false, false, 3},
        {"programs on three links after the mapping", true, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModulationRig rig;
        YMultiParameter& multi = rig.Multi(0);
        if (c.meter) {
            multi.SetMode(YMultiParameter::kMeter);
        }
        for (int32_t i = 0; i < c.links; ++i) {
            YMultiParameterLink& link = rig.Link(0, i);
            link.SetExpressionEnabled(true);
            link.SetExpressionPostProcess(c.post);
            link.SetExpressionText(YString::Literal("x*x"));
            link.CompileExpression();
        }
        YMultiParameterLink& link = multi.GetBankLink(c.links - 1);
        rig.UpdateMultiParametersActive();
        if (c.meter) {
            link.ValueItem().Value().SetValue(0.0);
            link.ValueItem().SyncTarget();
            link.MaxValueItem().Value().SetValue(1.0);
            link.MaxValueItem().SyncTarget();
            rig.items[0]->SetNormalizedQuiet(0.5);
        }
        LoaderHold loader([&] { link.ExpressionLock().Enter(); }, [&] { link.ExpressionLock().Leave(); });
        rig.inBlock = true;
        if (c.meter) {
            const double before = multi.ValueItem().Value().Get();
            rig.Block(64);
            EXPECT_EQ(multi.ValueItem().Value().Get(), before) << "no reading without the program";
        } else {
            multi.SetValue(0.5);
            EXPECT_FALSE(multi.Apply(false, true));
            for (int32_t i = 0; i < c.links; ++i) {
                EXPECT_EQ(rig.Target(i), 0.0) << "nothing is written without the program, target " << i;
            }
        }
        EXPECT_FALSE(loader.Released()) << "the audio thread waited for the swap";
        loader.Release();
        rig.Block(64);
        rig.inBlock = false;
        if (c.meter) {
            EXPECT_NEAR(multi.ValueItem().Value().Get(), 0.25, 1e-12) << "the next block reads it";
        } else {
            for (int32_t i = 0; i < c.links; ++i) {
                EXPECT_NEAR(rig.Target(i), multi.GetBankLink(i).MapUnipolar(0.5, multi.GetLink(0)), 1e-12)
                    << "the next block applies it, target " << i;
                EXPECT_NE(rig.Target(i), 0.5) << "through the program";
            }
        }
    }
}

TEST(MultiParameterBlocks, ATriggerDrawFoundBusyIsDrawnByTheNextBlock) {
    struct Case {
        const char* what;
        bool post;
    };
    // The pulse rises and falls back within two blocks: the retry finds it
    // low already.
    const Case cases[] = {
        {"program before the mapping", false},
        {"program after the mapping", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModulationRig rig(2);
        YMultiParameter& multi = rig.Multi(0);
        multi.SetMode(YMultiParameter::kTrigger);
        multi.SetRandomizer(true);
        YMultiParameterLink& link = rig.Link(0, 0);
        rig.Link(0, 1);
        link.SetExpressionEnabled(true);
        link.SetExpressionPostProcess(c.post);
        link.SetExpressionText(YString::Literal("x"));
        link.CompileExpression();
        rig.UpdateMultiParametersActive();
        rig.inBlock = true;
        multi.SetValue(0.0);
        rig.Block(480);  // armed at 0
        rig.Block(480);
        const double before0 = rig.Target(0);
        const double before1 = rig.Target(1);
        {
            LoaderHold loader([&] { link.ExpressionLock().Enter(); }, [&] { link.ExpressionLock().Leave(); });
            multi.SetValue(1.0);
            rig.Block(480);
            EXPECT_FALSE(loader.Released()) << "the audio thread waited for the swap";
            EXPECT_EQ(rig.Target(0), before0) << "nothing is drawn without the program";
            EXPECT_EQ(rig.Target(1), before1);
        }
        rig.Block(480);
        EXPECT_NE(rig.Target(0), before0) << "the next block draws";
        EXPECT_NE(rig.Target(1), before1);
        const double drawn = rig.Target(0);
        for (int32_t b = 0; b < 20; ++b) {
            rig.Block(480);
        }
        rig.inBlock = false;
        EXPECT_EQ(rig.Target(0), drawn) << "one rising edge draws once";
    }
}

namespace {

// A target that runs a hook the first time it is read once armed: it puts a
// set-up thread's step (a program swap) at an exact point of an application.
class HookedItem : public YDoubleParameterItem {
public:
    HookedItem() : YDoubleParameterItem(YRange{0.0, 0.0, 1.0}) {}
    double GetNormalized() const override {
        if (hook) {
            std::function<void()> run = std::move(hook);
            hook = nullptr;
            run();
        }
        return YDoubleParameterItem::GetNormalized();
    }
    mutable std::function<void()> hook;
};

// The rig's parameters P1..P3 and the hooked item "H".
class HookRig : public ModulationRig {
public:
    HookRig() : ModulationRig(3, 2) {
        hooked.Define(this, YString::Literal("H"), YString(), YString());
        RelistParameters(false);
    }
    ~HookRig() override { ClearParameters(); }
    // Link m of MultiParameter 0 to the hooked item.
    YMultiParameterLink& LinkToHooked() {
        auto* link = static_cast<YMultiParameterLink*>(Multi(0).NewLink());
        link->SetParameterName(YString::Literal("H"));
        link->ResolveTarget();
        Multi(0).AddLink(link);
        return *link;
    }
    HookedItem hooked;
};

// value 0 and max 1: the link's range passes positions unchanged.
void PlainRange(YMultiParameterLink& link) {
    link.ValueItem().Value().SetValue(0.0);
    link.ValueItem().SyncTarget();
    link.MaxValueItem().Value().SetValue(1.0);
    link.MaxValueItem().SyncTarget();
}

void SetExpression(YMultiParameterLink& link, const char* text) {
    link.SetExpressionEnabled(true);
    link.SetExpressionText(YString::Literal(text));
    link.CompileExpression();
}

}  // namespace

// A program swapped in after an application has begun but before a link's
// run has variables that were never filled: it must not run on them (its
// references would read 0). Each case swaps a link's program from within a
// read that another link's variables make, at the point the application
// has reached: with the kept link records (the record was taken from the
// program before, which read no variables), on the audio thread and off
// it, with programs on every link (the plan keeps the programs
// themselves), and in the randomised trigger (variables of every link
// filled first, the runs after). Whatever the application writes is the old program's
// result, the new one's with its variables, or nothing; the next
// application writes the new program's.
TEST(MultiParameterBlocks, AProgramSwappedInDuringAnApplicationNeverRunsUnfilled) {
    struct Case {
        const char* what;
        bool trigger;
        bool audio;
        bool every = false;  // the hooked item's link runs a program too
    };
    const Case cases[] = {
        {"kept records, audio thread", false, true},
        {"kept records, set-up thread", false, false},
        {"kept programs, audio thread", false, true, true},
        {"randomised trigger, audio thread", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HookRig rig;
        YMultiParameter& multi = rig.Multi(0);
        if (c.trigger) {
            multi.SetMode(YMultiParameter::kTrigger);
            multi.SetRandomizer(true);
        }
        // The swapped link (P1) swaps to a program reading P2; the reader
        // (P2) reads the hooked item through its variables; link 3 writes
        // the hooked item. The randomised trigger fills every link's
        // variables before the runs: the swapped link comes first, so the
        // swap lands between its variables and its run. With the records
        // each link fills and runs in turn: the reader comes first, so the
        // swap lands before the swapped link's turn, after the application
        // looked at its record.
        YMultiParameterLink* first = &rig.Link(0, c.trigger ? 0 : 1);
        YMultiParameterLink* second = &rig.Link(0, c.trigger ? 1 : 0);
        YMultiParameterLink& swapped = c.trigger ? *first : *second;
        YMultiParameterLink& reader = c.trigger ? *second : *first;
        const char* const readsP2 = c.trigger ? "p2" : "p1";
        YMultiParameterLink& hookedLink = rig.LinkToHooked();
        for (YMultiParameterLink* link : {&swapped, &reader, &hookedLink}) {
            PlainRange(*link);
        }
        // The swapped link's program first: "x*x" reads no variables, so
        // the kept record knows it needs none.
        SetExpression(swapped, c.trigger ? "x" : "x*x");
        SetExpression(reader, "p3*0+x");
        if (c.every) {
            SetExpression(hookedLink, "x*1");
        }
        rig.UpdateMultiParametersActive();
        ASSERT_EQ(rig.GetParameter(hookedLink.GetTargetIndex()).item, &rig.hooked);
        rig.inBlock = c.audio;
        if (c.trigger) {
            multi.SetValue(0.0);
            rig.Block(480);  // armed at 0
            rig.Block(480);
        } else {
            SetAndApply(multi, 0.5);
        }
        EXPECT_EQ(multi.HasExpressionPlan(), c.every);
        // P2 as the new program's variable reads it (no write has touched
        // it when an application fills).
        rig.items[1]->SetNormalizedQuiet(0.8);
        rig.items[1]->SyncTarget();
        if (c.trigger) {
            rig.items[0]->SetNormalizedQuiet(0.3);  // apart from what a draw on 0 gives
            rig.items[0]->SyncTarget();
        }
        const double before = rig.Target(0);
        rig.hooked.hook = [&] { SetExpression(swapped, readsP2); };
        if (c.trigger) {
            multi.SetValue(1.0);
            rig.Block(480);
        } else {
            SetAndApply(multi, 0.25);
        }
        ASSERT_FALSE(rig.hooked.hook) << "the swap happened";
        const double written = rig.Target(0);
        const double old = c.trigger ? -1.0 : 0.25 * 0.25;  // a draw of "x" is any number
        EXPECT_TRUE(written == before || written == old || std::fabs(written - 0.8) < 1e-12)
            << "written " << written << ": the new program ran on variables never filled";
        // The next application runs the new program on its variables (P2
        // still at 0.8 unless the reader wrote it: its program gives x).
        const double p2 = rig.Target(1);
        if (c.trigger) {
            rig.Block(480);
        } else {
            SetAndApply(multi, 0.25);
        }
        EXPECT_NEAR(rig.Target(0), c.trigger && written != before ? written : p2, 1e-12);
        rig.inBlock = false;
    }
}

// Links whose programs read alike (the same text, blanks at the ends and
// case aside) and take the one value before the mapping share one run of
// it; every other link runs its own: another text between them, a text
// that does not compile, a program after the mapping (each link's own
// value) and one drawing random numbers. Against the copies' loops, which
// run every program, each target holds the same bits, whatever the
// programs read (a target, another MultiParameter).
TEST(MultiParameters, LinksShareAProgramsRunOnlyWhereItGivesEachTheSame) {
    struct Case {
        const char* what;
        std::vector<const char*> texts;
        bool after = false;
    };
    const Case cases[] = {
        {"one text on every link", {"x*x", "x*x", "x*x", "x*x", "x*x", "x*x", "x*x", "x*x", "x*x"}},
        {"case and blanks aside", {"x*x", " X*X ", "x*x", "0.5*x", "0.5*X", "x*x", "X*x", "x*x", "x*x"}},
        {"another text between runs",
         {"x*x", "sqrt(x)", "x*x", "x*x", "sqrt(x)", "sqrt(x)", "sqrt(x)", "x*x", "sqrt(x)"}},
        {"texts that do not compile among them", {"x*x", "x*(", "x*(", "x*x", "x*x", "x*(", "x*x", "x*x", "x*x"}},
        {"programs reading a target and a MultiParameter",
         {"x*p2+mp2*(1-x)", "x*p2+mp2*(1-x)", "x*p2+mp2*(1-x)", "x*p3", "x*p3", "x*p2+mp2*(1-x)", "x*p2+mp2*(1-x)",
          "x*p2+mp2*(1-x)", "x*p2+mp2*(1-x)"}},
        {"after the mapping", {"1-x", "1-x", "1-x", "1-x", "1-x", "1-x", "1-x", "1-x", "1-x"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t n = int32_t(c.texts.size());
        ModulationRig planned(n, 2), loops(n, 2);
        for (ModulationRig* rig : {&planned, &loops}) {
            YMultiParameter& multi = rig->Multi(0);
            multi.SetApplyPlan(rig == &planned);
            rig->Multi(1).SetValue(0.35);
            for (int32_t i = 0; i < n; ++i) {
                YMultiParameterLink& link = rig->Link(0, i);
                // Each link maps the shared result through a range of its own.
                link.ValueItem().Value().SetValue(0.05 + 0.04 * i);
                link.MaxValueItem().Value().SetValue(0.95 - 0.05 * i);
                link.SetExpressionPostProcess(c.after);
                SetExpression(link, c.texts[size_t(i)]);
            }
        }
        for (double s : {0.2, 0.65, 0.9, 0.9, 0.1}) {
            SetAndApply(planned.Multi(0), s);
            SetAndApply(loops.Multi(0), s);
            ASSERT_TRUE(planned.Multi(0).HasExpressionPlan());
            for (int32_t i = 0; i < n; ++i) {
                EXPECT_EQ(BitsOf(planned.Target(i)), BitsOf(loops.Target(i)))
                    << "link " << i << " (" << c.texts[size_t(i)] << "), value " << s;
            }
        }
    }
    // Draws: one program text, but every link draws its own number.
    constexpr int32_t kDrawing = 8;
    ModulationRig rig(kDrawing, 1);
    for (int32_t i = 0; i < kDrawing; ++i) {
        YMultiParameterLink& link = rig.Link(0, i);
        PlainRange(link);
        SetExpression(link, "rand(x)");
    }
    SetAndApply(rig.Multi(0), 1.0);
    ASSERT_TRUE(rig.Multi(0).HasExpressionPlan());
    std::set<double> drawn;
    for (int32_t i = 0; i < kDrawing; ++i) {
        drawn.insert(rig.Target(i));
    }
    EXPECT_GT(drawn.size(), 1u) << "every link's program draws anew";
}

// A run shared by the links after it whose reads swap one of those links'
// program: that link runs its new program in the same application, as it
// would with no run shared, and never takes the old program's result.
TEST(MultiParameterBlocks, AProgramSwappedInByASharedRunsReadsRunsAtOnce) {
    HookRig rig;
    YMultiParameter& multi = rig.Multi(0);
    // P1, P2 and the hooked item H, each link reading H (p3) alike.
    YMultiParameterLink& first = rig.Link(0, 0);
    YMultiParameterLink& swapped = rig.Link(0, 1);
    YMultiParameterLink& hookedLink = rig.LinkToHooked();
    for (YMultiParameterLink* link : {&first, &swapped, &hookedLink}) {
        PlainRange(*link);
        SetExpression(*link, "p3*0+x");
    }
    rig.UpdateMultiParametersActive();
    SetAndApply(multi, 0.5);
    ASSERT_TRUE(multi.HasExpressionPlan());
    rig.hooked.hook = [&] { SetExpression(swapped, "0.75"); };
    SetAndApply(multi, 0.25);
    ASSERT_FALSE(rig.hooked.hook) << "the swap happened";
    EXPECT_DOUBLE_EQ(rig.Target(0), 0.25);
    EXPECT_DOUBLE_EQ(rig.Target(1), 0.75) << "the swapped link ran its new program";
    EXPECT_DOUBLE_EQ(rig.hooked.GetNormalized(), 0.25);
}

// A link added while room for the copies cannot be made is refused, and
// the list goes on writing as its links stand: the plan's storage that the
// attempt moved before it failed is never read again.
TEST(MultiParameterFaults, ALinkRefusedForWantOfRoomLeavesTheListWritingAsItStands) {
    // The copies' room comes from the aligned allocators, which a sanitizer
    // build leaves to the sanitizer: no failure can be planted there.
    if (!lh::test::CountsMalloc()) GTEST_SKIP() << "sanitizer build: malloc belongs to the sanitizer";
    int64_t failures = 0;
    for (int64_t n = 1; n < 1000; ++n) {
        ModulationRig rig(8, 1);
        YMultiParameter& multi = rig.Multi(0);
        for (int32_t p = 0; p < 5; ++p) {
            YMultiParameterLink& link = rig.Link(0, p);
            link.ValueItem().Value().SetValue(0.1 + 0.05 * p);
            link.MaxValueItem().Value().SetValue(0.9 - 0.07 * p);
        }
        // Made before the application, so that nothing it moves is newer
        // than the plan.
        auto* extra = static_cast<YMultiParameterLink*>(multi.NewLink());
        extra->SetParameterName(YString::Literal("P6"));
        extra->ResolveTarget();
        SetAndApply(multi, 0.3);
        ASSERT_TRUE(multi.HasWritePlan());
        bool triggered = false;
        {
            lh::test::AllocationFailure failure(n);
            try {
                multi.AddLink(extra);
            } catch (const std::bad_alloc&) {
            }
            triggered = failure.Triggered();
        }
        if (!triggered) {
            EXPECT_EQ(multi.GetLinkCount(), 6);
            break;
        }
        ++failures;
        ASSERT_EQ(multi.GetLinkCount(), 5) << n;
        SetAndApply(multi, 0.8);
        for (int32_t i = 0; i < multi.GetLinkCount(); ++i) {
            YMultiParameterLink& link = multi.GetBankLink(i);
            EXPECT_EQ(std::bit_cast<uint64_t>(rig.Target(link.GetTargetIndex())),
                      std::bit_cast<uint64_t>(link.MapUnipolar(0.8, multi.GetLink(0))))
                << "allocation " << n << ", P" << i + 1;
        }
    }
    EXPECT_GT(failures, 0);
}
