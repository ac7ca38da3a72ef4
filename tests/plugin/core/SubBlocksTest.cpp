#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "tests/plugin/core/RoadPlugin.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Patience.h"
#include "tests/support/WaitCounter.h"

using lh::test::HostBuffers;
using lh::test::RoadPlugin;

namespace {

constexpr double kRate = 48000.0;

// A stereo module that doubles what it processes, in a ChannelMode.
struct StereoRoad {
    explicit StereoRoad(int32_t mode, int32_t inputBuses = 1, int32_t frames = 64)
        : in(inputBuses, 2, frames), out(1, 2, frames) {
        plugin.SetInputBuses(inputBuses);
        plugin.Initialize();
        plugin.Configure(kRate, 2, mode);
    }
    RoadPlugin plugin;
    HostBuffers in;
    HostBuffers out;
};

// A stereo pass of blocks of frames with parameters at 0 (one unless
// asked), audio running: the first block has taken the set-up's change.
struct OneParameterRoad {
    OneParameterRoad(int32_t hostMaxBlock, int32_t frames, int32_t parameters = 1)
        : frames(frames), in(1, 2, frames), out(1, 2, frames) {
        plugin.parameterCount = parameters;
        plugin.Initialize();
        for (int32_t i = 0; i < parameters; ++i) {
            plugin.GetParameter(i).item->SetNormalized(0.0);
        }
        plugin.Configure(kRate, 2, 0, hostMaxBlock);
        Run();
        plugin.SetAsleep(false);
        plugin.pieces.clear();
    }
    void Run() { plugin.RunBlock(in.Pointers(), out.Pointers(), frames); }

    RoadPlugin plugin;
    int32_t frames;
    HostBuffers in;
    HostBuffers out;
};

}  // namespace

// Every two-channel mode on L = 1, R = 0.25 through a module that doubles;
// "Mono" on L = 1, R = 0 is the mid 0.5 processed to 1, the side 0.5
// passed, decoded to 1.5 and 0.5.
TEST(SubBlocks, TwoChannelModesMapTheSignal) {
    struct Case {
        int32_t mode;
        float left, right;
        float outLeft, outRight;
        int bypassed;  // ProcessBypassed calls on the unprocessed channel
    };
    const Case cases[] = {
        {YAudioPlugin::kModeLeftRight, 1.0f, 0.25f, 2.0f, 0.5f, 0},
        {YAudioPlugin::kModeLeft, 1.0f, 0.25f, 2.0f, 0.25f, 1},
        {YAudioPlugin::kModeRight, 1.0f, 0.25f, 1.0f, 0.5f, 1},
        {YAudioPlugin::kModeMono, 1.0f, 0.25f, 1.625f, 0.875f, 1},
        {YAudioPlugin::kModeMono, 1.0f, 0.0f, 1.5f, 0.5f, 1},
        {YAudioPlugin::kModeStereo, 1.0f, 0.25f, 1.375f, -0.125f, 1},
        {YAudioPlugin::kModeMonoStereo, 1.0f, 0.25f, 2.0f, 0.5f, 0},
        {YAudioPlugin::kModeLeftRightNegated, 1.0f, 0.25f, 2.0f, -0.5f, 0},
        {YAudioPlugin::kModeLeftZeroRight, 1.0f, 0.25f, 2.0f, 0.0f, 1},
        {YAudioPlugin::kModeRightZeroLeft, 1.0f, 0.25f, 0.0f, 0.5f, 1},
        {YAudioPlugin::kModeMonoZeroStereo, 1.0f, 0.25f, 1.25f, 1.25f, 1},
        {YAudioPlugin::kModeStereoZeroMono, 1.0f, 0.25f, 0.75f, -0.75f, 1},
    };
    for (const Case& c : cases) {
        // A side-chain bus rides along; neither input bus may change.
        StereoRoad road(c.mode, 2);
        road.in.Fill(0, c.left);
        road.in.Fill(1, c.right);
        road.in.Fill(2, 0.5f);
        road.in.Fill(3, -0.5f);
        const auto before = road.in.data;
        road.plugin.RunBlock(road.in.Pointers(), road.out.Pointers(), 64);
        for (int32_t i : {0, 63}) {
            EXPECT_FLOAT_EQ(road.out.Channel(0, 0)[i], c.outLeft) << "mode " << c.mode << " sample " << i;
            EXPECT_FLOAT_EQ(road.out.Channel(0, 1)[i], c.outRight) << "mode " << c.mode << " sample " << i;
        }
        EXPECT_EQ(road.in.data, before) << "mode " << c.mode;
        EXPECT_EQ(road.plugin.bypassedCalls, c.bypassed) << "mode " << c.mode;
    }
}

// With a latency, the channel a one-channel mode leaves alone is delayed
// like the processed one.
TEST(SubBlocks, TheUnprocessedChannelIsDelayedByTheLatency) {
    RoadPlugin plugin;
    plugin.latency = 3;
    plugin.delaySamples = 3;
    plugin.Initialize();
    plugin.Configure(kRate, 2, YAudioPlugin::kModeLeft);
    HostBuffers in(1, 2, 8), out(1, 2, 8);
    for (int32_t i = 0; i < 8; ++i) {
        in.Channel(0, 0)[i] = float(i + 1);
        in.Channel(0, 1)[i] = float(-(i + 1));
    }
    plugin.RunBlock(in.Pointers(), out.Pointers(), 8);
    for (int32_t i = 0; i < 8; ++i) {
        const float expected = i < 3 ? 0.0f : float(i - 2);
        EXPECT_EQ(out.Channel(0, 0)[i], 2.0f * expected) << i;
        EXPECT_EQ(out.Channel(0, 1)[i], -expected) << i;
    }
}

