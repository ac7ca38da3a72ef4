/*
 * Sets up a plug-in with a chosen rate, channel count, mode and block size, then checks the
 * figures the set-up derives from them. Most tests go through RoadPlugin's Configure, which stores
 * the settings and ends with Setup; the last one goes through a host interface instead. Figures
 * that belong to a running block are read after UpdateProcessingFlags, the call RunBlock makes
 * before its sub-blocks. A change of oversampling factor travels through the GUI event queue, so
 * those tests drain the queue before they look at the rate.
 */
#include <gtest/gtest.h>

#include "tests/plugin/core/RoadPlugin.h"

using lh::test::RecordingHost;
using lh::test::RoadPlugin;

namespace {

// Which channels are enabled for surround processing.
void EnableOnly(RoadPlugin& plugin, std::initializer_list<int32_t> channels) {
    auto surround = plugin.EditSurroundSettings();
    // Clears the flags first, so a channel missing from the list ends up off whatever its earlier
    // state.
    for (int32_t c = 0; c < surround.enabled.GetCount(); ++c) {
        surround.enabled[c] = 0;
    }
    for (int32_t c : channels) {
        // A negative entry enables nothing. The list {-1} therefore turns the whole layout off,
        // and because it isn't empty the caller still runs this helper.
        if (c >= 0) {
            surround.enabled[c] = 1;
        }
    }
}

}  // namespace

// In these rows the processed count is the smaller of the mode's count and the active count:
// "Mono" on two channels gives min(1, 2) = 1, and "mono host" gives min(2, 1) = 1.
TEST(ProcessingSetup, ChannelModesGiveTheirChannelCounts) {
    struct Case {
        const char* what;
        int32_t maxChannels;
        int32_t channels;
        int32_t mode;
        // The setting's value, not the order itself: 2 selects order 3, whose (3 + 1) squared = 16
        // channels appear in that row.
        int32_t ambisonicsOrder;
        std::initializer_list<int32_t> enabled;  // empty: all; {-1}: none
        // The mode in force after set-up, which can differ from the requested one: surround (11)
        // on a class with at most two channels falls back to 0.
        int32_t effective;
        // Depends on the layout for surround and ambisonics: three enabled channels give 3, none
        // enabled still gives 1, and a nine-channel host holds the ambisonics count to 9.
        int32_t modeChannels;
        int32_t active;
        int32_t processed;
        // Follows the host's channels rather than the processed ones, and stays at 2 for a mono
        // host. Ambisonics with 16 active channels on a 32-channel host keeps a stride of 32.
        int32_t stride;
    };
    const Case cases[] = {
        {"stereo", 2, 2, 0, 0, {}, 0, 2, 2, 2, 2},
        {"mono host", 2, 1, 0, 0, {}, 0, 2, 1, 1, 2},
        {"Mono", 2, 2, 3, 0, {}, 3, 1, 2, 1, 2},
        {"Stereo & zero Mono", 2, 2, 10, 0, {}, 10, 1, 2, 1, 2},
        {"Mono + Stereo", 8, 6, 5, 0, {}, 5, 2, 2, 2, 6},
        {"surround on a stereo class", 2, 2, 11, 0, {}, 0, 2, 2, 2, 2},
        {"Surround", 8, 8, 11, 0, {}, 11, 8, 8, 8, 8},
        {"Surround, channels 0 1 4", 8, 8, 11, 0, {0, 1, 4}, 11, 3, 8, 3, 8},
        {"Surround, none enabled", 8, 6, 11, 0, {-1}, 11, 1, 6, 1, 6},
        {"Ambisonics order 3", 32, 32, 12, 2, {}, 12, 16, 16, 16, 32},
        {"Ambisonics on fewer channels", 64, 9, 12, 6, {}, 12, 9, 9, 9, 9},
    };
    for (const Case& c : cases) {
        RoadPlugin plugin(c.maxChannels);
        plugin.Initialize();
        // An empty list leaves the flags as Initialize set them, which the "Surround" row expects
        // to be all on.
        if (c.enabled.size() > 0) {
            EnableOnly(plugin, c.enabled);
        }
        // Has to come before Configure, whose closing Setup works out the channel counts.
        plugin.SetAmbisonicsOrder(c.ambisonicsOrder, 0);
        plugin.Configure(48000.0, c.channels, c.mode);
        EXPECT_EQ(plugin.GetEffectiveChannelMode(), c.effective) << c.what;
        EXPECT_EQ(plugin.GetModeChannelCount(), c.modeChannels) << c.what;
        EXPECT_EQ(plugin.GetActiveChannelCount(), c.active) << c.what;
        EXPECT_EQ(plugin.GetProcessedChannelCount(), c.processed) << c.what;
        EXPECT_EQ(plugin.GetBusStride(), c.stride) << c.what;
        // Looked up by the effective mode, so a request that fell back must carry the fallback's
        // flag.
        EXPECT_EQ(plugin.SharedState().midSide, YAudioPlugin::kChannelModes[c.effective].midSide) << c.what;
    }
}

