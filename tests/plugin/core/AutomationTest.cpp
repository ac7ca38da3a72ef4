#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <thread>
#include <vector>

#include "dsp/modulation/YModulation.h"
#include "dsp/modulation/YMultiParameter.h"
#include "tests/plugin/core/TestPlugin.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Patience.h"
#include "tests/support/WaitCounter.h"

using lh::test::AllocationCounter;
using lh::test::TestPlugin;

namespace {

// A host that records the whole gesture and can call back into the plug-in
// from inside PerformEdit, as some hosts do.
class GestureHost : public YAudioPluginInterface {
public:
    void BeginEdit(int32_t index) override { begins.push_back(index); }
    void PerformEdit(int32_t index, double value) override {
        edits.push_back({index, value});
        if (echoTo != nullptr) {
            echoTo->SetParameterAutomated(index, 1.0 - value);
        }
    }
    void PerformEditAlt(int32_t index, double value) override { alts.push_back({index, value}); }
    void EndEdit(int32_t index) override { ends.push_back(index); }

    YAudioPluginBase* echoTo = nullptr;
    std::vector<int32_t> begins;
    std::vector<int32_t> ends;
    std::vector<std::pair<int32_t, double>> edits;
    std::vector<std::pair<int32_t, double>> alts;
};

class AutomationPlugin : public TestPlugin {
public:
    AutomationPlugin() { parameterCount = 3; }
    bool ShowParameterMenu(int32_t index, void*) override {
        menus.push_back(index);
        return true;
    }
    void SetNoBlockSinceSetup(bool on) {
        busFlags_ = uint8_t(on ? busFlags_ | kBusNoBlockSinceSetup : busFlags_ & ~kBusNoBlockSinceSetup);
    }
    std::vector<int32_t> menus;
};

struct ChangeRecorder : YTrackedObject {
    void On(YPairEventPayload* payload) {
        changes.push_back({int32_t(payload->value1), std::bit_cast<double>(payload->value2)});
    }
    std::vector<std::pair<int32_t, double>> changes;
};

struct Fixture : lh::test::HostedPlugin<AutomationPlugin, GestureHost> {
    void Gesture(int32_t index, int32_t kind, uint8_t modifiers = 0) {
        YParameterGesturePayload payload;
        payload.kind = kind;
        payload.modifiers = modifiers;
        Item(index).GestureEvent().ExecuteImmediately(&payload);
        lastKind = payload.kind;
    }
    int32_t lastKind = 0;
};

// Runs body while a set-up on another thread holds the plug-in's locks.
template <typename Body>
void WhileASetupRuns(YAudioPlugin& plugin, Body&& body) {
    lh::test::WhileHeldElsewhere<YPluginSetupLock>(plugin, body);
}

// The start of a block of 64 samples, where kept host values land; it
// allocates nothing.
void StartABlockWithoutAllocating(YAudioPluginBase& plugin) {
    YPluginBlockLock block(plugin);
    AllocationCounter counter;
    int32_t limit = 64;
    plugin.InterpolationPrepare(64, limit, 0);
    EXPECT_EQ(counter.Count(), 0);
}

}  // namespace

// The host's own change, set back from inside PerformEdit, is neither sent
// again nor recorded for undo; the gesture stays open for the tick.
TEST(Automation, NoEchoWhenTheHostCallsBackInsidePerformEdit) {
    Fixture f;
    f.host.echoTo = &f.plugin;
    f.plugin.SetParameterAutomated(0, 0.7);
    ASSERT_EQ(f.host.edits.size(), 1u);
    EXPECT_EQ(f.host.edits[0], std::make_pair(0, 0.7));
    EXPECT_EQ(f.host.begins, std::vector<int32_t>{0});
    EXPECT_TRUE(f.host.IsTouched(0));
    EXPECT_EQ(f.plugin.GetUndoList().GetCount(), 1);
    EXPECT_EQ(f.plugin.EndNoEcho(), 0);  // the count is back where it was
    // At the host count nothing is sent and no gesture opens.
    f.host.SendAutomation(f.plugin, f.plugin.GetHostParameterCount(), 0.5);
    EXPECT_EQ(f.host.edits.size(), 1u);
    EXPECT_EQ(f.host.GetTouchCount(), 1);
}

