/*
 * Checks the plug-in frame on its own: defaults, names, built-in items, bypass, MIDI output and
 * the small state rules behind updates and timing. A test changes one thing on a fresh plug-in and
 * reads either its public state or the call counters TestPlugin keeps. Item changes that lead to a
 * new set-up go through the GUI event queue, so that test runs the queue before it reads its
 * counter.
 */
#include <gtest/gtest.h>

#include "tests/plugin/core/TestPlugin.h"

using lh::test::RecordingHost;
using lh::test::TestPlugin;

TEST(PluginSkeleton, NewPluginHasTheDocumentedDefaults) {
    TestPlugin plugin;
    const YPluginOptions& options = plugin.Options();
    EXPECT_EQ(options.oversamplingFactor, 1);
    EXPECT_EQ(options.maxOversamplingFactor, 1024);
    EXPECT_EQ(options.minChannels, 1);
    EXPECT_EQ(options.maxChannels, 8);
    EXPECT_EQ(options.multiParameterCount, 4);
    EXPECT_EQ(options.modulatorCount, 0);
    EXPECT_EQ(options.midiControllerCount, 32);
    // Nothing of the modulation exists before Initialize.
    EXPECT_EQ(plugin.GetMultiParameterCount(), 0);
    EXPECT_EQ(plugin.GetControllerLinkCount(), 0);
    EXPECT_EQ(plugin.GetHostInterface(), nullptr);
    EXPECT_EQ(plugin.GetParent(), nullptr);
    EXPECT_TRUE(plugin.IsAsleep());
    EXPECT_EQ(plugin.GetTreeFlags(), 0x10);
    EXPECT_EQ(plugin.GetSharingFlags(), 0x02);
    EXPECT_EQ(plugin.GetUpdateFlags(), 0x03);
    EXPECT_EQ(plugin.GetUndoSuspendCount(), 1);
    EXPECT_EQ(plugin.GetLatencyCountdown(), -1);
    EXPECT_FALSE(plugin.IsBypassed());
    EXPECT_TRUE(plugin.IsHQ());
    EXPECT_EQ(plugin.GetInputBusCount(), 1);
    EXPECT_EQ(plugin.GetOutputBusCount(), 1);
    EXPECT_EQ(plugin.GetMIDIControllerSlot(2), 11);
    EXPECT_EQ(plugin.GetMIDIControllerSlot(15), 135);
    EXPECT_EQ(plugin.GetOutputCeiling(), -1.0);
    // The process-wide flag of option bits 12 bit 5 is on by default.
    EXPECT_EQ(options.bits[12], 0x2b);
    EXPECT_EQ(&plugin.SharedState(), &plugin.GUISharedState());
    EXPECT_EQ(plugin.SharedState().modulationBlockSize, 32);
    EXPECT_EQ(plugin.SharedState().offlineModulationBlockSize, 2048);
}

TEST(PluginSkeleton, NamesComeFromTheTypeAndTheCategoryFromTheRecord) {
    TestPlugin plugin("Lanternhall");
    EXPECT_EQ(plugin.GetName(), YString::Literal("Lanternhall"));
    for (int32_t i = 0; i < YAudioPluginBase::kNameCount; ++i) {
        EXPECT_EQ(plugin.GetNameAt(i), YString::Literal("Lanternhall"));
    }
    EXPECT_EQ(plugin.GetCategory(), YString::Literal("Reverb"));
    plugin.SetNameAndCategory(YString::Literal("Hall"), YString::Literal("Fx"));
    EXPECT_EQ(plugin.GetName(), YString::Literal("Hall"));
    EXPECT_EQ(plugin.GetCategory(), YString::Literal("Fx"));
}

TEST(PluginSkeleton, BuiltInItemsStayOutOfSettingsAndHostAutomation) {
    TestPlugin plugin;
    plugin.parameterCount = 2;
    plugin.Initialize();
    // The derived class's items come from the item list; the built-in ones
    // follow as their own group, never automated by hosts.
    ASSERT_EQ(plugin.GetParameterCount(), 2 + lh::test::kBuiltInParameterCount);
    EXPECT_EQ(plugin.GetParameterID(0), YString::Literal("Size"));
    EXPECT_EQ(plugin.GetHostParameterCount(), 2);
    // A braced list in a range for needs one element type, hence the cast on each item.
    for (YParameterItem* item :
         {static_cast<YParameterItem*>(&plugin.OversamplingNormalItem()),
          static_cast<YParameterItem*>(&plugin.OversamplingOfflineItem()),
          static_cast<YParameterItem*>(&plugin.HQItem()), static_cast<YParameterItem*>(&plugin.BypassItem())}) {
        EXPECT_FALSE(item->IsStorable());
        EXPECT_TRUE(item->GetId().IsEmpty());
        EXPECT_EQ(item->GetFlags(0) & YParameterItem::kHostAutomation, 0);
    }
    // The item starts at factor 1, and its top end 1.0 matches the default maxOversamplingFactor
    // of 1024.
    EXPECT_EQ(plugin.OversamplingNormalItem().GetValueText(), YString::Literal("1x"));
    EXPECT_EQ(plugin.OversamplingNormalItem().FormatNormalized(1.0), YString::Literal("1024x"));
}

