#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <iterator>
#include <numeric>
#include <vector>

#include "tests/hosts/vst3/Vst3Fixture.h"
#include "tests/support/AllocationCounter.h"

namespace {

namespace vst = lh::vst3;
using lh::test::MockBlock;
using lh::test::MockChanges;
using lh::test::MockEvents;
using lh::test::MockQueue;
using lh::test::Vst3Instance;

constexpr vst::ParamID kModWheel = 10001;  // controller 1, channel 0

vst::Event NoteOn(int32_t offset, int16_t channel, int16_t pitch, float velocity) {
    vst::Event on{};
    on.type = vst::Event::kNoteOnEvent;
    on.sampleOffset = offset;
    on.noteOn.channel = channel;
    on.noteOn.pitch = pitch;
    on.noteOn.velocity = velocity;
    return on;
}

// Hosts flush parameter changes in blocks of no samples, with or without
// buses: the changes land, but no audio is touched and nothing is sent
// until a block with samples comes.
TEST_F(Vst3Instance, ABlockWithoutSamplesTakesItsChangesAndTouchesNoAudio) {
    struct Case {
        const char* name;
        bool buses;
    };
    for (const Case c : {Case{"with buses", true}, Case{"without buses", false}}) {
        SCOPED_TRACE(c.name);
        Make();
        Start();
        MockChanges changes;
        changes.Add(0, 0, 0.9);
        changes.Add(32767, 0, 1.0);
        changes.Add(32766, 0, 0.5);  // a program change: a message out
        adapter->setParamNormalized(1, 0.3);
        MockBlock block(8);
        for (auto& channel : block.out) {
            std::fill(channel.begin(), channel.end(), 7.0f);
        }
        block.data.numSamples = 0;
        if (!c.buses) {
            block.data.numInputs = 0;
            block.data.numOutputs = 0;
            block.data.inputs = nullptr;
            block.data.outputs = nullptr;
        }
        MockEvents out;
        block.data.inputParameterChanges = &changes;
        block.data.outputEvents = &out;
        adapter->process(block.data);
        EXPECT_NEAR(adapter->getParamNormalized(0), 0.9, 1e-6);
        EXPECT_EQ(adapter->getParamNormalized(32767), 1.0);
        EXPECT_EQ(adapter->GetPendingValueCount(), 0);
        EXPECT_TRUE(out.events.empty());
        for (const auto& channel : block.out) {
            EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float v) { return v == 7.0f; }));
        }
        // The program change goes out with the next block that has samples.
        MockEvents next;
        Run(512, nullptr, nullptr, &next);
        ASSERT_EQ(next.events.size(), 1u);
        EXPECT_EQ(next.events[0].type, vst::Event::kDataEvent);
        adapter->terminate();
        adapter->release();
        adapter = nullptr;
    }
}

TEST_F(Vst3Instance, APointOnTheLastSampleMovesToTheBlocksEnd) {
    Make();
    Start();
    struct Case {
        int32_t offset;
        int32_t delivered;
    };
    for (const Case c : {Case{511, 512}, Case{510, 510}, Case{0, 0}}) {
        MockChanges changes;
        changes.Add(kModWheel, c.offset, 1.0);
        MockEvents out;
        Run(512, &changes, nullptr, &out);
        ASSERT_EQ(out.events.size(), 1u) << c.offset;
        EXPECT_EQ(out.events[0].sampleOffset, c.delivered) << c.offset;
        EXPECT_EQ(out.events[0].type, vst::Event::kLegacyMIDICCOutEvent);
        EXPECT_EQ(out.events[0].midiCCOut.controlNumber, 1);
        EXPECT_EQ(out.events[0].midiCCOut.value, 127);
    }
}

TEST_F(Vst3Instance, ControllerParametersBecomeMidiMessages) {
    Make();
    Start();
    struct Case {
        const char* name;
        vst::ParamID id;
        double value;
        uint16_t type;
        uint8_t control;
        int8_t value1, value2;
    };
    const Case cases[] = {
        {"pitch bend at the centre", 10129, 0.5, vst::Event::kLegacyMIDICCOutEvent, 129, 0x00, 0x40},
        {"pitch bend at the top", 10129, 1.0, vst::Event::kLegacyMIDICCOutEvent, 129, 0x7F, 0x7F},
        // The second value carries the message's fourth byte.
        {"controller 7 at a half", 10007, 0.5, vst::Event::kLegacyMIDICCOutEvent, 7, 64, 1},
        // Channel pressure and program changes have no legacy form of their
        // own on the way out: the data event carries the message.
        {"channel pressure", 10128, 1.0, vst::Event::kDataEvent, 0xD0, 127, 0},
        {"program 64 of the list", 32766, 0.5, vst::Event::kDataEvent, 0xC0, 64, 0},
        {"the list's last program at the top", 32766, 1.0, vst::Event::kDataEvent, 0xC0, 127, 0},
    };
    for (const Case& c : cases) {
        MockChanges changes;
        changes.Add(c.id, 0, c.value);
        MockEvents out;
        Run(64, &changes, nullptr, &out);
        ASSERT_EQ(out.events.size(), 1u) << c.name;
        const vst::Event& e = out.events[0];
        EXPECT_EQ(e.type, c.type) << c.name;
        if (c.type == vst::Event::kLegacyMIDICCOutEvent) {
            EXPECT_EQ(e.midiCCOut.controlNumber, c.control) << c.name;
            EXPECT_EQ(e.midiCCOut.channel, 0) << c.name;
            EXPECT_EQ(e.midiCCOut.value, c.value1) << c.name;
            EXPECT_EQ(e.midiCCOut.value2, c.value2) << c.name;
        } else {
            ASSERT_EQ(e.data.size, 4u) << c.name;
            EXPECT_EQ(e.data.bytes[0], c.control) << c.name;
            EXPECT_EQ(e.data.bytes[1], uint8_t(c.value1)) << c.name;
            EXPECT_EQ(e.data.bytes[3], 1) << c.name;
        }
    }
}

TEST_F(Vst3Instance, ReadsTheTransportOfTheProcessContext) {
    Make();
    Start();
    struct Case {
        const char* name;
        int32_t numerator, denominator;
        double bar, cycleStart, cycleEnd;
        double expectedBar, expectedCycleStart;
    };
    const Case cases[] = {
        {"6/8", 6, 8, 3.26, 1.0, 5.0, 3.5, 1.0},
        {"3/4", 3, 4, 3.26, 2.0, 2.0, 3.0, -1.0},
    };
    for (const Case& c : cases) {
        vst::ProcessContext context{};
        context.state = vst::ProcessContext::kPlaying | vst::ProcessContext::kTempoValid |
                        vst::ProcessContext::kTimeSigValid | vst::ProcessContext::kBarPositionValid |
                        vst::ProcessContext::kCycleActive | vst::ProcessContext::kProjectTimeMusicValid;
        context.tempo = 1.0;  // not taken: a tempo must be above 1
        context.projectTimeSamples = 4800;
        context.projectTimeMusic = 3.75;
        context.timeSigNumerator = c.numerator;
        context.timeSigDenominator = c.denominator;
        context.barPositionMusic = c.bar;
        context.cycleStartMusic = c.cycleStart;
        context.cycleEndMusic = c.cycleEnd;
        Run(64, nullptr, nullptr, nullptr, &context);
        const YPlaybackInfo& info = adapter->PlaybackInfo();
        EXPECT_EQ(info.barStartPosition, c.expectedBar) << c.name;
        EXPECT_EQ(info.cycleStart, c.expectedCycleStart) << c.name;
        EXPECT_EQ(info.tempo, -1.0) << c.name;
        EXPECT_EQ(info.numerator, c.numerator) << c.name;
        EXPECT_EQ(info.samplePosition, 4800) << c.name;
        EXPECT_EQ(info.ppqPosition, 3.75) << c.name;
        EXPECT_NE(info.flags & YPlaybackInfo::kPlaying, 0) << c.name;
    }
    Run(64);
    EXPECT_EQ(adapter->PlaybackInfo().samplePosition, -1);
}

