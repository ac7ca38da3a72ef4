#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/plugin/core/RoadPlugin.h"

using lh::test::RoadPlugin;

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 64;
constexpr int32_t kBlocks = 48;

// A module that writes its outputs first and then adds half its side-chain
// to them: when a side-chain input is also an output, reading it after the
// write shows whether the road kept a copy.
class SideChainReader : public RoadPlugin {
public:
    explicit SideChainReader(int32_t maxChannels) : RoadPlugin(maxChannels) {}

    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        const int32_t stride = GetBusStride();
        for (int32_t c = 0; c < GetProcessedChannelCount(); ++c) {
            const float* in = inputs != nullptr ? inputs[c] : nullptr;
            for (int32_t i = 0; i < frames; ++i) {
                outputs[c][i] = in != nullptr ? 0.75f * in[i] + 0.125f : 0.125f;
            }
        }
        if (inputs == nullptr || GetInputBusCount() < 2) {
            return;
        }
        for (int32_t c = 0; c < GetProcessedChannelCount(); ++c) {
            if (const float* side = inputs[stride + c]) {
                for (int32_t i = 0; i < frames; ++i) {
                    outputs[c][i] += 0.5f * side[i];
                }
            }
        }
    }
};

enum class Layout {
    kInPlace,         // the outputs are the main inputs: the road must copy
    kSeparate,        // every channel its own buffer
    kSideChainAlias,  // the side-chain bus is the output bus
    kShiftedOverlap,  // each output starts a few samples into its input
    kInterleaved,     // apart, but inputs and outputs alternate in memory
    kShiftedBack,     // each output starts a few samples before its input
    kTouching,        // each output starts at its input's last sample
    kAdjacent,        // each output starts just past its input's last sample
    kCrossed,         // each output starts a few samples into the next channel's input
};

// The signal a host channel carries at a sample.
float Signal(int32_t bus, int32_t channel, int64_t at) {
    return float(std::sin(0.01 * double(at) * double(1 + channel + 3 * bus))) * (bus == 0 ? 1.0f : 0.5f) +
           0.0625f * float(channel);
}

struct Outcome {
    std::vector<float> output;  // every block's outputs, channel after channel
    bool inputsKept = true;     // the host's main inputs held their samples
};

// Blocks through the whole frame, bypass switched on early and off again
// half way through its fade, so both fades, the fully bypassed blocks and
// the dry line are crossed; or, with bypassOff past the last block, on from
// then to the end, long past its fade.
// A latency of laterLatency (when not negative) is set up before block 10.
Outcome RunBlocks(int32_t mode, int32_t channels, int32_t latency, Layout layout, int32_t bypassOff = 20,
                  int32_t blocks = kBlocks, int32_t laterLatency = -1) {
    SideChainReader plugin(8);
    plugin.latency = latency;
    plugin.SetInputBuses(2);
    plugin.Initialize();
    plugin.Configure(kRate, channels, mode);
    const int32_t stride = plugin.GetBusStride();

    std::vector<std::vector<float>> main(stride, std::vector<float>(kBlock));
    std::vector<std::vector<float>> side(stride, std::vector<float>(kBlock));
    std::vector<std::vector<float>> out(stride, std::vector<float>(kBlock));
    // One buffer for the layouts that place channels relative to each
    // other: room for an input and an output per channel, side by side.
    constexpr int32_t kShift = 3;
    std::vector<float> shared(size_t(stride) * 2 * (kBlock + kShift));
    std::vector<float*> inputs(size_t(2 * stride), nullptr);
    std::vector<float*> outputs(size_t(stride), nullptr);
    for (int32_t c = 0; c < stride; ++c) {
        inputs[c] = main[c].data();
        outputs[c] = layout == Layout::kInPlace ? main[c].data() : out[c].data();
        float* pair = shared.data() + size_t(c) * 2 * (kBlock + kShift);
        if (layout == Layout::kShiftedOverlap) {
            inputs[c] = pair;
            outputs[c] = pair + kShift;
        } else if (layout == Layout::kInterleaved) {
            inputs[c] = pair;
            outputs[c] = pair + kBlock + kShift;
        } else if (layout == Layout::kShiftedBack) {
            inputs[c] = pair + kShift;
            outputs[c] = pair;
        } else if (layout == Layout::kTouching) {
            inputs[c] = pair;
            outputs[c] = pair + kBlock - 1;
        } else if (layout == Layout::kAdjacent) {
            inputs[c] = pair;
            outputs[c] = pair + kBlock;
        } else if (layout == Layout::kCrossed) {
            inputs[c] = pair;
            outputs[c] = shared.data() + size_t((c + 1) % stride) * 2 * (kBlock + kShift) + kShift;
        }
        inputs[stride + c] = layout == Layout::kSideChainAlias ? out[c].data() : side[c].data();
    }

    Outcome run;
    for (int32_t block = 0; block < blocks; ++block) {
        if (block == 10 && laterLatency >= 0) {
            plugin.latency = laterLatency;
            plugin.Configure(kRate, channels, mode);
        }
        if (block == 2) {
            plugin.SetBypass(1);
        } else if (block == bypassOff) {
            plugin.SetBypass(0);
        }
        const int64_t at = int64_t(block) * kBlock;
        for (int32_t c = 0; c < stride; ++c) {
            for (int32_t i = 0; i < kBlock; ++i) {
                inputs[c][i] = Signal(0, c, at + i);
                inputs[stride + c][i] = Signal(1, c, at + i);
            }
        }
        {
            YPluginBlockLock lock(plugin);
            EXPECT_TRUE(lock.Acquired());
            plugin.ProcessFrame(inputs.data(), outputs.data(), kBlock, YPlaybackInfo());
        }
        for (int32_t c = 0; c < stride; ++c) {
            run.output.insert(run.output.end(), outputs[c], outputs[c] + kBlock);
            const bool overlapping = layout == Layout::kInPlace || layout == Layout::kShiftedOverlap ||
                                     layout == Layout::kShiftedBack || layout == Layout::kTouching ||
                                     layout == Layout::kCrossed;
            if (!overlapping) {
                for (int32_t i = 0; i < kBlock; ++i) {
                    run.inputsKept = run.inputsKept && inputs[c][i] == Signal(0, c, at + i);
                }
            }
        }
    }
    return run;
}

}  // namespace

