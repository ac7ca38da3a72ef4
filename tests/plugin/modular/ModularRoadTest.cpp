#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "tests/plugin/modular/ModularHost.h"

namespace {

using lh::test::Buffers;
using lh::test::TestModularHost;

struct Placement {
    const char* name;
    int32_t column;
    int32_t row;
};

// Places every slot of a case in the host, in order, and builds its routing.
std::vector<YAudioPluginModular::Processor*> Place(TestModularHost& host, const std::vector<Placement>& placements) {
    std::vector<YAudioPluginModular::Processor*> slots;
    for (const Placement& p : placements) {
        slots.push_back(host.Add(p.name, p.column, p.row));
    }
    host.RebuildRouting(true);
    return slots;
}

// The index of the only non-zero sample of a channel and its value; -1 when
// there is none or more than one.
std::pair<int32_t, float> Impulse(const float* channel, int32_t frames) {
    int32_t at = -1;
    for (int32_t i = 0; i < frames; ++i) {
        if (channel[i] != 0.0f) {
            if (at >= 0) {
                return {-1, 0.0f};
            }
            at = i;
        }
    }
    return {at, at >= 0 ? channel[at] : 0.0f};
}

// An impulse at sample 3 of both channels reaches the outputs delayed by the
// graph latency, on both channels; where two rows of a column meet
// latencies, the aligners keep the buses together, so a slot beside a late
// one arrives at the same sample (and the two sum).
TEST(ModularRoad, ImpulsesLeavePassThroughChainsDelayedByTheGraphLatency) {
    struct Case {
        const char* what;
        std::vector<Placement> slots;
        int32_t latency;
        float height;
    };
    const Case cases[] = {
        {"one slot", {{"Pass", 0, 0}}, 0, 1.0f},
        {"four in a column", {{"Pass", 0, 0}, {"Pass", 0, 1}, {"Pass", 0, 2}, {"Pass", 0, 3}}, 0, 1.0f},
        {"one late slot", {{"Late", 0, 0}}, 64, 1.0f},
        {"two late rows", {{"Late", 0, 0}, {"Pass", 0, 1}, {"Late", 0, 2}}, 128, 1.0f},
        // Bus 1 only passes; the aligner of row 0 delays it by 64 - 0.
        {"late beside plain", {{"Late", 0, 0}, {"Pass", 1, 0}}, 64, 2.0f},
        {"late beside an empty column", {{"Late", 0, 0}}, 64, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestModularHost host;
        host.Initialize();
        host.Configure(48000.0, 2, 512);
        Place(host, c.slots);
        EXPECT_EQ(host.GetGraphLatency(), c.latency);
        Buffers buffers(1, 1, host.GetBusStride(), 512);
        buffers.In(0, 0)[3] = 1.0f;
        buffers.In(0, 1)[3] = 1.0f;
        buffers.Run(host);
        for (int32_t ch = 0; ch < 2; ++ch) {
            const auto [at, value] = Impulse(buffers.Out(0, ch), 512);
            EXPECT_EQ(at, 3 + c.latency) << "channel " << ch;
            EXPECT_FLOAT_EQ(value, c.height) << "channel " << ch;
        }
        host.Shutdown();
    }
}

// A graph whose steps alone write its outputs, or its steps and then its
// sends, hands every block its road was not planned for to the general
// road, as the host with its shortcuts off takes it: a block longer than
// the buffers is silence, one on another output bus count than the routing
// build's the general road's outputs, never what the host's buffers held.
TEST(ModularRoad, BlocksTheStepsAloneWereNotPlannedForGoTheGeneralRoad) {
    constexpr float kStale = 0.75f;
    struct Case {
        const char* what;
        int32_t slots;  // slots in column 0, "Pass" below row 0
        int32_t frames;
        int32_t outBuses;            // moved to, after the routing build
        const char* first = "Pass";  // the slot in row 0 of column 0
        int32_t builtBuses = 1;      // output buses at the routing build
        int32_t beside = -1;         // the column of a "Pass" slot beside it, if any
    };
    const Case cases[] = {
        {"one slot, a block longer than the buffers", 1, 4096, 1},
        {"a column, a block longer than the buffers", 3, 4096, 1},
        {"one slot, a second output bus", 1, 64, 2},
        {"a column, a second output bus", 3, 64, 2},
        {"a late slot and a send to the second output bus, one left", 1, 64, 1, "Late", 2, 1},
        {"a late slot and a send to the second output bus, a third", 1, 64, 3, "Late", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestModularHost hosts[2];
        std::vector<Buffers> buffers;
        for (int32_t h = 0; h < 2; ++h) {
            TestModularHost& host = hosts[h];
            host.Initialize();
            host.SetDirectSteps(h == 0);
            host.Configure(48000.0, 2, 64, 1, c.builtBuses);
            for (int32_t row = 0; row < c.slots; ++row) {
                host.Add(row == 0 ? c.first : "Pass", 0, row);
            }
            if (c.beside >= 0) {
                host.Add("Pass", c.beside, 0);
            }
            host.RebuildRouting(true);
            host.MoveOutputBusesWithoutRebuild(c.outBuses);
            buffers.emplace_back(1, c.outBuses, host.GetBusStride(), c.frames);
            Buffers& b = buffers.back();
            for (size_t ch = 0; ch < b.in.size(); ++ch) {
                for (int32_t i = 0; i < c.frames; ++i) {
                    b.in[ch][size_t(i)] = float((i * 7 + int32_t(ch) * 3) % 17 - 8) / 16.0f;
                }
            }
            for (auto& channel : b.out) {
                std::fill(channel.begin(), channel.end(), kStale);
            }
            // The host's own processing, as its frame calls it.
            host.ProcessBasicPlugin(b.inPointers.data(), b.outPointers.data(), c.frames);
        }
        // A late graph's steps then sends write its outputs.
        EXPECT_EQ(hosts[0].RunsStepsThenSends(), hosts[0].GetGraphLatency() > 0);
        for (size_t ch = 0; ch < buffers[0].out.size(); ++ch) {
            EXPECT_EQ(buffers[0].out[ch], buffers[1].out[ch]) << "output channel " << ch;
            EXPECT_EQ(std::count(buffers[0].out[ch].begin(), buffers[0].out[ch].end(), kStale), 0)
                << "output channel " << ch;
        }
        if (c.frames > 1024) {
            for (const auto& channel : buffers[0].out) {
                EXPECT_EQ(std::count(channel.begin(), channel.end(), 0.0f), c.frames);
            }
        }
        for (TestModularHost& host : hosts) {
            host.MoveOutputBusesWithoutRebuild(1);
            host.Shutdown();
        }
    }
}

// A host whose channel count moved with no routing build after it (its
// parent handed it another layout, and no set-up of its own followed) runs
// no step planned for the old count: on every road its blocks are silence
// on the channels it processes, until the next build plans for the new one.
TEST(ModularRoad, BlocksOnAnotherChannelCountThanTheRoutingBuildsAreSilence) {
    constexpr float kStale = 0.75f;
    struct Case {
        const char* what;
        std::vector<Placement> slots;
        float buses;  // buses that reach the output, each a copy of the input
        bool mix = false;
    };
    const Case cases[] = {
        {"one slot", {{"Pass", 0, 0}}, 1.0f},
        {"a column", {{"Pass", 0, 0}, {"Pass", 0, 1}, {"Pass", 0, 2}}, 1.0f},
        {"a late slot and a send", {{"Late", 0, 0}, {"Pass", 1, 1}}, 2.0f},
        {"mix mode", {{"Pass", 0, 0}}, 1.0f, true},
    };
    constexpr int32_t kFrames = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestModularHost parent;
        parent.Initialize();
        parent.Configure(48000.0, 1, kFrames);
        ASSERT_EQ(parent.GetProcessedChannelCount(), 1);
        TestModularHost host;
        host.Initialize();
        host.Configure(48000.0, 2, kFrames);
        host.SetInputMixMode(c.mix);
        Place(host, c.slots);
        parent.CopyConfigurationTo(&host, false);
        ASSERT_EQ(host.GetProcessedChannelCount(), 1);
        Buffers b(1, 1, host.GetBusStride(), kFrames);
        const auto run = [&] {
            for (int32_t i = 0; i < kFrames; ++i) {
                b.In(0, 0)[i] = 0.5f;
            }
            for (auto& channel : b.out) {
                std::fill(channel.begin(), channel.end(), kStale);
            }
            // A late graph's input is out by the second block.
            for (int32_t round = 0; round < 3; ++round) {
                host.ProcessBasicPlugin(b.inPointers.data(), b.outPointers.data(), kFrames);
            }
        };
        run();
        EXPECT_EQ(std::count(b.Out(0, 0), b.Out(0, 0) + kFrames, 0.0f), kFrames) << "silence";
        host.RebuildRouting(false);
        run();
        EXPECT_EQ(std::count(b.Out(0, 0), b.Out(0, 0) + kFrames, 0.5f * c.buses), kFrames) << "planned anew";
        host.Shutdown();
        parent.Shutdown();
    }
}

// A block whose host holds fewer input buses than the routing build's reads
// the missing ones as silence, never past the host's input arrays (which
// hold only the buses it has): the outputs are those of the same graph fed
// a silent side-chain, on every road.
TEST(ModularRoad, InputBusesMissingSinceTheRoutingBuildReadAsSilence) {
    struct Case {
        const char* what;
        std::vector<Placement> slots;
        bool mix = false;
    };
    const Case cases[] = {
        {"a slot on the side-chain", {{"Pass", 4, 0}}},
        {"slots on both inputs", {{"Pass", 0, 0}, {"Pass", 4, 0}}},
        {"a late slot, the side-chain aligned below it", {{"Late", 0, 0}, {"Pass", 4, 1}}},
        {"a late slot, the side-chain buses sent aligned", {{"Late", 0, 0}, {"Pass", 0, 1}}},
        {"inputs mixed in, a slot on the main input", {{"Pass", 0, 0}}, true},
        {"inputs mixed in, a late slot", {{"Late", 0, 0}}, true},
    };
    constexpr int32_t kFrames = 128;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool direct : {true, false}) {
            SCOPED_TRACE(direct ? "shortcuts on" : "shortcuts off");
            // [0]: its side-chain bus gone since the build; [1]: fed a silent one.
            TestModularHost hosts[2];
            std::vector<Buffers> buffers;
            for (int32_t h = 0; h < 2; ++h) {
                TestModularHost& host = hosts[h];
                host.Initialize();
                host.SetDirectSteps(direct);
                host.SetGraphInputCount(2);
                host.SetInputMixMode(c.mix);
                host.Configure(48000.0, 2, 256, 2, 1);
                Place(host, c.slots);
                if (h == 0) {
                    host.MoveInputBusesWithoutRebuild(1);
                }
                buffers.emplace_back(h == 0 ? 1 : 2, 1, host.GetBusStride(), kFrames);
                Buffers& b = buffers.back();
                for (int32_t ch = 0; ch < host.GetBusStride(); ++ch) {
                    for (int32_t i = 0; i < kFrames; ++i) {
                        b.in[size_t(ch)][size_t(i)] = float((i * 5 + ch * 3) % 13 - 6) / 8.0f;
                    }
                }
                for (auto& channel : b.out) {
                    std::fill(channel.begin(), channel.end(), 0.75f);
                }
                host.ProcessBasicPlugin(b.inPointers.data(), b.outPointers.data(), kFrames);
            }
            for (size_t ch = 0; ch < buffers[0].out.size(); ++ch) {
                EXPECT_EQ(buffers[0].out[ch], buffers[1].out[ch]) << "output channel " << ch;
            }
            for (TestModularHost& host : hosts) {
                host.MoveInputBusesWithoutRebuild(2);
                host.Shutdown();
            }
        }
    }
}

