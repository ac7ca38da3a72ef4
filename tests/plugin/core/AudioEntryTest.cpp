#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/FloatingPoint.h"
#include "tests/plugin/core/TestPlugin.h"
#include "tests/support/AllocationCounter.h"

namespace {

using lh::test::AllocationCounter;
using lh::test::FramePlugin;

constexpr int32_t kMaxBlock = 8192;

// A road module that also records what the audio thread saw.
class EntryPlugin : public FramePlugin {
public:
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        seen = GetPlaybackInfo();
        flushToZero = lh::platform::FlushToZero();
        denormalsAreZero = lh::platform::DenormalsAreZero();
        control = lh::platform::SaveFloatState().control;
        if (modeInside) {
            lh::platform::RestoreFloatState({*modeInside});
        }
        FramePlugin::ProcessBasicPlugin(inputs, outputs, frames);
    }
    int32_t GetTailLength() const override { return tail; }

    YPlaybackInfo seen;
    bool flushToZero = false;
    bool denormalsAreZero = false;
    uint32_t control = 0;                // the whole register as processing began
    std::optional<uint32_t> modeInside;  // a mode the processing switches to
    int32_t tail = 0;
};

// An interface that owns a configured plug-in, with host buffers for it.
struct Host {
    explicit Host(const FramePlugin::Layout& layout = {}) {
        plugin = new EntryPlugin;
        host.AttachPlugin(plugin, YString::Literal("Hall"));
        host.SetChannelCounts(layout.channels, layout.channels);
        plugin->Configure(layout);
        host.ReserveBlockBuffers(layout.maxBlock);
        const int32_t count = std::max(layout.inputBuses, layout.outputBuses) * plugin->GetBusStride();
        in.assign(count, std::vector<float>(kMaxBlock));
        out.assign(count, std::vector<float>(kMaxBlock));
        Reset();
    }
    // The adapter rebuilds its pointer arrays for every call.
    void Reset() {
        inputs.clear();
        outputs.clear();
        for (size_t i = 0; i < in.size(); ++i) {
            inputs.push_back(in[i].data());
            outputs.push_back(out[i].data());
        }
    }
    void Run(int32_t frames) {
        Reset();
        host.ProcessAudio(inputs.data(), outputs.data(), frames);
    }
    void FillInput(float value) {
        for (auto& channel : in) {
            std::fill(channel.begin(), channel.end(), value);
        }
    }

    lh::test::RecordingHost host;
    EntryPlugin* plugin;
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    std::vector<float*> inputs;
    std::vector<float*> outputs;
};

// A layout past one stereo bus, and the channel (an index into the host's
// arrays) a case is about.
struct WideCase {
    const char* what;
    int32_t channels;
    int32_t buses;
    int32_t channel;
    FramePlugin::Layout Layout() const {
        return {.channels = channels, .active = channels, .inputBuses = buses, .outputBuses = buses};
    }
};
const WideCase kWideCases[] = {
    {"side-chain bus, first channel", 2, 2, 2},
    {"side-chain bus, second channel", 2, 2, 3},
    {"third of four channels", 4, 1, 2},
    {"fourth of four channels", 4, 1, 3},
    {"first of eight channels", 8, 1, 0},
    {"sixth of eight channels", 8, 1, 5},
    {"mono", 1, 1, 0},
};

// Another thread holding the plug-in for a set-up until the scope ends.
struct SetUpHold {
    explicit SetUpHold(YAudioPlugin& plugin)
        : thread([this, &plugin] {
              YPluginSetupLock lock(plugin, false);
              held = true;
              while (!release.load()) std::this_thread::yield();
          }) {
        while (!held.load()) std::this_thread::yield();
    }
    ~SetUpHold() {
        release = true;
        thread.join();
    }
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread thread;
};

}  // namespace

// --- entry -----------------------------------------------------------------------------

TEST(AudioEntry, ANullFirstOutputReturnsBeforeAnything) {
    Host h;
    YValueEventPayload change;
    change.value = 1;
    h.plugin->Event(YAudioPluginBase::kEventLatency).ExecuteImmediately(&change);
    const int32_t countdown = h.plugin->GetLatencyCountdown();
    h.Reset();
    h.outputs[0] = nullptr;
    h.host.ProcessAudio(h.inputs.data(), h.outputs.data(), 256);
    EXPECT_EQ(h.plugin->blocks, 0);
    EXPECT_EQ(h.plugin->GetLatencyCountdown(), countdown);
}

TEST(AudioEntry, DenormalsAreOffForTheCallAndTheHostsModeComesBack) {
    Host h;
    h.FillInput(0.5f);
    const lh::platform::FloatState saved = lh::platform::SaveFloatState();
    lh::platform::SetFlushToZero(false);
    lh::platform::SetDenormalsAreZero(false);
    h.Run(64);
    EXPECT_TRUE(h.plugin->flushToZero);
    EXPECT_TRUE(h.plugin->denormalsAreZero);
    EXPECT_FALSE(lh::platform::FlushToZero());
    EXPECT_FALSE(lh::platform::DenormalsAreZero());
    lh::platform::RestoreFloatState(saved);
}

// The register's parts: the exception flags (sticky, bits 0-5) and the
// control bits (denormals-are-zero, the exception masks, rounding,
// flush-to-zero).
constexpr uint32_t kExceptionFlags = 0x003f;
constexpr uint32_t kDenormalsOff = 0x8040;

// Host threads' modes: the default, one switch of ours already on, both,
// rounding, an unmasked exception the road never raises, flags already up.
struct HostMode {
    const char* what;
    uint32_t control;
};
const HostMode kHostModes[] = {
    {"default", 0x1f80},
    {"flush-to-zero only", 0x9f80},
    {"denormals-are-zero only", 0x1fc0},
    {"both on", 0x9fc0},
    {"rounding toward zero", 0x7f80},
    {"rounding down, both on", 0xbfc0},
    {"division by zero unmasked", 0x1d80},
    {"flags up", 0x1fa1},
    {"both on, every flag up", 0x9fff},
};