TEST(Automation, SendAllSendsMovedValuesThenEndsEveryGesture) {
    Fixture f;
    f.host.BeginTouch(2);
    f.Item(0).SetNormalizedQuiet(0.5 + 2e-8);  // moved from 0.5
    f.Item(1).SetNormalizedQuiet(f.plugin.GetLastSentValue(1) + 5e-9);
    f.plugin.SetLastSentValue(0, 0.5);
    YAudioPluginInterface::SendAllAutomation(f.plugin);
    ASSERT_EQ(f.host.alts.size(), 1u);
    EXPECT_EQ(f.host.alts[0].first, 0);
    EXPECT_EQ(f.plugin.GetLastSentValue(0), 0.5 + 2e-8);
    EXPECT_EQ(f.host.ends, std::vector<int32_t>{2});
    EXPECT_EQ(f.host.GetTouchCount(), 0);
    EXPECT_EQ(f.plugin.EndNoEcho(), 0);

    // Without an interface every item's listeners hear of it.
    AutomationPlugin bare;
    bare.Initialize();
    int edits = 0;
    struct Listener : YTrackedObject {
        int* count;
        void On(YEventPayload*) { ++*count; }
    } listener;
    listener.count = &edits;
    for (int32_t i = 0; i < bare.GetHostParameterCount(); ++i) {
        bare.GetParameter(i).item->EditEvent().Connect(&listener, &Listener::On);
    }
    YAudioPluginInterface::SendAllAutomation(bare);
    EXPECT_EQ(edits, bare.GetHostParameterCount());
}

TEST(Automation, GesturesReportBeginEndAndMenuRequests) {
    Fixture f;
    ChangeRecorder recorder;
    f.plugin.ParameterChangedEvent().Connect(&recorder, &ChangeRecorder::On);
    f.Item(1).SetNormalizedQuiet(0.25);
    f.Gesture(1, YAudioPluginInterface::kGesturePress);
    ASSERT_EQ(recorder.changes.size(), 1u);
    EXPECT_EQ(recorder.changes[0], std::make_pair(1, 0.25));
    EXPECT_TRUE(f.host.IsTouched(1));

    // An end of gesture closes the undo step: two quick edits, two steps.
    f.plugin.SetParameterAutomated(1, 0.3);
    f.Gesture(1, YAudioPluginInterface::kGestureRelease);
    EXPECT_FALSE(f.host.IsTouched(1));
    f.plugin.now += 50;
    f.plugin.SetParameterAutomated(1, 0.4);
    EXPECT_EQ(f.plugin.GetUndoList().GetCount(), 2);

    // A menu request with Ctrl held is not one while the option is off; a
    // request that showed the menu comes back consumed.
    f.Gesture(2, YAudioPluginInterface::kGestureMenu, 0x10);
    EXPECT_TRUE(f.plugin.menus.empty());
    EXPECT_EQ(f.lastKind, YAudioPluginInterface::kGestureMenu);
    f.Gesture(2, YAudioPluginInterface::kGestureMenu, 0x01);  // a mouse button only
    EXPECT_EQ(f.plugin.menus, std::vector<int32_t>{2});
    EXPECT_EQ(f.lastKind, YAudioPluginInterface::kGestureConsumed);
    YAudioPluginBase::SetMenuModifierInversion(true);
    f.Gesture(2, YAudioPluginInterface::kGestureMenu, 0x01);
    f.Gesture(2, YAudioPluginInterface::kGestureMenu, 0x40);
    YAudioPluginBase::SetMenuModifierInversion(false);
    EXPECT_EQ(f.plugin.menus, (std::vector<int32_t>{2, 2}));
}

// Values edited inside a block (modulation) reach neither the host nor the
// history from the audio thread: the tick sends and records them, in order.
TEST(Automation, AudioThreadValuesReachTheHostFromTheTick) {
    auto* plugin = new AutomationPlugin;
    GestureHost host;
    host.AttachPlugin(plugin, YString::Literal("Test"));
    plugin->SetParameterAutomated(0, 0.1);  // warms the history's storage
    plugin->EndUndoMerge();
    plugin->now += 5000;
    {
        YPluginBlockLock block(*plugin);
        ASSERT_TRUE(block.Acquired());
        AllocationCounter counter;
        plugin->SetParameterAutomated(0, 0.6);
        plugin->SetParameterAutomated(1, 0.8);
        EXPECT_EQ(counter.Count(), 0);
    }
    EXPECT_EQ(host.edits.size(), 1u);
    EXPECT_EQ(plugin->GetUndoList().GetCount(), 1);
    host.OnTimer();
    const std::vector<std::pair<int32_t, double>> expected = {{0, 0.1}, {0, 0.6}, {1, 0.8}};
    EXPECT_EQ(host.edits, expected);
    // Both edits came within the merge window: one new step.
    ASSERT_EQ(plugin->GetUndoList().GetCount(), 2);
    const YUndoStep& step = *plugin->GetUndoList().GetStep(1);
    EXPECT_TRUE(step.HasPairFor(0));
    EXPECT_TRUE(step.HasPairFor(1));
    EXPECT_EQ(plugin->GetDroppedEditCount(), 0);
}