// Channel 2 disabled: the module sees channels 0, 1 and 3 packed together;
// channel 2 is copied around it, delayed by the latency; the surround
// volumes apply to every output channel.
TEST(SubBlocks, SurroundProcessesOnlyTheEnabledChannels) {
    RoadPlugin plugin(8);
    plugin.latency = 2;
    plugin.Initialize();
    auto surround = plugin.EditSurroundSettings();
    surround.enabled[2] = 0;
    surround.volumes[1] = 0.5;
    surround.volumes[2] = 0.25;
    plugin.Configure(kRate, 4, YAudioPlugin::kModeSurround);
    ASSERT_EQ(plugin.GetProcessedChannelCount(), 3);
    ASSERT_EQ(plugin.DelayLines(YAudioPlugin::kDisabledChannelLines).GetCount(), 4);
    HostBuffers in(1, 4, 16), out(1, 4, 16);
    for (int32_t c = 0; c < 4; ++c) {
        for (int32_t i = 0; i < 16; ++i) {
            in.Channel(0, c)[i] = float(c + 1) * 10.0f + float(i);
        }
    }
    plugin.RunBlock(in.Pointers(), out.Pointers(), 16);
    EXPECT_EQ(plugin.seenOutputs[2], out.Channel(0, 3).data());
    EXPECT_EQ(plugin.seenInputs[2], in.Channel(0, 3).data());
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(out.Channel(0, 0)[i], 2.0f * in.Channel(0, 0)[i]) << i;
        EXPECT_EQ(out.Channel(0, 1)[i], 0.5f * 2.0f * in.Channel(0, 1)[i]) << i;
        EXPECT_EQ(out.Channel(0, 2)[i], i < 2 ? 0.0f : 0.25f * in.Channel(0, 2)[i - 2]) << i;
        EXPECT_EQ(out.Channel(0, 3)[i], 2.0f * in.Channel(0, 3)[i]) << i;
    }
}

// Third-order ambisonics on a 32-channel host with a side-chain: the
// module gets the 16 channels of the order on both buses at the host's
// stride; the channels above them are not the road's to touch.
TEST(SubBlocks, AmbisonicsProcessesTheChannelsOfItsOrder) {
    RoadPlugin plugin(64);
    plugin.SetInputBuses(2);
    plugin.Initialize();
    plugin.SetAmbisonicsOrder(2, 0);
    plugin.Configure(kRate, 32, YAudioPlugin::kModeAmbisonics);
    ASSERT_EQ(plugin.GetProcessedChannelCount(), 16);
    HostBuffers in(2, 32, 8), out(1, 32, 8);
    for (int32_t c = 0; c < 64; ++c) {
        in.Fill(c, float(c + 1));
    }
    plugin.RunBlock(in.Pointers(), out.Pointers(), 8);
    EXPECT_EQ(plugin.seenInputs[32], in.Channel(1, 0).data());
    for (int32_t c = 0; c < 32; ++c) {
        EXPECT_EQ(out.Channel(0, c)[7], c < 16 ? 2.0f * float(c + 1) : 0.0f) << c;
    }
}

// With one channel enabled the others still pass through lines of their
// own, each delayed by the latency.
TEST(SubBlocks, SurroundWithOneChannelDelaysEveryOtherChannel) {
    RoadPlugin plugin(8);
    plugin.latency = 1;
    plugin.delaySamples = 1;
    plugin.Initialize();
    auto surround = plugin.EditSurroundSettings();
    for (int32_t c = 1; c < 3; ++c) {
        surround.enabled[c] = 0;
    }
    plugin.Configure(kRate, 3, YAudioPlugin::kModeSurround);
    ASSERT_EQ(plugin.GetProcessedChannelCount(), 1);
    HostBuffers in(1, 3, 4), out(1, 3, 4);
    for (int32_t c = 0; c < 3; ++c) {
        for (int32_t i = 0; i < 4; ++i) {
            in.Channel(0, c)[i] = float(10 * c + i + 1);
        }
    }
    plugin.RunBlock(in.Pointers(), out.Pointers(), 4);
    for (int32_t c = 0; c < 3; ++c) {
        for (int32_t i = 0; i < 4; ++i) {
            const float delayed = i == 0 ? 0.0f : in.Channel(0, c)[i - 1];
            EXPECT_EQ(out.Channel(0, c)[i], c == 0 ? 2.0f * delayed : delayed) << c << " " << i;
        }
    }
}

// The audition difference is what the processing adds: silence for a
// pass-through, the input itself for a module that doubles, also where the
// host processes in place and the output overwrites the input. The
// latency lines the dry signal up.
TEST(SubBlocks, AuditionDifferenceIsWhatTheProcessingAdds) {
    struct Case {
        int32_t latency;
        int32_t mode;
        float gain;
        bool inPlace;
    };
    const Case cases[] = {{0, 0, 1.0f, false},
                          {5, 0, 1.0f, false},
                          {0, YAudioPlugin::kModeMono, 1.0f, false},
                          {5, YAudioPlugin::kModeStereo, 1.0f, true},
                          {0, 0, 2.0f, true},
                          {5, 0, 2.0f, true}};
    const auto input = [](int32_t channel, int32_t n) {
        return n < 0 ? 0.0f : channel == 0 ? std::sin(0.3f * float(n)) : 0.5f;
    };
    for (const Case& c : cases) {
        RoadPlugin plugin;
        plugin.gain = c.gain;
        plugin.latency = c.latency;
        plugin.delaySamples = c.latency;
        plugin.Initialize();
        plugin.Globals().auditionDifference = 1;
        plugin.Configure(kRate, 2, c.mode);
        HostBuffers in(1, 2, 32), separateOut(1, 2, 32);
        HostBuffers& out = c.inPlace ? in : separateOut;
        for (int32_t block = 0; block < 3; ++block) {
            for (int32_t ch = 0; ch < 2; ++ch) {
                for (int32_t i = 0; i < 32; ++i) {
                    in.Channel(0, ch)[i] = input(ch, block * 32 + i);
                }
            }
            plugin.RunBlock(in.Pointers(), out.Pointers(), 32);
            for (int32_t ch = 0; ch < 2; ++ch) {
                for (int32_t i = 0; i < 32; ++i) {
                    const float added = (c.gain - 1.0f) * input(ch, block * 32 + i - c.latency);
                    ASSERT_NEAR(out.Channel(0, ch)[i], added, 1e-6f)
                        << "latency " << c.latency << " mode " << c.mode << " gain " << c.gain << " in place "
                        << c.inPlace << " block " << block << " channel " << ch;
                }
            }
        }
    }
}

