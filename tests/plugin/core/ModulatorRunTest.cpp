#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/plugin/core/TestPlugin.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GuiEventWatch.h"
#include "platform/Locks.h"

namespace {

using lh::test::FramePlugin;

// A plug-in with parameters each driven by its own modulator (one unless
// asked) over a rising ramp shape, with host buffers.
struct ModulatedPlugin {
    // extraParameters: parameters after the modulated ones, no modulator's.
    explicit ModulatedPlugin(int32_t modulators = 1, int32_t phaseSyncGroup = 0, int32_t extraParameters = 0) {
        plugin = new FramePlugin;
        plugin->parameterCount = modulators + extraParameters;
        plugin->Options().modulatorCount = modulators;
        host.AttachPlugin(plugin, YString::Literal("Hall"));
        host.SetChannelCounts(2, 2);
        for (int32_t i = 0; i <= kLFOTableSize; ++i) {
            ramp[i] = float(i) / kLFOTableSize * 2.0f - 1.0f;
        }
        for (int32_t m = 0; m < modulators; ++m) {
            YLFO& lfo = *plugin->GetModulator(m);
            lfo.SetShapeTable(ramp.data());
            lfo.SetFrequency(1.0 + m);
            lfo.SetPhaseSyncGroup(phaseSyncGroup);
            lfo.SetModulatorEnabled(true);
            YLinkTarget* link = lfo.NewLink();
            link->SetParameterName(YString::Literal(FramePlugin::kNames[m]));
            link->ResolveTarget();
            link->SetRangeMode(YLinkTarget::kCentred);
            lfo.AddLink(link);
        }
        plugin->Configure(FramePlugin::Layout{});
        host.ReserveBlockBuffers(8192);
        // Sound, so the plug-in stays awake (a sleeping plug-in runs no
        // modulators).
        for (auto& channel : buffers) {
            channel.assign(8192, 0.25f);
        }
    }
    void Run(int32_t frames) {
        for (auto& channel : buffers) {
            std::fill(channel.begin(), channel.end(), 0.25f);
        }
        float* io[2] = {buffers[0].data(), buffers[1].data()};
        host.ProcessAudio(io, io, frames);
    }
    double Target(int32_t m = 0) const { return plugin->GetParameter(m).item->GetNormalized(); }
    // The first parameter driven by the first MultiParameter instead of its
    // modulator.
    YMultiParameter& DriveByMultiParameter() {
        plugin->GetModulator(0)->SetModulatorEnabled(false);
        YMultiParameter& mp = *plugin->GetMultiParameter(0);
        YLinkTarget* link = mp.NewLink();
        link->SetParameterName(YString::Literal(FramePlugin::kNames[0]));
        link->ResolveTarget();
        mp.AddLink(link);
        return mp;
    }

    lh::test::RecordingHost host;
    FramePlugin* plugin;
    std::vector<float> ramp = std::vector<float>(kLFOTableSize + 1);
    std::vector<float> buffers[2];
};

}  // namespace

TEST(ModulatorRun, SetUpSendsTheStartValueAndBlocksMoveTheTarget) {
    ModulatedPlugin m;
    // The set-up's empty block: the shape's start, -1, at the bottom.
    EXPECT_NEAR(m.Target(), 0.0, 1e-6);
    m.Run(480);
    EXPECT_NEAR(m.Target(), 0.0, 1e-6);  // the value at the block's start
    m.Run(480);
    EXPECT_NEAR(m.Target(), 0.01, 1e-5);  // one hundredth of a cycle later
}

// Modulators of one phase-sync group run at the first one's phase and rate
// in every piece of every block, whatever speed they were given: the
// group is renewed after each piece its members stepped.
TEST(ModulatorRun, APhaseSyncGroupKeepsItsModulatorsTogetherPieceByPiece) {
    ModulatedPlugin m(3, 2);
    const int64_t before = m.plugin->blocks;
    int64_t at = 0;
    for (int32_t frames : {480, 4096, 2, 1000, 8192}) {
        // A message cuts the block in two; the targets hold the value at
        // the second piece's start, the first modulator's 1 Hz phase.
        const uint8_t note[4] = {0x90, 60, 100, 0};
        m.plugin->ScheduleMIDIEvent(frames / 2, note);
        m.Run(frames);
        EXPECT_NEAR(m.Target(0), double(at + frames / 2) / 48000.0, 1e-6) << frames;
        for (int32_t k = 1; k < 3; ++k) {
            EXPECT_EQ(m.Target(k), m.Target(0)) << "modulator " << k << " after " << frames;
        }
        at += frames;
    }
    EXPECT_EQ(m.plugin->blocks - before, int64_t(10));  // in pieces
}

