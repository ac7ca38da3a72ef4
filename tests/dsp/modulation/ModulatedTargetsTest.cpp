// A MultiParameter's blocks writing targets whose setters do more than set:
// an equaliser band's items (the model redesigns and tells the editor), a
// link proxy (its target sits behind the other list's lock) and another
// MultiParameter's value. The blocks never wait for the global event lock
// nor allocate, processing sees the value at once, and the targets' change
// events and the equaliser model's notification arrive at the next tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/equalizer/YSideChainSettings.h"
#include "tests/dsp/modulation/ModulationRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GuiEventWatch.h"
#include "tests/support/LockHolder.h"

namespace {

using lh::test::GlobalLockOn;
using lh::test::LockHolder;
using lh::test::MarkCountingOwner;
using lh::test::ModulationRig;
using lh::test::SeenListener;

// The rig with extra targets listed after its own parameters.
class TargetRig : public ModulationRig {
public:
    TargetRig() : ModulationRig(1, 3) {
        settings.Init(nullptr);
        settings.SideChainEq.TakeDesignPending();
        multiParameters[1]->SetExposed(true);
    }

    // Lists target (if not yet) and links MultiParameter 0 to it.
    void LinkTo(YParameterItem& target) {
        extra = FindParameterOfItem(&target) < 0 ? &target : nullptr;
        ClearParameters();
        UpdateParameterList();
        auto* link = static_cast<YMultiParameterLink*>(Multi(0).NewLink());
        link->SetParameterName(target.GetName(true));
        link->ResolveTarget();
        Multi(0).AddLink(link);
        // A glide, so that the blocks apply the value.
        Multi(0).SpeedItem().Value().SetValue(1.0);
        UpdateMultiParametersActive();
    }
    // Blocks until MultiParameter 0 has glided to its value (a few dozen),
    // on a thread the plug-in knows as its block's.
    void BlocksToTheEnd() {
        inBlock = true;
        for (int32_t i = 0; i < 1000 && Multi(0).NeedsProcessing(); ++i) {
            Block(480);
        }
        inBlock = false;
    }
    // The same while a loader holds the proxy's list (MultiParameter 1's).
    void BlocksToTheEndWithListHeld() {
        LockHolder loader(Multi(1).ListLock());
        BlocksToTheEnd();
    }
    // count blocks on the block's thread.
    void Blocks(int32_t count) {
        inBlock = true;
        for (int32_t i = 0; i < count; ++i) {
            Block(480);
        }
        inBlock = false;
    }
    // Links MultiParameter 0 to the proxy; the proxy's target.
    YParameterItem& LinkToProxy() {
        LinkTo(Proxy());
        return Multi(1).GetLink(0).ValueItem();
    }
    // The GUI tick: owed notifications delivered, the queue run.
    void Tick() {
        DeliverMultiParameterNotifications();
        GetGuiEventQueue().ExecuteAll();
    }
    lh::dsp::YEqBandParameters& Band(int32_t i) { return *settings.SideChainEq.bandItems.sets[i]; }
    YLinkProxyParameter& Proxy() {
        // The proxy shows MultiParameter 1's first link, to P1.
        if (Multi(1).GetLinkCount() == 0) {
            Link(1, 0);
        }
        return Multi(1).GetProxies()->Get(0, YLinkProxyParameter::kValue);
    }

