// A module's block inside its host leaves out the checks of what only a
// writer changes while its upkeep word stays down: every kind of writer
// must raise it, or its change never reaches the module. Two hosts run the
// same blocks and the same change: in one the module may take that short
// road, in the other it is held to the general road. Their outputs and
// what the modules saw agree block by block, and the plain stretches
// before and after the change take the short road.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "io/streams/YMemoryStream.h"
#include "tests/plugin/modular/ModularHost.h"

namespace {

using lh::test::Buffers;
using lh::test::PassModule;
using lh::test::TestModularHost;

constexpr int32_t kFrames = 128;

std::string SaveState(YAudioPlugin& plugin) {
    YMemoryStream stream;
    EXPECT_TRUE(plugin.SaveChunk(stream));
    return std::string(reinterpret_cast<const char*>(stream.GetData()), size_t(stream.GetSize()));
}

// One host with one "Pass" module of its own parameter, on a sine input,
// under a playing transport of its own.
struct Rig {
    explicit Rig(bool shortRoad) {
        host.SetSampleAccurateEvents(true);
        host.Initialize();
        PassModule::OwnParameter() = true;
        YAudioPluginModular::Processor* slot = host.Add("Pass", 0, 0);
        PassModule::OwnParameter() = false;
        host.Configure(48000.0, 2, kFrames);
        buffers = std::make_unique<Buffers>(1, 1, host.GetBusStride(), kFrames);
        module = &host.ModuleOf(slot);
        module->SetSampleAccurateEvents(true);
        module->SetExpressRoad(shortRoad);
        level = module->FindParameterOfItem(module->LevelItem());
        hostLevel = host.FindParameterOfItem(module->LevelItem());
    }
    ~Rig() { host.Shutdown(); }
    void Run(int32_t block) {
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < kFrames; ++i) {
                buffers->In(0, c)[i] = 0.5f * float(std::sin(0.01 * (block * kFrames + i) + c));
            }
        }
        YPlaybackInfo transport;
        transport.tempo = tempo;
        transport.samplePosition = int64_t(block) * kFrames + jumpSamples;
        transport.ppqPosition = double(block) * kFrames * 2.0 / 48000.0 + jumpBeats;
        transport.flags = uint8_t((playing ? YPlaybackInfo::kPlaying : 0) | YPlaybackInfo::kPositionValid);
        YAudioPluginInterface::ProcessBlock(&host, buffers->inPointers.data(), buffers->outPointers.data(), kFrames,
                                            transport);
    }

    double tempo = 120.0;
    double jumpBeats = 0.0;
    int64_t jumpSamples = 0;
    bool playing = true;
    TestModularHost host;
    std::unique_ptr<Buffers> buffers;
    PassModule* module = nullptr;
    int32_t level = -1;
    int32_t hostLevel = -1;
};