// A parameter event at 100 of 512 cuts pieces of 100 and 412, each run
// with the parameter's value for its end; the transport moves inside.
TEST(SubBlocks, AParameterEventCutsTheBlock) {
    OneParameterRoad road(512, 512);
    RoadPlugin& plugin = road.plugin;
    plugin.SetParameterEdited(100, 0, 0.5);
    road.Run();
    ASSERT_EQ(plugin.pieces.size(), 2u);
    EXPECT_EQ(plugin.pieces[0].length, 100);
    EXPECT_EQ(plugin.pieces[1].length, 412);
    EXPECT_NEAR(plugin.pieces[0].value, 0.5, 1e-12);
    EXPECT_NEAR(plugin.pieces[1].value, 0.5, 1e-12);
    EXPECT_EQ(plugin.pieces[0].offset, 0);
    EXPECT_EQ(plugin.pieces[1].offset, 100);
    EXPECT_EQ(plugin.pieces[1].samplePosition - plugin.pieces[0].samplePosition, 100);
}

// Every piece that follows a value the road applied from the host's points
// runs after the plug-in has updated from its parameters (the update is
// what makes the change heard at its sample), and a piece that moved
// nothing runs without one.
TEST(SubBlocks, EveryPieceAfterAnAppliedPointRunsOnTheUpdatedParameters) {
    using Point = YAudioPlugin::HostValue;
    struct Case {
        const char* name;
        int32_t hostMaxBlock;
        std::vector<Point> points;
        size_t pieces;
    };
    const Case cases[] = {
        {"one parameter's points", 512, {{100, 0, 0.5}, {300, 0, 1.0}}, 3},
        {"two parameters' points in turn", 512, {{50, 0, 0.5}, {120, 1, 0.25}, {200, 0, 0.75}, {400, 1, 1.0}}, 5},
        {"a ramp in limit-long pieces", 64, {{512, 0, 1.0}}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneParameterRoad road(c.hostMaxBlock, 512, 2);
        RoadPlugin& plugin = road.plugin;
        for (const Point& p : c.points) {
            plugin.SetParameterEdited(p.position, p.index, p.value);
        }
        const int32_t before = plugin.updateFromParametersCalls;
        road.Run();
        ASSERT_EQ(plugin.pieces.size(), c.pieces);
        int32_t last = 0;
        for (const Point& p : c.points) {
            last = std::max(last, p.position);
        }
        // A piece up to the last point moved a value; one after it, none.
        int32_t seen = before;
        for (size_t i = 0; i < plugin.pieces.size(); ++i) {
            const RoadPlugin::Piece& piece = plugin.pieces[i];
            if (piece.offset + piece.length <= last) {
                EXPECT_GT(piece.updates, seen) << "piece " << i;
            } else {
                EXPECT_EQ(piece.updates, seen) << "piece " << i;
            }
            seen = piece.updates;
        }
    }
}

// A parameter the module sets itself while it processes a piece is marked
// as changed: the piece after it runs on the updated parameters, and what
// the block's last piece set is still marked when the block ends, for a
// reader outside it (a set-up, a host's module step) to take.
TEST(SubBlocks, AParameterTheModuleSetsInAPieceIsMarkedForTheNextPieceOrAfterTheBlock) {
    struct Case {
        const char* name;
        int32_t eventAt;  // 0: no point, the block is one piece
        int writeOnPiece;
        size_t pieces;
        bool markedAfterBlock;
    };
    const Case cases[] = {
        {"the only piece", 0, 1, 1, true},
        {"the first of two", 100, 1, 2, false},
        {"the last of two", 100, 2, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneParameterRoad road(512, 512, 2);
        RoadPlugin& plugin = road.plugin;
        if (c.eventAt > 0) {
            plugin.SetParameterEdited(c.eventAt, 0, 0.5);
        }
        plugin.pieceCount = 0;
        plugin.writeOnPiece = c.writeOnPiece;
        road.Run();
        ASSERT_EQ(plugin.pieces.size(), c.pieces);
        EXPECT_EQ(plugin.GetParameter(1).item->GetTargetNormalized(), 0.75);
        if (c.writeOnPiece < int(c.pieces)) {
            const RoadPlugin::Piece& next = plugin.pieces[size_t(c.writeOnPiece)];
            EXPECT_GT(next.updates, plugin.pieces[size_t(c.writeOnPiece - 1)].updates);
        }
        const int32_t before = plugin.updateFromParametersCalls;
        plugin.UpdateIfChanged();
        EXPECT_EQ(plugin.updateFromParametersCalls - before, c.markedAfterBlock ? 1 : 0);
    }
}

// An editor's change made while the road applies its own points, on the
// audio thread in the middle of a block, is marked for every reader: one on
// the editor's thread that takes the mark at once finds it. The editor runs
// from the handler of the road's own applied value, so the interleaving is
// the same at every run.
TEST(SubBlocks, AnEditorsChangeWhileTheRoadAppliesItsPointsReachesAReaderOnAnotherThread) {
    OneParameterRoad road(512, 512, 2);
    RoadPlugin& plugin = road.plugin;
    struct Editor : YTrackedObject {
        explicit Editor(RoadPlugin* plugin) : plugin(plugin) {}
        void OnApplied(YEventPayload*) {
            if (done) {
                return;
            }
            done = true;
            std::thread editor([&] {
                plugin->GetParameter(1).item->SetNormalized(0.75);
                const int32_t before = plugin->updateFromParametersCalls;
                plugin->UpdateIfChanged();
                taken = plugin->updateFromParametersCalls - before;
            });
            editor.join();
        }
        RoadPlugin* plugin;
        bool done = false;
        int32_t taken = -1;
    } editor(&plugin);
    plugin.GetParameter(0).item->ValueAppliedEvent().Connect(&editor, &Editor::OnApplied);
    plugin.SetParameterEdited(100, 0, 0.5);
    const int32_t before = plugin.updateFromParametersCalls;
    road.Run();
    ASSERT_TRUE(editor.done);
    EXPECT_EQ(editor.taken, 1);
    // The road's own value still reaches its piece.
    ASSERT_EQ(plugin.pieces.size(), 2u);
    EXPECT_GT(plugin.pieces[0].updates, before);
}

// A ramp to 1 over 100 samples in 25-sample pieces: each piece runs with
// the value for its end.
TEST(SubBlocks, ARampIsRenderedPieceByPiece) {
    OneParameterRoad road(25, 100);
    RoadPlugin& plugin = road.plugin;
    plugin.SetParameterEdited(100, 0, 1.0);
    road.Run();
    ASSERT_EQ(plugin.pieces.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(plugin.pieces[i].length, 25) << i;
        EXPECT_NEAR(plugin.pieces[i].value, 0.25 * double(i + 1), 1e-12) << i;
    }
}

namespace {

// An item that does more when set: the road must reach its own setter.
class CountingItem : public YDoubleParameterItem {
public:
    CountingItem() : YDoubleParameterItem(YRange{0.0, 0.0, 1.0}) {}
    void SetNormalized(double position) override {
        ++sets;
        YDoubleParameterItem::SetNormalized(position);
    }
    int sets = 0;
};

// The module with one host-automated item of a chosen class as its
// parameter 0.
class ItemKindPlugin : public RoadPlugin {
public:
    explicit ItemKindPlugin(std::unique_ptr<YTypedParameterItem> item) : item(std::move(item)) {}
    ~ItemKindPlugin() override { ClearParameters(); }
    void CreateParameters() override {
        RoadPlugin::CreateParameters();
        item->Define(this, YString::Literal("Level"), YString(), YString());
        item->ChangeFlags(0, YParameterItem::kHostAutomation, 0);
    }
    std::unique_ptr<YTypedParameterItem> item;
};

struct AppliedCounter : YTrackedObject {
    void OnApplied(YEventPayload*) { ++applied; }
    int applied = 0;
};

}  // namespace

// A ramp to 1 over 100 samples in 25-sample pieces on each kind of item a
// host automates: the plain linear classes, which the road sets in line,
// and those it sets through their own setter (one that does more, one on
// a curve). Each piece runs with the value for its end, after the update
// its owner's mark asks for; the applied-value handlers hear the block
// start's value and one a piece, and an override hears every set.
TEST(SubBlocks, EveryKindOfItemRampsPieceByPiece) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<YTypedParameterItem>()> make;
        bool plain;  // set in line by the road
    };
    const Case cases[] = {
        {"double",
         [] {
             return std::make_unique<YDoubleParameterItem>(YRange{0.0, 0.0, 1.0});
         },
         true},
        {"gain",
         [] {
             return std::make_unique<YGainParameterItem>(YRange{-60.0, -60.0, 0.0});
         },
         true},
        {"overriding", [] { return std::make_unique<CountingItem>(); }, false},
        {"sqrt gain",
         [] {
             return std::make_unique<YSqrtGainParameterItem>(YRange{0.0, 0.0, 1.0});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemKindPlugin plugin(c.make());
        plugin.Initialize();
        ASSERT_EQ(plugin.FindParameterOfItem(plugin.item.get()), 0);
        EXPECT_EQ(SetsPlainLinearly(*plugin.item), c.plain);
        plugin.item->SetNormalized(0.0);
        plugin.Configure(kRate, 2, 0, 25);
        HostBuffers in(1, 2, 100);
        HostBuffers out(1, 2, 100);
        plugin.RunBlock(in.Pointers(), out.Pointers(), 100);
        plugin.SetAsleep(false);
        plugin.pieces.clear();
        AppliedCounter counter;
        plugin.item->ValueAppliedEvent().Connect(&counter, &AppliedCounter::OnApplied);
        auto* counting = dynamic_cast<CountingItem*>(plugin.item.get());
        const int setsBefore = counting != nullptr ? counting->sets : 0;

        plugin.SetParameterEdited(100, 0, 1.0);
        const int32_t updatesBefore = plugin.updateFromParametersCalls;
        plugin.RunBlock(in.Pointers(), out.Pointers(), 100);

        ASSERT_EQ(plugin.pieces.size(), 4u);
        int32_t updates = updatesBefore;
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(plugin.pieces[i].length, 25) << i;
            EXPECT_NEAR(plugin.pieces[i].value, 0.25 * double(i + 1), 1e-12) << i;
            EXPECT_GT(plugin.pieces[i].updates, updates) << i;
            updates = plugin.pieces[i].updates;
        }
        EXPECT_EQ(counter.applied, 5);
        if (counting != nullptr) {
            EXPECT_EQ(counting->sets - setsBefore, counter.applied);
        }
        EXPECT_EQ(plugin.GetParameterEventQueueCount(), 0);
    }
}

// Every piece gives the MIDI processor the block's tempo and play state
// and the transport's position at the piece's start, a block after one on
// another transport too. A block without a tempo gives every piece the
// default one, and a position before the song's start (moved there by the
// latency compensation) is its start on every piece.
TEST(SubBlocks, EveryPieceGivesTheMIDIProcessorItsTransport) {
    OneParameterRoad road(512, 512);
    RoadPlugin& plugin = road.plugin;
    struct Case {
        double tempo;
        bool playing;
        double ppq;
        double midiTempo;
    };
    const Case cases[] = {{90.0, true, 4.0, 90.0},
                          {140.0, false, 9.5, 140.0},
                          {0.0, true, 2.0, YAudioPlugin::kDefaultTempo},
                          {120.0, true, -0.25, 120.0},
                          {100.0, true, 1.0, 100.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo << " BPM at " << c.ppq);
        YPlaybackInfo& t = plugin.Transport();
        t.tempo = c.tempo;
        t.ppqPosition = c.ppq;
        t.flags = uint8_t(c.playing ? t.flags | YPlaybackInfo::kPlaying : t.flags & ~YPlaybackInfo::kPlaying);
        plugin.SetParameterEdited(100, 0, 0.5);
        plugin.SetParameterEdited(300, 0, 1.0);
        road.Run();
        ASSERT_EQ(plugin.pieces.size(), 3u);
        EXPECT_EQ(plugin.pieces[0].ppqPosition, c.ppq);
        for (size_t i = 0; i < plugin.pieces.size(); ++i) {
            const RoadPlugin::Piece& piece = plugin.pieces[i];
            EXPECT_EQ(piece.midiTempo, c.midiTempo) << i;
            EXPECT_EQ(piece.midiPlaying, c.playing) << i;
            EXPECT_EQ(piece.midiPosition, std::max(piece.ppqPosition, 0.0)) << i;
            if (i > 0 && c.tempo > 0.0) {
                EXPECT_GT(piece.ppqPosition, plugin.pieces[i - 1].ppqPosition) << i;
            }
        }
        plugin.pieces.clear();
    }
}

// The transport moves on between pieces by each piece's length in beats,
// worked out as the length times the tempo, over 60, over the rate, to the
// last bit: a host compares the positions the plug-in reports with its own.
// Pieces of one length in a row, and of lengths that change, alike.
TEST(SubBlocks, TheTransportMovesOnByEachPiecesBeatsExactly) {
    struct Case {
        const char* name;
        int32_t hostMaxBlock;
        std::vector<int32_t> points;
        size_t pieces;
    };
    const Case cases[] = {
        {"lengths that repeat and change", 512, {37, 74, 117, 191}, 5},
        {"a ramp in limit-long pieces", 37, {512}, 14},
    };
    for (const Case& c : cases) {
        for (const double tempo : {97.3, 140.0, 133.7}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << tempo << " BPM");
            OneParameterRoad road(c.hostMaxBlock, 512);
            RoadPlugin& plugin = road.plugin;
            YPlaybackInfo& t = plugin.Transport();
            t.tempo = tempo;
            // From the song's start: later, the position's own rounding
            // would hide a last bit lost in the beats.
            t.ppqPosition = 0.0;
            double value = 0.0;
            for (const int32_t at : c.points) {
                value = 1.0 - value * 0.5;
                plugin.SetParameterEdited(at, 0, value);
            }
            road.Run();
            ASSERT_EQ(plugin.pieces.size(), c.pieces);
            for (size_t i = 1; i < plugin.pieces.size(); ++i) {
                const RoadPlugin::Piece& before = plugin.pieces[i - 1];
                const double beats = double(before.length) * tempo / 60.0 / kRate;
                EXPECT_EQ(plugin.pieces[i].ppqPosition, before.ppqPosition + beats) << i;
                EXPECT_EQ(plugin.pieces[i].samplePosition, before.samplePosition + before.length) << i;
            }
        }
    }
}