    lh::dsp::YSideChainSettings settings;
    YParameterItem* extra = nullptr;

protected:
    void BuildParameterList() override {
        ModulationRig::BuildParameterList();
        if (extra != nullptr) {
            AddParameter(extra, YString());
        }
    }
};

struct TargetCase {
    const char* kind;
    std::function<YParameterItem&(TargetRig&)> target;
    bool equaliser;  // the model redesigns and notifies
};

const std::vector<TargetCase>& TargetCases() {
    static const std::vector<TargetCase> cases = {
        {"equaliser gain", [](TargetRig& r) -> YParameterItem& { return r.Band(1).Gain; }, true},
        {"equaliser enable", [](TargetRig& r) -> YParameterItem& { return r.Band(1); }, true},
        {"equaliser type", [](TargetRig& r) -> YParameterItem& { return r.Band(1).Type; }, true},
        {"link proxy", [](TargetRig& r) -> YParameterItem& { return r.Proxy(); }, false},
        {"MultiParameter value", [](TargetRig& r) -> YParameterItem& { return r.Multi(2).ValueItem(); }, false},
    };
    return cases;
}

// Where the write goes: the far end of the target's range from where it
// stands, so that every kind changes.
double FarEnd(const YParameterItem& item) { return item.GetNormalized() > 0.5 ? 0.0 : 1.0; }

TEST(ModulatedTargets, BlocksLeaveTheSettersLockedWorkToTheTick) {
    GlobalLockOn lockOn;
    for (const TargetCase& c : TargetCases()) {
        SCOPED_TRACE(c.kind);
        TargetRig rig;
        YParameterItem& item = c.target(rig);
        rig.LinkTo(item);
        SeenListener seen(item);
        item.ChangeEvent().Connect(&seen, &SeenListener::OnChange);
        // The editor's band model listens to the equaliser's notification.
        SeenListener model(item);
        rig.settings.SideChainEq.changeEvent.Connect(&model, &SeenListener::OnChange);
        rig.DeliverMultiParameterNotifications();
        GetGuiEventQueue().ExecuteAll();
        const double to = FarEnd(item);
        rig.Multi(0).SetValue(to);
        ASSERT_EQ(rig.GetParameter(rig.Multi(0).GetLink(0).GetTargetIndex()).item, &item);

        int64_t allocations = -1;
        EXPECT_TRUE(lh::test::FinishesWhileGlobalLockHeld([&] {
            lh::test::AllocationCounter counter;
            rig.BlocksToTheEnd();
            allocations = counter.Count();
        })) << "a block waited for the global lock";
        EXPECT_EQ(allocations, 0);
        EXPECT_DOUBLE_EQ(item.GetTargetNormalized(), to) << "processing sees the value";
        EXPECT_DOUBLE_EQ(item.GetNormalized(), to);
        EXPECT_EQ(item.ChangeEvent().PendingCount(), 0) << "nothing posted by the block";
        EXPECT_EQ(rig.settings.SideChainEq.changeEvent.PendingCount(), 0);
        EXPECT_EQ(rig.settings.SideChainEq.IsDesignPending(), c.equaliser) << "the band heard of it";

        rig.DeliverMultiParameterNotifications();
        GetGuiEventQueue().ExecuteAll();
        EXPECT_EQ(seen.changes, 1);
        EXPECT_DOUBLE_EQ(seen.seen, to) << "the editor sees what the block left";
        EXPECT_EQ(model.changes, c.equaliser ? 1 : 0) << "the editor's band model refreshes";
        if (c.equaliser) {
            EXPECT_DOUBLE_EQ(model.seen, to);
        }
        rig.DeliverMultiParameterNotifications();
        GetGuiEventQueue().ExecuteAll();
        EXPECT_EQ(seen.changes, 1) << "owed once";
        EXPECT_EQ(model.changes, c.equaliser ? 1 : 0);
    }
}

// Before the plug-in's first tick a block delivers what its writes owe
// itself, but never waits for the global lock to do it: held by another
// thread, the blocks finish and the changes stay owed, then reach the
// editor through the first tick or, with no tick, through the next block
// that finds the lock free.
TEST(ModulatedTargets, BeforeTheFirstTickBlocksDeliverOnlyWhenTheGlobalLockIsFree) {
    GlobalLockOn lockOn;
    for (const bool tick : {true, false}) {
        for (const TargetCase& c : TargetCases()) {
            SCOPED_TRACE(c.kind);
            SCOPED_TRACE(tick ? "then a tick" : "then a block, no tick");
            TargetRig rig;  // never ticked
            YParameterItem& item = c.target(rig);
            rig.LinkTo(item);
            SeenListener seen(item);
            item.ChangeEvent().Connect(&seen, &SeenListener::OnChange);
            const double to = FarEnd(item);
            rig.Multi(0).SetValue(to);
            EXPECT_TRUE(lh::test::FinishesWhileGlobalLockHeld([&] { rig.BlocksToTheEnd(); }))
                << "a block waited for the global lock";
            EXPECT_DOUBLE_EQ(item.GetTargetNormalized(), to) << "processing sees the value";
            EXPECT_EQ(item.ChangeEvent().PendingCount(), 0) << "nothing posted while the lock was busy";
            double expected = to;
            if (tick) {
                rig.Tick();
            } else {
                // A move back: the next blocks apply again.
                expected = 1.0 - to;
                rig.Multi(0).SetValue(expected);
                rig.BlocksToTheEnd();
                GetGuiEventQueue().ExecuteAll();
            }
            EXPECT_GE(seen.changes, 1) << "the owed change arrived";
            EXPECT_NEAR(seen.seen, item.GetNormalized(), 1e-12) << "the editor sees what the blocks left";
            if (!tick) {
                EXPECT_NE(item.GetNormalized(), to) << "the later block moved the target";
            }
        }
    }
}

// The proxy's list held by a loader: the block neither waits for it nor
// loses the position; the tick writes it once the list is free, and the
// target's and the proxy's change events follow. A later write that finds
// the list free supersedes a left one.
TEST(ModulatedTargets, AProxyWhoseListIsHeldLeavesThePositionToTheTick) {
    GlobalLockOn lockOn;
    TargetRig rig;
    YLinkProxyParameter& proxy = rig.Proxy();
    rig.LinkTo(proxy);
    YParameterItem& target = rig.Multi(1).GetLink(0).ValueItem();
    SeenListener seenProxy(proxy);
    SeenListener seenTarget(target);
    proxy.ChangeEvent().Connect(&seenProxy, &SeenListener::OnChange);
    target.ChangeEvent().Connect(&seenTarget, &SeenListener::OnChange);
    const auto tick = [&] { rig.Tick(); };
    tick();

    rig.Multi(0).SetValue(1.0);
    {
        LockHolder loader(rig.Multi(1).ListLock());
        int64_t allocations = -1;
        {
            lh::test::AllocationCounter counter;
            rig.BlocksToTheEnd();
            allocations = counter.Count();
        }
        EXPECT_FALSE(loader.Released()) << "a block waited for the list";
        EXPECT_EQ(allocations, 0);
        if (!loader.Released()) {
            tick();
            EXPECT_EQ(seenTarget.changes, 0) << "the list is still held";
            EXPECT_EQ(seenProxy.changes, 0);
            EXPECT_DOUBLE_EQ(target.GetNormalized(), 0.0) << "not written while held";
        }
    }
    tick();
    EXPECT_DOUBLE_EQ(target.GetTargetNormalized(), 1.0) << "the tick wrote the left position";
    EXPECT_EQ(seenTarget.changes, 1);
    EXPECT_DOUBLE_EQ(seenTarget.seen, 1.0);
    EXPECT_EQ(seenProxy.changes, 1);
    EXPECT_DOUBLE_EQ(seenProxy.seen, 1.0);

    rig.Multi(0).SetValue(0.25);
    rig.BlocksToTheEndWithListHeld();
    rig.Multi(0).SetValue(0.5);
    rig.BlocksToTheEnd();
    EXPECT_DOUBLE_EQ(target.GetTargetNormalized(), 0.5);
    tick();
    EXPECT_DOUBLE_EQ(target.GetTargetNormalized(), 0.5) << "the later write holds";
    EXPECT_EQ(seenTarget.changes, 2);
    EXPECT_DOUBLE_EQ(seenTarget.seen, 0.5);
}

// A thread reading the proxy while a loader holds its list keeps the
// proxy itself busy: a block's write meanwhile is left for the tick as
// well, not lost.
TEST(ModulatedTargets, AProxyReadOnAnotherThreadLeavesTheBlocksPositionToTheTick) {
    GlobalLockOn lockOn;
    TargetRig rig;
    YParameterItem& target = rig.LinkToProxy();
    YLinkProxyParameter& proxy = rig.Proxy();
    rig.Tick();

    rig.Multi(0).SetValue(1.0);
    {
        LockHolder loader(rig.Multi(1).ListLock());
        std::atomic<bool> started{false};
        std::thread reader([&] {
            started = true;
            (void)proxy.GetNormalized();
        });
        while (!started) {
            std::this_thread::yield();
        }
        // The reader is inside the proxy, waiting for the list.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        rig.BlocksToTheEnd();
        EXPECT_FALSE(loader.Released()) << "a block waited for the list";
        loader.Release();
        reader.join();
    }
    rig.Tick();
    EXPECT_DOUBLE_EQ(target.GetTargetNormalized(), 1.0) << "the tick wrote the left position";
}

// A write that reaches the proxy's target drives the proxy's own list
// again, as any change of its link's value does: at once when the block
// finds the list free, at the tick that writes the position a held list
// left (the list applies again at the next block). Either way the list's
// target then stands where an application of that list puts it, and the
// blocks run none of it while the list is held.
TEST(ModulatedTargets, AProxyWriteDrivesItsListsLinksOnEveryRoad) {
    GlobalLockOn lockOn;
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "list held, written at the tick" : "list free, written in the block");
        TargetRig rig;
        // Exposed as the set-up does it: the list listens to its proxies.
        rig.Multi(1).SetExposed(false);
        ASSERT_TRUE(rig.Multi(1).UpdateLinkParameters(true));
        YParameterItem& target = rig.LinkToProxy();
        YParameterItem& driven = *rig.items[0];  // MultiParameter 1's link drives P1
        rig.Multi(1).Apply(false, true);
        rig.Tick();
        const double before = driven.GetTargetNormalized();