// The block's roads, each entered in each host mode: the host's register
// comes back exactly, flags included; where the module runs, it runs with
// both switches on and the host's other bits kept.
TEST(AudioEntry, EveryRoadHandsTheHostsModeBackExactly) {
    enum class Road { kAwake, kAwakeSwitchingInside, kAsleep, kWaking, kBusy };
    const struct {
        const char* what;
        Road road;
    } roads[] = {
        {"awake", Road::kAwake},
        {"awake, the module switching the mode", Road::kAwakeSwitchingInside},
        {"asleep on silence", Road::kAsleep},
        {"woken by sound", Road::kWaking},
        {"a set-up holding the plug-in", Road::kBusy},
    };
    const lh::platform::FloatState own = lh::platform::SaveFloatState();
    for (const auto& r : roads) {
        for (const HostMode& mode : kHostModes) {
            SCOPED_TRACE(std::string(r.what) + ", " + mode.what);
            Host h;
            const bool asleep = r.road == Road::kAsleep || r.road == Road::kWaking;
            h.FillInput(r.road == Road::kAsleep ? 0.0f : 0.5f);
            if (r.road == Road::kAwakeSwitchingInside) {
                h.plugin->modeInside = 0x3f80;  // rounding down, both off
            }
            std::optional<SetUpHold> setup;
            if (r.road == Road::kBusy) {
                setup.emplace(*h.plugin);
            }
            for (int32_t block = 0; block < 3; ++block) {
                h.plugin->SetAsleep(asleep);
                h.plugin->control = 0;
                lh::platform::RestoreFloatState({mode.control});
                h.Run(64);
                const uint32_t after = lh::platform::SaveFloatState().control;
                lh::platform::RestoreFloatState(own);
                EXPECT_EQ(after, mode.control) << "block " << block;
                const bool processed = r.road != Road::kAsleep && r.road != Road::kBusy;
                EXPECT_EQ(h.plugin->control != 0, processed);
                if (processed) {
                    EXPECT_EQ(h.plugin->control & ~kExceptionFlags, (mode.control | kDenormalsOff) & ~kExceptionFlags);
                }
            }
            EXPECT_EQ(h.plugin->IsAsleep(), r.road == Road::kAsleep);
            EXPECT_EQ(h.out[0][63], r.road == Road::kAsleep ? 0.0f : 0.5f);
        }
    }
}

TEST(AudioEntryBuffers, MissingChannelsTakeANeighbourOrTheHostInterfacesBuffers) {
    Host h;
    float left[16] = {};
    float right[16] = {};

    // A mono host on a stereo plug-in: one input feeds both channels, the
    // second output goes to the scratch buffer.
    h.host.SetChannelCounts(1, 1);
    float* inputs[2] = {left, nullptr};
    float* outputs[2] = {right, nullptr};
    h.host.MapBuffers(inputs, 1, 1, true, 16);
    h.host.MapBuffers(outputs, 1, 1, false, 16);
    EXPECT_EQ(inputs[1], left);
    EXPECT_NE(outputs[1], nullptr);
    EXPECT_NE(outputs[1], right);

    // The host's full count: a missing second channel repeats the first;
    // a missing first makes the whole bus the buffer.
    float* gap[2] = {left, nullptr};
    h.host.MapBuffers(gap, 2, 1, true, 16);
    EXPECT_EQ(gap[1], left);
    float* none[2] = {nullptr, right};
    h.host.MapBuffers(none, 2, 1, true, 16);
    EXPECT_EQ(none[0], none[1]);
    EXPECT_NE(none[0], right);
    EXPECT_EQ(none[0][15], 0.0f);
}

// Past one stereo bus (a side-chain bus, a wider plug-in, a mono one) a
// missing channel is completed all the same: from its neighbour, or, first of its bus, the
// whole bus from the silent buffer.
TEST(AudioEntryBuffers, AMissingChannelPastOneStereoBusIsCompletedToo) {
    for (const WideCase& c : kWideCases) {
        SCOPED_TRACE(c.what);
        Host h(c.Layout());
        const int32_t stride = h.plugin->GetBusStride();
        std::vector<float*> inputs;
        for (size_t i = 0; i < h.in.size(); ++i) {
            inputs.push_back(h.in[i].data());
        }
        inputs[size_t(c.channel)] = nullptr;
        h.host.MapBuffers(inputs.data(), c.channels, c.buses, true, 16);
        const bool firstOfBus = c.channel % stride == 0;
        ASSERT_NE(inputs[size_t(c.channel)], nullptr);
        if (firstOfBus) {
            for (int32_t ch = 1; ch < std::min(c.channels, stride); ++ch) {
                EXPECT_EQ(inputs[size_t(c.channel + ch)], inputs[size_t(c.channel)]);
            }
            EXPECT_NE(inputs[size_t(c.channel)], h.in[size_t(c.channel)].data());
            EXPECT_EQ(inputs[size_t(c.channel)][15], 0.0f);
        } else {
            EXPECT_EQ(inputs[size_t(c.channel)], h.in[size_t(c.channel - 1)].data());
        }
    }
}

// The same through the host's call, on a wider plug-in's block whose
// other channels all come: the missing input plays its neighbour's
// channel, or silence first of its bus, and every other channel its own.
TEST(AudioEntryBuffers, AMissingInputOfAWideBlockIsCompletedOnItsWayIn) {
    for (const WideCase& c : kWideCases) {
        SCOPED_TRACE(c.what);
        Host h(c.Layout());
        const int32_t stride = h.plugin->GetBusStride();
        for (size_t i = 0; i < h.in.size(); ++i) {
            std::fill(h.in[i].begin(), h.in[i].end(), 0.125f * float(i + 1));
        }
        h.Reset();
        h.inputs[size_t(c.channel)] = nullptr;
        h.host.ProcessAudio(h.inputs.data(), h.outputs.data(), 64);
        for (int32_t b = 0; b < c.buses; ++b) {
            for (int32_t ch = 0; ch < c.channels; ++ch) {
                const int32_t index = b * stride + ch;
                // A missing first channel makes the whole bus silent.
                const bool silentBus = c.channel % stride == 0 && index / stride == c.channel / stride;
                const int32_t from = index == c.channel ? index - 1 : index;
                EXPECT_EQ(h.out[size_t(index)][1], silentBus ? 0.0f : 0.125f * float(from + 1)) << "channel " << index;
            }
        }
    }
}

// A set-up that sizes the silence and scratch buffers anew (a host's larger
// block size) while blocks with missing channels run on another thread:
// each block maps onto the buffers only under its hold, so none uses a
// buffer the set-up has freed (asan) or meets its resizing (tsan).
TEST(AudioEntryBuffers, BlocksMissingChannelsMeetASetUpGrowingTheBuffersSafely) {
    constexpr int32_t kFrames = 64;
    for (int round = 0; round < 20; ++round) {
        Host h(FramePlugin::Layout{.maxBlock = kFrames});
        h.host.SetChannelCounts(2, 2);
        std::atomic<bool> grown{false};
        std::thread setups([&] {
            for (int32_t size = 2 * kFrames; size <= kMaxBlock; size *= 2) {
                h.host.ReserveBlockBuffers(size);
            }
            grown = true;
        });
        for (int32_t block = 0; block < 50 || !grown.load(); ++block) {
            // No first input (the bus takes the silence buffer), no second
            // output (the scratch buffer).
            float* inputs[2] = {nullptr, nullptr};
            float* outputs[2] = {h.out[0].data(), nullptr};
            h.out[0][0] = 1.0f;
            h.host.ProcessAudio(inputs, outputs, kFrames);
            ASSERT_EQ(h.out[0][0], 0.0f);
            ASSERT_EQ(h.out[0][kFrames - 1], 0.0f);
        }
        setups.join();
    }
}

