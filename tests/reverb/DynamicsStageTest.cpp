// The reverb's dynamics stage: what its configuration makes of the panel,
// the look-ahead's latency report, the graph feeds, the detector signal,
// its parameters and their texts, and the display data.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "core/text/ValueText.h"
#include "tests/reverb/ReverbHarness.h"
#include "tests/support/AllocationCounter.h"

using lh::test::AllocationCounter;
using lh::test::ReverbHarness;
using lh::test::SetItem;
using lh::test::TextOf;

namespace {

using Buffers = std::vector<std::vector<float>>;

Buffers Noise(int32_t channels, int32_t length, uint32_t seed, float scale = 1.0f) {
    return lh::test::NoiseBuffers(channels, length, seed, scale);
}

// The defaults are the stage's start settings as the tests use them: gate on, compressor off.
// Values are in panel units, not what the detector compares with: a threshold is squared on its
// way into a stage, so 0.4 becomes 0.16 and 0.5 becomes 0.25. It has to stay an aggregate, and
// designated initialisers must name fields in the order declared here.
struct Panel {
    bool gate = true, compressor = false;
    double gateThreshold = 0.4, gateRatio = 8.0, gateKnee = 0.5;
    double compThreshold = 0.5, compRatio = 2.0, compKnee = 0.5;
    bool sideChain = false, drySideChain = false;
};

// Writes the whole panel, so whatever an earlier Apply switched on is undone by a default field
// here. It changes parameters only: a caller follows it with Compose to get a plan or with
// Configure to bring the stage up to date.
void Apply(YReverbDynamics& d, const Panel& p) {
    SetItem(d.Gate, p.gate ? 1.0 : 0.0);
    SetItem(d.Compressor, p.compressor ? 1.0 : 0.0);
    d.GateThreshold.Value().SetValue(p.gateThreshold);
    d.GateRatio.Value().SetValue(p.gateRatio);
    d.GateKnee.Value().SetValue(p.gateKnee);
    d.CompThreshold.Value().SetValue(p.compThreshold);
    d.CompRatio.Value().SetValue(p.compRatio);
    d.CompKnee.Value().SetValue(p.compKnee);
    SetItem(d.SideChain, p.sideChain ? 1.0 : 0.0);
    SetItem(d.DrySideChain, p.drySideChain ? 1.0 : 0.0);
    // The values above were written straight into the items, past their targets, so each
    // continuous item is synced afterwards. The casts give the braced list a single element type,
    // which the loop needs to deduce it.
    for (YTypedParameterItem* item :
         {static_cast<YTypedParameterItem*>(&d.GateThreshold), static_cast<YTypedParameterItem*>(&d.GateRatio),
          static_cast<YTypedParameterItem*>(&d.GateKnee), static_cast<YTypedParameterItem*>(&d.CompThreshold),
          static_cast<YTypedParameterItem*>(&d.CompRatio), static_cast<YTypedParameterItem*>(&d.CompKnee)})
        item->SyncTarget();
}

// Runs body while a view on another thread holds lock.
template <class Body>
void WhileAViewHolds(YCriticalSection& lock, Body&& body) {
    // Two flags make the order certain: body starts after the lock is really taken, and the lock
    // is let go after body has returned. Without the wait on held, body could run before the other
    // thread got the lock and find it free.
    std::atomic<bool> held{false}, release{false};
    std::thread view([&] {
        lock.Lock();
        held.store(true);
        while (!release.load()) std::this_thread::yield();
        lock.Unlock();
    });
    while (!held.load()) std::this_thread::yield();
    // Body runs on the calling thread with the lock held elsewhere. Code in it that waited for the
    // lock would never return, because release is set after it; a hang here therefore means that
    // the tested call blocks.
    body();
    release.store(true);
    // The thread uses both flags and the lock by reference, so it must end before this function's
    // locals go.
    view.join();
}

// The plan a fresh stereo module at 48 kHz composes from the panel.
void ComposePanel(const Panel& panel, YDynamicsPlan& plan) {
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(48000.0, 2);
    Apply(module.Dynamics, panel);
    // Enabled is left off, its default, and the plan is still filled: Compose describes the panel
    // whether or not the stage runs. The rate is the one the module was configured with.
    module.Dynamics.Compose(48000.0, plan);
}

}  // namespace