        rig.Multi(0).SetValue(1.0);
        if (held) {
            LockHolder loader(rig.Multi(1).ListLock());
            rig.BlocksToTheEnd();
            EXPECT_FALSE(loader.Released()) << "a block waited for the list";
            EXPECT_DOUBLE_EQ(driven.GetTargetNormalized(), before) << "nothing driven while the list is held";
        } else {
            rig.BlocksToTheEnd();
        }
        rig.Tick();
        ASSERT_DOUBLE_EQ(target.GetTargetNormalized(), 1.0);
        rig.Blocks(1);  // a tick's write reaches the list at the next block
        const double afterWrite = driven.GetTargetNormalized();

        rig.Multi(1).Apply(false, true);
        const double applied = driven.GetTargetNormalized();
        EXPECT_NE(applied, before) << "the link's value matters to its target";
        EXPECT_DOUBLE_EQ(afterWrite, applied) << "the list's links were driven with the new value";
    }
}

}  // namespace

namespace {

// The plug-in's tick (YAudioPluginInterface::OnTimer) delivers the owed
// notifications and runs no event queue, and nothing else drains the GUI
// queue on a timer. A position a held list left must still reach the
// list's links once the tick has written it, by the next block at the
// latest, without anyone running the GUI queue, and again at each later
// such write.
TEST(ModulatedTargets, AProxyPositionWrittenAtTheProductsTickDrivesItsListWithoutTheGuiQueue) {
    GlobalLockOn lockOn;
    TargetRig rig;
    rig.Multi(1).SetExposed(false);
    ASSERT_TRUE(rig.Multi(1).UpdateLinkParameters(true));
    YParameterItem& target = rig.LinkToProxy();
    YParameterItem& driven = *rig.items[0];
    rig.Multi(1).Apply(false, true);
    rig.Tick();
    const double before = driven.GetTargetNormalized();
    rig.Multi(0).SetValue(1.0);
    rig.BlocksToTheEndWithListHeld();
    rig.DeliverMultiParameterNotifications();  // the product's tick
    ASSERT_DOUBLE_EQ(target.GetTargetNormalized(), 1.0) << "the tick wrote the left position";
    rig.Blocks(4);
    const double reached = driven.GetTargetNormalized();
    EXPECT_NE(reached, before) << "the blocks drove the list's links";
    GetGuiEventQueue().ExecuteAll();  // what a queue run would have done
    const double applied = driven.GetTargetNormalized();
    EXPECT_DOUBLE_EQ(reached, applied) << "the list's links wait for a GUI queue run that never comes";
    rig.Multi(1).Apply(false, true);
    EXPECT_DOUBLE_EQ(reached, driven.GetTargetNormalized()) << "where an application of the list puts it";

    // A second held write: the first left nothing behind that stops it.
    rig.Multi(0).SetValue(0.0);
    rig.BlocksToTheEndWithListHeld();
    rig.DeliverMultiParameterNotifications();
    ASSERT_DOUBLE_EQ(target.GetTargetNormalized(), 0.0);
    rig.Blocks(1);
    EXPECT_DOUBLE_EQ(driven.GetTargetNormalized(), before) << "the second write drove the list too";
}

}  // namespace