TEST(Automation, HostValuesDuringASetupLandAtTheNextBlock) {
    Fixture f;
    f.plugin.SetNoBlockSinceSetup(false);
    WhileASetupRuns(f.plugin, [&] {
        f.plugin.SetParameterFromHost(YParameterEventQueue::kEndOfBlock, 0, 0.6);
        f.plugin.SetParameterFromHost(YParameterEventQueue::kEndOfBlock, 0, 0.8);
        // A block's values in one call are kept behind them in order.
        const YAudioPluginBase::HostValue block[] = {{10, 1, 0.4}, {20, 1, 0.2}};
        f.plugin.SetParametersFromHost(block, 2);
        EXPECT_NE(f.Item(0).GetNormalized(), 0.8);
        EXPECT_NE(f.Item(1).GetNormalized(), 0.2);
    });
    StartABlockWithoutAllocating(f.plugin);
    EXPECT_DOUBLE_EQ(f.Item(0).GetNormalized(), 0.8);
    EXPECT_DOUBLE_EQ(f.Item(1).GetNormalized(), 0.2);
    EXPECT_EQ(f.plugin.GetDroppedHostValueCount(), 0);

    // With the locks free and no block since the set-up, a value takes
    // effect at once.
    f.plugin.SetNoBlockSinceSetup(true);
    f.plugin.SetParameterFromHost(YParameterEventQueue::kEndOfBlock, 1, 0.3);
    EXPECT_DOUBLE_EQ(f.Item(1).GetNormalized(), 0.3);
    EXPECT_DOUBLE_EQ(f.Item(1).GetTargetNormalized(), 0.3);
    // Past the host count nothing changes.
    f.plugin.SetParameterFromHost(0, f.plugin.GetHostParameterCount(), 0.9);
}

// A long set-up can outlast more host values than the kept-values store
// holds (a host automating every parameter for many blocks): the
// parameters still end on the host's last values, one call at a time or a
// block's values at once.
TEST(Automation, HostValuesBeyondTheKeptStoreDuringASetupStillEndOnTheLast) {
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batched" : "one call each");
        Fixture f;
        f.plugin.SetNoBlockSinceSetup(false);
        constexpr int32_t kRounds = 500;  // three parameters: 1,500 values
        WhileASetupRuns(f.plugin, [&] {
            for (int32_t r = 1; r <= kRounds; ++r) {
                const double v = double(r) / kRounds;
                const YAudioPluginBase::HostValue block[] = {{5, 0, v}, {6, 1, 1.0 - v}, {7, 2, 0.5 * v}};
                if (batched) {
                    f.plugin.SetParametersFromHost(block, 3);
                } else {
                    for (const auto& h : block) {
                        f.plugin.SetParameterFromHost(h.position, h.index, h.value);
                    }
                }
            }
        });
        StartABlockWithoutAllocating(f.plugin);
        EXPECT_DOUBLE_EQ(f.Item(0).GetNormalized(), 1.0);
        EXPECT_DOUBLE_EQ(f.Item(1).GetNormalized(), 0.0);
        EXPECT_DOUBLE_EQ(f.Item(2).GetNormalized(), 0.5);
    }
}

