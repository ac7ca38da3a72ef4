// Blocks that meet a set-up call on another host thread (a state load, a
// processing set-up, processing switched on) and host reads that meet a renaming: the host's MIDI
// goes into the plug-in only while the block holds it, what a block had to
// leave out comes first in the next, and titles are read whole. Run under
// the thread sanitizer to see the races.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hosts/common/YStandInPlugin.h"
#include "tests/hosts/common/RenamingPlugin.h"
#include "tests/hosts/common/HeldLoadProduct.h"
#include "tests/hosts/common/HeldValueCases.h"
#include "tests/hosts/common/SetupHolder.h"
#include "tests/hosts/vst3/Vst3Fixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/WaitCounter.h"

namespace {

namespace vst = lh::vst3;
using lh::test::MockBlock;
using lh::test::MockChanges;
using lh::test::MockEvents;
using lh::test::MockStream;
using lh::test::Vst3Instance;
using lh::test::WaitCounter;

constexpr int32_t kFrames = 64;
constexpr vst::ParamID kModWheel = 10001;  // controller 1, channel 0

struct Message {
    int32_t offset;
    uint8_t status;
    uint8_t key;
};

vst::Event NoteEvent(const Message& m) {
    vst::Event e{};
    e.sampleOffset = m.offset;
    if (m.status == 0x90) {
        e.type = vst::Event::kNoteOnEvent;
        e.noteOn.pitch = m.key;
        e.noteOn.velocity = 0.8f;
    } else {
        e.type = vst::Event::kNoteOffEvent;
        e.noteOff.pitch = m.key;
        e.noteOff.velocity = 0.0f;
    }
    return e;
}

MockEvents EventsOf(const std::vector<Message>& messages) {
    MockEvents list;
    for (const Message& m : messages) list.events.push_back(NoteEvent(m));
    return list;
}

using lh::test::SetupHolder;

// While a set-up holds the plug-in, a block passes its input through and
// keeps the host's messages (its event list and the controllers its
// parameter points stand for); the next block takes them first, at its
// start and in the order sent, ahead of its own.
TEST_F(Vst3Instance, MessagesABlockMissedDuringASetUpComeFirstInTheNext) {
    struct Case {
        const char* name;
        std::vector<std::vector<Message>> missed;  // lists, each sent with a block during a set-up
        bool controller;                           // the missed blocks also move the mod wheel
        std::vector<Message> next;
        std::vector<Message> expected;  // notes echoed by the next block, in order
    };
    const Case cases[] = {
        {"a release missed, the same key struck again",
         {{{50, 0x80, 60}}},
         false,
         {{10, 0x90, 60}},
         {{0, 0x80, 60}, {10, 0x90, 60}}},
        {"busy for two blocks",
         {{{40, 0x90, 61}, {20, 0x80, 62}}, {{63, 0x80, 61}}},
         false,
         {{1, 0x90, 63}},
         {{0, 0x90, 61}, {0, 0x80, 62}, {0, 0x80, 61}, {1, 0x90, 63}}},
        {"a controller point beside the notes", {{{30, 0x90, 64}}}, true, {}, {{0, 0x90, 64}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        Start();
        Run(kFrames);
        for (const std::vector<Message>& missed : c.missed) {
            MockEvents in = EventsOf(missed);
            MockChanges changes;
            if (c.controller) changes.Add(kModWheel, 5, 1.0);
            MockEvents out;
            SetupHolder setup(Plugin());
            Run(kFrames, &changes, &in, &out);
            EXPECT_EQ(out.events.size(), 0u) << "messages went into the plug-in while a set-up held it";
        }
        MockEvents in = EventsOf(c.next);
        MockEvents out;
        Run(kFrames, nullptr, &in, &out);
        std::vector<std::array<int32_t, 3>> expected;
        for (const Message& m : c.expected) expected.push_back({m.offset, m.status, m.key});
        // The notes in order; the controllers (one a missed block) counted.
        std::vector<std::array<int32_t, 3>> notes;
        int controllers = 0;
        for (size_t i = 0; i < out.events.size(); ++i) {
            const vst::Event& e = out.events[i];
            if (e.type == vst::Event::kLegacyMIDICCOutEvent) {
                ++controllers;
            } else if (e.type == vst::Event::kNoteOnEvent) {
                notes.push_back({e.sampleOffset, 0x90, e.noteOn.pitch});
            } else if (e.type == vst::Event::kNoteOffEvent) {
                notes.push_back({e.sampleOffset, 0x80, e.noteOff.pitch});
            }
        }
        EXPECT_EQ(controllers, c.controller ? int(c.missed.size()) : 0);
        EXPECT_EQ(notes, expected);
        adapter->terminate();
        adapter->release();
        adapter = nullptr;
    }
}

// A set-up holding the plug-in sends notes (the stand-in sends on what it
// is given) while blocks with messages of their own meet it and pass their
// input through: every note the set-up sent reaches the host once, in the
// order sent, with the blocks that hold the plug-in again.
TEST_F(Vst3Instance, NotesASetUpSendsBetweenPassedBlocksReachTheHostInOrder) {
    Make();
    Start();
    Run(kFrames);
    constexpr int32_t kNotes = 300;
    std::atomic<bool> sending{true};
    std::thread setUp([&] {
        for (int32_t i = 0; i < kNotes; ++i) {
            YPluginSetupLock hold(Plugin());
            const uint8_t on[4] = {0x90, uint8_t(i % 128), 100, 0};
            Plugin().ScheduleMIDIEvent(0, on);
        }
        sending.store(false);
    });
    std::vector<int32_t> keys;  // the set-up's notes as the host got them
    auto block = [&] {
        MockEvents in = EventsOf({{3, 0x80, 1}});
        MockEvents out;
        Run(kFrames, nullptr, &in, &out);
        for (const vst::Event& e : out.events) {
            if (e.type == vst::Event::kNoteOnEvent) keys.push_back(e.noteOn.pitch);
        }
    };
    while (sending.load()) block();
    setUp.join();
    block();
    ASSERT_EQ(int32_t(keys.size()), kNotes);
    for (int32_t i = 0; i < kNotes; ++i) {
        ASSERT_EQ(keys[size_t(i)], i % 128) << i;
    }
}

// Notes the host hears sounding, from what blocks echo: a release (a note-off
// or an all-notes-off) ends them.
struct Sounding {
    std::set<std::pair<int, int>> notes;  // channel, key
    void Hear(const MockEvents& out) {
        for (const vst::Event& e : out.events) {
            if (e.type == vst::Event::kNoteOnEvent) {
                notes.insert({e.noteOn.channel, e.noteOn.pitch});
            } else if (e.type == vst::Event::kNoteOffEvent) {
                notes.erase({e.noteOff.channel, e.noteOff.pitch});
            } else if (e.type == vst::Event::kLegacyMIDICCOutEvent && e.midiCCOut.controlNumber == 123) {
                std::erase_if(notes, [&](const std::pair<int, int>& n) { return n.first == e.midiCCOut.channel; });
            }
        }
    }
};

MockEvents NotesOn(int32_t count, bool on) {
    MockEvents list;
    for (int32_t i = 0; i < count; ++i) {
        vst::Event e = NoteEvent({i % kFrames, uint8_t(on ? 0x90 : 0x80), uint8_t(i % 128)});
        (on ? e.noteOn.channel : e.noteOff.channel) = int16_t(i / 128);
        list.events.push_back(e);
    }
    return list;
}

// More messages than blocks can keep while a set-up holds the plug-in: what
// goes is never a release, so every note struck is ended once the set-up
// lets go.
TEST_F(Vst3Instance, AFullKeptStoreNeverLosesARelease) {
    struct Case {
        const char* name;
        int32_t struckBefore;  // note-ons played before the set-up
        int32_t struckMissed;  // note-ons in a block the set-up kept out
        int32_t released;      // releases of all of them, in a later kept block
    };
    const Case cases[] = {
        {"struck and released during the set-up", 0, 512, 512},
        {"struck before, more releases kept than the store holds", 600, 0, 600},
        {"some struck before, some during", 300, 300, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        Start();
        Sounding sounding;
        {
            MockEvents in = NotesOn(c.struckBefore, true);
            MockEvents out;
            Run(kFrames, nullptr, &in, &out);
            sounding.Hear(out);
        }
        {
            SetupHolder setup(Plugin());
            for (int32_t b = 0; b < 2; ++b) {
                MockEvents in = b == 0 ? NotesOn(c.struckMissed, true) : NotesOn(c.released, false);
                // The struck notes' keys follow on from those struck before.
                if (b == 0)
                    for (size_t i = 0; i < in.events.size(); ++i) {
                        const int32_t n = c.struckBefore + int32_t(i);
                        in.events[i].noteOn.pitch = int16_t(n % 128);
                        in.events[i].noteOn.channel = int16_t(n / 128);
                    }
                MockEvents out;
                Run(kFrames, nullptr, &in, &out);
                sounding.Hear(out);
            }
        }
        MockEvents out;
        Run(kFrames, nullptr, nullptr, &out);
        sounding.Hear(out);
        EXPECT_EQ(sounding.notes.size(), 0u) << "notes left hanging";
        adapter->terminate();
        adapter->release();
        adapter = nullptr;
    }
}

// Blocks with notes, parameter points and controller points, free and
// while a set-up holds the plug-in (kept messages, then handed over): the
// only locks a block enters that could wait are the plug-in's parameter
// lock and its own hold, held by other threads only briefly; never one a
// set-up holds. The events a block sends out go through no lock at all.
TEST_F(Vst3Instance, BlocksEnterNoLockThatCouldWaitButTheirOwnHold) {
    Make();
    Start(48000.0, kFrames);
    const WaitCounter::Range parameterLock{&Plugin().ParameterLock(), sizeof(YCriticalSection)};
    std::vector<Message> notes;
    for (int32_t i = 0; i < 12; ++i) notes.push_back({i * 5, uint8_t(i % 2 == 0 ? 0x90 : 0x80), uint8_t(60 + i / 2)});
    int64_t elsewhere = 0;
    size_t sent = 0;
    for (int32_t b = 0; b < 64; ++b) {
        MockEvents in = EventsOf(notes);
        MockChanges changes;
        changes.Add(0, 7, 0.25 + 0.5 * double(b % 4) / 4.0);
        changes.Add(kModWheel, 3, double(b % 8) / 8.0);
        MockEvents out;
        MockBlock block(kFrames);
        block.data.inputParameterChanges = &changes;
        block.data.inputEvents = &in;
        block.data.outputEvents = &out;
        // Every fourth block meets a set-up; the next hands its messages over.
        std::optional<SetupHolder> setup;
        if (b % 4 == 1) setup.emplace(Plugin());
        WaitCounter counter;
        adapter->process(block.data);
        elsewhere += counter.CountOutside({parameterLock});
        sent += out.events.size();
    }
    EXPECT_EQ(elsewhere, 0) << "blocks entered locks that could wait besides their own hold";
    // The stand-in sends what it hears back out: the blocks did send.
    EXPECT_GT(sent, 0u);
    EXPECT_EQ(adapter->GetDroppedLateMessages(), 0);
}

// Blocks with notes and controller points against state loads and
// processing set-ups from another host thread: the set-up never meets a
// block writing the plug-in's event list, and nothing is dropped.
TEST_F(Vst3Instance, MessagesReachThePluginOnlyInsideTheBlocksHold) {
    Make();
    Start(48000.0, kFrames);
    MockStream saved;
    ASSERT_EQ(adapter->getState(&saved), vst::kResultOk);
    std::vector<Message> notes;
    for (int32_t i = 0; i < 8; ++i) notes.push_back({i * 7, uint8_t(i % 2 == 0 ? 0x90 : 0x80), uint8_t(60 + i / 2)});
    MockEvents in = EventsOf(notes);
    MockChanges changes;
    changes.Add(kModWheel, 3, 0.5);
    std::atomic<bool> done{false};
    std::thread setups([&] {
        vst::ProcessSetup setup{vst::kRealtime, vst::kSample32, kFrames, 48000.0};
        for (int i = 0; i < 150 && !done.load(); ++i) {
            MockStream state;
            state.bytes = saved.bytes;
            adapter->setState(&state);
            adapter->setupProcessing(setup);
            std::this_thread::yield();
        }
    });
    for (int32_t b = 0; b < 2000; ++b) {
        MockEvents out;
        MockBlock block(kFrames);
        block.data.inputParameterChanges = &changes;
        block.data.inputEvents = &in;
        block.data.outputEvents = &out;
        adapter->process(block.data);
        for (const std::vector<float>& channel : block.out)
            for (float x : channel) ASSERT_TRUE(std::isfinite(x));
    }
    done = true;
    setups.join();
    EXPECT_EQ(Plugin().GetDroppedMIDICount(), 0);
}

// Processing switched on and off (some hosts do it on the audio thread)
// while another host thread loads states: switching never meets a load,
// and the blocks between play on.
TEST_F(Vst3Instance, ProcessingSwitchedOnTakesItsTurnWithStateLoads) {
    Make();
    Start(48000.0, kFrames);
    MockStream saved;
    ASSERT_EQ(adapter->getState(&saved), vst::kResultOk);
    std::atomic<int> loaded{0};
    std::atomic<bool> finished{false};
    std::thread loads([&] {
        for (int i = 0; i < 50; ++i) {
            MockStream state;
            state.bytes = saved.bytes;
            loaded += adapter->setState(&state) == vst::kResultOk ? 1 : 0;
        }
        finished = true;
    });
    // Until the loads are done, and at least 300 times.
    for (int32_t b = 0; b < 300 || !finished.load(); ++b) {
        adapter->setProcessing(0);
        adapter->setProcessing(1);
        MockBlock block(kFrames);
        adapter->process(block.data);
        for (const std::vector<float>& channel : block.out)
            for (float x : channel) ASSERT_TRUE(std::isfinite(x));
    }
    loads.join();
    EXPECT_EQ(loaded.load(), 50);
    EXPECT_TRUE(adapter->IsProcessing());
    EXPECT_EQ(Plugin().GetChannelCount(), 2);
}

// A host switching processing on and off on its audio thread while a
// set-up holds the plug-in on another: the calls return at once, allocate
// nothing and enter no lock that could wait; the set-up made before stands.
TEST_F(Vst3Instance, SwitchingProcessingOnTheAudioThreadNeverWaitsNorAllocates) {
    Make();
    Start(48000.0, kFrames);
    adapter->setProcessing(0);
    int64_t allocations = -1, waits = -1;
    {
        lh::test::SetupHolder setup(Plugin());
        std::thread audio([&] {
            lh::test::AllocationCounter allocated;
            WaitCounter waited;
            adapter->setProcessing(1);
            adapter->setProcessing(0);
            adapter->setProcessing(1);
            allocations = allocated.Count();
            waits = waited.Count();
        });
        audio.join();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(waits, 0);
    EXPECT_TRUE(adapter->IsProcessing());
    EXPECT_FALSE(adapter->IsConfigurationOwed());
    MockBlock block(kFrames);
    std::fill(block.in[0].begin(), block.in[0].end(), 0.5f);
    adapter->process(block.data);
    EXPECT_NE(block.out[0][kFrames - 1], 0.0f);
}

// The stand-in telling how many set-ups it ran.
class SetupCountingPlugin : public YStandInPlugin {
public:
    explicit SetupCountingPlugin(const YPluginCreationContext& context) : YStandInPlugin(context) {}
    void Setup_Locked() override {
        ++setups;
        YStandInPlugin::Setup_Locked();
    }
    std::atomic<int32_t> setups{0};
};

YAudioPlugin* MakeSetupCountingPlugin(const YPluginCreationContext& context) {
    return new SetupCountingPlugin(context);
}

// Switching processing on sets nothing up itself. While the plug-in's
// set-up lags the configuration (new buses given while active, no
// activation since) the set-up is left to the next set-up-thread call,
// which makes it in its turn: one set-up more than the same call makes with
// nothing owed.
TEST_F(Vst3Instance, ASetUpSwitchingOnLeavesIsMadeByTheNextSetUpCall) {
    int32_t plainLoad = -1;
    for (const bool newBuses : {false, true}) {
        SCOPED_TRACE(newBuses ? "new buses" : "the same configuration");
        Make(&MakeSetupCountingPlugin);
        Start(48000.0, kFrames);
        auto& plugin = static_cast<SetupCountingPlugin&>(Plugin());
        adapter->setProcessing(0);
        if (newBuses) {
            vst::SpeakerArrangement mono = 1;
            ASSERT_EQ(adapter->setBusArrangements(&mono, 1, &mono, 1), vst::kResultOk);
        }
        const int32_t before = plugin.setups.load();
        adapter->setProcessing(1);
        EXPECT_EQ(plugin.setups.load(), before);
        EXPECT_EQ(adapter->IsConfigurationOwed(), newBuses);
        MockStream saved;
        ASSERT_EQ(adapter->getState(&saved), vst::kResultOk);
        MockStream state;
        state.bytes = saved.bytes;
        ASSERT_EQ(adapter->setState(&state), vst::kResultOk);
        EXPECT_FALSE(adapter->IsConfigurationOwed());
        const int32_t load = plugin.setups.load() - before;
        if (newBuses) {
            EXPECT_EQ(load, plainLoad + 1);
        } else {
            plainLoad = load;
        }
        adapter->terminate();
        adapter->release();
        adapter = nullptr;
    }
}

using lh::test::MakeRenamingPlugin;
using lh::test::RenamingPlugin;

TEST_F(Vst3Instance, TitlesReadWhileTheyAreRenamedAreWhole) {
    Make(&MakeRenamingPlugin);
    auto& plugin = static_cast<RenamingPlugin&>(Plugin());
    int32_t index = -1;
    for (int32_t i = 0; i < adapter->getParameterCount(); ++i) {
        vst::ParameterInfo info{};
        adapter->getParameterInfo(i, info);
        if (std::u16string(info.title) == u"Tone") index = i;
    }
    ASSERT_GE(index, 0);
    std::atomic<bool> done{false};
    std::thread renamer([&] {
        for (int i = 0; i < 400 && !done.load(); ++i) {
            plugin.renamed.longName = i % 2 == 0;
            adapter->UpdateParameterNames();
        }
    });
    const std::u16string shortTitle = u"Tone", longTitle = u"Tone of the late reflections";
    int torn = 0;
    for (int r = 0; r < 20000; ++r) {
        vst::ParameterInfo info{};
        ASSERT_EQ(adapter->getParameterInfo(index, info), vst::kResultOk);
        const std::u16string title = info.title;
        torn += title != shortTitle && title != longTitle ? 1 : 0;
    }
    done = true;
    renamer.join();
    EXPECT_EQ(torn, 0);
}

// What a set-up call changes (the latency, titles a state load renames)
// reaches the host once the call has let the plug-in go: a host answering
// restartComponent with work on another thread that it waits for (its audio
// thread switching processing on, its main thread setting up) would
// otherwise wait for ever.
TEST_F(Vst3Instance, HostsAreCalledBackOnlyOnceASetUpLetsThePluginGo) {
    struct Case {
        const char* name;
        std::function<void(YAudioPluginVST3Adapter&)> call;
        bool renaming = false;  // the load gives the renaming plug-in's parameter its long name
    };
    const Case cases[] = {
        {"processing set-up",
         [](YAudioPluginVST3Adapter& a) {
             vst::ProcessSetup setup{vst::kRealtime, vst::kSample32, kFrames, 44100.0};
             a.setupProcessing(setup);
         }},
        {"activation with new buses",
         [](YAudioPluginVST3Adapter& a) {
             a.setActive(0);
             vst::SpeakerArrangement mono = 1;
             a.setBusArrangements(&mono, 1, &mono, 1);
             a.setActive(1);
         }},
        {"state load",
         [](YAudioPluginVST3Adapter& a) {
             MockStream saved;
             a.getState(&saved);
             MockStream state;
             state.bytes = saved.bytes;
             a.setState(&state);
         }},
        {"state load that renames",
         [](YAudioPluginVST3Adapter& a) {
             MockStream saved;
             a.getState(&saved);
             static_cast<RenamingPlugin&>(*a.GetPlugin()).renamed.longName = true;
             MockStream state;
             state.bytes = saved.bytes;
             a.setState(&state);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.renaming ? &MakeRenamingPlugin : nullptr);
        Start(48000.0, kFrames);
        int restarts = 0, held = 0, titles = 0;
        handler.onRestart = [&] {
            ++restarts;
            titles += (handler.restarts.back() & vst::kParamTitlesChanged) != 0 ? 1 : 0;
            // What another host thread finds meanwhile.
            bool free = false;
            std::thread other([&] {
                YPluginBlockLock hold(Plugin());
                free = hold.Acquired();
            });
            other.join();
            held += free ? 0 : 1;
        };
        c.call(*adapter);
        EXPECT_GT(restarts, 0) << "the change never reached the host";
        if (c.renaming) {
            EXPECT_EQ(titles, 1) << "the renamed titles never reached the host";
        }
        EXPECT_EQ(held, 0) << "the host was called back while the plug-in was held";
        handler.onRestart = nullptr;
        adapter->terminate();
        adapter->release();
        adapter = nullptr;
    }
}

// The stand-in storing its Bypass switch in its state, as the product does.
class BypassStoringPlugin : public YStandInPlugin {
public:
    explicit BypassStoringPlugin(const YPluginCreationContext& context) : YStandInPlugin(context) {
        Options().Set(10, 4, true);
    }
};

YAudioPlugin* MakeBypassStoringPlugin(const YPluginCreationContext& context) {
    return new BypassStoringPlugin(context);
}

constexpr vst::ParamID kBypass = 32767;

// A Bypass switch a host sends while a set-up holds the plug-in (a state
// load reads the switch and writes it back) waits for the next block that
// holds it, as other points do: applied at once, the load's write-back
// would undo it. The host reads its switch back meanwhile.
TEST_F(Vst3Instance, ABypassSwitchedDuringASetUpLandsAfterIt) {
    struct Case {
        const char* name;
        int32_t frames;  // of the block carrying the switch: 0 is a flush
    };
    for (const Case c : {Case{"in a block", kFrames}, Case{"in a flush", 0}}) {
        SCOPED_TRACE(c.name);
        Make(&MakeBypassStoringPlugin);
        Start(48000.0, kFrames);
        Run(kFrames);
        {
            SetupHolder setup(Plugin());
            MockChanges changes;
            changes.Add(kBypass, 0, 1.0);
            Run(c.frames, &changes);
            EXPECT_FALSE(Plugin().IsBypassed()) << "switched while a set-up held the plug-in";
            EXPECT_EQ(adapter->getParamNormalized(kBypass), 1.0);
            // What the set-up's load writes back of what it read before.
            Plugin().SetBypass(0);
        }
        Run(kFrames);
        EXPECT_TRUE(Plugin().IsBypassed());
        EXPECT_EQ(adapter->getParamNormalized(kBypass), 1.0);
        adapter->terminate();
        adapter->release();
        adapter = nullptr;
    }
}

// Switches sent in blocks and flushes while another host thread loads
// states that store the switch: only ever written under a hold of the
// plug-in (the thread sanitizer sees it), and the last switch sent after
// the loads stands.
TEST_F(Vst3Instance, BypassSwitchesTakeTurnsWithStateLoads) {
    Make(&MakeBypassStoringPlugin);
    Start(48000.0, kFrames);
    MockStream saved;
    ASSERT_EQ(adapter->getState(&saved), vst::kResultOk);
    std::atomic<bool> finished{false};
    std::thread loads([&] {
        for (int i = 0; i < 100; ++i) {
            MockStream state;
            state.bytes = saved.bytes;
            EXPECT_EQ(adapter->setState(&state), vst::kResultOk);
        }
        finished = true;
    });
    for (int32_t b = 0; b < 300 || !finished.load(); ++b) {
        MockChanges changes;
        changes.Add(kBypass, 0, b % 2 == 0 ? 1.0 : 0.0);
        Run(b % 3 == 0 ? 0 : kFrames, &changes);
    }
    loads.join();
    MockChanges last;
    last.Add(kBypass, 0, 1.0);
    Run(0, &last);
    Run(kFrames);
    EXPECT_TRUE(Plugin().IsBypassed());
}

}  // namespace

namespace {

// A block whose input stands at level: a silent one may find the plug-in
// asleep.
void RunAtLevel(YAudioPluginVST3Adapter& adapter, int32_t frames, float level, MockChanges* changes = nullptr) {
    MockBlock block(frames);
    for (std::vector<float>& channel : block.in) std::fill(channel.begin(), channel.end(), level);
    block.data.inputParameterChanges = changes;
    adapter.process(block.data);
}

void RunSounding(YAudioPluginVST3Adapter& adapter, int32_t frames, MockChanges* changes = nullptr) {
    RunAtLevel(adapter, frames, 0.25f, changes);
}

// The host's points while the plug-in is held: kHeldValues blocks with one
// point for each parameter.
void SendHeldPoints(YAudioPluginVST3Adapter& adapter, int32_t n, float level = 0.25f) {
    for (int32_t v = 0; v < lh::test::kHeldValues; ++v) {
        MockChanges changes;
        for (int32_t p = 0; p < n; ++p) changes.Add(vst::ParamID(p), v % kFrames, lh::test::HeldValueSent(p, v));
        RunAtLevel(adapter, kFrames, level, &changes);
    }
}

// After one block each parameter holds what it makes of the last value
// sent to it, as it does when that value comes freely (a stepped one
// holds the step nearest it), and a save stores those values.
void ExpectEachOnItsLastPoint(YAudioPluginVST3Adapter& adapter, int32_t n, float level = 0.25f) {
    YAudioPlugin& plugin = *adapter.GetPlugin();
    RunAtLevel(adapter, kFrames, level);
    std::vector<double> held(static_cast<size_t>(n));
    for (int32_t p = 0; p < n; ++p) held[size_t(p)] = plugin.GetParameter(p).item->GetNormalized();
    MockStream saved;
    ASSERT_EQ(adapter.getState(&saved), vst::kResultOk);
    MockChanges last;
    for (int32_t p = 0; p < n; ++p) last.Add(vst::ParamID(p), 0, lh::test::HeldValueSent(p, lh::test::kHeldValues - 1));
    RunAtLevel(adapter, kFrames, level, &last);
    for (int32_t p = 0; p < n; ++p) {
        EXPECT_EQ(held[size_t(p)], plugin.GetParameter(p).item->GetNormalized()) << "parameter " << p;
    }
    MockStream resaved;
    ASSERT_EQ(adapter.getState(&resaved), vst::kResultOk);
    EXPECT_EQ(saved.bytes, resaved.bytes) << "the save after the hold lacks the host's last values";
}

// The host's automation lane goes on playing while another thread holds
// the plug-in (a set-up, or a state load the user started from the
// editor): every point is kept, and after the hold and one block each
// parameter stands on the last value the host sent, on the stand-in and
// on the product alike. A load holds only its own echoes off, never the
// points of the host's audio thread.
TEST_F(Vst3Instance, HostPointsSentWhileAnotherThreadHoldsThePluginEndOnTheLast) {
    for (const lh::test::HeldValueCase& c : lh::test::kHeldValueCases) {
        SCOPED_TRACE(c.name);
        Make(c.factory);
        Start(48000.0, kFrames);
        Run(kFrames);
        ASSERT_GT(N(), 0);
        {
            SetupHolder setup(Plugin(), c.kind);
            SendHeldPoints(*adapter, N(), c.level);
        }
        ExpectEachOnItsLastPoint(*adapter, N(), c.level);
        adapter->terminate();
        adapter->release();
        adapter = nullptr;
    }
}

// The same through a real state load of the product, held on the host's
// UI thread once it has written the values it read: the points sent
// meanwhile land after it, over the loaded values.
TEST_F(Vst3Instance, HostPointsSentWhileAStateLoadHoldsTheProductEndOnTheLast) {
    Make(&lh::test::MakeHeldLoadProduct);
    Start(48000.0, kFrames);
    RunSounding(*adapter, kFrames);
    MockStream saved;
    ASSERT_EQ(adapter->getState(&saved), vst::kResultOk);
    auto& product = static_cast<lh::test::HeldLoadProduct&>(Plugin());
    product.armed = true;
    std::atomic<vst::tresult> loaded{vst::kResultFalse};
    std::thread load([&] {
        MockStream state;
        state.bytes = saved.bytes;
        loaded = adapter->setState(&state);
    });
    const bool held = product.WaitUntilHeld();
    if (held) SendHeldPoints(*adapter, N());
    product.released = true;
    load.join();
    ASSERT_TRUE(held) << "the load never reached its hold";
    EXPECT_EQ(loaded.load(), vst::kResultOk);
    ExpectEachOnItsLastPoint(*adapter, N());
}

}  // namespace
