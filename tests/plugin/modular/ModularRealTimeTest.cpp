#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "tests/plugin/modular/ModularHost.h"
#include "tests/support/AllocationCounter.h"

namespace {

using lh::test::AllocationCounter;
using lh::test::Buffers;
using lh::test::PassModule;
using lh::test::TestModularHost;

struct Chain {
    const char* what;
    std::vector<std::pair<const char*, std::pair<int32_t, int32_t>>> slots;
    bool mix;
    float buses;  // buses that reach the output, each a delayed copy of the input
};

const Chain kChains[] = {
    {"one slot", {{"Pass", {0, 0}}}, false, 1.0f},
    {"late rows and a side bus", {{"Late", {0, 0}}, {"Pass", {1, 0}}, {"Pass", {0, 1}}, {"Late", {1, 2}}}, false, 2.0f},
    {"mix mode with latency", {{"Late", {0, 0}}, {"Pass", {2, 1}}}, true, 6.0f},
};

void Build(TestModularHost& host, const Chain& chain) {
    host.SetInputMixMode(chain.mix);
    for (const auto& [name, at] : chain.slots) {
        host.Add(name, at.first, at.second);
    }
    host.RebuildRouting(true);
}

// A noise-like, never denormal test signal, continuous across blocks.
float Signal(int64_t i, int32_t channel) {
    const uint32_t x = uint32_t(i * 2654435761u) ^ uint32_t(channel * 40503);
    return float(int32_t(x >> 8) % 2001 - 1000) / 1000.0f;
}

// Blocks of every size at every rate return the input delayed by the graph
// latency (the aligners keep every bus in step), once per bus that reaches
// the output, finite and without denormals.
TEST(ModularRealTime, PassThroughChainsReturnTheInputDelayedAtEveryBlockSizeAndRate) {
    const double rates[] = {22050.0, 44100.0, 96000.0, 384000.0};
    const int32_t blocks[] = {1, 7, 64, 1000, 8192};
    for (const Chain& chain : kChains) {
        for (double rate : rates) {
            SCOPED_TRACE(testing::Message() << chain.what << " at " << rate);
            TestModularHost host;
            host.Initialize();
            host.Configure(rate, 2, 8192);
            Build(host, chain);
            const int32_t latency = host.GetGraphLatency();
            const float scale = chain.buses;
            int64_t position = 0;
            int64_t mismatches = 0;
            int64_t bad = 0;
            for (int32_t frames : blocks) {
                Buffers buffers(1, 1, host.GetBusStride(), frames);
                // From the third block of a size on, the modules' blocks
                // take their short road.
                for (int32_t round = 0; round < 4; ++round) {
                    for (int32_t c = 0; c < 2; ++c) {
                        for (int32_t i = 0; i < frames; ++i) {
                            buffers.In(0, c)[i] = Signal(position + i, c);
                        }
                    }
                    buffers.Run(host);
                    for (int32_t c = 0; c < 2; ++c) {
                        for (int32_t i = 0; i < frames; ++i) {
                            const float y = buffers.Out(0, c)[i];
                            const int64_t source = position + i - latency;
                            const float expected = source < 0 ? 0.0f : scale * Signal(source, c);
                            mismatches += std::fabs(y - expected) > 1e-6f ? 1 : 0;
                            bad += !std::isfinite(y) || std::fpclassify(y) == FP_SUBNORMAL ? 1 : 0;
                        }
                    }
                    position += frames;
                }
            }
            EXPECT_EQ(mismatches, 0);
            EXPECT_EQ(bad, 0);
            EXPECT_GT(host.GetSlot(0)->module->GetUpkeptBlockCount(), 0);
            host.Shutdown();
        }
    }
}

// Feedback channels, bus buffers and aligner lines are sized by the set-up
// and the routing build: steady blocks allocate nothing.
TEST(ModularRealTime, SteadyProcessingAllocatesNothing) {
    for (const Chain& chain : kChains) {
        SCOPED_TRACE(chain.what);
        TestModularHost host;
        host.Initialize();
        host.Configure(48000.0, 2, 1024);
        Build(host, chain);
        host.GetSlot(0)->feedbackChannel = 2;
        host.GetSlot(host.GetSlotCount() - 1)->feedbackChannel = 2;
        host.SharedState().bytes[1] = 1;  // an open editor: the meters run too
        Buffers buffers(1, 1, host.GetBusStride(), 1024);
        for (int32_t frames : {1024, 100, 1}) {
            buffers.frames = frames;
            buffers.Run(host);
        }
        AllocationCounter counter;
        for (int32_t round = 0; round < 20; ++round) {
            buffers.frames = round % 2 == 0 ? 1024 : 33;
            buffers.Run(host);
        }
        EXPECT_EQ(counter.Count(), 0);
        host.SharedState().bytes[1] = 0;
        host.Shutdown();
    }
}

// Slots come and go and the routing is rebuilt while another thread runs
// blocks: each block runs with the old steps or the new ones (tsan checks
// the rest).
TEST(ModularRealTime, ARebuildRacingTheAudioThreadIsSafe) {
    TestModularHost host;
    host.Initialize();
    host.Configure(48000.0, 2, 256);
    host.Add("Pass", 0, 0);
    host.RebuildRouting(true);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        Buffers buffers(1, 1, host.GetBusStride(), 256);
        while (!stop.load()) {
            buffers.In(0, 0)[0] = 1.0f;
            buffers.Run(host);
            blocks.fetch_add(1);
        }
    });
    const char* names[] = {"Late", "Pass", "Side", "Any"};
    for (int32_t i = 0; i < 60; ++i) {
        host.Add(names[i % 4], i % 3, i % 5);
        if (i % 3 == 0) {
            host.RebuildRouting(true);
        } else {
            host.UpdateRouting();
        }
    }
    while (blocks.load() < 10) {
        std::this_thread::yield();
    }
    stop = true;
    audio.join();
    // The last try-locked update may have given way to a block.
    host.RebuildRouting(true);
    EXPECT_GT(host.GetStepCount(), 0);
    host.Shutdown();
}