// Each row gives a panel, the number of stages expected and their records. Stages are packed from
// index 0, so a compressor without a gate is the first record, and with both on the gate comes
// before it.
TEST(ReverbDynamicsConfiguration, StagesFromThePanel) {
    struct Case {
        const char* what;
        Panel panel;
        int32_t count;
        YDynamicsStage first;
        YDynamicsStage second;
    };
    const double inf = YReverbDynamics::kInfiniteRatio;
    // Expected numbers follow the panel: the gate's threshold 0.4 gives 0.4 x 0.4 =
    // 0.16000000000000003 in doubles, and its knee 0.5 arrives as 0.25, while the compressor's
    // knee 0.5 stays 0.5. A ratio of exactly 20, the value shown as Infinity, turns into
    // kInfiniteRatio. A compressor threshold of 1.0 squares to 1.0, full level, and there the knee
    // drops to 0.
    const Case cases[] = {
        {"defaults: the gate", {}, 1, {0.16000000000000003, 8.0, 0.25, 96.0, false}, {}},
        {"both off", {.gate = false}, 0, {}, {}},
        {"gate ratio 20 is infinite", {.gateRatio = 20.0}, 1, {0.16000000000000003, inf, 0.25, 96.0, false}, {}},
        {"19.99 is not", {.gateRatio = 19.99}, 1, {0.16000000000000003, 19.99, 0.25, 96.0, false}, {}},
        {"compressor alone, knee as it is", {.gate = false, .compressor = true}, 1, {0.25, 2.0, 0.5, 96.0, true}, {}},
        {"compressor at 0 dB has no knee",
         {.gate = false, .compressor = true, .compThreshold = 1.0},
         1,
         {1.0, 2.0, 0.0, 96.0, true},
         {}},
        {"both: the compressor second",
         {.compressor = true, .compRatio = 20.0},
         2,
         {0.16000000000000003, 8.0, 0.25, 96.0, false},
         {0.25, inf, 0.5, 96.0, true}},
    };
    for (const Case& c : cases) {
        // A new plan for each row, so no stage of the row before can pass for one of this row, and
        // the records past StageCount can be checked for their defaults.
        YDynamicsPlan plan;
        ComposePanel(c.panel, plan);
        // Fatal on a mismatch, because the count bounds the loop below, which indexes arrays of
        // two.
        ASSERT_EQ(plan.StageCount, c.count) << c.what;
        const YDynamicsStage* expected[2] = {&c.first, &c.second};
        for (int32_t i = 0; i < plan.StageCount; ++i) {
            const YDynamicsStage& s = plan.Stages[i];
            // Threshold and knee come out of arithmetic and may differ in the last bits, so they
            // are compared within a few units in the last place; ratio, range and the compress
            // switch must match exactly.
            EXPECT_DOUBLE_EQ(s.Threshold, expected[i]->Threshold) << c.what;
            EXPECT_EQ(s.Ratio, expected[i]->Ratio) << c.what;
            EXPECT_DOUBLE_EQ(s.Knee, expected[i]->Knee) << c.what;
            EXPECT_EQ(s.Range, expected[i]->Range) << c.what;
            EXPECT_EQ(s.Compress, expected[i]->Compress) << c.what;
        }
        // An unused record keeps its defaults.
        for (int32_t i = plan.StageCount; i < 2; ++i) {
            // With no stage on, both records are checked; with one, the second; with two, neither.
            // The default ratio of 1.0 would leave levels as they are.
            EXPECT_EQ(plan.Stages[i].Threshold, 0.5);
            EXPECT_EQ(plan.Stages[i].Ratio, 1.0);
            EXPECT_EQ(plan.Stages[i].Range, 96.0);
            EXPECT_TRUE(plan.Stages[i].Compress);
        }
    }
}

TEST(ReverbDynamicsConfiguration, SettingsAndProcessorFields) {
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(44100.0, 2);
    YReverbDynamics& d = module.Dynamics;
    d.GainIn.Value().SetValue(6.0);
    d.GainOut.Value().SetValue(-6.0);
    d.Depth.Value().SetValue(0.75);
    d.Attack.Value().SetValue(0.02);
    d.Release.Value().SetValue(0.3);
    d.LookAhead.Value().SetValue(0.01);
    d.BandPassMin.Value().SetValue(100.0);
    // A choice, set by its index. It is not among the items synced below, and Compose is still
    // expected to give mode 3.
    d.ReleaseMode.Value().SetIndex(3);
    for (YTypedParameterItem* item :
         {static_cast<YTypedParameterItem*>(&d.GainIn), static_cast<YTypedParameterItem*>(&d.GainOut),
          static_cast<YTypedParameterItem*>(&d.Depth), static_cast<YTypedParameterItem*>(&d.Attack),
          static_cast<YTypedParameterItem*>(&d.Release), static_cast<YTypedParameterItem*>(&d.LookAhead),
          static_cast<YTypedParameterItem*>(&d.BandPassMin)})
        item->SyncTarget();
    YDynamicsPlan plan;
    d.Compose(44100.0, plan);
    const YDynamicsSettings& s = plan.Settings;
    EXPECT_EQ(s.SampleRate, 44100.0);
    // The factor is ln(10) / 20, so exp(dB x factor) equals 10^(dB / 20): 6 dB gives about 1.995
    // and -6 dB about 0.501. The comparison is exact, so the expected value has to be formed by
    // the same expression, not by pow or a rounded constant.
    EXPECT_EQ(s.InputGain, std::exp(6.0 * 0.11512925464970228));
    EXPECT_EQ(s.OutputGain, std::exp(-6.0 * 0.11512925464970228));
    EXPECT_EQ(s.Mix, 0.75);
    EXPECT_EQ(s.Attack, 0.02);
    EXPECT_EQ(s.Release, 0.3);
    // Still the start value, although the default gate is on with a threshold of 0.16: Compose
    // leaves this field alone, and BuildCurve sets it later from the stages.
    EXPECT_EQ(s.Threshold, 0.3);
    EXPECT_EQ(s.ReleaseTimeMode, 3);
    EXPECT_TRUE(s.TrueHold);
    EXPECT_EQ(plan.SideChainHighPass, 100.0);
    // BandPassMax was not touched, so this is its default, while the high-pass at 100 comes from
    // the BandPassMin set above.
    EXPECT_EQ(plan.SideChainLowPass, 20000.0);
    // The value is 1 / sqrt(2), the Q of a second-order Butterworth filter, which has no peak at
    // its corner.
    EXPECT_EQ(plan.SideChainQ, 0.7071067811865476);
    EXPECT_EQ(plan.LookAhead, 441);  // rint(44100 x 0.01)
    EXPECT_FALSE(plan.ExternalSideChain);
    // Either switch is enough. Apply writes both switches, so in the second pass SideChain is off
    // again and DrySideChain stands alone.
    for (const Panel& p : {Panel{.sideChain = true}, Panel{.drySideChain = true}}) {
        Apply(d, p);
        d.Compose(44100.0, plan);
        EXPECT_TRUE(plan.ExternalSideChain);
    }
}