// Whatever the ChannelMode, the host's separate buffers give bit for bit
// what in-place processing gives (where the road must keep its own copy of
// the input for the bypass mix and the dry line), and the host's inputs
// are left as they were. A side-chain that is also the output is read as
// it was before the block wrote.
TEST(DryInput, EveryChannelModeGivesTheCopyingRoadsOutput) {
    struct Case {
        int32_t mode;
        int32_t channels;
    };
    std::vector<Case> cases;
    for (int32_t mode = 0; mode < YAudioPlugin::kModeSurround; ++mode) {
        cases.push_back({mode, 2});
    }
    // Channels beyond the two a stereo mode processes pass around it.
    cases.push_back({YAudioPlugin::kModeLeftRight, 4});
    cases.push_back({YAudioPlugin::kModeMono, 4});
    // Wider than the pairs the check compares one by one.
    cases.push_back({YAudioPlugin::kModeLeftRight, 6});
    // The surround mode is the one every child runs in.
    cases.push_back({YAudioPlugin::kModeSurround, 2});
    cases.push_back({YAudioPlugin::kModeSurround, 4});
    cases.push_back({YAudioPlugin::kModeAmbisonics, 4});
    for (const Case& c : cases) {
        for (const int32_t latency : {0, 5}) {
            SCOPED_TRACE(std::string(YAudioPlugin::kChannelModes[c.mode].name) + ", " + std::to_string(c.channels) +
                         " channels, latency " + std::to_string(latency));
            const Outcome copied = RunBlocks(c.mode, c.channels, latency, Layout::kInPlace);
            const Outcome separate = RunBlocks(c.mode, c.channels, latency, Layout::kSeparate);
            ASSERT_EQ(copied.output.size(), separate.output.size());
            EXPECT_TRUE(separate.inputsKept);
            EXPECT_EQ(copied.output, separate.output);

            // The copying road on a separate side-chain buffer.
            const Outcome aliased = RunBlocks(c.mode, c.channels, latency, Layout::kSideChainAlias);
            EXPECT_TRUE(aliased.inputsKept);
            EXPECT_EQ(aliased.output, separate.output);

            // Outputs that overlap their inputs without starting where they
            // start must be copied as in place; inputs and outputs that
            // alternate in memory without sharing a sample need not.
            EXPECT_EQ(RunBlocks(c.mode, c.channels, latency, Layout::kShiftedOverlap).output, separate.output);
            const Outcome interleaved = RunBlocks(c.mode, c.channels, latency, Layout::kInterleaved);
            EXPECT_TRUE(interleaved.inputsKept);
            EXPECT_EQ(interleaved.output, separate.output);

            // Overlaps the other way round, by one sample only, and into
            // another channel's input are copied as well; an output that
            // starts just past its input shares nothing with it.
            for (const Layout layout : {Layout::kShiftedBack, Layout::kTouching, Layout::kCrossed}) {
                EXPECT_EQ(RunBlocks(c.mode, c.channels, latency, layout).output, separate.output) << int(layout);
            }
            const Outcome adjacent = RunBlocks(c.mode, c.channels, latency, Layout::kAdjacent);
            EXPECT_TRUE(adjacent.inputsKept);
            EXPECT_EQ(adjacent.output, separate.output);
        }
    }
}