// A block's host values in one call do what one call each does: the item
// takes each value, timed ones are queued at their positions, values past
// the host count are ignored, and values kept from a busy set-up go first.
TEST(Automation, ABlocksHostValuesInOneCallLandAsOneCallEach) {
    struct Result {
        double normalized[3];
        std::vector<YParameterEventQueue::Point> points[3];
    };
    const YAudioPluginBase::HostValue values[] = {
        {30, 0, 0.25}, {60, 0, 0.75}, {YParameterEventQueue::kEndOfBlock, 2, 0.5}, {10, 7, 0.9}, {90, 0, 0.5},
    };
    std::vector<Result> results;
    for (const bool batched : {false, true}) {
        Fixture f;
        f.plugin.SetNoBlockSinceSetup(false);
        f.plugin.SetAsleep(false);
        // A value kept while a set-up held the locks, before this block's.
        WhileASetupRuns(f.plugin, [&] { f.plugin.SetParameterFromHost(40, 1, 0.6); });
        if (batched) {
            f.plugin.SetParametersFromHost(values, int32_t(std::size(values)));
        } else {
            for (const auto& v : values) {
                f.plugin.SetParameterFromHost(v.position, v.index, v.value);
            }
        }
        Result r;
        for (int32_t i = 0; i < 3; ++i) {
            r.normalized[i] = f.Item(i).GetNormalized();
            if (const YParameterEventQueue* queue = f.plugin.FindParameterEventQueue(i)) {
                for (int32_t k = 0; k < queue->Count(); ++k) {
                    r.points[i].push_back(queue->At(k));
                }
            }
        }
        results.push_back(r);
    }
    const double normalized[] = {0.5, 0.6, 0.5};
    const size_t points[] = {4, 2, 2};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(results[0].normalized[i], normalized[i]) << i;
        EXPECT_DOUBLE_EQ(results[1].normalized[i], normalized[i]) << i;
        ASSERT_EQ(results[0].points[i].size(), points[i]) << i;
        ASSERT_EQ(results[1].points[i].size(), points[i]) << i;
        for (size_t k = 0; k < points[i]; ++k) {
            EXPECT_EQ(results[1].points[i][k].position, results[0].points[i][k].position) << i << " " << k;
            EXPECT_EQ(results[1].points[i][k].value, results[0].points[i][k].value) << i << " " << k;
        }
    }
    EXPECT_EQ(results[1].points[0][3].position, 90);
    EXPECT_EQ(results[1].points[1][1].position, 40);
}

namespace {

struct ChangeCounter : YTrackedObject {
    void On(YEventPayload*) { ++heard; }
    int32_t heard = 0;
};

}  // namespace

// Hosts send automation on the audio thread: a value never waits for
// another thread. With the parameter lock held elsewhere the values wait in
// order for the next block, which applies the last from its first sample;
// with the global lock held the value is taken at once and its change
// notification for the editor is posted by the tick.
TEST(Automation, HostValuesNeverWaitForALockAnotherThreadHolds) {
    struct Case {
        const char* name;
        bool parameterLock;  // else the global lock
    };
    const Case cases[] = {{"parameter lock", true}, {"global lock", false}};
    const bool globalWasActive = IsGlobalLockActive();
    SetGlobalLockActive(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Attached, so that the host's tick reaches the plug-in.
        auto* plugin = new AutomationPlugin;
        GestureHost host;
        host.AttachPlugin(plugin, YString::Literal("Test"));
        plugin->SetNoBlockSinceSetup(false);
        YParameterItem& item = *plugin->GetParameter(0).item;
        ChangeCounter changes;
        item.ChangeEvent().Connect(&changes, &ChangeCounter::On);
        GetGuiEventQueue().ExecuteAll();
        changes.heard = 0;
        std::atomic<int32_t> stage{0};
        std::thread holder([&] {
            bool global = false;
            if (c.parameterLock) {
                plugin->ParameterLock().Lock(true, true, false);
            } else {
                global = LockGlobal();
            }
            stage.store(1);
            // Let go after the tests' patience at the latest, so a call that
            // waits fails rather than hangs.
            lh::test::WaitUntil([&] { return stage.load() == 2; });
            if (c.parameterLock) {
                plugin->ParameterLock().Unlock(true);
            } else {
                UnlockGlobal(global);
            }
        });
        while (stage.load() != 1) std::this_thread::yield();
        {
            lh::test::WaitCounter counter;
            plugin->SetParameterFromHost(YParameterEventQueue::kEndOfBlock, 0, 0.6);
            plugin->SetParameterFromHost(40, 0, 0.8);
            EXPECT_EQ(counter.Count(), 0);
        }
        if (c.parameterLock) {
            EXPECT_NE(item.GetTargetNormalized(), 0.8);
        } else {
            EXPECT_DOUBLE_EQ(item.GetNormalized(), 0.8);
        }
        stage.store(2);
        holder.join();
        GetGuiEventQueue().ExecuteAll();
        EXPECT_EQ(changes.heard, 0);
        {
            YPluginBlockLock block(*plugin);
            AllocationCounter counter;
            int32_t limit = 64;
            plugin->InterpolationPrepare(64, limit, 0);
            EXPECT_EQ(counter.Count(), 0);
        }
        EXPECT_DOUBLE_EQ(item.GetNormalized(), 0.8);
        EXPECT_DOUBLE_EQ(item.GetTargetNormalized(), 0.8);
        EXPECT_EQ(plugin->GetDroppedHostValueCount(), 0);
        host.OnTimer();
        GetGuiEventQueue().ExecuteAll();
        EXPECT_GE(changes.heard, 1);
        // Delivered once: the next tick has nothing owed.
        const int32_t heard = changes.heard;
        host.OnTimer();
        GetGuiEventQueue().ExecuteAll();
        EXPECT_EQ(changes.heard, heard);
    }
    SetGlobalLockActive(globalWasActive);
}