TEST_F(Vst3Instance, HostEventsReachThePluginAsMidiMessages) {
    Make();
    Start();
    MockEvents in;
    in.events.push_back(NoteOn(3, 2, 60, 0.0f));  // a note-on of velocity 0 is a release
    vst::Event pressure{};
    pressure.type = vst::Event::kPolyPressureEvent;
    pressure.polyPressure.channel = 1;
    pressure.polyPressure.pitch = 61;
    pressure.polyPressure.pressure = 0.5f;
    in.events.push_back(pressure);
    MockEvents out;
    Run(64, nullptr, &in, &out);
    ASSERT_EQ(out.events.size(), 2u);
    EXPECT_EQ(out.events[0].type, vst::Event::kNoteOffEvent);
    EXPECT_EQ(out.events[0].sampleOffset, 3);
    EXPECT_EQ(out.events[0].noteOff.channel, 2);
    EXPECT_EQ(out.events[0].noteOff.pitch, 60);
    EXPECT_EQ(out.events[0].noteOff.velocity, 0.0f);
    EXPECT_EQ(out.events[1].type, vst::Event::kDataEvent);
    EXPECT_EQ(out.events[1].data.bytes[0], 0xA1);
    EXPECT_EQ(out.events[1].data.bytes[2], 64);
}

