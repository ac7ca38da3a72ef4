#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "plugin/core/YAudioPluginInterface.h"
#include "tests/plugin/core/TestPlugin.h"

namespace {

using lh::test::FramePlugin;

constexpr int32_t kFrames = 256;
constexpr int32_t kLongestBlock = 8192;

// A module whose output follows its parameter, and which records what
// every piece saw: a point, a MIDI message or a transport value handled
// differently shows in the bits or in the record.
class SteadyPlugin : public FramePlugin {
public:
    SteadyPlugin() { parameterCount = 1; }

    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        const double value = GetParameter(0).item->GetTargetNormalized();
        const YPlaybackInfo& t = GetPlaybackInfo();
        pieces.push_back({frames, value, t.samplePosition, t.ppqPosition, t.barStartPosition, t.tempo, t.flags,
                          GetSubBlockOffset(), midi});
        gain = float(1.0 + value);
        FramePlugin::ProcessBasicPlugin(inputs, outputs, frames);
        // A side chain past the output buses is mixed into the first one.
        for (int32_t b = outputBusCount_; inputs != nullptr && b < inputBusCount_; ++b) {
            for (int32_t c = 0; c < activeChannels_; ++c) {
                for (int32_t i = 0; i < frames; ++i) {
                    outputs[c][i] += 0.25f * inputs[b * busStride_ + c][i];
                }
            }
        }
        if (sendMIDI) {
            const uint8_t noteOff[4] = {0x80, 60, 0, 0};
            SendMIDIEvent(frames / 2, noteOff);
            sendMIDI = false;
        }
    }
    void ProcessMIDIEvent(const uint8_t bytes[4]) override { ++midi; }

    struct Piece {
        int32_t frames;
        double value;
        int64_t samplePosition;
        double ppq;
        double barStart;
        double tempo;
        uint8_t flags;
        int32_t offset;
        int32_t midi;
        bool operator==(const Piece&) const = default;
    };
    std::vector<Piece> pieces;
    int32_t midi = 0;
    // The next piece sends a MIDI message from its processing.
    bool sendMIDI = false;
};

// One plug-in with its host buffers, run block by block through the
// dispatcher's block step (the locks, sleep, the frame and the clamp).
struct Road {
    Road(const FramePlugin::Layout& layout, const std::function<void(SteadyPlugin&)>& before, bool inPlace) {
        plugin.Initialize();
        plugin.GetParameter(0).item->SetNormalized(0.25);
        if (before) {
            before(plugin);
        }
        plugin.Configure(layout);
        const int32_t count = std::max(layout.inputBuses, layout.outputBuses) * plugin.GetBusStride();
        in.assign(count, std::vector<float>(kLongestBlock));
        out.assign(count, std::vector<float>(kLongestBlock));
        for (int32_t i = 0; i < count; ++i) {
            inputs.push_back(in[i].data());
            outputs.push_back(inPlace ? in[i].data() : out[i].data());
        }
    }
    void Run(int32_t block, float level, bool steady, int32_t frames = kFrames) {
        for (size_t c = 0; c < in.size(); ++c) {
            for (int32_t i = 0; i < frames; ++i) {
                in[c][i] = level * float(std::sin(0.003 * (block * kFrames + i) + double(c)));
            }
        }
        // Reported positions in some blocks, none in others.
        YPlaybackInfo host;
        if (block % 3 == 1) {
            host.ppqPosition = 0.125 * block;
            host.tempo = 96.0;
            host.flags = YPlaybackInfo::kPlaying | YPlaybackInfo::kPositionValid;
        }
        YAudioPlugin::SteadyRoadOn().store(steady);
        YAudioPluginInterface::ProcessBlock(&plugin, inputs.data(), outputs.data(), frames, host);
        YAudioPlugin::SteadyRoadOn().store(true);
    }

    SteadyPlugin plugin;
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    std::vector<float*> inputs;
    std::vector<float*> outputs;
};

// What the host's call brings in one block: its length and transport.
struct Call {
    int32_t frames = kFrames;
    YPlaybackInfo host;
};

// One plug-in with its host buffers, run block by block through the
// dispatcher's block step, or through an adapter's audio call (whose
// express roads leave out what the plug-in's writers tell them of).
struct ExpressRoad {
    ExpressRoad(const FramePlugin::Layout& layout, bool express, bool adapter = false)
        : owned(adapter ? nullptr : new SteadyPlugin), plugin(adapter ? *new SteadyPlugin : *owned) {
        if (adapter) {
            // The adapter owns it from here on, and initialises it.
            host.AttachPlugin(&plugin, YString::Literal("Steady"));
            host.ReserveBlockBuffers(kLongestBlock);
            attached = true;
        } else {
            plugin.Initialize();
        }
        plugin.GetParameter(0).item->SetNormalized(0.25);
        plugin.Configure(layout);
        plugin.SetExpressRoad(express);
        Arrays(layout);
    }
    void Arrays(const FramePlugin::Layout& layout) {
        host.SetChannelCounts(layout.channels, layout.channels);
        const int32_t count = std::max(layout.inputBuses, layout.outputBuses) * plugin.GetBusStride();
        in.assign(count, std::vector<float>(kLongestBlock));
        out.assign(count, std::vector<float>(kLongestBlock));
        inputs.clear();
        outputs.clear();
        for (int32_t i = 0; i < count; ++i) {
            inputs.push_back(in[i].data());
            outputs.push_back(inPlace ? in[i].data() : out[i].data());
        }
    }
    void Run(int32_t block, float level, const Call& call) {
        for (size_t c = 0; c < in.size(); ++c) {
            for (int32_t i = 0; i < call.frames; ++i) {
                in[c][i] = level * float(std::sin(0.003 * (block * kFrames + i) + double(c)));
            }
        }
        if (touch) {
            touch(*this, block, call.frames);
        }
        if (!attached) {
            YAudioPluginInterface::ProcessBlock(&plugin, inputs.data(), outputs.data(), call.frames, call.host);
            return;
        }
        // The adapter fills its record and its pointer arrays for every call.
        host.PlaybackInfo() = call.host;
        std::vector<float*> hostIn = inputs;
        std::vector<float*> hostOut = outputs;
        host.ProcessAudio(hostIn.data(), hostOut.data(), call.frames);
    }

