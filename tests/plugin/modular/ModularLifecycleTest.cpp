#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/errors/YException.h"
#include "tests/plugin/modular/ModularHost.h"

namespace {

using lh::test::Buffers;
using lh::test::PassModule;
using lh::test::TestModularHost;

TEST(ModularLifecycle, AFreshHostHasTheGraphDefaultsAndBusBuffersOfAtLeast1024) {
    TestModularHost host;
    host.Initialize();
    EXPECT_EQ(host.GetBusCount(), 6);
    EXPECT_EQ(host.GetRowCount(), 16);
    EXPECT_TRUE(host.GetLatencyCompensation());
    EXPECT_EQ(host.GetSlotCount(), 0);
    for (int32_t b = 0; b < host.GetBusCount(); ++b) {
        EXPECT_TRUE(host.IsBusEnabled(b));
    }
    host.Configure(48000.0, 2, 256);
    EXPECT_EQ(host.GetBusBufferLength(), 1024);
    EXPECT_NE(host.GetBusBuffer(5, 1, 1), nullptr);
    EXPECT_EQ(host.GetBusBuffer(6, 0, 0), nullptr);
    host.Configure(48000.0, 2, 4096);
    EXPECT_EQ(host.GetBusBufferLength(), 4096);
    host.Shutdown();
}

TEST(ModularLifecycle, CreatingASlotInAnOccupiedCellDeletesTheOldOne) {
    const int before = PassModule::Instances();
    {
        TestModularHost host;
        host.Initialize();
        host.Configure(48000.0, 2, 512);
        auto* first = host.Add("Pass", 2, 3);
        EXPECT_EQ(host.GetSlotAt(2, 3), first);
        auto* second = host.Add("Late", 2, 3);
        EXPECT_EQ(host.GetSlotCount(), 1);
        EXPECT_EQ(host.GetSlotAt(2, 3), second);
        EXPECT_EQ(PassModule::Instances(), before + 1);
        host.Shutdown();
        EXPECT_EQ(host.GetSlotCount(), 0);
    }
    EXPECT_EQ(PassModule::Instances(), before);
}

TEST(ModularLifecycle, SlotsGetUniqueNamesAndAreFoundByThem) {
    TestModularHost host;
    host.Initialize();
    EXPECT_EQ(host.Add("Pass", 0, 0)->fullName, YString::Literal("Pass 1"));
    EXPECT_EQ(host.Add("Pass", 1, 0)->fullName, YString::Literal("Pass 2"));
    auto* late = host.Add("Late", 0, 1);
    EXPECT_EQ(host.FindSlotByName(YString::Literal("Late 1")), late);
    try {
        host.FindSlotByName(YString::Literal("Echo 7"));
        FAIL() << "no exception";
    } catch (const YException& e) {
        EXPECT_EQ(e.Message(), YString::Literal("Module with id Echo 7 has not been found."));
    }
    EXPECT_EQ(host.GetSlotAt(6, 0), nullptr);
    EXPECT_EQ(host.GetSlotAt(0, 16), nullptr);
    EXPECT_THROW(host.Add("Pass", 6, 0), YException);
    host.Shutdown();
}

// Each slot lists its six meters, Enabled and Bank with the host, then its
// module's parameters and MultiParameters under its name; replacing or
// deleting slots takes their items out of the list before they go.
TEST(ModularLifecycle, TheParameterListFollowsTheSlots) {
    TestModularHost host;
    host.Initialize();
    const int32_t base = host.GetParameterCount();
    const auto listed = [&host] {
        int32_t count = 0;
        for (int32_t i = 0; i < host.GetSlotCount(); ++i) {
            const YAudioPlugin& module = *host.GetSlot(i)->module;
            count += 8 + module.GetParameterCount() + module.GetMultiParameterCount();
        }
        return count;
    };
    host.Add("Pass", 0, 0);
    host.Add("Late", 1, 0);
    EXPECT_EQ(host.GetParameterCount(), base + listed());
    EXPECT_GE(listed(), 16);
    host.Add("Pass", 1, 0);
    EXPECT_EQ(host.GetParameterCount(), base + listed());
    host.Configure(48000.0, 2, 256);  // the set-up walks every listed item
    host.DestroyGraph();
    host.Configure(48000.0, 2, 256);
    EXPECT_LE(host.GetParameterCount(), base);
    host.Shutdown();
}

// A modular host as a module of a modular host, and so on: the fifth level
// is refused, so a loaded tree cannot nest without bound.
TEST(ModularLifecycle, HostsNestAtMostFourDeep) {
    TestModularHost host;
    host.Initialize();
    YAudioPluginModular* level = &host;
    int32_t depth = 0;
    for (; depth < 8; ++depth) {
        const auto* entry = level->FindCatalogueEntry(YString::Literal("Nest"));
        try {
            level = static_cast<YAudioPluginModular*>(level->CreateSlot({0, 0}, *entry, false)->module);
        } catch (const YException&) {
            break;
        }
    }
    EXPECT_EQ(depth, YAudioPluginModular::kMaxNesting);
    host.Shutdown();
}

// A host lists the items of the modules in a nested host's slots too: when
// the nested host replaces one of them, the lists above let the old items
// go before they do and take the new ones, so a host value, a link or the
// tick's owed editor notifications never reach a freed item (asan runs
// show it) and the new module's items can be reached at once.
TEST(ModularLifecycle, HostsAboveANestedHostListItsNewModuleNeverTheOldOne) {
    for (bool undoable : {false, true}) {
        SCOPED_TRACE(undoable ? "as the editor replaces it" : "as a load replaces it");
        TestModularHost host;
        host.Initialize();
        host.Configure(48000.0, 2, 256);
        auto* nest = static_cast<TestModularHost*>(host.Add("Nest", 1, 0)->module);
        TestModularHost::Processor* inner = nest->Add("Pass", 0, 0);
        // The host lists again with the nested host's module in place.
        host.Add("Pass", 0, 0);
        const auto listed = [&](const YAudioPlugin& module) {
            int32_t n = 0;
            for (int32_t i = 0; i < host.GetParameterCount(); ++i) {
                for (int32_t k = 0; k < module.GetParameterCount(); ++k) {
                    n += host.GetParameter(i).item == module.GetParameter(k).item ? 1 : 0;
                }
            }
            return n;
        };
        std::vector<const YParameterItem*> old;
        for (int32_t k = 0; k < nest->GetParameterCount(); ++k) {
            old.push_back(nest->GetParameter(k).item);
        }
        ASSERT_GT(listed(*inner->module), 0);
        ASSERT_EQ(listed(*nest), nest->GetParameterCount());
        const int32_t count = host.GetParameterCount();
        // The inner slot's switch, moved by the host: its notification is
        // owed to the tick when the module goes.
        const int32_t enabled = host.FindParameterOfItem(nest->GetParameter(nest->GetParameterCount() - 2).item);
        ASSERT_GE(enabled, 0);
        host.SetParameterFromHost(YParameterEventQueue::kEndOfBlock, enabled, 0.0);

        TestModularHost::Processor* now = nest->Add("Gen", 0, 0, undoable);
        // A record on one of the items the nested host listed before that
        // its list no longer holds (a new item may take a freed address).
        int32_t stale = 0;
        for (int32_t i = 0; i < host.GetParameterCount(); ++i) {
            const YParameterItem* item = host.GetParameter(i).item;
            const bool before = std::find(old.begin(), old.end(), item) != old.end();
            stale += before && nest->FindParameterOfItem(item) < 0 ? 1 : 0;
        }
        EXPECT_EQ(stale, 0) << "records of the host left on the freed module's items";
        EXPECT_EQ(host.GetParameterCount(), count);
        EXPECT_EQ(listed(*now->module), now->module->GetParameterCount());
        EXPECT_EQ(listed(*nest), nest->GetParameterCount());
        host.DeliverOwedChangePosts();
        host.Shutdown();
    }
}

// The editor's tick reaches only the top host; every module, a nested
// host's too, gets its own tick from it (where the notifications its blocks
// left are posted), and a tick meeting a running set-up waits for none.
TEST(ModularLifecycle, TheHostsTickRunsEveryModulesTick) {
    TestModularHost host;
    host.Initialize();
    host.Configure(48000.0, 2, 256);
    auto* direct = host.Add("Pass", 0, 0);
    auto* nest = static_cast<TestModularHost*>(host.Add("Nest", 1, 0)->module);
    auto* inner = nest->Add("Pass", 0, 0);
    PassModule& first = host.ModuleOf(direct);
    PassModule& second = nest->ModuleOf(inner);

    host.ProcessUpdate();
    EXPECT_EQ(first.ticks, 1);
    EXPECT_EQ(second.ticks, 1);

    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread setup([&] {
        YPluginSetupLock lock(host);
        held = true;
        while (!release) {
            std::this_thread::yield();
        }
    });
    while (!held) {
        std::this_thread::yield();
    }
    host.ProcessUpdate();
    release = true;
    setup.join();
    EXPECT_EQ(first.ticks, 1) << "the slots may be changing";
    EXPECT_EQ(second.ticks, 1);

    host.ProcessUpdate();
    EXPECT_EQ(first.ticks, 2);
    EXPECT_EQ(second.ticks, 2);
    host.Shutdown();
}

// Blocks of 256 samples through host, every input sample at level, with the
// host, the module's owner and the module kept awake.
void RunAwake(TestModularHost& host, TestModularHost& owner, PassModule& module, Buffers& buffers, int32_t blocks,
              float level) {
    for (int32_t block = 0; block < blocks; ++block) {
        for (int32_t ch = 0; ch < 2; ++ch) std::fill(buffers.In(0, ch), buffers.In(0, ch) + 256, level);
        host.SetAwake();
        owner.SetAwake();
        module.SetAwake();
        buffers.Run(host);
    }
}

// A host without smart bypass whose module (a nested host's, when nested)
// has a level that ramps piece by piece, the module's parameters joining
// its owner's list and the host's points taken sample-accurately; the
// level stands at 0. index: the level's place in the owner's list (-1 when
// the set-up failed).
struct PointRig {
    explicit PointRig(bool nested) {
        host.Initialize();
        host.Options().Set(6, 2, true);  // the modules' parameters join the host's list
        host.Globals().smartBypass = 0;
        host.SetSampleAccurateEvents(true);
        if (nested) {
            owner = static_cast<TestModularHost*>(host.Add("Nest", 0, 0)->module);
            owner->Options().Set(6, 2, true);
            owner->SetSampleAccurateEvents(true);
        }
        PassModule::OwnParameter() = true;
        YAudioPluginModular::Processor* slot = owner->Add("Pass", 0, 0);
        PassModule::OwnParameter() = false;
        host.Configure(48000.0, 2, 256);
        buffers = std::make_unique<Buffers>(1, 1, host.GetBusStride(), 256);
        module = &owner->ModuleOf(slot);
        if (module->LevelItem() == nullptr) return;
        module->SetSampleAccurateEvents(true);
        module->LevelItem()->ChangeFlags(0, YParameterItem::kModulationBlock, 0);
        module->LevelItem()->SetNormalized(0.0);
        index = owner->FindParameterOfItem(module->LevelItem());
    }
    // Blocks of a 0.5 input, awake, through the host's road.
    void Run(int32_t blocks) { RunAwake(host, *owner, *module, *buffers, blocks, 0.5f); }
    TestModularHost host;
    TestModularHost* owner = &host;
    PassModule* module = nullptr;
    int32_t index = -1;
    std::unique_ptr<Buffers> buffers;  // sized by the configured host
};

}  // namespace