// A host may refuse to hand over an event of its list; what it left in
// the record then is no event, though here it looks like one (a note the
// list never held). The refused are left out wherever they fall, the
// others arrive whole and in order, in lists longer than the adapter
// reads at once too.
TEST_F(Vst3Instance, EventsTheHostRefusesToHandOverAreLeftOut) {
    struct RefusingEvents : MockEvents {
        std::vector<int32_t> refused;
        std::vector<int32_t> asked;
        vst::tresult getEvent(int32_t index, vst::Event& e) override {
            asked.push_back(index);
            if (std::find(refused.begin(), refused.end(), index) == refused.end()) {
                return MockEvents::getEvent(index, e);
            }
            e = NoteOn(1, 9, 127, 1.0f);
            return vst::kResultFalse;
        }
    };
    struct Case {
        const char* name;
        int32_t events;
        std::vector<int32_t> refused;
        int32_t refusedEvery;  // 0: only those listed
    };
    const Case cases[] = {
        {"none", 130, {}, 0},        {"the first", 130, {0}, 0},
        {"the last", 130, {129}, 0}, {"around the reading's piece", 130, {63, 64, 127, 128}, 0},
        {"every third", 100, {}, 3}, {"all", 70, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        Start();
        RefusingEvents in;
        in.refused = c.refused;
        for (int32_t i = 0; c.refusedEvery > 0 && i < c.events; i += c.refusedEvery) {
            in.refused.push_back(i);
        }
        for (int32_t i = 0; i < c.events; ++i) {
            in.events.push_back(NoteOn(2 * i, int16_t(i % 8), int16_t(i % 100), float(i % 127 + 1) / 127.0f));
        }
        in.asked.reserve(size_t(c.events));
        MockEvents out;
        Run(512, nullptr, &in, &out);
        // Each record is asked for once, in order, and none past the count.
        std::vector<int32_t> everyIndex(size_t(c.events));
        std::iota(everyIndex.begin(), everyIndex.end(), 0);
        EXPECT_EQ(in.asked, everyIndex);
        std::vector<int32_t> expected;
        for (int32_t i = 0; i < c.events; ++i) {
            if (std::find(in.refused.begin(), in.refused.end(), i) == in.refused.end()) {
                expected.push_back(i);
            }
        }
        ASSERT_EQ(out.events.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k) {
            const int32_t i = expected[k];
            const vst::Event& e = out.events[k];
            ASSERT_EQ(e.type, vst::Event::kNoteOnEvent) << k;
            EXPECT_EQ(e.sampleOffset, 2 * i) << k;
            EXPECT_EQ(e.noteOn.channel, i % 8) << k;
            EXPECT_EQ(e.noteOn.pitch, i % 100) << k;
            EXPECT_EQ(e.noteOn.velocity, float(i % 127 + 1) * 0.007874016f) << k;
        }
    }
}

// A note-on's velocity of either zero is a release; any other, NaN and
// values that round to 0 too, stays a note-on, its velocity held to the
// byte's range. A note-off's velocity is held alike.
TEST_F(Vst3Instance, ANoteOnIsAReleaseOnlyAtAVelocityOfZero) {
    struct Case {
        const char* name;
        float velocity;
        bool on;
        uint8_t byte;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {{"zero", 0.0f, false, 0},        {"negative zero", -0.0f, false, 0},
                          {"NaN", std::nanf(""), true, 0}, {"negative NaN", -std::nanf(""), true, 0},
                          {"tiny", 1e-40f, true, 0},       {"below half a step", 0.003f, true, 0},
                          {"half", 0.5f, true, 64},        {"one", 1.0f, true, 127},
                          {"above one", 2.0f, true, 127},  {"infinity", inf, true, 127},
                          {"negative", -1.0f, true, 0},    {"negative infinity", -inf, true, 0}};
    Make();
    Start();
    for (const Case& c : cases) {
        for (const bool noteOff : {false, true}) {
            SCOPED_TRACE(noteOff ? "note-off" : "note-on");
            vst::Event e = NoteOn(5, 3, 64, c.velocity);
            if (noteOff) {
                e.type = vst::Event::kNoteOffEvent;
                e.noteOff = vst::NoteOffEvent{3, 64, c.velocity, -1, 0.0f};
            }
            MockEvents in;
            in.events.push_back(e);
            MockEvents out;
            Run(64, nullptr, &in, &out);
            ASSERT_EQ(out.events.size(), 1u) << c.name;
            const vst::Event& echo = out.events[0];
            const bool on = c.on && !noteOff;
            EXPECT_EQ(echo.type, on ? vst::Event::kNoteOnEvent : vst::Event::kNoteOffEvent) << c.name;
            EXPECT_EQ(echo.sampleOffset, 5) << c.name;
            EXPECT_EQ(on ? echo.noteOn.channel : echo.noteOff.channel, 3) << c.name;
            EXPECT_EQ(on ? echo.noteOn.pitch : echo.noteOff.pitch, 64) << c.name;
            EXPECT_EQ(on ? echo.noteOn.velocity : echo.noteOff.velocity, float(c.byte) * 0.007874016f) << c.name;
        }
    }
}

// What no MIDI byte can carry is refused rather than masked onto another
// channel or key, and an offset outside the block is held to it (one far
// ahead would keep every later message waiting). Each event goes alone
// through a block of 64 frames; the stand-in echoes what reached it.
TEST_F(Vst3Instance, HostEventsOutsideWhatMidiCarriesAreRefusedAndOffsetsHeldToTheBlock) {
    Make();
    Start();
    const uint8_t sysexOpen[5] = {0xF0, 1, 2, 3, 0xF7};
    const uint8_t program[2] = {0xC3, 9};
    struct Case {
        const char* name;
        uint16_t type;
        int16_t channel, pitch;
        float value;
        int32_t offset;
        const uint8_t* data;
        uint32_t size;
        bool delivered;
        uint8_t status, byte1, byte2;
        int32_t deliveredOffset;
    };
    const Case cases[] = {
        {"note-on", vst::Event::kNoteOnEvent, 15, 127, 1.0f, 10, nullptr, 0, true, 0x9F, 127, 127, 10},
        {"note-off", vst::Event::kNoteOffEvent, 0, 0, 0.5f, 63, nullptr, 0, true, 0x80, 0, 64, 63},
        {"pressure", vst::Event::kPolyPressureEvent, 4, 64, 0.25f, 0, nullptr, 0, true, 0xA4, 64, 32, 0},
        {"channel 16", vst::Event::kNoteOnEvent, 16, 60, 1.0f, 0, nullptr, 0, false, 0, 0, 0, 0},
        {"channel -1", vst::Event::kNoteOffEvent, -1, 60, 1.0f, 0, nullptr, 0, false, 0, 0, 0, 0},
        {"pitch 128", vst::Event::kNoteOnEvent, 0, 128, 1.0f, 0, nullptr, 0, false, 0, 0, 0, 0},
        {"pitch -1", vst::Event::kPolyPressureEvent, 0, -1, 1.0f, 0, nullptr, 0, false, 0, 0, 0, 0},
        {"note-off channel 16", vst::Event::kNoteOffEvent, 16, 60, 1.0f, 0, nullptr, 0, false, 0, 0, 0, 0},
        {"note-off pitch 128", vst::Event::kNoteOffEvent, 0, 128, 1.0f, 0, nullptr, 0, false, 0, 0, 0, 0},
        {"note-off pitch 256", vst::Event::kNoteOffEvent, 0, 256, 1.0f, 0, nullptr, 0, false, 0, 0, 0, 0},
        {"note-on channel -1", vst::Event::kNoteOnEvent, -1, 60, 1.0f, 0, nullptr, 0, false, 0, 0, 0, 0},
        {"note-on channel 256", vst::Event::kNoteOnEvent, 256, 60, 1.0f, 0, nullptr, 0, false, 0, 0, 0, 0},
        {"note-on pitch -1", vst::Event::kNoteOnEvent, 0, -1, 1.0f, 0, nullptr, 0, false, 0, 0, 0, 0},
        {"note-on pitch 256", vst::Event::kNoteOnEvent, 0, 256, 1.0f, 0, nullptr, 0, false, 0, 0, 0, 0},
        {"pressure channel 16", vst::Event::kPolyPressureEvent, 16, 60, 1.0f, 0, nullptr, 0, false, 0, 0, 0, 0},
        {"pressure pitch 128", vst::Event::kPolyPressureEvent, 0, 128, 1.0f, 0, nullptr, 0, false, 0, 0, 0, 0},
        {"unknown type", 4, 0, 60, 1.0f, 0, nullptr, 0, false, 0, 0, 0, 0},
        {"controller output type", vst::Event::kLegacyMIDICCOutEvent, 0, 60, 1.0f, 0, nullptr, 0, false, 0, 0, 0, 0},
        {"data of two bytes", vst::Event::kDataEvent, 0, 0, 0.0f, 5, program, 2, true, 0xC3, 9, 0, 5},
        {"data too long", vst::Event::kDataEvent, 0, 0, 0.0f, 0, sysexOpen, 5, false, 0, 0, 0, 0},
        {"data empty", vst::Event::kDataEvent, 0, 0, 0.0f, 0, sysexOpen, 0, false, 0, 0, 0, 0},
        {"data without bytes", vst::Event::kDataEvent, 0, 0, 0.0f, 0, nullptr, 3, false, 0, 0, 0, 0},
        {"offset before the block", vst::Event::kNoteOnEvent, 1, 60, 1.0f, -5, nullptr, 0, true, 0x91, 60, 127, 0},
        {"offset just past the block", vst::Event::kNoteOnEvent, 1, 60, 1.0f, 64, nullptr, 0, true, 0x91, 60, 127, 63},
        {"offset far ahead", vst::Event::kNoteOnEvent, 1, 60, 1.0f, INT32_MAX, nullptr, 0, true, 0x91, 60, 127, 63},
        {"offset far behind", vst::Event::kNoteOnEvent, 1, 60, 1.0f, INT32_MIN, nullptr, 0, true, 0x91, 60, 127, 0},
    };
    for (const Case& c : cases) {
        vst::Event e{};
        e.type = c.type;
        e.sampleOffset = c.offset;
        if (c.type == vst::Event::kDataEvent) {
            e.data.bytes = c.data;
            e.data.size = c.size;
        } else if (c.type == vst::Event::kNoteOnEvent) {
            e.noteOn = vst::NoteOnEvent{c.channel, c.pitch, 0.0f, c.value, 0, -1};
        } else {
            // Note-off, pressure and the unknown kinds share this layout.
            e.noteOff = vst::NoteOffEvent{c.channel, c.pitch, c.value, -1, 0.0f};
        }
        MockEvents in;
        in.events.push_back(e);
        MockEvents out;
        Run(64, nullptr, &in, &out);
        if (!c.delivered) {
            EXPECT_TRUE(out.events.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(out.events.size(), 1u) << c.name;
        const vst::Event& echo = out.events[0];
        EXPECT_EQ(echo.sampleOffset, c.deliveredOffset) << c.name;
        if (c.status >= 0xA0) {
            ASSERT_EQ(echo.type, vst::Event::kDataEvent) << c.name;
            EXPECT_EQ(echo.data.bytes[0], c.status) << c.name;
            EXPECT_EQ(echo.data.bytes[1], c.byte1) << c.name;
            EXPECT_EQ(echo.data.bytes[2], c.byte2) << c.name;
            continue;
        }
        const bool on = (c.status & 0xF0) == 0x90;
        EXPECT_EQ(echo.type, on ? vst::Event::kNoteOnEvent : vst::Event::kNoteOffEvent) << c.name;
        EXPECT_EQ(on ? echo.noteOn.channel : echo.noteOff.channel, c.status & 0x0F) << c.name;
        EXPECT_EQ(on ? echo.noteOn.pitch : echo.noteOff.pitch, c.byte1) << c.name;
        EXPECT_EQ(on ? echo.noteOn.velocity : echo.noteOff.velocity, float(c.byte2) * 0.007874016f) << c.name;
    }
}

// Normalised pressures become the byte lround gives, held to 0..127, at
// every half step and a float either side of it; NaN is 0, infinities
// and tiny values held like any other.
TEST_F(Vst3Instance, NormalisedValuesRoundToTheNearestSevenBitByte) {
    Make();
    Start();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values = {std::nanf(""), -std::nanf(""), -0.3f, 1.7f, 1e30f, -1e30f, inf, -inf, -0.0f, 1e-40f};
    for (int32_t k = -2; k <= 256; ++k) {
        const float half = float(k) / 254.0f;
        values.push_back(half);
        values.push_back(std::nextafter(half, 2.0f));
        values.push_back(std::nextafter(half, -2.0f));
    }
    for (size_t first = 0; first < values.size(); first += 200) {
        MockEvents in;
        const size_t last = std::min(values.size(), first + 200);
        for (size_t i = first; i < last; ++i) {
            vst::Event pressure{};
            pressure.type = vst::Event::kPolyPressureEvent;
            pressure.polyPressure.pitch = 61;
            pressure.polyPressure.pressure = values[i];
            in.events.push_back(pressure);
        }
        MockEvents out;
        Run(64, nullptr, &in, &out);
        ASSERT_EQ(out.events.size(), last - first);
        for (size_t i = first; i < last; ++i) {
            const float v = values[i];
            const double x = double(v) * 127.0;
            const int expected = !(x > 0.0) ? 0 : x >= 127.0 ? 127 : int(std::lround(x));
            EXPECT_EQ(out.events[i - first].data.bytes[2], expected) << "pressure " << v;
        }
    }
}

TEST_F(Vst3Instance, OutgoingDataEventsKeepTheirBytesUntilTheNextBlock) {
    Make();
    Start();
    const uint8_t program[4] = {0xC0, 5, 0, 0};
    adapter->GenerateMIDIEvent(7, program);
    MockEvents out;
    Run(64, nullptr, nullptr, &out);
    ASSERT_EQ(out.events.size(), 1u);
    const vst::Event& sent = out.events[0];
    EXPECT_EQ(sent.type, vst::Event::kDataEvent);
    EXPECT_EQ(sent.data.type, vst::DataEvent::kMidiSysEx);
    EXPECT_EQ(sent.data.size, 4u);
    // The plug-in keeps sending before the host has read the block, as
    // much as may wait for the next.
    const uint8_t other[4] = {0xC1, 9, 0, 0};
    for (int i = 0; i < YVST3EventQueue::kCapacity - YVST3EventQueue::kReserve; ++i) {
        adapter->GenerateMIDIEvent(i % 64, other);
    }
    EXPECT_EQ(sent.data.bytes[0], 0xC0);
    EXPECT_EQ(sent.data.bytes[1], 5);
    EXPECT_EQ(adapter->OutgoingEvents().GetDroppedCount(), 0);
}

// What a block's plug-in sends while the block holds it (here the stand-in
// echoing the host's events) reaches the host in the order sent, after
// whatever was waiting, whether a note goes to the host's list at once or
// waits behind a message that is no note; each record is whole, and a data
// event's bytes outlive the block. A block without an output list, or
// without buses (which sends nothing), leaves it all to the next; what is
// sent between blocks waits for the next block's list.
TEST_F(Vst3Instance, WhatABlockSendsReachesTheHostInTheOrderSent) {
    using Bytes = std::array<uint8_t, 4>;
    struct Sent {
        int32_t offset;
        Bytes bytes;
    };
    auto in = [](int32_t offset, uint16_t type, Bytes b) {
        vst::Event e{};
        e.sampleOffset = offset;
        e.type = type;
        if (type == vst::Event::kNoteOnEvent || type == vst::Event::kNoteOffEvent) {
            // Channel then pitch, as all note kinds begin; velocity b[2].
            e.noteOn.channel = int16_t(b[0] & 0x0F);
            e.noteOn.pitch = int16_t(b[1]);
            const float velocity = float(b[2]) / 127.0f;
            (type == vst::Event::kNoteOnEvent ? e.noteOn.velocity : e.noteOff.velocity) = velocity;
        }
        return e;
    };
    // A data event's bytes live in the case's table, as a host keeps them.
    static const uint8_t program[2] = {0xC3, 5};
    auto data = [](int32_t offset) {
        vst::Event e{};
        e.sampleOffset = offset;
        e.type = vst::Event::kDataEvent;
        e.data.size = 2;
        e.data.bytes = program;
        return e;
    };
    const vst::Event on1 = in(1, vst::Event::kNoteOnEvent, {0x92, 60, 100, 0});
    const vst::Event off2 = in(2, vst::Event::kNoteOffEvent, {0x8F, 127, 64, 0});
    const vst::Event on3 = in(3, vst::Event::kNoteOnEvent, {0x90, 0, 127, 0});
    const vst::Event prog4 = data(4);
    const Sent sOn1{1, {0x92, 60, 100, 0}}, sOff2{2, {0x8F, 127, 64, 0}}, sOn3{3, {0x90, 0, 127, 0}};
    const Sent sProg4{4, {0xC3, 5, 0, 0}};
    const Sent early{9, {0x81, 7, 20, 0}}, earlyCC{10, {0xB1, 7, 99, 0}};
    enum class First { kList, kNoList, kNoBuses };
    struct Case {
        const char* name;
        std::vector<Sent> before;  // sent outside any block, waiting
        std::vector<vst::Event> events;
        First first;                 // what the first block has
        std::vector<Sent> expected;  // over both blocks, in order
        std::vector<Sent> after{};   // sent outside any block after the first: for the second
    };
    const Case cases[] = {
        {"notes alone", {}, {on1, off2, on3}, First::kList, {sOn1, sOff2, sOn3}},
        {"a data event between notes", {}, {on1, prog4, off2, on3}, First::kList, {sOn1, sProg4, sOff2, sOn3}},
        {"a data event first", {}, {prog4, on1, off2}, First::kList, {sProg4, sOn1, sOff2}},
        {"messages waiting before the block",
         {early, earlyCC},
         {on1, off2},
         First::kList,
         {early, earlyCC, sOn1, sOff2}},
        {"no output list in the first block", {early}, {on1, prog4, on3}, First::kNoList, {early, sOn1, sProg4, sOn3}},
        {"no buses in the first block", {}, {on1, off2, prog4, on3}, First::kNoBuses, {sOn1, sOff2, sProg4, sOn3}},
        {"no buses, messages waiting", {earlyCC}, {on1, off2}, First::kNoBuses, {earlyCC, sOn1, sOff2}},
        {"a note sent between blocks", {}, {on1, off2}, First::kList, {sOn1, sOff2, early}, {early}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        Start();
        for (const Sent& m : c.before) {
            adapter->GenerateMIDIEvent(m.offset, m.bytes.data());
        }
        MockEvents events;
        for (const vst::Event& e : c.events) {
            events.events.push_back(e);
        }
        MockEvents first;
        MockEvents second;
        MockBlock block(64);
        if (c.first == First::kNoBuses) {
            block.data.numInputs = 0;
            block.data.numOutputs = 0;
            block.data.inputs = nullptr;
            block.data.outputs = nullptr;
        }
        block.data.inputEvents = &events;
        block.data.outputEvents = c.first != First::kNoList ? &first : nullptr;
        adapter->process(block.data);
        for (const Sent& m : c.after) {
            adapter->GenerateMIDIEvent(m.offset, m.bytes.data());
        }
        Run(64, nullptr, nullptr, &second);
        // Everything leaves in the first block that can send it, and only
        // then: the first block's list is the host's no longer.
        EXPECT_EQ(first.events.size(), c.first == First::kList ? c.expected.size() - c.after.size() : 0u);
        std::vector<vst::Event> got(first.events.begin(), first.events.end());
        got.insert(got.end(), second.events.begin(), second.events.end());
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const vst::Event& e = got[i];
            const Sent& want = c.expected[i];
            EXPECT_EQ(e.sampleOffset, want.offset) << i;
            EXPECT_EQ(e.busIndex, 0) << i;
            EXPECT_EQ(e.flags, 0) << i;
            EXPECT_EQ(e.ppqPosition, 0.0) << i;
            const uint8_t kind = want.bytes[0] & 0xF0;
            if (kind == 0x90) {
                ASSERT_EQ(e.type, vst::Event::kNoteOnEvent) << i;
                const vst::NoteOnEvent expected{int16_t(want.bytes[0] & 0x0F),
                                                int16_t(want.bytes[1]),
                                                0.0f,
                                                float(want.bytes[2]) * 0.007874016f,
                                                0,
                                                -1};
                EXPECT_EQ(std::memcmp(&e.noteOn, &expected, sizeof expected), 0) << i;
            } else if (kind == 0x80) {
                ASSERT_EQ(e.type, vst::Event::kNoteOffEvent) << i;
                const vst::NoteOffEvent expected{int16_t(want.bytes[0] & 0x0F), int16_t(want.bytes[1]),
                                                 float(want.bytes[2]) * 0.007874016f, -1, 0.0f};
                EXPECT_EQ(std::memcmp(&e.noteOff, &expected, sizeof expected), 0) << i;
            } else if (kind == 0xB0) {
                ASSERT_EQ(e.type, vst::Event::kLegacyMIDICCOutEvent) << i;
                EXPECT_EQ(e.midiCCOut.controlNumber, want.bytes[1]) << i;
                EXPECT_EQ(e.midiCCOut.channel, int8_t(want.bytes[0] & 0x0F)) << i;
                EXPECT_EQ(e.midiCCOut.value, int8_t(want.bytes[2])) << i;
            } else {
                ASSERT_EQ(e.type, vst::Event::kDataEvent) << i;
                ASSERT_EQ(e.data.size, 4u) << i;
                EXPECT_EQ(std::memcmp(e.data.bytes, want.bytes.data(), 4), 0) << i;
            }
        }
        adapter->terminate();
        adapter->release();
        adapter = nullptr;
    }
}

// The outgoing ring's limits (ordinary messages while fewer than
// kCapacity - kReserve wait, releases up to kCapacity) hold for what a
// block sends whether its notes go straight to the host's list while it
// holds the plug-in or wait in the ring for the next block: a block that
// sends past them gives the host the same messages, and counts the same
// drops, on both roads. (The stand-in echoes the host's events.)
TEST_F(Vst3Instance, ABlocksMessagesKeepTheRingsLimitsOnEitherRoad) {
    constexpr int32_t kRoom = YVST3EventQueue::kCapacity - YVST3EventQueue::kReserve;
    struct Case {
        const char* name;
        int32_t ons;       // note-ons first
        int32_t pressure;  // then poly pressure (no note: the ring from here)
        int32_t offs;      // then note-offs
        int32_t delivered;
    };
    const Case cases[] = {
        {"note-ons past the ordinary room", 1000, 0, 0, kRoom},
        {"note-offs past it take the reserve", 980, 0, 45, kRoom + 45},
        {"releases fill the reserve and no more", kRoom, 0, 65, YVST3EventQueue::kCapacity},
        {"within the limits", 500, 0, 500, 1000},
        {"one message that is no note, the rest behind it", 900, 1, 124, YVST3EventQueue::kCapacity},
        {"ordinary messages behind the live notes count them", 950, 40, 0, kRoom},
    };
    enum class Road { kLive, kRing };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t total = c.ons + c.pressure + c.offs;
        ASSERT_LE(total, YAudioPlugin::kScheduledMIDILimit) << "the plug-in would drop some first";
        std::vector<vst::Event> got[2];
        int32_t dropped[2] = {};
        for (const Road road : {Road::kLive, Road::kRing}) {
            Make();
            Start();
            MockEvents events;
            for (int32_t i = 0; i < total; ++i) {
                vst::Event e{};
                // In the order listed, so the plug-in sends them so.
                e.sampleOffset = int32_t(int64_t(i) * 64 / total);
                if (i < c.ons || i >= c.ons + c.pressure) {
                    const bool on = i < c.ons;
                    e.type = on ? vst::Event::kNoteOnEvent : vst::Event::kNoteOffEvent;
                    e.noteOn.pitch = int16_t(i % 128);
                    (on ? e.noteOn.velocity : e.noteOff.velocity) = 0.5f;
                } else {
                    e.type = vst::Event::kPolyPressureEvent;
                    e.polyPressure.pitch = int16_t(i % 128);
                    e.polyPressure.pressure = 0.5f;
                }
                events.events.push_back(e);
            }
            MockEvents first;
            MockEvents second;
            MockBlock block(64);
            block.data.inputEvents = &events;
            block.data.outputEvents = road == Road::kLive ? &first : nullptr;
            const int32_t droppedBefore = adapter->OutgoingEvents().GetDroppedCount();
            adapter->process(block.data);
            Run(64, nullptr, nullptr, &second);
            const size_t r = road == Road::kLive ? 0 : 1;
            got[r].assign(first.events.begin(), first.events.end());
            got[r].insert(got[r].end(), second.events.begin(), second.events.end());
            dropped[r] = adapter->OutgoingEvents().GetDroppedCount() - droppedBefore;
        }
        EXPECT_EQ(int32_t(got[0].size()), c.delivered);
        EXPECT_EQ(dropped[0], total - c.delivered);
        ASSERT_EQ(got[1].size(), got[0].size()) << "the ring's road";
        EXPECT_EQ(dropped[1], dropped[0]);
        for (size_t i = 0; i < got[0].size(); ++i) {
            ASSERT_EQ(got[1][i].type, got[0][i].type) << i;
            ASSERT_EQ(got[1][i].sampleOffset, got[0][i].sampleOffset) << i;
        }
    }
}

// The notes a block sent live count against the ring's limits within that
// block only: what is sent after it (a set-up's notes between blocks, for
// the next block's list) has the ring's whole room again, whether the block
// sent live to its end or stopped at a message that is no note.
TEST_F(Vst3Instance, NotesABlockSentLiveCountAgainstTheLimitsOnlyInThatBlock) {
    constexpr int32_t kRoom = YVST3EventQueue::kCapacity - YVST3EventQueue::kReserve;
    constexpr int32_t kLive = kRoom - 10;
    constexpr int32_t kLater = 100;
    for (const bool stops : {false, true}) {
        SCOPED_TRACE(stops ? "stopped by a message that is no note" : "live to its end");
        Make();
        Start();
        MockEvents in;
        for (int32_t i = 0; i < kLive; ++i) {
            in.events.push_back(NoteOn(i % 64, 0, int16_t(i % 128), 0.5f));
        }
        if (stops) {
            vst::Event pressure{};
            pressure.type = vst::Event::kPolyPressureEvent;
            pressure.sampleOffset = 63;
            pressure.polyPressure.pitch = 60;
            pressure.polyPressure.pressure = 0.5f;
            in.events.push_back(pressure);
        }
        MockEvents first;
        Run(64, nullptr, &in, &first);
        ASSERT_EQ(int32_t(first.events.size()), kLive + (stops ? 1 : 0));
        const int32_t dropped = adapter->OutgoingEvents().GetDroppedCount();
        {
            YPluginSetupLock hold(*adapter->GetPlugin());
            for (int32_t i = 0; i < kLater; ++i) {
                const uint8_t on[4] = {0x91, uint8_t(i), 100, 0};
                adapter->GenerateMIDIEvent(0, on);
            }
        }
        MockEvents second;
        Run(64, nullptr, nullptr, &second);
        ASSERT_EQ(int32_t(second.events.size()), kLater);
        for (int32_t i = 0; i < kLater; ++i) {
            EXPECT_EQ(second.events[size_t(i)].type, vst::Event::kNoteOnEvent) << i;
            EXPECT_EQ(second.events[size_t(i)].noteOn.channel, 1) << i;
            EXPECT_EQ(second.events[size_t(i)].noteOn.pitch, i) << i;
        }
        EXPECT_EQ(adapter->OutgoingEvents().GetDroppedCount(), dropped);
    }
}

// Blocks sending few and many events, so that the outgoing store comes
// round its end again and again (inside a block's list too): every block
// hands the host what was sent since the last, in order, none lost.
TEST_F(Vst3Instance, OutgoingEventsLeaveInOrderBlockAfterBlock) {
    Make();
    Start();
    const int32_t room = YVST3EventQueue::kCapacity - YVST3EventQueue::kReserve;
    const int32_t perBlock[] = {700, 1, room, 333, room - 24, 5, room, room, 17, room - 1};
    uint32_t n = 0;
    for (const int32_t count : perBlock) {
        const uint32_t first = n;
        for (int32_t i = 0; i < count; ++i, ++n) {
            const uint8_t note[4] = {uint8_t(0x90 | (n % 16)), uint8_t(n % 128), uint8_t(1 + (n / 128) % 127), 0};
            adapter->GenerateMIDIEvent(int32_t(n % 64), note);
        }
        MockEvents out;
        Run(64, nullptr, nullptr, &out);
        ASSERT_EQ(int32_t(out.events.size()), count) << "block of " << count;
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t k = first + uint32_t(i);
            const vst::Event& e = out.events[size_t(i)];
            ASSERT_EQ(e.type, vst::Event::kNoteOnEvent) << k;
            EXPECT_EQ(e.sampleOffset, int32_t(k % 64)) << k;
            EXPECT_EQ(e.noteOn.channel, int16_t(k % 16)) << k;
            EXPECT_EQ(e.noteOn.pitch, int16_t(k % 128)) << k;
            EXPECT_EQ(e.noteOn.velocity, float(1 + (k / 128) % 127) * 0.007874016f) << k;
        }
    }
    EXPECT_EQ(adapter->OutgoingEvents().GetDroppedCount(), 0);
    EXPECT_EQ(adapter->OutgoingEvents().GetQueuedCount(), 0);
}

// A block's outgoing messages of every kind, notes of both kinds mixed:
// each record the host gets is whole, with no field left from the record
// before it (channel 15, pitch 127, velocity 0 and 127 at the edges).
TEST_F(Vst3Instance, EveryOutgoingRecordIsWholeWhateverCameBeforeIt) {
    Make();
    Start();
    auto note = [](uint16_t type, int32_t offset, int16_t channel, int16_t pitch, uint8_t velocity) {
        vst::Event e{};
        e.type = type;
        e.sampleOffset = offset;
        if (type == vst::Event::kNoteOnEvent) {
            e.noteOn = vst::NoteOnEvent{channel, pitch, 0.0f, float(velocity) * 0.007874016f, 0, -1};
        } else {
            e.noteOff = vst::NoteOffEvent{channel, pitch, float(velocity) * 0.007874016f, -1, 0.0f};
        }
        return e;
    };
    auto controller = [](int32_t offset, uint8_t number, int8_t channel, int8_t value, int8_t value2) {
        vst::Event e{};
        e.type = vst::Event::kLegacyMIDICCOutEvent;
        e.sampleOffset = offset;
        e.midiCCOut = vst::LegacyMIDICCOutEvent{number, channel, value, value2};
        return e;
    };
    struct Case {
        uint8_t bytes[4];
        vst::Event expected;
    };
    const Case cases[] = {
        {{0x92, 60, 100, 0}, note(vst::Event::kNoteOnEvent, 0, 2, 60, 100)},
        {{0x8F, 127, 0, 0}, note(vst::Event::kNoteOffEvent, 1, 15, 127, 0)},
        {{0x9F, 127, 127, 0}, note(vst::Event::kNoteOnEvent, 2, 15, 127, 127)},
        {{0xB3, 7, 0xFF, 0x81}, controller(3, 7, 3, 0x7F, 0x01)},
        {{0x90, 0, 1, 0}, note(vst::Event::kNoteOnEvent, 4, 0, 0, 1)},
        {{0xE1, 0x80, 0x40, 0}, controller(5, uint8_t(vst::kPitchBend), 1, 0x00, 0x40)},
        {{0x80, 1, 64, 0}, note(vst::Event::kNoteOffEvent, 6, 0, 1, 64)},
        {{0x81, 2, 127, 0}, note(vst::Event::kNoteOffEvent, 7, 1, 2, 127)},
        {{0x93, 3, 0, 0}, note(vst::Event::kNoteOnEvent, 8, 3, 3, 0)},
    };
    // The host copies every byte of what it is handed: the gap after the
    // kind and the union's bytes past the kind's fields are zeros too.
    struct CopyingEvents : MockEvents {
        std::vector<std::array<unsigned char, sizeof(vst::Event)>> copies;
        vst::tresult addEvent(vst::Event& e) override {
            copies.emplace_back();
            std::memcpy(copies.back().data(), &e, sizeof e);
            return MockEvents::addEvent(e);
        }
    };
    int32_t offset = 0;
    for (const Case& c : cases) {
        adapter->GenerateMIDIEvent(offset++, c.bytes);
    }
    CopyingEvents out;
    Run(64, nullptr, nullptr, &out);
    ASSERT_EQ(out.events.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const vst::Event& got = out.events[i];
        const vst::Event& want = cases[i].expected;
        EXPECT_EQ(got.busIndex, want.busIndex) << i;
        EXPECT_EQ(got.sampleOffset, want.sampleOffset) << i;
        EXPECT_EQ(got.ppqPosition, want.ppqPosition) << i;
        EXPECT_EQ(got.flags, want.flags) << i;
        EXPECT_EQ(got.type, want.type) << i;
        // The kind's fields, read as the bytes they fill.
        const size_t used = want.type == vst::Event::kNoteOnEvent    ? sizeof(vst::NoteOnEvent)
                            : want.type == vst::Event::kNoteOffEvent ? sizeof(vst::NoteOffEvent)
                                                                     : sizeof(vst::LegacyMIDICCOutEvent);
        EXPECT_EQ(std::memcmp(&got.noteOn, &want.noteOn, used), 0) << i;
        unsigned char wanted[sizeof(vst::Event)] = {};
        std::memcpy(wanted + offsetof(vst::Event, sampleOffset), &want.sampleOffset, sizeof want.sampleOffset);
        std::memcpy(wanted + offsetof(vst::Event, type), &want.type, sizeof want.type);
        std::memcpy(wanted + offsetof(vst::Event, noteOn), &want.noteOn, used);
        EXPECT_EQ(std::memcmp(out.copies[i].data(), wanted, sizeof wanted), 0) << i;
    }
}

TEST_F(Vst3Instance, OutgoingEventsWaitForAListAndAreCapped) {
    Make();
    Start();
    const uint8_t note[4] = {0x90, 64, 100, 0};
    const int32_t room = YVST3EventQueue::kCapacity - YVST3EventQueue::kReserve;
    for (int32_t i = 0; i <= room; ++i) {
        adapter->GenerateMIDIEvent(0, note);
    }
    EXPECT_EQ(adapter->OutgoingEvents().GetDroppedCount(), 1);
    // A block without buses delivers changes but keeps the queue.
    lh::test::MockBlock bare(64);
    bare.data.numInputs = 0;
    bare.data.numOutputs = 0;
    MockEvents out;
    bare.data.outputEvents = &out;
    adapter->process(bare.data);
    EXPECT_TRUE(out.events.empty());
    Run(64);  // no output list: kept again
    Run(64, nullptr, nullptr, &out);
    ASSERT_EQ(int32_t(out.events.size()), room);
    EXPECT_EQ(out.events[0].noteOn.velocity, 100 * 0.007874016f);
    EXPECT_EQ(out.events[0].noteOn.noteId, -1);
    EXPECT_EQ(adapter->OutgoingEvents().GetQueuedCount(), 0);
}

// Hosts may hand other bus buffers from one block to the next, some
// channels only or all of them: each block reads the inputs and writes the
// outputs of its own call, and leaves the buffers of earlier calls alone.
TEST_F(Vst3Instance, BuffersTheHostChangesBetweenBlocksAreFollowed) {
    Make();
    Start();
    constexpr int32_t kFrames = 256;
    lh::test::MockBlock a(kFrames);
    lh::test::MockBlock b(kFrames);
    for (int c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < kFrames; ++i) {
            a.in[size_t(c)][size_t(i)] = float(c + 1) * 0.001f * float(i % 97);
            b.in[size_t(c)][size_t(i)] = 0.5f - a.in[size_t(c)][size_t(i)];
        }
    }
    struct Step {
        const char* name;
        lh::test::MockBlock* in0;
        lh::test::MockBlock* in1;
        lh::test::MockBlock* out0;
        lh::test::MockBlock* out1;
    };
    const Step steps[] = {
        {"first buffers", &a, &a, &a, &a},
        {"all other buffers", &b, &b, &b, &b},
        {"one input and one output changed", &a, &b, &b, &a},
        {"back to the first", &a, &a, &a, &a},
    };
    for (const Step& step : steps) {
        for (lh::test::MockBlock* block : {&a, &b}) {
            for (auto& channel : block->out) {
                std::fill(channel.begin(), channel.end(), 7.0f);
            }
        }
        // The host's bus records of block a, pointed at this step's buffers.
        a.inPointers[0] = step.in0->in[0].data();
        a.inPointers[1] = step.in1->in[1].data();
        a.outPointers[0] = step.out0->out[0].data();
        a.outPointers[1] = step.out1->out[1].data();
        ASSERT_EQ(adapter->process(a.data), vst::kResultOk);
        EXPECT_EQ(step.out0->out[0], step.in0->in[0]) << step.name;
        EXPECT_EQ(step.out1->out[1], step.in1->in[1]) << step.name;
        lh::test::MockBlock* const idle0 = step.out0 == &a ? &b : &a;
        lh::test::MockBlock* const idle1 = step.out1 == &a ? &b : &a;
        EXPECT_EQ(idle0->out[0], std::vector<float>(kFrames, 7.0f)) << step.name;
        EXPECT_EQ(idle1->out[1], std::vector<float>(kFrames, 7.0f)) << step.name;
    }
}

// What the host leaves out of its bus records reaches the plug-in as a
// missing channel: one channel of a stereo input feeds both, an input
// without a channel array is silence, and 64-bit buffers (which this road
// does not read) leave the host's outputs as they were.
TEST_F(Vst3Instance, ChannelsTheHostLeavesOutArriveAsNothing) {
    Make();
    Start();
    constexpr int32_t kFrames = 64;
    struct Case {
        const char* name;
        int32_t inputChannels;  // -1: the host gives no input bus at all
        bool inputArray;
        int32_t sampleSize;
        float expected0;  // per output channel: the input's first channel (1), silence (0) or untouched (7)
        float expected1;
    };
    const Case cases[] = {
        {"both channels", 2, true, vst::kSample32, 1.0f, 2.0f},
        {"one channel", 1, true, vst::kSample32, 1.0f, 1.0f},
        {"no channel", 0, true, vst::kSample32, 0.0f, 0.0f},
        {"no channel array", 2, false, vst::kSample32, 0.0f, 0.0f},
        {"64-bit buffers", 2, true, vst::kSample64, 7.0f, 7.0f},
        {"no input bus", -1, true, vst::kSample32, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        lh::test::MockBlock block(kFrames);
        std::fill(block.in[0].begin(), block.in[0].end(), 0.25f);
        std::fill(block.in[1].begin(), block.in[1].end(), 0.5f);
        for (auto& channel : block.out) {
            std::fill(channel.begin(), channel.end(), 7.0f);
        }
        block.inBus.numChannels = c.inputChannels;
        block.inBus.channelBuffers32 = c.inputArray ? block.inPointers : nullptr;
        if (c.inputChannels < 0) {
            block.data.numInputs = 0;
            block.data.inputs = nullptr;
        }
        block.data.symbolicSampleSize = c.sampleSize;
        for (int i = 0; i < 2; ++i) {  // the second block after any change the first one saw
            ASSERT_EQ(adapter->process(block.data), vst::kResultOk) << c.name;
        }
        const auto level = [](float expected) { return expected == 1.0f ? 0.25f : expected == 2.0f ? 0.5f : expected; };
        EXPECT_EQ(block.out[0], std::vector<float>(kFrames, level(c.expected0))) << c.name;
        EXPECT_EQ(block.out[1], std::vector<float>(kFrames, level(c.expected1))) << c.name;
    }
}

TEST_F(Vst3Instance, SteadyBlocksAllocateNothing) {
    Make();
    Start(48000.0, 512);
    MockChanges changes;
    changes.Add(0, 100, 0.4);
    changes.Add(kModWheel, 200, 0.7);
    MockEvents in;
    vst::Event on{};
    on.type = vst::Event::kNoteOnEvent;
    on.noteOn.pitch = 64;
    on.noteOn.velocity = 0.5f;
    in.events.assign(64, on);
    MockEvents out;
    out.events.reserve(4096);
    lh::test::MockBlock block(512);
    block.data.inputParameterChanges = &changes;
    block.data.inputEvents = &in;
    block.data.outputEvents = &out;
    for (int i = 0; i < 4; ++i) {
        adapter->process(block.data);  // warm-up
    }
    out.events.clear();
    lh::test::AllocationCounter counter;
    for (int i = 0; i < 16; ++i) {
        adapter->setParamNormalized(1, 0.25);
        adapter->process(block.data);
    }
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_EQ(out.events.size(), 16u * 65u);
}

}  // namespace

namespace {

// More points and events in one block than the adapter gathers at once:
// every one reaches the plug-in, at its offset, in the order sent, and the
// last of a parameter's points is its value at the block's end.
TEST_F(Vst3Instance, ABlockWithMoreEventsThanTheAdapterGathersAtOnceDeliversThemAll) {
    Make();
    Start();
    constexpr int32_t kFrames = 512;
    const int32_t wheelPoints = lh::hosts::YHostEventBatch::kMessageCapacity + 44;
    const int32_t mixPoints = lh::hosts::YHostEventBatch::kValueCapacity + 72;
    MockChanges changes;
    MockQueue wheel;
    wheel.id = kModWheel;
    for (int32_t i = 0; i < wheelPoints; ++i) {
        wheel.points.push_back({i, (i % 128) / 127.0});
    }
    changes.queues.push_back(wheel);
    MockQueue mix;
    mix.id = 1;
    for (int32_t i = 0; i < mixPoints; ++i) {
        mix.points.push_back({2 * i + 1, double(i) / (mixPoints - 1)});
    }
    changes.queues.push_back(mix);
    MockEvents in;
    for (int32_t i = 0; i < 100; ++i) {
        vst::Event on{};
        on.type = vst::Event::kNoteOnEvent;
        on.sampleOffset = 5 * i;
        on.noteOn.pitch = int16_t(i);
        on.noteOn.velocity = 1.0f;
        in.events.push_back(on);
    }
    MockEvents out;
    Run(kFrames, &changes, &in, &out);
    ASSERT_EQ(int32_t(out.events.size()), wheelPoints + 100);
    std::vector<int32_t> wheelValues;
    std::vector<int32_t> notes;
    // The stand-in echoes each message as it is scheduled: the points'
    // messages first, then the host's events.
    for (const vst::Event& e : out.events) {
        EXPECT_EQ(notes.empty() || e.type != vst::Event::kLegacyMIDICCOutEvent, true);
        if (e.type == vst::Event::kLegacyMIDICCOutEvent) {
            EXPECT_EQ(e.sampleOffset, int32_t(wheelValues.size()));
            wheelValues.push_back(e.midiCCOut.value);
        } else {
            ASSERT_EQ(e.type, vst::Event::kNoteOnEvent);
            EXPECT_EQ(e.sampleOffset, 5 * e.noteOn.pitch);
            notes.push_back(e.noteOn.pitch);
        }
    }
    for (int32_t i = 0; i < wheelPoints; ++i) {
        EXPECT_EQ(wheelValues[size_t(i)], i % 128) << i;
    }
    for (int32_t i = 0; i < 100; ++i) {
        EXPECT_EQ(notes[size_t(i)], i);
    }
    // The last point, sent after the gathering was handed over once.
    EXPECT_DOUBLE_EQ(Plugin().GetParameter(1).item->GetNormalized(), 1.0);
    EXPECT_DOUBLE_EQ(Plugin().GetParameter(1).item->GetTargetNormalized(), 1.0);
    EXPECT_EQ(Plugin().GetDroppedHostValueCount(), 0);
    EXPECT_EQ(Plugin().GetDroppedMIDICount(), 0);
}

}  // namespace

namespace {

// The product's own host parameter of the given title, or -1.
int32_t HostIdOf(YAudioPluginVST3Adapter& adapter, const std::u16string& title) {
    for (int32_t i = 0; i < adapter.getParameterCount(); ++i) {
        vst::ParameterInfo info{};
        adapter.getParameterInfo(i, info);
        if (std::u16string(info.title) == title) return int32_t(info.id);
    }
    return -1;
}

}  // namespace

// A host automating the product's Mode, a switch among engines, reaches it
// through the process call at a point inside a block: the product must go
// from one engine's sound to the other's without a step larger than either
// gives standing, as when the editor moves it, on a low sine (right channel
// -0.6 x the left), early and at about a second, at a few points in the
// block.
TEST_F(Vst3Instance, AHostMovingTheModeGoesOverWithoutAStep) {
    constexpr int32_t kFrames = 512;
    constexpr int32_t kWindow = 24;
    constexpr int32_t kModes = 9;
    struct Row {
        int32_t from, to;
    };
    const Row rows[] = {{6, 4}, {3, 7}, {5, 8}};
    for (const Row& row : rows) {
        for (int32_t move : {8, 94}) {
            for (int32_t offset : {0, 300}) {
                double steps[3];  // moved, standing at the old Mode, at the new
                for (int32_t run = 0; run < 3; ++run) {
                    Make(nullptr);
                    vst::ProcessSetup setup{vst::kOffline, vst::kSample32, kFrames, 48000.0};
                    ASSERT_EQ(adapter->setupProcessing(setup), vst::kResultOk);
                    adapter->setActive(1);
                    adapter->setProcessing(1);
                    const int32_t id = HostIdOf(*adapter, u"Mode");
                    ASSERT_GE(id, 0);
                    MockBlock block(kFrames);
                    double last[2][2] = {};
                    double worst = 0.0;
                    for (int32_t b = 0; b < move + kWindow; ++b) {
                        MockChanges changes;
                        if (b == 0)
                            changes.Add(vst::ParamID(id), 0, double(run == 2 ? row.to : row.from) / (kModes - 1));
                        if (run == 0 && b == move) changes.Add(vst::ParamID(id), offset, double(row.to) / (kModes - 1));
                        for (int32_t i = 0; i < kFrames; ++i) {
                            const double x = 0.25 * std::sin(2.0 * 3.14159265358979323846 * 220.0 *
                                                             double(int64_t(b) * kFrames + i) / 48000.0);
                            block.in[0][size_t(i)] = float(x);
                            block.in[1][size_t(i)] = float(-0.6 * x);
                        }
                        block.data.inputParameterChanges = &changes;
                        adapter->process(block.data);
                        block.data.inputParameterChanges = nullptr;
                        for (int32_t c = 0; c < 2; ++c)
                            for (float v : block.out[size_t(c)]) {
                                if (b >= move)
                                    worst = std::max(worst, std::fabs(double(v) - 2.0 * last[c][0] + last[c][1]));
                                last[c][1] = last[c][0];
                                last[c][0] = v;
                            }
                    }
                    steps[run] = worst;
                }
                EXPECT_LT(steps[0], 1.5 * std::max(steps[1], steps[2]))
                    << row.from << " to " << row.to << ", block " << move << ", at " << offset;
            }
        }
    }
}
