/*
 * MIDI messages are sent to a host with a single "Pass" slot, and the tests check which notes its
 * module gets and with what velocity. Settings on the slot decide whether a message passes, is
 * held back or is turned into a note of its own. The module's list of received notes and its queue
 * of scheduled events are the results. No audio block is run, so a scheduled note-off stays in the
 * queue where it can be read. Held time comes from a clock that the tests move by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/variant/YRandom.h"
#include "tests/plugin/modular/ModularHost.h"

namespace {

using lh::test::PassModule;
using lh::test::TestModularHost;

// A host whose note clock the test sets.
class ClockHost : public TestModularHost {
public:
    uint32_t GetTimeMs() const override { return now; }
    uint32_t now = 10000;
};

// The slot pointer belongs to the host and is valid as long as the rig is. MIDI input is switched
// on before Configure.
struct Rig {
    Rig() {
        host.Initialize();
        slot = host.Add("Pass", 0, 0);
        slot->enableMIDIInput = 1;
        host.Configure(48000.0, 2, 512);
    }
    PassModule& Module() { return host.ModuleOf(slot); }
    // The low four bits of the first byte are the channel counted from 0, so 0x93 is a note-on on
    // channel index 3.
    bool Send(uint8_t a, uint8_t b, uint8_t c) {
        const uint8_t bytes[3] = {a, b, c};
        return host.ProcessMIDIEvent(0, bytes);
    }
    ClockHost host;
    YAudioPluginModular::Processor* slot = nullptr;
};

}  // namespace

TEST(ModularTriggers, ProbabilityOneNeverDrawsAndPlainNoteOffsAlwaysPass) {
    Rig rig;
    // A known state makes draws visible: it still reads 77 after two notes, so no random number
    // was taken for them.
    SetRandomState(77);
    rig.Send(0x90, 60, 100);
    rig.Send(0x80, 60, 0);
    EXPECT_EQ(GetRandomState(), 77u);
    ASSERT_EQ(rig.Module().notes.size(), 2u);

    // Probability 0 blocks note-ons (a draw of exactly 0 aside), never the
    // note-off of a note the module holds.
    rig.Send(0x90, 62, 100);
    // Note 62 is already held when the probability drops. Note 64 is then blocked and the release
    // of 62 passes, which makes 2 + 1 + 0 + 1 = 4 notes.
    rig.slot->tProbability = 0.0;
    rig.Send(0x90, 64, 100);
    rig.Send(0x80, 62, 0);
    ASSERT_EQ(rig.Module().notes.size(), 4u);
    EXPECT_EQ(rig.Module().notes.back().note, 62);
    EXPECT_EQ(rig.Module().notes.back().kind, YMIDINoteEvent::kNoteOff);
    EXPECT_EQ(rig.Module().GetHeldCount(0, 62), 0);
    EXPECT_NE(GetRandomState(), 77u);
}

TEST(ModularTriggers, ReleasedNotesPlayWithTheVelocityTheirRuleGives) {
    struct Case {
        int32_t by;
        uint8_t override;
        uint8_t releaseVelocity;
        uint32_t heldMs;
        double expected;
    };
    // Source 2 grows with held time: 0.5 per second gives 0.5 after one second, and 1.5 after
    // three is capped at 1.0. Source 0 uses the note-on's 80 / 127, and source 1 gives full
    // velocity. With the override off, the release velocity counts, 38 / 127, but a release
    // velocity of 0 falls back to the note-on's.
    const Case cases[] = {
        {2, 1, 64, 1000, 0.5}, {2, 1, 64, 3000, 1.0},         {0, 1, 64, 500, 80.0 / 127.0},
        {1, 1, 64, 500, 1.0},  {0, 0, 38, 500, 38.0 / 127.0}, {0, 0, 0, 500, 80.0 / 127.0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.slot->tNoteOff = 1;
        rig.slot->tVOBy = c.by;
        rig.slot->tVOOverride = c.override;
        rig.slot->tVOIncPerSec = 0.5;
        rig.Send(0x93, 70, 80);
        // The clock has to move between the two messages, as their distance is the held time.
        rig.host.now += c.heldMs;
        rig.Send(0x83, 70, c.releaseVelocity);
        PassModule& module = rig.Module();
        ASSERT_EQ(module.notes.size(), 2u) << c.by;
        EXPECT_EQ(module.notes[1].kind, YMIDINoteEvent::kNoteOn);
        EXPECT_EQ(module.notes[1].channel, 3);
        EXPECT_NEAR(module.notes[1].value, c.expected, 1e-6) << c.by << " " << c.heldMs;
        // Its note-off follows one second later, marked as made here.
        ASSERT_EQ(module.GetScheduledCount(), 1);
        EXPECT_EQ(module.GetScheduledOffset(0), 48000);
        const uint8_t* bytes = module.GetScheduledBytes(0);
        EXPECT_EQ(bytes[0], 0x83);
        EXPECT_EQ(bytes[1], 70);
        // The velocity goes back to a MIDI byte by rounding: 0.5 * 127 is 63.5, which becomes 64.
        EXPECT_EQ(bytes[2], uint8_t(std::lrint(c.expected * 127.0)));
        EXPECT_EQ(bytes[3], 1);
    }
}

TEST(ModularTriggers, ControllerAndPedalTriggersPlayNoteSixty) {
    Rig rig;
    rig.slot->tCC = 20;
    rig.slot->tCCOn = 1;
    rig.slot->tCCOff = 1;
    rig.slot->tSustainOn = 1;
    rig.Send(0xB0, 20, 127);
    rig.Send(0xB0, 20, 127);  // no change, no notes
    rig.Send(0xB0, 20, 0);
    std::vector<YMIDINoteEvent>& notes = rig.Module().notes;
    ASSERT_EQ(notes.size(), 4u);
    // The first pair comes from the rise to 127 and the second from the fall to 0, with the two
    // kinds in reverse order.
    const uint8_t kinds[] = {1, 0, 0, 1};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(notes[i].note, 60);
        EXPECT_EQ(notes[i].kind, kinds[i]) << i;
        EXPECT_EQ(notes[i].value, 1.0);
    }
    notes.clear();
    // Controller 64 is the sustain pedal. With tSustainOn set, pressing it starts the note and
    // letting go ends it.
    rig.Send(0xB0, 64, 127);
    rig.Send(0xB0, 64, 0);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].kind, YMIDINoteEvent::kNoteOn);
    EXPECT_EQ(notes[1].kind, YMIDINoteEvent::kNoteOff);
}

TEST(ModularTriggers, ChannelAndNoteRangeDecideWhatTheModuleHears) {
    Rig rig;
    rig.slot->midiChannel = 3;
    rig.slot->noteMin = 40;
    rig.slot->noteMax = 80;
    // The channel and note range were changed after the rig's own Configure, so the host is
    // configured again before any note is sent.
    rig.host.Configure(48000.0, 2, 512);
    rig.Send(0x92, 60, 100);  // channel index 2 is MIDI channel 3
    rig.Send(0x93, 61, 100);
    rig.Send(0x92, 30, 100);
    ASSERT_EQ(rig.Module().notes.size(), 1u);
    EXPECT_EQ(rig.Module().notes[0].note, 60);
    // With TNoteOn clear the note-on stays out, but its velocity is kept.
    rig.slot->tNoteOn = 0;
    rig.slot->tNoteOff = 1;
    rig.slot->tVOBy = 0;
    rig.slot->tVOOverride = 1;
    // Note 50 is inside the range, so only the cleared tNoteOn keeps it out. The release then adds
    // the second note, whose value of 127 / 127 can only come from the velocity of the note-on
    // that was held back.
    rig.Send(0x92, 50, 127);
    rig.Send(0x82, 50, 0);
    ASSERT_EQ(rig.Module().notes.size(), 2u);
    EXPECT_EQ(rig.Module().notes[1].kind, YMIDINoteEvent::kNoteOn);
    EXPECT_NEAR(rig.Module().notes[1].value, 1.0, 1e-6);
}