TEST(PluginSkeleton, BypassItemWritesTheByteTheFrameReads) {
    TestPlugin plugin;
    // SetBypass answers whether the state changed, so setting it to 1 a second time gives false.
    EXPECT_TRUE(plugin.SetBypass(1));
    EXPECT_TRUE(plugin.IsBypassed());
    EXPECT_FALSE(plugin.SetBypass(1));
    EXPECT_TRUE(plugin.SetBypass(0));
    EXPECT_FALSE(plugin.IsBypassed());
    // Even the quiet setter writes the byte that IsHQ reads, with no event queue run in between.
    plugin.HQItem().SetNormalizedQuiet(0.0);
    EXPECT_FALSE(plugin.IsHQ());
    // Activating the plug-in's list item toggles Bypass each time.
    EXPECT_TRUE(plugin.ActivateListItem());
    EXPECT_TRUE(plugin.IsBypassed());
    EXPECT_TRUE(plugin.ActivateListItem());
    EXPECT_FALSE(plugin.IsBypassed());
}

// Which option item changes reach the set-up, online and offline.
TEST(PluginSkeleton, OversamplingItemsReinitialiseOnlyForTheirMode) {
    struct Case {
        const char* item;
        bool offline;
        int reinitialised;
    };
    // Each item counts in one mode: the offline factor when offline, the normal factor and HQ when
    // online. A change made in the other mode must leave the set-up alone.
    const Case cases[] = {
        {"normal", false, 1}, {"normal", true, 0}, {"offline", false, 0},
        {"offline", true, 1}, {"hq", false, 1},    {"hq", true, 0},
    };
    for (const Case& c : cases) {
        TestPlugin plugin;
        plugin.SetOffline(c.offline);
        const std::string which = c.item;
        YParameterItem& item = which == "normal"    ? static_cast<YParameterItem&>(plugin.OversamplingNormalItem())
                               : which == "offline" ? static_cast<YParameterItem&>(plugin.OversamplingOfflineItem())
                                                    : static_cast<YParameterItem&>(plugin.HQItem());
        // HQ starts on, so 0.0 is the value that changes it; 0.5 moves the normal factor away from
        // its 1x start.
        item.SetNormalizedQuiet(which == "hq" ? 0.0 : 0.5);
        GetGuiEventQueue().ExecuteAll();
        EXPECT_EQ(plugin.reinitializeCalls, c.reinitialised) << c.item << " offline " << c.offline;
    }
}

TEST(PluginSkeleton, MIDIOutputReachesTheHostWithTheSubBlockOffset) {
    TestPlugin plugin;
    const uint8_t note[4] = {0x90, 60, 100, 0};
    plugin.SendMIDIEvent(10, note);  // no host: nothing happens
    RecordingHost host;
    plugin.SetHostInterface(&host);
    plugin.SendMIDIEvent(10, note);
    // A size of 1 shows that the event sent without a host was dropped and not kept for the host
    // that came later.
    ASSERT_EQ(host.midi.size(), 1u);
    EXPECT_EQ(host.midi[0].first, 10);
    EXPECT_EQ(host.midi[0].second, 0x90);
}

TEST(PluginSkeleton, UpdateIfChangedRunsOncePerMark) {
    TestPlugin plugin;
    plugin.UpdateIfChanged();
    EXPECT_EQ(plugin.updateFromParametersCalls, 0);
    plugin.MarkParametersChanged();
    // The first call after the mark runs the update and clears the mark, so the second finds
    // nothing to do.
    plugin.UpdateIfChanged();
    plugin.UpdateIfChanged();
    EXPECT_EQ(plugin.updateFromParametersCalls, 1);
}

// Blocks that started less than 1025 ms ago mean audio is running, across
// the wrap of the 32-bit clock too.
TEST(PluginSkeleton, AudioRunsForLessThan1025MsAfterABlock) {
    // The second start wraps: 0xFFFFFF00 + 1024 is 768 in 32 bits, and an unsigned subtraction of
    // the start gives 1024 again. At a difference of 1025 the answer turns false.
    const uint32_t starts[] = {5000u, 0xFFFFFF00u};
    for (uint32_t start : starts) {
        TestPlugin plugin;
        plugin.now = start;
        plugin.MarkBlockStart();
        plugin.now = start + 1024;
        EXPECT_TRUE(plugin.IsAudioRunning());
        plugin.now = start + 1025;
        EXPECT_FALSE(plugin.IsAudioRunning());
    }
}

TEST(PluginSkeleton, PhaseSyncFirstCallerClaimsTheGroupOthersFollow) {
    YPluginSharedState state;
    double phase = 0.25;
    double rate = 0.001;
    // The first call finds the group unclaimed, returns false and makes the caller's values the
    // group's: 100 steps of 0.001 from 0.25 end at 0.35.
    EXPECT_FALSE(YAudioPlugin::SyncModulatorPhase(state, 1, phase, rate, 100));
    EXPECT_DOUBLE_EQ(state.phaseSync[1].rate, 0.001);
    EXPECT_NEAR(state.phaseSync[1].endPhase, 0.35, 1e-12);
    double otherPhase = 0.8;
    double otherRate = 0.002;
    // The second call returns true and overwrites both arguments: 0.8 and 0.002 become the 0.25
    // and 0.001 the first caller started with, so the two run in step.
    EXPECT_TRUE(YAudioPlugin::SyncModulatorPhase(state, 1, otherPhase, otherRate, 100));
    EXPECT_DOUBLE_EQ(otherRate, 0.001);
    EXPECT_DOUBLE_EQ(otherPhase, 0.25);
    EXPECT_EQ(state.phaseSync[1].calls, 2);
}