namespace {

// Counts the applied-value handler's runs.
class AppliedCounter : public YTrackedObject {
public:
    void OnApplied(YEventPayload*) { ++runs; }
    int runs = 0;
};

}  // namespace

// Whatever its kind, a target takes from a MultiParameter exactly what its
// own modulated write gives for the mapped position — value, processing
// number and applied-value handler runs alike — whether the application
// writes it directly (the plain linear kinds) or through the item (curved,
// stepped and choice kinds); the ends of the range, a value between, the
// same value again, and back.
TEST(ModulatedTargets, EveryKindOfTargetTakesWhatItsOwnWriteGives) {
    static const char* const kChoices[] = {"A", "B", "C", "D", "E"};
    struct KindCase {
        const char* kind;
        std::function<std::unique_ptr<YParameterItem>()> make;
        bool direct;
    };
    const KindCase cases[] = {
        {"double",
         [] {
             return std::make_unique<YDoubleParameterItem>(YRange{0.5, -2.0, 6.0});
         },
         true},
        {"gain",
         [] {
             return std::make_unique<YGainParameterItem>(YRange{0.0, -24.0, 12.0});
         },
         true},
        {"percent",
         [] {
             return std::make_unique<YPercentParameterItem>(YRange{50.0, 0.0, 100.0});
         },
         true},
        {"log frequency",
         [] {
             return std::make_unique<YLogFrequencyParameterItem>(YRange{3.0, 1.3, 4.3});
         },
         true},
        {"log value",
         [] {
             return std::make_unique<YRangedItem<YLogValue>>(YRange{1000.0, 20.0, 20000.0});
         },
         false},
        {"ratio",
         [] {
             return std::make_unique<YRangedItem<YRatioValue>>(YRange{2.0, 1.0, 20.0});
         },
         false},
        {"time",
         [] {
             return std::make_unique<YRangedItem<YTimeValue>>(YRange{0.1, 0.0, 10.0});
         },
         false},
        {"integer", [] { return std::make_unique<YIntParameterItem>(3, -5, 20); }, false},
        {"choice", [] { return std::make_unique<YEnumParameterItem>(5, kChoices); }, false},
        {"switch", [] { return std::make_unique<YSwitchParameterItem>(); }, false},
    };
    const double positions[] = {0.0, 1.0, 0.37, 0.37, 0.81, 0.0};
    // With applied-value handlers, and without (a plain linear target is
    // then written through the cells the MultiParameter keeps of it).
    for (const bool handlers : {true, false})
        for (const KindCase& c : cases) {
            SCOPED_TRACE(c.kind);
            SCOPED_TRACE(handlers ? "applied-value handlers" : "no handlers");
            std::unique_ptr<YParameterItem> item = c.make();
            std::unique_ptr<YParameterItem> twin = c.make();
            item->Define(nullptr, YString::Literal("Kind target"), YString(), YTinyString());
            EXPECT_EQ(item->WritesLinearly(), c.direct);
            AppliedCounter itemApplied, twinApplied;
            if (handlers) {
                item->ValueAppliedEvent().Connect(&itemApplied, &AppliedCounter::OnApplied);
                twin->ValueAppliedEvent().Connect(&twinApplied, &AppliedCounter::OnApplied);
            }
            TargetRig rig;
            rig.LinkTo(*item);
            YMultiParameterLink& link = rig.Multi(0).GetBankLink(0);
            link.ValueItem().Value().SetValue(0.1);
            link.MaxValueItem().Value().SetValue(0.9);
            ASSERT_EQ(rig.GetParameter(link.GetTargetIndex()).item, item.get());
            for (double s : positions) {
                SCOPED_TRACE(s);
                rig.Multi(0).SetValue(s);
                rig.Multi(0).Apply(false, true);
                twin->WriteModulated(link.MapUnipolar(s, rig.Multi(0).GetLink(0)));
                EXPECT_EQ(item->GetNormalized(), twin->GetNormalized());
                EXPECT_EQ(item->GetTargetNormalized(), twin->GetTargetNormalized());
                if (auto* typed = dynamic_cast<YTypedParameterItem*>(item.get())) {
                    // The numbers themselves, bit for bit.
                    const auto& twinTyped = static_cast<const YTypedParameterItem&>(*twin);
                    EXPECT_EQ(typed->Value().Get(), twinTyped.Value().Get());
                    EXPECT_EQ(typed->GetTarget(), twinTyped.GetTarget());
                }
                EXPECT_EQ(itemApplied.runs, twinApplied.runs);
            }
            EXPECT_EQ(itemApplied.runs > 2, handlers) << "the positions changed the target";
        }
}