// The same when host automation of another parameter cuts the blocks: each
// point is a piece, and the group is renewed after every one of them.
TEST(ModulatorRun, APhaseSyncGroupKeepsItsModulatorsTogetherAcrossAutomatedPieces) {
    ModulatedPlugin m(3, 2, 1);
    const int32_t automated = m.plugin->FindParameter(YString::Literal(FramePlugin::kNames[3]));
    ASSERT_GE(automated, 0);
    const double values[2][3] = {{0.2, 0.5, 0.8}, {0.7, 0.4, 0.1}};
    // A plug-in asleep after its set-up takes points at once: the first
    // block's sound wakes it.
    m.Run(480);
    const int64_t before = m.plugin->blocks;
    int64_t at = 480;
    int32_t block = 0;
    for (int32_t frames : {480, 4096, 1000, 8192}) {
        const double* points = values[block % 2];
        for (int32_t k = 0; k < 3; ++k) {
            m.plugin->SetParameterEdited((k + 1) * frames / 4, automated, points[k]);
        }
        m.Run(frames);
        // The targets hold the value at the last piece's start.
        EXPECT_NEAR(m.Target(0), double(at + 3 * frames / 4) / 48000.0, 1e-6) << frames;
        for (int32_t k = 1; k < 3; ++k) {
            EXPECT_EQ(m.Target(k), m.Target(0)) << "modulator " << k << " after " << frames;
        }
        EXPECT_NEAR(m.plugin->GetParameter(automated).item->GetTargetNormalized(), points[2], 1e-12) << frames;
        at += frames;
        ++block;
    }
    EXPECT_EQ(m.plugin->blocks - before, int64_t(16));  // in pieces
}

TEST(ModulatorRun, SteadyBlocksAllocateNothing) {
    ModulatedPlugin m;
    m.Run(512);
    lh::test::AllocationCounter counter;
    for (int32_t frames : {1, 64, 512, 8192}) {
        m.Run(frames);
    }
    EXPECT_EQ(counter.Count(), 0);
}

TEST(ModulatorRun, ASwitchedOffModulationLeavesTheTarget) {
    ModulatedPlugin m;
    m.Run(4800);
    m.Run(4800);
    const double held = m.Target();
    m.plugin->GetModulator(0)->SetModulatorEnabled(false);
    m.Run(4800);
    EXPECT_EQ(m.Target(), held);
}

// Blocks with every modulator off skip the modulation steps; one switched on
// between blocks moves its target again from the next block.
TEST(ModulatorRun, ASwitchedOnModulatorRunsAgainAfterBlocksThatSkippedIt) {
    ModulatedPlugin m;
    m.Run(4800);
    m.plugin->GetModulator(0)->SetModulatorEnabled(false);
    m.Run(4800);
    m.Run(4800);
    const double held = m.Target();
    m.plugin->GetModulator(0)->SetModulatorEnabled(true);
    m.Run(4800);
    m.Run(4800);
    EXPECT_NE(m.Target(), held);
}

TEST(ModulatorRun, TheModulatorsItemsAreHostParametersThatReachItsSettings) {
    ModulatedPlugin p;
    YLFO& lfo = *p.plugin->GetModulator(0);
    const int32_t frequency = p.plugin->FindParameter(YString::Literal("Modulators - Mod 1 - Frequency"));
    ASSERT_GE(frequency, 0);
    EXPECT_EQ(p.plugin->GetParameter(frequency).item, &lfo.Items().frequency);
    EXPECT_GE(p.plugin->FindParameter(YString::Literal("Modulators - Mod 1 - Follower - Level min")), 0);
    EXPECT_GE(p.plugin->FindParameter(YString::Literal("Modulators - Mod 1 - Pitch - FFT size")), 0);
    // A host's position is the item's: 4 Hz on its fourth-root taper.
    const double position = lfo.Items().frequency.Value().ValueToNormalized(4.0);
    p.plugin->SetParameterFromController(frequency, position);
    EXPECT_NEAR(lfo.GetFrequency(), 4.0, 1e-9);
    p.Run(64);
    EXPECT_NEAR(lfo.GetLastPhaseIncrement(), 4.0 / p.plugin->GetProcessingRate(), 1e-12);
}