// A bypass held long past its fade passes the host's inputs through, and one
// that ends fades back into the processing, in layouts whose outputs overlap
// another channel's input: every input is read as the host gave it.
TEST(DryInput, AHeldBypassReadsInputsOtherChannelsOverlap) {
    for (const int32_t channels : {2, 4}) {
        for (const int32_t latency : {0, 5}) {
            for (const int32_t off : {60, 1000}) {
                SCOPED_TRACE(testing::Message() << channels << " channels, latency " << latency << ", off " << off);
                const Outcome separate =
                    RunBlocks(YAudioPlugin::kModeLeftRight, channels, latency, Layout::kSeparate, off, 90);
                EXPECT_EQ(RunBlocks(YAudioPlugin::kModeLeftRight, channels, latency, Layout::kCrossed, off, 90).output,
                          separate.output);
            }
        }
    }
}

// The channels passed around the processing run through their own latency
// lines, which keep (stretch) their history when the latency changes: in
// place, shifted either way or crossed into another channel's input, they
// give what separate buffers give.
TEST(DryInput, ExtraChannelsKeepTheirLineAcrossALatencyChange) {
    const int32_t changes[][2] = {{5, 9}, {9, 2}, {7, 0}, {0, 6}};
    for (const auto& change : changes) {
        SCOPED_TRACE(testing::Message() << "latency " << change[0] << " then " << change[1]);
        const Outcome separate =
            RunBlocks(YAudioPlugin::kModeLeftRight, 4, change[0], Layout::kSeparate, 20, kBlocks, change[1]);
        for (const Layout layout :
             {Layout::kInPlace, Layout::kShiftedOverlap, Layout::kShiftedBack, Layout::kCrossed}) {
            EXPECT_EQ(RunBlocks(YAudioPlugin::kModeLeftRight, 4, change[0], layout, 20, kBlocks, change[1]).output,
                      separate.output)
                << int(layout);
        }
    }
}

namespace {

// A module that notes the first input it was handed.
class InputWatcher : public RoadPlugin {
public:
    explicit InputWatcher(int32_t maxChannels) : RoadPlugin(maxChannels) {}

    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        seen = inputs != nullptr ? inputs[0] : nullptr;
        for (int32_t c = 0; c < GetProcessedChannelCount(); ++c) {
            std::fill(outputs[c], outputs[c] + frames, 0.0f);
        }
    }

    const float* seen = nullptr;
};

}  // namespace

// Inputs that lie wholly below the outputs in one buffer, a side-chain's
// among them, are read where the host put them, however wide the buses; an
// output starting inside an input makes the frame read a copy.
TEST(DryInput, InputsApartFromTheOutputsAreReadInPlaceAtEveryWidth) {
    struct Case {
        int32_t channels;
        int32_t inputBuses;
        int32_t shift;  // where the outputs start: samples into the inputs, or 0 past them all
        bool copied;
    };
    const Case cases[] = {
        {2, 1, 0, false}, {6, 1, 0, false}, {2, 2, 0, false}, {4, 2, 0, false}, {6, 2, 0, false},
        {8, 2, 0, false}, {2, 1, 3, true},  {6, 1, 3, true},  {2, 2, 3, true},  {6, 2, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.inputBuses << " input buses, shift "
                                        << c.shift);
        InputWatcher plugin(8);
        plugin.SetInputBuses(c.inputBuses);
        plugin.Initialize();
        plugin.Configure(kRate, c.channels, YAudioPlugin::kModeLeftRight);
        const int32_t stride = plugin.GetBusStride();
        const int32_t ins = c.inputBuses * stride;
        std::vector<float> block(size_t(ins + stride) * kBlock, 0.25f);
        std::vector<float*> inputs(size_t(ins), nullptr);
        std::vector<float*> outputs(size_t(stride), nullptr);
        for (int32_t ch = 0; ch < ins; ++ch) {
            inputs[size_t(ch)] = block.data() + size_t(ch) * kBlock;
        }
        for (int32_t ch = 0; ch < stride; ++ch) {
            outputs[size_t(ch)] = c.shift > 0 ? inputs[size_t(ch)] + c.shift : block.data() + size_t(ins + ch) * kBlock;
        }
        for (int32_t n = 0; n < 3; ++n) {
            YPluginBlockLock lock(plugin);
            ASSERT_TRUE(lock.Acquired());
            plugin.ProcessFrame(inputs.data(), outputs.data(), kBlock, YPlaybackInfo());
            EXPECT_EQ(plugin.seen != inputs[0], c.copied) << "block " << n;
        }
    }
}