namespace {

// What a plain linear target holds after a MultiParameter wrote it, and
// where else the write was heard.
struct Heard {
    double number = 0.0;      // where the value reads its number
    double processing = 0.0;  // where processing reads the target
    uint32_t mark = 0;
    int ownerMarks = 0;
    int changes = 0;
    int applied = 0;
};

}  // namespace

// A MultiParameter keeps, for each plain linear target, where the write
// goes (the value's cell and bounds, the processing number, the change
// mark, the owner, whether the change and applied-value events have
// handlers) and writes through that without reading the item. Each of
// these moved between two applications is taken again by the second: the
// write lands in the new cell, within the new bounds, sets the new mark,
// marks the new owner and reaches the handlers connected meanwhile. The
// first application has filled the record from the old state.
TEST(ModulatedTargets, AKeptTargetIsTakenAgainWhenWhereItsWriteGoesMoves) {
    struct Elsewhere {
        double number = 0.0;
        double processing = 0.0;
        std::atomic<uint32_t> mark{0};
        MarkCountingOwner owner;
        lh::test::SeenListener* seen = nullptr;
        AppliedCounter applied;
    };
    struct MoveCase {
        const char* what;
        std::function<void(YDoubleParameterItem&, Elsewhere&)> move;
        // What the second write (position 1 of the link's range) leaves.
        std::function<void(const Heard&, YDoubleParameterItem&)> expect;
    };
    const MoveCase cases[] = {
        {"the value's number bound elsewhere",
         [](YDoubleParameterItem& item, Elsewhere& e) { item.Value().BindNumber(&e.number); },
         [](const Heard& h, YDoubleParameterItem& item) {
             EXPECT_DOUBLE_EQ(h.number, 0.9);
             EXPECT_DOUBLE_EQ(item.Value().Get(), 0.9);
         }},
        {"the processing number bound elsewhere",
         [](YDoubleParameterItem& item, Elsewhere& e) { item.BindTarget(&e.processing); },
         [](const Heard& h, YDoubleParameterItem&) { EXPECT_DOUBLE_EQ(h.processing, 0.9); }},
        {"the bounds changed", [](YDoubleParameterItem& item, Elsewhere&) { item.Value().SetRange(-2.0, 6.0); },
         [](const Heard&, YDoubleParameterItem& item) {
             EXPECT_DOUBLE_EQ(item.Value().Get(), -2.0 + 0.9 * 8.0);
             EXPECT_DOUBLE_EQ(item.GetTarget(), -2.0 + 0.9 * 8.0);
         }},
        {"a change mark given", [](YDoubleParameterItem& item, Elsewhere& e) { item.SetChangeMark(&e.mark, 0x10); },
         [](const Heard& h, YDoubleParameterItem&) { EXPECT_EQ(h.mark, 0x10u); }},
        {"another owner", [](YDoubleParameterItem& item, Elsewhere& e) { item.SetOwner(&e.owner); },
         [](const Heard& h, YDoubleParameterItem&) { EXPECT_EQ(h.ownerMarks, 1); }},
        {"a change handler connected",
         [](YDoubleParameterItem& item, Elsewhere& e) {
             item.ChangeEvent().Connect(e.seen, &lh::test::SeenListener::OnChange);
         },
         [](const Heard& h, YDoubleParameterItem&) { EXPECT_EQ(h.changes, 1); }},
        {"an applied-value handler connected",
         [](YDoubleParameterItem& item, Elsewhere& e) {
             item.ValueAppliedEvent().Connect(&e.applied, &AppliedCounter::OnApplied);
         },
         [](const Heard& h, YDoubleParameterItem&) { EXPECT_EQ(h.applied, 1); }},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.what);
        Elsewhere e;  // outlives the rig, whose items it may hold
        // The moved item is the second target, so that its owner differs
        // from the one the first target's write marked.
        ModulationRig rig(2, 2);
        YDoubleParameterItem& item = *rig.items[1];
        for (int32_t p = 0; p < 2; ++p) {
            YMultiParameterLink& link = rig.Link(0, p);
            link.ValueItem().Value().SetValue(0.1);
            link.MaxValueItem().Value().SetValue(0.9);
        }
        lh::test::SeenListener seen(item);
        e.seen = &seen;
        rig.Multi(0).SetValue(0.0);
        ASSERT_TRUE(rig.Multi(0).Apply(false, true));
        ASSERT_DOUBLE_EQ(item.Value().Get(), 0.1);
        c.move(item, e);
        rig.Multi(0).SetValue(1.0);
        ASSERT_TRUE(rig.Multi(0).Apply(false, true));
        GetGuiEventQueue().ExecuteAll();
        Heard h;
        h.number = e.number;
        h.processing = e.processing;
        h.mark = e.mark.load();
        h.ownerMarks = e.owner.marks;
        h.changes = seen.changes;
        h.applied = e.applied.runs;
        c.expect(h, item);
        // Wherever the write went, the item reads what it was given.
        EXPECT_DOUBLE_EQ(item.GetTargetNormalized(), item.GetNormalized());
    }
}