// Configures once with gate and compressor on, then once with the stage off, and compares the
// marker flags and the curve's change count. The count stands for the curve here: it goes up when
// a new curve is handed over.
TEST(ReverbDynamicsConfiguration, SwitchingOffOnlyClearsTheStageAndTheMarkers) {
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(48000.0, 2);
    YReverbDynamics& d = module.Dynamics;
    SetItem(d.Enabled, 1.0);
    SetItem(d.Compressor, 1.0);
    d.Configure(48000.0);
    EXPECT_TRUE(d.IsEnabled());
    // The flags are masked first, so other bits they may carry do not matter to the check.
    EXPECT_EQ(d.GetGateMarkerFlags() & YReverbDynamics::kMarkerShown, YReverbDynamics::kMarkerShown);
    EXPECT_EQ(d.GetCompressorMarkerFlags() & YReverbDynamics::kMarkerShown, YReverbDynamics::kMarkerShown);
    const int32_t changes = d.GetTransferCurveChanges();
    EXPECT_GT(d.GetTransferCurveView().GetPointCount(), 0);
    SetItem(d.Enabled, 0.0);
    // The gate goes off together with the stage, so the panel no longer matches the curve on hand.
    // An unchanged count then shows that the curve was left alone, not that there was nothing new
    // to build.
    SetItem(d.Gate, 0.0);
    d.Configure(48000.0);
    EXPECT_FALSE(d.IsEnabled());
    EXPECT_EQ(d.GetGateMarkerFlags() & YReverbDynamics::kMarkerShown, 0u);
    EXPECT_EQ(d.GetTransferCurveChanges(), changes) << "the curve is not rebuilt while off";
}

// The order of choice is: dry when the first argument is true, even if a side-chain is connected;
// otherwise the side-chain when there is one; otherwise the stage's own input signal. The pointers
// themselves are compared, so the sample values play no part.
TEST(ReverbDynamicsConfiguration, TheDetectorListensToTheRightSignal) {
    float a = 0, b = 0, c = 0;
    float* dry[1] = {&a};
    float* signal[1] = {&b};
    float* side[1] = {&c};
    EXPECT_EQ(YReverbDynamics::DetectorSignal(true, dry, signal, side), dry);
    EXPECT_EQ(YReverbDynamics::DetectorSignal(true, dry, signal, nullptr), dry);
    EXPECT_EQ(YReverbDynamics::DetectorSignal(false, dry, signal, side), side);
    EXPECT_EQ(YReverbDynamics::DetectorSignal(false, dry, signal, nullptr), signal);
}

namespace {

// The latencies the plug-in reports to its host.
class LatencySpy : public YAudioPluginInterface {
public:
    // Keeps each report in a list instead of the last one, so the test can tell a single report
    // from repeated ones.
    void ReportLatency(int32_t latency) override { reports.push_back(latency); }
    std::vector<int32_t> reports;
};

}  // namespace

