/*
 * Feeds raw MIDI bytes to processors and checks the decoded values, the counts of held, sustained
 * and sostenuto notes, and which sub-processors hear an event. A message enters through
 * ProcessMIDIEvent, updates the processor's own bookkeeping, reaches its handlers and is passed to
 * the children whose switch, channel mask, note range and filter admit it. Recorder, Probe and
 * BeatProbe override handlers to log what arrives. Two tests use pseudo-random streams with fixed
 * seeds: one compares totals with sums, the other compares children counted in place with children
 * whose handlers are called.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dsp/midi/YMIDIProcessorBase.h"
#include "tests/support/AllocationCounter.h"

namespace {

// Replaces the handler and Reset without calling the base, so it logs what its parent dispatches
// and does no counting of its own.
class Recorder : public YMIDIProcessorBase {
public:
    void DispatchHandler10(int32_t number, double, int32_t, uint8_t) override { numbers.push_back(number); }
    void Reset() override { ++resets; }
    std::vector<int32_t> numbers;
    int resets = 0;
};

}  // namespace

// Events reach the enabled sub-processors that listen on their channel.
TEST(MIDIProcessor, DispatchReachesEnabledListenersOnTheirChannel) {
    YMIDIProcessorBase processor;
    Recorder all;
    Recorder channel2;
    // One bit per zero-based channel: bit 2 admits channel 2 only.
    channel2.SetChannelMask(1u << 2);
    Recorder disabled;
    disabled.SetMIDIEnabled(false);
    processor.AddSubProcessor(&all);
    processor.AddSubProcessor(&channel2);
    processor.AddSubProcessor(&disabled);
    processor.DispatchHandler10(1, 0.5, 2, 0);
    processor.DispatchHandler10(2, 0.5, 3, 0);
    // Channels run from 0 to 15. Number 16 has no mask bit and must reach nobody, not even the
    // child that kept its default mask.
    processor.DispatchHandler10(3, 0.5, 16, 0);  // no such channel
    EXPECT_EQ(all.numbers, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(channel2.numbers, (std::vector<int32_t>{1}));
    EXPECT_TRUE(disabled.numbers.empty());
    // Reset is passed on to enabled children only, just like events.
    processor.Reset();
    EXPECT_EQ(all.resets, 1);
    EXPECT_EQ(disabled.resets, 0);
}

TEST(MIDIProcessor, RemoveTakesTheFirstEntryAndKeepsTheOrder) {
    YMIDIProcessorBase processor;
    Recorder a, b, c;
    processor.AddSubProcessor(&a);
    processor.AddSubProcessor(&b);
    processor.AddSubProcessor(&c);
    // The same child may be listed twice. Removing it from a, b, c, b has to leave a, c, b; taking
    // out the last entry instead would leave a, b, c.
    processor.AddSubProcessor(&b);
    EXPECT_TRUE(processor.RemoveSubProcessor(&b));
    ASSERT_EQ(processor.GetSubProcessorCount(), 3);
    EXPECT_EQ(processor.GetSubProcessor(0), &a);
    EXPECT_EQ(processor.GetSubProcessor(1), &c);
    EXPECT_EQ(processor.GetSubProcessor(2), &b);
    Recorder absent;
    EXPECT_FALSE(processor.RemoveSubProcessor(&absent));
    EXPECT_EQ(processor.GetSubProcessorCount(), 3);
}

// ---------------------------------------------------------------------------
// Decoding, counting and the pedals

namespace {

// Records what the decoder and the bookkeeping hand on.
class Probe : public YMIDIProcessor {
public:
    // The counts and the sustained flag are filled for notes only and stay zero otherwise. For a
    // bend, number holds the channel, as a bend has no number of its own.
    struct Call {
        char what;  // 'n' note, 'c' controller, 'b' bend, 'p' pressure, 'g' program
        int32_t number;
        double value;
        int32_t kind;
        int32_t noteCount;
        int32_t channelCount;
        bool sustained;
    };
    // The event arrives with its counts already worked out, so the held counts stay right although
    // the base handler is not called.
    void ProcessNote(YMIDINoteEvent& e) override {
        calls.push_back({'n', e.note, e.value, e.kind, e.noteCount, e.channelCount, e.sustained != 0});
    }
    bool ProcessMIDIController(int32_t offset, double beat, int32_t channel, int32_t controller,
                               double value) override {
        // Logged first and then handed to the base, which has to run because the pedals, bank
        // select and all-notes-off take effect there. The log therefore shows the controller ahead
        // of the note-offs it sets free.
        calls.push_back({'c', controller, value, 0, 0, 0, false});
        return YMIDIProcessor::ProcessMIDIController(offset, beat, channel, controller, value);
    }
    void ProcessPitchBend(int32_t offset, double beat, int32_t channel, double value) override {
        calls.push_back({'b', channel, value, 0, 0, 0, false});
        YMIDIProcessor::ProcessPitchBend(offset, beat, channel, value);
    }
    void ProcessAftertouch(YMIDINoteEvent& e) override { calls.push_back({'p', e.note, e.value, e.kind, 0, 0, false}); }
    void ProcessProgramChange(int32_t, double, int32_t, uint8_t program) override {
        calls.push_back({'g', program, 0.0, 0, 0, 0, false});
    }
    // Sends three bytes at offset 0. Messages with a single data byte ignore the third.
    bool Send(uint8_t a, uint8_t b, uint8_t c) {
        const uint8_t bytes[3] = {a, b, c};
        return ProcessMIDIEvent(0, bytes);
    }
    std::vector<Call> calls;
};

}  // namespace

TEST(MIDIProcessor, DecodesEachMessageKindToItsHandlerAndValue) {
    struct Case {
        uint8_t bytes[3];
        // What ProcessMIDIEvent returns. It is false for ignored messages, and also for program
        // changes and plain controllers that the handler did hear, so false does not mean that
        // nothing was delivered.
        bool result;
        char what;
        int32_t number;
        double value;
    };
    // Controllers map 0 and 1 both to 0.0 and the rest to (v - 1) / 126, so 64 lands exactly on
    // one half. Bends join two seven-bit halves, low one first: 0x40 * 128 = 8192 is the centre,
    // and the top is (16383 - 8192) / 8192 = 8191/8192, just short of 1. A velocity of 127 gives
    // 1.0 but a key pressure of 127 gives 126/127. The bytes 0x94 and 0xFF lose their top bit and
    // become 20 and 127.
    const Case cases[] = {
        {{0xB0, 20, 0}, false, 'c', 20, 0.0},
        {{0xB0, 20, 1}, false, 'c', 20, 0.0},
        {{0xB0, 20, 64}, false, 'c', 20, 63.0 / 126.0},
        {{0xB0, 20, 127}, false, 'c', 20, 1.0},
        {{0xB0, 7, 127}, true, 'c', 7, 1.0},  // controllers with a meaning of their own
        {{0xB0, 64, 127}, true, 'c', 64, 1.0},
        {{0xB3, 0x94, 0xFF}, false, 'c', 20, 1.0},  // data bytes are seven bits
        {{0xE0, 0x00, 0x40}, true, 'b', 0, 0.0},    // centre
        {{0xE5, 0x7F, 0x7F}, true, 'b', 5, 8191.0 / 8192.0},
        {{0xE0, 0x00, 0x00}, true, 'b', 0, -1.0},
        {{0x92, 60, 127}, true, 'n', 60, 1.0},
        {{0xA0, 60, 127}, true, 'p', 60, 126.0 / 127.0},
        {{0xD0, 0, 0}, true, 'p', 255, 0.0},
        {{0xC0, 5, 0}, false, 'g', 5, 0.0},
        {{0xF0, 1, 2}, false, 0, 0, 0.0},
        {{0xF8, 0, 0}, false, 0, 0, 0.0},
        {{0x45, 1, 2}, false, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        // A new probe for each message, so a controller cannot pair up with one from an earlier
        // case.
        Probe probe;
        EXPECT_EQ(probe.ProcessMIDIEvent(0, c.bytes), c.result)
            << std::hex << int(c.bytes[0]) << " " << int(c.bytes[1]);
        // A zero marks messages that reach no handler: the system messages 0xF0 and 0xF8, and
        // 0x45, which lacks the status bit.
        if (c.what == 0) {
            EXPECT_TRUE(probe.calls.empty()) << std::hex << int(c.bytes[0]);
            continue;
        }
        ASSERT_FALSE(probe.calls.empty()) << std::hex << int(c.bytes[0]);
        // Only the first call is compared, as a controller may set off more calls after its own.
        EXPECT_EQ(probe.calls[0].what, c.what) << std::hex << int(c.bytes[0]);
        EXPECT_EQ(probe.calls[0].number, c.number) << std::hex << int(c.bytes[0]);
        EXPECT_DOUBLE_EQ(probe.calls[0].value, c.value) << std::hex << int(c.bytes[0]);
    }
}

TEST(MIDIProcessor, NoteOnWithVelocityZeroIsANoteOff) {
    Probe probe;
    EXPECT_TRUE(probe.Send(0x90, 60, 100));
    // The status is still 0x90; only the zero velocity turns it into a release, which must lower
    // the count like a real note-off.
    EXPECT_TRUE(probe.Send(0x90, 60, 0));
    ASSERT_EQ(probe.calls.size(), 2u);
    EXPECT_EQ(probe.calls[1].kind, YMIDINoteEvent::kNoteOff);
    EXPECT_EQ(probe.calls[1].noteCount, 0);
    EXPECT_EQ(probe.GetHeldCount(0, 60), 0);
}

TEST(MIDIProcessor, PairedControllerIsDeliveredSevenBitsThenFourteenBits) {
    Probe probe;
    // Controller 7 carries the high bits and 39 = 7 + 32 the low ones. The first message is
    // delivered at once as (100 - 1) / 126; the second repeats number 7 with the finer value (100
    // * 128 + 5 - 1) / 16382.
    probe.Send(0xB0, 7, 100);
    probe.Send(0xB0, 39, 5);
    probe.Send(0xB0, 39, 9);  // the pair is used up: 39 on its own
    ASSERT_EQ(probe.calls.size(), 3u);
    EXPECT_EQ(probe.calls[0].number, 7);
    EXPECT_DOUBLE_EQ(probe.calls[0].value, 99.0 / 126.0);
    EXPECT_EQ(probe.calls[1].number, 7);
    EXPECT_DOUBLE_EQ(probe.calls[1].value, (100.0 * 128 + 5 - 1) / 16382.0);
    EXPECT_EQ(probe.calls[2].number, 39);
    // Bank select keeps the wide value.
    probe.Send(0xB4, 0, 2);
    probe.Send(0xB4, 32, 3);
    // Controllers 0 and 32 form the pair for bank select, here 2 * 128 + 3 = 259, kept as a whole
    // number for channel 4.
    EXPECT_EQ(probe.GetBankSelect(4), 2 * 128 + 3);
}

TEST(MIDIProcessor, CountsPressesAndReleasesPerChannel) {
    Probe probe;
    // Two presses of the same key count twice and need two releases. The same key on channel 1
    // adds to the totals over all channels but not to the counts of channel 0.
    probe.Send(0x90, 60, 100);
    probe.Send(0x90, 60, 100);
    probe.Send(0x91, 60, 100);
    EXPECT_EQ(probe.GetHeldCount(0, 60), 2);
    EXPECT_EQ(probe.GetChannelCount(0), 2);
    EXPECT_EQ(probe.GetHeldTotal(60), 3);
    EXPECT_EQ(probe.GetTotalHeld(), 3);
    probe.Send(0x80, 60, 0);
    EXPECT_EQ(probe.calls.back().noteCount, 1);
    EXPECT_FALSE(probe.calls.back().sustained);
    probe.Send(0x80, 60, 0);
    probe.Send(0x80, 60, 0);  // one too many: counts stay at 0, the handler still hears it
    // Three presses and three releases make six calls: the surplus release is heard too, but the
    // counts must not drop below 0, or the next press would look as if nothing were held.
    EXPECT_EQ(probe.calls.size(), 6u);
    EXPECT_EQ(probe.calls.back().noteCount, 0);
    EXPECT_EQ(probe.GetHeldCount(0, 60), 0);
    EXPECT_EQ(probe.GetChannelCount(0), 0);
    EXPECT_EQ(probe.GetTotalHeld(), 1);
}

TEST(MIDIProcessor, SustainDefersNoteOffsUntilThePedalRises) {
    Probe probe;
    probe.Send(0x90, 60, 100);
    probe.Send(0xB0, 64, 127);
    // With the pedal down the release is reported with the sustained flag and an unchanged count
    // of 1. The key stays counted as held until the pedal comes up.
    probe.Send(0x80, 60, 0);
    ASSERT_EQ(probe.calls.back().what, 'n');
    EXPECT_TRUE(probe.calls.back().sustained);
    EXPECT_EQ(probe.calls.back().noteCount, 1);
    EXPECT_EQ(probe.GetSustainedCount(0, 60), 1);
    // Cleared so that a note found below can only come from the pedal's release.
    probe.calls.clear();
    // A pedal release on another channel releases every channel's notes.
    probe.Send(0xB5, 64, 0);
    std::vector<Probe::Call> notes;
    for (const Probe::Call& c : probe.calls) {
        if (c.what == 'n') notes.push_back(c);
    }
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].number, 60);
    EXPECT_EQ(notes[0].kind, YMIDINoteEvent::kNoteOff);
    EXPECT_EQ(notes[0].value, 0.0);
    EXPECT_EQ(notes[0].noteCount, 0);
    EXPECT_EQ(probe.GetHeldCount(0, 60), 0);
    EXPECT_EQ(probe.GetSustainedCount(0, 60), 0);
}

// A second note-off while the pedal is down defers a release of nothing:
// when the pedal rises the channel still counts the other key held, so a
// "last note" rule waits for that key.
TEST(MIDIProcessor, ASurplusDeferredNoteOffLeavesTheChannelsOtherKeysCounted) {
    Probe probe;
    probe.Send(0x90, 60, 100);
    probe.Send(0x90, 64, 100);
    probe.Send(0xB0, 64, 127);
    probe.Send(0x80, 60, 0);
    probe.Send(0x80, 60, 0);
    // Both releases are put off although only one press is held. Lifting the pedal may take off no
    // more than that press: the channel goes from 2 to 1, where subtracting both would give 0 and
    // lose note 64.
    EXPECT_EQ(probe.GetSustainedCount(0, 60), 2);
    probe.Send(0xB0, 64, 0);
    EXPECT_EQ(probe.GetHeldCount(0, 60), 0);
    EXPECT_EQ(probe.GetHeldCount(0, 64), 1);
    EXPECT_EQ(probe.GetChannelCount(0), 1);
    EXPECT_EQ(probe.GetTotalHeld(), 1);
    probe.Send(0x80, 64, 0);
    ASSERT_EQ(probe.calls.back().what, 'n');
    EXPECT_EQ(probe.calls.back().noteCount, 0);
    EXPECT_EQ(probe.calls.back().channelCount, 0);
    EXPECT_EQ(probe.GetChannelCount(0), 0);
}

// Sostenuto holds just the notes that are down on its own channel when the pedal goes down.
// Lifting the sustain pedal, by contrast, releases the notes of all channels.
TEST(MIDIProcessor, SostenutoCapturesItsChannelsNotesOnly) {
    Probe probe;
    probe.Send(0x90, 60, 100);
    probe.Send(0x91, 62, 100);
    probe.Send(0xB0, 66, 127);  // captures note 60 on channel 0 only
    probe.Send(0x80, 60, 0);
    EXPECT_TRUE(probe.calls.back().sustained);
    EXPECT_EQ(probe.GetHeldCount(0, 60), 1);
    // Note 62 was down as well, but on channel 1, so its release takes effect at once.
    probe.Send(0x81, 62, 0);
    EXPECT_FALSE(probe.calls.back().sustained);
    EXPECT_EQ(probe.GetHeldCount(1, 62), 0);
    probe.calls.clear();
    probe.Send(0xB0, 66, 0);
    int releases = 0;
    for (const Probe::Call& c : probe.calls) {
        // The comparison adds 1 or 0. The log also holds the pedal message itself, hence the check
        // of the kind of call.
        releases += c.what == 'n' && c.number == 60 && c.kind == YMIDINoteEvent::kNoteOff;
    }
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(probe.GetHeldCount(0, 60), 0);
    EXPECT_EQ(probe.GetSostenutoCount(0, 60), 0);
}

TEST(MIDIProcessor, AllNotesOffReachesEveryChildAndReleasesWhatIsHeld) {
    YMIDIProcessor parent;
    Probe enabled;
    Probe disabled;
    // The disabled child hears nothing of the press, while the parent counts the note whatever its
    // children do.
    disabled.SetMIDIEnabled(false);
    parent.AddSubProcessor(&enabled);
    parent.AddSubProcessor(&disabled);
    const uint8_t on[3] = {0x90, 64, 90};
    parent.ProcessMIDIEvent(0, on);
    EXPECT_EQ(enabled.GetHeldCount(0, 64), 1);
    EXPECT_TRUE(disabled.calls.empty());
    EXPECT_EQ(parent.GetHeldCount(0, 64), 1);
    const uint8_t allOff[3] = {0xB0, 123, 0};
    EXPECT_TRUE(parent.ProcessMIDIEvent(0, allOff));
    EXPECT_EQ(parent.GetHeldCount(0, 64), 0);
    // All-notes-off gives up the channel's arrays as well as its counts, and GetHeldCount then has
    // to read 0 for a channel that has none.
    EXPECT_FALSE(parent.HasChannelArrays(0));
    EXPECT_EQ(enabled.GetHeldCount(0, 64), 0);
    ASSERT_FALSE(enabled.calls.empty());
    EXPECT_EQ(enabled.calls.back().kind, YMIDINoteEvent::kNoteOff);
    // Nothing held: still no crash, still every count zero.
    EXPECT_TRUE(parent.ProcessMIDIEvent(0, allOff));
    EXPECT_EQ(parent.GetTotalHeld(), 0);
}

TEST(MIDIProcessor, ChildrenSeeOnlyWhatTheirMaskRangeAndFilterAdmit) {
    // A filter with rules of its own, built on the virtual predicates. Returning false keeps the
    // event from the child.
    struct BlockNotesAbove : YMIDIFilter {
        bool FilterNote(YMIDINoteEvent& e) override { return e.note <= 70; }
        bool FilterController(int32_t, double, int32_t, int32_t c, double) override { return c != 1; }
    };
    // SetFilter takes a pointer, so the filter is declared first and outlives both processors.
    BlockNotesAbove filter;
    YMIDIProcessor parent;
    Probe ranged;
    ranged.SetNoteRange(40, 80);
    ranged.SetChannelMask(1u << 3);
    ranged.SetFilter(&filter);
    parent.AddSubProcessor(&ranged);
    // Each message is stopped by a different test: 30 is below the range, 75 is in the range but
    // above the filter's 70, 0x92 is the wrong channel, and controller 1 is refused by the filter.
    // Note 60 and controller 2 remain; the note range does not apply to controllers.
    const uint8_t messages[][3] = {{0x93, 60, 1}, {0x93, 30, 1}, {0x93, 75, 1},
                                   {0x92, 60, 1}, {0xB3, 1, 5},  {0xB3, 2, 5}};
    for (const auto& m : messages) {
        parent.ProcessMIDIEvent(0, m);
    }
    ASSERT_EQ(ranged.calls.size(), 2u);
    EXPECT_EQ(ranged.calls[0].number, 60);
    EXPECT_EQ(ranged.calls[1].number, 2);
    // The parent counts every note whatever its children take.
    EXPECT_EQ(parent.GetTotalHeld(), 4);
}

TEST(MIDIProcessor, SteadyEventsAfterAResetAllocateNothing) {
    Probe probe;
    // Room for the log up front, so that its growth is not mistaken for an allocation by the
    // processor.
    probe.calls.reserve(4096);
    probe.Send(0x90, 60, 100);
    // One press and one reset come before the counter starts. Only channel 0 has been played by
    // then, so the first notes on the other fifteen channels are measured too and must find their
    // storage ready.
    probe.Reset();
    lh::test::AllocationCounter counter;
    for (int round = 0; round < 4; ++round) {
        for (uint8_t ch = 0; ch < 16; ++ch) {
            probe.Send(uint8_t(0x90 | ch), uint8_t(20 + ch), 100);
            probe.Send(uint8_t(0xB0 | ch), 64, 127);
            probe.Send(uint8_t(0x80 | ch), uint8_t(20 + ch), 0);
            // The sostenuto pedal goes down while the sustain pedal still holds the released note,
            // so the two pedals overlap before both come up.
            probe.Send(uint8_t(0xB0 | ch), 66, 127);
            probe.Send(uint8_t(0xB0 | ch), 64, 0);
            probe.Send(uint8_t(0xB0 | ch), 66, 0);
            probe.Send(uint8_t(0xE0 | ch), 0, 0x40);
            probe.Send(uint8_t(0xB0 | ch), 7, 90);
        }
        probe.Send(0xB0, 123, 0);
    }
    EXPECT_EQ(counter.Count(), 0);
}

// The per-note and overall totals follow every press, release and pedal
// move: after each message they equal the sums over the channels in use,
// and each channel's count is the sum of its keys' held counts.
TEST(MIDIProcessor, TotalsEqualTheSumsOverTheChannelsAfterEveryMessage) {
    YMIDIProcessor processor;
    // The seed is fixed, so a failure repeats at the same message number i.
    uint32_t x = 777;
    const auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped before
        // the rest is cut up into channel, note and kind.
        return x >> 8;
    };
    for (int32_t i = 0; i < 6000; ++i) {
        const uint32_t r = next();
        const uint8_t ch = uint8_t(r & 3);
        const uint8_t note = uint8_t(60 + (r >> 4) % 6);
        uint8_t bytes[3] = {uint8_t(0x90 | ch), note, 100};
        // Four of the ten values release a key (0, 1, 8 and 9) and most others press one, so the
        // counts keep moving up and down near zero instead of only growing.
        switch ((r >> 12) % 10) {
            case 0: bytes[0] = uint8_t(0x80 | ch); break;
            case 1: bytes[2] = 0; break;  // velocity 0: a release
            case 2: bytes[0] = uint8_t(0xB0 | ch), bytes[1] = 64, bytes[2] = uint8_t((r >> 16) & 1 ? 127 : 0); break;
            case 3: bytes[0] = uint8_t(0xB0 | ch), bytes[1] = 66, bytes[2] = uint8_t((r >> 16) & 1 ? 127 : 0); break;
            case 4:
                // The comma operators make the three assignments one statement, so the condition
                // governs them all. When it fails the message stays a press; all-notes-off is kept
                // rare so that counts can build up in between.
                if ((r >> 16) % 50 == 0) bytes[0] = uint8_t(0xB0 | ch), bytes[1] = 123, bytes[2] = 0;
                break;
            default: break;
        }
        if ((r >> 12) % 10 >= 8) bytes[0] = uint8_t(0x80 | ch);
        processor.ProcessMIDIEvent(0, bytes);
        int32_t all = 0;
        for (int32_t c = 0; c < 16; ++c) {
            all += processor.HasChannelArrays(c) ? processor.GetChannelCount(c) : 0;
            // The stream plays notes 60-65 only: a channel counts exactly
            // their held presses.
            int32_t keys = 0;
            for (int32_t n = 60; n < 66; ++n) keys += processor.GetHeldCount(c, n);
            // Checked after each message, so the first one that breaks the balance is the one
            // reported.
            ASSERT_EQ(processor.HasChannelArrays(c) ? processor.GetChannelCount(c) : 0, keys) << i << " channel " << c;
        }
        ASSERT_EQ(processor.GetTotalHeld(), all) << i;
        for (int32_t n = 60; n < 66; ++n) {
            int32_t held = 0;
            int32_t sustained = 0;
            for (int32_t c = 0; c < 16; ++c) {
                held += processor.GetHeldCount(c, n);
                sustained += processor.GetSustainedCount(c, n);
            }
            ASSERT_EQ(processor.GetHeldTotal(n), held) << i << " note " << n;
            ASSERT_EQ(processor.GetSustainedTotal(n), sustained) << i << " note " << n;
        }
    }
}

// ---------------------------------------------------------------------------
// Range filters and counting children

namespace {

// One filter setup with one message. channels holds a bit per channel and kinds a bit per kind of
// message; keys and velocities are inclusive limits.
struct RangeCase {
    const char* what;
    uint16_t channels;
    uint16_t kinds;
    int32_t keys[2];
    int32_t velocities[2];
    uint8_t message[3];
    bool reaches;
};

}  // namespace

// A child behind a range filter hears exactly what the filter's tests let
// through, through the parent's own loop and through the predicates alike;
// a note-off passes whatever its velocity, so a blocked note-on leaves
// nothing hanging.
TEST(MIDIProcessor, ARangeFilterLetsThroughWhatItsSettingsAdmit) {
    constexpr uint16_t kAll = YMIDIRangeFilter::kAllKinds;
    // The limits are probed from both sides: with keys 40 to 80, 39 and 81 are stopped while 40
    // and 80 pass, and with velocities from 64, 63 is stopped and 64 passes. A lower key above the
    // upper one, 70 to 50, admits no note at all.
    const RangeCase cases[] = {
        {"defaults", 0xFFFF, kAll, {0, 127}, {0, 127}, {0x90, 60, 100}, true},
        {"below the keys", 0xFFFF, kAll, {40, 80}, {0, 127}, {0x90, 39, 100}, false},
        {"lowest key", 0xFFFF, kAll, {40, 80}, {0, 127}, {0x90, 40, 100}, true},
        {"highest key", 0xFFFF, kAll, {40, 80}, {0, 127}, {0x90, 80, 100}, true},
        {"above the keys", 0xFFFF, kAll, {40, 80}, {0, 127}, {0x80, 81, 0}, false},
        {"empty keys", 0xFFFF, kAll, {70, 50}, {0, 127}, {0x90, 60, 100}, false},
        {"soft note-on", 0xFFFF, kAll, {0, 127}, {64, 127}, {0x90, 60, 63}, false},
        {"lowest velocity", 0xFFFF, kAll, {0, 127}, {64, 127}, {0x90, 60, 64}, true},
        {"loud note-on", 0xFFFF, kAll, {0, 127}, {0, 100}, {0x90, 60, 101}, false},
        {"note-off of a soft key", 0xFFFF, kAll, {0, 127}, {64, 127}, {0x80, 60, 10}, true},
        {"velocity 0 is a note-off", 0xFFFF, kAll, {0, 127}, {64, 127}, {0x90, 60, 0}, true},
        {"other channel", 1u << 3, kAll, {0, 127}, {0, 127}, {0x92, 60, 100}, false},
        {"its channel", 1u << 3, kAll, {0, 127}, {0, 127}, {0x93, 60, 100}, true},
        {"no notes", 0xFFFF, uint16_t(kAll & ~YMIDIRangeFilter::kNotes), {0, 127}, {0, 127}, {0x90, 60, 100}, false},
        {"controllers pass", 0xFFFF, YMIDIRangeFilter::kControllers, {0, 127}, {0, 127}, {0xB0, 1, 5}, true},
        {"no controllers", 0xFFFF, YMIDIRangeFilter::kNotes, {0, 127}, {0, 127}, {0xB0, 1, 5}, false},
        {"no bend", 0xFFFF, YMIDIRangeFilter::kNotes, {0, 127}, {0, 127}, {0xE0, 0, 0x50}, false},
        {"bend on its channel", 1u << 1, YMIDIRangeFilter::kPitchBend, {0, 127}, {0, 127}, {0xE1, 0, 0x50}, true},
        {"pressure below the keys", 0xFFFF, kAll, {40, 80}, {0, 127}, {0xA0, 30, 50}, false},
        {"pressure within the keys", 0xFFFF, kAll, {40, 80}, {0, 127}, {0xA0, 50, 50}, true},
        {"channel pressure has no key", 0xFFFF, kAll, {40, 80}, {0, 127}, {0xD0, 50, 0}, true},
        {"no program change", 0xFFFF, YMIDIRangeFilter::kNotes, {0, 127}, {0, 127}, {0xC0, 5, 0}, false},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        YMIDIRangeFilter filter;
        filter.SetChannels(c.channels);
        filter.SetKinds(c.kinds);
        filter.SetKeys(c.keys[0], c.keys[1]);
        filter.SetVelocities(c.velocities[0], c.velocities[1]);
        // A range filter does not count as custom, which tells it apart from filters whose own
        // rules can be learned only by calling their predicates.
        EXPECT_FALSE(filter.IsCustom());
        YMIDIProcessor parent;
        Probe child;
        child.SetFilter(&filter);
        parent.AddSubProcessor(&child);
        parent.ProcessMIDIEvent(0, c.message);
        EXPECT_EQ(!child.calls.empty(), c.reaches);
        // The predicates say the same for the same event.
        const uint8_t status = c.message[0] & 0xF0;
        const int32_t channel = c.message[0] & 0x0F;
        YMIDINoteEvent e;
        e.channel = uint8_t(channel);
        // Channel pressure has no key and carries a marker value instead. The marker lies outside
        // 40 to 80, yet the event has to pass, so the key limits must not be applied to it.
        e.note = status == 0xD0 ? YMIDINoteEvent::kChannelPressureNote : c.message[1];
        // The filter's limits are whole velocities while the event carries a fraction: 64 / 127
        // has to count as 64 and be let through at a lower limit of 64.
        e.value = c.message[2] / 127.0;
        // The predicate gets no raw bytes, so the rule that velocity 0 means a release has to be
        // applied here as the decoder does it.
        e.kind = status == 0x90 && c.message[2] != 0 ? YMIDINoteEvent::kNoteOn : YMIDINoteEvent::kNoteOff;
        switch (status) {
            case 0x80:
            case 0x90: EXPECT_EQ(filter.FilterNote(e), c.reaches); break;
            case 0xA0:
            case 0xD0: EXPECT_EQ(filter.FilterPressure(e), c.reaches); break;
            case 0xB0: EXPECT_EQ(filter.FilterController(0, 0.0, channel, c.message[1], 0.0), c.reaches); break;
            case 0xC0: EXPECT_EQ(filter.FilterProgramChange(0, 0.0, channel, c.message[1]), c.reaches); break;
            // Only 0xE0 is left for this branch. The bend value of 0.0 can stand for the real one,
            // as channel and kind decide.
            default: EXPECT_EQ(filter.FilterPitchBend(0, 0.0, channel, 0.0), c.reaches); break;
        }
    }
}

namespace {

// What a processor keeps, for comparing two of them.
void ExpectSameState(const YMIDIProcessorBase& a, const YMIDIProcessorBase& b, int32_t step) {
    // A failed ASSERT leaves this function but not the test that called it. Bend, volume and
    // panorama are compared exactly, since both sides are meant to reach the same value and not
    // merely a close one.
    ASSERT_EQ(a.GetTotalHeld(), b.GetTotalHeld()) << step;
    ASSERT_EQ(a.IsSustainDown(), b.IsSustainDown()) << step;
    ASSERT_EQ(a.IsSostenutoDown(), b.IsSostenutoDown()) << step;
    ASSERT_EQ(a.GetPitchBend(), b.GetPitchBend()) << step;
    ASSERT_EQ(a.GetVolume(), b.GetVolume()) << step;
    ASSERT_EQ(a.GetPanorama(), b.GetPanorama()) << step;
    for (int32_t c = 0; c < 16; ++c) {
        ASSERT_EQ(a.HasChannelArrays(c), b.HasChannelArrays(c)) << step;
        ASSERT_EQ(a.GetChannelCount(c), b.GetChannelCount(c)) << step << " channel " << c;
        for (int32_t n = 0; n < 128; ++n) {
            ASSERT_EQ(a.GetHeldCount(c, n), b.GetHeldCount(c, n)) << step << " " << c << "/" << n;
            // Equal counts could both be wrong in the same way, so a count below zero is ruled out
            // separately.
            ASSERT_GE(a.GetHeldCount(c, n), 0) << step;
            ASSERT_EQ(a.GetSustainedCount(c, n), b.GetSustainedCount(c, n)) << step << " " << c << "/" << n;
            ASSERT_EQ(a.GetSostenutoCount(c, n), b.GetSostenutoCount(c, n)) << step << " " << c << "/" << n;
        }
    }
    for (int32_t n = 0; n < 128; ++n) {
        ASSERT_EQ(a.GetHeldTotal(n), b.GetHeldTotal(n)) << step << " note " << n;
        ASSERT_EQ(a.GetSustainedTotal(n), b.GetSustainedTotal(n)) << step << " note " << n;
    }
}

}  // namespace

// A counting child, which its parent counts for in place, ends every
// message in the state a child with the handlers called reaches: notes,
// both pedals, all-notes-off, bends, volume and panorama, behind range
// filters (velocity windows block note-ons whose note-offs still pass)
// and with a lock set and taken off again midway.
TEST(MIDIProcessor, CountingChildrenKeepWhatChildrenWithHandlersKeep) {
    constexpr int32_t kPairs = 4;
    YMIDIProcessor parent;
    YMIDICountingProcessor counting[kPairs];
    YMIDIProcessorBase called[kPairs];
    YMIDIRangeFilter filters[kPairs];
    // A child with a lock is handed its notes: it takes the lock.
    struct TakenLock : YLockable {
        YCriticalSection inner;
        int32_t taken = 0;
        // Counts the calls and passes them on to a real lock, so the processor still gets the
        // exclusion it asked for.
        bool Lock(bool wait, bool exclusive, bool spin) override {
            ++taken;
            return inner.Lock(wait, exclusive, spin);
        }
        void Unlock(bool exclusive) override { inner.Unlock(exclusive); }
    } lock;
    // Each pair has different gates. Pair 0 takes keys 58 to 64 at any velocity, pair 1 only
    // channels 0 and 2 (mask 0x0005) from velocity 20, pair 2 adds a note range from 60 to a
    // velocity limit of 40, and pair 3 has no filter. Both halves of a pair are set up alike, so a
    // difference between them can come only from the way they are counted.
    for (int32_t k = 0; k < kPairs; ++k) {
        filters[k].SetKeys(58 + k, 64 + k);
        filters[k].SetVelocities(20 * k, 127);
        // The cast gives both list entries the same pointer type; a braced list in a range-based
        // for cannot be deduced from two different ones.
        for (YMIDIProcessorBase* p : {static_cast<YMIDIProcessorBase*>(&counting[k]), &called[k]}) {
            p->SetFilter(k == 3 ? nullptr : &filters[k]);
            p->SetChannelMask(k == 1 ? 0x0005 : 0xFFFF);
            p->SetNoteRange(k == 2 ? 60 : 0, 127);
            parent.AddSubProcessor(p);
        }
    }
    uint32_t x = 4242;
    const auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    for (int32_t i = 0; i < 4000; ++i) {
        const uint32_t r = next();
        const uint8_t ch = uint8_t(r & 3);
        // Notes 56 to 69 reach past the filter keys on both sides, and a velocity may come out as
        // 0, which adds releases under a note-on status. In the pedal, bend and controller cases
        // the same random third byte becomes their value.
        uint8_t bytes[3] = {uint8_t(0x90 | ch), uint8_t(56 + (r >> 4) % 14), uint8_t((r >> 10) & 0x7F)};
        switch ((r >> 17) % 16) {
            case 0:
            case 1:
            case 2:
            case 3: bytes[0] = uint8_t(0x80 | ch); break;
            case 4: bytes[0] = uint8_t(0xB0 | ch), bytes[1] = 64; break;
            case 5: bytes[0] = uint8_t(0xB0 | ch), bytes[1] = 66; break;
            case 6: bytes[0] = uint8_t(0xE0 | ch); break;
            case 7: bytes[0] = uint8_t(0xB0 | ch), bytes[1] = uint8_t((r >> 21) & 1 ? 7 : 10); break;
            case 8:
                if ((r >> 21) % 40 == 0) bytes[0] = uint8_t(0xB0 | ch), bytes[1] = 123;
                break;
            default: break;
        }
        if (i == 1500) {
            counting[0].SetLock(&lock);
            // Note 60 on channel 0 passes the gates of pair 0, so the lock must be taken exactly
            // once for it. The extra note goes to all children through the parent, which keeps the
            // pairs equal.
            const uint8_t on[3] = {0x90, 60, 100};
            parent.ProcessMIDIEvent(0, on);
            EXPECT_EQ(lock.taken, 1);
        }
        // From here on the child can be counted in place again, starting from the counts it
        // gathered while its notes were handed over.
        if (i == 2500) counting[0].SetLock(nullptr);
        parent.ProcessMIDIEvent(0, bytes);
        for (int32_t k = 0; k < kPairs; ++k) {
            ExpectSameState(counting[k], called[k], i);
        }
    }
}

// The parent's note gates follow changes made after the first notes: a
// child's switch, channels, range and filter, a filter's keys, children
// added and taken out. Once changed, notes still allocate nothing.
TEST(MIDIProcessor, NoteGatesFollowChangesAfterTheFirstNotes) {
    YMIDIProcessor parent;
    YMIDICountingProcessor child;
    YMIDICountingProcessor later;
    YMIDIRangeFilter filter;
    child.SetFilter(&filter);
    parent.AddSubProcessor(&child);
    const auto press = [&](uint8_t channel, uint8_t note) {
        const uint8_t on[3] = {uint8_t(0x90 | channel), note, 100};
        parent.ProcessMIDIEvent(0, on);
    };
    // A first note before any change, so that whatever the parent has worked out about its
    // children exists by then and has to be renewed by the steps below.
    press(0, 60);
    ASSERT_EQ(child.GetHeldCount(0, 60), 1);
    struct Step {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers; child and
        // filter are passed in as arguments.
        void (*change)(YMIDICountingProcessor&, YMIDIRangeFilter&);
        uint8_t channel;
        uint8_t note;
        int32_t heldAfter;  // the child's held count of that channel and note
    };
    // The rows build on each other. After "range" the held count of note 61 stays at the 1 from
    // the row before; a press let through by outdated gates would make it 2. The rows with an
    // empty change press again under the settings of the previous row to show what is still
    // admitted.
    const Step steps[] = {
        {"mask", [](YMIDICountingProcessor& c, YMIDIRangeFilter&) { c.SetChannelMask(1u << 2); }, 0, 61, 0},
        {"mask's channel", [](YMIDICountingProcessor&, YMIDIRangeFilter&) {}, 2, 61, 1},
        {"range", [](YMIDICountingProcessor& c, YMIDIRangeFilter&) { c.SetNoteRange(62, 70); }, 2, 61, 1},
        {"within the range", [](YMIDICountingProcessor&, YMIDIRangeFilter&) {}, 2, 62, 1},
        {"filter keys", [](YMIDICountingProcessor&, YMIDIRangeFilter& f) { f.SetKeys(64, 70); }, 2, 63, 0},
        {"filter channels", [](YMIDICountingProcessor&, YMIDIRangeFilter& f) { f.SetChannels(0); }, 2, 65, 0},
        {"no filter", [](YMIDICountingProcessor& c, YMIDIRangeFilter&) { c.SetFilter(nullptr); }, 2, 65, 1},
        {"switched off", [](YMIDICountingProcessor& c, YMIDIRangeFilter&) { c.SetMIDIEnabled(false); }, 2, 66, 0},
        {"switched on", [](YMIDICountingProcessor& c, YMIDIRangeFilter&) { c.SetMIDIEnabled(true); }, 2, 66, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change(child, filter);
        // Started after the change, so the change itself may allocate but the press that follows
        // may not.
        lh::test::AllocationCounter counter;
        press(s.channel, s.note);
        EXPECT_EQ(counter.Count(), 0);
        EXPECT_EQ(child.GetHeldCount(s.channel, s.note), s.heldAfter);
    }
    parent.AddSubProcessor(&later);
    press(2, 67);
    EXPECT_EQ(later.GetHeldCount(2, 67), 1);
    EXPECT_EQ(child.GetHeldCount(2, 67), 1);
    ASSERT_TRUE(parent.RemoveSubProcessor(&child));
    // Note 68 is inside the removed child's range of 62 to 70 and on its channel, so its count of
    // 0 can only come from the removal.
    press(2, 68);
    EXPECT_EQ(later.GetHeldCount(2, 68), 1);
    EXPECT_EQ(child.GetHeldCount(2, 68), 0);
}

// ---------------------------------------------------------------------------
// The transport

namespace {

// The beat each controller arrives on.
class BeatProbe : public YMIDIProcessor {
public:
    // Keeps the beat and skips the base handler, as only the time of arrival matters here.
    bool ProcessMIDIController(int32_t, double beat, int32_t, int32_t, double) override {
        beats.push_back(beat);
        return true;
    }
    std::vector<double> beats;
};

}  // namespace

// An event's beat is the position plus its offset at the tempo over the rate
// in force, bit for bit, whatever order the rate and the tempo were last set
// in and however often the same tempo is set again.
TEST(MIDIProcessor, AnEventsBeatFollowsTheTempoAndRateLastSet) {
    struct Step {
        double rate;  // 0: the rate is left as it is
        double tempo;
        double position;
    };
    // The fourth row changes the rate but repeats the tempo, so skipping an unchanged tempo must
    // not keep a factor made for the old rate. The rows with 0.0 and -0.0 differ in the tempo's
    // sign bit only and both give beat 6.0; 1e-300 follows as a tempo barely above zero.
    const Step steps[] = {
        {0.0, 120.0, 0.0},   {0.0, 120.0, 1.5}, {0.0, 97.3, 2.0},       {96000.0, 97.3, 2.0}, {0.0, 97.3, 3.25},
        {44100.0, 140.0, 4}, {0.0, 140.0, 4.5}, {48000.0, 140.0, 5.0},  {0.0, 0.0, 6.0},      {0.0, -0.0, 6.0},
        {0.0, 1e-300, 7.0},  {0.0, 120.0, 8.0}, {192000.0, 120.0, 9.0}, {0.0, 120.0, 10.0},
    };
    BeatProbe probe;
    // The opening rows leave the rate alone, so the expected beat starts from the processor's own
    // default.
    double rate = probe.GetMIDISampleRate();
    constexpr int32_t kOffset = 480;
    const uint8_t controller[3] = {0xB0, 7, 100};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "rate " << step.rate << ", tempo " << step.tempo);
        if (step.rate > 0.0) {
            probe.SetMIDISampleRate(step.rate);
            rate = step.rate;
        }
        probe.SetTransport(step.tempo, step.position, true);
        probe.beats.clear();
        probe.ProcessMIDIEvent(kOffset, controller);
        ASSERT_EQ(probe.beats.size(), 1u);
        // The grouping matters: the factor tempo / (rate * 60) is formed first and then multiplied
        // by the offset. Another order could round differently in the last bit. At 120 bpm and
        // 48000 Hz, 480 samples are 0.02 beats.
        const double expected = step.position + kOffset * (step.tempo / (rate * 60.0));
        // Comparing the bytes is stricter than ==, which treats 0.0 and -0.0 as equal.
        EXPECT_EQ(std::memcmp(&probe.beats[0], &expected, sizeof expected), 0) << probe.beats[0] << " vs " << expected;
        EXPECT_EQ(probe.GetTempo(), step.tempo);
    }
}