// A mode's number is its position in the table, so reordering entries would change what a stored
// setting means. Both arrays here need an entry for each mode, as the loop's bound comes from the
// plug-in.
TEST(ProcessingSetup, TheModeTableNamesAndCounts) {
    const char* const names[] = {"Left + Right",
                                 "Left",
                                 "Right",
                                 "Mono",
                                 "Stereo",
                                 "Mono + Stereo",
                                 "Left + Right (neg)",
                                 "Left & zero Right",
                                 "Right & zero Left",
                                 "Mono & zero Stereo",
                                 "Stereo & zero Mono",
                                 "Surround",
                                 "Ambisonics"};
    // The last two are the table's own figures; set-up replaces them with counts for the actual
    // layout, such as 3 or 16 above.
    const int32_t modeChannels[] = {2, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 8, 4};
    for (int32_t m = 0; m < YAudioPlugin::kChannelModeCount; ++m) {
        EXPECT_STREQ(YAudioPlugin::kChannelModes[m].name, names[m]);
        EXPECT_EQ(YAudioPlugin::kChannelModes[m].modeChannels, modeChannels[m]) << m;
    }
}

// The internal maximum follows the host's and shrinks for wide layouts; a
// host that announces nothing gets a working size, not one sample.
TEST(ProcessingSetup, BlockSizeLimits) {
    struct Case {
        int32_t hostMax;
        int32_t channels;
        int32_t mode;
        int32_t customAmbisonics;
        // The smaller of the host's maximum and the layout's cap. Eight channels cap 4096 at 512,
        // but a host maximum of 100 is already below that and stays. The cap is 128 at 32 channels
        // and no lower at 64.
        int32_t internal;
    };
    const Case cases[] = {
        {4096, 2, 0, 0, 4096},   {4096, 8, 11, 0, 512}, {4096, 16, 12, 0, 256}, {4096, 32, 12, 32, 128},
        {4096, 64, 12, 64, 128}, {0, 2, 0, 0, 1024},    {1, 2, 0, 0, 1},        {100, 8, 11, 0, 100},
    };
    for (const Case& c : cases) {
        RoadPlugin plugin(64);
        plugin.Initialize();
        // A positive custom count selects the custom order and is passed along with it; other rows
        // use setting 2, which means 16 channels.
        plugin.SetAmbisonicsOrder(c.customAmbisonics > 0 ? YAudioPlugin::kCustomAmbisonicsOrder : 2,
                                  c.customAmbisonics);
        plugin.Configure(48000.0, c.channels, c.mode, c.hostMax);
        EXPECT_EQ(plugin.GetInternalMaxBlockSize(), c.internal) << c.hostMax << " " << c.channels;
        // The block is only 64 frames long, yet the limit checked next is the internal maximum,
        // not the block's length.
        plugin.UpdateProcessingFlags(64);
        EXPECT_EQ(plugin.GetSubBlockLimit(), c.internal);
        // Modulation blocks are 32 frames unless the internal maximum is smaller: the row with a
        // host maximum of 1 gives 1.
        EXPECT_EQ(plugin.GetModulationBlockSize(), std::min(32, c.internal));
    }
}

TEST(ProcessingSetup, OfflineModulationBlocksTakeTheSmallerSize) {
    RoadPlugin plugin;
    plugin.Initialize();
    plugin.SharedState().modulationBlockSize = 256;
    plugin.SharedState().offlineModulationBlockSize = 64;
    plugin.Configure(48000.0, 2, 0);
    plugin.UpdateProcessingFlags(512);
    EXPECT_EQ(plugin.GetModulationBlockSize(), 256);
    plugin.SetOffline(true);
    // Run again after the switch to offline, so that the modulation size is chosen anew: min(256,
    // 64) = 64. The sub-block limit stays at Configure's default host maximum.
    plugin.UpdateProcessingFlags(512);
    EXPECT_EQ(plugin.GetModulationBlockSize(), 64);
    EXPECT_EQ(plugin.GetSubBlockLimit(), 4096);
}