// A modular host in a slot that takes any number of inputs has its input
// bus count set by its host's routing build, which does not build its own
// routing again: a mask narrowed from two lanes to one leaves it built for
// two. Its block, through its frame, reads the lane it lost as silence.
TEST(ModularRoad, ANestedHostWhoseInputMaskNarrowedReadsTheLostLaneAsSilence) {
    constexpr int32_t kFrames = 128;
    TestModularHost host;
    host.AddCatalogueEntry(TestModularHost::Entry("NestAny", &TestModularHost::CreateNested, -1));
    host.Initialize();
    host.Configure(48000.0, 2, 256, 1, 1);
    YAudioPluginModular::Processor* slot = host.Add("NestAny", 0, 0);
    auto& nested = static_cast<TestModularHost&>(*slot->module);
    nested.SetGraphInputCount(2);
    nested.Add("Pass", 4, 0);
    slot->maskIn = 0b11;
    host.RebuildRouting(true);
    // A set-up builds the nested host's routing on its two input buses.
    host.Configure(48000.0, 2, 256, 1, 1);
    ASSERT_EQ(nested.GetInputBusCount(), 2);
    slot->maskIn = 0b1;
    host.RebuildRouting(false);
    ASSERT_EQ(nested.GetInputBusCount(), 1);
    Buffers buffers(1, 1, host.GetBusStride(), kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        buffers.In(0, 0)[i] = buffers.In(0, 1)[i] = float(i % 9 - 4) / 8.0f;
    }
    for (auto& channel : buffers.out) {
        std::fill(channel.begin(), channel.end(), 0.75f);
    }
    buffers.Run(host);
    for (const auto& channel : buffers.out) {
        EXPECT_EQ(std::count(channel.begin(), channel.end(), 0.75f), 0);
        EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float x) { return std::isfinite(x); }));
    }
    host.Shutdown();
}

