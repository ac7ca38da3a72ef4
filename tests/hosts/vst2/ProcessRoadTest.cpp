#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "hosts/common/YHostRoad.h"
#include "hosts/common/YStandInPlugin.h"
#include "tests/hosts/vst2/MockHost.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockHolder.h"
#include "tests/support/WaitCounter.h"

namespace {

namespace vst = lh::vst2;
using lh::test::MockHost;
using lh::test::MockInstance;

constexpr int32_t kFrames = 256;

// Channel buffers and a host's event list for one instance.
struct Block {
    Block() : in(2, std::vector<float>(kFrames)), out(2, std::vector<float>(kFrames)) {
        for (int c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < kFrames; ++i) {
                in[c][i] = float(c + 1) * 0.001f * float(i % 97);
            }
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
    void Run(MockInstance& plugin, int32_t frames = kFrames) { Process(plugin, inputs, outputs, frames); }
    static void Process(MockInstance& instance, float** in, float** out, int32_t frames = kFrames) {
        instance.effect->processReplacing(instance.effect, in, out, frames);
    }
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    float* inputs[2];
    float* outputs[2];
};

// A host event list of midi events and one SysEx record.
struct EventList {
    explicit EventList(int32_t count, bool withSysEx = false)
        : midi(size_t(count)), bytes(vst::EventListBytes(count + 1)) {
        auto* list = reinterpret_cast<vst::VstEvents*>(bytes.data());
        auto** pointers = reinterpret_cast<vst::VstEvent**>(bytes.data() + offsetof(vst::VstEvents, events));
        for (int32_t i = 0; i < count; ++i) {
            midi[size_t(i)].type = vst::kEventMidi;
            midi[size_t(i)].byteSize = sizeof(vst::VstMidiEvent);
            midi[size_t(i)].deltaFrames = i % kFrames;
            midi[size_t(i)].midiData[0] = 0x90;
            midi[size_t(i)].midiData[1] = uint8_t(i % 128);
            midi[size_t(i)].midiData[2] = 100;
            pointers[i] = reinterpret_cast<vst::VstEvent*>(&midi[size_t(i)]);
        }
        sysex.type = vst::kEventSysEx;
        sysex.byteSize = sizeof(sysex);
        if (withSysEx) {
            pointers[count] = reinterpret_cast<vst::VstEvent*>(&sysex);
        }
        list->numEvents = count + (withSysEx ? 1 : 0);
    }
    vst::VstEvents* List() { return reinterpret_cast<vst::VstEvents*>(bytes.data()); }
    std::vector<vst::VstMidiEvent> midi;
    vst::VstMidiSysexEvent sysex{};
    std::vector<uint8_t> bytes;
};

TEST(Vst2Process, EmptyBlocksReturnBeforeAnything) {
    MockHost host;
    MockInstance plugin(host);
    EventList events(3);
    plugin.Dispatch(vst::effProcessEvents, 0, 0, events.List());
    host.opcodes.clear();
    Block block;
    block.Run(plugin, 0);
    plugin.effect->processReplacing(plugin.effect, block.inputs, nullptr, kFrames);
    EXPECT_TRUE(host.opcodes.empty());
    EXPECT_EQ(plugin.adapter->IncomingMIDI().GetQueuedCount(), 3);
}

TEST(Vst2Process, MIDIInGoesThroughTheBlockAndOutAtItsEnd) {
    MockHost host;
    MockInstance plugin(host);
    EventList events(5, true);
    EXPECT_EQ(plugin.Dispatch(vst::effProcessEvents, 0, 0, events.List()), 1);
    EXPECT_EQ(plugin.adapter->IncomingMIDI().GetQueuedCount(), 5);  // the SysEx record is not queued
    Block block;
    block.Run(plugin);
    EXPECT_EQ(plugin.adapter->IncomingMIDI().GetQueuedCount(), 0);
    // The stand-in echoes what it received; it leaves in the same block.
    ASSERT_EQ(host.received.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(host.received[i].type, vst::kEventMidi);
        EXPECT_EQ(host.received[i].byteSize, 32);
        EXPECT_EQ(host.received[i].deltaFrames, int32_t(i));
        EXPECT_EQ(host.received[i].midiData[1], uint8_t(i));
    }
}

// An offset outside the block is held to it: passed on, one far ahead
// would keep every later message waiting. The stand-in echoes each message
// at the offset it was given.
TEST(Vst2Process, EventOffsetsOutsideTheBlockAreHeldToIt) {
    struct Case {
        int32_t deltaFrames;
        int32_t delivered;
    };
    const Case cases[] = {
        {0, 0},         {kFrames - 1, kFrames - 1}, {kFrames, kFrames - 1}, {-1, 0}, {INT32_MAX, kFrames - 1},
        {INT32_MIN, 0}, {1 << 20, kFrames - 1}};
    MockHost host;
    MockInstance plugin(host);
    Block block;
    for (const Case& c : cases) {
        EventList events(1);
        events.midi[0].deltaFrames = c.deltaFrames;
        plugin.Dispatch(vst::effProcessEvents, 0, 0, events.List());
        host.received.clear();
        block.Run(plugin);
        ASSERT_EQ(host.received.size(), 1u) << c.deltaFrames;
        EXPECT_EQ(host.received[0].deltaFrames, c.delivered) << c.deltaFrames;
    }
}

// The hold itself, for every block length a caller may hand it: whatever
// the offset, it lands on a frame of the block, and a block of no frames
// (which the adapters do not run, but may be asked about) holds it to 0.
TEST(Vst2Process, EventOffsetInBlockLandsOnAFrameOfAnyBlock) {
    struct Case {
        int32_t offset;
        int32_t frames;
        int32_t expected;
    };
    const Case cases[] = {{0, 1, 0},
                          {5, 1, 0},
                          {-3, 1, 0},
                          {511, 512, 511},
                          {512, 512, 511},
                          {-1, 512, 0},
                          {INT32_MIN, 512, 0},
                          {INT32_MAX, 512, 511},
                          {0, 0, 0},
                          {-1, 0, 0},
                          {INT32_MIN, 0, 0},
                          {7, 0, 0},
                          {INT32_MAX, 0, 0},
                          {100, INT32_MAX, 100},
                          {INT32_MAX, INT32_MAX, INT32_MAX - 1},
                          {-1, INT32_MAX, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(lh::hosts::EventOffsetInBlock(c.offset, c.frames), c.expected)
            << "offset " << c.offset << ", frames " << c.frames;
    }
}

TEST(Vst2Process, QueuesAreCappedAndCountWhatTheyDrop) {
    MockHost host;
    MockInstance plugin(host);
    EventList events(YVSTEventQueue::kCapacity + 76);
    plugin.Dispatch(vst::effProcessEvents, 0, 0, events.List());
    EXPECT_EQ(plugin.adapter->IncomingMIDI().GetQueuedCount(), YVSTEventQueue::kCapacity);
    EXPECT_EQ(plugin.adapter->IncomingMIDI().GetDroppedCount(), 76);
}

TEST(Vst2Process, SteadyBlocksAllocateNothingWith64EventsEachWay) {
    MockHost host;
    MockInstance plugin(host);
    plugin.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    plugin.Dispatch(vst::effMainsChanged, 0, 1);
    EventList events(64);
    Block block;
    host.received.reserve(64 * 20);
    host.opcodes.reserve(1000);
    host.threads.reserve(1000);
    for (int warm = 0; warm < 3; ++warm) {
        plugin.Dispatch(vst::effProcessEvents, 0, 0, events.List());
        block.Run(plugin);
    }
    int64_t allocations = 0;
    for (int i = 0; i < 10; ++i) {
        lh::test::AllocationCounter counter;
        plugin.Dispatch(vst::effProcessEvents, 0, 0, events.List());
        block.Run(plugin);
        allocations += counter.Count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(host.received.size(), 64u * 13);
}

TEST(Vst2Process, DefaultsPassAudioThrough) {
    MockHost host;
    MockInstance plugin(host);
    Block block;
    block.Run(plugin);
    EXPECT_EQ(block.out[0], block.in[0]);
    EXPECT_EQ(block.out[1], block.in[1]);
}

// Hosts may hand other buffers from one block to the next (another render
// pass, a track moved), some channels only or all of them: each block reads
// the inputs and writes the outputs of its own call, and leaves the buffers
// of earlier calls alone.
TEST(Vst2Process, BuffersTheHostChangesBetweenBlocksAreFollowed) {
    MockHost host;
    MockInstance plugin(host);
    Block a;
    Block b;
    for (auto& channel : b.in) {
        for (float& v : channel) {
            v = 0.5f - v;
        }
    }
    struct Step {
        const char* name;
        Block* in0;
        Block* in1;
        Block* out0;
        Block* out1;
    };
    const Step steps[] = {
        {"first buffers", &a, &a, &a, &a},
        {"all other buffers", &b, &b, &b, &b},
        {"one input and one output changed", &a, &b, &b, &a},
        {"back to the first", &a, &a, &a, &a},
    };
    for (const Step& step : steps) {
        for (Block* block : {&a, &b}) {
            for (auto& channel : block->out) {
                std::fill(channel.begin(), channel.end(), 7.0f);
            }
        }
        float* inputs[2] = {step.in0->in[0].data(), step.in1->in[1].data()};
        float* outputs[2] = {step.out0->out[0].data(), step.out1->out[1].data()};
        Block::Process(plugin, inputs, outputs);
        EXPECT_EQ(step.out0->out[0], step.in0->in[0]) << step.name;
        EXPECT_EQ(step.out1->out[1], step.in1->in[1]) << step.name;
        Block* const idle0 = step.out0 == &a ? &b : &a;
        Block* const idle1 = step.out1 == &a ? &b : &a;
        EXPECT_EQ(idle0->out[0], std::vector<float>(kFrames, 7.0f)) << step.name;
        EXPECT_EQ(idle1->out[1], std::vector<float>(kFrames, 7.0f)) << step.name;
    }
}

// A host that hands one pointer array for inputs and outputs (processing in
// place), with a first input sample no signal has: the plug-in silences that
// input for itself, leaving the host's array as it was, so the output still
// lands in the host's buffer and the next normal block passes as before.
TEST(Vst2Process, AnInputSilencedForThePluginLeavesTheHostsArrayAlone) {
    MockHost host;
    MockInstance plugin(host);
    Block block;
    float* const host0 = block.in[0].data();
    float* const host1 = block.in[1].data();
    block.in[0][0] = std::nanf("");
    block.in[1][0] = 1e9f;  // beyond any sample level
    Block::Process(plugin, block.inputs, block.inputs);
    EXPECT_EQ(block.inputs[0], host0);
    EXPECT_EQ(block.inputs[1], host1);
    for (int c = 0; c < 2; ++c) {
        for (float v : block.in[size_t(c)]) {
            ASSERT_EQ(v, 0.0f) << "channel " << c;  // the silenced input, processed, in the host's buffer
        }
    }
    const std::vector<float> normal = Block().in[0];
    block.in[0] = normal;
    block.Run(plugin);
    EXPECT_EQ(block.out[0], normal);
}

// A stereo plug-in in a host that connected one input gets that channel on
// both; a bus the host did not connect arrives as nothing. The host's array
// here is exactly as long as the host says, so a read past it would show
// under the address sanitizer.
TEST(Vst2Process, ChannelsMapOntoTheBusesTheHostConnected) {
    MockHost host;
    MockInstance plugin(host);
    ASSERT_EQ(plugin.SetArrangement(1, 2), 1);
    Block block;
    std::unique_ptr<float*[]> one(new float* [1] { block.in[0].data() });
    plugin.effect->processReplacing(plugin.effect, one.get(), block.outputs, kFrames);
    EXPECT_EQ(block.out[0], block.in[0]);
    EXPECT_EQ(block.out[1], block.in[0]);

    std::unique_ptr<float*[]> unconnected(new float* [1] { nullptr });
    plugin.effect->processReplacing(plugin.effect, unconnected.get(), block.outputs, kFrames);
    EXPECT_EQ(block.out[0], std::vector<float>(kFrames, 0.0f));
}

struct TransportCase {
    const char* what;
    int32_t level;
    vst::VstTimeInfo time;
    double tempo;
    double position;
    double barStart;
    int64_t samplePosition;
    int32_t numerator;
    int32_t denominator;
    bool playing;
};

vst::VstTimeInfo Time(double samples, double ppq, double tempo, double bar, int32_t num, int32_t den, int32_t flags) {
    vst::VstTimeInfo t{};
    t.samplePos = samples;
    t.ppqPos = ppq;
    t.tempo = tempo;
    t.barStartPos = bar;
    t.timeSigNumerator = num;
    t.timeSigDenominator = den;
    t.flags = flags;
    return t;
}

TEST(Vst2Process, TransportFollowsTheHostsValidFields) {
    constexpr int32_t kAll = vst::kTempoValid | vst::kPpqPosValid | vst::kBarsValid | vst::kTimeSigValid;
    const TransportCase cases[] = {
        {"6/8 snaps the bar start to eighths", 2, Time(1000.4, 3.4, 120.0, 3.26, 6, 8, kAll | vst::kTransportPlaying),
         120.0, 3.4, 3.5, 1000, 6, 8, true},
        {"tempo of exactly 1 is not taken", 2, Time(0.0, 0.0, 1.0, 0.0, 4, 4, kAll), -1.0, 0.0, 0.0, 0, 4, 4, false},
        {"invalid fields stay unset", 2, Time(64.0, 3.0, 90.0, 2.0, 3, 4, 0), -1.0, -1.0, -1.0, 64, 4, 4, false},
        {"a numerator of 0 keeps 4/4", 2, Time(0.0, 1.0, 100.0, 0.0, 0, 8, kAll), 100.0, 1.0, 0.0, 0, 4, 4, false},
        {"offline at zero: no positions, but playing", 4, Time(0.0, 0.0, 120.0, 0.0, 4, 4, kAll), 120.0, -1.0, 0.0, -1,
         4, 4, true},
        // Sample positions round to the nearest sample, halves away from
        // zero; what no host could mean is read as not reported.
        {"a half rounds up", 2, Time(1000.5, 0.0, 120.0, 0.0, 4, 4, 0), -1.0, -1.0, -1.0, 1001, 4, 4, false},
        {"just below a half rounds down", 2, Time(1000.4999, 0.0, 120.0, 0.0, 4, 4, 0), -1.0, -1.0, -1.0, 1000, 4, 4,
         false},
        {"a negative half rounds away from zero", 2, Time(-2.5, 0.0, 120.0, 0.0, 4, 4, 0), -1.0, -1.0, -1.0, -3, 4, 4,
         false},
        {"not a number", 2, Time(std::nan(""), 0.0, 120.0, 0.0, 4, 4, 0), -1.0, -1.0, -1.0, -1, 4, 4, false},
        {"beyond any session", 2, Time(1e300, 0.0, 120.0, 0.0, 4, 4, 0), -1.0, -1.0, -1.0, -1, 4, 4, false},
    };
    for (const TransportCase& c : cases) {
        MockHost host;
        MockInstance plugin(host);
        host.processLevel = c.level;
        host.time = c.time;
        Block block;
        block.Run(plugin);
        const YPlaybackInfo& info = plugin.adapter->PlaybackInfo();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(info.tempo, c.tempo);
        EXPECT_EQ(info.ppqPosition, c.position);
        EXPECT_DOUBLE_EQ(info.barStartPosition, c.barStart);
        EXPECT_EQ(info.samplePosition, c.samplePosition);
        EXPECT_EQ(info.numerator, c.numerator);
        EXPECT_EQ(info.denominator, c.denominator);
        EXPECT_EQ((info.flags & YPlaybackInfo::kPlaying) != 0, c.playing);
    }
}

TEST(Vst2Process, AHostWithoutTimeLeavesTheTransportReset) {
    MockHost host;
    host.giveTime = false;
    MockInstance plugin(host);
    plugin.adapter->PlaybackInfo().tempo = 99.0;
    host.time.cycleStartPos = 4.0;
    Block block;
    block.Run(plugin);
    const YPlaybackInfo& info = plugin.adapter->PlaybackInfo();
    EXPECT_EQ(info.tempo, -1.0);
    EXPECT_EQ(info.samplePosition, -1);
    EXPECT_EQ(info.cycleStart, -1.0);
    EXPECT_EQ(info.flags & YPlaybackInfo::kPlaying, 0);
}

}  // namespace

namespace {

// The set-up an offline change needs waits and allocates: the block only
// notes it, and the host's next set-up request applies it.
TEST(Vst2Process, OfflineIsNotedByTheBlockAndAppliedAtSetUp) {
    MockHost host;
    MockInstance plugin(host);
    host.processLevel = vst::kProcessLevelOffline;
    Block block;
    block.Run(plugin);
    EXPECT_FALSE(plugin.adapter->GetPlugin()->IsOffline());
    plugin.Dispatch(vst::effMainsChanged, 0, 1);
    EXPECT_TRUE(plugin.adapter->GetPlugin()->IsOffline());

    host.product = "Dream II";
    MockInstance dream(host);
    dream.Dispatch(vst::effMainsChanged, 0, 1);
    EXPECT_FALSE(dream.adapter->GetPlugin()->IsOffline());
}

// A block notes the state the host told it, and the host may change its
// mind before the note is applied: a render shorter than a tick, then a
// resume or a rate change at the other level. The host's answer at the
// set-up is the later one, and no tick or block after it may bring back
// the state the block noted.
TEST(Vst2Process, TheHostsAnswerAtASetUpOutlastsAStateABlockNotedBefore) {
    constexpr int32_t kRealtime = 2;
    struct Case {
        const char* name;
        int32_t level;       // at the start, at the set-up and after it
        int32_t blockLevel;  // told to one block before the set-up
        bool rateChange;     // the set-up is a rate change, else a resume
    };
    const Case cases[] = {
        {"a short offline render, then a resume", kRealtime, vst::kProcessLevelOffline, false},
        {"a short offline render, then a rate change", kRealtime, vst::kProcessLevelOffline, true},
        {"one real-time block in a render, then a resume", vst::kProcessLevelOffline, kRealtime, false},
        {"one real-time block in a render, then a rate change", vst::kProcessLevelOffline, kRealtime, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MockHost host;
        host.processLevel = c.level;
        MockInstance plugin(host);
        YAudioPlugin& core = *plugin.adapter->GetPlugin();
        const bool offline = c.level == vst::kProcessLevelOffline;
        plugin.Dispatch(vst::effMainsChanged, 0, 1);
        ASSERT_EQ(core.IsOffline(), offline);
        Block block;
        host.processLevel = c.blockLevel;
        block.Run(plugin);
        host.processLevel = c.level;
        if (c.rateChange) {
            plugin.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        } else {
            plugin.Dispatch(vst::effMainsChanged, 0, 1);
        }
        EXPECT_EQ(core.IsOffline(), offline) << "after the set-up";
        plugin.adapter->OnTimer();
        EXPECT_EQ(core.IsOffline(), offline) << "after the next tick";
        block.Run(plugin);
        plugin.adapter->OnTimer();
        EXPECT_EQ(core.IsOffline(), offline) << "after a block and a tick";
    }
}

}  // namespace

namespace {

// Events may arrive on another thread while blocks run: every one that was
// queued leaves through some block, none twice. Blocks that fall behind
// take a full incoming store and pass it on, more than may wait to go out;
// what does not fit there is counted too.
TEST(Vst2Process, EventsFromAnotherThreadEachReachOneBlock) {
    MockHost host;
    MockInstance plugin(host);
    constexpr int kLists = 400;
    EventList events(8);
    host.received.reserve(kLists * 8);
    std::atomic<bool> done{false};
    std::thread sender([&] {
        for (int i = 0; i < kLists; ++i) {
            plugin.Dispatch(vst::effProcessEvents, 0, 0, events.List());
        }
        done = true;
    });
    Block block;
    while (!done) {
        block.Run(plugin);
    }
    sender.join();
    block.Run(plugin);
    const int64_t dropped =
        plugin.adapter->IncomingMIDI().GetDroppedCount() + plugin.adapter->OutgoingMIDI().GetDroppedCount();
    EXPECT_EQ(int64_t(host.received.size()) + dropped, kLists * 8);
    EXPECT_EQ(plugin.adapter->IncomingMIDI().GetQueuedCount(), 0);
}

// A host sending events on another thread holds the incoming queue's lock
// while it copies a list in (up to the queue's capacity): a block never
// enters that lock in a way that could wait for it. Every event still
// reaches exactly one block, in the order sent (two lists may meet in one
// block, and pass on together: as many as may wait to go out).
TEST(Vst2Process, BlocksTakeEventsSentOnAnotherThreadWithoutWaitingForTheSender) {
    MockHost host;
    MockInstance plugin(host);
    constexpr int kLists = 60;
    using Out = YAudioPluginVSTAdapter::OutgoingQueue;
    EventList events((Out::kCapacity - Out::kReserve) / 2);
    host.received.reserve(size_t(kLists) * events.midi.size());
    host.opcodes.reserve(100000);
    host.threads.reserve(100000);
    Block block;
    int64_t waits = 0;
    for (int i = 0; i < kLists; ++i) {
        std::thread sender([&] { plugin.Dispatch(vst::effProcessEvents, 0, 0, events.List()); });
        if (i % 2 == 0) sender.join();  // queued before the block, or sent while it runs
        {
            lh::test::WaitCounter counter;
            block.Run(plugin);
            waits += counter.CountWithin(lh::test::WaitCounter::Of(plugin.adapter->IncomingMIDI()));
        }
        if (sender.joinable()) sender.join();
    }
    block.Run(plugin);
    EXPECT_EQ(waits, 0) << "blocks entered the incoming queue's lock in a way that could wait";
    EXPECT_EQ(plugin.adapter->IncomingMIDI().GetDroppedCount(), 0);
    EXPECT_EQ(plugin.adapter->IncomingMIDI().GetQueuedCount(), 0);
    ASSERT_EQ(host.received.size(), size_t(kLists) * events.midi.size());
    for (size_t i = 0; i < host.received.size(); ++i) {
        ASSERT_EQ(host.received[i].midiData[1], events.midi[i % events.midi.size()].midiData[1]) << i;
    }
}

// A block that finds the incoming queue's lock held by a sending thread
// leaves what is queued to the next block. Those messages were meant for an
// earlier block: they come first, at the next block's start and in the
// order sent, never at their old offsets behind the next block's own
// messages (a release left behind would otherwise end the note that the
// next block starts again). The stand-in echoes each message as it is given,
// at its offset; the plug-in plays them in the order of their offsets
// (equal ones as given), so offsets that rise as expected are that order.
TEST(Vst2Process, EventsABusyQueueLeftBehindComeFirstInTheNextBlock) {
    struct Message {
        int32_t offset;
        uint8_t status;
        uint8_t key;
    };
    struct Case {
        const char* name;
        std::vector<std::vector<Message>> missed;  // lists sent, each followed by a block that misses them
        std::vector<Message> next;                 // the list for the block that takes them
        int32_t frames;                            // of that block
        std::vector<Message> expected;             // echoed, in order
    };
    const Case cases[] = {
        {"a release missed, the same key struck again",
         {{{200, 0x80, 60}}},
         {{10, 0x90, 60}},
         kFrames,
         {{0, 0x80, 60}, {10, 0x90, 60}}},
        {"late messages keep their order among themselves",
         {{{150, 0x90, 61}, {100, 0x80, 62}, {250, 0x80, 61}}},
         {{0, 0x90, 63}, {5, 0x80, 63}},
         kFrames,
         {{0, 0x90, 61}, {0, 0x80, 62}, {0, 0x80, 61}, {0, 0x90, 63}, {5, 0x80, 63}}},
        {"busy for several blocks",
         {{{120, 0x90, 64}}, {{30, 0x80, 64}}, {{255, 0x90, 65}}},
         {{1, 0x80, 65}},
         kFrames,
         {{0, 0x90, 64}, {0, 0x80, 64}, {0, 0x90, 65}, {1, 0x80, 65}}},
        {"a shorter next block", {{{200, 0x80, 66}}}, {{40, 0x90, 66}}, 64, {{0, 0x80, 66}, {40, 0x90, 66}}},
        {"nothing missed", {}, {{7, 0x90, 67}, {9, 0x80, 67}}, kFrames, {{7, 0x90, 67}, {9, 0x80, 67}}},
    };
    const auto send = [](MockInstance& plugin, const std::vector<Message>& messages) {
        EventList list(int32_t(messages.size()));
        for (size_t i = 0; i < messages.size(); ++i) {
            list.midi[i].deltaFrames = messages[i].offset;
            list.midi[i].midiData[0] = messages[i].status;
            list.midi[i].midiData[1] = messages[i].key;
            list.midi[i].midiData[2] = messages[i].status == 0x90 ? 100 : 0;
        }
        plugin.Dispatch(vst::effProcessEvents, 0, 0, list.List());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MockHost host;
        MockInstance plugin(host);
        Block block;
        block.Run(plugin);
        for (const std::vector<Message>& missed : c.missed) {
            send(plugin, missed);
            lh::test::LockHolder sender(plugin.adapter->IncomingMIDI().GetLock());
            block.Run(plugin);
            ASSERT_FALSE(sender.Released()) << "the block waited for the sender";
        }
        EXPECT_TRUE(host.received.empty()) << "nothing is taken while the sender holds the queue";
        send(plugin, c.next);
        block.Run(plugin, c.frames);
        ASSERT_EQ(host.received.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(host.received[i].deltaFrames, c.expected[i].offset);
            EXPECT_EQ(host.received[i].midiData[0], c.expected[i].status);
            EXPECT_EQ(host.received[i].midiData[1], c.expected[i].key);
        }
        // Offsets of later blocks are theirs again.
        host.received.clear();
        send(plugin, {{33, 0x90, 70}});
        block.Run(plugin);
        ASSERT_EQ(host.received.size(), 1u);
        EXPECT_EQ(host.received[0].deltaFrames, 33);
    }
}

}  // namespace

// A host automating the product's Mode, a switch among engines, through
// setParameter between blocks: the product must go from one engine's sound
// to the other's without a step larger than either gives standing, as when
// the editor moves it, on a low sine (right channel -0.6 x the left), early
// and at about a second. Offline, so that the runs build alike.
TEST(Vst2Process, AHostMovingTheModeGoesOverWithoutAStep) {
    constexpr int32_t kBlock = 512;
    constexpr int32_t kWindow = 24;
    constexpr float kLastMode = 8.0f;
    struct Row {
        int32_t from, to;
    };
    const Row rows[] = {{6, 4}, {5, 8}};
    for (const Row& row : rows) {
        for (int32_t move : {8, 94}) {
            double steps[3];  // moved, standing at the old Mode, at the new
            for (int32_t run = 0; run < 3; ++run) {
                MockHost host;
                host.processLevel = vst::kProcessLevelOffline;
                MockInstance plugin(host, false, nullptr);
                ASSERT_NE(plugin.effect, nullptr);
                plugin.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
                plugin.Dispatch(vst::effSetBlockSize, 0, kBlock);
                plugin.Dispatch(vst::effMainsChanged, 0, 1);
                const int32_t mode = plugin.FindParameter("Mode");
                ASSERT_GE(mode, 0);
                plugin.effect->setParameter(plugin.effect, mode, float(run == 2 ? row.to : row.from) / kLastMode);
                std::vector<std::vector<float>> in(2, std::vector<float>(kBlock)), out = in;
                float* inputs[2] = {in[0].data(), in[1].data()};
                float* outputs[2] = {out[0].data(), out[1].data()};
                double last[2][2] = {};
                double worst = 0.0;
                for (int32_t b = 0; b < move + kWindow; ++b) {
                    if (run == 0 && b == move)
                        plugin.effect->setParameter(plugin.effect, mode, float(row.to) / kLastMode);
                    for (int32_t i = 0; i < kBlock; ++i) {
                        const double x = 0.25 * std::sin(2.0 * 3.14159265358979323846 * 220.0 *
                                                         double(int64_t(b) * kBlock + i) / 48000.0);
                        in[0][size_t(i)] = float(x);
                        in[1][size_t(i)] = float(-0.6 * x);
                    }
                    plugin.effect->processReplacing(plugin.effect, inputs, outputs, kBlock);
                    for (int32_t c = 0; c < 2; ++c)
                        for (float v : out[size_t(c)]) {
                            if (b >= move)
                                worst = std::max(worst, std::fabs(double(v) - 2.0 * last[c][0] + last[c][1]));
                            last[c][1] = last[c][0];
                            last[c][0] = v;
                        }
                }
                steps[run] = worst;
            }
            EXPECT_LT(steps[0], 1.5 * std::max(steps[1], steps[2]))
                << row.from << " to " << row.to << ", block " << move;
        }
    }
}