// While a set-up holds the plug-in, a block with missing channels passes
// through as the buffers would have made it: a mono input to both outputs,
// no input as silence, a missing output left out.
TEST(AudioEntryBuffers, ABlockMissingChannelsDuringASetUpPassesThroughAsMapped) {
    Host h;
    const SetUpHold setup(*h.plugin);
    std::vector<float> left(16, 0.5f), a(16, 1.0f), b(16, 1.0f);
    h.host.SetChannelCounts(1, 2);
    float* mono[2] = {left.data(), nullptr};
    float* both[2] = {a.data(), b.data()};
    h.host.ProcessAudio(mono, both, 16);
    EXPECT_EQ(a, left);
    EXPECT_EQ(b, left);
    h.host.SetChannelCounts(2, 2);
    float* none[2] = {nullptr, nullptr};
    float* one[2] = {a.data(), nullptr};
    h.host.ProcessAudio(none, one, 16);
    EXPECT_EQ(a, std::vector<float>(16, 0.0f));
}

// A host may hand any output pointers: in place, apart, or onto another
// channel's input (crossed stereo, a rotation). Every output must be what
// the same block run on apart buffers gives, for a gain and a pass-through:
// no module may read an input an output of the block has already written.
struct AliasCase {
    const char* what;
    int32_t channels;
    int32_t onInput[3];  // per output, the input it shares, or -1 (apart)
};
const AliasCase kAliasCases[] = {
    {"crossed stereo", 2, {1, 0, -1}},
    {"first output on the second input", 2, {1, -1, -1}},
    {"second output on the first input", 2, {-1, 0, -1}},
    {"three channels rotated", 3, {1, 2, 0}},
    {"in place", 2, {0, 1, -1}},
    {"in place, three channels", 3, {0, 1, 2}},
    {"apart", 2, {-1, -1, -1}},
};

TEST(AudioEntryBuffers, OutputsOnOtherChannelsInputsSoundAsApart) {
    constexpr int32_t kFrames = 64;
    const auto fill = [](Host& h, int32_t block) {
        for (size_t ch = 0; ch < h.in.size(); ++ch) {
            for (int32_t i = 0; i < kFrames; ++i) {
                h.in[ch][size_t(i)] = 0.1f * float(ch + 1) + 0.001f * float(i + block);
            }
        }
        h.Reset();
    };
    for (const AliasCase& c : kAliasCases) {
        for (const auto& [gain, factorIndex] : {std::pair{0.5f, 0}, std::pair{1.0f, 0}, std::pair{0.5f, 1}}) {
            SCOPED_TRACE(std::string(c.what) + (gain == 1.0f ? ", pass-through" : ", gain") +
                         (factorIndex != 0 ? ", oversampled" : ""));
            const FramePlugin::Layout layout{.channels = c.channels, .active = c.channels, .factorIndex = factorIndex};
            Host apart(layout);
            Host shared(layout);
            apart.plugin->gain = gain;
            shared.plugin->gain = gain;
            // Several blocks: the first runs the whole frame, steady ones
            // after it the shorter road.
            for (int32_t block = 0; block < 6; ++block) {
                SCOPED_TRACE(block);
                fill(apart, block);
                fill(shared, block);
                apart.host.ProcessAudio(apart.inputs.data(), apart.outputs.data(), kFrames);
                for (int32_t o = 0; o < c.channels; ++o) {
                    if (c.onInput[o] >= 0) {
                        shared.outputs[size_t(o)] = shared.in[size_t(c.onInput[o])].data();
                    }
                }
                const std::vector<float*> written(shared.outputs.begin(), shared.outputs.end());
                shared.host.ProcessAudio(shared.inputs.data(), shared.outputs.data(), kFrames);
                for (int32_t o = 0; o < c.channels; ++o) {
                    SCOPED_TRACE(o);
                    const std::vector<float> got(written[size_t(o)], written[size_t(o)] + kFrames);
                    const std::vector<float> want(apart.out[size_t(o)].begin(), apart.out[size_t(o)].begin() + kFrames);
                    ASSERT_EQ(got, want);
                }
            }
        }
    }
}

// The same while a set-up holds the plug-in: the block passes its input
// through, and a pass-through onto crossed buffers must not copy a channel
// onto an input another channel has still to read.
TEST(AudioEntryBuffers, OutputsOnOtherChannelsInputsPassThroughAsApartDuringASetUp) {
    constexpr int32_t kFrames = 64;
    for (const AliasCase& c : kAliasCases) {
        SCOPED_TRACE(c.what);
        const FramePlugin::Layout layout{.channels = c.channels, .active = c.channels};
        Host h(layout);
        h.plugin->gain = 0.5f;
        std::optional<SetUpHold> setup(std::in_place, *h.plugin);
        std::vector<std::vector<float>> want(h.in.size(), std::vector<float>(kFrames));
        for (size_t ch = 0; ch < h.in.size(); ++ch) {
            for (int32_t i = 0; i < kFrames; ++i) {
                h.in[ch][size_t(i)] = 0.1f * float(ch + 1) + 0.001f * float(i);
                want[ch][size_t(i)] = h.in[ch][size_t(i)];
            }
        }
        h.Reset();
        for (int32_t o = 0; o < c.channels; ++o) {
            if (c.onInput[o] >= 0) {
                h.outputs[size_t(o)] = h.in[size_t(c.onInput[o])].data();
            }
        }
        const std::vector<float*> written(h.outputs.begin(), h.outputs.end());
        h.host.ProcessAudio(h.inputs.data(), h.outputs.data(), kFrames);
        setup.reset();
        for (int32_t o = 0; o < c.channels; ++o) {
            SCOPED_TRACE(o);
            EXPECT_EQ(std::vector<float>(written[size_t(o)], written[size_t(o)] + kFrames), want[size_t(o)]);
        }
    }
}

// Only the first sample decides; an oversized or non-finite one silences
// the channel for the block, without writing into the host's buffer.
TEST(AudioEntryGuard, AnOversizedOrNonFiniteFirstSampleSilencesTheChannel) {
    struct Case {
        float first;
        bool silenced;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case c : {Case{100000.5f, true}, Case{-100000.5f, true}, Case{100000.0f, false}, Case{0.5f, false},
                         Case{std::nanf(""), true}, Case{inf, true}, Case{-inf, true}}) {
        // Either channel of the pair; the other plays on.
        for (const int32_t channel : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.first << " in channel " << channel);
            Host h;
            h.FillInput(0.25f);
            h.in[channel][0] = c.first;
            h.Run(64);
            EXPECT_EQ(h.out[channel][1], c.silenced ? 0.0f : 0.25f);
            EXPECT_EQ(h.out[1 - channel][1], 0.25f);
            EXPECT_TRUE(std::isnan(c.first) ? std::isnan(h.in[channel][0]) : h.in[channel][0] == c.first);
        }
    }
}

