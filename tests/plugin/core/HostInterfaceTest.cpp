#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/plugin/core/TestPlugin.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Patience.h"

namespace {

using lh::test::TestPlugin;

// A plug-in whose latency, set-up and oversampler the tests steer.
class LatencyPlugin : public TestPlugin {
public:
    int32_t GetLatency() const override { return latency.load(); }
    int32_t GetOversamplerLatency() override { return oversamplerLatency; }
    void Setup() override { ++setups; }
    void Shutdown() override {
        ++*shutdowns;
        TestPlugin::Shutdown();
    }
    using TestPlugin::SetEventScaling;

    std::atomic<int32_t> latency{0};
    int32_t oversamplerLatency = 0;
    int setups = 0;
    int spareShutdowns = 0;
    int* shutdowns = &spareShutdowns;
};

// Records what the interface tells the host, with a clock the test sets.
class RecordingInterface : public YAudioPluginInterface {
public:
    RecordingInterface() { SetClock(&ReadClock, this); }
    void BeginEdit(int32_t index) override { begins.push_back(index); }
    void EndEdit(int32_t index) override { ends.push_back(index); }
    void ReportLatency(int32_t latency) override {
        YAudioPluginInterface::ReportLatency(latency);
        reports.push_back(latency);
    }
    static uint32_t ReadClock(void* self) { return static_cast<RecordingInterface*>(self)->now.load(); }

    std::atomic<uint32_t> now{70000};
    std::vector<int32_t> begins;
    std::vector<int32_t> ends;
    std::vector<int32_t> reports;
};

// An interface that owns an attached plug-in.
struct Attached {
    Attached() {
        plugin = new LatencyPlugin;
        host.AttachPlugin(plugin, YString::Literal("Hall"));
        host.reports.clear();
    }
    RecordingInterface host;
    LatencyPlugin* plugin;
};

YParameterGesturePayload Gesture(int32_t kind) {
    YParameterGesturePayload gesture;
    gesture.kind = kind;
    return gesture;
}

}  // namespace

// --- gestures ------------------------------------------------------------------

TEST(HostInterfaceTouches, BeginAndEndGesturesOpenAndCloseOneEditEach) {
    RecordingInterface host;
    host.TouchAutomation(4, Gesture(YAudioPluginInterface::kGesturePress));
    host.TouchAutomation(4, Gesture(YAudioPluginInterface::kGesturePress));    // refreshes only
    host.TouchAutomation(4, Gesture(1));                                       // neither begin nor end
    host.TouchAutomation(9, Gesture(YAudioPluginInterface::kGestureRelease));  // no begin: nothing
    EXPECT_EQ(host.begins, std::vector<int32_t>{4});
    EXPECT_TRUE(host.ends.empty());
    host.TouchAutomation(4, Gesture(YAudioPluginInterface::kGestureRelease));
    host.TouchAutomation(4, Gesture(YAudioPluginInterface::kGestureRelease));
    EXPECT_EQ(host.ends, std::vector<int32_t>{4});
    EXPECT_EQ(host.GetTouchCount(), 0);
}

TEST(HostInterfaceTouches, TheTickEndsOnlyGesturesQuietForMoreThanASecond) {
    struct Case {
        uint32_t age;
        bool ended;
    };
    for (const Case c : {Case{0, false}, Case{999, false}, Case{1000, false}, Case{1001, true}, Case{5000, true}}) {
        SCOPED_TRACE(c.age);
        RecordingInterface host;
        host.BeginTouch(2);
        host.now += c.age;
        host.OnTimer();
        EXPECT_EQ(host.IsTouched(2), !c.ended);
        EXPECT_EQ(host.ends.size(), c.ended ? 1u : 0u);
    }
}

TEST(HostInterfaceTouches, ARefreshedGestureStartsItsSecondAgain) {
    RecordingInterface host;
    host.BeginTouch(1);
    host.BeginTouch(2);
    host.now += 800;
    host.BeginTouch(1);
    host.now += 800;
    host.OnTimer();
    EXPECT_EQ(host.ends, std::vector<int32_t>{2});
    EXPECT_TRUE(host.IsTouched(1));
}