TEST(ProcessingSetup, ARateBelowOneLeavesThePluginAsItWas) {
    RoadPlugin plugin;
    plugin.Initialize();
    plugin.Configure(48000.0, 2, 3);
    const int updates = plugin.updateFromParametersCalls;
    // A pending change of mode makes the refusal visible: had Setup gone ahead, the effective mode
    // would now be 0 instead of 3.
    plugin.SetChannelModeSetting(0);
    plugin.SetSampleRate(0.5);
    plugin.Setup();
    EXPECT_EQ(plugin.updateFromParametersCalls, updates);
    EXPECT_EQ(plugin.GetEffectiveChannelMode(), 3);
    EXPECT_DOUBLE_EQ(plugin.GetProcessingRate(), 48000.0);
}

TEST(ProcessingSetup, SetupStartsAFreshRoad) {
    RoadPlugin plugin;
    plugin.parameterCount = 1;
    plugin.Initialize();
    plugin.Configure(48000.0, 2, 0);
    float left[64] = {}, right[64] = {};
    float* channels[2] = {left, right};
    // Input and output are the same buffers, so the block runs in place. It is needed to clear the
    // fresh mark, which Setup must then set again.
    plugin.RunBlock(channels, channels, 64);
    EXPECT_FALSE(plugin.IsFreshFromSetup());
    const uint8_t note[4] = {0x90, 60, 100, 0};
    // No block runs after this, so the event is still waiting when Setup is called and only Setup
    // can have dropped it.
    plugin.ScheduleMIDIEvent(10, note);
    plugin.Options().Set(14, 2, false);  // a class that may be reset
    plugin.SetAsleep(true);
    const int updates = plugin.updateFromParametersCalls;

    plugin.Setup();
    EXPECT_TRUE(plugin.IsFreshFromSetup());
    EXPECT_EQ(plugin.GetScheduledMIDICount(), 0);
    // Awake again, and armed to sleep at the end of the first silent block.
    EXPECT_FALSE(plugin.IsAsleep());
    EXPECT_EQ(plugin.GetSleepMonitor().GetCountdown(), YSleepMonitor::kSleepingMark);
    // Before the base set-up and after it, which marks the values changed.
    EXPECT_EQ(plugin.updateFromParametersCalls, updates + 2);
    EXPECT_EQ(plugin.GetSharingFlags() & YAudioPluginBase::kShareParametersChanged, 0);
    EXPECT_EQ(plugin.GetPlaybackInfo().tempo, -1.0);
}

// Two seconds at 48000 Hz are the 96000 samples expected below. Unlike Setup, which leaves the
// countdown at the sleeping mark, this reset asks for the full stretch of silence.
TEST(ProcessingSetup, ResetRearmsTheTwoSecondsOfSilence) {
    RoadPlugin plugin;
    plugin.Initialize();
    plugin.SetSampleRate(48000.0);
    plugin.SetAsleep(true);
    plugin.ResetBlockState();  // a class that may sleep keeps its state
    EXPECT_TRUE(plugin.IsAsleep());
    plugin.Options().Set(14, 2, false);
    plugin.ResetBlockState();
    EXPECT_FALSE(plugin.IsAsleep());
    EXPECT_EQ(plugin.GetSleepMonitor().GetCountdown(), 96000);
    EXPECT_FALSE(plugin.GetSleepMonitor().InGracePhase());
}

TEST(ProcessingSetup, OversamplingSetsTheProcessingRate) {
    RoadPlugin plugin;
    plugin.Initialize();
    plugin.Configure(48000.0, 2, 0);
    plugin.SetOversamplingFactor(4);
    GetGuiEventQueue().ExecuteAll();  // the item's change re-initialises
    EXPECT_EQ(plugin.GetFactorInUse(), 4);
    EXPECT_DOUBLE_EQ(plugin.GetProcessingRate(), 192000.0);
    // A factor above the oversampler's runs at its cap.
    plugin.SetOversamplingFactor(64);
    GetGuiEventQueue().ExecuteAll();
    // The setting keeps the requested 64; only the factor used for the rate is capped.
    EXPECT_EQ(plugin.GetOversamplingFactor(), 64);
    EXPECT_DOUBLE_EQ(plugin.GetProcessingRate(), 48000.0 * YAudioPlugin::kMaxFactorInUse);
}