namespace {

// A note-on of key at position.
void ScheduleNoteOn(RoadPlugin& plugin, int32_t position, uint8_t key) {
    const uint8_t bytes[4] = {0x90, key, 100, 0};
    plugin.ScheduleMIDIEvent(position, bytes);
}

}  // namespace

// Due messages reach the MIDI processor before the piece that starts at
// their position, in position order with ties kept in scheduling order;
// later ones carry over to the next block.
TEST(SubBlocks, MIDIEventsCutTheBlockAndArriveInOrder) {
    RoadPlugin plugin;
    plugin.Initialize();
    plugin.Configure(kRate, 2, 0, 512);
    HostBuffers in(1, 2, 512), out(1, 2, 512);
    const auto schedule = [&](int32_t position, uint8_t tag) { ScheduleNoteOn(plugin, position, tag); };
    lh::test::RecordingHost host;
    plugin.SetHostInterface(&host);
    plugin.sendMIDIPerPiece = true;
    schedule(300, 1);
    schedule(0, 2);
    schedule(300, 3);
    schedule(0, 4);
    schedule(600, 5);
    plugin.RunBlock(in.Pointers(), out.Pointers(), 512);
    ASSERT_EQ(plugin.pieces.size(), 2u);
    EXPECT_EQ(plugin.pieces[0].length, 300);
    EXPECT_EQ(plugin.pieces[0].midiBefore, 2);
    EXPECT_EQ(plugin.pieces[1].length, 212);
    EXPECT_EQ(plugin.pieces[1].midiBefore, 4);
    EXPECT_EQ(plugin.midi, (std::vector<uint8_t>{2, 4, 1, 3}));
    ASSERT_EQ(plugin.GetScheduledMIDICount(), 1);
    // What a piece sends is placed in the host block by the piece's offset.
    ASSERT_EQ(host.midi.size(), 2u);
    EXPECT_EQ(host.midi[0].first, 0);
    EXPECT_EQ(host.midi[1].first, 300);

    plugin.pieces.clear();
    plugin.RunBlock(in.Pointers(), out.Pointers(), 512);
    ASSERT_EQ(plugin.pieces.size(), 2u);
    EXPECT_EQ(plugin.pieces[0].length, 88);
    EXPECT_EQ(plugin.midi.back(), 5);
    EXPECT_EQ(plugin.GetScheduledMIDICount(), 0);
    plugin.SetHostInterface(nullptr);
}