namespace {

// A plug-in whose modulator shows its link parameters to hosts, with one
// link on Decay.
class LinkShowingPlugin : public AutomationPlugin {
public:
    LinkShowingPlugin() { options_.modulatorCount = 1; }
    void ShowLinks() {
        YLFO& list = *GetModulator(0);
        YLinkTarget* link = list.NewLink();
        link->SetParameterName(YString::Literal("Decay"));
        link->ResolveTarget();
        list.AddLink(link);
        list.SetRangesEnabled(true);
        RebuildParameters();
        UpdateParameterList(true);
    }
    // Attached to host with blocks running, its links shown.
    void AttachShowing(GestureHost& host) {
        host.AttachPlugin(this, YString::Literal("Test"));
        SetNoBlockSinceSetup(false);
        ShowLinks();
    }
};

// The host sends value for index inside a block on its audio thread while
// this thread holds list (an editor's or a loader's hold): it is kept.
void SendWhileTheListIsBusy(YAudioPlugin& plugin, YParameterLinkList& list, int32_t index, double value) {
    YScopedLock busy(list.ListLock());
    std::thread audio([&] {
        YPluginBlockLock block(plugin);
        plugin.SetParameterFromHost(0, index, value);
    });
    audio.join();
}

// The host index of item in plugin, -1 when hosts do not see it.
int32_t HostIndexOf(YAudioPlugin& plugin, const YParameterItem& item) {
    int32_t index = -1;
    for (int32_t i = 0; i < plugin.GetHostParameterCount(); ++i) {
        index = plugin.GetParameter(i).item == &item ? i : index;
    }
    return index;
}

}  // namespace