// An editor opening and closing connects and removes its controls' change
// handlers on targets while the host runs blocks: the blocks keep whether
// each target's events have handlers and take it again whenever handlers
// move, reading the handler counts while the editor changes them (a race
// the thread sanitizer reported while the count was the list's own).
TEST(ModulatedTargets, HandlersConnectedWhileBlocksRunAreTakenWithoutARace) {
    GlobalLockOn lockOn;
    ModulationRig rig(4, 1);
    for (int32_t p = 0; p < 4; ++p) {
        rig.Link(0, p);
    }
    rig.Multi(0).SpeedItem().Value().SetValue(1.0);
    rig.UpdateMultiParametersActive();
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread editor([&] {
        while (!done.load()) {
            std::vector<std::unique_ptr<SeenListener>> controls;
            for (auto& item : rig.items) {
                controls.push_back(std::make_unique<SeenListener>(*item));
                item->ChangeEvent().Connect(controls.back().get(), &SeenListener::OnChange);
            }
            controls.clear();  // each leaving control detaches itself
            ++rounds;
        }
    });
    rig.inBlock = true;
    for (int32_t b = 0; b < 4000 || rounds.load() < 20; ++b) {
        rig.Multi(0).SetValue((b % 7) / 6.0);
        rig.Block(64);
    }
    rig.inBlock = false;
    done = true;
    editor.join();
}