    YAudioPluginInterface host;
    std::unique_ptr<SteadyPlugin> owned;
    SteadyPlugin& plugin;
    bool attached = false;
    bool inPlace = false;
    // Writes into the block's input once it is filled.
    std::function<void(ExpressRoad&, int32_t block, int32_t frames)> touch;
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    std::vector<float*> inputs;
    std::vector<float*> outputs;
};

YPlaybackInfo Playing(double ppq, double tempo = 120.0) {
    YPlaybackInfo host;
    host.tempo = tempo;
    host.ppqPosition = ppq;
    host.samplePosition = int64_t(ppq * 24000.0);
    host.flags = YPlaybackInfo::kPlaying | YPlaybackInfo::kPositionValid;
    return host;
}

}  // namespace

// Each case switches on one thing the steady road does not handle. Run
// with the steady road allowed and without it, the plug-in must give the
// same output bits, transport, pieces, bypass and sleep state, block by
// block; the plain cases must take the steady road.
TEST(SteadyRoad, EveryConditionGivesTheFullRoadsResult) {
    const uint8_t noteOn[4] = {0x90, 60, 100, 0};
    struct Case {
        const char* what;
        FramePlugin::Layout layout = {};
        std::function<void(SteadyPlugin&)> before = {};            // before the set-up
        std::function<void(SteadyPlugin&, int32_t)> atBlock = {};  // before each block
        bool inPlace = false;
        int32_t silentFrom = 1 << 20;  // the first block of silent input
        float level = 0.5f;            // the input's peak
        int32_t blocks = 8;
        int32_t steadyBlocks = 0;                 // blocks that take the steady road whole
        std::vector<int32_t> frames = {kFrames};  // block lengths, in turn
    };
    const auto at = [](int32_t block, std::function<void(SteadyPlugin&)> f) {
        return [block, f](SteadyPlugin& p, int32_t b) {
            if (b == block) {
                f(p);
            }
        };
    };
    const auto readOnly = [](SteadyPlugin& p) { p.SetRoadArraysRead(true); };
    const auto surround = [](SteadyPlugin& p) { p.SetChannelModeSetting(YAudioPlugin::kModeSurround); };
    // A change at block 3, the bypass on from a later block.
    const auto changeThenBypass = [](std::function<void(SteadyPlugin&)> f, int32_t bypassFrom) {
        return [f, bypassFrom](SteadyPlugin& p, int32_t b) {
            if (b == 3) {
                f(p);
            }
            p.SetBypass(b >= bypassFrom ? 1 : 0);
        };
    };
    const auto setUp = [](SteadyPlugin& p) { p.Configure({}); };
    const Case cases[] = {
        {.what = "plain", .steadyBlocks = 8},
        {.what = "in place", .inPlace = true, .steadyBlocks = 8},
        {.what = "no input buses: it sleeps", .layout = {.inputBuses = 0}},
        {.what = "silence from the start", .silentFrom = 0},
        // Two seconds of silence, then asleep.
        {.what = "silence after sound", .silentFrom = 4, .blocks = 400, .steadyBlocks = 379},
        {.what = "bypass on", .atBlock = at(2, [](SteadyPlugin& p) { p.SetBypass(1); }), .steadyBlocks = 2},
        {.what = "bypass on and off during the fade",
         .atBlock = [](SteadyPlugin& p, int32_t b) { p.SetBypass(b >= 2 && b < 4 ? 1 : 0); },
         .steadyBlocks = 4},
        {.what = "bypass without smart bypass",
         .before = [](SteadyPlugin& p) { p.Globals().smartBypass = 0; },
         .atBlock = at(3, [](SteadyPlugin& p) { p.SetBypass(1); }),
         .steadyBlocks = 3},
        // The bypass plays what the dry line recorded.
        // The bypass plays what the dry line recorded, on the steady road
        // too.
        {.what = "latency: the dry line records",
         .before = [](SteadyPlugin& p) { p.latency = 100; },
         .atBlock = at(5, [](SteadyPlugin& p) { p.SetBypass(1); }),
         .steadyBlocks = 5},
        {.what = "latency, in place: the dry copy is recorded",
         .before = [](SteadyPlugin& p) { p.latency = 100; },
         .atBlock = at(5, [](SteadyPlugin& p) { p.SetBypass(1); }),
         .inPlace = true,
         .steadyBlocks = 5},
        {.what = "latency, bypassed and back",
         .before = [](SteadyPlugin& p) { p.latency = 100; },
         .atBlock = [](SteadyPlugin& p, int32_t b) { p.SetBypass(b >= 2 && b < 5 ? 1 : 0); },
         .blocks = 12,
         .steadyBlocks = 6},
        // The dry line against its length: blocks of 1 to 8192 and odd
        // lengths, a line longer than the blocks, a latency that changes, a
        // set-up that drops the oversampling the latency included.
        {.what = "latency, blocks of every length",
         .before = [](SteadyPlugin& p) { p.latency = 100; },
         .atBlock = [](SteadyPlugin& p, int32_t b) { p.SetBypass(b >= 7 && b < 9 ? 1 : 0); },
         .inPlace = true,
         .blocks = 14,
         .steadyBlocks = 10,
         .frames = {1, 99, 8192, 7, 100, 101, 3, 8192, 1, 255, 4096, 2, 513, 31}},
        {.what = "latency longer than the blocks",
         .before = [](SteadyPlugin& p) { p.latency = 700; },
         .atBlock = at(6, [](SteadyPlugin& p) { p.SetBypass(1); }),
         .blocks = 10,
         .steadyBlocks = 6,
         .frames = {64, 33, 256}},
        {.what = "latency that changes while running",
         .before = [](SteadyPlugin& p) { p.latency = 100; },
         .atBlock = changeThenBypass(
             [](SteadyPlugin& p) {
                 p.latency = 300;
                 p.RunLatencyRecheck(true);
             },
             6),
         .blocks = 10,
         .steadyBlocks = 6},
        {.what = "latency, a set-up between blocks",
         .before = [](SteadyPlugin& p) { p.latency = 100; },
         .atBlock = changeThenBypass(setUp, 5),
         .blocks = 9,
         .steadyBlocks = 5},
        {.what = "latency, oversampling switched off at a set-up",
         .layout = {.factorIndex = 1},
         .before = [](SteadyPlugin& p) { p.latency = 100; },
         .atBlock = changeThenBypass(setUp, 6),
         .blocks = 10,
         .steadyBlocks = 3},
        {.what = "latency, asleep and woken",
         .before = [](SteadyPlugin& p) { p.latency = 100; },
         .atBlock = at(390, [](SteadyPlugin& p) { p.SetBypass(1); }),
         .silentFrom = 4,
         .blocks = 400,
         .steadyBlocks = 379},
        {.what = "channels beyond the active ones", .layout = {.channels = 4, .active = 2}},
        // The steady road's pointer copies: one bus a side with every
        // channel active takes the shortest; a bus wider than its channels,
        // a side chain or a second output bus map channel by channel.
        {.what = "one channel on a two-channel bus", .layout = {.channels = 1, .active = 1}, .steadyBlocks = 8},
        {.what = "one channel on a two-channel bus, in place",
         .layout = {.channels = 1, .active = 1},
         .inPlace = true,
         .steadyBlocks = 8},
        {.what = "a side chain", .layout = {.inputBuses = 2}, .steadyBlocks = 8},
        {.what = "a side chain, in place", .layout = {.inputBuses = 2}, .inPlace = true, .steadyBlocks = 8},
        {.what = "two output buses", .layout = {.outputBuses = 2}, .steadyBlocks = 8},
        {.what = "limiter", .before = [](SteadyPlugin& p) { p.Globals().limiter = 1; }, .level = 1.5f},
        {.what = "loudness matching", .before = [](SteadyPlugin& p) { p.Globals().agc = 1; }},
        {.what = "oversampling", .layout = {.factorIndex = 1}},
        {.what = "a channel mode", .before = [](SteadyPlugin& p) { p.SetChannelModeSetting(YAudioPlugin::kModeMono); }},
        // The surround modes with every channel enabled map channels as
        // the plain mode does; one channel left out passes around.
        {.what = "surround, every channel",
         .layout = {.channels = 6, .active = 6},
         .before = [](SteadyPlugin& p) { p.SetChannelModeSetting(YAudioPlugin::kModeSurround); },
         .steadyBlocks = 8},
        // Wider buses, and more of them, in the surround mode.
        {.what = "surround, two buses of three channels a side",
         .layout = {.channels = 3, .active = 3, .inputBuses = 2, .outputBuses = 2},
         .before = surround,
         .steadyBlocks = 8},
        {.what = "surround, one bus of eight channels",
         .layout = {.channels = 8, .active = 8},
         .before = surround,
         .steadyBlocks = 8},
        {.what = "surround, three buses of four channels a side",
         .layout = {.channels = 4, .active = 4, .inputBuses = 3, .outputBuses = 3},
         .before = surround,
         .steadyBlocks = 8},
        {.what = "surround, one channel left out",
         .layout = {.channels = 6, .active = 6},
         .before =
             [](SteadyPlugin& p) {
                 p.SetChannelModeSetting(YAudioPlugin::kModeSurround);
                 p.EditSurroundSettings().enabled[3] = 0;
             }},
        {.what = "surround, every channel, one at another volume",
         .layout = {.channels = 6, .active = 6},
         .before =
             [](SteadyPlugin& p) {
                 p.SetChannelModeSetting(YAudioPlugin::kModeSurround);
                 p.EditSurroundSettings().volumes[5] = 0.5;
             }},
        {.what = "surround, every channel, a volume moved between blocks",
         .layout = {.channels = 6, .active = 6},
         .before = [](SteadyPlugin& p) { p.SetChannelModeSetting(YAudioPlugin::kModeSurround); },
         .atBlock = at(3, [](SteadyPlugin& p) { p.EditSurroundSettings().volumes[0] = 0.25; }),
         .steadyBlocks = 3},
        {.what = "ambisonics, every channel, one at another volume",
         .layout = {.channels = 4, .active = 4},
         .before =
             [](SteadyPlugin& p) {
                 p.SetChannelModeSetting(YAudioPlugin::kModeAmbisonics);
                 p.EditSurroundSettings().volumes[1] = 2.0;
             }},
        {.what = "ambisonics, every channel",
         .layout = {.channels = 4, .active = 4},
         .before = [](SteadyPlugin& p) { p.SetChannelModeSetting(YAudioPlugin::kModeAmbisonics); },
         .steadyBlocks = 8},
        {.what = "audition difference", .before = [](SteadyPlugin& p) { p.Globals().auditionDifference = 1; }},
        {.what = "a point in the block",
         .atBlock = at(2, [](SteadyPlugin& p) { p.SetParameterEdited(100, 0, 0.75); }),
         .steadyBlocks = 7},
        // The block is whole where its points ramp on past it or mark its
        // end: the steady road runs the parameter steps around its one
        // piece.
        {.what = "a ramp on past the block",
         .atBlock = at(2, [](SteadyPlugin& p) { p.SetParameterEdited(kFrames + 100, 0, 0.75); }),
         .steadyBlocks = 7},
        {.what = "a point for the block's end",
         .atBlock = at(2, [](SteadyPlugin& p) { p.SetParameterEdited(YParameterEventQueue::kEndOfBlock, 0, 0.75); }),
         .steadyBlocks = 8},
        {.what = "a ramp on past the block in modulation blocks shorter than it",
         .before = [](SteadyPlugin& p) { p.GetParameter(0).item->ChangeFlags(0, YParameterItem::kModulationBlock, 0); },
         .atBlock =
             [](SteadyPlugin& p, int32_t b) {
                 p.SharedState().modulationBlockSize = 64;
                 if (b == 2) {
                     p.SetParameterEdited(kFrames + 100, 0, 0.75);
                 }
             },
         .steadyBlocks = 6},
        {.what = "a host value",
         .atBlock = at(3, [](SteadyPlugin& p) { p.SetParameterFromHost(40, 0, 0.5); }),
         .steadyBlocks = 7},
        {.what = "scheduled MIDI",
         .atBlock = at(2, [noteOn](SteadyPlugin& p) { p.ScheduleMIDIEvent(100, noteOn); }),
         .steadyBlocks = 7},
        {.what = "blocks past the sub-block limit", .layout = {.maxBlock = 100}},
        {.what = "a set-up between blocks",
         .atBlock = at(4, [](SteadyPlugin& p) { p.Configure({}); }),
         .steadyBlocks = 8},
        // A plug-in that only reads its pointer arrays is handed the
        // caller's own where they map to themselves.
        {.what = "arrays read in place", .before = readOnly, .steadyBlocks = 8},
        {.what = "arrays read in place, in place", .before = readOnly, .inPlace = true, .steadyBlocks = 8},
        {.what = "arrays read in place, two buses",
         .layout = {.inputBuses = 2, .outputBuses = 2},
         .before = readOnly,
         .steadyBlocks = 8},
        {.what = "arrays read in place, no input buses", .layout = {.inputBuses = 0}, .before = readOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Road steady(c.layout, c.before, c.inPlace);
        Road full(c.layout, c.before, c.inPlace);
        const std::vector<float*> handedIn = steady.inputs;
        const std::vector<float*> handedOut = steady.outputs;
        for (int32_t block = 0; block < c.blocks; ++block) {
            SCOPED_TRACE(block);
            const int32_t frames = c.frames[size_t(block) % c.frames.size()];
            for (Road* road : {&steady, &full}) {
                if (c.atBlock) {
                    c.atBlock(road->plugin, block);
                }
                road->Run(block, block >= c.silentFrom ? 0.0f : c.level, road == &steady, frames);
            }
            for (size_t ch = 0; ch < steady.outputs.size(); ++ch) {
                ASSERT_EQ(std::memcmp(steady.outputs[ch], full.outputs[ch], size_t(frames) * sizeof(float)), 0) << ch;
            }
            const YPlaybackInfo& s = steady.plugin.GetPlaybackInfo();
            const YPlaybackInfo& f = full.plugin.GetPlaybackInfo();
            ASSERT_EQ(s.samplePosition, f.samplePosition);
            ASSERT_EQ(std::memcmp(&s.ppqPosition, &f.ppqPosition, sizeof(double)), 0);
            ASSERT_EQ(std::memcmp(&s.barStartPosition, &f.barStartPosition, sizeof(double)), 0);
            ASSERT_EQ(s.flags, f.flags);
            ASSERT_EQ(steady.plugin.pieces, full.plugin.pieces);
            ASSERT_EQ(steady.plugin.GetBypassWeight(), full.plugin.GetBypassWeight());
            ASSERT_EQ(steady.plugin.IsBypassFadeRunning(), full.plugin.IsBypassFadeRunning());
            ASSERT_EQ(steady.plugin.GetBypassState(), full.plugin.GetBypassState());
            ASSERT_EQ(steady.plugin.IsAsleep(), full.plugin.IsAsleep());
            ASSERT_EQ(steady.inputs, handedIn);
            ASSERT_EQ(steady.outputs, handedOut);
        }
        EXPECT_EQ(full.plugin.GetSteadyBlockCount(), 0);
        EXPECT_EQ(steady.plugin.GetSteadyBlockCount(), c.steadyBlocks);
    }
}

// Each case moves one thing the express road's plan assumes, between two
// blocks, on a plug-in that takes the express road and on one held to the
// general road: the two must give the same output bits and state, block by
// block, and the plain stretches around the change take the express road.
// The host sends a value for the first parameter while a set-up on another
// thread holds the plug-in: the value is kept for a later block.
void SetFromHostWhileHeld(YAudioPlugin& plugin, double value) {
    std::atomic<bool> held{false};
    std::atomic<bool> sent{false};
    std::thread setup([&] {
        YPluginSetupLock lock(plugin);
        held = true;
        while (!sent) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();
    plugin.SetParameterFromHost(0, 0, value);
    sent = true;
    setup.join();
}

TEST(ExpressRoad, EveryChangeBetweenBlocksGivesTheGeneralRoadsResult) {
    const uint8_t noteOn[4] = {0x90, 60, 100, 0};
    using Change = std::function<void(ExpressRoad&)>;
    struct Case {
        const char* what;
        Change change;                                         // before block changeAt, on both roads
        std::function<void(Call&, int32_t)> call = {};         // the host's call, block by block
        std::function<void(ExpressRoad&, int32_t)> each = {};  // before every block, on both roads
        int32_t changeAt = 4;
        bool inPlace = false;
        int32_t silentFrom = 1 << 20;                                    // the first block of silent input
        int32_t blocks = 12;                                             // the last ten sound again
        int32_t expressBlocks = 0;                                       // blocks the express road took
        std::function<void(ExpressRoad&, int32_t, int32_t)> touch = {};  // the input, once filled
    };
    // One sample of a silent block at 395 (asleep) set to a level.
    const auto spike = [](int32_t channel, bool last, float level) {
        return [=](ExpressRoad& r, int32_t block, int32_t frames) {
            if (block == 395) {
                r.in[size_t(channel)][size_t(last ? frames - 1 : 0)] = level;
            }
        };
    };
    // Another layout, from the first block on, in a channel mode.
    const auto shaped = [](FramePlugin::Layout layout, int32_t mode = YAudioPlugin::kModeLeftRight) {
        return [layout, mode](ExpressRoad& r) {
            r.plugin.SetChannelModeSetting(mode);
            r.plugin.Configure(layout);
            r.Arrays(layout);
        };
    };
    // Eight channels on one bus a side.
    const auto eight = shaped({.channels = 8, .active = 8});
    const auto from = [](int32_t first, std::function<void(Call&)> f) {
        return [first, f](Call& call, int32_t block) {
            if (block >= first) {
                f(call);
            }
        };
    };
    const Case cases[] = {
        {.what = "nothing moves", .change = {}, .expressBlocks = 11},
        {.what = "a set-up", .change = [](ExpressRoad& r) { r.plugin.Configure({}); }, .expressBlocks = 10},
        {.what = "the bypass switched on", .change = [](ExpressRoad& r) { r.plugin.SetBypass(1); }, .expressBlocks = 3},
        {.what = "the bypass switched on and off in its fade",
         .change = {},
         .each = [](ExpressRoad& r, int32_t b) { r.plugin.SetBypass(b >= 4 && b < 6 ? 1 : 0); },
         .blocks = 24,
         .expressBlocks = 18},
        {.what = "sleep switched off for the plug-in",
         .change = [](ExpressRoad& r) { r.plugin.Globals().sleepOnSilence = 0; },
         .silentFrom = 4,
         .blocks = 400,
         .expressBlocks = 398},
        {.what = "oversampling at a set-up",
         .change = [](ExpressRoad& r) { r.plugin.Configure({.factorIndex = 1}); },
         .expressBlocks = 3},
        {.what = "a channel mode at a set-up",
         .change =
             [](ExpressRoad& r) {
                 r.plugin.SetChannelModeSetting(YAudioPlugin::kModeMono);
                 r.plugin.Configure({});
             },
         .expressBlocks = 3},
        {.what = "the limiter's option",
         .change = [](ExpressRoad& r) { r.plugin.Globals().limiter = 1; },
         .expressBlocks = 10},
        {.what = "the difference auditioned",
         .change = [](ExpressRoad& r) { r.plugin.Globals().auditionDifference = 1; },
         .expressBlocks = 3},
        {.what = "latency reporting off",
         .change = [](ExpressRoad& r) { r.plugin.Globals().enableLatencyReporting = 0; },
         .expressBlocks = 10},
        {.what = "latency and its dry line at a set-up",
         .change =
             [](ExpressRoad& r) {
                 r.plugin.latency = 100;
                 r.plugin.Configure({});
             },
         .expressBlocks = 10},
        {.what = "a MultiParameter retry owed",
         .change = [](ExpressRoad& r) { r.plugin.NoteMultiParameterRetry(); },
         .expressBlocks = 10},
        {.what = "MIDI scheduled",
         .change = [&](ExpressRoad& r) { r.plugin.ScheduleMIDIEvent(100, noteOn); },
         .expressBlocks = 9},
        {.what = "MIDI sent by the processing",
         .change = [](ExpressRoad& r) { r.plugin.sendMIDI = true; },
         .expressBlocks = 11},
        {.what = "a parameter point",
         .change = [](ExpressRoad& r) { r.plugin.SetParameterEdited(100, 0, 0.75); },
         .expressBlocks = 9},
        {.what = "a ramp on past the block",
         .change = [](ExpressRoad& r) { r.plugin.SetParameterEdited(kFrames + 100, 0, 0.75); },
         .expressBlocks = 9},
        {.what = "a host value",
         .change = [](ExpressRoad& r) { r.plugin.SetParameterFromHost(40, 0, 0.5); },
         .expressBlocks = 9},
        {.what = "a parameter point, from another thread",
         .change = [](ExpressRoad& r) { std::thread([&] { r.plugin.SetParameterEdited(100, 0, 0.75); }).join(); },
         .expressBlocks = 9},
        {.what = "the difference auditioned, from another thread",
         .change = [](ExpressRoad& r) { std::thread([&] { r.plugin.Globals().auditionDifference = 1; }).join(); },
         .expressBlocks = 3},
        {.what = "offline", .change = [](ExpressRoad& r) { r.plugin.SetOffline(true); }, .expressBlocks = 11},
        {.what = "a state load",
         .change =
             [](ExpressRoad& r) {
                 YPluginSetupLock hold(r.plugin);
                 r.plugin.GetParameter(0).item->SetNormalized(0.5);
             },
         .expressBlocks = 10},
        {.what = "another layout",
         .change =
             [](ExpressRoad& r) {
                 r.plugin.Configure({.inputBuses = 2});
                 r.Arrays({.inputBuses = 2});
             },
         .expressBlocks = 10},
        {.what = "surround, a volume moved by the editor",
         .change =
             [](ExpressRoad& r) {
                 r.plugin.SetChannelModeSetting(YAudioPlugin::kModeSurround);
                 r.plugin.Configure({.channels = 6, .active = 6});
                 r.Arrays({.channels = 6, .active = 6});
             },
         .each =
             [](ExpressRoad& r, int32_t b) {
                 if (b == 8) {
                     r.plugin.EditSurroundSettings().volumes[4] = 0.5;
                 }
             },
         .expressBlocks = 6},
        {.what = "the express road switched off",
         .change = [](ExpressRoad& r) { r.plugin.SetExpressRoad(false); },
         .expressBlocks = 3},
        // The host's call.
        {.what = "another block length",
         .change = {},
         .call = from(4, [](Call& c) { c.frames = 100; }),
         .expressBlocks = 10},
        {.what = "block lengths that change every block",
         .change = {},
         .call = [](Call& c, int32_t b) { c.frames = b % 2 == 0 ? 128 : 512; },
         .expressBlocks = 0},
        {.what = "a tempo reported",
         .change = {},
         .call = from(4, [](Call& c) { c.host.tempo = 93.0; }),
         .expressBlocks = 11},
        {.what = "a tempo reported for one block",
         .change = {},
         .call = [](Call& c, int32_t b) { c.host.tempo = b == 4 ? 93.0 : -1.0; },
         .expressBlocks = 11},
        {.what = "positions reported now and then",
         .change = {},
         .call =
             [](Call& c, int32_t b) {
                 if (b % 3 == 1) {
                     c.host = Playing(0.125 * b, 96.0);
                 }
             },
         .expressBlocks = 11},
        {.what = "a position reported, moving on",
         .change = {},
         .call = [](Call& c, int32_t b) { c.host = Playing(0.01 * b); },
         .expressBlocks = 11},
        {.what = "a jump",
         .change = {},
         .call = [](Call& c, int32_t b) { c.host = Playing(b == 4 ? 40.0 : 0.01 * b); },
         .expressBlocks = 11},
        {.what = "a loop",
         .change = {},
         .call =
             [](Call& c, int32_t b) {
                 c.host = Playing(0.25 * (b % 5));
                 c.host.cycleStart = 0.0;
                 c.host.cycleEnd = 1.25;
             },
         .expressBlocks = 11},
        {.what = "a tempo change while playing",
         .change = {},
         .call = [](Call& c, int32_t b) { c.host = Playing(0.01 * b, b < 4 ? 120.0 : 140.0); },
         .expressBlocks = 11},
        {.what = "a stop",
         .change = {},
         .call = from(4,
                      [](Call& c) {
                          c.host.flags = 0;
                          c.host.tempo = 120.0;
                      }),
         .expressBlocks = 11},
        {.what = "the host says it jumped, every block",
         .change = {},
         .call = [](Call& c, int32_t) { c.host.flags = YPlaybackInfo::kJumped; },
         .expressBlocks = 11},
        {.what = "a bar reported by the host",
         .change = {},
         .call = from(4, [](Call& c) { c.host.barStartPosition = 4.0; }),
         .expressBlocks = 11},
        {.what = "a 3/4 bar",
         .change = {},
         .call = from(4, [](Call& c) { c.host.numerator = 3; }),
         .expressBlocks = 11},
        {.what = "events arriving, points every block",
         .change = {},
         .each =
             [](ExpressRoad& r, int32_t b) {
                 if (b >= 4) {
                     r.plugin.SetParameterEdited(50, 0, 0.3 + 0.01 * b);
                 }
             },
         .expressBlocks = 3},
        {.what = "asleep, then woken", .change = {}, .silentFrom = 4, .blocks = 420, .expressBlocks = 417},
        // Asleep from block 380 on.
        {.what = "asleep: MIDI scheduled",
         .change = [&](ExpressRoad& r) { r.plugin.ScheduleMIDIEvent(10, noteOn); },
         .changeAt = 395,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 416},
        {.what = "asleep, in place",
         .change = {},
         .inPlace = true,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 387},
        {.what = "asleep: sleep switched off for the process",
         .change = [](ExpressRoad&) { YAudioPlugin::ProcessSleepOnSilence().store(false); },
         .changeAt = 395,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 417},
        {.what = "asleep: the modulation block size",
         .change = [](ExpressRoad& r) { r.plugin.SharedState().modulationBlockSize = 16; },
         .changeAt = 395,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 417},
        {.what = "asleep: a set-up",
         .change = [](ExpressRoad& r) { r.plugin.Configure({}); },
         .changeAt = 395,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 416},
        {.what = "asleep: sleep switched off",
         .change = [](ExpressRoad& r) { r.plugin.Globals().sleepOnSilence = 0; },
         .changeAt = 395,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 417},
        {.what = "asleep: the difference auditioned",
         .change = [](ExpressRoad& r) { r.plugin.Globals().auditionDifference = 1; },
         .changeAt = 395,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 407},
        {.what = "asleep: a state load",
         .change =
             [](ExpressRoad& r) {
                 YPluginSetupLock hold(r.plugin);
                 r.plugin.GetParameter(0).item->SetNormalized(0.5);
             },
         .changeAt = 395,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 416},
        {.what = "asleep: a MultiParameter retry owed",
         .change = [](ExpressRoad& r) { r.plugin.NoteMultiParameterRetry(); },
         .changeAt = 395,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 416},
        {.what = "asleep: a host value",
         .change = [](ExpressRoad& r) { r.plugin.SetParameterFromHost(40, 0, 0.5); },
         .changeAt = 395,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 417},
        {.what = "asleep: a host value kept while another thread held the plug-in",
         .change = [](ExpressRoad& r) { SetFromHostWhileHeld(r.plugin, 0.5); },
         .changeAt = 395,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 416},
        {.what = "asleep: a tempo reported for one block",
         .change = {},
         .call = [](Call& c, int32_t b) { c.host.tempo = b == 395 ? 93.0 : -1.0; },
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 417},
        {.what = "asleep: another block length",
         .change = {},
         .call = [](Call& c, int32_t b) { c.frames = b >= 395 ? 100 : kFrames; },
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 416},
        // A silent block with one sample that wakes the plug-in, or one
        // just below, on either channel, in either end of the block.
        {.what = "asleep: a waking sample in the last frame of the second channel",
         .change = {},
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 417,
         .touch = spike(1, true, 1e-8f)},
        {.what = "asleep: a waking sample in the first frame of the first channel",
         .change = {},
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 417,
         .touch = spike(0, false, -1e-8f)},
        {.what = "asleep: a waking sample in the last frame of an odd block",
         .change = {},
         .call = [](Call& c, int32_t b) { c.frames = b >= 390 ? 37 : kFrames; },
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 416,
         .touch = spike(1, true, 2e-8f)},
        // Quiet samples the express road's zeroing pass proves silent keep
        // it; a NaN (silent, but not proven so) takes the general road.
        {.what = "asleep: a sample just below waking",
         .change = {},
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 417,
         .touch = spike(1, true, 0.9e-8f)},
        {.what = "asleep: a denormal in the first frame",
         .change = {},
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 417,
         .touch = spike(0, false, -1e-40f)},
        {.what = "asleep: a NaN in the last frame",
         .change = {},
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 416,
         .touch = spike(1, true, std::numeric_limits<float>::quiet_NaN())},
        // Buffers found apart in earlier asleep blocks, then each output
        // moved onto the other channel's input: zeroing the first output
        // would clear the second input before it is looked at.
        {.what = "asleep: the outputs moved onto the other channel's inputs, a waking sample",
         .change =
             [](ExpressRoad& r) {
                 r.outputs = {r.in[1].data(), r.in[0].data()};
             },
         .changeAt = 395,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 417,
         .touch = spike(1, true, 1e-8f)},
        // Eight channels on one bus a side, asleep from block 380 on.
        {.what = "asleep, eight channels: a waking sample in the last frame of the last channel",
         .change = eight,
         .changeAt = 0,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 15,
         .touch = spike(7, true, 1e-8f)},
        {.what = "asleep, eight channels: the outputs moved onto the next channels' inputs, a waking sample",
         .change = {},
         .each =
             [&](ExpressRoad& r, int32_t b) {
                 if (b == 0) {
                     eight(r);
                 }
                 if (b == 395) {
                     for (size_t c = 0; c < 8; ++c) {
                         r.outputs[c] = r.in[(c + 1) % 8].data();
                     }
                 }
             },
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 15,
         .touch = spike(3, true, 1e-8f)},
        // Bus shapes the asleep road takes besides: an odd channel count,
        // two buses a side, and a bus of which fewer channels are processed
        // than it holds (every channel of the bus is scanned and zeroed, not
        // only the processed ones).
        {.what = "asleep, three channels: a waking sample in the last frame of the last channel",
         .change = shaped({.channels = 3, .active = 3}),
         .changeAt = 0,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 15,
         .touch = spike(2, true, 1e-8f)},
        {.what = "asleep, two stereo buses a side: a waking sample in the second bus",
         .change = shaped({.channels = 2, .active = 2, .inputBuses = 2, .outputBuses = 2}),
         .changeAt = 0,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 417,
         .touch = spike(3, true, 1e-8f)},
        {.what = "asleep, two buses of three channels a side: a waking sample in the last channel of the second bus",
         .change = shaped({.channels = 3, .active = 3, .inputBuses = 2, .outputBuses = 2}),
         .changeAt = 0,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 0,
         .touch = spike(5, true, 1e-8f)},
        {.what = "asleep, three of four channels processed: a waking sample in the fourth",
         .change = shaped({.channels = 4, .active = 3}),
         .changeAt = 0,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 15,
         .touch = spike(3, true, 1e-8f)},
        // The plain mode processes two channels of a wider bus and passes
        // the rest around them, which only the general road does; the
        // surround mode processes every channel, and the wide buses take
        // the steady and express roads as stereo does.
        {.what = "surround, two buses of three channels a side",
         .change = shaped({.channels = 3, .active = 3, .inputBuses = 2, .outputBuses = 2}, YAudioPlugin::kModeSurround),
         .changeAt = 0,
         .expressBlocks = 11},
        {.what = "surround, one bus of eight channels",
         .change = shaped({.channels = 8, .active = 8}, YAudioPlugin::kModeSurround),
         .changeAt = 0,
         .expressBlocks = 11},
        {.what = "surround, three buses of four channels a side",
         .change = shaped({.channels = 4, .active = 4, .inputBuses = 3, .outputBuses = 3}, YAudioPlugin::kModeSurround),
         .changeAt = 0,
         .expressBlocks = 11},
        {.what = "asleep, surround, two buses of three channels a side: a waking sample in the last channel",
         .change = shaped({.channels = 3, .active = 3, .inputBuses = 2, .outputBuses = 2}, YAudioPlugin::kModeSurround),
         .changeAt = 0,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 417,
         .touch = spike(5, true, 1e-8f)},
        {.what = "asleep, surround, one bus of eight channels: a waking sample in the last channel",
         .change = shaped({.channels = 8, .active = 8}, YAudioPlugin::kModeSurround),
         .changeAt = 0,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 417,
         .touch = spike(7, true, 1e-8f)},
        // Twelve channels a side are more than the asleep road's memo of
        // buffers found apart keeps: asleep, those blocks skip the general
        // way.
        {.what = "asleep, surround, three buses of four channels a side: a waking sample in the last channel",
         .change = shaped({.channels = 4, .active = 4, .inputBuses = 3, .outputBuses = 3}, YAudioPlugin::kModeSurround),
         .changeAt = 0,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 402,
         .touch = spike(11, true, 1e-8f)},
        {.what = "asleep, in place: a waking sample in the last frame",
         .change = {},
         .inPlace = true,
         .silentFrom = 4,
         .blocks = 420,
         .expressBlocks = 402,
         .touch = spike(1, true, 1e-8f)},
    };
    // Through the adapter, the express roads leave out the checks of what
    // only the plug-in's writers change while its upkeep word stays down:
    // every kind of writer must raise it, or its change never reaches them.
    const size_t count = std::size(cases);
    for (size_t k = 0; k < 2 * count; ++k) {
        const Case& c = cases[k % count];
        const bool adapter = k >= count;
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(adapter ? "through the adapter" : "through the block step");
        ExpressRoad express({}, true, adapter);
        ExpressRoad general({}, false, adapter);
        for (ExpressRoad* road : {&express, &general}) {
            road->touch = c.touch;
            road->inPlace = c.inPlace;
            road->Arrays({});
        }
        for (int32_t block = 0; block < c.blocks; ++block) {
            SCOPED_TRACE(block);
            Call call;
            if (c.call) {
                c.call(call, block);
            }
            const bool sounds = block < c.silentFrom || block >= c.blocks - 10;
            for (ExpressRoad* road : {&express, &general}) {
                if (block == c.changeAt && c.change) {
                    c.change(*road);
                }
                if (c.each) {
                    c.each(*road, block);
                }
                road->Run(block, sounds ? 0.5f : 0.0f, call);
            }
            for (size_t ch = 0; ch < express.outputs.size(); ++ch) {
                ASSERT_EQ(std::memcmp(express.outputs[ch], general.outputs[ch], size_t(call.frames) * sizeof(float)), 0)
                    << ch;
            }
            const YPlaybackInfo& e = express.plugin.GetPlaybackInfo();
            const YPlaybackInfo& g = general.plugin.GetPlaybackInfo();
            ASSERT_EQ(e.samplePosition, g.samplePosition);
            ASSERT_EQ(std::memcmp(&e.ppqPosition, &g.ppqPosition, sizeof(double)), 0);
            ASSERT_EQ(std::memcmp(&e.barStartPosition, &g.barStartPosition, sizeof(double)), 0);
            ASSERT_EQ(std::memcmp(&e.tempo, &g.tempo, sizeof(double)), 0);
            ASSERT_EQ(e.numerator, g.numerator);
            ASSERT_EQ(e.denominator, g.denominator);
            ASSERT_EQ(e.cycleStart, g.cycleStart);
            ASSERT_EQ(e.cycleEnd, g.cycleEnd);
            ASSERT_EQ(e.flags, g.flags);
            ASSERT_EQ(express.plugin.pieces, general.plugin.pieces);
            ASSERT_EQ(express.plugin.midi, general.plugin.midi);
            ASSERT_EQ(express.plugin.GetScheduledMIDICount(), general.plugin.GetScheduledMIDICount());
            ASSERT_EQ(express.plugin.GetBypassWeight(), general.plugin.GetBypassWeight());
            ASSERT_EQ(express.plugin.IsBypassFadeRunning(), general.plugin.IsBypassFadeRunning());
            ASSERT_EQ(express.plugin.GetBypassState(), general.plugin.GetBypassState());
            ASSERT_EQ(express.plugin.IsAsleep(), general.plugin.IsAsleep());
            ASSERT_EQ(express.plugin.GetSteadyBlockCount(), general.plugin.GetSteadyBlockCount());
            ASSERT_EQ(express.plugin.GetClampedBlockCount(), general.plugin.GetClampedBlockCount());
            ASSERT_EQ(express.plugin.GetLatencyCountdown(), general.plugin.GetLatencyCountdown());
            ASSERT_EQ(express.plugin.GetSubBlockLimit(), general.plugin.GetSubBlockLimit());
            ASSERT_EQ(express.plugin.GetModulationBlockSize(), general.plugin.GetModulationBlockSize());
        }
        YAudioPlugin::ProcessSleepOnSilence().store(true);
        EXPECT_EQ(general.plugin.GetExpressBlockCount(), 0);
        EXPECT_EQ(express.plugin.GetExpressBlockCount(), c.expressBlocks);
    }
}

// Every bus shape falls asleep after two seconds of silence on all its
// channels, on every road, and a waking sample on any one channel of any
// bus wakes it in that block, which then carries the sample through, and
// keeps it awake for as long as such samples come.
TEST(ExpressRoad, EveryBusShapeSleepsOnSilenceAndWakesOnAnyChannel) {
    struct Shape {
        const char* what;
        FramePlugin::Layout layout;
        int32_t mode = YAudioPlugin::kModeLeftRight;
        // Awake, the blocks take the express road: every channel of every
        // bus is processed (the plain mode processes two of a wider bus and
        // passes the rest around them on the general road).
        bool expressAwake = true;
    };
    constexpr int32_t kSurround = YAudioPlugin::kModeSurround;
    const Shape shapes[] = {
        {"one stereo bus", {}},
        {"two stereo buses", {.inputBuses = 2, .outputBuses = 2}},
        {"two buses of three channels",
         {.channels = 3, .active = 3, .inputBuses = 2, .outputBuses = 2},
         YAudioPlugin::kModeLeftRight,
         false},
        {"three mono buses", {.channels = 1, .active = 1, .inputBuses = 3, .outputBuses = 3}},
        {"one bus of eight channels", {.channels = 8, .active = 8}, YAudioPlugin::kModeLeftRight, false},
        {"three buses of four channels",
         {.channels = 4, .active = 4, .inputBuses = 3, .outputBuses = 3},
         YAudioPlugin::kModeLeftRight,
         false},
        {"surround, two buses of three channels",
         {.channels = 3, .active = 3, .inputBuses = 2, .outputBuses = 2},
         kSurround},
        {"surround, one bus of eight channels", {.channels = 8, .active = 8}, kSurround},
        {"surround, three buses of four channels",
         {.channels = 4, .active = 4, .inputBuses = 3, .outputBuses = 3},
         kSurround},
    };
    // 96,000 silent samples at 48 kHz with no tail, in blocks of 256.
    constexpr int32_t kSilentBlocks = 375;
    for (const Shape& shape : shapes) {
        for (const int way : {0, 1, 2, 3}) {
            const bool express = (way & 1) != 0;
            const bool adapter = way >= 2;
            SCOPED_TRACE(shape.what);
            SCOPED_TRACE(express ? "express road" : "general road");
            SCOPED_TRACE(adapter ? "through the adapter" : "through the block step");
            ExpressRoad road(shape.layout, express, adapter);
            road.plugin.SetChannelModeSetting(shape.mode);
            road.plugin.Configure(shape.layout);
            const int32_t stride = road.plugin.GetBusStride();
            int32_t block = 0;
            Call call;
            // Runs silent blocks until asleep; gives how many it took.
            const auto silentUntilAsleep = [&] {
                int32_t silent = 0;
                while (!road.plugin.IsAsleep() && silent <= kSilentBlocks) {
                    road.Run(block++, 0.0f, call);
                    ++silent;
                }
                return silent;
            };
            road.Run(block++, 0.5f, call);
            ASSERT_FALSE(road.plugin.IsAsleep());
            ASSERT_EQ(silentUntilAsleep(), kSilentBlocks);
            for (int32_t b = 0; b < shape.layout.inputBuses; ++b) {
                for (int32_t c = 0; c < shape.layout.channels; ++c) {
                    SCOPED_TRACE(testing::Message() << "bus " << b << ", channel " << c);
                    const size_t channel = size_t(b * stride + c);
                    // A waking sample at the end of every block, for longer
                    // than the silence the plug-in sleeps after.
                    road.touch = [&](ExpressRoad& r, int32_t, int32_t frames) {
                        r.in[channel][size_t(frames - 1)] = 1e-8f;
                    };
                    road.Run(block++, 0.0f, call);
                    EXPECT_FALSE(road.plugin.IsAsleep());
                    EXPECT_EQ(road.outputs[channel][kFrames - 1], 1e-8f * road.plugin.gain);
                    const int64_t expressBefore = road.plugin.GetExpressBlockCount();
                    for (int32_t k = 0; k < kSilentBlocks + 5; ++k) {
                        road.Run(block++, 0.0f, call);
                    }
                    EXPECT_FALSE(road.plugin.IsAsleep());
                    EXPECT_EQ(road.plugin.GetExpressBlockCount() - expressBefore,
                              express && shape.expressAwake ? kSilentBlocks + 5 : 0);
                    road.touch = {};
                    ASSERT_EQ(silentUntilAsleep(), kSilentBlocks);
                }
            }
        }
    }
}

// A class with an output ceiling has its output clamped to exactly plus
// and minus the ceiling on every road a block can take through the frame:
// the general road with and without oversampling, the steady road and the
// express road. A class without one passes its processing's peaks out.
TEST(OutputCeiling, HoldsOnEveryRoadOfTheFrame) {
    enum class Way { General, Steady, Express };
    struct Case {
        const char* what;
        Way way;
        int32_t factorIndex;
        double ceiling;  // none when negative
    };
    const Case cases[] = {
        {"general road", Way::General, 0, 0.3},
        {"general road, oversampled", Way::General, 1, 0.3},
        {"general road, oversampled four times", Way::General, 3, 0.3},
        {"steady road", Way::Steady, 0, 0.3},
        {"express road", Way::Express, 0, 0.3},
        {"express road, no ceiling", Way::Express, 0, -1.0},
        {"general road, no ceiling", Way::General, 0, -1.0},
    };
    constexpr int32_t kBlocks = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpressRoad road({.factorIndex = c.factorIndex}, c.way == Way::Express);
        if (c.ceiling >= 0.0) {
            road.plugin.SetOutputCeiling(c.ceiling);
        }
        YAudioPlugin::SteadyRoadOn().store(c.way != Way::General);
        float peak = 0.0f;
        for (int32_t block = 0; block < kBlocks; ++block) {
            // A sine far above the ceiling.
            road.Run(block, 0.8f, Call{});
            for (size_t ch = 0; ch < 2; ++ch) {
                for (int32_t i = 0; i < kFrames && block >= 4; ++i) {
                    peak = std::max(peak, std::fabs(road.outputs[ch][i]));
                }
            }
        }
        YAudioPlugin::SteadyRoadOn().store(true);
        if (c.ceiling >= 0.0) {
            EXPECT_EQ(peak, float(c.ceiling));
        } else {
            EXPECT_GT(peak, 0.75f);
        }
        const int64_t steady = road.plugin.GetSteadyBlockCount();
        const int64_t express = road.plugin.GetExpressBlockCount();
        EXPECT_EQ(steady > 0, c.way != Way::General) << steady;
        EXPECT_EQ(express > 0, c.way == Way::Express) << express;
    }
}