// A host sends a link parameter's values on the audio thread, inside its
// block or just before it, while an editor or a loader on another thread
// holds the link list. Neither value waits for the list, and the last one
// lands on the link at the next tick after the list is free.
TEST(Automation, LinkParameterValuesOnTheAudioThreadWaitForNoListLock) {
    struct Case {
        const char* name;
        int32_t kind;  // Value, MaxValue or Range
        bool inBlock;  // else sent before the block while blocks run
        double later;  // sent once the list is free, before the tick (< 0: none)
    };
    const Case cases[] = {
        {"Value in the block", YLinkProxyParameter::kValue, true, -1.0},
        {"MaxValue in the block", YLinkProxyParameter::kMaxValue, true, -1.0},
        {"Range before the block", YLinkProxyParameter::kRange, false, -1.0},
        {"Value before the block", YLinkProxyParameter::kValue, false, -1.0},
        // A value that finds the list free lands at once; the one left
        // before it never lands over it.
        {"Value in the block, then a newer one", YLinkProxyParameter::kValue, true, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* plugin = new LinkShowingPlugin;
        GestureHost host;
        plugin->AttachShowing(host);
        YParameterLinkList& list = *plugin->GetModulator(0);
        ASSERT_TRUE(list.IsExposed());
        YLinkProxyParameter& proxy = list.GetProxies()->Get(0, c.kind);
        const int32_t index = HostIndexOf(*plugin, proxy);
        ASSERT_GE(index, 0) << "the link parameter reaches hosts";
        YParameterItem& item = *list.GetLink(0).GetItemOfKind(c.kind);
        ASSERT_NE(item.GetNormalized(), 0.75);
        std::atomic<int32_t> stage{0};
        std::thread holder([&] {
            YScopedLock hold(list.ListLock());
            stage.store(1);
            // Let go after the tests' patience at the latest, so a call that
            // waits fails rather than hangs.
            lh::test::WaitUntil([&] { return stage.load() == 2; });
        });
        while (stage.load() != 1) std::this_thread::yield();
        int64_t waits = -1;
        double taken = -1.0;
        if (c.inBlock) {
            YPluginBlockLock block(*plugin);
            lh::test::WaitCounter counter;
            plugin->SetParameterFromHost(0, index, 0.25);
            plugin->SetParameterFromHost(32, index, 0.75, &taken);
            waits = counter.Count();
        } else {
            plugin->MarkBlockStart();
            ASSERT_TRUE(plugin->IsAudioRunning());
            lh::test::WaitCounter counter;
            plugin->SetParameterFromHost(YParameterEventQueue::kEndOfBlock, index, 0.25);
            plugin->SetParameterFromHost(YParameterEventQueue::kEndOfBlock, index, 0.75, &taken);
            waits = counter.Count();
        }
        EXPECT_EQ(waits, 0);
        // A host reading back meanwhile hears the value it sent.
        EXPECT_DOUBLE_EQ(taken, 0.75);
        const bool early = stage.load() == 1;
        stage.store(2);
        holder.join();
        ASSERT_TRUE(early) << "the list was let go before the values were sent";
        double last = 0.75;
        if (c.later >= 0.0) {
            YPluginBlockLock block(*plugin);
            plugin->SetParameterFromHost(0, index, c.later);
            last = c.later;
            EXPECT_DOUBLE_EQ(item.GetNormalized(), last);
        }
        host.OnTimer();
        GetGuiEventQueue().ExecuteAll();
        EXPECT_DOUBLE_EQ(item.GetNormalized(), last);
        EXPECT_DOUBLE_EQ(proxy.GetNormalized(), last);
        EXPECT_FALSE(proxy.IsOwed());
    }
}

// A host's value for a link parameter kept while the list was busy was
// meant for the link that stood there then: a load that clears the links
// and adds its own (or replaces them) leaves it nowhere to land, and the
// link now in its place keeps its loaded value.
TEST(Automation, AKeptLinkParameterValueNeverLandsOverANewerWrite) {
    struct Case {
        const char* name;
        // After the list is free, before the tick: what changes the links.
        void (*after)(YParameterLinkList& list, int32_t kind);
        // What link 0 holds after the tick.
        double expected;
    };
    const Case cases[] = {
        // Nothing else: the kept value lands at the tick.
        {"the links stay", [](YParameterLinkList&, int32_t) {}, 0.75},
        {"a link is added after it",
         [](YParameterLinkList& list, int32_t) {
             YLinkTarget* link = list.NewLink();
             link->SetParameterName(YString::Literal("Decay"));
             link->ResolveTarget();
             list.AddLink(link);
         },
         0.75},
        {"a load clears the links and adds its own",
         [](YParameterLinkList& list, int32_t kind) {
             list.ClearLinks();
             YLinkTarget* link = list.NewLink();
             link->SetParameterName(YString::Literal("Decay"));
             link->ResolveTarget();
             link->GetItemOfKind(kind)->SetNormalizedQuiet(0.4);
             list.AddLink(link);
         },
         0.4},
        // An editor writing the link's item itself once the list is free:
        // its write is newer than the kept value, which never lands over it.
        {"an editor writes the link's item",
         [](YParameterLinkList& list, int32_t kind) { list.GetLink(0).GetItemOfKind(kind)->SetNormalizedQuiet(0.4); },
         0.4},
    };
    for (const int32_t kind : {YLinkProxyParameter::kValue, YLinkProxyParameter::kRange}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", kind " << kind);
            auto* plugin = new LinkShowingPlugin;
            GestureHost host;
            plugin->AttachShowing(host);
            YParameterLinkList& list = *plugin->GetModulator(0);
            YLinkProxyParameter& proxy = list.GetProxies()->Get(0, kind);
            const int32_t index = HostIndexOf(*plugin, proxy);
            ASSERT_GE(index, 0);
            SendWhileTheListIsBusy(*plugin, list, index, 0.75);
            ASSERT_TRUE(proxy.IsOwed());
            // The list free, the tick not yet come: a host reading back
            // hears what it sent, not the link's older value.
            double read = -1.0;
            EXPECT_TRUE(proxy.TryGetNormalized(read));
            EXPECT_DOUBLE_EQ(read, 0.75);
            EXPECT_DOUBLE_EQ(proxy.GetNormalized(), 0.75);
            EXPECT_DOUBLE_EQ(proxy.GetTargetNormalized(), 0.75);
            c.after(list, kind);
            host.OnTimer();
            GetGuiEventQueue().ExecuteAll();
            ASSERT_GE(list.GetLinkCount(), 1);
            EXPECT_DOUBLE_EQ(list.GetLink(0).GetItemOfKind(kind)->GetNormalized(), c.expected);
            EXPECT_DOUBLE_EQ(proxy.GetNormalized(), c.expected);
            EXPECT_FALSE(proxy.IsOwed());
        }
    }
}

