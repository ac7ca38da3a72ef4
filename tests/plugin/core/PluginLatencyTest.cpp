/*
 * Checks how the oversampling factor, the latency and the tail are worked out and told to the
 * host, and how the parameter list is rebuilt, automated and passed to a parent. LatencyPlugin
 * supplies the raw numbers. The usual path is to choose a factor, set up the oversampler with it,
 * and then read the totals or update the delay lines, which depend on both. Calls made from an
 * audio block may neither allocate nor report to the host: they leave a note, and a later call on
 * another thread does the work.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <thread>
#include <vector>

#include "tests/plugin/core/TestPlugin.h"
#include "tests/support/AllocationCounter.h"

using lh::test::AllocationCounter;
using lh::test::RecordingHost;
using lh::test::TestPlugin;

namespace {

// A plug-in whose latency, tail and processing set-up the tests choose.
class LatencyPlugin : public TestPlugin {
public:
    LatencyPlugin() {
        // The latency countdown is counted in samples, so the 7200 expected in the re-check test
        // holds only at this rate.
        sampleRate_ = 48000.0;
        parameterCount = 2;
    }
    int32_t GetLatency() const override { return latency; }
    int32_t GetTailSize() const override { return tail; }
    void Setup() override { ++setups; }

    // Chooses the factor through the normal item, as a set-up would.
    void UseFactorIndex(int32_t index, bool hq = true) {
        // Takes an index into the factor table, not a factor: 3 is 4x and 14 is 1024x. This
        // updates the requested factor; tests that need the filter and its buffers call
        // SetupOversampler afterwards.
        OversamplingNormalItem().Value().SetIndex(index);
        HQItem().SetNormalizedQuiet(hq ? 1.0 : 0.0);
        UpdateOversamplingFactor();
    }
    // With fewer active channels than channels, the rest pass around the processing: (2, 4) leaves
    // two that need delay lines of their own.
    void SetActiveChannels(int32_t active, int32_t channels) {
        activeChannels_ = active;
        channels_ = channels;
    }
    void SetHostMaxBlockSize(int32_t frames) { hostMaxBlockSize_ = frames; }
    void SetSampleRate(double rate) { sampleRate_ = rate; }

    int32_t latency = 0;
    int32_t tail = -1;
    int setups = 0;
};

// Records the parameter-changed event.
struct ChangeRecorder : YTrackedObject {
    void On(YPairEventPayload* payload) {
        // The event carries the record index in value1 and the bits of a double in value2. Casting
        // the bits back gives the exact value, so the tests can compare with ==, even for 0.5 +
        // 1e-9.
        changes.push_back({int32_t(payload->value1), std::bit_cast<double>(payload->value2)});
    }
    std::vector<std::pair<int32_t, double>> changes;
};

}  // namespace

TEST(PluginOversampling, OfflineRenderingNeverUsesASmallerFactor) {
    struct Case {
        int32_t normal;
        int32_t offline;
        bool renderOffline;
        int32_t factor;
    };
    // Rendering offline takes the larger of the two choices: {1, 9} gives 32 instead of 2, while
    // {3, 1} stays at 4 because the offline index 1 means just 2x. When not offline, the second
    // index is ignored. Index 14 yields the full 1024, as no cap applies to the requested factor.
    const Case cases[] = {
        {3, 1, false, 4}, {3, 1, true, 4}, {1, 9, true, 32}, {1, 9, false, 2}, {0, 0, true, 1}, {14, 0, false, 1024},
    };
    for (const Case& c : cases) {
        TestPlugin plugin;
        plugin.OversamplingNormalItem().Value().SetIndex(c.normal);
        plugin.OversamplingOfflineItem().Value().SetIndex(c.offline);
        plugin.SetOffline(c.renderOffline);
        plugin.UpdateOversamplingFactor();
        EXPECT_EQ(plugin.GetOversamplingFactor(), c.factor) << c.normal << " " << c.offline << " " << c.renderOffline;
    }
}

TEST(PluginOversampling, SetOversamplingFactorSelectsTheTableEntryAtOrAbove) {
    struct Case {
        int32_t factor;
        const char* text;
    };
    // The table has an entry for 6, so 6 is met exactly, while 9 moves up to 16 and 513 to 1024.
    // Above 1024 there is no entry left to move up to, and the choice falls back to 1x, not to the
    // largest factor: 1025 gives 1x.
    const Case cases[] = {{6, "6x"},   {9, "16x"},      {16, "16x"},    {1, "1x"},    {0, "1x"},
                          {-5, "1x"},  {2048, "1x"},    {1025, "1x"},   {2, "2x"},    {8, "8x"},
                          {33, "64x"}, {1024, "1024x"}, {513, "1024x"}, {257, "512x"}};
    for (const Case& c : cases) {
        TestPlugin plugin;
        plugin.SetOversamplingFactor(c.factor);
        EXPECT_EQ(plugin.OversamplingNormalItem().GetValueText(), YString::Literal(c.text)) << c.factor;
    }
    // A new choice re-initialises the plug-in through the item; the same
    // choice again does not.
    TestPlugin plugin;
    plugin.SetOversamplingFactor(4);
    // The re-initialisation waits in the GUI event queue, so the queue must run before the counter
    // is read. Running it again after the repeated choice shows that nothing was queued, not
    // merely that it had yet to run.
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(plugin.reinitializeCalls, 1);
    plugin.SetOversamplingFactor(4);
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(plugin.reinitializeCalls, 1);
}

TEST(PluginOversampling, TheFactorInUseNeverExceedsTheOversamplersCap) {
    LatencyPlugin plugin;
    plugin.latency = 1000;
    plugin.tail = 1000;
    plugin.UseFactorIndex(14);  // a state asking 1024x
    // The request and the factor in use are separate values: the request keeps its 1024, and the
    // cap shows in GetFactorInUse once the oversampler is set up.
    ASSERT_EQ(plugin.GetOversamplingFactor(), 1024);
    plugin.SetupOversampler(true);
    constexpr int32_t cap = YAudioPlugin::kMaxFactorInUse;
    EXPECT_EQ(plugin.GetFactorInUse(), cap);
    ASSERT_NE(plugin.GetOversampler(), nullptr);
    EXPECT_EQ(plugin.GetOversampler()->GetFactor(), cap);
    // The buffers are those of the capped factor, not 64 times larger.
    for (int32_t i = 0; i < plugin.GetOversamplerChannelCount(); ++i) {
        EXPECT_LE(plugin.GetOversamplerChannel(i)->OversampledInput.GetCount(), 1024 * cap + 64);
    }
    const YFilter& filter = *plugin.GetOversampler();
    // The plug-in counts its latency in oversampled samples, so it is divided by the factor in
    // use. With a cap of 16 that is 1000 / 16 = 62, rounded down; dividing by the requested 1024
    // would give 0. The filter's part is added undivided.
    EXPECT_EQ(plugin.ComputeTotalLatency(), 1000 / cap + filter.GetResamplingLatency());
    EXPECT_EQ(plugin.GetTotalTailSize(), 1000 / cap + filter.GetResamplingTail());
}

TEST(PluginOversampling, SetUpStatesProcessBlocksWithoutAllocating) {
    struct Case {
        double rate;
        int32_t index;
        bool hq;
        int32_t factor;
    };
    // Index 14 asks for 1024x and ends at 16x at both 22050 and 384000 Hz, so the cap holds at
    // either rate.
    const Case cases[] = {
        {48000.0, 3, true, 4},
        {48000.0, 3, false, 4},
        {22050.0, 14, true, 16},
        {384000.0, 14, true, 16},
    };
    for (const Case& c : cases) {
        LatencyPlugin plugin;
        plugin.SetSampleRate(c.rate);
        // The largest block must be known before SetupOversampler runs, because the loop below
        // sends up to 8192 frames at once and no call in it may allocate.
        plugin.SetHostMaxBlockSize(8192);
        plugin.UseFactorIndex(c.index, c.hq);
        plugin.SetupOversampler(true);
        ASSERT_EQ(plugin.GetFactorInUse(), c.factor);
        ASSERT_EQ(plugin.GetOversamplerChannelCount(), 2);
        // The offset is half the resampling latency, expressed in oversampled samples. Multiplying
        // before halving keeps an odd latency exact: 5 at 4x gives 20 / 2 = 10, whereas halving
        // first would give 2 * 4 = 8.
        EXPECT_EQ(plugin.GetEventOffset(), c.factor * plugin.GetOversampler()->GetResamplingLatency() / 2);
        std::vector<float> block(8192, 0.25f);
        // Counting starts after the vector is made, since its own allocation would be counted too.
        // The sizes then go up and down, so neither a growing nor a shrinking block may allocate.
        AllocationCounter counter;
        for (const int32_t frames : {1, 64, 8192, 512}) {
            YResamplerChannel& channel = *plugin.GetOversamplerChannel(1);
            const int32_t taken = plugin.GetOversampler()->Upsample(channel, block.data(), frames);
            EXPECT_EQ(taken, frames);
            plugin.GetOversampler()->Downsample(channel, block.data(), taken, false);
        }
        EXPECT_EQ(counter.Count(), 0) << c.rate << " hq " << c.hq;
    }
}

TEST(PluginLatency, TotalLatencyAndTailFollowTheFactor) {
    LatencyPlugin plugin;
    plugin.latency = 10;
    plugin.tail = -1;
    // Factor 1: the plug-in's own latency, and no oversampler is made.
    plugin.UpdateOversamplingFactor();
    EXPECT_EQ(plugin.ComputeTotalLatency(), 10);
    EXPECT_EQ(plugin.GetTotalTailSize(), -1);
    EXPECT_EQ(plugin.GetOversampler(), nullptr);

    plugin.UseFactorIndex(3);
    plugin.SetupOversampler(true);
    const YFilter& filter = *plugin.GetOversampler();
    ASSERT_GT(filter.GetResamplingLatency(), 0);
    // The 10 samples of the plug-in count at 4x, which makes 10 / 4 = 2 for the host, rounded
    // down.
    EXPECT_EQ(plugin.ComputeTotalLatency(), 2 + filter.GetResamplingLatency());
    // A tail of -1 is no length: it passes through without the division and without the filter's
    // tail. From 0 upwards the sum applies, so 400 becomes 400 / 4 = 100 plus the filter's tail.
    EXPECT_EQ(plugin.GetTotalTailSize(), -1);
    plugin.tail = 0;
    EXPECT_EQ(plugin.GetTotalTailSize(), filter.GetResamplingTail());
    plugin.tail = 400;
    EXPECT_EQ(plugin.GetTotalTailSize(), 100 + filter.GetResamplingTail());
}

TEST(PluginLatency, ReportingOffTellsTheHostZeroButStillCompensates) {
    LatencyPlugin plugin;
    plugin.latency = 512;
    RecordingHost host;
    plugin.SetHostInterface(&host);
    plugin.Globals().enableLatencyReporting = 0;
    plugin.UpdateSetup();
    EXPECT_EQ(plugin.setups, 1);
    EXPECT_EQ(plugin.GetReportedLatency(), 0);
    EXPECT_EQ(host.GetReportedLatency(), 0);
    EXPECT_EQ(plugin.GetTotalLatency(), 512);
    EXPECT_NE(plugin.GetUpdateFlags() & YAudioPluginBase::kUpdateSetupChanged, 0);
    plugin.UpdateLatencyCompensation();
    EXPECT_EQ(plugin.GetCompensationLatency(), 512);
    const auto& bypass = plugin.DelayLines(YAudioPlugin::kBypassLines);
    // The bypassed signal still waits the full 512 samples, one line for each active channel, so
    // that it stays in step with the processed signal although the host was told 0.
    ASSERT_EQ(bypass.GetCount(), 2);
    EXPECT_EQ(bypass[0]->GetLength(), 512);

    plugin.Globals().enableLatencyReporting = 1;
    plugin.UpdateSetup();
    EXPECT_EQ(host.GetReportedLatency(), 512);
    EXPECT_EQ(plugin.GetReportedLatency(), 512);
}

TEST(PluginLatency, CompensationLinesFollowTheLatencyAndChannels) {
    LatencyPlugin plugin;
    plugin.SetActiveChannels(2, 4);
    plugin.latency = 300;
    plugin.Globals().auditionDifference = 1;
    plugin.UpdateLatencyCompensation();
    using P = YAudioPlugin;
    EXPECT_EQ(plugin.DelayLines(P::kExtraChannelLines).GetCount(), 2);  // two channels pass around
    EXPECT_EQ(plugin.DelayLines(P::kAuditionLines).GetCount(), 2);
    EXPECT_EQ(plugin.DelayLines(P::kBypassLines).GetCount(), 2);
    EXPECT_EQ(plugin.DelayLines(P::kDisabledChannelLines).GetCount(), 0);
    // At 4x the paths around the processing wait for the total latency,
    // the audition lines for the processing's own.
    plugin.UseFactorIndex(3);
    plugin.SetupOversampler(true);
    plugin.UpdateLatencyCompensation();
    // This is 300 / 4 = 75 plus the resampling latency. The audition lines checked below keep the
    // undivided 300, a length counted in oversampled samples.
    const int32_t total = plugin.ComputeTotalLatency();
    EXPECT_EQ(plugin.DelayLines(P::kBypassLines)[1]->GetLength(), total);
    EXPECT_EQ(plugin.DelayLines(P::kExtraChannelLines)[0]->GetLength(), total);
    EXPECT_EQ(plugin.DelayLines(P::kAuditionLines)[0]->GetLength(), 300);
    // No latency, no lines.
    plugin.latency = 0;
    // Clearing the plug-in's latency is not enough: at 4x the filter's latency would remain and
    // the lines with it. Index 0 brings the factor back to 1, so the total becomes 0.
    plugin.UseFactorIndex(0);
    plugin.SetupOversampler(true);
    plugin.UpdateLatencyCompensation();
    for (const auto kind : {P::kExtraChannelLines, P::kAuditionLines, P::kBypassLines}) {
        EXPECT_EQ(plugin.DelayLines(kind).GetCount(), 0) << kind;
    }
}

TEST(PluginLatency, TheRecheckCountsDownOnTheAudioThreadAndReportsOffIt) {
    LatencyPlugin plugin;
    RecordingHost host;
    plugin.SetHostInterface(&host);
    plugin.latency = 100;
    YValueEventPayload change;
    change.value = 1;
    plugin.Event(YAudioPluginBase::kEventLatency).ExecuteImmediately(&change);
    // 0.15 s at 48 kHz, so the 100 ms tick reports within a quarter second.
    EXPECT_EQ(plugin.GetLatencyCountdown(), 7200);
    {
        AllocationCounter counter;
        // Fourteen blocks make 14 * 512 = 7168 samples, 32 short of 7200, so nothing may be
        // pending yet. The next block passes the limit.
        for (int32_t i = 0; i < 14; ++i) {
            plugin.CountDownLatencyRecheck(512);
        }
        EXPECT_EQ(counter.Count(), 0);
    }
    EXPECT_FALSE(plugin.IsLatencyRecheckPending());
    plugin.CountDownLatencyRecheck(512);  // 15 x 512 >= 7200
    EXPECT_TRUE(plugin.IsLatencyRecheckPending());
    EXPECT_EQ(host.GetReportedLatency(), 0);  // nothing reported from the block
    plugin.RunLatencyRecheck(false);          // the periodic tick
    EXPECT_EQ(host.GetReportedLatency(), 100);
    EXPECT_EQ(plugin.DelayLines(YAudioPlugin::kBypassLines)[0]->GetLength(), 100);
    EXPECT_FALSE(plugin.IsLatencyRecheckPending());
    // The idle value is -1. It has to differ from 0, which means that a re-check is due on the
    // next block.
    EXPECT_EQ(plugin.GetLatencyCountdown(), -1);

    // An empty payload (a child's set-up) re-checks on the next block.
    YValueEventPayload empty;
    plugin.Event(YAudioPluginBase::kEventLatency).ExecuteImmediately(&empty);
    EXPECT_EQ(plugin.GetLatencyCountdown(), 0);
    plugin.CountDownLatencyRecheck(1);
    EXPECT_TRUE(plugin.IsLatencyRecheckPending());
    // The countdown has already run out at this point, and cancelling must still bring it back to
    // idle.
    plugin.CancelPendingLatencyUpdate();
    EXPECT_EQ(plugin.GetLatencyCountdown(), -1);
}

TEST(PluginParameterList, RebuildsListTheBuiltInGroupsOnceEach) {
    LatencyPlugin plugin;
    plugin.Initialize();
    const int32_t count = 2 + lh::test::kBuiltInParameterCount;
    ASSERT_EQ(plugin.GetParameterCount(), count);
    const char* const builtIn[] = {"Bypass", "Oversampling (normal)", "Oversampling (offline)", "HQ oversampling"};
    for (int32_t i = 0; i < 4; ++i) {
        // The plug-in's own two parameters are listed first, so the built-in ones start at index
        // 2, in this fixed order.
        EXPECT_EQ(plugin.GetParameterID(2 + i), YString::Literal(builtIn[i])) << i;
        EXPECT_EQ(plugin.GetParameter(2 + i).item->GetFlags(0) & YParameterItem::kHostAutomation, 0) << i;
    }
    lh::test::EventCounter before;
    lh::test::EventCounter after;
    before.Watch(plugin.Event(YAudioPluginBase::kEventBeforeRebuild));
    after.Watch(plugin.Event(YAudioPluginBase::kEventAfterRebuild));
    // Both the length and the event counts are checked in each round: a rebuild that appended to
    // the old list would show up as a longer one, and a nested rebuild as an extra event.
    for (int round = 1; round <= 2; ++round) {
        EXPECT_EQ(plugin.RebuildParameters(), 0);
        EXPECT_EQ(before.count, round);
        EXPECT_EQ(after.count, round);
        ASSERT_EQ(plugin.GetParameterCount(), count) << round;
        EXPECT_EQ(plugin.GetParameterID(2), YString::Literal("Bypass"));
    }
    EXPECT_EQ(plugin.RebuildParametersLocked(true), 0);

    // Without the option bits the groups stay out.
    LatencyPlugin bare;
    bare.Options().Set(10, 4, false);
    bare.Options().Set(12, 0, false);
    bare.Initialize();
    EXPECT_EQ(bare.GetParameterCount(), 2);
    EXPECT_EQ(bare.GetHostParameterCount(), 2);

    // Exposing MultiParameters to hosts hides every other record from them.
    LatencyPlugin exposing;
    exposing.Options().Set(13, 3, true);
    exposing.Initialize();
    EXPECT_EQ(exposing.GetParameterCount(), 2 + lh::test::kBuiltInParameterCount);
    // The list keeps its full length; just the part counted for the host drops to 0.
    EXPECT_EQ(exposing.GetHostParameterCount(), 0);
}

TEST(PluginParameterList, AutomatedValuesReachTheHostOnlyWhenChanged) {
    LatencyPlugin plugin;
    plugin.Initialize();
    // The host is attached after Initialize, so the edits counted below come from the calls in
    // this test.
    RecordingHost host;
    plugin.SetHostInterface(&host);
    ChangeRecorder recorder;
    plugin.ParameterChangedEvent().Connect(&recorder, &ChangeRecorder::On);
    plugin.SetParameterAutomated(0, 0.5);
    // The tolerance applies to the host alone. The changed event still carries this tiny step, as
    // the expected list below shows.
    plugin.SetParameterAutomated(0, 0.5 + 1e-9);  // below the host's tolerance
    ASSERT_EQ(host.edits.size(), 1u);
    EXPECT_EQ(host.edits[0], std::make_pair(0, 0.5));
    // A built-in record is past the host count: nothing to the host.
    plugin.SetParameterAutomated(2, 1.0);
    plugin.BeginNoEcho();  // the host's own change is not echoed
    plugin.SetParameterAutomated(1, 0.75);
    plugin.EndNoEcho();
    EXPECT_EQ(host.edits.size(), 1u);
    const std::vector<std::pair<int32_t, double>> expected = {{0, 0.5}, {0, 0.5 + 1e-9}, {2, 1.0}, {1, 0.75}};
    EXPECT_EQ(recorder.changes, expected);
    // An unbalanced end restarts the count at 0.
    EXPECT_EQ(plugin.EndNoEcho(), 0);
    // Had the unbalanced end left the count at -1, later begin and end pairs would be off by one.
    // The edit reaching the host shows that echoing is on again.
    plugin.SetParameterAutomated(1, 0.25);
    EXPECT_EQ(host.edits.size(), 2u);
}

TEST(PluginParameterList, LinksMarkOnlyTheRecordsTheyTarget) {
    LatencyPlugin plugin;
    plugin.Options().Set(11, 7, true);
    // The options must be set before Initialize, which creates the lock list according to them.
    plugin.Options().Set(7, 5, true);
    plugin.Initialize();
    ASSERT_NE(plugin.GetLockList(), nullptr);
    EXPECT_FALSE(plugin.IsParameterLinked(1));
    plugin.GetLockList()->AddTarget(plugin.GetParameterID(1));
    // past the records: matches nothing
    plugin.GetLockList()->AddTarget(plugin.GetParameterID(0)).SetTargetIndex(999);
    EXPECT_TRUE(plugin.IsParameterLinked(1));
    EXPECT_FALSE(plugin.IsParameterLinked(0));
    EXPECT_FALSE(plugin.IsParameterLinked(-1));
    // A target with index 999 does exist, so comparing indexes alone would report a link; the
    // range of the records has to be checked as well.
    EXPECT_FALSE(plugin.IsParameterLinked(999));
}

TEST(PluginParameterList, BlocksRunWhileOtherThreadsRebuildAndSetUp) {
    LatencyPlugin plugin;
    plugin.Initialize();
    // A failed ASSERT leaves the test at once, which is fine while no thread runs. After the
    // thread starts, leaving before the join would destroy a joinable std::thread and end the
    // process, so the later checks are EXPECTs.
    ASSERT_TRUE(plugin.UseRWLocks());
    plugin.latency = 64;
    plugin.UseFactorIndex(1);
    std::atomic<bool> stop{false};
    std::atomic<int32_t> blocks{0};
    std::atomic<int32_t> passedThrough{0};
    std::thread audio([&] {
        while (!stop.load()) {
            // The lock may come back without being acquired, and then the block must not touch the
            // plug-in. It lives for one pass of the loop, so the other thread can get in between
            // blocks.
            YPluginBlockLock lock(plugin);
            if (!lock.Acquired()) {
                passedThrough.fetch_add(1);  // a set-up holds the plug-in
                continue;
            }
            // A block always sees a complete list.
            EXPECT_EQ(plugin.GetParameterCount(), 2 + lh::test::kBuiltInParameterCount);
            plugin.CountDownLatencyRecheck(256);
            blocks.fetch_add(1);
        }
    });
    // Without this wait the 40 rounds could be over before the audio thread runs its first block,
    // and nothing would overlap.
    while (blocks.load() == 0) {
        std::this_thread::yield();
    }
    for (int32_t i = 0; i < 40; ++i) {
        plugin.RebuildParameters();
        plugin.UpdateSetup();
        plugin.RunLatencyRecheck(true);
        {
            // SetupOversampler changes what the blocks use, so it is called with the set-up lock
            // held. The inner scope releases the lock before the next rebuild.
            YPluginSetupLock lock(plugin, false);
            plugin.SetupOversampler(true);
        }
    }
    // The thread uses the plug-in and the counters on this stack, so it must be joined before they
    // go. The flag comes first, or the join would never return.
    stop.store(true);
    audio.join();
    EXPECT_GT(blocks.load(), 0);
}

TEST(PluginParameterList, ACollectingParentListsItsChildsParameters) {
    struct Case {
        bool collects;
        bool onlyMultiParameters;
        bool clearHostFlag;
        int32_t added;
    };
    // The last number leaves out the child's MultiParameters, which are added in the check below.
    // With the MultiParameters option on the child, Bypass is the one other record that gets in.
    const Case cases[] = {
        {false, false, false, 0},
        {true, false, false, 2 + lh::test::kBuiltInParameterCount},
        {true, false, true, 2 + lh::test::kBuiltInParameterCount},
        {true, true, true, 1},
    };
    for (const Case& c : cases) {
        LatencyPlugin parent;
        LatencyPlugin child;
        parent.Options().Set(6, 2, c.collects);
        child.Options().Set(8, 5, c.onlyMultiParameters);
        child.Initialize();
        parent.AddModulationParameters(&child, YString::Literal("Echo"), c.clearHostFlag);
        // A collecting parent also lists the child's MultiParameters.
        const int32_t multis = c.collects ? child.GetMultiParameterCount() : 0;
        ASSERT_EQ(parent.GetParameterCount(), c.added + multis);
        if (c.added == 0) {
            continue;
        }
        const YParameterRegistry::Parameter& first = parent.GetParameter(0);
        EXPECT_EQ(first.childRecord, 1);
        if (multis > 0) {
            // The MultiParameters follow the child's ordinary records, so the first of them sits
            // at index c.added. When the ordinary ones are left out they start at 0 and Bypass
            // comes last.
            EXPECT_EQ(parent.FindParameter(YString::Literal("Echo - Param 1")), c.onlyMultiParameters ? 0 : c.added);
        }
        if (c.onlyMultiParameters) {
            const int32_t last = parent.GetParameterCount() - 1;
            EXPECT_EQ(parent.GetParameter(last).item, &child.BypassItem());
            EXPECT_EQ(parent.GetParameterID(last), YString::Literal("Echo - Bypass"));
        } else {
            EXPECT_EQ(parent.GetParameterID(0), YString::Literal("Echo - Size"));
            EXPECT_EQ((first.item->GetFlags(0) & YParameterItem::kHostAutomation) != 0, !c.clearHostFlag);
        }
        // The parent's records point at items the child owns, and the child, declared later, is
        // destroyed first. Clearing the list drops those pointers in time; the case that added
        // nothing has none to drop.
        parent.ClearParameters();
    }
}

TEST(PluginOversampling, AnOfflineSwitchToldInABlockAppliesOffTheAudioThread) {
    LatencyPlugin plugin;
    plugin.OversamplingOfflineItem().Value().SetIndex(3);
    plugin.UpdateOversamplingFactor();
    {
        AllocationCounter counter;
        for (int32_t i = 0; i < 4; ++i) {
            // Noting just stores the state: after four calls the plug-in is still not offline and
            // its factor is still 1.
            plugin.NoteOfflineState(true);  // as hosts tell it per block
        }
        EXPECT_EQ(counter.Count(), 0);
    }
    EXPECT_FALSE(plugin.IsOffline());
    EXPECT_EQ(plugin.GetOversamplingFactor(), 1);
    // Applying does all the postponed work at once: it switches the state, picks the offline
    // factor of 4, brings it into use and runs one set-up, however often the state was noted.
    EXPECT_TRUE(plugin.ApplyNotedOfflineState());
    EXPECT_TRUE(plugin.IsOffline());
    EXPECT_EQ(plugin.GetOversamplingFactor(), 4);
    EXPECT_EQ(plugin.GetFactorInUse(), 4);
    EXPECT_EQ(plugin.setups, 1);
    plugin.NoteOfflineState(true);  // no change: no set-up
    EXPECT_FALSE(plugin.ApplyNotedOfflineState());
    EXPECT_FALSE(plugin.ApplyNotedOfflineState());
    plugin.NoteOfflineState(false);
    // Returning to real time counts as a change too, so the factor falls back to 1 and a second
    // set-up runs.
    EXPECT_TRUE(plugin.ApplyNotedOfflineState());
    EXPECT_EQ(plugin.GetOversamplingFactor(), 1);
    EXPECT_EQ(plugin.GetFactorInUse(), 1);
    EXPECT_EQ(plugin.setups, 2);
}