TEST(ModulatorRun, TheTickAppliesWhatTheModulatorsItemsLeftUnlessASetUpHoldsTheSettings) {
    ModulatedPlugin m;
    YLFO& lfo = *m.plugin->GetModulator(0);
    YLFOShapeItem& shape = lfo.Items().shapeItems.shape;
    shape.SetNormalizedQuiet(shape.Value().ValueToNormalized(13.0));
    EXPECT_EQ(lfo.GetPendingChanges(), YLFO::kPendingShape);
    // A set-up or load holding the settings lock on its thread: the tick
    // leaves it.
    std::atomic<int32_t> step{0};
    std::thread setUp([&] {
        m.plugin->SettingsLock().Lock();
        step = 1;
        while (step.load() != 2) {
            std::this_thread::yield();
        }
        m.plugin->SettingsLock().Unlock();
    });
    while (step.load() != 1) {
        std::this_thread::yield();
    }
    m.host.OnTimer();
    step = 2;
    setUp.join();
    EXPECT_EQ(lfo.GetPendingChanges(), YLFO::kPendingShape);
    EXPECT_DOUBLE_EQ(lfo.Signal().ActiveShape.value, 5.0);
    m.host.OnTimer();
    EXPECT_EQ(lfo.GetPendingChanges(), 0);
    EXPECT_DOUBLE_EQ(lfo.Signal().ActiveShape.value, 13.0);
}

namespace {

struct PositionListener : YTrackedObject {
    void OnPosition(YValueEventPayload*) {}
};

}  // namespace

// The editor-side update reaches the modulators only while an editor is
// open on a plug-in that is set up.
TEST(ModulatorRun, TheEditorUpdateReachesModulatorsOnlyWhileTheEditorIsOpen) {
    ModulatedPlugin m;
    YLFO& lfo = *m.plugin->GetModulator(0);
    lfo.SetModulatorEnabled(false);  // enabled or not, it is updated
    YValueEvent& position = lfo.Signal().Events[YSignalGenerator::kPositionChanged];
    PositionListener listener;
    position.Connect(&listener, &PositionListener::OnPosition);
    m.plugin->ProcessUpdate();
    EXPECT_EQ(position.PendingCount(), 0);
    int root = 0;
    m.plugin->SetEditorRoot(&root);
    m.plugin->GUISharedState().bytes[1] = 1;
    m.plugin->ProcessUpdate();
    EXPECT_EQ(position.PendingCount(), 1);
    position.CancelPending();
    m.plugin->GUISharedState().bytes[1] = 0;
    m.plugin->ProcessUpdate();
    EXPECT_EQ(position.PendingCount(), 0);
    m.plugin->SetEditorRoot(nullptr);
}

// What a block's modulator or MultiParameter wrote reaches the editor's
// events at the plug-in's next tick, not before, showing the last block's
// value.
TEST(ModulatorRun, BlocksLeaveTheEditorsChangeEventsToTheNextTick) {
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "MultiParameter" : "modulator");
        ModulatedPlugin m;
        YParameterItem& size = *m.plugin->GetParameter(0).item;
        if (multi) {
            YMultiParameter& mp = m.DriveByMultiParameter();
            mp.SpeedItem().Value().SetValue(0.5);  // blocks glide to the value
            mp.SetValue(1.0);
            m.plugin->UpdateMultiParametersActive();
        }
        m.host.OnTimer();
        GetGuiEventQueue().ExecuteAll();
        lh::test::SeenListener listener(size);
        size.ChangeEvent().Connect(&listener, &lh::test::SeenListener::OnChange);
        const double before = m.Target();
        for (int32_t block = 0; block < 4; ++block) {
            m.Run(480);
        }
        GetGuiEventQueue().ExecuteAll();
        EXPECT_NE(m.Target(), before) << "the blocks moved the target";
        EXPECT_EQ(listener.changes, 0) << "nothing before the tick";
        m.host.OnTimer();
        GetGuiEventQueue().ExecuteAll();
        EXPECT_EQ(listener.changes, 1);
        EXPECT_DOUBLE_EQ(listener.seen, m.Target());
    }
}