// Every served input channel is guarded, not only the first stereo pair:
// a side-chain bus's, a wider plug-in's, a mono plug-in's one.
TEST(AudioEntryGuard, ChannelsPastOneStereoBusAreGuardedToo) {
    for (const WideCase& c : kWideCases) {
        SCOPED_TRACE(c.what);
        Host h(c.Layout());
        const int32_t stride = h.plugin->GetBusStride();
        h.FillInput(0.25f);
        h.in[size_t(c.channel)][0] = 1.0e6f;
        h.Run(64);
        for (int32_t b = 0; b < c.buses; ++b) {
            for (int32_t ch = 0; ch < c.channels; ++ch) {
                const int32_t index = b * stride + ch;
                EXPECT_EQ(h.out[size_t(index)][1], index == c.channel ? 0.0f : 0.25f) << "channel " << index;
            }
        }
    }
}

TEST(AudioEntryGuard, OutputsAreClampedAndNaNLeavesAsZero) {
    Host h;
    h.FillInput(0.0f);
    h.in[0][1] = 250000.0f;
    h.in[0][2] = -250000.0f;
    h.in[0][3] = std::nanf("");
    h.in[0][4] = 99999.0f;
    h.Run(8);
    EXPECT_EQ(h.out[0][1], 100000.0f);
    EXPECT_EQ(h.out[0][2], -100000.0f);
    EXPECT_EQ(h.out[0][3], 0.0f);
    EXPECT_EQ(h.out[0][4], 99999.0f);
}

// The output ceiling holds the main bus's processed channels at the
// ceiling and leaves a NaN to the final clamp, which makes it 0 (not the
// ceiling); a second output bus (a side output) has the final clamp only.
TEST(AudioEntryGuard, UnderAnOutputCeilingNaNStillLeavesAsZero) {
    for (const int32_t buses : {1, 2}) {
        SCOPED_TRACE(testing::Message() << buses << " output buses");
        Host h({.inputBuses = buses, .outputBuses = buses});
        h.plugin->SetOutputCeiling(0.5);
        h.FillInput(0.25f);
        for (std::vector<float>& channel : h.in) {
            channel[1] = 250000.0f;
            channel[2] = -0.75f;
            channel[3] = std::nanf("");
        }
        h.Run(8);
        for (size_t ch = 0; ch < h.out.size(); ++ch) {
            const bool main = ch < 2;
            EXPECT_EQ(h.out[ch][0], 0.25f) << "channel " << ch;
            EXPECT_EQ(h.out[ch][1], main ? 0.5f : 100000.0f) << "channel " << ch;
            EXPECT_EQ(h.out[ch][2], main ? -0.5f : -0.75f) << "channel " << ch;
            EXPECT_EQ(h.out[ch][3], 0.0f) << "channel " << ch;
        }
    }
}

// The clamp covers the channels the plug-in processes: a parent's block
// handing a one-channel plug-in its two-channel arrays keeps what the
// second channel holds, whatever its size.
TEST(AudioEntryGuard, OnlyTheProcessedChannelsAreClamped) {
    for (const int32_t channels : {2, 1}) {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        Host h({.channels = channels, .active = channels});
        ASSERT_EQ(h.plugin->GetBusStride(), 2);
        ASSERT_EQ(h.plugin->GetActiveChannelCount(), channels);
        h.FillInput(0.0f);
        h.in[0][1] = 250000.0f;
        h.in[1][1] = -250000.0f;
        std::fill(h.out[1].begin(), h.out[1].end(), -250000.0f);
        h.Reset();
        YAudioPluginInterface::ProcessBlock(h.plugin, h.inputs.data(), h.outputs.data(), 8, YPlaybackInfo());
        EXPECT_EQ(h.out[0][1], 100000.0f);
        EXPECT_EQ(h.out[1][1], channels == 2 ? -100000.0f : -250000.0f);
    }
}

TEST(AudioEntryTransport, ThePositionIsMovedBackByTheReportedLatency) {
    Host h;
    h.FillInput(0.5f);
    h.host.ReportLatency(24000);
    YPlaybackInfo& transport = h.host.PlaybackInfo();
    transport.tempo = 120.0;
    transport.ppqPosition = 8.0;
    transport.barStartPosition = 8.0;
    h.Run(64);
    EXPECT_DOUBLE_EQ(h.plugin->seen.ppqPosition, 7.0);
    EXPECT_DOUBLE_EQ(h.plugin->seen.barStartPosition, 4.0);
}

// --- dispatch ----------------------------------------------------------------------------

// A set-up on another thread holds the plug-in: the block passes the plain
// input, never a fade with stale outputs, nor silence.
TEST(AudioEntryDispatch, ABusyPluginPassesItsInputThrough) {
    for (const int32_t inputBuses : {1, 0}) {
        SCOPED_TRACE(inputBuses);
        Host h({.inputBuses = inputBuses});
        h.plugin->gain = 0.0f;
        h.plugin->constant = 0.0f;
        h.FillInput(0.5f);
        h.plugin->SetBypass(1);
        h.Run(256);  // the fade has started
        std::atomic<int> stage{0};
        std::thread setup([&] {
            YPluginSetupLock lock(*h.plugin);
            stage = 1;
            while (stage != 2) {
                std::this_thread::yield();
            }
        });
        while (stage != 1) {
            std::this_thread::yield();
        }
        for (auto& channel : h.out) {
            std::fill(channel.begin(), channel.end(), 7.0f);
        }
        const int64_t blocks = h.plugin->blocks;
        h.Run(256);
        stage = 2;
        setup.join();
        EXPECT_EQ(h.plugin->blocks, blocks);
        EXPECT_EQ(h.out[0][100], inputBuses > 0 ? 0.5f : 0.0f);
        EXPECT_EQ(h.out[1][255], inputBuses > 0 ? 0.5f : 0.0f);
    }
}

