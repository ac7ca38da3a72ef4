#include <gtest/gtest.h>

#include <vector>

#include "dsp/midi/YMIDIProcessorBase.h"
#include "tests/support/AllocationCounter.h"

namespace {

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
    channel2.SetChannelMask(1u << 2);
    Recorder disabled;
    disabled.SetMIDIEnabled(false);
    processor.AddSubProcessor(&all);
    processor.AddSubProcessor(&channel2);
    processor.AddSubProcessor(&disabled);
    processor.DispatchHandler10(1, 0.5, 2, 0);
    processor.DispatchHandler10(2, 0.5, 3, 0);
    processor.DispatchHandler10(3, 0.5, 16, 0);  // no such channel
    EXPECT_EQ(all.numbers, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(channel2.numbers, (std::vector<int32_t>{1}));
    EXPECT_TRUE(disabled.numbers.empty());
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
    struct Call {
        char what;  // 'n' note, 'c' controller, 'b' bend, 'p' pressure, 'g' program
        int32_t number;
        double value;
        int32_t kind;
        int32_t noteCount;
        int32_t channelCount;
        bool sustained;
    };
    void ProcessNote(YMIDINoteEvent& e) override {
        calls.push_back({'n', e.note, e.value, e.kind, e.noteCount, e.channelCount, e.sustained != 0});
    }
    bool ProcessMIDIController(int32_t offset, double beat, int32_t channel, int32_t controller,
                               double value) override {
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
        bool result;
        char what;
        int32_t number;
        double value;
    };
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
        Probe probe;
        EXPECT_EQ(probe.ProcessMIDIEvent(0, c.bytes), c.result)
            << std::hex << int(c.bytes[0]) << " " << int(c.bytes[1]);
        if (c.what == 0) {
            EXPECT_TRUE(probe.calls.empty()) << std::hex << int(c.bytes[0]);
            continue;
        }
        ASSERT_FALSE(probe.calls.empty()) << std::hex << int(c.bytes[0]);
        EXPECT_EQ(probe.calls[0].what, c.what) << std::hex << int(c.bytes[0]);
        EXPECT_EQ(probe.calls[0].number, c.number) << std::hex << int(c.bytes[0]);
        EXPECT_DOUBLE_EQ(probe.calls[0].value, c.value) << std::hex << int(c.bytes[0]);
    }
}

TEST(MIDIProcessor, NoteOnWithVelocityZeroIsANoteOff) {
    Probe probe;
    EXPECT_TRUE(probe.Send(0x90, 60, 100));
    EXPECT_TRUE(probe.Send(0x90, 60, 0));
    ASSERT_EQ(probe.calls.size(), 2u);
    EXPECT_EQ(probe.calls[1].kind, YMIDINoteEvent::kNoteOff);
    EXPECT_EQ(probe.calls[1].noteCount, 0);
    EXPECT_EQ(probe.GetHeldCount(0, 60), 0);
}

TEST(MIDIProcessor, PairedControllerIsDeliveredSevenBitsThenFourteenBits) {
    Probe probe;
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
    EXPECT_EQ(probe.GetBankSelect(4), 2 * 128 + 3);
}

TEST(MIDIProcessor, CountsPressesAndReleasesPerChannel) {
    Probe probe;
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
    probe.Send(0x80, 60, 0);
    ASSERT_EQ(probe.calls.back().what, 'n');
    EXPECT_TRUE(probe.calls.back().sustained);
    EXPECT_EQ(probe.calls.back().noteCount, 1);
    EXPECT_EQ(probe.GetSustainedCount(0, 60), 1);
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

TEST(MIDIProcessor, SostenutoCapturesItsChannelsNotesOnly) {
    Probe probe;
    probe.Send(0x90, 60, 100);
    probe.Send(0x91, 62, 100);
    probe.Send(0xB0, 66, 127);  // captures note 60 on channel 0 only
    probe.Send(0x80, 60, 0);
    EXPECT_TRUE(probe.calls.back().sustained);
    EXPECT_EQ(probe.GetHeldCount(0, 60), 1);
    probe.Send(0x81, 62, 0);
    EXPECT_FALSE(probe.calls.back().sustained);
    EXPECT_EQ(probe.GetHeldCount(1, 62), 0);
    probe.calls.clear();
    probe.Send(0xB0, 66, 0);
    int releases = 0;
    for (const Probe::Call& c : probe.calls) {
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
    EXPECT_FALSE(parent.HasChannelArrays(0));
    EXPECT_EQ(enabled.GetHeldCount(0, 64), 0);
    ASSERT_FALSE(enabled.calls.empty());
    EXPECT_EQ(enabled.calls.back().kind, YMIDINoteEvent::kNoteOff);
    // Nothing held: still no crash, still every count zero.
    EXPECT_TRUE(parent.ProcessMIDIEvent(0, allOff));
    EXPECT_EQ(parent.GetTotalHeld(), 0);
}

TEST(MIDIProcessor, ChildrenSeeOnlyWhatTheirMaskRangeAndFilterAdmit) {
    struct BlockNotesAbove : YMIDIFilter {
        bool FilterNote(YMIDINoteEvent& e) override { return e.note <= 70; }
        bool FilterController(int32_t, double, int32_t, int32_t c, double) override { return c != 1; }
    };
    BlockNotesAbove filter;
    YMIDIProcessor parent;
    Probe ranged;
    ranged.SetNoteRange(40, 80);
    ranged.SetChannelMask(1u << 3);
    ranged.SetFilter(&filter);
    parent.AddSubProcessor(&ranged);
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
    probe.calls.reserve(4096);
    probe.Send(0x90, 60, 100);
    probe.Reset();
    lh::test::AllocationCounter counter;
    for (int round = 0; round < 4; ++round) {
        for (uint8_t ch = 0; ch < 16; ++ch) {
            probe.Send(uint8_t(0x90 | ch), uint8_t(20 + ch), 100);
            probe.Send(uint8_t(0xB0 | ch), 64, 127);
            probe.Send(uint8_t(0x80 | ch), uint8_t(20 + ch), 0);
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
    uint32_t x = 777;
    const auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    for (int32_t i = 0; i < 6000; ++i) {
        const uint32_t r = next();
        const uint8_t ch = uint8_t(r & 3);
        const uint8_t note = uint8_t(60 + (r >> 4) % 6);
        uint8_t bytes[3] = {uint8_t(0x90 | ch), note, 100};
        switch ((r >> 12) % 10) {
            case 0: bytes[0] = uint8_t(0x80 | ch); break;
            case 1: bytes[2] = 0; break;  // velocity 0: a release
            case 2: bytes[0] = uint8_t(0xB0 | ch), bytes[1] = 64, bytes[2] = uint8_t((r >> 16) & 1 ? 127 : 0); break;
            case 3: bytes[0] = uint8_t(0xB0 | ch), bytes[1] = 66, bytes[2] = uint8_t((r >> 16) & 1 ? 127 : 0); break;
            case 4:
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