// A finished bypass fade stops the processing, and with it the blocks'
// MultiParameter steps: a glide (Speed) or a Switch ramp (Switch time)
// under way stops part way. The processing comes back from silence, so its
// first block takes the value the host set meanwhile, where a glide going
// on would bring it in late and move the sound after it started. Only what
// was under way: a move after that block, or after a bypass that stopped
// nothing, glides at its speed.
TEST(ModulatorRun, ABypassThatStoppedAGlideEndsItWhenTheProcessingComesBack) {
    struct Case {
        const char* what;
        int32_t mode;
        bool underWay;            // moved just before the bypass
        double setWhileBypassed;  // -1: nothing
        double settled;           // the target's value once the glide or ramp ends
        double next;              // moved to after the first block back
    };
    const Case cases[] = {
        {"a glide at its speed", YMultiParameter::kNormal, true, 0.25, 0.25, 0.75},
        {"a Switch ramp", YMultiParameter::kSwitch, true, 1.0, 1.0, 0.0},
        {"a Switch moved while bypassed", YMultiParameter::kSwitch, false, 1.0, 1.0, 0.0},
        {"nothing under way", YMultiParameter::kNormal, false, -1.0, 0.0, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModulatedPlugin m;
        YMultiParameter& mp = m.DriveByMultiParameter();
        mp.SetMode(c.mode);
        mp.SpeedItem().Value().SetValue(0.5);       // the whole range in 0.5 s
        mp.SwitchTimeItem().Value().SetValue(0.5);  // likewise
        mp.SetValue(0.0);
        mp.FinishAtTarget();
        m.plugin->UpdateMultiParametersActive();
        for (int32_t block = 0; block < 4; ++block) m.Run(480);
        ASSERT_DOUBLE_EQ(m.Target(), 0.0);
        if (c.underWay) {
            mp.SetValue(1.0);
            m.Run(480);
        }
        m.plugin->SetBypass(1);
        // The 50 ms fade and more: stopped.
        for (int32_t block = 0; block < 10; ++block) m.Run(480);
        const double stopped = m.Target();
        if (c.underWay) {
            ASSERT_GT(stopped, 0.0);
            ASSERT_LT(stopped, 0.25);
        }
        if (c.setWhileBypassed >= 0.0) mp.SetValue(c.setWhileBypassed);
        for (int32_t block = 0; block < 10; ++block) m.Run(480);
        EXPECT_DOUBLE_EQ(m.Target(), stopped) << "stopped while bypassed";
        m.plugin->SetBypass(0);
        m.Run(480);
        EXPECT_DOUBLE_EQ(m.Target(), c.settled) << "stopped at " << stopped;
        mp.SetValue(c.next);
        m.Run(480);
        EXPECT_GT(std::fabs(m.Target() - c.settled), 0.0);
        EXPECT_LT(std::fabs(m.Target() - c.settled), 0.1) << "glides";
    }
}

// The end is owed to the first block back only. A glide stopped by the
// bypass whose Speed went to 0 meanwhile leaves the plug-in with no
// MultiParameter step to run in that block (none is active): its end is
// not kept for a block long after, where Speed is set again and a move
// would then jump instead of gliding.
TEST(ModulatorRun, AGlideEndOwedByABypassLapsesWithTheFirstBlockBack) {
    ModulatedPlugin m;
    YMultiParameter& mp = m.DriveByMultiParameter();
    mp.SpeedItem().Value().SetValue(0.5);  // the whole range in 0.5 s
    mp.SetValue(0.0);
    mp.FinishAtTarget();
    m.plugin->UpdateMultiParametersActive();
    mp.SetValue(1.0);
    m.Run(480);
    m.plugin->SetBypass(1);
    for (int32_t block = 0; block < 10; ++block) m.Run(480);
    const double stopped = m.Target();
    ASSERT_GT(stopped, 0.0);
    ASSERT_LT(stopped, 0.25);
    mp.SpeedItem().Value().SetValue(0.0);
    m.plugin->UpdateMultiParametersActive();
    ASSERT_FALSE(m.plugin->AreMultiParametersActive());
    m.plugin->SetBypass(0);
    for (int32_t block = 0; block < 10; ++block) m.Run(480);
    EXPECT_DOUBLE_EQ(m.Target(), stopped) << "no step ran";
    mp.SetValue(0.25);
    mp.Apply(false, false);  // at Speed 0: at once
    ASSERT_DOUBLE_EQ(m.Target(), 0.25);
    mp.SpeedItem().Value().SetValue(0.5);
    m.plugin->UpdateMultiParametersActive();
    mp.SetValue(0.75);
    m.Run(480);
    EXPECT_GT(m.Target(), 0.25);
    EXPECT_LT(m.Target(), 0.35) << "glides";
}

namespace {

// Heard when the editor's thread may wait on a lock: it holds the
// MultiParameter from the start of its application.
thread_local bool tEditor = false;
std::atomic<bool> gEditorWaits{false};
void NoteEditorWait(const void*) {
    if (tEditor) gEditorWaits = true;
}

}  // namespace

// An editor's application that holds the MultiParameter through the first
// block back (it posts its change and waits for the global lock) leaves
// that block's Switch ramp unstarted: the end owed goes with the retry to
// the next block, which starts the ramp and ends it.
TEST(ModulatorRun, ASwitchBusyInTheFirstBlockBackEndsInItsRetry) {
    ModulatedPlugin m;
    YMultiParameter& mp = m.DriveByMultiParameter();
    mp.SetMode(YMultiParameter::kSwitch);
    mp.SwitchTimeItem().Value().SetValue(0.5);
    mp.SetValue(0.0);
    mp.FinishAtTarget();
    m.plugin->UpdateMultiParametersActive();
    for (int32_t block = 0; block < 4; ++block) m.Run(480);
    m.plugin->SetBypass(1);
    for (int32_t block = 0; block < 10; ++block) m.Run(480);
    lh::test::SeenListener listener(mp.ValueItem());
    mp.ValueItem().ChangeEvent().Connect(&listener, &lh::test::SeenListener::OnChange);
    mp.SetValue(1.0);
    m.plugin->SetBypass(0);
    {
        const lh::test::GlobalLockOn on;
        std::atomic<bool> held{false}, release{false};
        std::thread holder([&] {
            const bool locked = LockGlobal();
            held = true;
            lh::test::WaitUntil([&] { return release.load(); });
            UnlockGlobal(locked);
        });
        while (!held) std::this_thread::yield();
        gEditorWaits = false;
        lh::platform::SetWaitObserver(&NoteEditorWait);
        std::thread editor([&] {
            tEditor = true;
            mp.Apply(false, false);
        });
        ASSERT_TRUE(lh::test::WaitUntil([] { return gEditorWaits.load(); }));
        m.Run(480);
        EXPECT_DOUBLE_EQ(m.Target(), 0.0) << "busy: nothing written";
        release = true;
        holder.join();
        editor.join();
        lh::platform::SetWaitObserver(nullptr);
    }
    m.Run(480);
    EXPECT_DOUBLE_EQ(m.Target(), 1.0) << "the retry ends the ramp";
}

// The plug-in's per-parameter modulators read its modulators' block values
// in place; copying them gives the same bits, block after block.
TEST(ModulatorRun, PerParameterModulatorsReadTheModulatorsInPlaceAsWhenCopied) {
    ModulatedPlugin m;
    YModulatorSourceList& sources = m.plugin->GetModulationSources();
    ASSERT_EQ(sources.GetSourceCount(), 1);
    EXPECT_EQ(sources.FindSource(YString::Literal("LFO 1")), 0);
    YDoubleParameterItem cutoff{YRange{0.5, 0.0, 1.0}};
    auto* matrix = dynamic_cast<YModulationMatrix*>(m.plugin->CreateParameterModulator(cutoff));
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(m.plugin->CreateParameterModulator(cutoff), matrix) << "an item keeps its modulator";
    matrix->SetChainCount(2);
    for (int32_t c = 0; c < 2; ++c) {
        matrix->SetEntryCount(c, 2);
        for (int32_t e = 0; e < 2; ++e) {
            YModulationEntry& entry = matrix->Entry(c, e);
            entry.source = 0;
            entry.invert = e;
            entry.combine = c == 0 ? YModulationEntry::kMul : YModulationEntry::kMax;
            entry.amount.Value().SetValue(0.6);
        }
    }
    matrix->SetBipolar(1, true);
    matrix->Depth().Value().SetValue(0.9);
    matrix->AnalogDrift().Value().SetValue(0.3);
    sources.SetAnalogDrift(1.0);
    YModulatorSource& source = sources.Source(0);
    YModulationVoice inPlace{77};
    YModulationVoice copied{77};
    std::vector<double> a(1000), b(1000);
    for (int32_t frames : {480, 64, 1000, 333, 480}) {
        m.Run(frames);
        ASSERT_NE(source.PeekBlock(inPlace, nullptr, 0, frames < 256 ? frames : 256), nullptr);
        matrix->SumBlock(inPlace, 0, frames, a.data());
        source.SetReadInPlace(false);
        matrix->SumBlock(copied, 0, frames, b.data());
        source.SetReadInPlace(true);
        ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(double) * size_t(frames)), 0) << frames;
        EXPECT_NE(a[0], a[frames - 1]) << "drift moves the offset";
    }
    // A switched-off modulator drives nothing: only drift is left.
    m.plugin->GetModulator(0)->SetModulatorEnabled(false);
    EXPECT_TRUE(source.IsSwitchedOff());
}