namespace {

// A plug-in that lists its child's parameters after its own.
class Parent : public AutomationPlugin {
public:
    void BuildParameterList() override {
        AutomationPlugin::BuildParameterList();
        AddModulationParameters(child, YString::Literal("Child"), false);
    }
    TestPlugin* child = nullptr;
};

}  // namespace

// A module's link parameter shown through its host: a value the host sends
// on the audio thread while the module's link list is busy is kept, and the
// host's tick lands it on the module's link (the module has no tick of its
// own).
TEST(Automation, AModulesKeptLinkParameterValueLandsAtTheHostsTick) {
    LinkShowingPlugin child;
    GestureHost host;
    auto* parent = new Parent;
    parent->Options().Set(6, 2, true);
    parent->child = &child;
    parent->AttachChild(&child, false);
    child.ShowLinks();
    host.AttachPlugin(parent, YString::Literal("Test"));
    parent->SetNoBlockSinceSetup(false);
    YParameterLinkList& list = *child.GetModulator(0);
    ASSERT_TRUE(list.IsExposed());
    YLinkProxyParameter& proxy = list.GetProxies()->Get(0, YLinkProxyParameter::kValue);
    const int32_t index = HostIndexOf(*parent, proxy);
    ASSERT_GE(index, 0) << "the module's link parameter reaches hosts";
    SendWhileTheListIsBusy(*parent, list, index, 0.75);
    ASSERT_TRUE(proxy.IsOwed());
    host.OnTimer();
    GetGuiEventQueue().ExecuteAll();
    EXPECT_DOUBLE_EQ(list.GetLink(0).ValueItem().GetNormalized(), 0.75);
    EXPECT_FALSE(proxy.IsOwed());
}

// A host value for no parameter (a negative index) kept while a set-up
// holds the locks is ignored when the kept values are applied, as it is
// when the locks are free: it neither moves nor queues another parameter.
TEST(Automation, KeptHostValuesForNoParameterMoveNothing) {
    for (const bool batched : {false, true}) {
        Fixture f;
        f.plugin.SetNoBlockSinceSetup(false);
        f.plugin.SetAsleep(false);
        double before[3];
        for (int32_t i = 0; i < 3; ++i) {
            before[i] = f.Item(i).GetNormalized();
        }
        WhileASetupRuns(f.plugin, [&] {
            f.plugin.SetParameterFromHost(YParameterEventQueue::kEndOfBlock, -1, 0.9);
            const YAudioPluginBase::HostValue block[] = {{10, -2, 0.9}, {20, -3, 0.9}, {30, INT32_MIN, 0.9}};
            f.plugin.SetParametersFromHost(block, int32_t(std::size(block)));
        });
        // Applied by the next host call or by the next block.
        if (batched) {
            const YAudioPluginBase::HostValue none[] = {{10, -1, 0.9}};
            f.plugin.SetParametersFromHost(none, 1);
        } else {
            YPluginBlockLock block(f.plugin);
            int32_t limit = 64;
            f.plugin.InterpolationPrepare(64, limit, 0);
        }
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(f.Item(i).GetNormalized(), before[i]) << batched << " " << i;
            EXPECT_EQ(f.plugin.FindParameterEventQueue(i), nullptr) << batched << " " << i;
        }
    }
}

// A value for a child module's parameter is set through the child, by the
// child's own index.
TEST(Automation, HostValueForAChildParameterGoesThroughTheChild) {
    Parent parent;
    parent.parameterCount = 1;
    parent.Options().Set(6, 2, true);
    TestPlugin child;
    child.parameterCount = 2;
    parent.child = &child;
    child.Initialize();
    parent.Initialize();
    GestureHost host;
    parent.SetHostInterface(&host);
    int32_t index = -1;
    for (int32_t i = 0; i < parent.GetHostParameterCount(); ++i) {
        if (parent.GetParameter(i).item == child.GetParameter(1).item) {
            index = i;
        }
    }
    ASSERT_GE(index, 0);
    ASSERT_NE(index, 1);
    parent.SetParameterFromHost(YParameterEventQueue::kEndOfBlock, index, 0.4);
    EXPECT_DOUBLE_EQ(child.GetParameter(1).item->GetNormalized(), 0.4);
    EXPECT_NE(parent.GetParameter(1).item->GetNormalized(), 0.4);
    parent.SetHostInterface(nullptr);
}