// Arrays an adapter filled from the layout before a set-up that has since
// finished are shorter than the new layout needs: such a block passes the
// input through by the arrays' own layout and reads nothing beyond them;
// arrays of the current layout process.
TEST(AudioEntryDispatch, ArraysOfAnEarlierLayoutPassTheInputThrough) {
    Host h({.inputBuses = 2, .outputBuses = 2});
    h.plugin->gain = 0.5f;
    h.FillInput(0.5f);
    const YRoadLayout current = h.plugin->GetRoadLayout();
    ASSERT_EQ(current.inputBuses, 2);
    YRoadLayout earlier = current;
    earlier.inputBuses = earlier.outputBuses = 1;

    // Exactly one bus of entries, as the adapter wrote them.
    std::vector<float*> in(h.inputs.begin(), h.inputs.begin() + current.stride);
    std::vector<float*> out(h.outputs.begin(), h.outputs.begin() + current.stride);
    const int64_t blocks = h.plugin->blocks;
    h.host.ProcessAudio(in.data(), out.data(), 64, earlier);
    EXPECT_EQ(h.plugin->blocks, blocks);
    EXPECT_EQ(h.out[0][10], 0.5f);
    EXPECT_EQ(h.out[1][63], 0.5f);

    h.Reset();
    h.host.ProcessAudio(h.inputs.data(), h.outputs.data(), 64, current);
    EXPECT_EQ(h.plugin->blocks, blocks + 1);
    EXPECT_EQ(h.out[0][10], 0.25f);
}