// A host MultiParameter's link to a module's item writes the list as it
// stands after the module is replaced or deleted: the item its application
// found before never outlives the list (an application between two
// structure changes touches no freed item; asan runs show it).
TEST(ModularLifecycle, AMultiParameterNeverWritesAnItemOfAModuleThatWent) {
    for (bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "module replaced" : "graph destroyed");
        TestModularHost host;
        host.CreateMultiParameters(1);
        host.Initialize();
        host.Configure(48000.0, 2, 256);
        const int32_t base = host.GetParameterCount();
        host.Add("Pass", 0, 0);
        // A continuous item of the slot (its meters) or module, as the host
        // lists it.
        YParameterItem* item = nullptr;
        int32_t index = base;
        for (; index < host.GetParameterCount() && item == nullptr; ++index) {
            YParameterItem* listed = host.GetParameter(index).item;
            item = listed->GetStepCount() == 0 ? listed : nullptr;
        }
        ASSERT_NE(item, nullptr);
        --index;
        YMultiParameter& multi = *host.GetMultiParameter(0);
        auto* link = static_cast<YMultiParameterLink*>(multi.NewLink());
        link->SetParameterName(host.GetParameterID(index));
        link->ResolveTarget();
        ASSERT_EQ(link->GetTargetIndex(), index);
        multi.AddLink(link);
        host.UpdateMultiParametersActive();
        // Blocks of the MultiParameter as the prepare step runs them.
        for (double value : {0.2, 0.8}) {
            multi.SetValue(value);
            multi.ProcessBlock(64);
        }
        EXPECT_NEAR(item->GetNormalized(), link->MapUnipolar(0.8, multi.GetLink(0)), 1e-9);

        if (replace) {
            host.Add("Pass", 0, 0);
        } else {
            host.DestroyGraph();
            host.Configure(48000.0, 2, 256);
        }
        for (double value : {0.4, 0.6}) {
            multi.SetValue(value);
            multi.ProcessBlock(64);
        }
        if (replace && index < host.GetParameterCount()) {
            EXPECT_NEAR(host.GetParameter(index).item->GetNormalized(), link->MapUnipolar(0.6, multi.GetLink(0)), 1e-9)
                << "the item now under the index";
        }
        host.Shutdown();
    }
}