TEST(ProcessingSetup, AChildRunsInItsParentsOversampledDomain) {
    RoadPlugin parent(8);
    parent.Initialize();
    parent.Configure(48000.0, 2, 3);
    parent.SetOversamplingFactor(4);
    // The parent's factor must be in force before the configuration is copied, or the child would
    // not receive 48000 * 4 = 192000 as its rate.
    GetGuiEventQueue().ExecuteAll();
    parent.SetOffline(true);
    RoadPlugin child(8);
    child.Options().minChannels = 2;
    parent.AttachChild(&child, true);
    parent.CopyConfigurationTo(&child, true);
    EXPECT_DOUBLE_EQ(child.GetSampleRate(), 192000.0);
    // Equal to the child's sample rate: the parent's factor is already in it and isn't applied a
    // second time.
    EXPECT_DOUBLE_EQ(child.GetProcessingRate(), 192000.0);
    EXPECT_TRUE(child.IsOffline());
    // The parent processes one channel ("Mono"); the child takes at least
    // its minimum, with the parent's stride.
    EXPECT_EQ(child.GetChannelCount(), 2);
    EXPECT_EQ(child.GetBusStride(), parent.GetBusStride());
    EXPECT_EQ(child.GetProcessedChannelCount(), 2);
    // An attached child in surround processes every channel handed to it.
    EXPECT_EQ(child.GetEffectiveChannelMode(), YAudioPlugin::kModeSurround);
    EXPECT_EQ(child.GetActiveChannelCount(), 2);
    EXPECT_EQ(parent.SharedState().midSide, 1);
}

TEST(ProcessingSetup, ReinitializeReportsTheLatencyAndTellsTheParent) {
    RecordingHost host;
    RoadPlugin parent;
    parent.Initialize();
    parent.SetHostInterface(&host);
    parent.Configure(48000.0, 2, 0);
    RoadPlugin child;
    parent.AttachChild(&child, true);
    parent.CopyConfigurationTo(&child, false);
    // GetLatency returns these fields, so the two values differ to show whose latency reaches the
    // host.
    child.latency = 96;
    parent.latency = 48;

    parent.Reinitialize();
    EXPECT_EQ(host.GetReportedLatency(), 48);
    EXPECT_EQ(host.GetLatencyCheckPending(), YAudioPluginInterface::kLatencyCheckChanged);
    EXPECT_EQ(parent.GetLatencyCountdown(), -1);

    child.Reinitialize();
    // The child's empty latency event re-checks on the parent's next block.
    EXPECT_EQ(parent.GetLatencyCountdown(), 0);

    // With reporting switched off the host is told 0, although the parent's latency is still 48.
    parent.Globals().enableLatencyReporting = 0;
    parent.Reinitialize();
    EXPECT_EQ(host.GetReportedLatency(), 0);
    parent.SetHostInterface(nullptr);
}

// The host's configuration reaches the set-up through the interface: a
// 6-in, 6-out host on an 8-channel class in "Surround".
TEST(ProcessingSetup, TheHostsConfigurationReachesTheSetup) {
    YAudioPluginInterface host;
    auto* plugin = new RoadPlugin(8);
    host.AttachPlugin(plugin, YString::Literal("Hall"));
    // Set before ApplyConfiguration, so that the set-up it brings about already sees surround.
    plugin->SetChannelModeSetting(YAudioPlugin::kModeSurround);
    host.SetSampleRate(44100.0);
    host.SetChannelCounts(6, 6);
    host.ApplyConfiguration(false);
    EXPECT_DOUBLE_EQ(plugin->GetProcessingRate(), 44100.0);
    EXPECT_EQ(plugin->GetChannelCount(), 6);
    EXPECT_EQ(plugin->GetBusStride(), 6);
    EXPECT_EQ(plugin->GetActiveChannelCount(), 6);
    // Surround's table entry says 8 and the class allows 8, but the host's six channels are the
    // limit.
    EXPECT_EQ(plugin->GetProcessedChannelCount(), 6);
    // The test gives the host no maximum block size, so the fallback applies, and six channels
    // don't reduce it.
    EXPECT_EQ(plugin->GetInternalMaxBlockSize(), YAudioPlugin::kUnannouncedBlockSize);
}