// The block's check of the arrays' layout agrees with reading the layout
// whole: only the current one matches, whatever the fields hold, including
// values the published word cannot hold and ones that would spill into the
// next field; before any set-up the construction layout matches.
TEST(AudioEntryDispatch, OnlyTheCurrentLayoutMatchesTheBlocksCheck) {
    Host h({.inputBuses = 2, .outputBuses = 2});
    const YRoadLayout current = h.plugin->GetRoadLayout();
    const auto with = [&](auto change) {
        YRoadLayout layout = current;
        change(layout);
        return layout;
    };
    struct Case {
        const char* what;
        YRoadLayout tables;
        bool matches;
    };
    const Case cases[] = {
        {"current", current, true},
        {"stride", with([](YRoadLayout& l) { ++l.stride; }), false},
        {"channels", with([](YRoadLayout& l) { --l.channels; }), false},
        {"input buses", with([](YRoadLayout& l) { l.inputBuses = 1; }), false},
        {"output buses", with([](YRoadLayout& l) { l.outputBuses = 3; }), false},
        {"negative", with([](YRoadLayout& l) { l.outputBuses = -1; }), false},
        {"spilling into the next field", with([](YRoadLayout& l) { l.stride += l.channels << 16; }), false},
        {"beyond the word", with([](YRoadLayout& l) { l.outputBuses += 0x10000; }), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(h.plugin->HasRoadLayout(c.tables), c.matches) << c.what;
        EXPECT_EQ(h.plugin->GetRoadLayout() == c.tables, c.matches) << c.what;
    }
    EntryPlugin fresh;
    EXPECT_TRUE(fresh.HasRoadLayout(fresh.GetRoadLayout()));
    EXPECT_TRUE(fresh.HasRoadLayout(YRoadLayout{2, 2, 1, 1}));
    EXPECT_FALSE(fresh.HasRoadLayout(YRoadLayout{2, 2, 1, 2}));
}

// At 48 kHz with no tail the module stops after two seconds of silence,
// whatever the block size, and the output is exact zeros; a sample of 1e-8
// wakes it in its own block.
TEST(AudioEntrySleep, SilenceStopsTheModuleAfterTwoSecondsAndOneSampleWakesIt) {
    for (const int32_t block : {64, 500, 4096}) {
        SCOPED_TRACE(block);
        Host h;
        h.FillInput(0.5f);
        h.Run(block);  // sound wakes it
        ASSERT_FALSE(h.plugin->IsAsleep());
        h.FillInput(0.0f);
        int64_t silentProcessed = 0;
        for (int64_t done = 0; done < 3 * 48000; done += block) {
            const int64_t before = h.plugin->blocks;
            h.Run(block);
            silentProcessed += (h.plugin->blocks - before) * block;
        }
        EXPECT_GE(silentProcessed, 96000);
        EXPECT_LT(silentProcessed, 96000 + block);
        ASSERT_TRUE(h.plugin->IsAsleep());

        for (auto& channel : h.out) {
            std::fill(channel.begin(), channel.end(), 7.0f);
        }
        h.Run(block);
        EXPECT_TRUE(std::all_of(h.out[0].begin(), h.out[0].begin() + block, [](float v) { return v == 0.0f; }));

        const int64_t before = h.plugin->blocks;
        h.in[1][block - 1] = 1e-8f;
        h.Run(block);
        EXPECT_EQ(h.plugin->blocks, before + 1);
        EXPECT_EQ(h.out[1][block - 1], 1e-8f);
        EXPECT_FALSE(h.plugin->IsAsleep());
    }
}

TEST(AudioEntrySleep, AfterASetUpItSleepsAtTheEndOfItsFirstSilentBlock) {
    Host h;
    h.FillInput(0.5f);
    h.Run(256);
    ASSERT_FALSE(h.plugin->IsAsleep());
    h.plugin->Configure({});
    h.FillInput(0.0f);
    h.Run(256);
    EXPECT_EQ(h.plugin->blocks, 2);
    EXPECT_TRUE(h.plugin->IsAsleep());
    h.Run(256);
    EXPECT_EQ(h.plugin->blocks, 2);
}

// A parent hands an asleep plug-in its arrays straight, missing channels
// included (no adapter mapped them): a missing input reads as silence, so
// the block stays asleep and zeroes every output it has; one sounding
// channel beside a missing one wakes it.
TEST(AudioEntrySleep, AsleepBlocksWithMissingChannelsZeroTheOutputsTheyHave) {
    struct Case {
        const char* what;
        bool leftMissing;
        bool rightMissing;
        bool outputMissing;
        float right;
        bool staysAsleep;
    };
    const Case cases[] = {
        {"left input missing", true, false, false, 0.0f, true},
        {"both inputs missing", true, true, false, 0.0f, true},
        {"right output missing", false, false, true, 0.0f, true},
        {"left missing, right sounding", true, false, false, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host h;
        h.FillInput(0.0f);
        for (int32_t i = 0; i < 200; ++i) {
            h.Run(512);
        }
        ASSERT_TRUE(h.plugin->IsAsleep());
        std::fill(h.in[1].begin(), h.in[1].end(), c.right);
        for (auto& channel : h.out) {
            std::fill(channel.begin(), channel.end(), 7.0f);
        }
        h.Reset();
        if (c.leftMissing) {
            h.inputs[0] = nullptr;
        }
        if (c.rightMissing) {
            h.inputs[1] = nullptr;
        }
        if (c.outputMissing) {
            h.outputs[1] = nullptr;
        }
        YPlaybackInfo transport;
        YAudioPluginInterface::ProcessBlock(h.plugin, h.inputs.data(), h.outputs.data(), 256, transport);
        EXPECT_EQ(h.plugin->IsAsleep(), c.staysAsleep);
        if (c.staysAsleep) {
            EXPECT_EQ(h.out[0][0], 0.0f);
            EXPECT_EQ(h.out[0][255], 0.0f);
            EXPECT_EQ(h.out[1][0], c.outputMissing ? 7.0f : 0.0f);
        }
    }
}

// Channels past the processed ones pass their input through (four channels
// of which the module processes two, and eight): while the plug-in sleeps
// on silence, one of them sounding is heard, as it is awake, and wakes it;
// its sound alone keeps the plug-in from falling asleep again.
TEST(AudioEntrySleep, AChannelPassedAroundTheModuleSoundsThroughTheSleep) {
    for (const int32_t channels : {4, 8}) {
        for (int32_t channel = 2; channel < channels; channel += channels - 3) {
            SCOPED_TRACE(testing::Message() << channels << " channels, sound on " << channel);
            Host h({.channels = channels, .active = 2});
            h.FillInput(0.0f);
            for (int32_t i = 0; i < 200; ++i) {
                h.Run(512);
            }
            ASSERT_TRUE(h.plugin->IsAsleep());
            std::fill(h.in[size_t(channel)].begin(), h.in[size_t(channel)].end(), 0.5f);
            for (int32_t i = 0; i < 2; ++i) {
                for (auto& out : h.out) {
                    std::fill(out.begin(), out.end(), 7.0f);
                }
                h.Run(512);
                EXPECT_EQ(h.out[size_t(channel)][0], 0.5f) << "block " << i;
                EXPECT_EQ(h.out[size_t(channel)][511], 0.5f) << "block " << i;
                EXPECT_EQ(h.out[0][0], 0.0f) << "block " << i;
            }
            EXPECT_FALSE(h.plugin->IsAsleep());
            // Its sound alone keeps the plug-in awake past the two seconds.
            int32_t asleepAfter = 0;
            for (int32_t i = 0; i < 200; ++i) {
                h.Run(512);
                asleepAfter += h.plugin->IsAsleep() ? 1 : 0;
            }
            EXPECT_EQ(asleepAfter, 0);
            EXPECT_EQ(h.out[size_t(channel)][511], 0.5f);
        }
    }
}

TEST(AudioEntrySleep, ATailKeepsItAwakeLongerAndSleepingCanBeSwitchedOff) {
    struct Case {
        int32_t tail;
        bool pluginOption;
        bool processOption;
        int64_t silentProcessed;  // -1: never sleeps
    };
    for (const Case c : {Case{4800, true, true, 96000 + 4800}, Case{0, false, true, -1}, Case{0, true, false, -1}}) {
        SCOPED_TRACE(c.tail);
        Host h;
        h.plugin->tail = c.tail;
        h.plugin->Globals().sleepOnSilence = c.pluginOption ? 1 : 0;
        YAudioPlugin::ProcessSleepOnSilence().store(c.processOption);
        h.FillInput(0.5f);
        h.Run(480);
        h.FillInput(0.0f);
        const int64_t before = h.plugin->blocks;
        for (int32_t i = 0; i < 300; ++i) {
            h.Run(480);
        }
        YAudioPlugin::ProcessSleepOnSilence().store(true);
        const int64_t processed = (h.plugin->blocks - before) * 480;
        EXPECT_EQ(processed, c.silentProcessed < 0 ? 300 * 480 : c.silentProcessed);
    }
}

// A tail fading through the last of float's range: a channel quiet (below
// the silence test's 1e-8) from the last block's end hands the host 0 for
// every sample below 1e-30 up to the block's first sound, whether or not
// the plug-in may sleep (a host's own gains and filters, where denormals
// are not off, would take those into the denormal range). Louder samples,
// the sound and everything after it (a sound arriving mid-block, quiet as
// the block starts), a channel sounding from its first sample, and the
// block after a sounding end (a tail cannot fade that far within one
// block) leave as they are.
TEST(AudioEntrySleep, FadedSamplesOfAChannelQuietSinceTheLastBlockLeaveAsZero) {
    struct Case {
        const char* what;
        bool maySleep;
        int32_t block;
        float leftFirst;
        float rightFirst;
        bool soundsLater;  // a loud sample in the middle of the left channel
        bool quietBefore;  // the block before ends quiet (else it is loud)
    };
    const Case cases[] = {
        {"silent, may sleep", true, 64, 0.0f, 3e-31f, false, false},
        {"silent, may sleep", true, 4096, 9e-9f, 0.0f, false, true},
        {"silent, never sleeps", false, 64, 0.0f, -3e-31f, false, true},
        {"silent, never sleeps", false, 517, 1e-30f, 0.0f, false, false},
        {"sound arriving mid-block after a loud block", true, 512, 0.0f, 0.0f, true, false},
        {"sound arriving mid-block in silence", true, 512, 0.0f, 0.0f, true, true},
        {"sound arriving mid-block in silence, never sleeps", false, 512, 2e-38f, 0.0f, true, true},
        {"left sounding from its start", true, 256, 1e-8f, 0.0f, false, true},
        {"right sounding from its start", false, 256, 0.0f, -0.5f, false, false},
        {"both sounding from their start", true, 256, 0.5f, 0.25f, false, true},
    };
    const float fading[] = {9e-9f, 1e-30f, 9.9e-31f, -5e-35f, 2e-38f, -0.0f, -1e-30f, 3e-31f};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ", block " << c.block);
        Host h;
        h.plugin->Globals().sleepOnSilence = c.maySleep ? 1 : 0;
        h.FillInput(0.5f);
        h.Run(c.block);
        if (c.quietBefore) {
            h.FillInput(0.0f);
            h.Run(c.block);
        }
        for (int32_t i = 0; i < c.block; ++i) {
            h.in[0][size_t(i)] = fading[size_t(i) % std::size(fading)];
            h.in[1][size_t(i)] = -fading[size_t(i + 3) % std::size(fading)];
        }
        h.in[0][0] = c.leftFirst;
        h.in[1][0] = c.rightFirst;
        h.in[0][size_t(c.block / 2)] = c.soundsLater ? 0.5f : h.in[0][size_t(c.block / 2)];
        h.Run(c.block);
        for (size_t ch = 0; ch < 2; ++ch) {
            bool quiet = c.quietBefore;
            for (int32_t i = 0; i < c.block; ++i) {
                const float in = h.in[ch][size_t(i)];
                quiet = quiet && std::fabs(in) < 1e-8f;
                const float expected = quiet && std::fabs(in) < 1e-30f ? 0.0f : in;
                ASSERT_EQ(h.out[ch][size_t(i)], expected) << "channel " << ch << ", sample " << i;
            }
        }
        EXPECT_FALSE(h.plugin->IsAsleep());
    }
}