// Every item's points and every MIDI message cut the block where they
// fall, and each piece runs with the parameter's value for its end.
// Parameter 0 ramps from 0 to 0.5 at 100 and on to 1 at its second point
// of 512-frame blocks; a ramp that goes on past a block goes on being cut
// in the next.
TEST(SubBlocks, PointsOfEveryItemAndMessagesCutTheBlockWhereTheyFall) {
    struct Block {
        std::vector<int32_t> lengths;
        std::vector<double> values;  // parameter 0 at each piece's end
    };
    struct Case {
        const char* name;
        std::vector<int32_t> otherPoints;  // of parameter 1, value 1
        int32_t note;                      // a MIDI note's position, or -1
        int32_t secondPoint;               // position of parameter 0's second point
        std::vector<Block> blocks;
    };
    const double at450 = 0.5 + 0.5 * 350.0 / 600.0;
    const double at512 = 0.5 + 0.5 * 412.0 / 600.0;
    const Case cases[] = {
        {"alone", {}, -1, 300, {{{100, 200, 212}, {0.5, 1.0, 1.0}}}},
        {"another item's points", {50, 200}, -1, 300, {{{50, 50, 100, 100, 212}, {0.25, 0.5, 0.75, 1.0, 1.0}}}},
        {"a note", {}, 250, 300, {{{100, 150, 50, 212}, {0.5, 0.875, 1.0, 1.0}}}},
        {"a ramp on past the block", {450}, -1, 700, {{{100, 350, 62}, {0.5, at450, at512}}, {{188, 324}, {1.0, 1.0}}}},
    };
    for (const Case& c : cases) {
        OneParameterRoad road(512, 512, 2);
        RoadPlugin& plugin = road.plugin;
        plugin.SetParameterEdited(100, 0, 0.5);
        plugin.SetParameterEdited(c.secondPoint, 0, 1.0);
        for (const int32_t p : c.otherPoints) {
            plugin.SetParameterEdited(p, 1, 1.0);
        }
        if (c.note >= 0) {
            ScheduleNoteOn(plugin, c.note, 60);
        }
        for (size_t b = 0; b < c.blocks.size(); ++b) {
            plugin.pieces.clear();
            road.Run();
            const Block& expected = c.blocks[b];
            ASSERT_EQ(plugin.pieces.size(), expected.lengths.size()) << c.name << ", block " << b;
            int32_t offset = 0;
            for (size_t k = 0; k < expected.lengths.size(); ++k) {
                EXPECT_EQ(plugin.pieces[k].length, expected.lengths[k]) << c.name << ", block " << b << ", piece " << k;
                EXPECT_EQ(plugin.pieces[k].offset, offset) << c.name << ", block " << b << ", piece " << k;
                EXPECT_NEAR(plugin.pieces[k].value, expected.values[k], 1e-12)
                    << c.name << ", block " << b << ", piece " << k;
                offset += expected.lengths[k];
            }
        }
        EXPECT_EQ(plugin.GetParameterEventQueueCount(), 0) << c.name;
        EXPECT_EQ(plugin.GetParameter(0).item->GetTargetNormalized(), 1.0) << c.name;
    }
}