TEST(ModularRoad, WithoutSlotsTheInputPassesAndSurplusOutputsAreSilent) {
    TestModularHost host;
    host.Initialize();
    host.Configure(48000.0, 2, 256, 1, 2);
    Buffers buffers(1, 2, host.GetBusStride(), 256);
    for (auto& channel : buffers.out) {
        std::fill(channel.begin(), channel.end(), 7.0f);
    }
    buffers.In(0, 0)[0] = 0.5f;
    buffers.Run(host);
    EXPECT_EQ(buffers.Out(0, 0)[0], 0.5f);
    EXPECT_EQ(Impulse(buffers.Out(1, 0), 256).first, -1);
    EXPECT_EQ(buffers.Out(1, 1)[100], 0.0f);
    host.Shutdown();
}

// What the host's output buffers held before a block never reaches its
// output: sends copy into the first bus they reach and add into the rest,
// and a bus that nothing reaches is silenced. The same graph run over
// outputs holding a stale value and over silent ones gives the same bits,
// up to the widest host a bus mask holds and one bus past it.
TEST(ModularRoad, OutputsDoNotDependOnWhatTheHostsBuffersHeld) {
    struct Case {
        const char* what;
        bool mix;
        int32_t outputs;
        std::vector<Placement> slots;
        int32_t buses = YAudioPluginModular::kDefaultBusCount;
    };
    const Case cases[] = {
        {"a slot writing the output", false, 1, {{"Pass", 0, 0}}},
        {"a late slot by a send", false, 1, {{"Late", 0, 0}}},
        {"mix mode, six sends into one output", true, 1, {{"Late", 0, 0}}},
        {"mix mode, a slot and the inputs", true, 1, {{"Pass", 0, 0}}},
        {"a send to the second output, the first silent", false, 2, {{"Pass", 3, 0}}},
        {"mix mode, two outputs, a late slot", true, 2, {{"Late", 0, 0}, {"Pass", 1, 0}}},
        {"a late slot, a send to the last of 64 outputs", false, 64, {{"Late", 0, 0}, {"Pass", 63, 0}}, 64},
        {"mix mode, 64 outputs, a late slot", true, 64, {{"Late", 0, 0}}, 64},
        {"a late slot, a send to the 64th of 65 outputs", false, 65, {{"Late", 0, 0}, {"Pass", 63, 0}}, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<float>> results;
        for (float stale : {0.0f, 9.0f}) {
            TestModularHost host(c.buses);
            host.Initialize();
            host.Configure(48000.0, 2, 256, 1, c.outputs);
            host.SetInputMixMode(c.mix);
            Place(host, c.slots);
            Buffers buffers(1, c.outputs, host.GetBusStride(), 256);
            std::vector<float> all;
            for (int32_t block = 0; block < 3; ++block) {
                for (int32_t i = 0; i < 256; ++i) {
                    buffers.In(0, 0)[i] = float((i * 13 + block) % 17) * 0.05f - 0.4f;
                    buffers.In(0, 1)[i] = -buffers.In(0, 0)[i];
                }
                for (auto& channel : buffers.out) {
                    std::fill(channel.begin(), channel.end(), stale);
                }
                buffers.Run(host);
                for (int32_t b = 0; b < c.outputs; ++b) {
                    for (int32_t ch = 0; ch < 2; ++ch) {
                        all.insert(all.end(), buffers.Out(b, ch), buffers.Out(b, ch) + 256);
                    }
                }
            }
            results.push_back(all);
            host.Shutdown();
        }
        ASSERT_EQ(results[0].size(), results[1].size());
        EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(float)), 0);
        EXPECT_NE(std::count(results[0].begin(), results[0].end(), 0.0f), int64_t(results[0].size()))
            << "the graph gave nothing out";
    }
}

// Mute silences a slot after it ran. A bypassed module runs through its
// dispatcher, which passes the audio (after its fade); with DWB set the slot
// is skipped, and the host output it would have written directly is left
// silent rather than holding whatever the host's buffer held; a channel
// the host left out (a null entry) is passed by.
TEST(ModularRoad, MuteAndSkippingABypassedSlot) {
    struct Case {
        const char* what;
        bool mute;
        bool bypass;
        bool dwb;
        float expected;  // at the output, for an input of 0.5 and gain 2
        bool secondMissing = false;
    };
    const Case cases[] = {
        {"plain", false, false, false, 1.0f},
        {"muted", true, false, false, 0.0f},
        {"bypassed", false, true, false, 0.5f},
        {"bypassed and skipped", false, true, true, 0.0f},
        {"plain, the second output channel missing", false, false, false, 1.0f, true},
        {"muted, the second output channel missing", true, false, false, 0.0f, true},
        {"bypassed and skipped, the second output channel missing", false, true, true, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestModularHost host;
        host.Initialize();
        host.Configure(48000.0, 2, 256);
        host.Add("Pass", 0, 0);
        auto* second = host.Add("Pass", 0, 1);
        host.ModuleOf(second).gain = 2.0f;
        second->mute = c.mute ? 1 : 0;
        second->dwb = c.dwb ? 1 : 0;
        host.RebuildRouting(true);
        if (c.bypass) {
            second->module->SetBypass(1);
        }
        Buffers buffers(1, 1, host.GetBusStride(), 256);
        if (c.secondMissing) {
            buffers.outPointers[1] = nullptr;
        }
        // Past the bypass fade of 50 ms.
        for (int32_t block = 0; block < 16; ++block) {
            std::fill(buffers.in[0].begin(), buffers.in[0].end(), 0.5f);
            std::fill(buffers.out[0].begin(), buffers.out[0].end(), 9.0f);
            buffers.Run(host);
        }
        EXPECT_FLOAT_EQ(buffers.Out(0, 0)[255], c.expected);
        host.Shutdown();
    }
}

// A mono host: a bus feeds both channels of a stereo module, and a stereo
// module writing a mono output loses its second channel, not the first.
TEST(ModularRoad, AMonoHostFeedsStereoModulesOnBothChannels) {
    TestModularHost host;
    host.Initialize();
    host.Configure(48000.0, 1, 256);
    ASSERT_EQ(host.GetProcessedChannelCount(), 1);
    host.Add("Pass", 0, 0);
    host.Add("Pass", 0, 1);
    host.RebuildRouting(true);
    Buffers buffers(1, 1, host.GetBusStride(), 256);
    buffers.In(0, 0)[4] = 0.75f;
    buffers.Run(host);
    EXPECT_FLOAT_EQ(buffers.Out(0, 0)[4], 0.75f);
    host.Shutdown();
}

// Modules that process two channels in a mono host: the host's channel and
// a bus's one channel feed both of their inputs, and only the first output
// channel reaches the host.
TEST(ModularRoad, AMonoHostFeedsBothInputsOfAStereoModule) {
    TestModularHost host;
    host.Initialize();
    host.Configure(48000.0, 1, 256);
    auto* first = host.Add("Wide", 0, 0);
    auto* second = host.Add("Wide", 0, 1);
    host.RebuildRouting(true);
    ASSERT_EQ(host.ModuleOf(first).GetProcessedChannelCount(), 2);
    Buffers buffers(1, 1, host.GetBusStride(), 256);
    buffers.In(0, 0)[4] = 0.75f;
    buffers.Run(host);
    EXPECT_FLOAT_EQ(buffers.Out(0, 0)[4], 0.75f);
    EXPECT_FLOAT_EQ(host.ModuleOf(first).secondPeak, 0.75f);
    EXPECT_FLOAT_EQ(host.ModuleOf(second).secondPeak, 0.75f);
    host.Shutdown();
}

// With the mix mode on and several output buses, each host input bus that
// carries no slot's output is added to its own output bus, never to one the
// host does not have.
TEST(ModularRoad, TheMixModeAddsInputBusesToTheirOwnOutputs) {
    TestModularHost host;
    host.Initialize();
    host.Configure(48000.0, 2, 256, 3, 2);
    host.SetGraphInputCount(2);
    host.SetInputMixMode(true);
    host.Add("Pass", 5, 0);
    host.RebuildRouting(true);
    Buffers buffers(3, 2, host.GetBusStride(), 256);
    buffers.In(0, 0)[1] = 1.0f;
    buffers.In(1, 0)[1] = 2.0f;
    buffers.In(2, 0)[1] = 4.0f;
    buffers.Run(host);
    // Bus 0 and bus 1 pass to outputs 0 and 1; bus 2 has no output bus.
    // Bus 5 (the slot's, on input 1 by the bus sources) leaves as a send to
    // output 5 mod 2 = 1.
    EXPECT_FLOAT_EQ(buffers.Out(0, 0)[1], 1.0f);
    EXPECT_FLOAT_EQ(buffers.Out(1, 0)[1], 2.0f + 2.0f);
    host.Shutdown();
}

}  // namespace

