#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/plugin/modular/ModularHost.h"

namespace {

using lh::test::Buffers;
using lh::test::TestModularHost;

// --- one slot's routing computation -----------------------------------------

TEST(ModularRouting, ASlotsMasksFollowItsIndexesOrItsIndexesItsMasks) {
    struct Case {
        const char* what;
        const char* module;
        int32_t lanes;
        int32_t lane;
        std::vector<int32_t> inputIndex;  // set before the computation
        uint64_t maskIn;                  // set before (any-input modules)
        uint64_t maskInSteal;
        uint64_t expectMaskIn;
        std::vector<int32_t> expectIndex;  // any-input modules
        std::vector<uint8_t> expectSteal;
    };
    const Case cases[] = {
        {"side-chain unset reads the main lane", "Side", 6, 3, {-1, -1}, 0, 0, 8, {}, {}},
        {"side-chain on lane 0", "Side", 6, 3, {-1, 0}, 0, 0, 9, {}, {}},
        {"a negative index is the own lane", "Pass", 6, 2, {-5}, 0, 0, 4, {}, {}},
        {"any input, 1022 with steal 2",
         "Any",
         16,
         0,
         {},
         1022,
         2,
         1022,
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         {1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"masks are cut to the lanes", "Any", 6, 0, {}, 0xFF01, 0xFF00, 1, {0}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestModularHost host(c.lanes);
        host.Initialize();
        auto* slot = host.Add(c.module, c.lane, 0);
        for (size_t k = 0; k < c.inputIndex.size(); ++k) {
            slot->inputIndex[int32_t(k)] = c.inputIndex[k];
        }
        if (c.maskIn != 0) {
            slot->maskIn = c.maskIn;
            slot->maskInSteal = c.maskInSteal;
        }
        slot->UpdateRouting(c.lane);
        EXPECT_EQ(slot->maskIn, c.expectMaskIn);
        if (!c.expectIndex.empty()) {
            ASSERT_EQ(slot->inputCount, int32_t(c.expectIndex.size()));
            for (size_t k = 0; k < c.expectIndex.size(); ++k) {
                EXPECT_EQ(slot->inputIndex[int32_t(k)], c.expectIndex[k]);
                EXPECT_EQ(slot->inputSteal[int32_t(k)], c.expectSteal[k]);
            }
        }
        host.Shutdown();
    }
}

TEST(ModularRouting, OutputsRunFromTheOwnLaneAndWrapToLaneZero) {
    TestModularHost host;
    host.Initialize();
    auto* slot = host.Add("Pass", 5, 0);
    slot->outputCount = 2;
    slot->UpdateRouting(5);
    EXPECT_EQ(slot->outputIndex[0], 5);
    EXPECT_EQ(slot->outputIndex[1], 0);
    EXPECT_EQ(slot->maskOut, (uint64_t(1) << 5) | 1);
    host.Shutdown();
}

// --- the graph build ----------------------------------------------------------------

struct Graph {
    explicit Graph(int32_t inputs = 1, int32_t outputs = 1) {
        host.Initialize();
        host.Configure(48000.0, 2, 256, inputs, outputs);
    }
    ~Graph() { host.Shutdown(); }
    TestModularHost host;
};

TEST(ModularRouting, ALoneSlotWithoutLatencyReadsAndWritesTheHostsChannels) {
    Graph g;
    g.host.Add("Pass", 0, 0);
    g.host.RebuildRouting(true);
    ASSERT_EQ(g.host.GetStepCount(), 1);
    const auto& step = g.host.GetStep(0);
    EXPECT_EQ(step.inputMap[0], 0);
    EXPECT_EQ(step.inputMap[1], 1);
    EXPECT_EQ(step.outputMap[0], 0);
    EXPECT_EQ(step.outputMap[1], 1);
    EXPECT_EQ(g.host.GetSendCount(), 0);
    EXPECT_FALSE(g.host.GetPassFlag(0));
    EXPECT_FALSE(g.host.GetClearOutputs());
}

TEST(ModularRouting, ALateSlotReachesTheOutputBySendsWhoseBusesFollowTheMixMode) {
    for (bool mix : {false, true}) {
        SCOPED_TRACE(mix);
        Graph g;
        g.host.SetInputMixMode(mix);
        g.host.Add("Late", 0, 0);
        g.host.RebuildRouting(true);
        EXPECT_EQ(g.host.GetGraphLatency(), 64);
        EXPECT_TRUE(g.host.GetClearOutputs());
        EXPECT_EQ(g.host.GetStep(0).outputMap[0], -1);
        // Mix mode on: the five other buses leave as delayed copies of the
        // input; off: only the slot's bus leaves.
        ASSERT_EQ(g.host.GetSendCount(), mix ? 6 : 1);
        EXPECT_EQ(g.host.GetSend(0).bus, 0);
        EXPECT_NE(g.host.GetStep(0).aligner, nullptr);

        Buffers buffers(1, 1, g.host.GetBusStride(), 256);
        buffers.In(0, 0)[0] = 1.0f;
        buffers.Run(g.host);
        EXPECT_FLOAT_EQ(buffers.Out(0, 0)[64], mix ? 6.0f : 1.0f);
        EXPECT_EQ(buffers.Out(0, 0)[0], 0.0f);
    }
}

TEST(ModularRouting, RowsReadTheHalfTheRowAboveWrote) {
    Graph g;
    g.host.Add("Pass", 0, 0);
    g.host.Add("Pass", 0, 1);
    g.host.RebuildRouting(true);
    ASSERT_EQ(g.host.GetStepCount(), 2);
    EXPECT_EQ(g.host.GetStep(1).inputHalf[0], g.host.GetStep(0).outputHalf[0]);
    EXPECT_EQ(g.host.GetStep(1).inputMap[0], -1);
}

TEST(ModularRouting, SlotsWhoseOutputsNobodyNeedsGetNoStep) {
    Graph g;
    g.host.SetBusEnabled(2, false);
    g.host.Add("Pass", 2, 0);
    g.host.Add("Pass", 0, 0);
    g.host.RebuildRouting(true);
    ASSERT_EQ(g.host.GetStepCount(), 1);
    EXPECT_EQ(g.host.GetStepSlot(0), g.host.GetSlotAt(0, 0));
}

TEST(ModularRouting, AllSlotsDisabledPassTheInputThrough) {
    Graph g;
    auto* slot = g.host.Add("Late", 0, 0);
    g.host.Add("Pass", 1, 0);
    *slot->EnabledItem().GetTarget() = 0;
    *g.host.GetSlotAt(1, 0)->EnabledItem().GetTarget() = 0;
    g.host.RebuildRouting(true);
    EXPECT_EQ(g.host.GetStepCount(), 0);
    for (int32_t b = 0; b < g.host.GetBusCount(); ++b) {
        EXPECT_TRUE(g.host.GetPassFlag(b));
    }
    Buffers buffers(1, 1, g.host.GetBusStride(), 256);
    buffers.In(0, 1)[9] = 0.25f;
    buffers.Run(g.host);
    EXPECT_EQ(buffers.Out(0, 1)[9], 0.25f);
}

// The routing pass opens a module's MIDI input by its slot's settings: the
// channel filter and the note range, or closed when the input is off.
TEST(ModularRouting, AModulesMIDIInputFollowsItsSlotsChannelAndNoteRange) {
    struct Case {
        uint8_t enabled;
        int32_t channel;  // 0: every channel, else 1..16
        int32_t noteMin, noteMax;
        int32_t askChannel, askNote;  // channel 0..15
        bool accepted;
    };
    const Case cases[] = {
        {1, 0, 0, 127, 9, 60, true},  {1, 0, 36, 48, 0, 35, false}, {1, 0, 36, 48, 0, 36, true},
        {1, 0, 36, 48, 0, 48, true},  {1, 0, 36, 48, 0, 49, false}, {1, 3, 0, 127, 2, 60, true},
        {1, 3, 0, 127, 3, 60, false}, {0, 0, 0, 127, 0, 60, false},
    };
    for (const Case& c : cases) {
        Graph g;
        auto* slot = g.host.Add("Pass", 0, 0);
        slot->enableMIDIInput = c.enabled;
        slot->midiChannel = c.channel;
        slot->noteMin = c.noteMin;
        slot->noteMax = c.noteMax;
        g.host.RebuildRouting(true);
        EXPECT_EQ(slot->module->ReceivesNote(c.askChannel, c.askNote), c.accepted)
            << "channel " << c.channel << ", notes " << c.noteMin << ".." << c.noteMax << ": " << c.askChannel << "/"
            << c.askNote;
    }
}

TEST(ModularRouting, WithASideChainTheUpperBusesCarryIt) {
    Graph g(2, 1);
    g.host.SetGraphInputCount(2);
    g.host.Add("Pass", 4, 0);
    g.host.Add("Pass", 2, 0);
    g.host.RebuildRouting(true);
    const int32_t stride = g.host.GetBusStride();
    ASSERT_EQ(g.host.GetStepCount(), 2);
    EXPECT_EQ(g.host.GetStep(0).inputMap[0], 0);       // column 2: the main input
    EXPECT_EQ(g.host.GetStep(1).inputMap[0], stride);  // column 4: the side-chain
}

// With a side-chain, a row with latency copies each bus's own input into
// its aligner: buses 3 and up get the side-chain, not the main input.
TEST(ModularRouting, AlignersDelayEachBusesOwnInput) {
    Graph g(2, 1);
    g.host.SetGraphInputCount(2);
    for (int32_t b : {1, 2, 3, 5}) {
        g.host.SetBusEnabled(b, false);
    }
    g.host.Add("Late", 0, 0);
    g.host.Add("Pass", 4, 1);
    g.host.RebuildRouting(true);
    EXPECT_EQ(g.host.GetGraphLatency(), 64);
    Buffers buffers(2, 1, g.host.GetBusStride(), 256);
    buffers.In(1, 0)[5] = 1.0f;  // side-chain only; the main input is silent
    buffers.Run(g.host);
    EXPECT_FLOAT_EQ(buffers.Out(0, 0)[69], 1.0f);
    EXPECT_EQ(buffers.Out(0, 0)[5], 0.0f);
}

// A bus without an output bus of its own leaves as a send to bus j mod the
// output count; nothing writes past the host's two output buses. Behind a
// slot with latency, where every output starts empty and the sends write
// them, it leaves aligned with the row.
TEST(ModularRouting, ABusBeyondTheOutputsLeavesAsASend) {
    struct Case {
        const char* what;
        bool late;  // a slot with latency on bus 0 of the same row
        int32_t delay;
    };
    const Case cases[] = {{"no latency", false, 0}, {"behind a slot with latency", true, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graph g(1, 2);
        if (c.late) {
            g.host.Add("Late", 0, 0);
        }
        g.host.Add("Pass", 3, 0);
        g.host.RebuildRouting(true);
        EXPECT_EQ(g.host.GetGraphLatency(), c.delay);
        EXPECT_EQ(g.host.RunsStepsThenSends(), c.late);
        int32_t found = 0;
        for (int32_t i = 0; i < g.host.GetSendCount(); ++i) {
            if (g.host.GetSend(i).bus == 3) {
                EXPECT_EQ(g.host.GetSend(i).output, 1);
                ++found;
            }
        }
        EXPECT_EQ(found, 1);
        EXPECT_EQ(g.host.GetStep(c.late ? 1 : 0).outputMap[0], -1);
        Buffers buffers(1, 2, g.host.GetBusStride(), 256);
        buffers.In(0, 0)[2] = 0.5f;
        buffers.Run(g.host);
        EXPECT_FLOAT_EQ(buffers.Out(1, 0)[2 + c.delay], 0.5f);
        EXPECT_EQ(buffers.Out(0, 0)[2], 0.0f);
        if (c.late) {
            EXPECT_EQ(buffers.Out(1, 0)[2], 0.0f);
            EXPECT_FLOAT_EQ(buffers.Out(0, 0)[2 + c.delay], 0.5f);
        }
    }
}

// Slots tapping one feedback channel sum their taps within a block, and
// each block starts the channel again, blocks of the same length too: side
// by side, in one column (whose steps alone write the outputs), alone, and
// with the host's shortcuts off.
TEST(ModularRouting, TwoSlotsFeedingOneFeedbackChannelSumWithinABlock) {
    struct Case {
        const char* what;
        int32_t column;  // of the second slot, at row column == 0 ? 1 : 0; -1: none
        bool direct;
        float tapped;  // every sample of the channel's first channel
    };
    const Case cases[] = {
        {"two columns", 1, true, 0.25f * 1.5f},
        {"one column", 0, true, 0.25f * 1.5f},
        {"one column, the shortcuts off", 0, false, 0.25f * 1.5f},
        {"one slot", -1, true, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Graph g;
        g.host.SetDirectSteps(c.direct);
        auto* a = g.host.Add("Pass", 0, 0);
        a->feedbackChannel = 5;
        if (c.column >= 0) {
            auto* b = g.host.Add("Pass", c.column, c.column == 0 ? 1 : 0);
            b->feedbackChannel = 5;
            b->feedbackGain = 0.5;
        }
        g.host.RebuildRouting(true);
        Buffers buffers(1, 1, g.host.GetBusStride(), 256);
        for (int32_t block = 0; block < 3; ++block) {
            std::fill(buffers.in[0].begin(), buffers.in[0].end(), 0.25f);
            buffers.Run(g.host);
            const auto& channel = g.host.GetFeedbackChannels()[5];
            ASSERT_EQ(channel.sampleCount, 256);
            EXPECT_EQ(channel.channelCount, 2);
            // It never grows over blocks.
            EXPECT_FLOAT_EQ(g.host.GetFeedbackChannels()[5].Channel(0)[100], c.tapped) << "block " << block;
        }
    }
}

TEST(ModularRouting, ModulatorsTakeAFeedbackChannelOncePerBlockWithinItsChannels) {
    Graph g;
    auto* a = g.host.Add("Pass", 0, 0);
    a->feedbackChannel = 5;
    g.host.RebuildRouting(true);
    Buffers buffers(1, 1, g.host.GetBusStride(), 256);
    std::fill(buffers.in[0].begin(), buffers.in[0].end(), 0.25f);
    buffers.Run(g.host);
    const YLFOBlockContext context = g.host.MakeModulatorContext();
    ASSERT_NE(context.takeFeedback, nullptr);
    const float* channels[2] = {nullptr, nullptr};
    int32_t count = -1;
    // One pointer asked for: one given, though the channel holds two.
    EXPECT_EQ(context.takeFeedback(context.owner, 5, channels, 1, count), 256);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(channels[0], g.host.GetFeedbackChannels()[5].Channel(0));
    EXPECT_FLOAT_EQ(channels[0][100], 0.25f);
    EXPECT_EQ(channels[1], nullptr);
    // The block consumed it; a channel the host does not have gives nothing.
    EXPECT_EQ(context.takeFeedback(context.owner, 5, channels, 2, count), 0);
    EXPECT_EQ(context.takeFeedback(context.owner, 16, channels, 2, count), 0);
    EXPECT_EQ(count, 0);
    buffers.Run(g.host);
    EXPECT_EQ(context.takeFeedback(context.owner, 5, channels, 2, count), 256);
    EXPECT_EQ(count, 2);
}

// UpdateRouting never waits for a busy processing lock: it answers false
// and leaves the graph as it was.
TEST(ModularRouting, UpdateRoutingGivesUpWhileAnotherThreadHoldsTheLocks) {
    Graph g;
    g.host.Add("Pass", 0, 0);
    g.host.RebuildRouting(true);
    const uint32_t version = g.host.GetSnapshotVersion();
    std::atomic<int> stage{0};
    std::thread holder([&] {
        YPluginSetupLock hold(g.host, false);
        stage = 1;
        while (stage.load() != 2) {
            std::this_thread::yield();
        }
    });
    while (stage.load() != 1) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(g.host.UpdateRouting());
    EXPECT_EQ(g.host.GetSnapshotVersion(), version);
    stage = 2;
    holder.join();
    EXPECT_TRUE(g.host.UpdateRouting());
    EXPECT_EQ(g.host.GetSnapshotVersion(), version + 1);
}

}  // namespace