// Another thread holds the MIDI handlers' lock (a reset from the editor, a
// preempted one at worst): the block never waits for it. Its due messages
// stay in the list and reach the processor, in order and before anything
// scheduled later, at the first piece that finds the lock free; pieces are
// still cut where messages were due.
namespace {

// Messages go through the plug-in's own MIDI processor; notes are
// recorded as its handler hears them.
class ProcessorRoadPlugin : public RoadPlugin {
public:
    void ProcessMIDIEvent(const uint8_t bytes[4]) override { YAudioPlugin::ProcessMIDIEvent(bytes); }
    void ProcessNote(YMIDINoteEvent& event) override {
        if (midi.size() < kRecordLimit) midi.push_back(event.note);
    }
};

}  // namespace

TEST(SubBlocks, MessagesFindingTheHandlersLockHeldComeAtTheFirstPieceThatFindsItFree) {
    struct Case {
        const char* name;
        int32_t busyBlocks;  // blocks run while the other thread holds the lock
    };
    const Case cases[] = {{"free", 0}, {"busy for one block", 1}, {"busy for three blocks", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessorRoadPlugin plugin;
        plugin.Initialize();
        plugin.Configure(kRate, 2, 0, 512);
        HostBuffers in(1, 2, 512), out(1, 2, 512);
        const auto schedule = [&](int32_t position, uint8_t tag) { ScheduleNoteOn(plugin, position, tag); };
        std::atomic<int32_t> stage{0};
        std::thread holder([&] {
            YLockable& lock = *plugin.GetLock();
            lock.Lock(true, true, false);
            stage.store(1);
            // Let go after the tests' patience at the latest, so a block that
            // waits fails rather than hangs.
            lh::test::WaitUntil([&] { return stage.load() == 2; });
            lock.Unlock(true);
            stage.store(3);
        });
        while (stage.load() != 1) std::this_thread::yield();
        if (c.busyBlocks == 0) {
            int32_t holding = 1;
            stage.compare_exchange_strong(holding, 2);
            while (stage.load() != 3) std::this_thread::yield();
        }
        std::vector<uint8_t> expected;
        uint8_t tag = 1;
        for (int32_t b = 0; b < std::max(c.busyBlocks, 1); ++b) {
            schedule(0, tag);
            schedule(300, uint8_t(tag + 1));
            schedule(300, uint8_t(tag + 2));
            expected.insert(expected.end(), {tag, uint8_t(tag + 1), uint8_t(tag + 2)});
            tag = uint8_t(tag + 3);
            plugin.pieces.clear();
            lh::test::WaitCounter counter;
            plugin.RunBlock(in.Pointers(), out.Pointers(), 512);
            EXPECT_EQ(counter.CountWithin({plugin.GetLock(), sizeof(YCriticalSection)}), 0) << "block " << b;
            ASSERT_EQ(plugin.pieces.size(), 2u) << "block " << b;
            EXPECT_EQ(plugin.pieces[0].length, 300);
            EXPECT_EQ(plugin.pieces[1].length, 212);
            if (c.busyBlocks == 0) {
                EXPECT_EQ(plugin.midi, expected);
            } else {
                EXPECT_TRUE(plugin.midi.empty()) << "block " << b;
            }
        }
        if (c.busyBlocks > 0) {
            int32_t holding = 1;
            stage.compare_exchange_strong(holding, 2);
            while (stage.load() != 3) std::this_thread::yield();
            // The next block's own message at 0 comes after the ones left.
            schedule(0, 100);
            schedule(200, 101);
            expected.insert(expected.end(), {uint8_t(100), uint8_t(101)});
            plugin.pieces.clear();
            plugin.RunBlock(in.Pointers(), out.Pointers(), 512);
            ASSERT_EQ(plugin.pieces.size(), 2u);
            EXPECT_EQ(plugin.pieces[0].midiBefore, int32_t(expected.size()) - 1);
            EXPECT_EQ(plugin.pieces[0].length, 200);
            EXPECT_EQ(plugin.midi, expected);
        }
        EXPECT_EQ(plugin.GetScheduledMIDICount(), 0);
        EXPECT_EQ(plugin.GetDroppedMIDICount(), 0);
        holder.join();
    }
}

// Every channel pointer of every bus moves on with the pieces, whatever the
// layout: every output sample is the module's (or, for a channel the
// surround settings leave out, the input's), and the last piece sees each
// entry at its own offset, the entries past the processed channels empty.
TEST(SubBlocks, EveryChannelOfEveryLayoutMovesOnWithThePieces) {
    constexpr int32_t kSurround = YAudioPlugin::kModeSurround;
    struct Layout {
        const char* name;
        int32_t channels;
        int32_t inputBuses;
        int32_t mode;
        int32_t leftOut;                // a channel the surround settings leave out, or -1
        bool sideChainMissing = false;  // the host gives the second bus no buffers
    };
    const Layout layouts[] = {{"stereo", 2, 1, 0, -1},
                              {"stereo with a side-chain", 2, 2, 0, -1},
                              {"stereo, the side-chain's buffers missing", 2, 2, 0, -1, true},
                              {"mono on a stereo bus", 1, 1, 0, -1},
                              {"three channels", 3, 1, kSurround, -1},
                              {"five channels without inputs", 5, 0, kSurround, -1},
                              {"eight channels", 8, 1, kSurround, -1},
                              {"four channels, the third left out", 4, 1, kSurround, 2}};
    constexpr int32_t kFrames = 400;
    const int32_t points[] = {37, 100, 101, 250, 311};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        RoadPlugin plugin(8);
        plugin.parameterCount = 1;
        plugin.SetInputBuses(layout.inputBuses);
        plugin.Initialize();
        plugin.GetParameter(0).item->SetNormalized(0.0);
        if (layout.leftOut >= 0) {
            plugin.EditSurroundSettings().enabled[layout.leftOut] = 0;
        }
        plugin.Configure(kRate, layout.channels, layout.mode, 512);
        std::vector<int32_t> processed;  // host channels, in the module's order
        for (int32_t c = 0; c < layout.channels; ++c) {
            if (c != layout.leftOut) {
                processed.push_back(c);
            }
        }
        const int32_t stride = plugin.GetBusStride();
        ASSERT_EQ(plugin.GetProcessedChannelCount(), int32_t(processed.size()));
        HostBuffers in(std::max(layout.inputBuses, 1), stride, kFrames), out(1, stride, kFrames);
        plugin.RunBlock(layout.inputBuses > 0 ? in.Pointers() : nullptr, out.Pointers(), kFrames);
        plugin.SetAsleep(false);
        plugin.pieces.clear();

        for (size_t k = 0; k < in.data.size(); ++k) {
            for (int32_t i = 0; i < kFrames; ++i) {
                in.data[k][i] = float(1 + 1000 * int32_t(k) + i);
            }
        }
        for (int32_t c = 0; c < stride; ++c) {
            out.Fill(c, -1.0f);
        }
        for (size_t p = 0; p < std::size(points); ++p) {
            plugin.SetParameterEdited(points[p], 0, p % 2 == 0 ? 0.75 : 0.25);
        }
        float** const hostIn = layout.inputBuses > 0 ? in.Pointers() : nullptr;
        if (layout.sideChainMissing) {
            std::fill_n(hostIn + stride, stride, nullptr);
        }
        float** const hostOut = out.Pointers();
        plugin.RunBlock(hostIn, hostOut, kFrames);
        ASSERT_EQ(plugin.pieces.size(), std::size(points) + 1);

        for (int32_t c = 0; c < layout.channels; ++c) {
            const float gain = c == layout.leftOut ? 1.0f : 2.0f;
            const std::vector<float>& result = out.Channel(0, c);
            for (int32_t i = 0; i < kFrames; ++i) {
                const float expected = layout.inputBuses > 0 ? gain * in.Channel(0, c)[i] : 0.0f;
                ASSERT_EQ(result[i], expected) << "channel " << c << " at " << i;
            }
        }
        const int32_t last = plugin.pieces.back().offset;
        ASSERT_EQ(last, points[std::size(points) - 1]);
        const int32_t n = int32_t(processed.size());
        for (int32_t j = 0; j < stride; ++j) {
            EXPECT_EQ(plugin.seenOutputs[j], j < n ? hostOut[processed[j]] + last : nullptr) << "output " << j;
            for (int32_t b = 0; b < layout.inputBuses; ++b) {
                const int32_t k = b * stride + j;
                const float* host = j < n ? hostIn[b * stride + processed[j]] : nullptr;
                EXPECT_EQ(plugin.seenInputs[k], host != nullptr ? host + last : nullptr)
                    << "bus " << b << " input " << j;
            }
        }
        if (layout.inputBuses == 0) {
            EXPECT_EQ(plugin.seenInputs, nullptr);
        }
    }
}