// A look-ahead change is reported once a quarter second of audio went by
// (the block countdown, then the next 100 ms tick of the GUI), not before.
TEST(ReverbDynamicsStage, ALookAheadChangeReportsLatencyAfterAQuarterSecond) {
    // Declared ahead of the module, which is given a pointer to it: locals go in reverse order, so
    // the host outlives the module.
    LatencySpy host;
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(48000.0, 2, 8192, false);
    module.SetHostInterface(&host);
    SetItem(module.Dynamics.Enabled, 1.0);
    // A negative countdown means that no recheck is pending. Switching the stage on by itself has
    // not started one.
    EXPECT_LT(module.GetLatencyCountdown(), 0);
    SetItem(module.Dynamics.LookAhead, 0.5);
    // The change event as the GUI queue delivers it.
    YEventPayload payload{nullptr, &module.Dynamics.LookAhead};
    // No GUI queue runs in this test, so the event is carried out here, on this thread, before the
    // countdown is read.
    module.Dynamics.LookAhead.ChangeEvent().ExecuteImmediately(&payload);
    const int32_t countdown = module.GetLatencyCountdown();
    EXPECT_GT(countdown, 0) << "counting down, not reported at once";
    module.MarkChanged();
    // The tick of 4800 samples is 100 ms at 48 kHz. It is no multiple of the block size, so ticks
    // fall inside blocks, as they can in a host.
    constexpr int32_t kBlock = 256, kTick = 4800;
    const int32_t quarter = int32_t(std::nearbyint(48000.0 * 0.25));
    Buffers in = Noise(2, kBlock, 1), out(2, std::vector<float>(kBlock));
    int32_t processed = 0, reportedAt = -1;
    // Ends at the first report, or after one second of audio if none comes, in which case the size
    // check below fails instead of the loop running on.
    while (reportedAt < 0 && processed < 48000) {
        // What the host interface does around each block and at its tick.
        module.Run(in, out, 0, kBlock);
        module.CountDownLatencyRecheck(kBlock);
        processed += kBlock;
        // True in the first block that ends at or past a multiple of the tick: 19 blocks make
        // 4864, with remainder 64, then 9728 and 14592. The limit checked below is 12000 + 256 =
        // 12256, so the tick at 9728 is the last one in time and the countdown has to have run out
        // by then.
        if (processed % kTick < kBlock) module.RunLatencyRecheck(false);
        if (!host.reports.empty()) reportedAt = processed;
    }
    // Detached before the checks, since a failed ASSERT returns at once and the module would
    // otherwise be torn down with the spy still attached.
    module.SetHostInterface(nullptr);
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_GE(reportedAt, countdown) << "not before the countdown ran out";
    EXPECT_LE(reportedAt, quarter + kBlock) << "within a quarter second";
    // Worked out from the item's target, not from the 0.5 written above, so the test does not
    // depend on how the item maps that number to seconds.
    EXPECT_EQ(host.reports[0], int32_t(std::nearbyint(48000.0 * module.Dynamics.LookAhead.GetTarget())));
}

// The same block is processed twice, first with GraphLock held by another thread and then with it
// free. The audio path must not wait for a view, so the first call has to return with meters and
// graph untouched.
TEST(ReverbDynamicsStage, GraphFeedsAreSkippedWhileTheGraphLockIsBusy) {
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(48000.0, 2);
    YReverbDynamics& d = module.Dynamics;
    SetItem(d.Enabled, 1.0);
    d.Configure(48000.0);
    // The meter graph has to be running for its recorded count to mean anything in the checks
    // below.
    d.MeterGraph.SetRunning(true);
    Buffers x = Noise(2, 512, 3, 0.5f);
    const float* in[2] = {x[0].data(), x[1].data()};
    Buffers y(2, std::vector<float>(512));
    float* out[2] = {y[0].data(), y[1].data()};
    WhileAViewHolds(d.GraphLock, [&] {
        d.Process(in, in, nullptr, out, 512, 2);
        EXPECT_EQ(d.InputMeter.GetLevel(), 0.0f) << "busy: skipped";
        EXPECT_EQ(d.MeterGraph.GetRecorded(), 0);
    });
    d.Process(in, in, nullptr, out, 512, 2);
    EXPECT_GT(d.InputMeter.GetLevel(), 0.0f);
    EXPECT_GT(d.OutputMeter.GetLevel(), 0.0f);
    // One block's worth, not 1024: the samples of the skipped block are dropped and not caught up
    // later.
    EXPECT_EQ(d.MeterGraph.GetRecorded(), 512);
    EXPECT_GT(d.GetDetectorLevel(), 0.0f) << "the published detector level";
}

namespace {

// The curve's points (every field the view draws from) as one list, for
// comparing whole curves.
std::vector<double> PointsOf(const YEnvelope& curve) {
    std::vector<double> numbers;
    for (int32_t i = 0; i < curve.GetPointCount(); ++i) {
        const YEnvelopePoint& p = curve.Point(i);
        // Seven numbers per point, with the type converted so that one list of doubles holds them
        // all. Curves with different point counts give lists of different lengths and so never
        // compare equal.
        numbers.insert(numbers.end(), {p.x, p.y, p.c, p.cx, p.SmoothX1, p.SmoothX2, double(p.Type)});
    }
    return numbers;
}

// Reads the curve the way the editor does, through CopyTransferCurve, and not through the direct
// view. It is called where this test's own thread holder is not keeping CurveLock.
std::vector<double> ViewOf(YReverbDynamics& d) {
    YEnvelope copy;
    d.CopyTransferCurve(copy);
    return PointsOf(copy);
}

}  // namespace

