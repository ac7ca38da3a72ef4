/*
 * Checks the modulator's envelope first by itself and then inside a running modulator. The early
 * tests call Perform, ProcessNote, GateStep and Advance on a bare envelope and read its runState
 * and gateCount, the two pieces of state by which starts and releases show. The later ones feed
 * MIDI bytes, a switch or audio to a whole YLFO and read the value it mixes and the target of its
 * link. Time passes only through Advance or ProcessBlock, so a stop must be followed by one of
 * them before its release can be seen. The last test stores the settings to XML and loads them
 * back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/modulation/YModulation.h"
#include "io/xml/YXmlNode.h"
#include "tests/dsp/modulation/ModulationRig.h"
#include "tests/plugin/parameters/TestText.h"
#include "tests/support/AllocationCounter.h"

using lh::test::ModulationRig;
using lh::test::Narrow;
using lh::test::Text;

namespace {

constexpr double kRate = 48000.0;

// held is the number of notes down on the channel after this event, so the caller has to keep it
// in step with its own sequence: 1 for a first note-on, 0 for the last note-off.
YMIDINoteEvent Note(bool on, int32_t held, int32_t offset = 0, uint8_t note = 60, uint8_t channel = 0) {
    YMIDINoteEvent event;
    event.kind = on ? YMIDINoteEvent::kNoteOn : YMIDINoteEvent::kNoteOff;
    event.channelCount = held;
    event.sampleOffset = offset;
    event.note = note;
    event.channel = channel;
    event.value = 0.8;
    return event;
}

// An envelope prepared at 48 kHz with the modulator's generator settings
// (attack 20 ms, sustain 1, release 200 ms).
struct EnvelopeRig {
    EnvelopeRig() { envelope.Prepare(kRate); }
    // Started and run into its release, so a restart is plain to see.
    void Released() {
        envelope.Perform(kEnvelopeStart, 0);
        // 4800 samples are 100 ms at 48 kHz, well past the 960 samples of the 20 ms attack.
        envelope.Advance(4800);
        envelope.Perform(kEnvelopeStop, 0);  // at once: the decay is over
        // Perform leaves the stop pending; advancing by a single sample is enough to turn it into
        // InRelease, which the cases start from.
        envelope.Advance(1);
        ASSERT_TRUE(envelope.runState.InRelease);
    }
    // Started and held at its sustain.
    void Held() {
        envelope.Perform(kEnvelopeStart, 0);
        envelope.Advance(4800);
        ASSERT_FALSE(envelope.runState.ReleasePending);
    }
    YLFOEnvelope envelope;
};

}  // namespace

TEST(ModulatorEnvelope, NoteOnsStartByTheirActionAndCount) {
    struct Case {
        int32_t action;
        int32_t held;  // notes held on the channel after the event
        int32_t gateBefore;
        bool restarts;
        int32_t gateAfter;
    };
    // Traced for the single start: held 1 with a count of 0 starts and counts to 1; held 2 leaves
    // the count alone; held 1 with a count of 1 counts to 2 but does not start again. The plain
    // and forced starts ignore the count and clear it. Legato starts only when another note is
    // already held, so held 1 does nothing and held 2 starts.
    const Case cases[] = {
        {kEnvelopeStartSingle, 1, 0, true, 1},  {kEnvelopeStartSingle, 2, 1, false, 1},
        {kEnvelopeStartSingle, 1, 1, false, 2}, {kEnvelopeStart, 3, 2, true, 0},
        {kEnvelopeStartForced, 2, 1, true, 0},  {kEnvelopeStartLegato, 1, 0, false, 0},
        {kEnvelopeStartLegato, 2, 0, true, 0},  {kEnvelopeIgnore, 1, 1, false, 0},
        {kEnvelopeStopSingle, 1, 0, false, 1},  // a stop as ActionOn releases; here nothing is held
    };
    for (const Case& c : cases) {
        EnvelopeRig rig;
        rig.Released();
        YLFOEnvelope& e = rig.envelope;
        e.actionOn = c.action;
        e.gateCount = c.gateBefore;
        e.ProcessNote(Note(true, c.held));
        EXPECT_EQ(!e.runState.InRelease, c.restarts) << kLFOEnvelopeActionNames[c.action] << " held " << c.held;
        EXPECT_EQ(e.gateCount, c.gateAfter) << kLFOEnvelopeActionNames[c.action] << " held " << c.held;
    }
}

TEST(ModulatorEnvelope, NoteOffsReleaseByTheirActionAndCount) {
    struct Case {
        int32_t action;
        int32_t held;
        int32_t gateBefore;
        bool releases;
        int32_t gateAfter;
    };
    // The single stop acts once no note is held: a count of 2 drops to 1 and keeps sounding, a
    // count of 1 drops to 0 and releases, and a count of 0 releases too without going below 0. The
    // plain stop releases with two notes still held. Ignore clears the count but releases nothing.
    const Case cases[] = {
        {kEnvelopeStopSingle, 1, 1, false, 1}, {kEnvelopeStopSingle, 0, 2, false, 1},
        {kEnvelopeStopSingle, 0, 1, true, 0},  {kEnvelopeStopSingle, 0, 0, true, 0},
        {kEnvelopeStop, 2, 2, true, 0},        {kEnvelopeIgnore, 0, 1, false, 0},
    };
    for (const Case& c : cases) {
        EnvelopeRig rig;
        rig.Held();
        YLFOEnvelope& e = rig.envelope;
        e.actionOff = c.action;
        e.gateCount = c.gateBefore;
        e.ProcessNote(Note(false, c.held));
        EXPECT_EQ(e.runState.ReleasePending, c.releases) << kLFOEnvelopeActionNames[c.action] << " held " << c.held;
        EXPECT_EQ(e.gateCount, c.gateAfter) << kLFOEnvelopeActionNames[c.action] << " held " << c.held;
    }
}

TEST(ModulatorEnvelope, ThreeOverlappingNotesStartOnceAndStopOnce) {
    EnvelopeRig rig;
    YLFOEnvelope& e = rig.envelope;
    e.ProcessNote(Note(true, 1, 10));
    // The position is negative until the note is due: -10 at the block's start reaches 0 ten
    // samples in, and after 480 samples it stands at 470, where the second Advance reads the
    // curve.
    EXPECT_EQ(e.runState.Position, -10.0);  // started at the note's time
    // A block gives the value at its start, then advances.
    EXPECT_EQ(e.Advance(480), 0.0);
    EXPECT_EQ(e.Advance(480), e.runState.Curve.Segments.ValueAt(470.0));
    const double position = e.runState.Position;
    e.ProcessNote(Note(true, 2, 20, 62));
    e.ProcessNote(Note(true, 3, 30, 64));
    // Had either later note restarted the envelope, the position would have jumped back to minus
    // its offset, -20 or -30.
    EXPECT_EQ(e.runState.Position, position);
    e.ProcessNote(Note(false, 2, 0, 60));
    e.ProcessNote(Note(false, 1, 0, 62));
    EXPECT_FALSE(e.runState.ReleasePending);
    e.ProcessNote(Note(false, 0, 40, 64));
    EXPECT_TRUE(e.runState.ReleasePending);
    EXPECT_EQ(e.gateCount, 0);
}

TEST(ModulatorEnvelope, NotesOutsideTheChannelOrRangeAreIgnored) {
    struct Case {
        int32_t channel;  // 0 every channel, else 1-based
        uint8_t eventChannel;
        uint8_t note;
        bool starts;
    };
    // The setting counts channels from 1 and the event from 0, so setting 3 accepts event channel
    // 2 and refuses 3. Both ends of the note range, 48 and 72, belong to it.
    const Case cases[] = {{0, 9, 60, true},  {3, 2, 60, true}, {3, 3, 60, false}, {0, 0, 47, false},
                          {0, 0, 73, false}, {0, 0, 48, true}, {0, 0, 72, true}};
    for (const Case& c : cases) {
        EnvelopeRig rig;
        YLFOEnvelope& e = rig.envelope;
        e.midiChannel = c.channel;
        e.noteMin = 48;
        e.noteMax = 72;
        e.ProcessNote(Note(true, 1, 0, c.note, c.eventChannel));
        EXPECT_EQ(e.IsStarted(), c.starts) << c.channel << " " << int(c.eventChannel) << " " << int(c.note);
    }
}

TEST(ModulatorEnvelope, TheAudioGateKeepsItsStateBetweenTheThresholds) {
    // Thresholds -20 and -30 dB: 0.1 and 0.0316 as levels.
    const float quiet = 0.01f, between = float(std::pow(10.0, -25.0 / 20.0)), loud = 0.5f;
    struct Case {
        bool open;
        std::vector<float> y;
        bool openAfter;
    };
    // The value between the thresholds, about 0.056, neither opens a closed gate nor closes an
    // open one. In the loud, quiet, loud case the gate closes at the quiet sample and stays closed
    // for the rest of that call, although a loud sample follows. An empty block keeps either
    // state.
    const Case cases[] = {
        {false, {between, between}, false},
        {true, {between, between}, true},
        {false, {between, loud}, true},
        {true, {loud, quiet, loud}, false},
        {true, {}, true},
        {false, {}, false},
    };
    for (const Case& c : cases) {
        EnvelopeRig rig;
        YLFOEnvelope& e = rig.envelope;
        e.gate.thresholdOnDb = -20.0;
        e.gate.thresholdOffDb = -30.0;
        e.gateCount = c.open ? 1 : 0;
        e.GateStep(c.y.data(), int32_t(c.y.size()));
        EXPECT_EQ(e.gateCount, c.openAfter ? 1 : 0) << c.open << " " << c.y.size();
        // An opening starts, a closing releases, the rest does nothing.
        EXPECT_EQ(e.IsStarted(), !c.open && c.openAfter);
        // An open case only has its count set by hand and its envelope was not started, so even
        // the closing gate leaves no release pending.
        EXPECT_EQ(e.runState.ReleasePending, false);
    }
}

TEST(ModulatorEnvelope, ABlockOfNoSamplesLeavesTheRunState) {
    EnvelopeRig rig;
    YLFOEnvelope& e = rig.envelope;
    e.Perform(kEnvelopeStart, 0);
    e.Advance(300);
    const double first = e.Advance(0);
    const double position = e.runState.Position, countdown = e.runState.Countdown;
    // The value is still the one at 300, so the first empty block did not move the position
    // either.
    EXPECT_EQ(e.Advance(0), e.runState.Curve.Segments.ValueAt(300.0));
    EXPECT_EQ(e.runState.Position, position);
    EXPECT_EQ(e.runState.Countdown, countdown);
    EXPECT_GT(first, 0.0);
}

namespace {

// A modulator in the "MIDI Envelope" mode with one link to P1, fed by a
// MIDI processor, at 48 kHz with a block of 480.
struct ModulatorRig {
    explicit ModulatorRig(bool audio = false) : lfo(&rig) {
        YLFOPluginFacts facts;
        facts.inputBuses = audio ? 1 : 0;
        lfo.SetPluginFacts(facts);
        lfo.CreateParameters();
        // The mode is chosen and the parameters exist before Setup, and the link is added once the
        // modulator is enabled.
        lfo.SetMode(kLFOMIDIEnvelope);
        context.sampleRate = kRate;
        context.hasAudioInput = audio;
        context.maxBlock = 480;
        context.mainChannels = 1;
        lfo.Setup(context);
        lfo.SetModulatorEnabled(true);
        lh::test::LinkTo(lfo, "P1");
        midi.AddSubProcessor(&lfo.MIDIPart());
    }
    void Key(bool on) {
        const uint8_t bytes[3] = {uint8_t(on ? 0x90 : 0x80), 60, 100};
        midi.ProcessMIDIEvent(0, bytes);
    }
    void Blocks(int32_t count, const float* input = nullptr) {
        for (int32_t i = 0; i < count; ++i) {
            // Without input the modulator gets a null array, not an array holding a null pointer.
            // With input, the same 480 samples are played again in each block.
            const float* inputs[1] = {input};
            lfo.ProcessBlock(context, input != nullptr ? inputs : nullptr, 480, 1);
        }
    }
    // Declared before lfo, which is given its address: members are destroyed in reverse order, so
    // the rig outlives the modulator.
    ModulationRig rig;
    YLFO lfo;
    YLFOBlockContext context;
    YMIDIProcessor midi;
};

}  // namespace

TEST(ModulatorEnvelope, NotesDriveTheModulatorValueThroughAttackSustainAndRelease) {
    ModulatorRig m;
    EXPECT_EQ(m.lfo.Envelope().triggerSource, kTriggerMIDI);  // no audio input
    m.Blocks(1);
    EXPECT_EQ(m.lfo.GetLastValue(), -1.0);
    m.Key(true);
    // A block reports the value at its start, so the first still gives the envelope's 0 and the
    // second the value 10 ms in.
    m.Blocks(2);
    EXPECT_GT(m.lfo.GetLastValue(), -1.0);  // 10 ms into a 20 ms attack
    EXPECT_LT(m.lfo.GetLastValue(), 1.0);
    m.Blocks(4);
    EXPECT_NEAR(m.lfo.GetLastValue(), 1.0, 1e-9);  // sustain 1
    // The envelope's 0 to 1 appears as -1 to 1 in the modulator's value and as 0 to 1 again at the
    // target.
    EXPECT_NEAR(m.rig.Target(0), 1.0, 1e-9);
    m.Key(false);
    m.Blocks(30);  // 300 ms: past the 200 ms release
    EXPECT_NEAR(m.lfo.GetLastValue(), -1.0, 1e-9);
    EXPECT_NEAR(m.rig.Target(0), 0.0, 1e-9);
}

TEST(ModulatorEnvelope, TheTriggerSwitchActsOnItsEdgesOnly) {
    ModulatorRig m;
    YLFOEnvelope& e = m.lfo.Envelope();
    e.trigger = true;
    e.trigger = false;  // on and off between two blocks: no edge
    m.Blocks(1);
    EXPECT_FALSE(e.IsStarted());
    e.trigger = true;
    // The fifth block reads the envelope at 40 ms, past the attack.
    m.Blocks(5);
    EXPECT_NEAR(m.lfo.GetLastValue(), 1.0, 1e-9);
    e.trigger = false;
    m.Blocks(1);
    EXPECT_TRUE(e.runState.InRelease);
}

TEST(ModulatorEnvelope, AnAudioGateOpensOnALoudInputWithoutAllocating) {
    ModulatorRig m(true);
    YLFOEnvelope& e = m.lfo.Envelope();
    EXPECT_EQ(e.triggerSource, kTriggerAudio);
    std::vector<float> loud(480, 0.5f), silent(480, 0.0f);
    // Counting starts after both buffers are made, so what it sees comes from the blocks.
    lh::test::AllocationCounter counter;
    m.Blocks(2, silent.data());
    EXPECT_EQ(e.gateCount, 0);
    m.Blocks(6, loud.data());
    EXPECT_EQ(e.gateCount, 1);
    EXPECT_NEAR(m.lfo.GetLastValue(), 1.0, 1e-9);
    m.Blocks(12, silent.data());  // the detector's hold, window and release pass
    EXPECT_EQ(e.gateCount, 0);
    EXPECT_TRUE(e.runState.ReleasePending || e.runState.InRelease);
    m.Blocks(3, loud.data());  // started again
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_EQ(e.gateCount, 1);
}

TEST(ModulatorEnvelope, SettingsRoundTripAndComeBackInRange) {
    ModulationRig rig;
    YLFO lfo(&rig);
    YLFOPluginFacts facts;
    lfo.SetPluginFacts(facts);
    lfo.CreateParameters();
    lfo.SetMode(kLFOMIDIEnvelope);
    YLFOEnvelope& e = lfo.Envelope();
    e.actionOn = kEnvelopeStartLegato;
    e.actionOff = kEnvelopeIgnore;
    e.midiChannel = 3;
    e.noteMax = 100;
    e.gate.thresholdOnDb = -12.0;
    e.triggerSource = kTriggerMIDI;
    e.adsr.Staged.Attack = 0.5;
    YXmlNode node(Text("LFO0"));
    YStoreContext save{YStoreContext::kStoring, &node};
    lfo.StoreSettings(save);
    YXmlNode* midi = node.FindSubItem(Text("MIDIEnvelope"));
    YXmlNode* audio = node.FindSubItem(Text("AudioEnvelope"));
    ASSERT_NE(midi, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(Narrow(midi->GetAttributeText("ActionOn"_yh, YString())), "Start legato");
    EXPECT_EQ(Narrow(audio->GetAttributeText("Threshold"_yh, YString())), "MIDI");

    YLFO copy(&rig);
    copy.SetPluginFacts(facts);
    YStoreContext load{0, &node};
    copy.StoreSettings(load);
    // A reference into the copy, so each later load shows through it without fetching the envelope
    // again.
    const YLFOEnvelope& c = copy.Envelope();
    EXPECT_EQ(c.actionOn, kEnvelopeStartLegato);
    EXPECT_EQ(c.actionOff, kEnvelopeIgnore);
    EXPECT_EQ(c.midiChannel, 3);
    EXPECT_EQ(c.noteMax, 100);
    EXPECT_EQ(c.gate.thresholdOnDb, -12.0);
    EXPECT_EQ(c.triggerSource, kTriggerMIDI);
    // The attack was written to Staged on the original and is read from Active here: storing takes
    // the staged value and loading puts it in use.
    EXPECT_EQ(c.adsr.Active.Attack, 0.5);

    // Outside values come back in range; unknown names read as the first.
    midi->SetAttribute("MIDIChannel"_yh, YVariant::FromInt(99));
    midi->SetAttribute("MIDINoteMin"_yh, YVariant::FromInt(-5));
    midi->SetAttribute("ActionOff"_yh, YVariant::FromString(Text("Sometimes")));
    audio->SetAttribute("ThresholdOn"_yh, YVariant::FromDouble(12.0));
    audio->SetAttribute("Threshold"_yh, YVariant::FromString(YString()));
    copy.StoreSettings(load);
    EXPECT_EQ(c.midiChannel, YLFOEnvelope::kLastChannel);
    EXPECT_EQ(c.noteMin, 0);
    // The fallback is the first name of the action list, a start, and not the stop that ActionOff
    // has by default.
    EXPECT_EQ(c.actionOff, kEnvelopeStartSingle);
    EXPECT_EQ(c.gate.thresholdOnDb, 0.0);
    EXPECT_EQ(c.triggerSource, kTriggerMIDI);

    // Another mode resets the actions but keeps the note filter.
    node.SetAttribute("Mode"_yh, YVariant::FromString(Text("Normal")));
    // The node still says "Start legato", but outside the envelope mode the stored actions are not
    // taken over.
    copy.StoreSettings(load);
    EXPECT_EQ(c.actionOn, kEnvelopeStartSingle);
    EXPECT_EQ(c.actionOff, kEnvelopeStopSingle);
    EXPECT_EQ(c.midiChannel, YLFOEnvelope::kLastChannel);
    EXPECT_TRUE(c.project);
}