// A per-parameter modulator made before the plug-in grows its modulators
// reads the grown list: an entry that named a modulator not yet made drives
// nothing, and reads the new one once it exists; the sources replaced by the
// rebuild are not read again.
TEST(ModulatorRun, APerParameterModulatorOutlivesTheModulatorsGrowing) {
    ModulatedPlugin m;
    YDoubleParameterItem cutoff{YRange{0.5, 0.0, 1.0}};
    auto* matrix = dynamic_cast<YModulationMatrix*>(m.plugin->CreateParameterModulator(cutoff));
    ASSERT_NE(matrix, nullptr);
    matrix->SetChainCount(1);
    matrix->SetEntryCount(0, 1);
    YModulationEntry& entry = matrix->Entry(0, 0);
    entry.source = 1;
    entry.combine = YModulationEntry::kMax;
    entry.amount.Value().SetValue(1.0);
    matrix->Depth().Value().SetValue(1.0);
    YModulationVoice voice{1};
    std::vector<double> a(480), b(480);
    m.Run(480);
    matrix->SumBlock(voice, 0, 480, a.data());
    for (double v : a) ASSERT_EQ(v, 0.0) << "no second modulator yet";

    const YModulatorSource* first = &m.plugin->GetModulationSources().Source(0);
    m.plugin->CreateModulators(1);
    YModulatorSourceList& sources = m.plugin->GetModulationSources();
    ASSERT_EQ(sources.GetSourceCount(), 2);
    EXPECT_EQ(sources.FindSource(YString::Literal("LFO 2")), 1);
    EXPECT_NE(&sources.Source(0), first) << "the list was rebuilt";
    YLFO& second = *m.plugin->GetModulator(1);
    second.SetShapeTable(m.ramp.data());
    second.SetFrequency(7.0);
    second.SetPhase(0.3);
    second.SetModulatorEnabled(true);
    for (int32_t frames : {480, 256, 480}) {
        m.Run(frames);
        matrix->SumBlock(voice, 0, frames, a.data());
        sources.Source(1).SetReadInPlace(false);
        matrix->SumBlock(voice, 0, frames, b.data());
        sources.Source(1).SetReadInPlace(true);
        ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(double) * size_t(frames)), 0) << frames;
        EXPECT_GT(a[0], 0.0) << "the new modulator drives the entry";
    }
}