// A configuration on the audio thread while the editor's view holds the
// curve: the hand-over never waits for the view, which keeps the curve it
// reads whole; the next block hands the new one over. Deterministic: the
// view holds the lock on its own thread over the configuration.
TEST(ReverbDynamicsStage, TheTransferCurveIsHandedOverOnlyWhileNoViewReadsIt) {
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(48000.0, 2);
    YReverbDynamics& d = module.Dynamics;
    SetItem(d.Enabled, 1.0);
    Panel panel;
    panel.compressor = true;
    Apply(d, panel);
    d.Configure(48000.0);
    const std::vector<double> before = ViewOf(d);
    const int32_t changes = d.GetTransferCurveChanges();
    // Both changes alter the curve's shape, so the old and the new curve cannot be mistaken for
    // each other below.
    panel.compThreshold = 0.8;
    panel.compRatio = 4.0;
    Apply(d, panel);

    WhileAViewHolds(d.CurveLock, [&] {
        d.Configure(48000.0);
        // Reads the curve in place, since another thread holds CurveLock here and anything that
        // waited for it would hang. Equal points and an equal count together show that the new
        // curve was kept back whole.
        EXPECT_EQ(PointsOf(d.GetTransferCurveView()), before) << "handed over while the view read it";
        EXPECT_EQ(d.GetTransferCurveChanges(), changes);
    });

    Buffers x = Noise(2, 256, 5, 0.5f);
    const float* in[2] = {x[0].data(), x[1].data()};
    Buffers y(2, std::vector<float>(256));
    float* out[2] = {y[0].data(), y[1].data()};
    // No Configure comes between the release of the lock and this call, so the curve that appears
    // is the one built while the view was reading. The count must rise by exactly one.
    d.Process(in, in, nullptr, out, 256, 2);
    const std::vector<double> after = ViewOf(d);
    EXPECT_NE(after, before) << "the next block hands the new curve over";
    EXPECT_EQ(d.GetTransferCurveChanges(), changes + 1);
    // What a configuration free to hand over gives.
    d.Configure(48000.0);
    // Configuring the same panel again with the lock free gives the same points, so the delayed
    // curve was complete and made from the latest settings.
    EXPECT_EQ(ViewOf(d), after);
}

// The audio thread configuring two panels in turn (each block after a
// change) while the editor copies the curve: every copy is one of the two
// curves whole. Run under ThreadSanitizer too.
TEST(ReverbDynamicsStage, TheEditorReadsWholeTransferCurvesWhileBlocksRebuildThem) {
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(48000.0, 2);
    YReverbDynamics& d = module.Dynamics;
    SetItem(d.Enabled, 1.0);
    Panel panels[2];
    // The panels differ in the gate's threshold and in the compressor's threshold and knee, so a
    // copy that mixed points of both would match neither recorded curve.
    panels[0].compressor = panels[1].compressor = true;
    panels[1].gateThreshold = 0.2;
    panels[1].compThreshold = 0.9;
    panels[1].compKnee = 0.1;
    std::vector<double> curves[2];
    // Both curves are recorded before the second thread starts: nobody holds the lock, so
    // Configure hands over at once and ViewOf sees the panel just applied.
    for (int32_t k : {1, 0}) {
        Apply(d, panels[k]);
        d.Configure(48000.0);
        curves[k] = ViewOf(d);
    }
    // Fatal, because with equal curves the comparison in the reading loop would prove nothing.
    ASSERT_NE(curves[0], curves[1]);
    Buffers x = Noise(2, 64, 7, 0.5f);
    const float* in[2] = {x[0].data(), x[1].data()};
    Buffers y(2, std::vector<float>(64));
    float* out[2] = {y[0].data(), y[1].data()};
    std::atomic<bool> done{false};
    // From here on the parameters are written by this thread alone; the reading loop touches
    // nothing but the curve copy. Process follows each Configure, as it hands over a curve that
    // the reader's lock had kept back.
    std::thread audio([&] {
        for (int32_t block = 0; block < 4000; ++block) {
            Apply(d, panels[block % 2]);
            d.Configure(48000.0);
            d.Process(in, in, nullptr, out, 64, 2);
        }
        done.store(true);
    });
    int32_t torn = 0, reads = 0;
    YEnvelope copy;
    while (!done.load()) {
        d.CopyTransferCurve(copy);
        const std::vector<double> seen = PointsOf(copy);
        // The condition takes in both comparisons, as ?: binds more loosely than ||. A copy equal
        // to either curve adds 0, a mixed one adds 1.
        torn += seen == curves[0] || seen == curves[1] ? 0 : 1;
        ++reads;
    }
    audio.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " copies";
}