// Sixteen open gestures stay inside the object, so the audio thread can
// open them without allocating; more go to the heap and come back.
TEST(HostInterfaceTouches, ManyGesturesGrowTheListAndAllEndAtOnce) {
    RecordingInterface host;
    host.begins.reserve(64);  // the recording itself must not count
    {
        lh::test::AllocationCounter allocations;
        for (int32_t i = 0; i < YAudioPluginInterface::kInlineTouches; ++i) {
            host.BeginTouch(i);
        }
        EXPECT_EQ(allocations.Count(), 0);
    }
    for (int32_t i = YAudioPluginInterface::kInlineTouches; i < 40; ++i) {
        host.BeginTouch(i);
    }
    EXPECT_EQ(host.GetTouchCount(), 40);
    for (int32_t i = 0; i < 40; i += 2) {
        host.EndTouch(i);
    }
    EXPECT_EQ(host.GetTouchCount(), 20);
    for (int32_t i = 1; i < 40; i += 2) {
        EXPECT_TRUE(host.IsTouched(i)) << i;
    }
    host.EndAllTouches();
    EXPECT_EQ(host.GetTouchCount(), 0);
    EXPECT_EQ(host.ends.size(), 40u);
    EXPECT_EQ(host.begins.size(), 40u);
}

// --- binding and configuration ---------------------------------------------------

TEST(HostInterfaceAttach, AttachInitialisesAndTakesTheChannelMaximum) {
    Attached a;
    EXPECT_EQ(a.plugin->GetHostInterface(), &a.host);
    EXPECT_EQ(a.host.GetPlugin(), a.plugin);
    EXPECT_EQ(a.plugin->afterInitializeCalls, 1);
    EXPECT_TRUE(a.host.GetModuleName() == YString::Literal("Hall"));
    EXPECT_EQ(a.host.GetInputChannelCount(), a.plugin->Options().maxChannels);
    EXPECT_EQ(a.host.GetOutputChannelCount(), a.plugin->Options().maxChannels);
    EXPECT_EQ(a.plugin->GetChannelCount(), a.plugin->Options().maxChannels);
}

// A half-initialised plug-in must not reach the host as a working one.
TEST(HostInterfaceAttach, AnInitializeFailureReachesTheCreator) {
    int shutdowns = 0;
    RecordingInterface host;
    auto* plugin = new LatencyPlugin;
    plugin->shutdowns = &shutdowns;
    plugin->throwInCreate = true;
    EXPECT_THROW(host.AttachPlugin(plugin, YString::Literal("Hall")), YException);
    EXPECT_EQ(host.GetPlugin(), nullptr);
    EXPECT_EQ(plugin->GetHostInterface(), nullptr);
    delete plugin;  // still the creator's
    EXPECT_EQ(shutdowns, 0);
}

TEST(HostInterfaceAttach, TheInterfaceShutsItsPluginDown) {
    int shutdowns = 0;
    {
        Attached a;
        a.plugin->shutdowns = &shutdowns;
    }
    EXPECT_EQ(shutdowns, 1);
}

TEST(HostInterfaceAttach, SettersSayWhetherAnythingChanged) {
    Attached a;
    EXPECT_TRUE(a.host.SetSampleRate(48000.0));
    EXPECT_FALSE(a.host.SetSampleRate(48000.0 + 5e-11));
    EXPECT_EQ(a.plugin->GetSampleRate(), 48000.0);
    EXPECT_TRUE(a.host.SetSampleRate(48000.0 + 2e-10));

    EXPECT_TRUE(a.host.SetChannelCounts(2, 2));
    EXPECT_FALSE(a.host.SetChannelCounts(2, 2));
    EXPECT_TRUE(a.host.SetChannelCounts(2, 6));

    EXPECT_FALSE(a.host.SetOffline(false));
    EXPECT_TRUE(a.host.SetOffline(true));
    EXPECT_TRUE(a.plugin->IsOffline());

    // Noted where adapters tell it (the audio thread), applied by the tick.
    a.plugin->setups = 0;
    a.host.SetOfflineAndApply(true);
    a.host.OnTimer();
    EXPECT_EQ(a.plugin->setups, 0);
    a.host.SetOfflineAndApply(false);
    EXPECT_EQ(a.plugin->setups, 0);
    EXPECT_TRUE(a.plugin->IsOffline());
    a.host.OnTimer();
    EXPECT_EQ(a.plugin->setups, 1);
    EXPECT_FALSE(a.plugin->IsOffline());
}

