// Blocks that meet a set-up running on another thread (a state load, an
// oversampling change applied by the tick): the host's MIDI goes into the
// plug-in only while the block holds it, so the set-up never meets a block
// writing its event list. Run under the thread sanitizer to see the race.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "hosts/vst2/YAudioPluginVSTAdapter.h"
#include "plugin/core/YAudioPlugin.h"
#include "tests/hosts/common/SetupHolder.h"
#include "tests/hosts/vst2/MockHost.h"

namespace {

namespace vst = lh::vst2;
constexpr int32_t kFrames = 64;

struct Message {
    int32_t offset;
    uint8_t status;
    uint8_t key;
};

void Send(lh::test::MockInstance& instance, const std::vector<Message>& messages) {
    std::vector<vst::VstMidiEvent> midi(messages.size());
    std::vector<uint8_t> bytes(vst::EventListBytes(int32_t(messages.size())));
    auto* list = reinterpret_cast<vst::VstEvents*>(bytes.data());
    auto** pointers = reinterpret_cast<vst::VstEvent**>(bytes.data() + offsetof(vst::VstEvents, events));
    for (size_t i = 0; i < messages.size(); ++i) {
        midi[i].type = vst::kEventMidi;
        midi[i].byteSize = sizeof(vst::VstMidiEvent);
        midi[i].deltaFrames = messages[i].offset;
        midi[i].midiData[0] = messages[i].status;
        midi[i].midiData[1] = messages[i].key;
        midi[i].midiData[2] = messages[i].status == 0x90 ? 100 : 0;
        pointers[i] = reinterpret_cast<vst::VstEvent*>(&midi[i]);
    }
    list->numEvents = int32_t(messages.size());
    instance.Dispatch(vst::effProcessEvents, 0, 0, list);
}

// An instance resumed at 48 kHz for blocks of kFrames.
struct Running {
    Running() {
        instance.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        instance.Dispatch(vst::effSetBlockSize, 0, kFrames);
        instance.Dispatch(vst::effMainsChanged, 0, 1);
    }
    ~Running() { instance.Dispatch(vst::effMainsChanged, 0, 0); }
    YAudioPlugin& Plugin() { return *instance.adapter->GetPlugin(); }
    lh::test::MockHost host;
    lh::test::MockInstance instance{host};
};

using lh::test::SetupHolder;

}  // namespace

// While a set-up holds the plug-in, a block passes its input through and
// leaves the host's events queued; the next block takes them first, at its
// start and in the order sent, ahead of its own.
TEST(Vst2SetupRace, EventsABlockMissedDuringASetUpComeFirstInTheNext) {
    struct Case {
        const char* name;
        std::vector<std::vector<Message>> missed;  // lists sent, each followed by a block during a set-up
        std::vector<Message> next;
        std::vector<Message> expected;  // echoed, in order
    };
    const Case cases[] = {
        {"a release missed, the same key struck again",
         {{{50, 0x80, 60}}},
         {{10, 0x90, 60}},
         {{0, 0x80, 60}, {10, 0x90, 60}}},
        {"busy for two blocks",
         {{{40, 0x90, 61}, {20, 0x80, 62}}, {{63, 0x80, 61}}},
         {{1, 0x90, 63}},
         {{0, 0x90, 61}, {0, 0x80, 62}, {0, 0x80, 61}, {1, 0x90, 63}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Running running;
        lh::test::MockHost& host = running.host;
        lh::test::MockInstance& instance = running.instance;
        YAudioPlugin& plugin = running.Plugin();
        std::vector<float> in(kFrames, 0.25f), out(kFrames * 2);
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {out.data(), out.data() + kFrames};
        instance.effect->processReplacing(instance.effect, inputs, outputs, kFrames);
        host.received.clear();
        for (const std::vector<Message>& missed : c.missed) {
            Send(instance, missed);
            SetupHolder setup(plugin);
            instance.effect->processReplacing(instance.effect, inputs, outputs, kFrames);
        }
        EXPECT_TRUE(host.received.empty()) << "events went into the plug-in while a set-up held it";
        Send(instance, c.next);
        instance.effect->processReplacing(instance.effect, inputs, outputs, kFrames);
        std::vector<std::array<int32_t, 3>> echoed, expected;
        for (const vst::VstMidiEvent& e : host.received)
            echoed.push_back({e.deltaFrames, e.midiData[0], e.midiData[1]});
        for (const Message& m : c.expected) expected.push_back({m.offset, m.status, m.key});
        EXPECT_EQ(echoed, expected);
    }
}

TEST(Vst2SetupRace, MIDIReachesThePluginOnlyInsideTheBlocksHold) {
    Running running;
    lh::test::MockInstance& instance = running.instance;
    YAudioPlugin& plugin = running.Plugin();

    std::vector<vst::VstMidiEvent> midi(8);
    std::vector<uint8_t> bytes(vst::EventListBytes(8));
    auto* list = reinterpret_cast<vst::VstEvents*>(bytes.data());
    auto** pointers = reinterpret_cast<vst::VstEvent**>(bytes.data() + offsetof(vst::VstEvents, events));
    for (int32_t i = 0; i < 8; ++i) {
        midi[size_t(i)].type = vst::kEventMidi;
        midi[size_t(i)].byteSize = sizeof(vst::VstMidiEvent);
        midi[size_t(i)].deltaFrames = i * 7;
        midi[size_t(i)].midiData[0] = uint8_t(i % 2 == 0 ? 0x90 : 0x80);
        midi[size_t(i)].midiData[1] = uint8_t(60 + i / 2);
        midi[size_t(i)].midiData[2] = 100;
        pointers[i] = reinterpret_cast<vst::VstEvent*>(&midi[size_t(i)]);
    }
    list->numEvents = 8;

    std::vector<float> in(kFrames, 0.25f), out(kFrames * 2);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data() + kFrames};
    std::atomic<bool> done{false};
    std::thread setups([&] {
        for (int i = 0; i < 300 && !done.load(); ++i) {
            plugin.Setup();
            std::this_thread::yield();
        }
    });
    for (int32_t b = 0; b < 2000; ++b) {
        instance.Dispatch(vst::effProcessEvents, 0, 0, list);
        instance.effect->processReplacing(instance.effect, inputs, outputs, kFrames);
    }
    done = true;
    setups.join();
    instance.effect->processReplacing(instance.effect, inputs, outputs, kFrames);
    for (float x : out) ASSERT_TRUE(std::isfinite(x));
    EXPECT_EQ(plugin.GetDroppedMIDICount(), 0);
    EXPECT_EQ(instance.adapter->IncomingMIDI().GetQueuedCount(), 0);
}