// Block after block on the same host buffers, the frame reads the inputs in
// place only while they share no sample with the outputs: a longer block
// that reaches the outputs, an output moved into an input, a set-up to
// other channels or buses, each is looked at anew.
TEST(DryInput, TheSameBuffersAreLookedAtAgainWhenABlockCanReachTheOutputs) {
    struct Step {
        int32_t frames;
        int32_t shift;     // the first output moved this many samples into the first input, or 0
        int32_t channels;  // set up anew when it differs from the last step's
        bool copied;
    };
    const Step steps[] = {
        {kBlock, 0, 2, false},     {kBlock, 0, 2, false}, {kBlock + 1, 0, 2, true}, {kBlock, 0, 2, false},
        {2 * kBlock, 0, 2, true},  {kBlock, 3, 2, true},  {kBlock, 0, 2, false},    {kBlock, 0, 1, false},
        {kBlock + 1, 0, 1, false}, {kBlock, 0, 2, false}, {kBlock + 1, 0, 2, true},
    };
    InputWatcher plugin(8);
    plugin.Initialize();
    plugin.Configure(kRate, 2, YAudioPlugin::kModeLeftRight);
    int32_t channels = 2;
    // Inputs at 0 and kBlock, outputs at 3 and 2 blocks: a block longer than
    // kBlock makes the second input reach the first output (a mono set-up
    // reads only the first input, which stays apart).
    std::vector<float> block(size_t(6) * kBlock, 0.25f);
    int32_t index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << index++);
        if (step.channels != channels) {
            channels = step.channels;
            plugin.Configure(kRate, channels, YAudioPlugin::kModeLeftRight);
        }
        float* inputs[2] = {block.data(), block.data() + kBlock};
        float* outputs[2] = {step.shift > 0 ? block.data() + step.shift : block.data() + 2 * kBlock,
                             block.data() + 4 * kBlock};
        if (channels == 1) {
            outputs[0] = block.data() + 2 * kBlock;
        }
        YPluginBlockLock lock(plugin);
        ASSERT_TRUE(lock.Acquired());
        plugin.ProcessFrame(inputs, outputs, step.frames, YPlaybackInfo());
        EXPECT_EQ(plugin.seen != inputs[0], step.copied);
    }
}

// Block after block on the same stereo buffers, then one of the four moved
// a few samples into the buffer across from it (each in turn, the others
// left where they were): the frame reads a copy, and once the buffer is back
// in place it reads the inputs in place again.
TEST(DryInput, OneStereoBufferMovedOntoAnotherIsLookedAtAnew) {
    InputWatcher plugin(8);
    plugin.Initialize();
    plugin.Configure(kRate, 2, YAudioPlugin::kModeLeftRight);
    std::vector<float> block(size_t(6) * kBlock, 0.25f);
    const auto run = [&](float** inputs, float** outputs) {
        YPluginBlockLock lock(plugin);
        EXPECT_TRUE(lock.Acquired());
        plugin.ProcessFrame(inputs, outputs, kBlock, YPlaybackInfo());
        return plugin.seen != inputs[0];
    };
    for (int32_t moved = 0; moved < 4; ++moved) {
        SCOPED_TRACE(testing::Message() << (moved < 2 ? "input " : "output ") << moved % 2 << " moved");
        float* const apartIn[2] = {block.data(), block.data() + kBlock};
        float* const apartOut[2] = {block.data() + 2 * kBlock, block.data() + 4 * kBlock};
        float* inputs[2] = {apartIn[0], apartIn[1]};
        float* outputs[2] = {apartOut[0], apartOut[1]};
        EXPECT_FALSE(run(inputs, outputs));
        EXPECT_FALSE(run(inputs, outputs));
        const int32_t k = moved % 2;
        if (moved < 2) {
            inputs[k] = apartOut[k] + 3;
        } else {
            outputs[k] = apartIn[k] + 3;
        }
        EXPECT_TRUE(run(inputs, outputs));
        inputs[k] = apartIn[k];
        outputs[k] = apartOut[k];
        EXPECT_FALSE(run(inputs, outputs));
    }
}