TEST(ReverbDynamicsParameters, IdsDefaultsAndTexts) {
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(48000.0, 2);
    // Fills the list that FindParameterOfItem searches, so it has to come before the lookups.
    module.UpdateParameterList();
    YReverbDynamics& d = module.Dynamics;
    // Ids are compared to the letter, including those that do not follow their item's name:
    // Enabled is "Dynamics" and CompRatio is "DComprRatio".
    const std::pair<YParameterItem*, const char*> ids[] = {
        {&d.Enabled, "Dynamics"},
        {&d.Pre, "DPre"},
        {&d.SideChain, "DSideChain"},
        {&d.DrySideChain, "DDrySideChain"},
        {&d.Depth, "DDepth"},
        {&d.RMSLength, "DRMSLength"},
        {&d.GainIn, "DGainIn"},
        {&d.GainOut, "DGainOut"},
        {&d.Attack, "DAttack"},
        {&d.Release, "DRelease"},
        {&d.ReleaseMode, "DReleaseMode"},
        {&d.PeakHold, "DPeakHold"},
        {&d.LookAhead, "DLookAhead"},
        {&d.BandPassMin, "DBandPassMin"},
        {&d.BandPassMax, "DBandPassMax"},
        {&d.Gate, "DGate"},
        {&d.GateThreshold, "DGateThreshold"},
        {&d.GateRatio, "DGateRatio"},
        {&d.GateKnee, "DGateKnee"},
        {&d.GateRange, "DGateRange"},
        {&d.Compressor, "DCompressor"},
        {&d.CompThreshold, "DCompThreshold"},
        {&d.CompRatio, "DComprRatio"},
        {&d.CompKnee, "DCompKnee"},
        {&d.CompRange, "DCompRange"},
    };
    for (const auto& [item, id] : ids) {
        const int32_t index = module.FindParameterOfItem(item);
        ASSERT_GE(index, 0) << id;
        EXPECT_EQ(lh::test::IdOf(*item), id);
    }
    EXPECT_FALSE(d.Enabled.IsOn());
    EXPECT_TRUE(d.Pre.IsOn());
    EXPECT_TRUE(d.Gate.IsOn());
    EXPECT_FALSE(d.Compressor.IsOn());
    struct Text {
        YParameterItem* item;
        double value;
        std::string text;
    };
    // Thresholds show the decibels of their square: 0.4 shows 0.16 and 0.01 shows 0.0001. The ends
    // of some ranges show a word instead of a number, such as Infinity for a ratio of 20 and Peak
    // for an RMS length of 0.
    const Text texts[] = {
        {&d.GateRatio, 20.0, "Infinity"},
        {&d.GateRatio, 8.0, "8.00 : 1"},
        {&d.GateThreshold, 0.4, TextOf(FormatGainDb(0.16000000000000003))},
        {&d.CompThreshold, 0.5, TextOf(FormatGainDb(0.25))},
        {&d.CompThreshold, 0.01, TextOf(FormatGainDb(0.0001))},
        {&d.CompRange, 96.0, "Off"},
        {&d.RMSLength, 0.0, "Peak"},
        {&d.LookAhead, 0.0, "Off"},
    };
    for (const Text& t : texts) {
        // An unchecked downcast, so a row may name only items that really are typed ones; a plain
        // switch does not belong in this table.
        auto* item = static_cast<YTypedParameterItem*>(t.item);
        item->Value().SetValue(t.value);
        EXPECT_EQ(TextOf(item->GetValueText()), t.text) << t.value;
    }
    EXPECT_NE(TextOf(d.GateRange.GetValueText()), "Off") << "the gate's range shows its number";
    // The rows above take their expected text from FormatGainDb itself, so its numbers are pinned
    // here: 20 x log10(0.16) is -15.92, 0.25 gives -12.04 and 0.0001 gives -80.
    EXPECT_NE(TextOf(FormatGainDb(0.16000000000000003)).find("-15.9"), std::string::npos);
    EXPECT_NE(TextOf(FormatGainDb(0.25)).find("-12.0"), std::string::npos);
    EXPECT_NE(TextOf(FormatGainDb(0.0001)).find("-80.0"), std::string::npos);
    // Both coordinates are squared like the thresholds: 0.5 reads as the level 0.25, and 1.0 stays
    // 1.0.
    EXPECT_EQ(TextOf(FormatTransferPoint(0.5, 1.0)),
              "In : " + TextOf(FormatGainDb(0.25)) + "\nOut : " + TextOf(FormatGainDb(1.0)));
}

TEST(ReverbDynamicsDisplay, TransferCurveMappingAndPeakSource) {
    // The mapping limits its input to 0.01 to 1.0 and passes what lies between unchanged.
    EXPECT_EQ(TransferCurveMapX(0.0), 0.01);
    EXPECT_EQ(TransferCurveMapX(2.0), 1.0);
    EXPECT_EQ(TransferCurveMapX(0.5), 0.5);
    struct Case {
        float peaks[3];
        float level;
    };
    // The level is the largest sample by sign, not by magnitude: the -0.9 samples around each peak
    // would win otherwise. The first case gives 0.2. The second, all below zero, gives -0.2, which
    // also shows that the search does not start from 0.
    for (const Case& c : {Case{{-0.5f, 0.2f, 0.1f}, 0.2f}, Case{{-0.5f, -0.2f, -0.3f}, -0.2f}}) {
        std::vector<float> blocks[3];
        const float* p[3];
        for (int32_t k = 0; k < 3; ++k) {
            blocks[k] = {-0.9f, c.peaks[k], -0.9f};
            p[k] = blocks[k].data();
        }
        YPeakMeterSource source;
        source.UpdateFromBlocks(p, 3, 3);
        EXPECT_EQ(source.GetLevel(), c.level);
        source.UpdateFromBlocks(nullptr, 3, 3);
        EXPECT_EQ(source.GetLevel(), c.level) << "no blocks: the stored level";
    }
}