// --- latency ----------------------------------------------------------------------------

// Blocks only count down; the tick re-measures, rebuilds the bypass path
// and reports, so a change reaches the host within a quarter second.
TEST(AudioEntryLatency, ALatencyChangeReachesTheHostThroughTheTick) {
    Host h;
    h.FillInput(0.1f);
    h.plugin->latency = 300;
    YValueEventPayload change;
    change.value = 1;
    h.plugin->Event(YAudioPluginBase::kEventLatency).ExecuteImmediately(&change);
    int32_t samples = 0;
    {
        AllocationCounter allocations;
        while (!h.plugin->IsLatencyRecheckPending()) {
            h.Run(480);
            samples += 480;
        }
        EXPECT_EQ(allocations.Count(), 0);
    }
    EXPECT_LE(samples + 48000 * YAudioPlugin::kRecheckTickSeconds, 48000 * YAudioPlugin::kLatencyRecheckSeconds);
    EXPECT_EQ(h.host.GetReportedLatency(), 0);
    h.host.OnTimer();
    EXPECT_EQ(h.host.GetReportedLatency(), 300);
    EXPECT_EQ(h.plugin->DelayLines(YAudioPlugin::kBypassLines)[0]->GetLength(), 300);

    // Asked through the interface: the same re-check.
    h.plugin->latency = 200;
    h.host.RequestLatencyCheck(YAudioPluginInterface::kLatencyCheckChanged);
    h.host.OnTimer();
    EXPECT_EQ(h.host.GetReportedLatency(), 200);
    EXPECT_EQ(h.plugin->DelayLines(YAudioPlugin::kBypassLines)[0]->GetLength(), 200);
}

TEST(AudioEntryLatency, AnOfflineSwitchToldOnTheAudioThreadIsAppliedByTheTick) {
    Host h;
    std::thread audio([&] {
        AllocationCounter allocations;
        h.host.SetOfflineAndApply(true);
        h.Run(256);
        EXPECT_EQ(allocations.Count(), 0);
    });
    audio.join();
    EXPECT_FALSE(h.plugin->IsOffline());
    h.host.OnTimer();
    EXPECT_TRUE(h.plugin->IsOffline());
}

// --- real time ----------------------------------------------------------------------------

// Steady blocks allocate nothing: every block size, rate and factor, with
// bypass fades, in-place buffers, sleep and wake.
TEST(AudioEntryRealTime, SteadyBlocksAllocateNothing) {
    for (const double rate : {22050.0, 48000.0, 384000.0}) {
        for (const int32_t factorIndex : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, factor index " << factorIndex);
            Host h({.rate = rate, .factorIndex = factorIndex});
            h.plugin->latency = 64;
            h.plugin->Globals().limiter = 1;
            h.plugin->Configure({.rate = rate, .factorIndex = factorIndex});
            // Warm-up: the largest block once, in place too (the dry copy
            // takes its pooled buffer then).
            h.FillInput(0.25f);
            h.Run(kMaxBlock);
            h.Reset();
            h.host.ProcessAudio(h.inputs.data(), h.inputs.data(), kMaxBlock);

            AllocationCounter allocations;
            int32_t round = 0;
            for (const int32_t block : {1, 7, 32, 512, 4096, kMaxBlock}) {
                h.plugin->SetBypass(round % 2 == 1 ? 1 : 0);
                h.FillInput(round % 3 == 2 ? 0.0f : 0.25f);
                h.Run(block);
                h.Reset();
                h.host.ProcessAudio(h.inputs.data(), h.inputs.data(), block);
                ++round;
            }
            h.plugin->SetAsleep(true);
            h.FillInput(0.0f);
            h.Run(512);
            h.FillInput(0.25f);
            h.Run(512);
            EXPECT_EQ(allocations.Count(), 0);
        }
    }
}