// A bypass that stops the host's processing stops its modules' with it;
// once its fade is over it empties their running state, as it does its own
// (what they held would come back a bypass late): a module 64 samples late
// gives nothing of the signal before the bypass in the first block back,
// after a plain and a smart bypass, also a nested host's module. A module
// (or nested host) whose own set-up holds it when the fade ends is emptied
// by a later stopped block that reaches it, by the first block back when
// it held it over the whole bypass, or, held over that block too, by the
// first block that processes it after its set-up lets go.
TEST(ModularLifecycle, ABypassThatStopsTheHostEmptiesItsModules) {
    enum Busy { kNone, kModule, kNest };
    struct Case {
        const char* what;
        bool smart;
        bool nested;
        Busy busy = kNone;         // whose set-up holds its lock over the block the fade ends in
        bool wholeBypass = false;  // that block is the bypass's only one
        bool heldBack = false;     // held on through the rest of the bypass and the first block back
    };
    const Case cases[] = {
        {"plain", false, false},
        {"smart", true, false},
        {"a nested host's module", false, true},
        {"the module's set-up holding it as the fade ends", false, false, kModule},
        {"a nested host's module, its set-up holding it", false, true, kModule},
        {"a nested host's module, the nested host's set-up holding it", false, true, kNest},
        {"the module's set-up holding it over the whole bypass", false, false, kModule, true},
        {"the module's set-up holding it through the first block back", false, false, kModule, false, true},
        {"a nested host's set-up holding it through the first block back", false, true, kNest, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestModularHost host;
        host.Initialize();
        host.Globals().smartBypass = c.smart ? 1 : 0;
        TestModularHost* owner = &host;
        if (c.nested) owner = static_cast<TestModularHost*>(host.Add("Nest", 0, 0)->module);
        YAudioPluginModular::Processor* slot = owner->Add("Late", 0, 0);
        host.Configure(48000.0, 2, 256);
        PassModule& module = owner->ModuleOf(slot);
        Buffers buffers(1, 1, host.GetBusStride(), 256);
        const auto run = [&](int32_t blocks, float level) { RunAwake(host, *owner, module, buffers, blocks, level); };
        run(4, 0.5f);
        host.SetBypass(1);
        std::atomic<int> stage{0};
        std::thread setup;
        const auto letGo = [&] {
            if (setup.joinable()) {
                stage = 2;
                setup.join();
            }
        };
        if (c.busy != kNone) {
            // A plain bypass stops the processing in its first block.
            setup = std::thread([&] {
                YPluginSetupLock hold(c.busy == kModule ? static_cast<YAudioPlugin&>(module) : *owner);
                stage = 1;
                while (stage != 2) std::this_thread::yield();
            });
            while (stage != 1) std::this_thread::yield();
            run(1, 0.25f);
            if (!c.heldBack) letGo();
        }
        // Past the smart bypass's fade out.
        if (!c.wholeBypass) run(20, 0.25f);
        host.SetBypass(0);
        if (c.heldBack) {
            run(1, 0.0f);  // the held one passes its input through
            letGo();
        }
        run(1, 0.0f);
        float loudest = 0.0f;
        for (int32_t ch = 0; ch < 2; ++ch)
            for (int32_t i = 0; i < 256; ++i) loudest = std::max(loudest, std::fabs(buffers.Out(0, ch)[i]));
        EXPECT_EQ(loudest, 0.0f);
        host.Shutdown();
    }
}

// Host points for a module's parameter that ramps piece by piece, sent while
// the host's bypass stopped its processing (and with it its modules'): the
// stopped blocks take them as they come, for the modules as for the host
// itself, so the modules come back on the values the host set instead of
// ramping to them a bypass late. A point sent for the first block back
// still ramps.
TEST(ModularLifecycle, ModulePointsSentWhileABypassStoppedTheHostAreTakenByThen) {
    struct Case {
        const char* what;
        int32_t position;
        bool whileBypassed;
        // The module is a nested host's, one level down (the points sent
        // through that host's list).
        bool nested = false;
    };
    const Case cases[] = {
        {"a point inside a bypassed block", 100, true},
        {"a point for a bypassed block's end", YParameterEventQueue::kEndOfBlock, true},
        {"a point for the first block back", 100, false},
        {"a nested host's module, a point inside a bypassed block", 100, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PointRig rig(c.nested);
        ASSERT_GE(rig.index, 0);
        TestModularHost& host = rig.host;
        TestModularHost* owner = rig.owner;
        PassModule& module = *rig.module;
        const int32_t index = rig.index;
        const auto run = [&](int32_t blocks) { rig.Run(blocks); };
        run(2);
        host.SetBypass(1);
        run(4);
        if (c.whileBypassed) {
            owner->SetParameterFromHost(c.position, index, 1.0);
            run(1);
            EXPECT_EQ(module.LevelItem()->GetTargetNormalized(), 1.0) << "taken while stopped";
            run(2);
        }
        host.SetBypass(0);
        if (!c.whileBypassed) {
            owner->SetParameterFromHost(c.position, index, 1.0);
        }
        module.levelSeen.clear();
        run(1);
        ASSERT_FALSE(module.levelSeen.empty());
        if (c.whileBypassed) {
            for (size_t i = 0; i < module.levelSeen.size(); ++i) {
                EXPECT_EQ(module.levelSeen[i], 1.0) << "piece " << i;
            }
        } else {
            ASSERT_GE(module.levelSeen.size(), 2u) << "the block runs in pieces";
            EXPECT_LT(module.levelSeen[0], 1.0) << "ramps";
            EXPECT_EQ(module.levelSeen.back(), 1.0);
        }
        host.Shutdown();
    }
}

// A nested host whose own set-up holds it through every block a host's
// bypass stopped, with a point queued for its module's ramped parameter
// before the hold: it comes back on the value the point set instead of
// ramping to it a bypass late, whether the hold ends before the first
// block back (whose walk reaches it) or only after it (its first processed
// block). Deterministic: the set-up thread holds the lock between latches.
TEST(ModularLifecycle, ANestHeldThroughABypassTakesThePointsSentForItsStoppedBlocks) {
    struct Case {
        const char* what;
        bool heldAtFirstBlockBack;
    };
    const Case cases[] = {
        {"let go before the first block back", false},
        {"held through the first block back", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PointRig rig(true);
        ASSERT_GE(rig.index, 0);
        TestModularHost& host = rig.host;
        TestModularHost* owner = rig.owner;
        PassModule& module = *rig.module;
        const int32_t index = rig.index;
        const auto run = [&](int32_t blocks) { rig.Run(blocks); };
        run(2);
        host.SetBypass(1);
        run(2);
        owner->SetParameterFromHost(100, index, 1.0);
        ASSERT_EQ(module.GetParameterEventQueueCount(), 1) << "queued in the module's own list";
        std::atomic<int> stage{0};
        std::thread setup([&] {
            YPluginSetupLock hold(*owner);
            stage = 1;
            while (stage != 2) std::this_thread::yield();
        });
        while (stage != 1) std::this_thread::yield();
        run(3);  // every stopped block's walk leaves the nest out
        ASSERT_EQ(module.GetParameterEventQueueCount(), 1) << "the point still waits";
        host.SetBypass(0);
        if (c.heldAtFirstBlockBack) run(1);  // the nest passes its input through
        stage = 2;
        setup.join();
        module.levelSeen.clear();
        run(1);
        ASSERT_FALSE(module.levelSeen.empty());
        for (size_t i = 0; i < module.levelSeen.size(); ++i) {
            EXPECT_EQ(module.levelSeen[i], 1.0) << "piece " << i;
        }
        EXPECT_EQ(module.GetParameterEventQueueCount(), 0);
        host.Shutdown();
    }
}

// An editor's change to a module's ramped item while a host's bypass
// stopped the processing (and with it the module's): the first block back
// starts the module's ramps at the value set meanwhile, as the host's own,
// instead of sliding over it from the value before the bypass; also a
// nested host's module. A module (or nested host) whose own set-up holds
// it through that block starts them when it is next processed.
TEST(ModularLifecycle, ModulesComeBackFromABypassWithTheirRampsAtTheirValues) {
    enum Busy { kNone, kModule, kNest };
    struct Case {
        const char* what;
        bool nested;
        Busy busy;  // whose set-up holds its lock through the first block back
    };
    const Case cases[] = {
        {"a module", false, kNone},
        {"a nested host's module", true, kNone},
        {"the module's set-up holding it", false, kModule},
        {"a nested host's module, its set-up holding it", true, kModule},
        {"a nested host's module, the nested host's set-up holding it", true, kNest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestModularHost host;
        host.Initialize();
        host.Globals().smartBypass = 0;
        TestModularHost* owner = &host;
        if (c.nested) owner = static_cast<TestModularHost*>(host.Add("Nest", 0, 0)->module);
        PassModule::OwnParameter() = true;
        YAudioPluginModular::Processor* slot = owner->Add("Pass", 0, 0);
        PassModule::OwnParameter() = false;
        host.Configure(48000.0, 2, 256);
        PassModule& module = owner->ModuleOf(slot);
        auto* level = dynamic_cast<YTypedParameterItem*>(module.LevelItem());
        ASSERT_NE(level, nullptr);
        Buffers buffers(1, 1, host.GetBusStride(), 256);
        const auto run = [&](int32_t blocks) { RunAwake(host, *owner, module, buffers, blocks, 0.5f); };
        run(2);
        host.SetBypass(1);
        run(4);
        level->SetNormalized(1.0);
        run(1);
        ASSERT_EQ(level->GetPrevious(), 0.0) << "the ramp still stands where the bypass stopped it";
        host.SetBypass(0);
        if (c.busy != kNone) {
            std::atomic<int> stage{0};
            std::thread setup([&] {
                YPluginSetupLock hold(c.busy == kModule ? static_cast<YAudioPlugin&>(module) : *owner);
                stage = 1;
                while (stage != 2) std::this_thread::yield();
            });
            while (stage != 1) std::this_thread::yield();
            run(1);  // the held one passes its input through
            stage = 2;
            setup.join();
        }
        run(1);
        EXPECT_EQ(level->GetPrevious(), level->GetTarget()) << "the ramp starts at the value";
        host.Shutdown();
    }
}