// A host's value that moves a module's MultiParameter while the host's
// blocks run comes from the audio thread, although the module's own blocks
// do not run (its slot switched off, the module asleep): the application
// enters no lock that could wait, and still lands.
TEST(Automation, AHostValueMovingAModulesMultiParameterWaitsForNoneWhileTheHostRuns) {
    for (const bool childRuns : {true, false}) {
        SCOPED_TRACE(childRuns ? "the module's blocks run" : "the module's blocks do not run");
        Parent parent;
        parent.parameterCount = 1;
        parent.Options().Set(6, 2, true);
        TestPlugin child;
        child.parameterCount = 2;
        child.Options().multiParameterCount = 1;
        parent.child = &child;
        parent.AttachChild(&child, false);
        parent.Initialize();
        YMultiParameter& multi = *child.GetMultiParameter(0);
        YLinkTarget* link = multi.NewLink();
        link->SetParameterName(YString::Literal("Decay"));
        link->ResolveTarget();
        multi.AddLink(link);
        child.UpdateMultiParametersActive();
        int32_t index = -1;
        for (int32_t i = 0; i < parent.GetParameterCount(); ++i) {
            index = parent.GetParameter(i).item == &multi.ValueItem() ? i : index;
        }
        ASSERT_GE(index, 0);
        // The host's block a moment ago; the module's long ago, or with it.
        parent.MarkBlockStart();
        child.MarkBlockStart();
        if (!childRuns) {
            child.now += 10 * YAudioPluginBase::kAudioRunningMs;
        }
        ASSERT_TRUE(parent.IsAudioRunning());
        ASSERT_EQ(child.IsAudioRunning(), childRuns);
        YParameterItem& decay = *child.GetParameter(1).item;
        const double before = decay.GetNormalized();
        {
            lh::test::WaitCounter counter;
            parent.SetParameterFromHost(0, index, 0.75);
            EXPECT_EQ(counter.Count(), 0);
        }
        EXPECT_NE(decay.GetNormalized(), before) << "the MultiParameter applied";
        parent.Shutdown();
    }
}

// MIDI control while no blocks run sets the value at once and drops what
// was queued for the parameter.
TEST(Automation, ControllerValueWithoutAudioIsImmediate) {
    Fixture f;
    f.plugin.now = 100000;
    f.plugin.SetParameterFromController(0, 0.65);
    EXPECT_DOUBLE_EQ(f.Item(0).GetTargetNormalized(), 0.65);
    EXPECT_EQ(f.plugin.GetParameterEventQueueCount(), 0);
}

// Blocks on a thread of their own report values of parameter 0 (i / (scale
// x edits)) while guiStep(plugin, host, round) runs again and again on this
// thread; then every value has reached the host in order, none dropped.
template <class GuiStep>
void EditInBlocksWhile(double scale, GuiStep&& guiStep) {
    auto* plugin = new AutomationPlugin;
    GestureHost host;
    host.AttachPlugin(plugin, YString::Literal("Test"));
    constexpr int kEdits = 400;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 1; i <= kEdits; ++i) {
            YPluginBlockLock block(*plugin);
            ASSERT_TRUE(block.Acquired());
            plugin->SetParameterAutomated(0, i / (scale * kEdits));
            if (i % 32 == 0) {
                std::this_thread::yield();
            }
        }
        done = true;
    });
    for (int round = 0; !done.load(); ++round) {
        guiStep(*plugin, host, round);
    }
    audio.join();
    host.OnTimer();
    ASSERT_EQ(host.edits.size(), size_t(kEdits));
    for (int i = 0; i < kEdits; ++i) {
        EXPECT_EQ(host.edits[i].second, (i + 1) / (scale * kEdits));
    }
    EXPECT_EQ(plugin->GetDroppedEditCount(), 0);
}

// Blocks report edits while the GUI ticks: every value reaches the host in
// order, with nothing dropped and no data race (run under tsan).
TEST(AutomationThreads, EditsFromBlocksMeetTheTickWithoutLocks) {
    EditInBlocksWhile(1.0, [](AutomationPlugin&, GestureHost& host, int) { host.OnTimer(); });
}

// An edit inside a block notes its value as sent on the audio thread while
// the GUI thread sends everything that moved: neither waits for the other,
// nothing races (run under tsan), and every block's edit still reaches the
// host. The blocks send values below 0.5, apart from the GUI side's.
TEST(AutomationThreads, EditsFromBlocksMeetSendAllWithoutRaces) {
    EditInBlocksWhile(2.0, [](AutomationPlugin& plugin, GestureHost& host, int round) {
        plugin.GetParameter(0).item->SetNormalizedQuiet(0.75 + 0.001 * (round % 100));
        YAudioPluginInterface::SendAllAutomation(plugin);
        host.OnTimer();
    });
}