// The kept-cells write of a plain linear target leaves what the item's own
// modulated write leaves, for ranges that are ordinary, moved, empty and
// upside down and for positions that repeat, sit at both ends or come as
// no number (an expression giving NaN): the number and the processing
// number bit for bit, both changed flags (the value's raised even when the
// same position comes again), the change mark's bits and the owner's marks.
TEST(ModulatedTargets, AKeptCellsWriteLeavesWhatTheItemsOwnWriteLeaves) {
    const struct {
        const char* what;
        double min, max;
    } ranges[] = {{"0 to 1", 0.0, 1.0}, {"-2 to 6", -2.0, 6.0}, {"empty", 0.5, 0.5}, {"upside down", 1.0, -3.0}};
    const struct {
        const char* expression;
        double value;
    } writes[] = {{"x", 0.0},  {"x", 1.0},         {"x", 0.37}, {"x", 0.37},
                  {"x", 0.81}, {"asin(x+2)", 0.5}, {"x", 0.0},  {"asin(x+2)", 0.5}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.what);
        YDoubleParameterItem item(YRange{0.25, 0.0, 1.0});
        YDoubleParameterItem twin(YRange{0.25, 0.0, 1.0});
        MarkCountingOwner itemOwner, twinOwner;
        std::atomic<uint32_t> itemMark{0}, twinMark{0};
        for (YDoubleParameterItem* i : {&item, &twin}) {
            i->Define(nullptr, YString::Literal("Kept target"), YString(), YString());
            i->Value().SetRange(r.min, r.max);
        }
        item.SetOwner(&itemOwner);
        twin.SetOwner(&twinOwner);
        item.SetChangeMark(&itemMark, 0x4);
        twin.SetChangeMark(&twinMark, 0x4);
        TargetRig rig;
        rig.LinkTo(item);
        // Listing takes the item's processing number in; the twin's likewise.
        twin.SyncTarget();
        ASSERT_EQ(item.GetTarget(), twin.GetTarget());
        YMultiParameterLink& link = rig.Multi(0).GetBankLink(0);
        link.ValueItem().Value().SetValue(0.0);
        link.MaxValueItem().Value().SetValue(1.0);
        link.SetExpressionEnabled(true);
        for (const auto& w : writes) {
            SCOPED_TRACE(testing::Message() << w.expression << " at " << w.value);
            link.SetExpressionText(YString::Literal(w.expression));
            link.CompileExpression();
            for (YDoubleParameterItem* i : {&item, &twin}) {
                i->Value().ClearChanged();
                i->ClearTargetChanged();
            }
            itemMark = 0;
            twinMark = 0;
            rig.Multi(0).SetValue(w.value);
            rig.Multi(0).Apply(false, true);
            double c = link.MapUnipolar(w.value, rig.Multi(0).GetLink(0));
            c = c == c ? c : 0.0;
            if (twin.WriteModulated(c)) {
                twin.MarkOwnerChanged();
            }
            EXPECT_EQ(std::bit_cast<uint64_t>(item.Value().Get()), std::bit_cast<uint64_t>(twin.Value().Get()));
            EXPECT_EQ(std::bit_cast<uint64_t>(item.GetTarget()), std::bit_cast<uint64_t>(twin.GetTarget()));
            EXPECT_EQ(item.Value().IsChanged(), twin.Value().IsChanged());
            EXPECT_TRUE(item.Value().IsChanged()) << "every write raises the value's flag";
            EXPECT_EQ(item.IsTargetChanged(), twin.IsTargetChanged());
            EXPECT_EQ(itemMark.load(), twinMark.load());
            EXPECT_EQ(itemOwner.marks, twinOwner.marks);
        }
        EXPECT_EQ(itemOwner.marks > 0, r.min != r.max) << "the writes changed the target";
    }
}