// A top host with a nested host in its one slot, and a "Pass" slot inside
// that, both open to MIDI; messages go in through the top host.
struct NestedMIDIRig {
    NestedMIDIRig() {
        host.Initialize();
        outer = host.Add("Nest", 0, 0);
        outer->enableMIDIInput = 1;
        nested = static_cast<TestModularHost*>(outer->module);
        inner = nested->Add("Pass", 0, 0);
        inner->enableMIDIInput = 1;
    }
    ~NestedMIDIRig() { host.Shutdown(); }
    void Send(uint8_t a, uint8_t b, uint8_t c) {
        const uint8_t bytes[3] = {a, b, c};
        host.ProcessMIDIEvent(0, bytes);
    }
    PassModule& Module() { return host.ModuleOf(inner); }
    // An audio thread sends send(i) before each block i while race runs
    // on this thread, and goes on until it has run ten blocks at least.
    template <typename Send, typename Race>
    void RaceBlocks(Send&& send, Race&& race) {
        std::atomic<bool> stop{false};
        std::atomic<int64_t> blocks{0};
        const int32_t stride = host.GetBusStride();
        std::thread audio([&] {
            Buffers buffers(1, 1, stride, 64);
            for (int32_t i = 0; !stop.load(); ++i) {
                send(i);
                buffers.Run(host);
                blocks.fetch_add(1);
            }
        });
        race();
        while (blocks.load() < 10) {
            std::this_thread::yield();
        }
        stop = true;
        audio.join();
    }

    TestModularHost host;
    YAudioPluginModular::Processor* outer = nullptr;
    TestModularHost* nested = nullptr;
    YAudioPluginModular::Processor* inner = nullptr;
};

// A nested host rebuilds its routing (which lets its slots' pedal and
// controller triggers start again from up) while the top host's audio
// thread forwards pedal and controller messages through it to a slot that
// turns them into notes: the forwarding never meets the rebuild's writes
// half-way (tsan checks that), and the triggers go on making notes.
TEST(ModularRealTime, ANestedHostRebuildingWhileMIDIPassesThroughItIsSafe) {
    NestedMIDIRig rig;
    rig.inner->tCC = 20;
    rig.inner->tCCOn = 1;
    rig.inner->tSustainOn = 1;
    rig.host.Configure(48000.0, 2, 256);
    // Before any rebuild races: a pedal press reaches the slot as a note.
    rig.Send(0xB0, 64, 127);
    rig.Send(0xB0, 64, 0);
    ASSERT_EQ(rig.Module().notes.size(), 2u);
    rig.RaceBlocks(
        [&](int32_t i) {
            const uint8_t down = i % 2 == 0 ? 127 : 0;
            rig.Send(0xB0, 64, down);
            rig.Send(0xB0, 20, down);
        },
        [&] {
            for (int32_t i = 0; i < 200; ++i) {
                if (i % 2 == 0) {
                    rig.nested->RebuildRouting(i % 4 == 0);
                } else {
                    rig.nested->UpdateRouting();
                }
            }
        });
    rig.Send(0xB0, 64, 0);
    rig.Send(0xB0, 20, 0);
    EXPECT_GT(rig.Module().notes.size(), 2u);
}

// The same nesting with the slot's release trigger: each note-off the top
// host's audio thread forwards through the nested host makes the slot's
// module play a note and schedule its release a second on, while another
// thread rebuilds the nested host with set-ups, which empty the module's
// scheduled list. The scheduling never meets the emptying (tsan checks);
// once the rebuilds stop, a release is scheduled as before.
TEST(ModularRealTime, ANestedHostSettingUpWhileReleaseTriggersScheduleIsSafe) {
    NestedMIDIRig rig;
    rig.inner->tNoteOff = 1;
    rig.host.Configure(48000.0, 2, 256);
    rig.RaceBlocks(
        [&](int32_t i) {
            rig.Send(0x90, uint8_t(40 + i % 8), 100);
            rig.Send(0x80, uint8_t(40 + i % 8), 64);
        },
        [&] {
            for (int32_t i = 0; i < 100; ++i) {
                rig.nested->RebuildRouting(true);
            }
        });
    rig.nested->RebuildRouting(true);
    ASSERT_EQ(rig.Module().GetScheduledCount(), 0) << "a set-up empties the list";
    rig.Send(0x90, 50, 100);
    rig.Send(0x80, 50, 64);
    ASSERT_EQ(rig.Module().GetScheduledCount(), 1);
    EXPECT_EQ(rig.Module().GetScheduledBytes(0)[0], 0x80);
    EXPECT_EQ(rig.Module().GetScheduledBytes(0)[1], 50);
}