TEST(HostInterfaceAttach, ApplyConfigurationSetsUpForTheLargerCount) {
    Attached a;
    a.plugin->latency = 300;
    a.host.SetChannelCounts(2, 6);
    a.host.ApplyConfiguration(false);
    EXPECT_EQ(a.plugin->GetChannelCount(), 6);
    EXPECT_EQ(a.plugin->setups, 1);
    EXPECT_EQ(a.host.reports, std::vector<int32_t>{300});
    EXPECT_EQ(a.host.GetLatencyCheckPending(), YAudioPluginInterface::kLatencyCheckChanged);

    // Unchanged count: only-if-changed does nothing; without it, all again.
    a.host.ApplyConfiguration(true);
    EXPECT_EQ(a.plugin->setups, 1);
    EXPECT_EQ(a.host.reports.size(), 1u);
    a.host.ApplyConfiguration(false);
    EXPECT_EQ(a.plugin->setups, 2);
    EXPECT_EQ(a.host.reports.size(), 2u);

    // A count below the plug-in's least is raised to it.
    a.plugin->Options().minChannels = 2;
    a.host.SetChannelCounts(1, 1);
    a.host.ApplyConfiguration(true);
    EXPECT_EQ(a.plugin->GetChannelCount(), 2);
}

TEST(HostInterfaceAttach, OnlyHostsNamedBitwigSetTheBitwigFlag) {
    RecordingInterface host;
    for (const char* name : {"", "Bit", "Bitwi", "Ableton Live", "A Bitwig"}) {
        host.SetHostName(YString::Literal(name));
        host.DetectHost();
        EXPECT_FALSE(YAudioPluginInterface::IsBitwigHost()) << name;
    }
    host.SetHostName(YString::Literal("bITWIG Studio"));
    host.DetectHost();
    EXPECT_TRUE(YAudioPluginInterface::IsBitwigHost());
}

// --- latency ---------------------------------------------------------------------------

TEST(HostInterfaceLatency, TotalLatencyScalesByTheFactorAndAddsTheOversampler) {
    struct Case {
        int32_t latency;
        int32_t factor;
        int32_t oversampler;
        bool reporting;
        int32_t reported;
    };
    for (const Case c : {Case{10, 1, 7, true, 10}, Case{10, 4, 7, true, 2 + 7}, Case{11, 2, 3, true, 5 + 3},
                         Case{10, 4, 7, false, 0}}) {
        SCOPED_TRACE(c.factor);
        Attached a;
        a.plugin->latency = c.latency;
        a.plugin->oversamplerLatency = c.oversampler;
        a.plugin->SetEventScaling(c.factor, 0);
        a.plugin->Globals().enableLatencyReporting = c.reporting ? 1 : 0;
        a.host.ApplyConfiguration(false);
        EXPECT_EQ(a.host.reports, std::vector<int32_t>{c.reported});
        EXPECT_EQ(a.host.HasReportedLatency(), c.reported != 0);
    }
}

TEST(HostInterfaceLatency, TheTickReportsOnlyChangesUnlessForced) {
    Attached a;
    a.plugin->latency = 64;
    a.host.ApplyConfiguration(false);
    a.host.OnTimer();  // first check: the value is new to the tick
    a.host.reports.clear();

    a.host.OnTimer();  // nothing pending
    a.host.RequestLatencyCheck(YAudioPluginInterface::kLatencyCheckChanged);
    a.host.OnTimer();  // pending, unchanged
    EXPECT_TRUE(a.host.reports.empty());
    EXPECT_EQ(a.host.GetLatencyCheckPending(), 0);

    a.host.RequestLatencyCheck(YAudioPluginInterface::kLatencyCheckForce);
    a.host.RequestLatencyCheck(YAudioPluginInterface::kLatencyCheckChanged);  // never lowers
    a.host.OnTimer();
    EXPECT_EQ(a.host.reports, std::vector<int32_t>{64});
}