// Blocks on one stereo bus a side leave the first two inputs and outputs
// found apart; a set-up to wider buses or a side-chain bus then hands the
// same four buffers with a further input on an output: the frame reads a
// copy, and back on one stereo bus it reads the inputs in place again.
TEST(DryInput, ASetUpToMoreChannelsLooksAtTheSameFirstBuffersAnew) {
    struct Case {
        const char* what;
        int32_t channels;
        int32_t inputBuses;
        int32_t aliased;  // the input index that is also an output
    };
    const Case cases[] = {
        {"side-chain bus", 2, 2, 2},
        {"six channels", 6, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputWatcher plugin(8);
        plugin.Initialize();
        plugin.Configure(kRate, 2, YAudioPlugin::kModeLeftRight);
        std::vector<float> block(size_t(16) * kBlock, 0.25f);
        std::vector<float*> inputs(8, nullptr);
        std::vector<float*> outputs(8, nullptr);
        for (int32_t ch = 0; ch < 8; ++ch) {
            inputs[size_t(ch)] = block.data() + size_t(ch) * kBlock;
            outputs[size_t(ch)] = block.data() + size_t(8 + ch) * kBlock;
        }
        inputs[size_t(c.aliased)] = outputs[size_t(c.aliased % 2 == 0 ? 0 : 1)];
        const auto run = [&] {
            YPluginBlockLock lock(plugin);
            EXPECT_TRUE(lock.Acquired());
            plugin.ProcessFrame(inputs.data(), outputs.data(), kBlock, YPlaybackInfo());
            return plugin.seen != inputs[0];
        };
        EXPECT_FALSE(run());
        EXPECT_FALSE(run());
        plugin.SetInputCount(c.inputBuses);
        plugin.Configure(kRate, c.channels, YAudioPlugin::kModeLeftRight);
        ASSERT_EQ(plugin.GetInputBusCount(), c.inputBuses);
        EXPECT_TRUE(run());
        EXPECT_TRUE(run());
        plugin.SetInputCount(1);
        plugin.Configure(kRate, 2, YAudioPlugin::kModeLeftRight);
        EXPECT_FALSE(run());
    }
}

// A stereo block is answered from its four input-output pairs: whichever
// pair shares a sample, at either end, the frame reads a copy and the
// sleeping road's zeroing pass writes nothing; a pair that only touches is
// apart, read in place and zeroed.
TEST(DryInput, AStereoBlockIsCopiedWhenAnyInputMeetsAnyOutput) {
    constexpr int32_t kFrames = 16;
    constexpr int32_t kIn[2] = {64, 128};    // where the inputs start
    constexpr int32_t kOut[2] = {192, 256};  // where the outputs start unless moved
    struct Case {
        int32_t input;
        int32_t output;
        int32_t offset;  // the output's start, from the input's
        bool overlaps;
    };
    std::vector<Case> cases;
    for (int32_t i = 0; i < 2; ++i) {
        for (int32_t o = 0; o < 2; ++o) {
            for (const int32_t offset : {kFrames - 1, 1 - kFrames, 0}) {
                cases.push_back({i, o, offset, true});
            }
            for (const int32_t offset : {kFrames, -kFrames}) {
                cases.push_back({i, o, offset, false});
            }
        }
    }
    InputWatcher plugin(8);
    plugin.Initialize();
    plugin.Configure(kRate, 2, YAudioPlugin::kModeLeftRight);
    std::vector<float> memory(320);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "input " << c.input << ", output " << c.output << ", offset " << c.offset);
        std::fill(memory.begin(), memory.end(), 0.0f);
        float* inputs[2] = {memory.data() + kIn[0], memory.data() + kIn[1]};
        float* outputs[2] = {memory.data() + kOut[0], memory.data() + kOut[1]};
        outputs[c.output] = inputs[c.input] + c.offset;
        {
            YPluginBlockLock lock(plugin);
            ASSERT_TRUE(lock.Acquired());
            plugin.ProcessFrame(inputs, outputs, kFrames, YPlaybackInfo());
            EXPECT_EQ(plugin.seen != inputs[0], c.overlaps);
        }
        // Silent inputs; the other output, apart from every input, shows
        // whether the pass wrote anything.
        std::fill(memory.begin(), memory.end(), 0.0f);
        float* other = outputs[1 - c.output];
        std::fill(other, other + kFrames, 0.5f);
        const float* in[2] = {inputs[0], inputs[1]};
        EXPECT_EQ(YAudioPlugin::ZeroOutputsOfQuietInputs(in, 2, outputs, 2, kFrames), !c.overlaps);
        EXPECT_EQ(std::count(other, other + kFrames, 0.0f), c.overlaps ? 0 : kFrames);
    }
}