// A host that announced no block size gets 1024-sample pieces.
TEST(SubBlocks, BlocksLongerThanTheLimitAreCut) {
    RoadPlugin plugin;
    plugin.Initialize();
    plugin.Configure(kRate, 2, 0, 0);
    HostBuffers in(1, 2, 2500), out(1, 2, 2500);
    plugin.RunBlock(in.Pointers(), out.Pointers(), 2500);
    ASSERT_EQ(plugin.pieces.size(), 3u);
    EXPECT_EQ(plugin.pieces[0].length, 1024);
    EXPECT_EQ(plugin.pieces[1].length, 1024);
    EXPECT_EQ(plugin.pieces[2].length, 452);
}

TEST(SubBlocks, AFailingPieceEndsOnlyItself) {
    RoadPlugin plugin;
    plugin.Initialize();
    plugin.Configure(kRate, 2, 0, 0);
    plugin.throwOnPiece = 1;
    HostBuffers in(1, 2, 2048), out(1, 2, 2048);
    in.Fill(0, 1.0f);
    // What the host's buffers held before: the failed piece is silence, not that.
    out.Fill(0, 0.75f);
    out.Fill(1, 0.75f);
    plugin.RunBlock(in.Pointers(), out.Pointers(), 2048);
    EXPECT_EQ(plugin.pieceCount, 2);
    EXPECT_EQ(out.Channel(0, 0)[1024], 2.0f);
    for (int32_t c = 0; c < 2; ++c) {
        const std::vector<float>& channel = out.Channel(0, c);
        EXPECT_EQ(std::count(channel.begin(), channel.begin() + 1024, 0.0f), 1024) << "channel " << c;
    }
}