// The audio road only asks; the tick (every 100 ms) reports, so a change
// made in a block reaches the host within 0.25 s without the audio thread
// waiting, allocating or calling the host.
TEST(HostInterfaceLatency, AChangeFromTheAudioThreadReachesTheHostWithinAQuarterSecond) {
    Attached a;
    a.host.ApplyConfiguration(false);
    a.host.OnTimer();
    a.host.reports.clear();

    std::thread audio([&] {
        a.plugin->latency = 480;
        lh::test::AllocationCounter allocations;
        a.host.RequestLatencyCheck(YAudioPluginInterface::kLatencyCheckChanged);
        EXPECT_EQ(allocations.Count(), 0);
    });
    audio.join();
    const uint32_t changed = a.host.now.load();
    uint32_t reachedAfter = 0;
    for (int tick = 1; tick <= 3 && a.host.reports.empty(); ++tick) {
        a.host.now += YAudioPluginInterface::kTimerPeriodMs;
        a.host.OnTimer();
        reachedAfter = a.host.now.load() - changed;
    }
    EXPECT_EQ(a.host.reports, std::vector<int32_t>{480});
    EXPECT_LE(reachedAfter, 250u);
}

TEST(HostInterfaceLatency, UpdateLatencyReportsChangesAndMayBeRefused) {
    struct RefusingPlugin : LatencyPlugin {
        bool CanUpdateLatency() const override { return false; }
    };
    Attached a;
    a.plugin->latency = 5;
    EXPECT_TRUE(a.plugin->UpdateLatency(true, false));
    EXPECT_TRUE(a.plugin->UpdateLatency(true, false));  // unchanged: silent
    EXPECT_TRUE(a.plugin->UpdateLatency(false, true));  // forced
    EXPECT_EQ(a.host.reports, (std::vector<int32_t>{5, 5}));
    EXPECT_EQ(a.plugin->GetLatencyCountdown(), -1);

    RecordingInterface host;
    auto* refusing = new RefusingPlugin;
    host.AttachPlugin(refusing, YString::Literal("Hall"));
    refusing->latency = 5;
    EXPECT_FALSE(refusing->UpdateLatency(true, false));
    EXPECT_TRUE(host.reports.empty());
}

// The tick also hands the GUI the MIDI commands the audio thread queued.
TEST(HostInterfaceLatency, TheTickDeliversPackedCommands) {
    Attached a;
    a.plugin->SetForwarding(1);
    a.plugin->DispatchHandler10(7, 0.5, 3, 0x90);
    EXPECT_TRUE(a.plugin->packed.empty());
    a.host.OnTimer();
    ASSERT_EQ(a.plugin->packed.size(), 1u);
    EXPECT_EQ(a.plugin->packed[0], std::make_pair(0x90, 3));
}

// --- transport -------------------------------------------------------------------------

TEST(PlaybackInfo, LatencyMovesThePositionBackAndTheBarStartFollowsTheSignature) {
    struct Case {
        double ppq;
        int32_t latency;
        double tempo;
        int32_t numerator;
        int32_t denominator;
        double ppqAfter;
        double barStartAfter;
    };
    const Case cases[] = {
        {8.0, 24000, 120.0, 4, 4, 7.0, 4.0},              // half a second at 120 BPM is one beat
        {8.0, 24000, 120.0, 6, 8, 7.0, 6.0},              // bars of three quarter notes
        {8.0, 24000, 120.0, 7, 8, 7.0, 7.0},              // bars of three and a half: 7.0 starts the third
        {8.0, 24000, 120.0, 3, 2, 7.0, 6.0},              // bars of six
        {8.0, 24000, 120.0, 0, 0, 7.0, 4.0},              // a missing signature counts as 4/4
        {0.25, 24000, 120.0, 4, 4, -0.75, -4.0},          // before the start: still a position
        {8.0, 1, 120.0, 4, 4, 8.0 - 1.0 / 24000.0, 4.0},  // one sample moves a bar's first beat into the bar before
        {8.0, 0, 120.0, 4, 4, 8.0, -1.0},                 // no latency: as the host wrote it
        {-1.0, 24000, 120.0, 4, 4, -1.0, -1.0},           // no position reported
        {8.0, 24000, -1.0, 4, 4, 8.0, -1.0},              // no tempo reported
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ppq << " " << c.latency << " " << c.numerator << "/" << c.denominator);
        YPlaybackInfo info;
        info.ppqPosition = c.ppq;
        info.tempo = c.tempo;
        info.numerator = c.numerator;
        info.denominator = c.denominator;
        info.CompensateLatency(c.latency, 48000.0);
        EXPECT_DOUBLE_EQ(info.ppqPosition, c.ppqAfter);
        EXPECT_DOUBLE_EQ(info.barStartPosition, c.barStartAfter);
        EXPECT_EQ(info.HasPosition(), c.ppq >= 0.0);
    }
}