// Blocks keep running while other threads set the plug-in up and switch
// bypass; run under tsan, it shows the locks keep them apart.
TEST(AudioEntryRealTime, BlocksRunWhileOtherThreadsSetUpAndEdit) {
    Host h;
    h.FillInput(0.25f);
    std::atomic<bool> stop{false};
    std::atomic<int32_t> runs{0};
    std::thread audio([&] {
        while (!stop) {
            h.Run(256);
            ++runs;
        }
    });
    for (int32_t i = 0; i < 50 || runs < 100; ++i) {
        {
            YPluginSetupLock lock(*h.plugin);
            h.plugin->Setup_Locked();
            h.plugin->UpdateLatencyCompensation();
        }
        {
            YScopedLock parameters(h.plugin->ParameterLock());
            h.plugin->SetBypass(i % 2 == 0 ? 1 : 0);
        }
        // Leaves the audio thread room to find the locks free.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    stop = true;
    audio.join();
    const int64_t blocks = h.plugin->blocks;
    h.plugin->SetBypass(0);
    h.Run(256);
    EXPECT_EQ(h.plugin->blocks, blocks + 1);
    EXPECT_EQ(h.out[0][255], 0.25f);
}

// --- dress -------------------------------------------------------------------------------

namespace {

// A block's arrays in a form the entry has to map, guard or copy for, and
// the plain form (a buffer a pointer, all apart, first samples within the
// limit) that means the same to the plug-in.
struct Dress {
    const char* what;
    int32_t hostInputs;
    int32_t hostOutputs;
    int32_t heard;  // the output channels the host reads; the others' buffers stay as they are
    void (*plain)(Host& h, int32_t frames);
    void (*dressed)(Host& h, int32_t frames);
};

void MoveInputsInPlace(Host& h, int32_t frames, bool crossed) {
    for (int32_t c = 0; c < 2; ++c) {
        const int32_t at = crossed ? 1 - c : c;
        std::copy_n(h.in[size_t(c)].begin(), frames, h.out[size_t(at)].begin());
        h.inputs[size_t(c)] = h.out[size_t(at)].data();
    }
}

const Dress kDresses[] = {
    {"in place", 2, 2, 2, [](Host&, int32_t) {}, [](Host& h, int32_t n) { MoveInputsInPlace(h, n, false); }},
    {"in place, channels crossed", 2, 2, 2, [](Host&, int32_t) {},
     [](Host& h, int32_t n) { MoveInputsInPlace(h, n, true); }},
    {"second output over the first input", 2, 2, 1, [](Host&, int32_t) {},
     [](Host& h, int32_t) { h.outputs[1] = h.inputs[0]; }},
    {"mono host input", 1, 2, 2, [](Host& h, int32_t n) { std::copy_n(h.in[0].begin(), n, h.in[1].begin()); },
     [](Host& h, int32_t) { h.inputs[1] = nullptr; }},
    // A host that says mono may leave any pointer past its channel.
    {"mono host input, a second pointer given", 1, 2, 2,
     [](Host& h, int32_t n) { std::copy_n(h.in[0].begin(), n, h.in[1].begin()); }, [](Host&, int32_t) {}},
    {"second input missing", 2, 2, 2, [](Host& h, int32_t n) { std::copy_n(h.in[0].begin(), n, h.in[1].begin()); },
     [](Host& h, int32_t) { h.inputs[1] = nullptr; }},
    {"first input missing", 2, 2, 2,
     [](Host& h, int32_t n) {
         std::fill_n(h.in[0].begin(), n, 0.0f);
         std::fill_n(h.in[1].begin(), n, 0.0f);
     },
     [](Host& h, int32_t) { h.inputs[0] = nullptr; }},
    {"NaN first sample", 2, 2, 2, [](Host& h, int32_t n) { std::fill_n(h.in[1].begin(), n, 0.0f); },
     [](Host& h, int32_t) { h.in[1][0] = std::nanf(""); }},
    {"first sample over the limit", 2, 2, 2, [](Host& h, int32_t n) { std::fill_n(h.in[0].begin(), n, 0.0f); },
     [](Host& h, int32_t) { h.in[0][0] = -2.0e5f; }},
    {"host with one output", 2, 1, 1, [](Host&, int32_t) {}, [](Host& h, int32_t) { h.outputs[1] = nullptr; }},
    {"host with one output, a second pointer given", 2, 1, 1, [](Host&, int32_t) {}, [](Host&, int32_t) {}},
    {"second output missing", 2, 2, 1, [](Host& h, int32_t) { h.outputs[1] = h.outputs[0]; },
     [](Host& h, int32_t) { h.outputs[1] = nullptr; }},
};

// Blocks of a run: a length, and whether its input sounds.
struct Scenario {
    const char* what;
    FramePlugin::Layout layout;
    int32_t mode;
    int32_t bypassFrom;  // the first bypassed block, -1 for none
    std::vector<std::pair<int32_t, bool>> blocks;
};

std::vector<Scenario> DressScenarios() {
    std::vector<Scenario> scenarios = {
        {"awake", {}, YAudioPlugin::kModeLeftRight, -1, {{1, true}, {2, true}, {63, true}, {513, true}, {4096, true}}},
        {"bypass fading", {}, YAudioPlugin::kModeLeftRight, 1, {{64, true}, {1, true}, {700, true}, {2048, true}}},
        {"2x oversampling", {.factorIndex = 1}, YAudioPlugin::kModeLeftRight, -1, {{1, true}, {64, true}, {999, true}}},
        {"mono mode", {}, YAudioPlugin::kModeMono, -1, {{1, true}, {64, true}, {1000, true}}},
        {"stereo mode, bypassed", {}, YAudioPlugin::kModeStereo, 0, {{64, true}, {3000, true}}},
        {"side-chain bus", {.inputBuses = 2}, YAudioPlugin::kModeLeftRight, 2, {{1, true}, {500, true}, {600, true}}},
    };
    // Asleep after two seconds of silence, then asleep blocks, then one
    // that wakes it.
    Scenario sleep{"asleep", {}, YAudioPlugin::kModeLeftRight, -1, {{64, true}}};
    for (int32_t i = 0; i < 25; ++i) sleep.blocks.push_back({4096, false});
    for (const int32_t n : {1, 2, 300, 4096}) sleep.blocks.push_back({n, false});
    sleep.blocks.push_back({128, true});
    sleep.blocks.push_back({4096, false});
    scenarios.push_back(sleep);
    return scenarios;
}

}  // namespace

// Whatever the dress, the host hears the same bits as from the plain form,
// and the plug-in ends every block in the same state: awake, asleep,
// fading to bypass, oversampled, in another channel mode, from one frame.
TEST(AudioEntryDress, ADressedBlockSoundsAsItsPlainForm) {
    for (const Scenario& s : DressScenarios()) {
        for (const Dress& d : kDresses) {
            SCOPED_TRACE(testing::Message() << s.what << ", " << d.what);
            Host plain(s.layout);
            Host dressed(s.layout);
            for (Host* h : {&plain, &dressed}) {
                h->plugin->gain = 0.75f;
                h->plugin->SetChannelModeSetting(s.mode);
                h->plugin->Configure(s.layout);
            }
            dressed.host.SetChannelCounts(d.hostInputs, d.hostOutputs);
            bool slept = false;
            for (size_t b = 0; b < s.blocks.size(); ++b) {
                const auto [frames, sounding] = s.blocks[b];
                SCOPED_TRACE(testing::Message() << "block " << b << " of " << frames);
                for (Host* h : {&plain, &dressed}) {
                    if (int32_t(b) == s.bypassFrom) h->plugin->SetBypass(1);
                    for (int32_t c = 0; c < int32_t(h->in.size()); ++c) {
                        for (int32_t i = 0; i < frames; ++i) {
                            const int32_t k = (int32_t(b) * 7919 + c * 104729 + i * 31) % 2001;
                            h->in[size_t(c)][size_t(i)] = sounding ? float(k - 1000) / 1024.0f : 0.0f;
                        }
                        std::fill(h->out[size_t(c)].begin(), h->out[size_t(c)].end(), 7.0f);
                    }
                    h->Reset();
                }
                d.plain(plain, frames);
                d.dressed(dressed, frames);
                plain.host.ProcessAudio(plain.inputs.data(), plain.outputs.data(), frames);
                dressed.host.ProcessAudio(dressed.inputs.data(), dressed.outputs.data(), frames);
                for (int32_t c = 0; c < d.heard; ++c) {
                    const float* expected = plain.out[size_t(c)].data();
                    const float* heard = dressed.out[size_t(c)].data();
                    ASSERT_EQ(std::memcmp(expected, heard, size_t(frames) * sizeof(float)), 0)
                        << "channel " << c << " first sample " << expected[0] << " against " << heard[0];
                }
                for (int32_t c = d.heard; c < 2; ++c) {
                    const auto& unheard = dressed.out[size_t(c)];
                    ASSERT_EQ(std::count(unheard.begin(), unheard.begin() + frames, 7.0f), frames) << "channel " << c;
                }
                ASSERT_EQ(plain.plugin->IsAsleep(), dressed.plugin->IsAsleep());
                ASSERT_EQ(plain.plugin->blocks, dressed.plugin->blocks);
                ASSERT_EQ(plain.plugin->GetBypassWeight(), dressed.plugin->GetBypassWeight());
                ASSERT_EQ(plain.plugin->IsBypassFadeRunning(), dressed.plugin->IsBypassFadeRunning());
                slept = slept || plain.plugin->IsAsleep();
            }
            if (std::string(s.what) == "asleep") {
                EXPECT_TRUE(slept);
            }
        }
    }
}