// The nested host's rebuilds change its slot's MIDI gate (switched on and
// off, another channel, another note range) while the top host's audio
// thread forwards notes and pedals through it: the forwarding reads each
// setting either before or after the change (tsan checks the rest), and
// once the rebuilds stop the last settings decide.
TEST(ModularRealTime, ANestedHostChangingItsSlotsMIDIGateWhileMIDIPassesIsSafe) {
    NestedMIDIRig rig;
    rig.host.Configure(48000.0, 2, 256);
    YAudioPluginModular::Processor& inner = *rig.inner;
    rig.RaceBlocks(
        [&](int32_t i) {
            const uint8_t channel = uint8_t(i % 3);
            rig.Send(uint8_t(0x90 | channel), uint8_t(30 + i % 60), 100);
            rig.Send(uint8_t(0x80 | channel), uint8_t(30 + i % 60), 0);
            rig.Send(uint8_t(0xB0 | channel), 64, i % 2 == 0 ? 127 : 0);
        },
        [&] {
            for (int32_t i = 0; i < 200; ++i) {
                // Only the settings the rebuild hands the module change here.
                inner.enableMIDIInput = i % 5 == 4 ? 0 : 1;
                inner.midiChannel = i % 3;
                inner.noteMin = i % 7 == 0 ? 60 : 0;
                inner.noteMax = i % 4 == 0 ? 70 : 127;
                rig.nested->UpdateRouting();
            }
        });
    inner.enableMIDIInput = 1;
    inner.midiChannel = 2;
    inner.noteMin = 60;
    inner.noteMax = 70;
    rig.nested->RebuildRouting(false);
    PassModule& module = rig.Module();
    module.notes.clear();
    rig.Send(0x90, 64, 100);  // channel 1: not listened to
    rig.Send(0x91, 50, 100);  // below the range
    rig.Send(0x91, 64, 100);  // taken
    rig.Send(0x81, 64, 0);
    ASSERT_EQ(module.notes.size(), 2u);
    EXPECT_EQ(module.notes[0].note, 64);
    EXPECT_EQ(module.notes[0].channel, 1);
}

// Set-ups that grow and shrink the block size (the bus buffers, the silence
// and discard buffers the steps point at are sized anew) while another
// thread runs blocks through steps on their kept arrays: a column whose
// steps alone write the outputs and one slot on the host's arrays. Every
// block runs on the arrays of the set-up before it or after it (tsan and
// asan check the rest), and once they stop the outputs are the input again.
TEST(ModularRealTime, SetUpsResizingTheBuffersWhileBlocksRunAreSafe) {
    for (const int32_t slots : {1, 3}) {
        SCOPED_TRACE(testing::Message() << slots << " slots");
        TestModularHost host;
        host.Initialize();
        host.Configure(48000.0, 2, 64);
        for (int32_t row = 0; row < slots; ++row) {
            host.Add("Pass", 0, row);
        }
        host.RebuildRouting(true);
        std::atomic<bool> stop{false};
        std::atomic<int64_t> blocks{0};
        constexpr int32_t kFrames = 48;
        // Read before the set-ups start: a host's audio thread is handed its
        // buffers, it does not read the layout a set-up is writing.
        const int32_t stride = host.GetBusStride();
        std::thread audio([&] {
            Buffers buffers(1, 1, stride, kFrames);
            while (!stop.load()) {
                std::fill(buffers.in[0].begin(), buffers.in[0].end(), 0.5f);
                std::fill(buffers.in[1].begin(), buffers.in[1].end(), -0.5f);
                buffers.Run(host);
                blocks.fetch_add(1);
            }
        });
        const int32_t sizes[] = {4096, 64, 1024, 32, 8192, 256};
        for (int32_t i = 0; i < 24; ++i) {
            YPluginSetupLock lock(host);
            host.SetHostMaxBlockSize(sizes[i % 6]);
            host.Setup();
        }
        while (blocks.load() < 10) {
            std::this_thread::yield();
        }
        stop = true;
        audio.join();
        Buffers buffers(1, 1, host.GetBusStride(), kFrames);
        std::fill(buffers.in[0].begin(), buffers.in[0].end(), 0.5f);
        std::fill(buffers.in[1].begin(), buffers.in[1].end(), -0.5f);
        buffers.Run(host);
        EXPECT_EQ(buffers.out[0], buffers.in[0]);
        EXPECT_EQ(buffers.out[1], buffers.in[1]);
        host.Shutdown();
    }
}

}  // namespace