TEST(PlaybackInfo, ResetForgetsTheCompensatedPosition) {
    YPlaybackInfo info;
    info.ppqPosition = 0.25;
    info.tempo = 120.0;
    info.CompensateLatency(24000, 48000.0);
    EXPECT_TRUE(info.HasPosition());
    info.Reset();
    EXPECT_FALSE(info.HasPosition());
    EXPECT_EQ(info.flags, 0);
}

// --- threads ---------------------------------------------------------------------------

// What the audio thread tells the interface (gestures, edits, a latency
// check, a forwarded MIDI command) must not wait for the process-wide lock,
// which the GUI holds while it drains its queue.
TEST(HostInterfaceThreads, AudioThreadNotificationsTakeNoGlobalLock) {
    Attached a;
    a.plugin->SetForwarding(1);
    const bool wasActive = IsGlobalLockActive();
    SetGlobalLockActive(true);
    std::atomic<bool> done{false};
    std::thread audio;
    {
        YGlobalLockGuard held;
        audio = std::thread([&] {
            a.host.BeginTouch(3);
            a.host.SendAutomation(3, 0.5);
            a.host.EndTouch(3);
            a.host.RequestLatencyCheck(YAudioPluginInterface::kLatencyCheckChanged);
            a.plugin->DispatchHandler10(7, 0.5, 3, 0x90);
            done = true;
        });
        // A thread that waits for the held lock never gets there.
        EXPECT_TRUE(lh::test::WaitUntil([&] { return done.load(); }));
    }
    audio.join();
    SetGlobalLockActive(wasActive);
    EXPECT_EQ(a.host.begins, std::vector<int32_t>{3});
    EXPECT_EQ(a.host.ends, std::vector<int32_t>{3});
}

// A host thread changing the channel configuration while the tick re-checks
// the latency: both compute the latency (preparing the oversampler) and
// store the reported value. Under the tsan preset this shows whether every
// adapter's configuration call keeps to the set-up locks.
TEST(HostInterfaceThreads, AConfigurationChangeRacesTheLatencyRecheck) {
    class Plugin : public TestPlugin {
    public:
        int32_t GetLatency() const override { return latency.load(); }
        std::atomic<int32_t> latency{0};
    };
    class Host : public YAudioPluginInterface {
    public:
        void ReportLatency(int32_t latency) override {
            YAudioPluginInterface::ReportLatency(latency);
            reports.fetch_add(1);
        }
        std::atomic<int32_t> reports{0};
    };
    Host host;
    auto* plugin = new Plugin;
    host.AttachPlugin(plugin, YString::Literal("Hall"));

    std::atomic<bool> stop{false};
    std::atomic<int32_t> rechecks{0};
    std::thread tick([&] {
        for (int32_t i = 0; !stop.load(); ++i) {
            plugin->latency.store(i % 7 * 32);
            plugin->RunLatencyRecheck(true);
            rechecks.fetch_add(1);
        }
    });
    while (rechecks.load() == 0) {
        std::this_thread::yield();
    }
    for (int32_t i = 0; i < 200; ++i) {
        host.SetChannelCounts(2, 2 + i % 2);
        host.ApplyConfiguration(false);
    }
    stop.store(true);
    tick.join();
    EXPECT_GE(host.reports.load(), 200);

    // Once both are done, a re-check leaves the value the host was told.
    plugin->RunLatencyRecheck(true);
    EXPECT_EQ(plugin->GetTotalLatency(), plugin->latency.load());
    EXPECT_EQ(host.GetReportedLatency(), plugin->latency.load());
}