TEST(ModularUpkeep, EveryWriterBetweenAModulesBlocksReachesItsNextBlock) {
    const uint8_t noteOn[4] = {0x90, 60, 100, 0};
    struct Case {
        const char* what;
        std::function<void(Rig&)> change;  // between blocks 5 and 6
        bool otherThread = false;
        std::function<void(Rig&)> back = nullptr;  // between blocks 8 and 9
        // Another thread holds the module's processing lock alone (as the
        // module's own set-ups do, ending no plan) over blocks 6 to 9.
        bool holdModule = false;
        // A change of what the host hands its module, which the short road
        // takes in its own block.
        bool carried = false;
    };
    const Case cases[] = {
        {"an option byte edited in place", [](Rig& r) { r.module->Globals().auditionDifference = 1; }},
        {"the limiter's option, from another thread", [](Rig& r) { r.module->Globals().limiter = 1; }, true},
        {"a parameter point", [](Rig& r) { r.module->SetParameterEdited(20, r.level, 0.75); }},
        {"a parameter point, from another thread", [](Rig& r) { r.module->SetParameterEdited(20, r.level, 0.75); },
         true},
        {"a run of points at once",
         [](Rig& r) {
             const YAudioPluginBase::HostValue points[2] = {{20, r.level, 0.6}, {60, r.level, 0.8}};
             r.module->SetParametersEdited(points, 2);
         }},
        {"a point at the block's end",
         [](Rig& r) { r.module->SetParameterEdited(YParameterEventQueue::kEndOfBlock, r.level, 0.5); }},
        {"a host value through the host, from another thread",
         [](Rig& r) { r.host.SetParameterFromHost(30, r.hostLevel, 0.9); }, true},
        {"a MIDI note scheduled", [&](Rig& r) { r.module->ScheduleMIDIEvent(10, noteOn); }},
        {"MIDI notes scheduled together, from another thread",
         [&](Rig& r) {
             YAudioPluginBase::ScheduledMIDIEvent events[2];
             for (int32_t i = 0; i < 2; ++i) {
                 events[i].offset = 10 + i;
                 std::memcpy(events[i].bytes, noteOn, 4);
             }
             r.module->ScheduleMIDIEvents(events, 2);
         },
         true},
        {"a set-up asked for", [](Rig& r) { r.module->UpdateSetup(); }},
        {"the module's own set-up, from another thread", [](Rig& r) { r.module->Setup(); }, true},
        {"a state loaded into the module",
         [](Rig& r) {
             r.module->level = 3;
             const std::string state = SaveState(*r.module);
             r.module->level = 0;
             ASSERT_TRUE(r.module->LoadChunk(state.data(), int64_t(state.size())));
         }},
        {"a transport jump",
         [](Rig& r) {
             r.jumpBeats = 64.0;
             r.jumpSamples = 48000 * 32;
         },
         false, nullptr, false, true},
        {"a tempo change", [](Rig& r) { r.tempo = 97.0; }, false, nullptr, false, true},
        {"the transport stopped", [](Rig& r) { r.playing = false; }, false, nullptr, false, true},
        {"the module's bypass, on and off", [](Rig& r) { r.module->SetBypass(1); }, false,
         [](Rig& r) { r.module->SetBypass(0); }},
        {"the host's bypass, on and off", [](Rig& r) { r.host.SetBypass(1); }, false,
         [](Rig& r) { r.host.SetBypass(0); }, false, true},
        {"the host's plain bypass over a hold of the module's lock",
         [](Rig& r) {
             r.host.Globals().smartBypass = 0;
             r.host.SetBypass(1);
         },
         false, [](Rig& r) { r.host.SetBypass(0); }, true},
    };
    // Each change once more with its block throwing out of the module once
    // its channels are mapped: the change then waits for the next block,
    // which must not take the short road on what the block before the
    // change found.
    const int32_t count = int32_t(std::size(cases));
    for (int32_t run = 0; run < 2 * count; ++run) {
        const Case& c = cases[run % count];
        const bool throws = run >= count;
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(throws ? "the change's block throws" : "");
        Rig fast(true);
        Rig held(false);
        std::atomic<int> holding{0};
        std::thread holder;
        for (int32_t block = 0; block < 14; ++block) {
            if (block == 6 && c.holdModule) {
                holder = std::thread([&] {
                    YScopedLock first(fast.module->ProcessingLock());
                    YScopedLock second(held.module->ProcessingLock());
                    holding = 1;
                    while (holding != 2) std::this_thread::yield();
                });
                while (holding != 1) std::this_thread::yield();
            }
            if (block == 10 && holder.joinable()) {
                holding = 2;
                holder.join();
            }
            if (block == 6) {
                for (Rig* r : {&fast, &held}) {
                    if (c.otherThread) {
                        std::thread([&] { c.change(*r); }).join();
                    } else {
                        c.change(*r);
                    }
                }
            }
            if (block == 9 && c.back) {
                for (Rig* r : {&fast, &held}) c.back(*r);
            }
            for (Rig* r : {&fast, &held}) r->module->failsBeforeProcessing = throws && block == 6;
            const int64_t shortBefore = fast.module->GetUpkeptBlockCount();
            fast.Run(block);
            held.Run(block);
            ASSERT_EQ(std::memcmp(fast.buffers->Out(0, 0), held.buffers->Out(0, 0), sizeof(float) * kFrames), 0)
                << "block " << block;
            ASSERT_EQ(std::memcmp(fast.buffers->Out(0, 1), held.buffers->Out(0, 1), sizeof(float) * kFrames), 0)
                << "block " << block;
            ASSERT_EQ(fast.module->levelSeen, held.module->levelSeen) << "block " << block;
            ASSERT_EQ(fast.module->level, held.module->level) << "block " << block;
            ASSERT_EQ(fast.module->clears, held.module->clears) << "block " << block;
            ASSERT_EQ(fast.module->notes.size(), held.module->notes.size()) << "block " << block;
            ASSERT_EQ(fast.module->GetSteadyBlockCount(), held.module->GetSteadyBlockCount()) << "block " << block;
            const YPlaybackInfo& a = fast.module->GetPlaybackInfo();
            const YPlaybackInfo& b = held.module->GetPlaybackInfo();
            ASSERT_EQ(a.samplePosition, b.samplePosition) << "block " << block;
            ASSERT_EQ(std::memcmp(&a.ppqPosition, &b.ppqPosition, sizeof(double)), 0) << "block " << block;
            ASSERT_EQ(a.flags, b.flags) << "block " << block;
            ASSERT_EQ(std::memcmp(&a.tempo, &b.tempo, sizeof(double)), 0) << "block " << block;
            ASSERT_EQ(a.tempo, fast.tempo) << "block " << block;
            ASSERT_EQ(std::memcmp(&a.barStartPosition, &b.barStartPosition, sizeof(double)), 0) << "block " << block;
            ASSERT_EQ(fast.module->GetTempo(), held.module->GetTempo()) << "block " << block;
            ASSERT_EQ(fast.module->IsPlaying(), held.module->IsPlaying()) << "block " << block;
            if (block == 6) {
                EXPECT_EQ(fast.module->GetUpkeptBlockCount(), shortBefore + (c.carried && !throws ? 1 : 0))
                    << (c.carried ? "the change's block takes the short road" : "the change's block checks");
            }
        }
        EXPECT_EQ(held.module->GetUpkeptBlockCount(), 0);
        // The stretch before the change: every block from the third.
        EXPECT_GE(fast.module->GetUpkeptBlockCount(), 3);
    }
}

}  // namespace

// A module with an output ceiling has its output clamped to it on the short
// road too, exactly at plus and minus the ceiling.
TEST(ModularUpkeep, AModulesOutputCeilingHoldsOnTheShortRoad) {
    Rig rig(true);
    rig.module->SetOutputCeiling(0.3);
    float peak = 0.0f;
    for (int32_t block = 0; block < 12; ++block) {
        rig.Run(block);
        for (int32_t c = 0; c < 2 && block >= 4; ++c) {
            for (int32_t i = 0; i < kFrames; ++i) {
                peak = std::max(peak, std::fabs(rig.buffers->Out(0, c)[i]));
            }
        }
    }
    EXPECT_EQ(peak, 0.3f);
    EXPECT_GE(rig.module->GetUpkeptBlockCount(), 3);
}