namespace {

// Writes its left output from the right input, then its right output from
// the left input: run in place it reads a left input it has already
// overwritten, so it swaps correctly only where its inputs stand apart
// from its outputs.
class SwapModule : public YAudioPlugin {
public:
    explicit SwapModule(const YPluginCreateInfo& info) : YAudioPlugin(info) { SetGUIQueue(nullptr); }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        std::memcpy(outputs[0], inputs[1], sizeof(float) * size_t(frames));
        std::memcpy(outputs[1], inputs[0], sizeof(float) * size_t(frames));
    }
};

class SwapHost : public TestModularHost {
public:
    SwapHost() {
        AddCatalogueEntry(Entry(
            "Swap", [](const YPluginCreateInfo& info) -> YAudioPlugin* { return new SwapModule(info); }, 1));
    }
};

}  // namespace

// A host that knows its children's inputs apart from their outputs lets
// them skip their dry copy; the result is the same as when each keeps one,
// whether the host itself runs in place or apart, on its steady road or in
// pieces (a block longer than the set-up's), and the word is withdrawn
// after each child's block: the module run in place on its own afterwards
// still gets a dry copy.
TEST(ModularRoad, ChildrenToldTheirInputsStandApartSwapAsWhenTheyCopy) {
    constexpr int32_t kSetupBlock = 64;
    struct Case {
        const char* what;
        int32_t slots;
        bool inPlace;
        int32_t frames;
    };
    const Case cases[] = {
        {"one slot apart", 1, false, kSetupBlock},
        {"one slot in place", 1, true, kSetupBlock},
        {"two slots apart", 2, false, kSetupBlock},
        {"three slots in place", 3, true, kSetupBlock},
        {"three slots apart", 3, false, kSetupBlock},
        {"two slots in place, in pieces", 2, true, 3 * kSetupBlock},
        {"three slots apart, in pieces", 3, false, 3 * kSetupBlock},
        {"one slot in place, in pieces", 1, true, 2 * kSetupBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SwapHost host;
        host.Initialize();
        host.Configure(48000.0, 2, kSetupBlock);
        YAudioPluginModular::Processor* first = nullptr;
        for (int32_t row = 0; row < c.slots; ++row) {
            auto* slot = host.Add("Swap", 0, row);
            first = first != nullptr ? first : slot;
        }
        host.RebuildRouting(true);
        const int32_t frames = c.frames;
        Buffers buffers(1, 1, host.GetBusStride(), frames);
        for (int32_t block = 0; block < 3; ++block) {
            for (int32_t i = 0; i < frames; ++i) {
                buffers.In(0, 0)[i] = float(1 + i + block);
                buffers.In(0, 1)[i] = -float(1 + 2 * i + block);
            }
            const std::vector<float> left(buffers.In(0, 0), buffers.In(0, 0) + frames);
            const std::vector<float> right(buffers.In(0, 1), buffers.In(0, 1) + frames);
            if (c.inPlace) {
                float* channels[2] = {buffers.In(0, 0), buffers.In(0, 1)};
                YPlaybackInfo transport;
                YAudioPluginInterface::ProcessBlock(&host, channels, channels, frames, transport);
                std::memcpy(buffers.Out(0, 0), channels[0], sizeof(float) * size_t(frames));
                std::memcpy(buffers.Out(0, 1), channels[1], sizeof(float) * size_t(frames));
            } else {
                buffers.Run(host);
            }
            const bool swapped = c.slots % 2 == 1;
            EXPECT_EQ(std::vector<float>(buffers.Out(0, 0), buffers.Out(0, 0) + frames), swapped ? right : left)
                << "block " << block;
            EXPECT_EQ(std::vector<float>(buffers.Out(0, 1), buffers.Out(0, 1) + frames), swapped ? left : right)
                << "block " << block;
        }
        // The first module on its own, in place.
        float a[kSetupBlock], b[kSetupBlock];
        for (int32_t i = 0; i < kSetupBlock; ++i) {
            a[i] = float(i);
            b[i] = float(100 + i);
        }
        float* channels[2] = {a, b};
        YPlaybackInfo transport;
        YAudioPluginInterface::ProcessBlock(first->module, channels, channels, kSetupBlock, transport);
        EXPECT_EQ(a[5], 105.0f);
        EXPECT_EQ(b[5], 5.0f);
        host.Shutdown();
    }
}

// A block that comes without host inputs reads silence where a step takes
// the host's inputs, not the buffers an earlier block gave: those may be
// gone, or be this block's outputs (a child told its inputs stand apart
// would then read what it has just written).
TEST(ModularRoad, ABlockWithoutInputsReadsSilenceNotAnEarlierBlocksBuffers) {
    constexpr int32_t kFrames = 64;
    struct Case {
        const char* module;
        bool earlierInPlace;     // the block before ran in place
        bool outputsWereInputs;  // this block's outputs are the earlier inputs
    } const cases[] = {
        {"Pass", false, false},
        {"Pass", false, true},
        {"Swap", false, true},
        {"Swap", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.module << (c.earlierInPlace ? ", in place" : ", apart")
                                          << (c.outputsWereInputs ? ", outputs were inputs" : ""));
        SwapHost host;
        host.Initialize();
        host.Configure(48000.0, 2, kFrames);
        host.Add(c.module, 0, 0);
        host.RebuildRouting(true);
        Buffers buffers(1, 1, host.GetBusStride(), kFrames);
        for (int32_t i = 0; i < kFrames; ++i) {
            buffers.In(0, 0)[i] = float(1 + i);
            buffers.In(0, 1)[i] = -float(1 + 2 * i);
        }
        YPlaybackInfo transport;
        float** earlier = buffers.inPointers.data();
        YAudioPluginInterface::ProcessBlock(&host, earlier, c.earlierInPlace ? earlier : buffers.outPointers.data(),
                                            kFrames, transport);
        float** outputs = c.outputsWereInputs ? earlier : buffers.outPointers.data();
        for (int32_t ch = 0; ch < 2; ++ch) {
            std::fill(outputs[ch], outputs[ch] + kFrames, c.outputsWereInputs ? outputs[ch][0] : 7.0f);
        }
        YAudioPluginInterface::ProcessBlock(&host, nullptr, outputs, kFrames, transport);
        for (int32_t ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(std::vector<float>(outputs[ch], outputs[ch] + kFrames), std::vector<float>(kFrames, 0.0f))
                << "channel " << ch;
        }
        host.Shutdown();
    }
}

// A bus that passes its host input by a late slot is delayed to keep up
// with it; once the host sends no inputs, what the delay holds comes out
// once and then silence, never the same audio going round again.
TEST(ModularRoad, AnAlignedInputBusFallsSilentWhenTheHostSendsNoInputs) {
    constexpr int32_t kFrames = 64;
    struct Case {
        const char* what;
        std::vector<Placement> slots;
        float delayed;  // the first block after the sound
    } const cases[] = {
        {"late beside a bus read further down", {{"Late", 0, 0}, {"Pass", 1, 1}}, 2.0f},
        {"two rows", {{"Late", 0, 0}, {"Pass", 1, 1}, {"Pass", 0, 1}}, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SwapHost host;
        host.Initialize();
        host.Configure(48000.0, 2, kFrames);
        Place(host, c.slots);
        ASSERT_EQ(host.GetLatency(), kFrames);
        Buffers buffers(1, 1, host.GetBusStride(), kFrames);
        for (int32_t ch = 0; ch < 2; ++ch) {
            std::fill(buffers.In(0, ch), buffers.In(0, ch) + kFrames, 1.0f);
        }
        buffers.Run(host);
        YPlaybackInfo transport;
        for (int32_t block = 0; block < 6; ++block) {
            YAudioPluginInterface::ProcessBlock(&host, nullptr, buffers.outPointers.data(), kFrames, transport);
            const float expected = block == 0 ? c.delayed : 0.0f;
            for (int32_t ch = 0; ch < 2; ++ch) {
                EXPECT_EQ(std::vector<float>(buffers.Out(0, ch), buffers.Out(0, ch) + kFrames),
                          std::vector<float>(kFrames, expected))
                    << "block " << block << ", channel " << ch;
            }
        }
        host.Shutdown();
    }
}

// A send that its bus's last writer puts straight into the output gives
// the bits of the copy out of the bus buffer, block by block, whatever the
// slot does meanwhile: muted, bypassed, skipped with DWB (whose bus must
// still hold its last block), DWB switched while bypassed, a feedback tap,
// host buffers in place. The road is taken where the case says.
TEST(ModularRoad, SendsWrittenByTheirSlotGiveTheBusBuffersBits) {
    using Slot = YAudioPluginModular::Processor;
    struct Case {
        const char* what;
        std::vector<Placement> slots;
        bool mix = false;
        int32_t outputs = 1;
        bool inPlace = false;
        // Applied to the last slot placed, before each block.
        std::function<void(Slot&, int32_t)> atBlock = {};
        bool taken = true;                                     // the first send is written by its slot
        std::function<void(std::vector<Slot*>&)> before = {};  // before the build
    };
    const auto dwbBypass = [](Slot& s, int32_t b) {
        s.dwb = 1;
        s.module->SetBypass(b >= 3 && b < 7 ? 1 : 0);
    };
    const Case cases[] = {
        {.what = "a late slot", .slots = {{"Late", 0, 0}}},
        {.what = "a late slot, in place", .slots = {{"Late", 0, 0}}, .inPlace = true},
        {.what = "mix mode: five more sends add to it", .slots = {{"Late", 0, 0}}, .mix = true},
        {.what = "beside a plain slot its aligner delays",
         .slots = {{"Pass", 1, 0}, {"Late", 0, 0}},
         .mix = true,
         .inPlace = true},
        {.what = "a plain slot whose bus a later row delays",
         .slots = {{"Pass", 0, 0}, {"Late", 1, 1}},
         .taken = false},
        {.what = "a late slot whose bus a slot further down reads",
         .slots = {{"Late", 0, 0}, {"Pass", 1, 1}},
         .taken = false,
         .before =
             [](std::vector<Slot*>& slots) {
                 slots[1]->inputIndex[0] = 0;
                 slots[1]->UpdateRouting(1);
             }},
        {.what = "the last of two late rows", .slots = {{"Late", 0, 0}, {"Pass", 0, 1}, {"Late", 0, 2}}},
        {.what = "a plain row after a late one", .slots = {{"Late", 0, 0}, {"Pass", 0, 1}}},
        {.what = "two outputs, mix mode", .slots = {{"Late", 0, 0}, {"Pass", 1, 0}}, .mix = true, .outputs = 2},
        {.what = "muted for a while",
         .slots = {{"Late", 0, 0}},
         .atBlock = [](Slot& s, int32_t b) { s.mute = b >= 2 && b < 5 ? 1 : 0; }},
        {.what = "bypassed, DWB off",
         .slots = {{"Late", 0, 0}},
         .atBlock = [](Slot& s, int32_t b) { s.module->SetBypass(b >= 2 && b < 8 ? 1 : 0); }},
        {.what = "skipped with DWB, then back", .slots = {{"Late", 0, 0}}, .mix = true, .atBlock = dwbBypass},
        {.what = "DWB switched while bypassed",
         .slots = {{"Late", 0, 0}},
         .atBlock =
             [](Slot& s, int32_t b) {
                 s.module->SetBypass(b >= 2 && b < 9 ? 1 : 0);
                 s.dwb = b >= 4 && b < 6 ? 1 : 0;
             }},
        {.what = "a feedback tap",
         .slots = {{"Late", 0, 0}},
         .atBlock = [](Slot& s, int32_t) { s.feedbackChannel = 2; }},
        // Its bus buffer is the one the first late row writes each block.
        {.what = "the last of two late rows, DWB and Bypass switched together",
         .slots = {{"Late", 0, 0}, {"Pass", 0, 1}, {"Late", 0, 2}},
         .atBlock =
             [](Slot& s, int32_t b) {
                 const bool skip = b >= 4 && b < 7;
                 s.dwb = skip ? 1 : 0;
                 s.module->SetBypass(skip ? 1 : 0);
             }},
    };
    constexpr int32_t kFrames = 128;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<float>> results;
        for (bool on : {true, false}) {
            YAudioPluginModular::SendsInPlaceOn().store(on);
            TestModularHost host;
            host.Initialize();
            host.Configure(48000.0, 2, kFrames, 1, c.outputs);
            host.SetInputMixMode(c.mix);
            std::vector<Slot*> slots;
            for (const Placement& p : c.slots) {
                slots.push_back(host.Add(p.name, p.column, p.row));
            }
            Slot* last = slots.back();
            if (c.before) {
                c.before(slots);
            }
            host.RebuildRouting(true);
            YAudioPluginModular::SendsInPlaceOn().store(true);
            ASSERT_GT(host.GetSendCount(), 0);
            EXPECT_EQ(host.GetSend(0).writtenBy >= 0, on && c.taken);
            Buffers buffers(1, c.outputs, host.GetBusStride(), kFrames);
            if (c.inPlace) {
                buffers.outPointers[0] = buffers.inPointers[0];
                buffers.outPointers[1] = buffers.inPointers[1];
            }
            std::vector<float> all;
            for (int32_t block = 0; block < 12; ++block) {
                if (c.atBlock) {
                    c.atBlock(*last, block);
                }
                for (int32_t i = 0; i < kFrames; ++i) {
                    buffers.In(0, 0)[i] = float(std::sin(0.05 * (block * kFrames + i)));
                    buffers.In(0, 1)[i] = float((i * 7 + block) % 23) * 0.03f - 0.3f;
                }
                buffers.Run(host);
                for (float* channel : buffers.outPointers) {
                    all.insert(all.end(), channel, channel + kFrames);
                }
            }
            results.push_back(all);
            host.Shutdown();
        }
        ASSERT_EQ(results[0].size(), results[1].size());
        for (size_t i = 0; i < results[0].size(); ++i) {
            ASSERT_EQ(std::memcmp(&results[0][i], &results[1][i], sizeof(float)), 0) << "sample " << i << " of the run";
        }
        EXPECT_NE(std::count(results[0].begin(), results[0].end(), 0.0f), int64_t(results[0].size()))
            << "the graph gave nothing out";
    }
}

// A slot whose module stands bypassed (switched on a block earlier,
// without a fade) is skipped once DWB is on, its bus buffer keeping what it
// held: the module's last block, the bypass alone. What
// the send then carries is either silence or the slot's last block heard,
// never a block from before it: a slot that wrote its send straight into
// the output left its bus buffer behind. Block lengths change as a host's
// may, and the block before the skip can be the shorter.
namespace {

// Every block its own level on both input channels, so a sample tells its
// block.
void FillWithBlockLevel(Buffers& buffers, int32_t block, int32_t frames) {
    for (int32_t ch = 0; ch < 2; ++ch) {
        for (int32_t i = 0; i < frames; ++i) buffers.In(0, ch)[i] = float(block + 1) + float(i) / 1024.0f;
    }
}

// A block not skipped is kept as the last one heard; a skipped block may
// sound only silence or that last block. `sounded` notes any sound.
::testing::AssertionResult HeardOrSilent(const Buffers& buffers, int32_t block, int32_t frames, bool skipped,
                                         std::vector<std::vector<float>>& heard, bool* sounded = nullptr) {
    for (int32_t ch = 0; ch < 2; ++ch) {
        const float* out = buffers.outPointers[size_t(ch)];
        if (!skipped) {
            heard[size_t(ch)].assign(out, out + frames);
            continue;
        }
        for (int32_t i = 0; i < frames; ++i) {
            const bool repeat = size_t(i) < heard[size_t(ch)].size() && out[i] == heard[size_t(ch)][size_t(i)];
            if (sounded != nullptr) *sounded = *sounded || out[i] != 0.0f;
            if (!(out[i] == 0.0f || repeat)) {
                return ::testing::AssertionFailure()
                       << "block " << block << " channel " << ch << " sample " << i << ": " << out[i];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(ModularRoad, ASlotSkippedWithDWBSendsNothingOlderThanItsLastBlock) {
    using Slot = YAudioPluginModular::Processor;
    struct Case {
        const char* what;
        // DWB and Bypass for block b.
        bool (*dwb)(int32_t);
        bool (*bypass)(int32_t);
        bool inPlace = false;
        std::vector<int32_t> frames = {128};  // per block, the last repeating
    };
    const auto skipped = [](int32_t b) { return b >= 6 && b < 9; };
    const Case cases[] = {
        {.what = "DWB alone earlier, then both together",
         .dwb = [](int32_t b) { return b < 3 || (b >= 6 && b < 9); },
         .bypass = [](int32_t b) { return b >= 5 && b < 9; }},
        {.what = "bypassed alone earlier, then both together",
         .dwb = [](int32_t b) { return b >= 6 && b < 9; },
         .bypass = [](int32_t b) { return (b >= 1 && b < 3) || (b >= 5 && b < 9); }},
        {.what = "host buffers in place",
         .dwb = [](int32_t b) { return b < 3 || (b >= 6 && b < 9); },
         .bypass = [](int32_t b) { return b >= 5 && b < 9; },
         .inPlace = true},
        {.what = "shorter blocks before the skip",
         .dwb = [](int32_t b) { return b < 3 || (b >= 6 && b < 9); },
         .bypass = [](int32_t b) { return b >= 5 && b < 9; },
         .frames = {128, 128, 128, 32, 32, 32, 128}},
        {.what = "DWB on throughout, bypassed later",
         .dwb = [](int32_t) { return true; },
         .bypass = [](int32_t b) { return b >= 5 && b < 9; }},
        // Its bus buffer holds the short block, and past it an older one.
        {.what = "DWB on throughout, shorter blocks before the skip",
         .dwb = [](int32_t) { return true; },
         .bypass = [](int32_t b) { return b >= 5 && b < 9; },
         .frames = {128, 128, 128, 32, 32, 32, 64, 128}},
    };
    constexpr int32_t kMaxFrames = 128;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestModularHost host;
        host.Initialize();
        host.Configure(48000.0, 2, kMaxFrames);
        Slot* slot = host.Add("Late", 0, 0);
        slot->module->Globals().smartBypass = 0;  // its bypass without a fade
        host.RebuildRouting(true);
        Buffers buffers(1, 1, host.GetBusStride(), kMaxFrames);
        if (c.inPlace) {
            buffers.outPointers[0] = buffers.inPointers[0];
            buffers.outPointers[1] = buffers.inPointers[1];
        }
        std::vector<std::vector<float>> heard(2);  // the last block not skipped
        for (int32_t block = 0; block < 12; ++block) {
            const int32_t frames = c.frames[std::min(size_t(block), c.frames.size() - 1)];
            buffers.frames = frames;
            slot->dwb = c.dwb(block) ? 1 : 0;
            slot->module->SetBypass(c.bypass(block) ? 1 : 0);
            FillWithBlockLevel(buffers, block, frames);
            buffers.Run(host);
            ASSERT_TRUE(HeardOrSilent(buffers, block, frames, skipped(block), heard));
        }
        host.Shutdown();
    }
}

// One host whose graph grows between blocks: each rebuild lists the buses
// its rows now delay (a bus delayed only once a late slot joins its row, a
// row whose buses all come out aligned), and an impulse in the next block
// leaves at the new graph latency, the buses summed.
TEST(ModularRoad, ARebuildBetweenBlocksAlignsTheBusesItsRowsNowDelay) {
    struct Phase {
        const char* what;
        Placement added;
        int32_t latency;
        float height;
    };
    const Phase phases[] = {
        {"two plain slots", {"Pass", 1, 0}, 0, 2.0f},
        {"a late slot below one: the other bus is delayed", {"Late", 0, 1}, 64, 2.0f},
        {"a late slot below the other too: nothing to delay", {"Late", 1, 1}, 64, 2.0f},
        {"a late row above: both rows delay", {"Late", 2, 0}, 128, 3.0f},
    };
    constexpr int32_t kFrames = 512;
    TestModularHost host;
    host.Initialize();
    host.Configure(48000.0, 2, kFrames);
    host.Add("Pass", 0, 0);
    Buffers buffers(1, 1, host.GetBusStride(), kFrames);
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.what);
        auto* slot = host.Add(phase.added.name, phase.added.column, phase.added.row);
        if (phase.added.column == 2) {
            // Reads bus 0, so its own bus carries what the other two sum.
            slot->inputIndex[0] = 0;
        }
        host.RebuildRouting(phase.added.column == 2);
        ASSERT_EQ(host.GetGraphLatency(), phase.latency);
        for (int32_t block = 0; block < 2; ++block) {
            for (int32_t ch = 0; ch < 2; ++ch) {
                std::fill(buffers.in[size_t(ch)].begin(), buffers.in[size_t(ch)].end(), 0.0f);
                buffers.In(0, ch)[3] = block == 0 ? 1.0f : 0.0f;
            }
            buffers.Run(host);
            if (block == 0) {
                for (int32_t ch = 0; ch < 2; ++ch) {
                    const auto [at, value] = Impulse(buffers.Out(0, ch), kFrames);
                    EXPECT_EQ(at, 3 + phase.latency) << "channel " << ch;
                    EXPECT_FLOAT_EQ(value, phase.height) << "channel " << ch;
                }
            }
        }
    }
    host.Shutdown();
}

// A row's aligner delays the buses beside its latest slot. While the slot
// the aligner runs after is skipped with DWB, the other buses of its row are
// still delayed: an impulse on them leaves at the graph latency, once.
TEST(ModularRoad, AlignedBusesStayDelayedWhileTheRowsLastSlotIsSkipped) {
    using Slot = YAudioPluginModular::Processor;
    struct Case {
        const char* what;
        std::vector<Placement> slots;
        int32_t skipped;  // index into slots
        int32_t latency;
        float height;  // the columns that still pass the impulse
    };
    const Case cases[] = {
        {"plain beside late, the late one skipped", {{"Pass", 0, 0}, {"Late", 1, 0}}, 1, 64, 1.0f},
        {"two plain beside late, the late one skipped", {{"Pass", 0, 0}, {"Pass", 1, 0}, {"Late", 2, 0}}, 2, 64, 2.0f},
        {"a later row, its late slot skipped", {{"Pass", 0, 0}, {"Pass", 0, 1}, {"Late", 1, 1}}, 2, 64, 1.0f},
    };
    constexpr int32_t kFrames = 32;
    constexpr int32_t kBlocks = 8;
    constexpr int32_t kAt = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestModularHost host;
        host.Initialize();
        host.Configure(48000.0, 2, kFrames);
        const std::vector<Slot*> slots = Place(host, c.slots);
        ASSERT_EQ(host.GetGraphLatency(), c.latency);
        Buffers buffers(1, 1, host.GetBusStride(), kFrames);
        std::vector<std::vector<float>> heard(2);
        for (int32_t block = 0; block < kBlocks; ++block) {
            // Bypassed (without a fade) from the block after the impulse
            // went in and skipped from the next, so its held block is
            // silence and the impulse only goes round the buses beside it.
            Slot* late = slots[size_t(c.skipped)];
            late->module->Globals().smartBypass = 0;
            late->dwb = block >= 1 ? 1 : 0;
            late->module->SetBypass(block >= 1 ? 1 : 0);
            for (int32_t ch = 0; ch < 2; ++ch) {
                std::fill(buffers.In(0, ch), buffers.In(0, ch) + kFrames, 0.0f);
                if (block == 0) {
                    buffers.In(0, ch)[kAt] = 1.0f;
                }
            }
            buffers.Run(host);
            for (int32_t ch = 0; ch < 2; ++ch) {
                heard[size_t(ch)].insert(heard[size_t(ch)].end(), buffers.Out(0, ch), buffers.Out(0, ch) + kFrames);
            }
        }
        for (int32_t ch = 0; ch < 2; ++ch) {
            const auto [at, value] = Impulse(heard[size_t(ch)].data(), kFrames * kBlocks);
            EXPECT_EQ(at, kAt + c.latency) << "channel " << ch;
            EXPECT_FLOAT_EQ(value, c.height) << "channel " << ch;
        }
        host.Shutdown();
    }
}

// A slot whose bus its row's aligner delays, skipped with DWB after shorter
// blocks (its module bypassed, without a fade, a block before), holds its last block and silence past it, as a slot the
// aligner leaves alone does; the late slot beside it is muted so only its bus is heard.
TEST(ModularRoad, ASlotItsRowDelaysSkippedWithDWBSendsNothingOlderThanItsLastBlock) {
    using Slot = YAudioPluginModular::Processor;
    struct Case {
        const char* what;
        std::vector<int32_t> frames;  // per block, the last repeating
    };
    const Case cases[] = {
        {"blocks of one length", {128}},
        {"shorter blocks before the skip", {128, 128, 128, 32, 32, 32, 128}},
        {"shorter blocks, then longer ones step by step", {128, 128, 128, 32, 32, 32, 64, 128}},
    };
    const auto skipped = [](int32_t b) { return b >= 6 && b < 9; };
    constexpr int32_t kMaxFrames = 128;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestModularHost host;
        host.Initialize();
        host.Configure(48000.0, 2, kMaxFrames);
        Slot* late = host.Add("Late", 0, 0);
        Slot* plain = host.Add("Pass", 1, 0);
        late->mute = 1;
        plain->module->Globals().smartBypass = 0;
        host.RebuildRouting(true);
        ASSERT_EQ(host.GetGraphLatency(), 64);
        Buffers buffers(1, 1, host.GetBusStride(), kMaxFrames);
        std::vector<std::vector<float>> heard(2);  // the last block not skipped
        bool sounded = false;
        for (int32_t block = 0; block < 12; ++block) {
            const int32_t frames = c.frames[std::min(size_t(block), c.frames.size() - 1)];
            buffers.frames = frames;
            plain->dwb = skipped(block) ? 1 : 0;
            plain->module->SetBypass(skipped(block) || skipped(block + 1) ? 1 : 0);
            FillWithBlockLevel(buffers, block, frames);
            buffers.Run(host);
            ASSERT_TRUE(HeardOrSilent(buffers, block, frames, skipped(block), heard, &sounded));
        }
        EXPECT_TRUE(sounded) << "the held block was never heard";
        host.Shutdown();
    }
}

// A slot takes its block's transport from the record its host resolved
// instead of filling it again: over host blocks that report everything,
// nothing, a position moved below zero, a jump, a new signature or a
// stopped transport, the slot's record is field for field that of the same
// module called directly with the host's record, and the slot's flags
// follow its own last position (a slot that sat out a block sees the jump).
TEST(ModularRoad, ASlotsTransportIsTheModuleCalledWithItsHostsRecord) {
    constexpr int32_t kFrames = 64;
    struct Block {
        const char* what;
        YPlaybackInfo transport;
        bool slotRuns;
    };
    const auto info = [](double tempo, double ppq, int64_t sample, uint8_t flags, int32_t numerator = 4) {
        YPlaybackInfo t;
        t.tempo = tempo;
        t.ppqPosition = ppq;
        t.samplePosition = sample;
        t.numerator = numerator;
        t.flags = flags;
        return t;
    };
    constexpr uint8_t kPlaying = YPlaybackInfo::kPlaying;
    const Block blocks[] = {
        {"nothing reported", YPlaybackInfo(), true},
        {"nothing again", YPlaybackInfo(), true},
        {"playing from the start", info(120.0, 0.0, 0, kPlaying), true},
        {"playing on", info(120.0, 0.08, 64, kPlaying), true},
        {"moved below zero", info(120.0, -0.5, -2000, kPlaying | YPlaybackInfo::kPositionValid), true},
        {"a jump", info(90.0, 40.0, 96000, kPlaying | YPlaybackInfo::kJumped), true},
        {"a jump the slot sits out", info(90.0, 80.0, 192000, kPlaying), false},
        {"on after it", info(90.0, 80.05, 192064, kPlaying), true},
        {"seven eight", info(90.0, 80.1, 192128, kPlaying, 7), true},
        {"stopped", info(90.0, 80.1, 192128, 0), true},
        {"stopped, unreported", YPlaybackInfo(), true},
        {"the host says it changed", info(-1.0, 81.0, -1, YPlaybackInfo::kTransportChanged), true},
    };
    TestModularHost host;
    host.Initialize();
    host.Configure(48000.0, 2, kFrames);
    auto* slot = host.Add("Pass", 0, 0);
    host.RebuildRouting(true);
    std::unique_ptr<YAudioPlugin> alone(TestModularHost::CreatePass<0, 1>(lh::test::ModularInfo()));
    alone->Initialize();
    alone->SetSampleRate(48000.0);
    alone->SetChannelCount(2);
    alone->SetHostMaxBlockSize(kFrames);
    alone->Setup();
    Buffers hostBuffers(1, 1, host.GetBusStride(), kFrames);
    Buffers aloneBuffers(1, 1, alone->GetBusStride(), kFrames);
    // A sounding input: neither falls asleep.
    for (Buffers* buffers : {&hostBuffers, &aloneBuffers}) {
        for (auto& channel : buffers->in) {
            std::fill(channel.begin(), channel.end(), 0.25f);
        }
    }
    // Bypassed without a fade a block before it sits one out, so that its
    // slot skips it there.
    slot->module->Globals().smartBypass = 0;
    for (const Block& b : blocks) {
        SCOPED_TRACE(b.what);
        slot->mute = 0;
        // A slot that sits out a block keeps its last record.
        const bool sitsOutNext = &b + 1 != std::end(blocks) && !(&b + 1)->slotRuns;
        slot->dwb = b.slotRuns ? 0 : 1;
        host.GetSlot(0)->module->SetBypass(b.slotRuns && !sitsOutNext ? 0 : 1);
        YAudioPluginInterface::ProcessBlock(&host, hostBuffers.inPointers.data(), hostBuffers.outPointers.data(),
                                            kFrames, b.transport);
        if (!b.slotRuns) {
            continue;
        }
        YAudioPluginInterface::ProcessBlock(alone.get(), aloneBuffers.inPointers.data(),
                                            aloneBuffers.outPointers.data(), kFrames, host.GetPlaybackInfo());
        const YPlaybackInfo& got = slot->module->GetPlaybackInfo();
        const YPlaybackInfo& want = alone->GetPlaybackInfo();
        EXPECT_EQ(std::memcmp(&got.tempo, &want.tempo, sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(&got.ppqPosition, &want.ppqPosition, sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(&got.barStartPosition, &want.barStartPosition, sizeof(double)), 0);
        EXPECT_EQ(got.samplePosition, want.samplePosition);
        EXPECT_EQ(got.numerator, want.numerator);
        EXPECT_EQ(got.denominator, want.denominator);
        EXPECT_EQ(int32_t(got.flags), int32_t(want.flags));
    }
    EXPECT_NE(slot->module->GetPlaybackInfo().flags & YPlaybackInfo::kTransportChanged, 0);
    alone->Shutdown();
    host.Shutdown();
}

// A host nested two deep is set up under its top host's locks. A change
// made that way (its routing rebuilt, loudness matching taken up from its
// option) reaches its next block on the express road as on the general
// one: the two trees give the same output bits, block by block.
TEST(ModularRoad, ADeepHostSetUpUnderItsTopsLocksLeavesTheExpressRoad) {
    struct Tree {
        explicit Tree(bool express) {
            host.Initialize();
            host.Configure(48000.0, 2, 256);
            middle = static_cast<TestModularHost*>(host.Add("Nest", 0, 0)->module);
            deep = static_cast<TestModularHost*>(middle->Add("Nest", 0, 0)->module);
            deep->ModuleOf(deep->Add("Pass", 0, 0)).gain = 0.25f;
            for (TestModularHost* h : {deep, middle, &host}) {
                h->RebuildRouting(true);
            }
            deep->SetExpressRoad(express);
        }
        TestModularHost host;
        TestModularHost* middle = nullptr;
        TestModularHost* deep = nullptr;
        Buffers buffers{1, 1, 2, 256};
    };
    Tree express(true);
    Tree general(false);
    for (int32_t block = 0; block < 64; ++block) {
        SCOPED_TRACE(block);
        for (Tree* tree : {&express, &general}) {
            if (block == 4) {
                tree->deep->Globals().agc = 1;
            }
            if (block == 6) {
                tree->deep->RebuildRouting(true);
            }
            for (int32_t c = 0; c < 2; ++c) {
                for (int32_t i = 0; i < 256; ++i) {
                    tree->buffers.In(0, c)[i] = 0.5f * float(std::sin(0.01 * (block * 256 + i) + c));
                }
            }
            tree->buffers.Run(tree->host);
        }
        for (int32_t c = 0; c < 2; ++c) {
            ASSERT_EQ(std::memcmp(express.buffers.Out(0, c), general.buffers.Out(0, c), 256 * sizeof(float)), 0) << c;
        }
    }
    EXPECT_GT(express.deep->GetExpressBlockCount(), 0);
    for (Tree* tree : {&express, &general}) {
        tree->host.Shutdown();
    }
}