TEST(ReverbDynamicsStage, AGraphHandleSetsTheThresholdThroughItsItem) {
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(48000.0, 2);
    module.Dynamics.SetGateThresholdFromGraph(0.7);
    // The handle's value is in the item's own scale, unsquared. The small tolerance allows for
    // rounding on the way through the item.
    EXPECT_NEAR(module.Dynamics.GateThreshold.GetTarget(), 0.7, 1e-9);
    module.Dynamics.SetCompressorThresholdFromGraph(0.2);
    EXPECT_NEAR(module.Dynamics.CompThreshold.GetTarget(), 0.2, 1e-9);
}

// The transfer curve's lowest threshold becomes the detector's when it is
// at most full level; without stages the detector keeps its start value.
TEST(ReverbDynamicsConfiguration, TheCurveGivesTheDetectorItsThreshold) {
    struct Case {
        const char* what;
        Panel panel;
        double threshold;
    };
    // Squared panel thresholds decide: with both stages on, the gate's 0.16 is lower than the
    // compressor's 0.6 x 0.6 = 0.36 and wins. A threshold of 1.0 replaces the start value 0.3
    // although it is higher, since the limit includes full level.
    const Case cases[] = {
        {"both off: the start value", {.gate = false}, 0.3},
        {"the gate's", {}, 0.16000000000000003},
        {"the compressor's", {.gate = false, .compressor = true}, 0.25},
        {"the lower of both", {.compressor = true, .compThreshold = 0.6}, 0.16000000000000003},
        {"full level still counts", {.gateThreshold = 1.0}, 1.0},
    };
    for (const Case& c : cases) {
        YDynamicsPlan plan;
        ComposePanel(c.panel, plan);
        // Works on the plan alone, from the stages Compose has put there, so it has to follow
        // Compose. It fills both curves and the detector's threshold.
        YReverbDynamics::BuildCurve(plan);
        EXPECT_NEAR(plan.Settings.Threshold, c.threshold, 1e-12) << c.what;
        const YEnvelope& curve = plan.Settings.TransferCurve;
        // Fatal on a mismatch, since the loop below uses the first curve's count to index the
        // second.
        ASSERT_EQ(plan.Settings.SecondCurve.GetPointCount(), curve.GetPointCount()) << c.what;
        for (int32_t i = 0; i < curve.GetPointCount(); ++i) {
            EXPECT_EQ(plan.Settings.SecondCurve.Point(i).x, curve.Point(i).x) << c.what;
            EXPECT_EQ(plan.Settings.SecondCurve.Point(i).y, curve.Point(i).y) << c.what;
        }
    }
}

// What the processor holds after a configuration: the side-chain band,
// its Q, the external side-chain switch and the look-ahead in samples.
TEST(ReverbDynamicsConfiguration, TheProcessorTakesThePanel) {
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(44100.0, 2);
    YReverbDynamics& d = module.Dynamics;
    SetItem(d.Enabled, 1.0);
    Apply(d, Panel{.drySideChain = true});
    d.BandPassMin.Value().SetValue(150.0);
    d.BandPassMax.Value().SetValue(9000.0);
    d.LookAhead.Value().SetValue(0.0125);
    for (YTypedParameterItem* item :
         {static_cast<YTypedParameterItem*>(&d.BandPassMin), static_cast<YTypedParameterItem*>(&d.BandPassMax),
          static_cast<YTypedParameterItem*>(&d.LookAhead)})
        item->SyncTarget();
    // Panel values reach the processor here; until this call the items hold them but the processor
    // does not.
    d.Configure(44100.0);
    YDynamicsProcessor& p = d.GetProcessor();
    EXPECT_FALSE(p.Bypass);
    EXPECT_EQ(p.GetSideChain().SideChainMinF, 150.0);
    EXPECT_EQ(p.GetSideChain().SideChainMaxF, 9000.0);
    EXPECT_EQ(p.GetSideChain().SideChainResonance, 0.7071067811865476);
    EXPECT_TRUE(p.SideChainSecondaryChannel) << "dry as side-chain alone is enough";
    EXPECT_EQ(p.LookAheadDelay, 551) << "rint(44100 x 0.0125), ties to even";
    // 44100 x 0.0125 is 551.25, which rounds to 551. The module's latency is the same number, so
    // the look-ahead is all that it reports with this setup.
    EXPECT_EQ(module.GetLatency(), 551);
    EXPECT_TRUE(p.IsLookAheadActive());
}

