// Blocks that meet a set-up running on another thread (a state load, an
// oversampling change applied by the tick): the host's MIDI goes into the
// plug-in only while the block holds it, so the set-up never meets a block
// writing its event list. Run under the thread sanitizer to see the race.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "hosts/vst2/YAudioPluginVSTAdapter.h"
#include "plugin/core/YAudioPlugin.h"
#include "tests/hosts/common/HeldLoadProduct.h"
#include "tests/hosts/common/HeldValueCases.h"
#include "tests/hosts/common/SetupHolder.h"
#include "tests/hosts/vst2/MockHost.h"
#include "tests/support/WaitCounter.h"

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
        midi[i].midiData[2] = (messages[i].status & 0xF0) == 0x90 ? 100 : 0;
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

// A host changing the rate on its engine thread while its session thread
// loads a state: the load sets the plug-in up from the rate and the
// offline flag, so those change in turn with it.
TEST(Vst2SetupRace, ARateChangeTakesTurnsWithAStateLoad) {
    Running running;
    lh::test::MockInstance& instance = running.instance;
    void* data = nullptr;
    const intptr_t size = instance.Dispatch(vst::effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    const std::vector<uint8_t> chunk(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    std::thread loads([&] {
        std::vector<uint8_t> copy;
        for (int i = 0; i < 100; ++i) {
            copy = chunk;
            EXPECT_EQ(instance.Dispatch(vst::effSetChunk, 0, intptr_t(copy.size()), copy.data()), 1);
        }
    });
    for (int i = 0; i < 200; ++i) {
        instance.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, i % 2 == 0 ? 96000.0f : 44100.0f);
    }
    loads.join();
    EXPECT_EQ(running.Plugin().GetSampleRate(), 44100.0);
}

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
        // A gain other than 1 tells a block the plug-in ran from one passed
        // through.
        instance.effect->setParameter(instance.effect, instance.FindParameter("Output Gain"), 0.75f);
        instance.effect->processReplacing(instance.effect, inputs, outputs, kFrames);
        ASSERT_GT(out[0], 0.5f) << "the gain did not land";
        host.received.clear();
        for (const std::vector<Message>& missed : c.missed) {
            Send(instance, missed);
            SetupHolder setup(plugin);
            instance.effect->processReplacing(instance.effect, inputs, outputs, kFrames);
            EXPECT_EQ(out, std::vector<float>(kFrames * 2, 0.25f)) << "the block ran while a set-up held the plug-in";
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

// More messages than the queue keeps while a set-up holds the plug-in: what
// goes makes room for the newer, but never a release, so no note is left
// sounding once the set-up ends.
TEST(Vst2SetupRace, AFullKeptQueueNeverLosesARelease) {
    struct Case {
        const char* name;
        int32_t struckBefore;  // note-ons played before the set-up
        int32_t struckMissed;  // note-ons sent while the set-up holds the plug-in
        int32_t released;      // releases of all of them, sent after those
    };
    const Case cases[] = {
        {"struck and released during the set-up", 0, 1024, 1024},
        {"struck before, more releases kept than the queue holds", 1100, 0, 1100},
        {"some struck before, some during", 600, 600, 1200},
    };
    // Keys go up from 0 on channel 0, then on the next channels.
    const auto notes = [](int32_t first, int32_t count, bool on) {
        std::vector<Message> list;
        for (int32_t n = first; n < first + count; ++n)
            list.push_back({n % kFrames, uint8_t((on ? 0x90 : 0x80) | (n / 128)), uint8_t(n % 128)});
        return list;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Running running;
        lh::test::MockInstance& instance = running.instance;
        std::vector<float> in(kFrames, 0.0f), out(kFrames * 2);
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {out.data(), out.data() + kFrames};
        std::set<std::pair<int, int>> sounding;  // channel, key
        const auto block = [&] {
            running.host.received.clear();
            instance.effect->processReplacing(instance.effect, inputs, outputs, kFrames);
            for (const vst::VstMidiEvent& e : running.host.received) {
                const int status = e.midiData[0] & 0xF0, channel = e.midiData[0] & 0x0F;
                if (status == 0x90 && e.midiData[2] > 0) {
                    sounding.insert({channel, e.midiData[1]});
                } else if (status == 0x80 || status == 0x90) {
                    sounding.erase({channel, e.midiData[1]});
                } else if (status == 0xB0 && e.midiData[1] == 123) {
                    std::erase_if(sounding, [&](const std::pair<int, int>& n) { return n.first == channel; });
                }
            }
        };
        // One host list of at most a block's worth of events at a time.
        const auto send = [&](const std::vector<Message>& all) {
            for (size_t from = 0; from < all.size(); from += 256)
                Send(instance,
                     std::vector<Message>(all.begin() + from, all.begin() + std::min(all.size(), from + 256)));
        };
        for (int32_t from = 0; from < c.struckBefore; from += 256) {
            Send(instance, notes(from, std::min(256, c.struckBefore - from), true));
            block();
        }
        ASSERT_EQ(sounding.size(), size_t(c.struckBefore));
        {
            SetupHolder setup(running.Plugin());
            send(notes(c.struckBefore, c.struckMissed, true));
            block();
            send(notes(0, c.released, false));
            block();
        }
        block();
        block();
        EXPECT_EQ(sounding.size(), 0u) << "notes left hanging";
        EXPECT_GT(instance.adapter->IncomingMIDI().GetDroppedCount(), 0) << "each message lost is counted";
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

// Blocks with notes, free and while a set-up holds the plug-in (kept
// messages, then handed over): the only locks a block enters that could
// wait are the plug-in's parameter lock, held by other threads only
// briefly, and the host's own (its callback); never one a set-up holds.
// The events a block sends out go through no lock at all.
TEST(Vst2SetupRace, BlocksEnterNoLockThatCouldWaitButTheParameterLock) {
    using lh::test::WaitCounter;
    Running running;
    lh::test::MockInstance& instance = running.instance;
    YAudioPlugin& plugin = running.Plugin();
    const WaitCounter::Range parameterLock{&plugin.ParameterLock(), sizeof(YCriticalSection)};
    const WaitCounter::Range hostLock = WaitCounter::Of(running.host.lock);
    std::vector<Message> notes;
    for (int32_t i = 0; i < 12; ++i) notes.push_back({i * 5, uint8_t(i % 2 == 0 ? 0x90 : 0x80), uint8_t(60 + i / 2)});
    std::vector<float> in(kFrames, 0.25f), out(kFrames * 2);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data() + kFrames};
    int64_t elsewhere = 0;
    for (int32_t b = 0; b < 64; ++b) {
        Send(instance, notes);
        // Every fourth block meets a set-up; the next hands its messages over.
        std::optional<SetupHolder> setup;
        if (b % 4 == 1) setup.emplace(plugin);
        WaitCounter counter;
        instance.effect->processReplacing(instance.effect, inputs, outputs, kFrames);
        elsewhere += counter.CountOutside({parameterLock, hostLock});
    }
    EXPECT_EQ(elsewhere, 0) << "blocks entered locks that could wait besides the parameter lock";
    // The stand-in sends what it hears back out: the blocks did send.
    std::lock_guard<std::mutex> hold(running.host.lock);
    EXPECT_GT(running.host.received.size(), 0u);
    EXPECT_EQ(instance.adapter->OutgoingMIDI().GetDroppedCount(), 0);
}

// A host that sets the plug-in up again (rate, block size, speakers,
// resume, a state load) from its own thread while blocks without MIDI run:
// each set-up takes its turn with the blocks, so none meets a block reading
// the rate, the channel counts or the offline state it writes. Run under
// the thread sanitizer to see the race.
TEST(Vst2SetupRace, SetUpCallsTakeTurnsWithBlocksWithoutMIDI) {
    Running running;
    lh::test::MockInstance& instance = running.instance;
    void* data = nullptr;
    const intptr_t size = instance.Dispatch(vst::effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    std::vector<uint8_t> state(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);

    std::vector<float> in(kFrames, 0.25f), out(kFrames * 2);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data() + kFrames};
    vst::VstSpeakerArrangement stereo{};
    stereo.type = vst::kArrStereo;
    stereo.numChannels = 2;
    std::atomic<bool> done{false};
    std::thread setups([&] {
        for (int i = 0; i < 60 && !done.load(); ++i) {
            instance.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, i % 2 == 0 ? 44100.0f : 48000.0f);
            instance.Dispatch(vst::effSetBlockSize, 0, kFrames);
            ASSERT_EQ(instance.Dispatch(vst::effSetSpeakerArrangement, 0, intptr_t(&stereo), &stereo), 1);
            instance.Dispatch(vst::effMainsChanged, 0, 1);
            instance.Dispatch(vst::effSetChunk, 0, intptr_t(state.size()), state.data());
            std::this_thread::yield();
        }
    });
    for (int32_t b = 0; b < 2000; ++b) {
        instance.effect->processReplacing(instance.effect, inputs, outputs, kFrames);
    }
    done = true;
    setups.join();
    instance.effect->processReplacing(instance.effect, inputs, outputs, kFrames);
    for (float x : out) ASSERT_TRUE(std::isfinite(x));
}

namespace {

// An instance of a plug-in resumed at 48 kHz for blocks of kFrames whose
// input stands at a level (a silent one may find the plug-in asleep).
struct Sounding {
    explicit Sounding(lh::hosts::ProductFactory factory, float level = 0.25f)
        : instance(host, false, factory), in(kFrames, level) {
        instance.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        instance.Dispatch(vst::effSetBlockSize, 0, kFrames);
        instance.Dispatch(vst::effMainsChanged, 0, 1);
    }
    ~Sounding() { instance.Dispatch(vst::effMainsChanged, 0, 0); }
    YAudioPlugin& Plugin() { return *instance.adapter->GetPlugin(); }
    int32_t N() const { return instance.effect->numParams; }
    void Block() {
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {out.data(), out.data() + kFrames};
        instance.effect->processReplacing(instance.effect, inputs, outputs, kFrames);
    }
    void Set(int32_t p, double value) { instance.effect->setParameter(instance.effect, p, float(value)); }
    // The host's values while the plug-in is held: kHeldValues blocks, each
    // after one value for each parameter.
    void SendHeldValues() {
        for (int32_t v = 0; v < lh::test::kHeldValues; ++v) {
            for (int32_t p = 0; p < N(); ++p) Set(p, lh::test::HeldValueSent(p, v));
            Block();
        }
    }
    // After one block each parameter holds what it makes of the last value
    // sent to it, as it does when that value comes freely (a stepped one
    // holds the step nearest it).
    void ExpectEachOnItsLastValue() {
        Block();
        std::vector<double> held(static_cast<size_t>(N()));
        for (int32_t p = 0; p < N(); ++p) held[size_t(p)] = Plugin().GetParameter(p).item->GetNormalized();
        for (int32_t p = 0; p < N(); ++p) Set(p, lh::test::HeldValueSent(p, lh::test::kHeldValues - 1));
        Block();
        for (int32_t p = 0; p < N(); ++p) {
            EXPECT_EQ(held[size_t(p)], Plugin().GetParameter(p).item->GetNormalized()) << "parameter " << p;
        }
    }
    lh::test::MockHost host;
    lh::test::MockInstance instance;
    std::vector<float> in;
    std::vector<float> out = std::vector<float>(kFrames * 2);
};

// The host's automation lane goes on playing while another thread holds
// the plug-in (a set-up, or a state load the user started from the
// editor): every value is kept, and after the hold and one block each
// parameter stands on the last value the host sent, on the stand-in and
// on the product alike. A load holds only its own echoes off, never the
// values of the host's other threads.
TEST(Vst2SetupRace, HostValuesSentWhileAnotherThreadHoldsThePluginEndOnTheLast) {
    for (const lh::test::HeldValueCase& c : lh::test::kHeldValueCases) {
        SCOPED_TRACE(c.name);
        Sounding running(c.factory, c.level);
        ASSERT_NE(running.instance.effect, nullptr);
        ASSERT_GT(running.N(), 0);
        running.Block();
        {
            SetupHolder setup(running.Plugin(), c.kind);
            running.SendHeldValues();
        }
        running.ExpectEachOnItsLastValue();
    }
}

// The same through a real chunk load of the product, held on the host's
// UI thread once it has written the values it read: the values sent
// meanwhile land after it, over the loaded ones.
TEST(Vst2SetupRace, HostValuesSentWhileAChunkLoadHoldsTheProductEndOnTheLast) {
    Sounding running(&lh::test::MakeHeldLoadProduct);
    ASSERT_NE(running.instance.effect, nullptr);
    running.Block();
    void* data = nullptr;
    const intptr_t size = running.instance.Dispatch(vst::effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    const std::vector<uint8_t> chunk(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    auto& product = static_cast<lh::test::HeldLoadProduct&>(running.Plugin());
    product.armed = true;
    std::atomic<intptr_t> loaded{0};
    std::thread load([&] {
        std::vector<uint8_t> copy = chunk;
        loaded = running.instance.Dispatch(vst::effSetChunk, 0, intptr_t(copy.size()), copy.data());
    });
    const bool held = product.WaitUntilHeld();
    if (held) running.SendHeldValues();
    product.released = true;
    load.join();
    ASSERT_TRUE(held) << "the load never reached its hold";
    EXPECT_EQ(loaded.load(), 1);
    running.ExpectEachOnItsLastValue();
}

}  // namespace
