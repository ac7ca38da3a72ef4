#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "tests/plugin/core/TestPlugin.h"
#include "tests/support/AllocationCounter.h"

using lh::test::RecordingHost;
using lh::test::TestPlugin;

namespace {

bool IsUpperHex32(const YString& text) {
    if (text.Length() != 32) {
        return false;
    }
    for (int32_t i = 0; i < 32; ++i) {
        const char16_t c = text.CharAt(i);
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(PluginLifecycle, SetupResetsTransportAndMeterConstants) {
    struct Case {
        double rate;
        double decay;
        double fall;
    };
    const Case cases[] = {{48000.0, std::exp(-1.0 / 48000.0), 40.0 / 48000.0}, {0.0, 0.0, 0.0}};
    for (const Case& c : cases) {
        TestPlugin plugin;
        plugin.Initialize();
        plugin.SetProcessingRate(c.rate);
        // The base's part of the set-up; the plug-in's own derives the
        // processing rate and consumes the changed mark.
        plugin.YAudioPluginBase::Setup_Locked();
        const YPlaybackInfo& info = plugin.GetPlaybackInfo();
        EXPECT_EQ(info.tempo, -1.0);
        EXPECT_EQ(info.samplePosition, -1);
        EXPECT_EQ(info.numerator, 4);
        EXPECT_EQ(info.flags, 0);
        EXPECT_DOUBLE_EQ(plugin.GetMeterDecay(), c.decay);
        EXPECT_DOUBLE_EQ(plugin.GetMeterFall(), c.fall);
        EXPECT_NE(plugin.GetSharingFlags() & YAudioPluginBase::kShareParametersChanged, 0);
    }
}

// The GUI half of a set-up runs later, where the GUI queue drains.
TEST(PluginLifecycle, SetupPostsTheGUISetupAndTheChangedEvent) {
    YEventQueue gui;  // outlives the events that post to it
    TestPlugin plugin;
    plugin.Initialize();
    plugin.SetGUIQueue(&gui);
    lh::test::EventCounter counter;
    counter.Watch(plugin.ChangedEvent());
    plugin.Setup_Locked();
    EXPECT_EQ(plugin.setupGUIHookCalls, 0);
    EXPECT_EQ(counter.count, 0);
    gui.ExecuteAll();
    EXPECT_EQ(plugin.setupGUIHookCalls, 1);
    EXPECT_EQ(counter.count, 1);
}

TEST(PluginLifecycle, DigestIsEmptyWithoutHostAndForChildren) {
    TestPlugin plugin;
    plugin.parameterCount = 2;
    plugin.Initialize();
    EXPECT_TRUE(plugin.GetParameterDigest().IsEmpty());
    RecordingHost host;
    plugin.SetHostInterface(&host);
    EXPECT_TRUE(IsUpperHex32(plugin.ComputeParameterDigest()));

    TestPlugin child;
    child.parameterCount = 2;
    child.SetHostInterface(&host);
    plugin.AttachChild(&child, false);
    EXPECT_TRUE(child.GetParameterDigest().IsEmpty());
    EXPECT_TRUE(child.ComputeParameterDigest().IsEmpty());
}

// The host re-reads the names only when they changed, or when forced.
TEST(PluginLifecycle, NamesReachTheHostOnlyWhenTheyChange) {
    TestPlugin plugin;
    plugin.parameterCount = 3;
    RecordingHost host;
    plugin.SetHostInterface(&host);
    plugin.Initialize();
    const YString first = plugin.GetParameterDigest();
    EXPECT_TRUE(IsUpperHex32(first));
    EXPECT_EQ(host.nameUpdates, 0);  // Initialize stores it without telling

    plugin.SetupGUI();
    EXPECT_EQ(host.nameUpdates, 0);
    plugin.parameters[1]->name = "Decay time";
    plugin.SetupGUI();
    EXPECT_EQ(host.nameUpdates, 1);
    EXPECT_NE(plugin.GetParameterDigest(), first);
    plugin.SetupGUI();
    EXPECT_EQ(host.nameUpdates, 1);
    plugin.RefreshParameterNames(true);
    EXPECT_EQ(host.nameUpdates, 2);
}

// Moving a character from one name to the next is a change too.
TEST(PluginLifecycle, DigestSeparatesTheNames) {
    TestPlugin plugin;
    plugin.parameterCount = 2;
    RecordingHost host;
    plugin.SetHostInterface(&host);
    plugin.Initialize();
    plugin.parameters[0]->name = "ab";
    plugin.parameters[1]->name = "c";
    const YString joined = plugin.ComputeParameterDigest();
    plugin.parameters[0]->name = "a";
    plugin.parameters[1]->name = "bc";
    EXPECT_NE(plugin.ComputeParameterDigest(), joined);
}

TEST(PluginLifecycle, SetupRequestMarksTheNextBlock) {
    TestPlugin plugin;
    EXPECT_EQ(plugin.GetUpdateFlags() & YAudioPluginBase::kUpdateSetupChanged, 0);
    YValueEventPayload payload;
    plugin.Event(YAudioPluginBase::kEventUpdateSetup).ExecuteImmediately(&payload);
    EXPECT_NE(plugin.GetUpdateFlags() & YAudioPluginBase::kUpdateSetupChanged, 0);
}

// MIDI forwarding queues the packed command (the flag in the low byte, the
// channel above it) without allocating; the GUI side delivers it.
TEST(PluginLifecycle, ForwardedMIDIHandlerQueuesThePackedCommand) {
    TestPlugin plugin;
    plugin.DispatchHandler10(7, 0.5, 3, 0x90);
    plugin.DeliverPackedCommands();
    EXPECT_TRUE(plugin.packed.empty());
    plugin.SetForwarding(1);
    {
        lh::test::AllocationCounter allocations;
        plugin.DispatchHandler10(7, 0.5, 3, 0x90);
        plugin.DispatchHandler10(7, 0.5, 15, 0x01);
        EXPECT_EQ(allocations.Count(), 0);
    }
    EXPECT_TRUE(plugin.packed.empty());
    plugin.DeliverPackedCommands();
    ASSERT_EQ(plugin.packed.size(), 2u);
    EXPECT_EQ(plugin.packed[0], std::make_pair(0x90, 3));
    EXPECT_EQ(plugin.packed[1], std::make_pair(0x01, 15));
}

// A full queue drops further commands and counts them; it takes commands
// again once delivered.
TEST(PluginLifecycle, AFullCommandQueueDropsAndCounts) {
    TestPlugin plugin;
    plugin.SetForwarding(1);
    const int32_t extra = 5;
    for (int32_t i = 0; i < YAudioPluginBase::kPackedCommandCapacity + extra; ++i) {
        plugin.DispatchHandler10(0, 0.0, i & 15, 0);
    }
    EXPECT_EQ(plugin.GetDroppedCommandCount(), extra);
    plugin.SetupGUI();
    EXPECT_EQ(int32_t(plugin.packed.size()), YAudioPluginBase::kPackedCommandCapacity);
    plugin.DispatchHandler10(0, 0.0, 4, 7);
    plugin.DeliverPackedCommands();
    EXPECT_EQ(plugin.packed.back(), std::make_pair(7, 4));
}

// Commands from an audio thread reach the GUI thread in order while both
// run (the thread sanitizer checks the hand-over).
TEST(PluginLifecycle, CommandsCrossThreadsInOrder) {
    TestPlugin plugin;
    plugin.SetForwarding(1);
    constexpr int32_t kCommands = 20000;
    std::thread audio([&] {
        for (int32_t i = 0; i < kCommands;) {
            const int32_t dropped = plugin.GetDroppedCommandCount();
            plugin.DispatchHandler10(0, 0.0, (i >> 8) & 15, uint8_t(i & 0xFF));
            if (plugin.GetDroppedCommandCount() == dropped) {
                ++i;
            } else {
                std::this_thread::yield();
            }
        }
    });
    // Every command is pushed until it fits, so all of them arrive.
    while (int32_t(plugin.packed.size()) < kCommands) {
        plugin.DeliverPackedCommands();
        std::this_thread::yield();
    }
    audio.join();
    ASSERT_EQ(int32_t(plugin.packed.size()), kCommands);
    for (int32_t i = 0; i < kCommands; ++i) {
        ASSERT_EQ(plugin.packed[i], std::make_pair(i & 0xFF, (i >> 8) & 15)) << i;
    }
}

TEST(PluginLifecycle, ShutdownClearsTheParameters) {
    TestPlugin plugin;
    plugin.parameterCount = 2;
    plugin.Initialize();
    ASSERT_EQ(plugin.GetParameterCount(), 2 + lh::test::kBuiltInParameterCount);
    plugin.Shutdown();
    EXPECT_EQ(plugin.GetParameterCount(), 0);
    EXPECT_EQ(plugin.GetChildItemCount(), 0);
}