// Linked detection runs one state: with six channels every channel's
// meters show the first state's buffers; unlinked, each its own.
TEST(ReverbDynamicsStage, LinkedMetersOfSixChannelsAreTheFirstStates) {
    auto moduleHolder = std::make_unique<ReverbHarness>();
    ReverbHarness& module = *moduleHolder;
    module.Configure(48000.0, 6);
    YReverbDynamics& d = module.Dynamics;
    SetItem(d.Enabled, 1.0);
    d.Configure(48000.0);
    ASSERT_EQ(d.GetStateCount(), 6);
    Buffers x = Noise(6, 256, 4, 0.5f);
    const float* in[6];
    float* out[6];
    for (int32_t c = 0; c < 6; ++c) {
        in[c] = x[c].data();
        // Input and output share the same memory, so the second pass works on what the first one
        // left. That does no harm here, as the checks compare which buffers the meters point to
        // and not what is in them.
        out[c] = x[c].data();
    }
    for (double link : {1.0, 0.0}) {
        // Set on the processor directly, with no Configure afterwards before the block runs.
        d.GetProcessor().LinkChannels = link;
        d.Process(in, in, nullptr, out, 256, 6);
        const float* levels[6];
        const float* gains[6];
        d.MeterBlocks(levels, gains, 256, 6);
        for (int32_t c = 0; c < 6; ++c) {
            // Fully linked, all six channels must point to state 0; at link 0.0, channel 3 for
            // instance must point to state 3.
            const int32_t state = link == 1.0 ? 0 : c;
            EXPECT_EQ(levels[c], d.GetState(state).detector.levelMeter.Data()) << link << ", channel " << c;
            EXPECT_EQ(gains[c], d.GetState(state).detector.gainMeter.Data()) << link << ", channel " << c;
            // Without this, two null pointers would pass the comparisons above.
            EXPECT_NE(levels[c], nullptr);
        }
    }
}

// A module cleared once its bypass fade is over next sounds from silence
// through its dynamics too: its look-ahead line holds nothing of the last
// playing, and its detector starts from no level, as a fresh module's
// does (a predelay after the stage would let the line's audio out after
// the bypass fade-in, and a held level would duck the first of the tail).
TEST(ReverbDynamicsStage, AClearedModuleSoundsAsAFreshOneThroughItsDynamics) {
    struct Case {
        const char* what;
        double lookAhead;  // seconds
    };
    const Case cases[] = {{"a compressor", 0.0}, {"a compressor with a look-ahead", 0.005}};
    for (const Case& c : cases) {
        Buffers quiet = Noise(2, 1024, 23, 0.05f);
        const float* q[2] = {quiet[0].data(), quiet[1].data()};
        Buffers got[2] = {Buffers(2, std::vector<float>(1024)), Buffers(2, std::vector<float>(1024))};
        // Pass 0 is the fresh module, pass 1 one that has played loud noise and was then cleared.
        // Both are built and set up alike and end on the same quiet block, so a difference can
        // come only from what the clear left behind.
        for (int32_t cleared = 0; cleared < 2; ++cleared) {
            auto moduleHolder = std::make_unique<ReverbHarness>();
            ReverbHarness& module = *moduleHolder;
            module.Configure(48000.0, 2);
            YReverbDynamics& d = module.Dynamics;
            SetItem(d.Enabled, 1.0);
            // The threshold 0.1 squares to 0.01, low enough for the loud noise to drive the
            // detector hard and leave a level that a missing reset would carry into the quiet
            // block.
            Apply(d, Panel{.gate = false, .compressor = true, .compThreshold = 0.1, .compRatio = 8.0});
            d.LookAhead.Value().SetValue(c.lookAhead);
            d.LookAhead.SyncTarget();
            d.Configure(48000.0);
            // With 0.005 s this is 240 samples; the case with 0 leaves the detector's level as the
            // thing to test without a delay line.
            ASSERT_EQ(d.GetLookAhead(), int32_t(std::nearbyint(48000.0 * c.lookAhead))) << c.what;
            if (cleared == 1) {
                Buffers loud = Noise(2, 1024, 17);
                const float* l[2] = {loud[0].data(), loud[1].data()};
                Buffers scratch(2, std::vector<float>(1024));
                float* s[2] = {scratch[0].data(), scratch[1].data()};
                d.Process(l, l, nullptr, s, 1024, 2);
                // Counts from here, after the buffers above were made, so that just the clear is
                // measured; it has to do its work without allocating.
                AllocationCounter counter;
                module.ClearAudioState();
                EXPECT_EQ(counter.Count(), 0) << c.what;
            }
            float* out[2] = {got[cleared][0].data(), got[cleared][1].data()};
            // No Configure comes between the clear and this block, so the clear alone must have
            // put the stage back to its start state.
            d.Process(q, q, nullptr, out, 1024, 2);
        }
        for (int32_t ch = 0; ch < 2; ++ch) {
            int32_t first = 0;
            while (first < 1024 && got[0][ch][first] == got[1][ch][first]) ++first;
            // The samples are compared exactly, and first stops at the earliest one that differs;
            // 1024 means that the whole block agrees.
            EXPECT_EQ(first, 1024) << c.what << ": channel " << ch << " sample " << first << " is "
                                   << (first < 1024 ? got[1][ch][first] : 0.0f) << ", fresh "
                                   << (first < 1024 ? got[0][ch][first] : 0.0f);
        }
    }
}