// Targets of one change mark and one owner take a shorter write once the
// owner is marked: the bits of every changed target still reach the mark,
// and the owner is marked once when a changed target's item marks owners,
// whichever of the writes that is (the first changed one may not mark
// owners, and a write that leaves its target as it stands marks nothing).
// A list whose last target has another owner or another mark goes the
// long way, to the same end. Normal links, Banks and the pad alike.
TEST(ModulatedTargets, TargetsOfOneOwnerMarkItOnceAndSetEveryChangedBit) {
    constexpr int32_t kTargets = 5;
    constexpr int32_t kLast = kTargets - 1;
    enum Last { kAlike, kOtherOwner, kOtherMark, kNoMarks };
    const struct {
        const char* what;
        bool marksOwner[kTargets];
        bool changes[kTargets];  // the second application moves the target
        Last last;
    } cases[] = {
        {"all mark and change", {true, true, true, true, true}, {true, true, true, true, true}, kAlike},
        {"the first does not mark", {false, true, true, true, true}, {true, true, true, true, true}, kAlike},
        {"only the last marks", {false, false, false, false, true}, {true, true, true, true, true}, kAlike},
        {"the first stays", {true, true, true, true, true}, {false, true, true, false, true}, kAlike},
        {"the marking one stays", {false, true, false, false, false}, {true, false, true, true, true}, kAlike},
        {"none changes", {true, true, true, true, true}, {false, false, false, false, false}, kAlike},
        {"none marks", {false, false, false, false, false}, {true, true, true, true, true}, kAlike},
        {"no change mark", {true, true, true, true, true}, {true, false, true, true, true}, kNoMarks},
        {"the last has another owner", {true, true, true, true, true}, {true, true, false, true, true}, kOtherOwner},
        {"the last has another mark", {true, true, true, true, true}, {true, true, false, true, true}, kOtherMark},
    };
    enum Form { kNormal, kBanks, kPad };
    for (const Form form : {kNormal, kBanks, kPad}) {
        SCOPED_TRACE(form == kNormal ? "Normal" : form == kBanks ? "Banks" : "pad");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            MarkCountingOwner owner, other;
            std::atomic<uint32_t> mark{0}, otherMark{0};
            ModulationRig rig(kTargets, 2);
            if (form != kNormal) {
                // Two banks the ends of the value reach; the pad's y at its
                // bottom weighs its first two corners alone.
                rig.Multi(0).SetMode(YMultiParameter::kBanks);
                rig.Multi(0).SetBankCount(form == kPad ? 4 : 2);
                rig.Multi(0).SetXYPad(form == kPad);
                rig.Multi(1).SetValue(1.0);
            }
            for (int32_t p = 0; p < kTargets; ++p) {
                YDoubleParameterItem& item = *rig.items[p];
                item.SetOwner(c.last == kOtherOwner && p == kLast ? &other : &owner);
                if (c.last == kNoMarks) {
                    item.SetChangeMark(nullptr, 0);
                } else {
                    item.SetChangeMark(c.last == kOtherMark && p == kLast ? &otherMark : &mark, 1u << (3 * p + 1));
                }
                item.ChangeFlags(0, c.marksOwner[p] ? YParameterItem::kMarksOwner : 0,
                                 c.marksOwner[p] ? 0 : YParameterItem::kMarksOwner);
                YMultiParameterLink& link = rig.Link(0, p);
                link.ValueItem().Value().SetValue(0.2);
                link.MaxValueItem().Value().SetValue(c.changes[p] ? 0.8 : 0.2);
                link.SetRangeMode(YLinkTarget::kValueToMax);
                const double banks[4] = {0.2, c.changes[p] ? 0.8 : 0.2, 0.5, 0.5};
                link.SetBanks(banks, int32_t(std::size(banks)));
            }
            rig.Multi(0).SetValue(0.0);
            ASSERT_TRUE(rig.Multi(0).Apply(false, true));
            mark = 0;
            otherMark = 0;
            owner.marks = other.marks = 0;
            rig.Multi(0).SetValue(1.0);
            ASSERT_TRUE(rig.Multi(0).Apply(false, true));
            uint32_t bits = 0, otherBits = 0;
            int ownerMarks = 0, otherMarks = 0;
            for (int32_t p = 0; p < kTargets; ++p) {
                EXPECT_DOUBLE_EQ(rig.Target(p), c.changes[p] ? 0.8 : 0.2) << "target " << p;
                if (c.changes[p] && c.last != kNoMarks) {
                    (c.last == kOtherMark && p == kLast ? otherBits : bits) |= 1u << (3 * p + 1);
                }
                if (c.changes[p] && c.marksOwner[p]) {
                    (c.last == kOtherOwner && p == kLast ? otherMarks : ownerMarks) = 1;
                }
            }
            EXPECT_EQ(mark.load(), bits);
            EXPECT_EQ(otherMark.load(), otherBits);
            EXPECT_EQ(owner.marks, ownerMarks);
            EXPECT_EQ(other.marks, otherMarks);
            if (ownerMarks != 0) {
                EXPECT_EQ(owner.lastNoted, c.last != kNoMarks);
            }
        }
    }
}