// A fixed-gain module gives the same output for every block size, at every
// rate, and the road allocates nothing once warm, with automation and MIDI
// on the way.
TEST(SubBlocks, OutputIsTheSameForEveryBlockSizeAndAllocatesNothing) {
    constexpr int32_t kTotal = 16384;
    std::vector<float> source(kTotal);
    for (int32_t i = 0; i < kTotal; ++i) {
        source[i] = std::sin(0.01f * float(i)) * 0.5f;
    }
    for (const double rate : {22050.0, 48000.0, 384000.0}) {
        for (const int32_t mode : {int32_t(YAudioPlugin::kModeLeftRight), int32_t(YAudioPlugin::kModeMono)}) {
            std::vector<float> reference;
            for (const int32_t block : {1, 7, 64, 512, 4096, 8192}) {
                RoadPlugin plugin;
                plugin.parameterCount = 1;
                plugin.record = false;
                plugin.Initialize();
                plugin.Configure(rate, 2, mode, 8192);
                HostBuffers in(1, 2, block), out(1, 2, block);
                std::vector<float> result;
                result.reserve(kTotal);
                int64_t allocations = 0;
                for (int32_t at = 0; at + block <= kTotal; at += block) {
                    std::copy_n(source.begin() + at, block, in.Channel(0, 0).begin());
                    std::copy_n(source.begin() + at, block, in.Channel(0, 1).begin());
                    lh::test::AllocationCounter counter;
                    if (at > 0) {
                        const uint8_t note[4] = {0x90, 60, 100, 0};
                        plugin.ScheduleMIDIEvent(block / 2, note);
                        plugin.SetParameterEdited(block / 3, 0, (at / block) % 2 == 0 ? 0.25 : 0.75);
                    }
                    plugin.RunBlock(in.Pointers(), out.Pointers(), block);
                    if (at > 0) {
                        allocations += counter.Count();
                    }
                    result.insert(result.end(), out.Channel(0, 0).begin(), out.Channel(0, 0).end());
                }
                EXPECT_EQ(allocations, 0) << "rate " << rate << " block " << block;
                if (reference.empty()) {
                    reference = result;
                    continue;
                }
                const size_t n = std::min(reference.size(), result.size());
                for (size_t i = 0; i < n; ++i) {
                    ASSERT_EQ(result[i], reference[i]) << "rate " << rate << " block " << block << " at " << i;
                }
            }
        }
    }
}

// Blocks keep running while one thread sets the plug-in up and another
// edits a parameter: a block either gets the locks or is passed over, and
// never sees a half set-up.
TEST(SubBlocks, BlocksRunWhileOtherThreadsSetUpAndEdit) {
    RoadPlugin plugin(8);
    plugin.record = false;
    plugin.parameterCount = 1;
    plugin.Initialize();
    plugin.Configure(kRate, 2, 0, 256);
    std::atomic<bool> stop{false};
    std::thread setup([&] {
        for (int32_t i = 0; i < 200 && !stop.load(); ++i) {
            plugin.SetChannelModeSetting(i % YAudioPlugin::kChannelModeCount);
            plugin.Setup();
        }
    });
    std::thread edit([&] {
        for (int32_t i = 0; i < 2000 && !stop.load(); ++i) {
            plugin.SetParameterEdited(i % 256, 0, (i % 10) / 10.0);
        }
    });
    HostBuffers in(1, 2, 256), out(1, 2, 256);
    in.Fill(0, 1.0f);
    in.Fill(1, 1.0f);
    for (int32_t block = 0; block < 2000; ++block) {
        YPluginBlockLock hold(plugin);
        if (hold.Acquired()) {
            plugin.UpdateProcessingFlags(256);
            plugin.ProcessSubBlocks(in.Pointers(), out.Pointers(), 256);
            for (const float x : out.Channel(0, 0)) {
                ASSERT_TRUE(std::isfinite(x));
            }
        }
    }
    stop.store(true);
    setup.join();
    edit.join();
}
