/*
 * Plays notes into an arpeggiator and checks what comes out: note order and sample times, pending
 * note-offs, heap use, stored settings, parameter items and GUI events. A Host stands in for the
 * plug-in; the arpeggiator is built on it and sends through its processor, whose output Host
 * records. Tests write raw settings with Edit(), run blocks with Process, and read the settings in
 * force back with Get(). The Host is declared before its arpeggiator, so it is destroyed after the
 * object that points to it. Reactions queued for the GUI show up only after ExecuteAll drains the
 * queue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/variant/YRandom.h"
#include "dsp/midi/YArp.h"
#include "dsp/midi/YTempoParameterItem.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YStoreContext.h"
#include "tests/plugin/parameters/TestText.h"
#include "tests/support/AllocationCounter.h"

namespace {

// One recorded message. The on flag looks at the status nibble alone, so a 0x90 message with
// velocity 0 would still be recorded as a note-on, and channel is the zero-based number from the
// status byte.
struct Sent {
    int64_t time;  // samples since the first block
    bool on;
    int32_t note;
    int32_t velocity;
    int32_t channel;
};

// The plug-in side of an arpeggiator: a processor whose output is
// recorded with absolute sample times.
class Host : public YArpOwner, public YMIDIEventSink {
public:
    explicit Host(double tempo = 120.0, double rate = 48000.0) {
        processor.SetMIDIOutput(this);
        processor.SetTransport(tempo, 0.0, false);
        processor.SetMIDISampleRate(rate);
        // The room for 65536 entries keeps push_back from allocating while an AllocationCounter
        // runs; without it the recorder's own growth would fail the tests that demand zero
        // allocations.
        sent.reserve(1 << 16);
    }
    YMIDIProcessor& GetArpProcessor() override { return processor; }
    void RestartArpModulators() override { ++restarts; }
    void SendMIDIEvent(int32_t position, const uint8_t bytes[4]) override {
        // position counts from the start of the current block, so blockStart turns it into a time
        // that can be compared across blocks.
        sent.push_back({blockStart + position, (bytes[0] & 0xF0) == 0x90, bytes[1], bytes[2], bytes[0] & 0x0F});
    }
    // Runs blocks of length until total samples passed.
    void Run(YArp& arp, int32_t length, int64_t total) {
        // blockStart moves on only after Process returns, because events sent during the call
        // still belong to the block that starts there. total is an absolute time, not a duration:
        // with blocks of 512 and a total of 72000 the loop stops at 72192, and a second call with
        // the same total does nothing. Calling arp.Process directly leaves blockStart alone.
        for (; blockStart < total; blockStart += length) {
            arp.Process(length);
        }
    }
    std::vector<Sent> Ons() const {
        std::vector<Sent> out;
        for (const Sent& s : sent) {
            if (s.on) out.push_back(s);
        }
        return out;
    }
    YMIDIProcessor processor;
    std::vector<Sent> sent;
    int64_t blockStart = 0;
    int restarts = 0;
};

// Hands a note-on straight to the arpeggiator's MIDI part, past the byte decoder, so the velocity
// is already a fraction in which 1.0 is full.
void Press(YArp& arp, int32_t note, double velocity = 1.0) {
    YMIDINoteEvent e;
    e.note = uint8_t(note);
    e.kind = YMIDINoteEvent::kNoteOn;
    e.value = velocity;
    arp.MIDIPart().ProcessNotePerformCore(e, true);
}

// Free-running at 120 bpm, 48 kHz: one beat is 24000 samples.
constexpr double kSamplesPerBeat = 24000.0;

void SetRow(YArpBank& bank, uint8_t* matrix, int32_t rows, int32_t row) {
    (void)bank;
    // Clears the whole matrix first so that exactly one row stays set in each column. The matrix
    // is stored row by row with one byte per cell, which is why memset can fill a row with ones;
    // rows has to be the true row count, as the pointer carries no size.
    std::memset(matrix, 0, size_t(rows * YArpBank::kColumns));
    std::memset(matrix + row * YArpBank::kColumns, 1, YArpBank::kColumns);
}

// The densest arpeggio: 1/64T over 32 held notes, five octaves, every step
// a chord; one block already played.
void PlayDenseChord(YArp& arp, bool eightStepNotes) {
    // The held keys 30 to 61 are 32 notes, and five octaves make 160 notes a step. The closing
    // Process call plays the first chord here, so callers that start an AllocationCounter
    // afterwards measure only the steady state.
    arp.Edit().enabled = true;
    arp.Edit().rate = 9;
    arp.Edit().octaves = 5;
    arp.Edit().steps = 32;
    arp.Edit().noteLength8 = eightStepNotes;
    YArpBank& bank = arp.GetBank(1);
    SetRow(bank, bank.note, YArpBank::kNoteRows, YArp::kChordRow);
    std::memset(bank.octave, 1, sizeof(bank.octave));
    for (int32_t n = 30; n < 62; ++n) Press(arp, n);
    arp.Process(64);
}

}  // namespace

// The keys go down as 64, 60, 67 but are expected as 60, 64, 67, so the default pattern follows
// pitch and not the order of pressing, and wraps to the lowest note after the highest.
TEST(Arp, ThreeHeldNotesPlayUpWithNoteOffsJustBeforeTheNextStep) {
    Host host;
    YArp arp(&host);
    arp.Edit().enabled = true;
    Press(arp, 64);
    Press(arp, 60);
    Press(arp, 67);
    host.Run(arp, 512, 6 * 12000);
    std::vector<int32_t> notes;
    // Sample 0 is a valid time for the first note, so -1 marks "not seen yet".
    int64_t firstOn = -1;
    int64_t firstOff = -1;
    for (const Sent& s : host.sent) {
        if (s.on) {
            notes.push_back(s.note);
            // The first note-off belongs to the first note-on: it is due 12000 - 2 = 11998 samples
            // later, two samples ahead of the second step at 12000. A repeated pitch is therefore
            // released before it is struck again.
            if (firstOn < 0) firstOn = s.time;
        } else if (firstOff < 0) {
            firstOff = s.time;
        }
    }
    ASSERT_GE(notes.size(), 6u);
    const int32_t expected[] = {60, 64, 67, 60, 64, 67};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(notes[size_t(i)], expected[i]) << i;
    }
    // An eighth note at 120 bpm lasts 12000 samples.
    EXPECT_EQ(firstOff - firstOn, int64_t(std::trunc(0.5 * kSamplesPerBeat)) - 2);
    EXPECT_EQ(host.Ons()[1].time - host.Ons()[0].time, 12000);
}

// Steps work in pairs that add up to two eighths, so shuffle never shifts the beat. Shuffle 1
// gives 16000 and 8000 samples, shuffle 2 gives 18000 and 6000. The stretch is not linear: the
// first unit adds a third of an eighth, the second only another sixth.
TEST(Arp, ShuffleStretchesEvenStepsAndShortensOddOnes) {
    struct Case {
        double shuffle;
        double even;  // in eighth notes
        double odd;
    };
    const Case cases[] = {{0.0, 1.0, 1.0}, {1.0, 4.0 / 3.0, 2.0 / 3.0}, {2.0, 1.5, 0.5}};
    for (const Case& c : cases) {
        Host host;
        YArp arp(&host);
        arp.Edit().enabled = true;
        arp.Edit().shuffle = c.shuffle;
        Press(arp, 60);
        host.Run(arp, 256, 5 * 12000);
        const std::vector<Sent> ons = host.Ons();
        ASSERT_GE(ons.size(), 5u);
        for (size_t i = 0; i < 4; ++i) {
            const double steps = double(ons[i + 1].time - ons[i].time) / 12000.0;
            // Steps start on whole samples, so the distance between two of them can be one sample
            // off; the tolerance of 1.5 samples allows that and no more.
            EXPECT_NEAR(steps, (i % 2 == 0) ? c.even : c.odd, 1.5 / 12000.0) << c.shuffle << " step " << i;
        }
    }
}

TEST(Arp, RandomRowFollowsTheFixedSeed) {
    Host host;
    YArp arp(&host);
    arp.Edit().enabled = true;
    YArpBank& bank = arp.GetBank(1);
    SetRow(bank, bank.note, YArpBank::kNoteRows, YArp::kRandomRow);
    // Listed from low to high, so the index drawn below means the same note here as in the
    // arpeggiator's own sorted order.
    const int32_t held[] = {48, 55, 62};
    for (int32_t n : held) Press(arp, n);
    host.Run(arp, 1000, 8 * 12000);
    const std::vector<Sent> ons = host.Ons();
    ASSERT_GE(ons.size(), 8u);
    // Per step: one draw picks the note, one decides the probability.
    uint64_t x = YArp::kSeed;
    for (size_t i = 0; i < 8; ++i) {
        // The generator is replayed beside the engine. The second advance has no effect on the
        // note compared, but leaving it out would put the replay one draw behind from the second
        // step on.
        x = AdvanceRandomState(x);
        const uint32_t pick = RandomValueOf(x) % 3;
        x = AdvanceRandomState(x);
        EXPECT_EQ(ons[i].note, held[pick]) << i;
    }
    // A reset starts the same pattern again.
    arp.Reset();
    EXPECT_EQ(arp.GetRandomState(), YArp::kSeed);
}

// The note-off of the first step is due after 11998 samples, far beyond the 100 played, so exactly
// one is waiting. An empty block must neither send it nor drop it.
TEST(Arp, BlockLengthZeroEmitsNothingAndKeepsPendingNoteOffs) {
    Host host;
    YArp arp(&host);
    arp.Edit().enabled = true;
    Press(arp, 60);
    arp.Process(100);  // the first step sounds; its note-off waits
    const size_t sent = host.sent.size();
    const int32_t pending = arp.GetPendingCount();
    EXPECT_EQ(pending, 1);
    arp.Process(0);
    EXPECT_EQ(host.sent.size(), sent);
    EXPECT_EQ(arp.GetPendingCount(), pending);
}

// With no velocity cell set in a column the step is silent altogether; it does not send notes of
// velocity 0, which a receiver would read as note-offs.
TEST(Arp, EmptyVelocityColumnPlaysNothing) {
    Host host;
    YArp arp(&host);
    arp.Edit().enabled = true;
    YArpBank& bank = arp.GetBank(1);
    std::memset(bank.velocity, 0, sizeof(bank.velocity));
    Press(arp, 60);
    host.Run(arp, 512, 4 * 12000);
    EXPECT_TRUE(host.sent.empty());
}

TEST(Arp, PreRollWithoutAutoResetKeepsTheStepWithinTheColumns) {
    // Before the song start the position is negative. At eighth notes -3.3 beats lie in step -7,
    // and in C++ -7 % 5 is -2, so a plain remainder would index in front of the matrix columns.
    // With autoReset off the step has to be wrapped into 0 to 4.
    for (double position : {-3.3, -0.01, -17.0}) {
        Host host;
        host.processor.SetTransport(120.0, position, true);
        YArp arp(&host);
        arp.Edit().enabled = true;
        arp.Edit().autoReset = false;
        arp.Edit().steps = 5;
        Press(arp, 60);
        arp.Process(512);
        EXPECT_GE(arp.GetStepIndex(), 0) << position;
        EXPECT_LT(arp.GetStepIndex(), 5) << position;
    }
}

TEST(Arp, ValuesOutsideTheirRangesNeverReachTheEngine) {
    Host host;
    YArp arp(&host);
    // Edit() takes the values as they are; they are checked through Get() only after blocks have
    // run. For sequenceLength and rate the proof is indirect: notes still come out.
    arp.Edit().enabled = true;
    arp.Edit().steps = 0;
    arp.Edit().octaves = 0;
    arp.Edit().sequenceLength = -4;
    arp.Edit().bank = 99;
    arp.Edit().rate = 40;
    arp.Edit().channel = 30;
    Press(arp, 60);
    host.Run(arp, 512, 48000);
    EXPECT_EQ(arp.Get().steps, 1);
    EXPECT_EQ(arp.Get().octaves, 1);
    EXPECT_EQ(arp.Get().bank, 64);
    EXPECT_FALSE(host.sent.empty());
    // The setting counts channels from 1 and keeps 0 for "Off", while the wire counts from 0: 30
    // is limited to 16 and goes out as 15.
    EXPECT_EQ(host.sent[0].channel, 15);
}

TEST(Arp, DenseArpeggioAllocatesNothing) {
    Host host;
    YArp arp(&host);
    PlayDenseChord(arp, false);
    // Started after the setup so that only the 400 blocks count. A 1/64T step lasts 1000 samples,
    // so the 51200 samples hold about fifty chords of 160 notes.
    lh::test::AllocationCounter counter;
    for (int i = 0; i < 400; ++i) {
        arp.Process(128);
    }
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_GT(host.sent.size(), 1000u);
    EXPECT_LE(arp.GetPendingCount(), YArp::kPendingCapacity);
}

// Notes eight steps long over 160 notes a step need more room than the
// pending list has: once it is full a note-off goes out at once, so every
// note-on is matched by a note-off sent or waiting, and nothing allocates.
TEST(Arp, FullPendingListSendsTheNoteOffAtOnce) {
    Host host;
    YArp arp(&host);
    PlayDenseChord(arp, true);
    lh::test::AllocationCounter counter;
    // Eight steps of 160 notes would need 1280 waiting note-offs. The highest fill level is kept
    // so the end of the test can show that the list really did reach its capacity; otherwise the
    // balance check would pass without having met a full list.
    int32_t fullest = 0;
    for (int i = 0; i < 600; ++i) {
        arp.Process(64);
        fullest = std::max(fullest, arp.GetPendingCount());
        int64_t ons = 0;
        // Note-ons minus note-offs is the number of notes still sounding. If it differs from the
        // pending count, some note has no note-off coming and would hang.
        for (const Sent& s : host.sent) ons += s.on ? 1 : -1;
        ASSERT_EQ(ons, arp.GetPendingCount()) << "block " << i;
    }
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_EQ(fullest, YArp::kPendingCapacity);
}

TEST(Arp, HoldTogglesNotesAndIgnoresReleases) {
    Host host;
    YArp arp(&host);
    arp.Edit().hold = true;
    Press(arp, 60);
    // Only the note is filled in: the event's kind stays at its default, and the count of 1 below
    // depends on that default not being a note-on, which would toggle the key off.
    YMIDINoteEvent off;
    off.note = 60;
    arp.MIDIPart().ProcessNotePerformCore(off, true);
    EXPECT_EQ(arp.GetHeld(60), 1);
    Press(arp, 60);
    EXPECT_EQ(arp.GetHeld(60), 0);
}

// ---------------------------------------------------------------------------
// Settings

TEST(ArpSettings, FreshArpeggiatorWritesItsRateAndDefaultsWriteNothing) {
    // A value is left out of the node when it equals the default assumed on loading. For Rate that
    // default is 4, while a new arpeggiator starts at 2, so a fresh one has to write its rate or
    // it would come back changed.
    Host host;
    YArp arp(&host);
    YXmlNode fresh(YString::Literal("Arp"));
    // Store works in both directions: kStoring makes it write into the node, and flags of 0, as in
    // the tests below, make it read.
    YStoreContext write{YStoreContext::kStoring, &fresh};
    arp.Store(write, true);
    ASSERT_EQ(fresh.GetAttributeCount(), 1);
    ASSERT_TRUE(fresh.HasAttribute("Rate"_yh));
    EXPECT_EQ(fresh.GetAttribute().ToInt(), 2);
    EXPECT_EQ(fresh.GetChildCount(), 0);
    arp.Edit().rate = 4;
    YXmlNode quiet(YString::Literal("Arp"));
    YStoreContext writeQuiet{YStoreContext::kStoring, &quiet};
    arp.Store(writeQuiet, true);
    EXPECT_EQ(quiet.GetAttributeCount(), 0);
    EXPECT_EQ(quiet.GetChildCount(), 0);
}

TEST(ArpSettings, LoadedNumbersAreLimitedToTheirRanges) {
    struct Case {
        const char* key;
        int32_t stored;
        // A pointer to member lets one table check several integer settings; tempo is a double and
        // gets its own check after the loop.
        int32_t YArp::Settings::*field;
        int32_t expected;
    };
    const Case cases[] = {
        {"Rate", 12, &YArp::Settings::rate, 9},
        {"Rate", -3, &YArp::Settings::rate, 0},
        {"Steps", 0, &YArp::Settings::steps, 1},
        {"Steps", 99, &YArp::Settings::steps, 32},
        {"Octaves", 0, &YArp::Settings::octaves, 1},
        {"Octaves", 9, &YArp::Settings::octaves, 5},
        {"SequenceLength", 0, &YArp::Settings::sequenceLength, 1},
        {"Bank", 0, &YArp::Settings::bank, 1},
        {"Bank", 65, &YArp::Settings::bank, 64},
        {"Channel", -1, &YArp::Settings::channel, 0},
        {"Channel", 17, &YArp::Settings::channel, 16},
    };
    for (const Case& c : cases) {
        Host host;
        // A new arpeggiator for each case, so no value loaded earlier can pass for the limited
        // one.
        YArp arp(&host);
        YXmlNode node(YString::Literal("Arp"));
        node.SetAttribute(YHashedString(YString::Literal(c.key)), YVariant::FromInt(c.stored));
        YStoreContext read{0, &node};
        arp.Store(read, true);
        EXPECT_EQ(arp.Get().*c.field, c.expected) << c.key << " " << c.stored;
    }
    Host host;
    YArp arp(&host);
    YXmlNode node(YString::Literal("Arp"));
    node.SetAttribute("Tempo"_yh, YVariant::FromDouble(1e9));
    YStoreContext read{0, &node};
    arp.Store(read, true);
    EXPECT_EQ(arp.Get().tempo, YArp::kTempoMax);
}

TEST(ArpSettings, MatricesReadAtMostTheirSizeAndShortNoteMatricesKeepTheirRows) {
    Host host;
    YArp arp(&host);
    // The three sizes cover three outcomes. 544 bytes are 17 full rows, fewer than the note matrix
    // has, and are taken as its first rows. The 96 velocity bytes are too few and are ignored as a
    // whole. The 4000 bytes exceed the length matrix, so only its own size may be copied; more
    // would overwrite what lies behind it.
    uint8_t rows17[17 * 32];
    std::memset(rows17, 1, sizeof(rows17));
    uint8_t tooLong[4000];
    std::memset(tooLong, 1, sizeof(tooLong));
    uint8_t shortVelocity[96];
    std::memset(shortVelocity, 0, sizeof(shortVelocity));
    YXmlNode node(YString::Literal("Arp"));
    node.AddSubItem(YString::Literal("Matrix"))->SetBinaryValue(rows17, sizeof(rows17), true);
    node.AddSubItem(YString::Literal("VelocityMatrix"))->SetBinaryValue(shortVelocity, sizeof(shortVelocity), true);
    node.AddSubItem(YString::Literal("LengthMatrix"))->SetBinaryValue(tooLong, sizeof(tooLong), true);
    YXmlNode* bank5 = node.AddSubItem(YString::Literal("Bank5"));
    bank5->AddSubItem(YString::Literal("OctaveMatrix"))->SetBinaryValue(tooLong, sizeof(tooLong), false);
    YStoreContext read{0, &node};
    arp.Store(read, true);
    const YArpBank& bank = arp.GetBank(1);
    for (int32_t r = 0; r < YArpBank::kNoteRows; ++r) {
        // Column 5 stands in for its row. Rows from 17 on have to read 0.
        EXPECT_EQ(bank.note[r * 32 + 5], r < 17 ? 1 : 0) << r;
    }
    YArpBank defaults;
    defaults.SetDefaults();
    EXPECT_EQ(std::memcmp(bank.velocity, defaults.velocity, sizeof(bank.velocity)), 0);
    EXPECT_EQ(std::memcmp(bank.length, tooLong, sizeof(bank.length)), 0);
    // The Bank5 child alone brings bank 5 into being, even though it holds just one matrix.
    EXPECT_TRUE(arp.HasBank(5));
    EXPECT_FALSE(arp.HasBank(6));
    // A state without Bank5 deletes it.
    YXmlNode plain(YString::Literal("Arp"));
    YStoreContext readPlain{0, &plain};
    arp.Store(readPlain, true);
    EXPECT_FALSE(arp.HasBank(5));
}

TEST(ArpSettings, EmptyOctaveColumnsAreStoredAsOctaveZero) {
    Host host;
    YArp arp(&host);
    YArpBank& bank = arp.GetBank(1);
    // Takes away the default octave cell of column 7. Storing is expected to repair the live bank
    // as well as the output: the cell is set to 1 again, the matrix equals its default, and so no
    // OctaveMatrix item is written.
    bank.octave[YArpBank::kDefaultOctaveRow * 32 + 7] = 0;
    YXmlNode node(YString::Literal("Arp"));
    YStoreContext write{YStoreContext::kStoring, &node};
    arp.Store(write, true);
    EXPECT_EQ(bank.octave[YArpBank::kDefaultOctaveRow * 32 + 7], 1);
    EXPECT_EQ(node.FindSubItem(YString::Literal("OctaveMatrix")), nullptr);
}

TEST(ArpSettings, TempoFromAPeriodCountsAtLeastOneSecond) {
    Host host;
    YArp arp(&host);
    YTempoValue& tempo = arp.TempoItem().TypedValue();
    // The tempo is 60 divided by the period, with periods under a second raised to one: 0.5 s
    // gives 60 bpm like 1 s, and 2 s gives 30. 1000 s would be 0.06 bpm, which ends up as
    // kTempoOff.
    const std::pair<double, double> cases[] = {{0.5, 60.0}, {1.0, 60.0}, {2.0, 30.0}, {1000.0, YArp::kTempoOff}};
    for (const auto& c : cases) {
        EXPECT_TRUE(tempo.SetFromSeconds(c.first));
        EXPECT_EQ(arp.Get().tempo, c.second) << c.first;
    }
}

// ---------------------------------------------------------------------------
// Parameter items

using lh::test::Narrow;
using lh::test::TextOf;

TEST(ArpParameters, ItemsHaveTheirIdsNamesDefaultsAndHostFlags) {
    Host host;
    YArp arp(&host);
    struct Case {
        YParameterItem* item;
        const char* id;
        const char* name;
        const char* text;
        bool automated;
        int32_t option;
    };
    // The rows follow the order of GetChildItem, so adding or moving an item means changing this
    // table and the count of 11 as well. The texts are those of a fresh arpeggiator, hence the
    // rate 1/8x.
    const Case cases[] = {
        {&arp.EnabledItem(), "Enabled", "Enabled", "Off", true, 0},
        {&arp.StepsItem(), "Steps", "Steps", "8", true, 0},
        {&arp.RateItem(), "Rate", "Rate", "1/8x", true, 0},
        {&arp.OctavesItem(), "Octaves", "Octaves", "1", true, 0},
        {&arp.NoteLengthItem(), "NoteLength", "Note length", "100.0%", true, 0},
        {&arp.ShuffleItem(), "Shuffle", "Shuffle", "0.00%", true, 0},
        {&arp.SequenceLengthItem(), "SequenceLength", "Sequence length", "32", true, 0},
        {&arp.ChannelItem(), "Channel", "Channel", "Off", true, YArp::kChannelOptionValue},
        {&arp.BankItem(), "Bank", "Bank", "1", false, YArp::kBankOptionValue},
        {&arp.TempoItem(), "Tempo", "Tempo", "Off", false, 0},
        {&arp.HoldItem(), "Hold", "Hold", "Off", false, 0},
    };
    ASSERT_EQ(arp.GetChildItemCount(), 11);
    for (int32_t i = 0; i < 11; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.id);
        EXPECT_EQ(arp.GetChildItem(i), c.item);
        EXPECT_EQ(Narrow(TextOf(c.item->GetId())), c.id);
        EXPECT_EQ(Narrow(c.item->GetName(false)), c.name);
        EXPECT_EQ(Narrow(c.item->GetValueText()), c.text);
        EXPECT_EQ((c.item->GetFlags(0) & YParameterItem::kHostAutomation) != 0, c.automated);
        EXPECT_EQ(c.item->GetOptionValue(), c.option);
        // Every item but Enabled explains itself, starting with its own name.
        const std::string info = Narrow(c.item->GetInfo());
        if (i == 0) {
            EXPECT_TRUE(info.empty());
        } else {
            // rfind with position 0 can match only at the very start, so this is a test for the
            // prefix.
            EXPECT_EQ(info.rfind("<name>", 0), 0u) << info;
        }
    }
    // Tempo and Hold clear the top bit of the same flag byte as well.
    EXPECT_EQ(arp.TempoItem().GetFlags(0) & 0x80, 0);
    EXPECT_EQ(arp.HoldItem().GetFlags(0) & 0x80, 0);
    // The counterpart to the two checks above: an automated item keeps the bit.
    EXPECT_NE(arp.StepsItem().GetFlags(0) & 0x80, 0);
}

// The items are the engine's settings: a host or editor change is what the
// next block reads, and a loaded state is what the items show.
TEST(ArpParameters, ItemsReadAndWriteTheEngineSettings) {
    Host host;
    YArp arp(&host);
    // Position 1.0 is the top of each range, so the values expected below are the upper limits,
    // apart from the note length at its midpoint.
    arp.StepsItem().SetNormalizedQuiet(1.0);
    arp.RateItem().SetNormalizedQuiet(1.0);
    arp.OctavesItem().SetNormalizedQuiet(1.0);
    arp.NoteLengthItem().SetNormalizedQuiet(0.5);
    arp.NoteLengthItem().SetNormalized(0.5);
    arp.ShuffleItem().SetNormalizedQuiet(1.0);
    arp.ChannelItem().SetNormalizedQuiet(1.0);
    arp.BankItem().SetNormalizedQuiet(1.0);
    arp.TempoItem().SetNormalizedQuiet(1.0);
    arp.HoldItem().SetNormalizedQuiet(1.0);
    const YArp::Settings& s = arp.Get();
    EXPECT_EQ(s.steps, 32);
    EXPECT_EQ(s.rate, 9);
    EXPECT_EQ(s.octaves, 5);
    EXPECT_DOUBLE_EQ(s.noteLength, 0.5);
    EXPECT_DOUBLE_EQ(s.shuffle, 2.0);
    EXPECT_EQ(s.channel, 16);
    EXPECT_EQ(s.bank, 64);
    EXPECT_DOUBLE_EQ(s.tempo, YArp::kTempoMax);
    EXPECT_TRUE(s.hold);

    YXmlNode node(YString::Literal("Arp"));
    node.SetAttribute("Steps"_yh, YVariant::FromInt(5));
    node.SetAttribute("Tempo"_yh, YVariant::FromDouble(90.0));
    node.SetAttribute("Channel"_yh, YVariant::FromInt(3));
    YStoreContext read{0, &node};
    arp.Store(read, true);
    EXPECT_EQ(Narrow(arp.StepsItem().GetValueText()), "5");
    EXPECT_EQ(Narrow(arp.TempoItem().GetValueText()), "90.0000 bpm");
    EXPECT_EQ(Narrow(arp.ChannelItem().GetValueText()), "3");
    // The node has no Rate, so loading replaces the 9 set above with the loading default 4, shown
    // as 1/16x, and not with the 1/8x of a new arpeggiator.
    EXPECT_EQ(Narrow(arp.RateItem().GetValueText()), "1/16x");
}

TEST(ArpParameters, TempoAndChannelReadOffAtTheirMinimum) {
    Host host;
    YArp arp(&host);
    YTempoParameterItem& tempo = arp.TempoItem();
    // The second position is a hair above the minimum and still has to read "Off", so that
    // rounding in a host's value does not show up as a tiny tempo.
    const std::pair<double, const char*> positions[] = {{0.0, "Off"}, {1e-11, "Off"}, {1.0, "3200.0000 bpm"}};
    for (const auto& p : positions) {
        EXPECT_EQ(Narrow(tempo.FormatNormalized(p.first)), p.second) << p.first;
    }
    EXPECT_EQ(tempo.ParseToNormalized("off"_ys), 0.0);
    EXPECT_DOUBLE_EQ(tempo.ParseToNormalized("3200 bpm"_ys), 1.0);
    EXPECT_TRUE(tempo.TypedValue().SetDisplayText("120"_ys));
    EXPECT_EQ(arp.Get().tempo, 120.0);
    EXPECT_TRUE(tempo.TypedValue().SetDisplayText("OFF"_ys));
    EXPECT_EQ(arp.Get().tempo, YArp::kTempoOff);
    // The fine step is a 4000th of the range, coarse steps ten of them.
    EXPECT_DOUBLE_EQ(tempo.Value().GetInc(), (YArp::kTempoMax - YArp::kTempoOff) * 0.00025);
    EXPECT_DOUBLE_EQ(tempo.Value().GetMaxInc(), 10 * tempo.Value().GetInc());

    YIntParameterItem& channel = arp.ChannelItem();
    EXPECT_EQ(Narrow(channel.FormatNormalized(0.0)), "Off");
    EXPECT_EQ(Narrow(channel.FormatNormalized(1.0)), "16");
    EXPECT_EQ(channel.ParseToNormalized("Off"_ys), 0.0);
}

// Switching Enabled on resets the plug-in's MIDI processing once, when the
// change reaches the GUI queue; a load that includes Enabled does not.
TEST(ArpParameters, SwitchingEnabledResetsThePluginsNotesOncePerChange) {
    Host host;
    YArp arp(&host);
    const uint8_t on[3] = {0x90, 60, 100};
    // Presses note 60 and returns its held count. The result is 1 only if no earlier press is
    // still counted, so calling it again after the queue ran also proves that the reset cleared
    // the first one.
    const auto hold = [&] {
        host.processor.ProcessMIDIEvent(0, on);
        return host.processor.GetHeldCount(0, 60);
    };
    ASSERT_EQ(hold(), 1);
    arp.EnabledItem().SetNormalizedQuiet(1.0);
    EXPECT_TRUE(arp.IsEnabled());
    EXPECT_EQ(host.processor.GetHeldCount(0, 60), 1);  // not before the queue runs
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(host.processor.GetHeldCount(0, 60), 0);
    ASSERT_EQ(hold(), 1);
    GetGuiEventQueue().ExecuteAll();  // nothing changed since
    EXPECT_EQ(host.processor.GetHeldCount(0, 60), 1);

    YXmlNode node(YString::Literal("Arp"));
    YStoreContext read{0, &node};
    arp.Store(read, true);  // Enabled back off with the state
    EXPECT_FALSE(arp.IsEnabled());
    // Repeats the value already in force, which is no change and must leave the held note alone.
    arp.SetEnabled(false);
    EXPECT_EQ(host.processor.GetHeldCount(0, 60), 1);
}

namespace {

struct StepListener : YTrackedObject {
    void OnStep(YEventPayload*) { ++calls; }
    int calls = 0;
};

}  // namespace

// Editors hear of running steps once per drain of the GUI queue, and a
// block without a step posts nothing.
TEST(ArpParameters, StepEventIsPostedOncePerDrainAfterBlocksWithSteps) {
    Host host;
    YArp arp(&host);
    arp.Edit().enabled = true;
    StepListener listener;
    arp.StepEvent().Connect(&listener, &StepListener::OnStep);
    host.Run(arp, 1024, 4 * 24000);  // two beats of eighths: steps in many blocks
    // The blocks so far contained at least eight steps, one each 12000 samples, yet a single event
    // waits: posts made before a drain merge into one.
    EXPECT_EQ(arp.StepEvent().PendingCount(), 1);
    GetGuiEventQueue().ExecuteAll();
    EXPECT_EQ(listener.calls, 1);
    const int64_t steps = arp.GetStepsProcessed();
    arp.Process(1);  // the step grid is far away from here
    if (arp.GetStepsProcessed() == steps) {
        EXPECT_EQ(arp.StepEvent().PendingCount(), 0);
    }
    // Posting and draining again and again allocates nothing.
    lh::test::AllocationCounter counter;
    for (int i = 0; i < 50; ++i) {
        // Run takes an absolute end, so it moves along with blockStart. Each round covers at least
        // 24000 samples and thus two steps, which guarantees one event per drain: 1 + 50 = 51
        // calls. An event from the one-sample block above would merge into the first round.
        host.Run(arp, 1024, host.blockStart + 24000);
        GetGuiEventQueue().ExecuteAll();
    }
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_EQ(listener.calls, 51);
}
