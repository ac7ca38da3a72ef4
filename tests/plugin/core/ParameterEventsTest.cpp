#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/plugin/core/TestPlugin.h"
#include "tests/support/AllocationCounter.h"

using lh::test::TestPlugin;

namespace {

constexpr int32_t kEnd = YParameterEventQueue::kEndOfBlock;

struct Piece {
    int32_t length;
    double value;  // parameter 0's target while the piece is rendered
};

// A plug-in with two parameters at 0, its list built, audio running.
class ParameterEvents : public ::testing::Test {
protected:
    void SetUp() override {
        pieces_.reserve(1024);
        plugin.parameterCount = 2;
        plugin.Initialize();
        for (int32_t i = 0; i < 2; ++i) {
            plugin.GetParameter(i).item->SetNormalized(0.0);
        }
        RunBlock(1, 1);           // takes the set-up change
        plugin.SetAsleep(false);  // as the first block does
    }
    double Target(int32_t index) const { return plugin.GetParameter(index).item->GetTargetNormalized(); }

    // The road's cutting of one block at parameter events (MIDI aside).
    // Allocates nothing.
    const std::vector<Piece>& RunBlock(int32_t frames, int32_t limit, int32_t modulationBlock = 256) {
        std::vector<Piece>& pieces = pieces_;
        pieces.clear();
        YPluginBlockLock hold(plugin);
        int32_t len = std::max(1, plugin.InterpolationPrepare(frames, limit, modulationBlock));
        for (int32_t remaining = frames; remaining > 0;) {
            len = std::max(1, std::min(len, remaining));
            const int32_t next = plugin.InterpolationProcess(len, limit);
            pieces.push_back({len, Target(0)});
            remaining -= len;
            len = next;
        }
        plugin.InterpolationFinish();
        return pieces;
    }

    // The lengths and parameter 0's values of a block's pieces.
    static void ExpectPieces(const std::vector<Piece>& pieces, std::initializer_list<Piece> expected) {
        ASSERT_EQ(pieces.size(), expected.size());
        size_t i = 0;
        for (const Piece& e : expected) {
            EXPECT_EQ(pieces[i].length, e.length) << i;
            EXPECT_NEAR(pieces[i].value, e.value, 1e-12) << i;
            ++i;
        }
    }

    // Runs body while another thread holds the parameter lock, as an
    // editor's change does.
    template <typename Body>
    void WhileAnEditorHoldsTheLock(Body&& body) {
        lh::test::WhileHeldElsewhere<YScopedLock>(plugin.ParameterLock(), body);
    }

    TestPlugin plugin;
    std::vector<Piece> pieces_;
};

// Runs body inside a block of 512 frames on a thread of its own, as a host's
// audio thread does, and checks that the block allocated nothing. body gets
// the sub-block limit the road keeps.
template <class Body>
void RunBlockOnAudioThread(TestPlugin& plugin, Body&& body) {
    std::thread audio([&] {
        YPluginBlockLock hold(plugin);
        ASSERT_TRUE(hold.Acquired());
        lh::test::AllocationCounter counter;
        int32_t limit = 512;
        plugin.InterpolationPrepare(512, limit, 256);
        body(limit);
        plugin.InterpolationFinish();
        EXPECT_EQ(counter.Count(), 0);
    });
    audio.join();
}

}  // namespace

TEST_F(ParameterEvents, ARampIsReachedPieceByPieceAndItsQueueEnds) {
    plugin.SetParameterEdited(100, 0, 1.0);
    const auto pieces = RunBlock(100, 25);
    ASSERT_EQ(pieces.size(), 4u);
    const double expected[] = {0.25, 0.5, 0.75, 1.0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pieces[i].length, 25) << i;
        EXPECT_NEAR(pieces[i].value, expected[i], 1e-12) << i;
    }
    EXPECT_EQ(plugin.GetParameterEventQueueCount(), 0);
}

TEST_F(ParameterEvents, ABlockIsCutAtAnEvent) {
    plugin.SetParameterEdited(100, 0, 0.5);
    ExpectPieces(RunBlock(512, 512), {{100, 0.5}, {412, 0.5}});
}

// What the queue of parameter 0 holds after a sequence of host values.
TEST_F(ParameterEvents, QueuingTable) {
    struct Edit {
        int32_t position;
        double value;
    };
    struct Case {
        const char* name;
        std::vector<Edit> edits;
        int32_t factor, offset;
        bool sampleAccurate, asleep;
        std::vector<YParameterEventQueue::Point> points;  // empty: no queue
        double target;                                    // parameter 0 after the edits
    };
    // Points in order past the queue's room: the last ones replace the
    // last point in turn.
    std::vector<Edit> fullEdits;
    std::vector<YParameterEventQueue::Point> fullPoints = {{0, 0.0}};
    for (int32_t k = 1; k <= YParameterEventQueue::kPointCount + 6; ++k) {
        fullEdits.push_back({10 * k, k / 100.0});
        if (k < YParameterEventQueue::kPointCount - 1) {
            fullPoints.push_back({10 * k, k / 100.0});
        }
    }
    fullPoints.push_back(YParameterEventQueue::Point{fullEdits.back().position, fullEdits.back().value});
    const Case cases[] = {
        {"equal to the target", {{100, 1e-9}}, 1, 0, true, false, {}, 0.0},
        {"offset 0 applies at once", {{0, 0.7}}, 1, 0, true, false, {}, 0.7},
        {"the second drops the first", {{100, 0.4}, {50, 0.6}}, 1, 0, true, false, {{0, 0.0}, {50, 0.6}}, 0.0},
        {"later points append", {{50, 0.4}, {100, 0.6}}, 1, 0, true, false, {{0, 0.0}, {50, 0.4}, {100, 0.6}}, 0.0},
        {"the newest value for a position wins",
         {{50, 0.4}, {100, 0.6}, {50, 0.9}},
         1,
         0,
         true,
         false,
         {{0, 0.0}, {50, 0.9}},
         0.0},
        {"oversampled", {{50, 0.4}}, 4, 6, true, false, {{0, 0.0}, {206, 0.4}}, 0.0},
        {"end of block", {{50, 0.4}, {100, 0.5}, {kEnd, 0.8}}, 1, 0, true, false, {{0, 0.0}, {kEnd, 0.8}}, 0.0},
        {"events off", {{50, 0.4}}, 1, 0, false, false, {}, 0.4},
        {"asleep", {{50, 0.4}}, 1, 0, true, true, {}, 0.4},
        {"a value for now ends the ramp", {{50, 0.4}, {0, 0.3}}, 1, 0, true, false, {}, 0.3},
        {"a value for now, then a new ramp",
         {{50, 0.4}, {0, 0.3}, {100, 0.5}},
         1,
         0,
         true,
         false,
         {{0, 0.3}, {100, 0.5}},
         0.3},
        {"equal to the target, then a point", {{50, 1e-9}, {100, 0.6}}, 1, 0, true, false, {{0, 0.0}, {100, 0.6}}, 0.0},
        {"oversampled, after an end of block",
         {{50, 0.4}, {kEnd, 0.8}, {60, 0.2}},
         2,
         1,
         true,
         false,
         {{0, 0.0}, {121, 0.2}},
         0.0},
        {"asleep, several", {{50, 0.4}, {100, 0.2}}, 1, 0, true, true, {}, 0.2},
        {"in order, then one before the last",
         {{50, 0.4}, {100, 0.6}, {150, 0.7}, {120, 0.9}, {200, 0.1}},
         2,
         1,
         true,
         false,
         {{0, 0.0}, {101, 0.4}, {201, 0.6}, {241, 0.9}, {401, 0.1}},
         0.0},
        {"in order, then one for now",
         {{50, 0.4}, {100, 0.6}, {0, 0.2}, {150, 0.7}},
         1,
         0,
         true,
         false,
         {{0, 0.2}, {150, 0.7}},
         0.2},
        {"in order past a full array", fullEdits, 1, 0, true, false, fullPoints, 0.0},
    };
    // One call per value, and the same values handed over as one block's.
    for (const bool batched : {false, true}) {
        for (const Case& c : cases) {
            plugin.ClearParameterEvents();
            plugin.GetParameter(0).item->SetNormalized(0.0);
            plugin.SetEventScaling(c.factor, c.offset);
            plugin.SetSampleAccurateEvents(c.sampleAccurate);
            plugin.SetAsleep(c.asleep);
            if (batched) {
                std::vector<YAudioPluginBase::HostValue> values;
                for (const Edit& e : c.edits) {
                    values.push_back({e.position, 0, e.value});
                }
                plugin.SetParametersEdited(values.data(), int32_t(values.size()));
            } else {
                for (const Edit& e : c.edits) {
                    plugin.SetParameterEdited(e.position, 0, e.value);
                }
            }
            const YParameterEventQueue* queue = plugin.FindParameterEventQueue(0);
            ASSERT_EQ(queue != nullptr, !c.points.empty()) << c.name << " batched " << batched;
            if (queue != nullptr) {
                ASSERT_EQ(queue->Count(), int32_t(c.points.size())) << c.name << " batched " << batched;
                for (size_t i = 0; i < c.points.size(); ++i) {
                    EXPECT_EQ(queue->At(i).position, c.points[i].position) << c.name << " " << i << " " << batched;
                    EXPECT_EQ(queue->At(i).value, c.points[i].value) << c.name << " " << i << " " << batched;
                }
            }
            EXPECT_NEAR(Target(0), c.target, 1e-12) << c.name << " batched " << batched;
        }
    }
}

// A block's values for several parameters, interleaved, in one call: each
// parameter's queue and the pieces are those of one call per value.
TEST_F(ParameterEvents, ABlocksValuesInOneCallCutTheBlockAsOneCallEach) {
    const std::vector<YAudioPluginBase::HostValue> values = {
        {40, 0, 0.5}, {40, 1, 0.25}, {80, 0, 1.0}, {100, 1, 0.75}, {120, 0, 0.0}, {kEnd, 1, 0.5}, {0, 5, 0.5},
    };
    std::vector<std::vector<Piece>> runs;
    for (const bool batched : {false, true}) {
        if (batched) {
            plugin.SetParametersEdited(values.data(), int32_t(values.size()));
        } else {
            for (const auto& v : values) {
                plugin.SetParameterEdited(v.position, v.index, v.value);
            }
        }
        runs.push_back(RunBlock(160, 160));
        EXPECT_NEAR(Target(1), 0.5, 1e-12) << batched;
        RunBlock(160, 160);
        EXPECT_EQ(plugin.GetParameterEventQueueCount(), 0) << batched;
        for (int32_t i = 0; i < 2; ++i) {
            plugin.GetParameter(i).item->SetNormalized(0.0);
        }
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    // Parameter 1's value for the block's end replaces its point at 100.
    const int32_t expected[] = {40, 40, 40, 40};
    ASSERT_EQ(runs[1].size(), std::size(expected));
    for (size_t i = 0; i < runs[0].size(); ++i) {
        EXPECT_EQ(runs[1][i].length, expected[i]) << i;
        EXPECT_EQ(runs[1][i].length, runs[0][i].length) << i;
        EXPECT_EQ(runs[1][i].value, runs[0][i].value) << i;
    }
}

// The audio thread only tries the parameter lock for a block's values: held
// elsewhere, the values wait, and the next block queues them at their own
// positions.
TEST_F(ParameterEvents, ABlocksValuesThatFindTheLockBusyAreQueuedByTheNextBlockAtTheirPositions) {
    WhileAnEditorHoldsTheLock([&] {
        const YAudioPluginBase::HostValue values[] = {{100, 0, 0.5}, {300, 0, 1.0}};
        plugin.SetParametersEdited(values, 2);
        EXPECT_EQ(plugin.GetParameterEventQueueCount(), 0) << "queued while another thread held the lock";
    });
    ExpectPieces(RunBlock(512, 512), {{100, 0.5}, {200, 1.0}, {212, 1.0}});
    EXPECT_EQ(plugin.GetDroppedHostValueCount(), 0);
}

// Values for no parameter that find the lock busy are ignored by the next
// block, as they are with the lock free: none lands on another parameter.
TEST_F(ParameterEvents, ValuesForNoParameterThatFindTheLockBusyMoveNothing) {
    WhileAnEditorHoldsTheLock([&] {
        const YAudioPluginBase::HostValue values[] = {{100, -1, 0.5}, {200, -2, 1.0}, {kEnd, INT32_MIN, 0.7}};
        plugin.SetParametersEdited(values, int32_t(std::size(values)));
    });
    ExpectPieces(RunBlock(512, 512), {{512, 0.0}});
    EXPECT_EQ(plugin.GetParameterEventQueueCount(), 0);
    EXPECT_EQ(Target(0), 0.0);
    EXPECT_EQ(Target(1), 0.0);
}

// An end-of-block value ramps over the whole next block.
TEST_F(ParameterEvents, AnEndOfBlockValueRampsOverTheNextBlock) {
    plugin.SetParameterEdited(kEnd, 0, 1.0);
    const auto pieces = RunBlock(200, 50);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_NEAR(pieces[0].value, 0.25, 1e-12);
    EXPECT_NEAR(pieces[3].value, 1.0, 1e-12);
    EXPECT_EQ(plugin.GetParameterEventQueueCount(), 0);
}

// A full queue keeps its 64 points, the newest last and in order.
TEST_F(ParameterEvents, AFullQueueKeepsTheNewestPointLast) {
    for (int32_t i = 1; i <= 70; ++i) {
        plugin.SetParameterEdited(i * 10, 0, i / 100.0);
    }
    const YParameterEventQueue* queue = plugin.FindParameterEventQueue(0);
    ASSERT_NE(queue, nullptr);
    ASSERT_EQ(queue->Count(), YParameterEventQueue::kPointCount);
    EXPECT_EQ(queue->At(63).position, 700);
    EXPECT_EQ(queue->At(63).value, 0.7);
    for (int32_t i = 1; i < 64; ++i) {
        EXPECT_LT(queue->At(i - 1).position, queue->At(i).position) << i;
    }
}

// A sub-block that spans several points still ends at the last one.
TEST_F(ParameterEvents, APieceSpanningPointsEndsAtTheLastOne) {
    plugin.SetParameterEdited(10, 0, 0.2);
    plugin.SetParameterEdited(20, 0, 0.9);
    YPluginBlockLock hold(plugin);
    int32_t limit = 512;
    plugin.InterpolationPrepare(64, limit, 256);
    plugin.InterpolationProcess(64, 512);
    EXPECT_NEAR(Target(0), 0.9, 1e-12);
    plugin.InterpolationFinish();
    EXPECT_EQ(plugin.GetParameterEventQueueCount(), 0);
}

TEST_F(ParameterEvents, TheModulationBlockFlagLowersTheLimit) {
    plugin.GetParameter(1).item->ChangeFlags(0, YParameterItem::kModulationBlock, 0);
    plugin.SetParameterEdited(300, 1, 1.0);
    YPluginBlockLock hold(plugin);
    int32_t limit = 512;
    EXPECT_EQ(plugin.InterpolationPrepare(512, limit, 32), 32);
    EXPECT_EQ(limit, 32);
}

TEST_F(ParameterEvents, AfterASetupChangeTheNextBlockAppliesTheLastValues) {
    plugin.SetParameterEdited(100, 0, 0.3);
    plugin.SetParameterEdited(200, 0, 0.6);
    plugin.SetParameterEdited(50, 1, 0.8);
    plugin.UpdateSetup();
    YPluginBlockLock hold(plugin);
    int32_t limit = 512;
    EXPECT_EQ(plugin.InterpolationPrepare(512, limit, 256), 512);
    EXPECT_EQ(Target(0), 0.6);
    EXPECT_EQ(Target(1), 0.8);
    EXPECT_EQ(plugin.GetParameterEventQueueCount(), 0);
}

// An editor change while audio runs goes through the record's apply hook.
// At the controller position 0 it ends the ramp the host had queued and
// applies at once; otherwise it ramps in after the host's point over the
// controller position, 20 ms at the processing rate, with the oversampling
// factor applied once.
TEST_F(ParameterEvents, AnEditorChangeWhileAudioRunsRampsOverTheControllerPosition) {
    struct Case {
        int32_t controllerPosition, factor, offset;
        int32_t expected;  // the queued point; 0: applied at once
    };
    const Case cases[] = {{0, 1, 0, 0}, {960, 1, 0, 960}, {3840, 4, 6, 3846}};
    plugin.MarkBlockStart();
    ASSERT_TRUE(plugin.IsAudioRunning());
    YParameterItem& item = *plugin.GetParameter(0).item;
    for (const Case& c : cases) {
        plugin.ClearParameterEvents();
        item.SetNormalized(0.0);
        plugin.SetControllerPosition(c.controllerPosition);
        plugin.SetEventScaling(c.factor, c.offset);
        plugin.SetParameterEdited(100, 0, 1.0);
        item.SetNormalizedQuiet(0.6);
        item.AnnounceValue(false, false, false);
        const YParameterEventQueue* queue = plugin.FindParameterEventQueue(0);
        if (c.expected == 0) {
            EXPECT_EQ(queue, nullptr) << c.controllerPosition;
            EXPECT_NEAR(Target(0), 0.6, 1e-12) << c.controllerPosition;
            continue;
        }
        ASSERT_NE(queue, nullptr) << c.controllerPosition;
        ASSERT_EQ(queue->Count(), 3) << c.controllerPosition;
        EXPECT_EQ(queue->At(2).position, c.expected) << c.controllerPosition;
        EXPECT_EQ(queue->At(2).value, 0.6) << c.controllerPosition;
    }
}

// Values that arrive inside a block (MIDI controllers, modulation) queue
// under the block's shared hold: with reader-writer locks, taking the
// parameter lock exclusively there would be an upgrade. Nothing allocates.
TEST_F(ParameterEvents, EditsInsideABlockNeitherLockNorAllocate) {
    ASSERT_TRUE(plugin.UseRWLocks());
    plugin.SetParameterEdited(200, 1, 0.5);
    RunBlockOnAudioThread(plugin, [&](int32_t& limit) {
        plugin.SetParameterEdited(100, 0, 1.0);
        plugin.CancelParameterEvents(1);
        plugin.InterpolationProcess(100, limit);
    });
    EXPECT_NEAR(Target(0), 1.0, 1e-12);
    EXPECT_EQ(plugin.FindParameterEventQueue(1), nullptr);
    EXPECT_EQ(Target(1), 0.0);
}

// Every parameter of a long list has a queue kept for it, although the
// reserve is written only as queues are taken: all of them ramping in one
// block, twice (taken fresh, then given back and taken again), allocate
// nothing on the audio thread and none falls back to an unramped jump.
TEST(ParameterEventsReserve, EveryParameterOfALongListRampsInOneBlockWithoutAllocating) {
    TestPlugin plugin;
    plugin.parameterCount = 300;
    plugin.Initialize();
    std::vector<int32_t> indices;
    for (const auto& item : plugin.parameters) {
        indices.push_back(plugin.FindParameterOfItem(item.get()));
        ASSERT_GE(indices.back(), 0);
        item->SetNormalized(0.0);
    }
    ASSERT_EQ(indices.size(), 300u);
    plugin.SetAsleep(false);
    for (const double value : {1.0, 0.5}) {
        RunBlockOnAudioThread(plugin, [&](int32_t& limit) {
            for (const int32_t index : indices) {
                plugin.SetParameterEdited(100, index, value);
            }
            EXPECT_EQ(plugin.GetParameterEventQueueCount(), 300) << "every parameter got a queue";
            for (int32_t done = 0; done < 512;) {
                const int32_t len = std::min(limit, 512 - done);
                plugin.InterpolationProcess(len, limit);
                done += len;
            }
        });
        EXPECT_EQ(plugin.GetParameterEventQueueCount(), 0);
        for (const auto& item : plugin.parameters) {
            EXPECT_NEAR(item->GetTargetNormalized(), value, 1e-12);
        }
    }
}

// A block lock taken inside another keeps the outer block's mark when it
// ends, so later edits of the outer block still do not lock.
TEST_F(ParameterEvents, ANestedBlockLockGivesTheMarkBack) {
    YPluginBlockLock outer(plugin);
    {
        YPluginBlockLock inner(plugin);
        EXPECT_TRUE(plugin.InBlockOnThisThread());
    }
    EXPECT_TRUE(plugin.InBlockOnThisThread());
}

// Steady automation: blocks with a new ramp each, the values set from
// another thread between them, allocate nothing on the audio thread.
TEST_F(ParameterEvents, SteadyAutomationAllocatesNothing) {
    RunBlock(256, 64);  // warm
    lh::test::AllocationCounter counter;
    for (int32_t block = 0; block < 50; ++block) {
        for (int32_t i = 1; i <= 16; ++i) {
            plugin.SetParameterEdited(i * 16, block % 2, (block + i) % 7 / 7.0);
        }
        RunBlock(256, 64);
    }
    EXPECT_EQ(counter.Count(), 0);
}

// Host values arrive on another thread while blocks run (tsan watches).
TEST_F(ParameterEvents, ValuesFromAnotherThreadWhileBlocksRun) {
    ASSERT_TRUE(plugin.UseRWLocks());
    std::atomic<bool> stop{false};
    std::thread host([&] {
        for (int32_t i = 0; !stop.load(); ++i) {
            plugin.SetParameterEdited(1 + i % 300, i % 2, (i % 10) / 10.0);
            if (i % 50 == 0) {
                plugin.ClearParameterEvents();
            }
        }
    });
    for (int32_t block = 0; block < 300; ++block) {
        const auto pieces = RunBlock(128, 32);
        int32_t total = 0;
        for (const Piece& p : pieces) {
            total += p.length;
            ASSERT_GE(p.value, 0.0);
            ASSERT_LE(p.value, 1.0);
        }
        ASSERT_EQ(total, 128);
    }
    stop.store(true);
    host.join();
}

// ---------------------------------------------------------------------------
// MIDI scheduling

namespace {

struct Message {
    uint8_t bytes[4];
};
constexpr Message NoteOn(uint8_t channel, uint8_t note) { return {{uint8_t(0x90 | channel), note, 100, 0}}; }
constexpr Message NoteOff(uint8_t channel, uint8_t note) { return {{uint8_t(0x80 | channel), note, 0, 0}}; }

}  // namespace

TEST_F(ParameterEvents, MIDIPositionsAreScaledAndThruReachesTheHost) {
    lh::test::RecordingHost host;
    plugin.SetHostInterface(&host);
    plugin.SetMIDIThru(true);
    plugin.SetEventScaling(2, 3);
    plugin.ScheduleMIDIEvent(10, NoteOn(0, 60).bytes);
    ASSERT_EQ(plugin.GetScheduledMIDICount(), 1);
    EXPECT_EQ(plugin.ScheduledMIDI()[0].offset, 23);
    ASSERT_EQ(host.midi.size(), 1u);
    EXPECT_EQ(host.midi[0].first, 10);
    // A block's messages in one call: scaled, passed through and kept in
    // the order given.
    const YAudioPluginBase::ScheduledMIDIEvent block[] = {
        {30, {0x90, 61, 100, 0}}, {5, {0x80, 60, 0, 0}}, {30, {0xB0, 64, 0, 0}}};
    plugin.ScheduleMIDIEvents(block, 3);
    ASSERT_EQ(plugin.GetScheduledMIDICount(), 4);
    const int32_t offsets[] = {23, 63, 13, 63};
    const uint8_t statuses[] = {0x90, 0x90, 0x80, 0xB0};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(plugin.ScheduledMIDI()[i].offset, offsets[i]) << i;
        EXPECT_EQ(plugin.ScheduledMIDI()[i].bytes[0], statuses[i]) << i;
    }
    ASSERT_EQ(host.midi.size(), 4u);
    EXPECT_EQ(host.midi[3].first, 30);
    plugin.SetHostInterface(nullptr);
}

// A full list: the newest messages win over the earliest ones, but no
// release is ever lost, and filling it allocates nothing.
TEST_F(ParameterEvents, AFullMIDIListNeverLosesReleases) {
    const int32_t limit = YAudioPluginBase::kScheduledMIDILimit;
    lh::test::AllocationCounter counter;
    // Note-ons fill the list; a note-off for the first note then arrives.
    for (int32_t i = 0; i < limit; ++i) {
        plugin.ScheduleMIDIEvent(i, NoteOn(uint8_t(i % 16), uint8_t(i % 128)).bytes);
    }
    plugin.ScheduleMIDIEvent(limit, NoteOff(0, 0).bytes);
    ASSERT_EQ(plugin.GetScheduledMIDICount(), limit);
    EXPECT_EQ(plugin.ScheduledMIDI()[0].offset, 1) << "the earliest note-on made room";
    EXPECT_EQ(plugin.ScheduledMIDI()[limit - 1].bytes[0], 0x80);
    EXPECT_EQ(counter.Count(), 0);
}

TEST_F(ParameterEvents, AListFullOfReleasesDropsNotesAndFoldsReleases) {
    const int32_t limit = YAudioPluginBase::kScheduledMIDILimit;
    // Channel 3 holds the most releases, one of them a sustain release.
    for (int32_t i = 0; i < limit; ++i) {
        const uint8_t channel = i < 400 ? 3 : uint8_t(i % 3);
        Message m = NoteOff(channel, uint8_t(i % 128));
        if (i == 7) {
            m = {{0xB3, 64, 0, 0}};
        }
        plugin.ScheduleMIDIEvent(i, m.bytes);
    }
    plugin.ScheduleMIDIEvent(5000, NoteOn(1, 60).bytes);
    EXPECT_EQ(plugin.GetDroppedMIDICount(), 1);
    EXPECT_EQ(plugin.GetScheduledMIDICount(), limit);

    plugin.ScheduleMIDIEvent(5000, NoteOff(1, 61).bytes);
    const auto& list = plugin.ScheduledMIDI();
    ASSERT_EQ(list.GetCount(), limit - 400 + 3);
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        EXPECT_NE(list[i].bytes[0], 0x83) << "channel 3's note-offs are folded";
    }
    const auto& sustain = list[list.GetCount() - 3];
    const auto& allOff = list[list.GetCount() - 2];
    EXPECT_EQ(sustain.bytes[0], 0xB3);
    EXPECT_EQ(sustain.bytes[1], 64);
    EXPECT_EQ(allOff.bytes[0], 0xB3);
    EXPECT_EQ(allOff.bytes[1], 123);
    EXPECT_EQ(allOff.offset, 399);
    EXPECT_EQ(list[list.GetCount() - 1].bytes[0], 0x81);
}

// A block's run of messages through the schedule's block view lands as
// the same messages one call each would: scaled and offset alike, passed
// through in order, and with a list too full for the whole run each
// message takes the one-call road (room made, releases kept).
TEST(MIDIScheduleView, ARunLandsAsOneCallAMessageWould) {
    constexpr int32_t kFrames = 256;
    const int32_t limit = YAudioPluginBase::kScheduledMIDILimit;
    struct Case {
        int32_t factor, offset;
        bool thru;
        int32_t before;  // note-ons scheduled ahead of the run
        int32_t run;
    };
    const Case cases[] = {
        {1, 0, false, 0, 64},         {2, 3, true, 0, 64},          {4, 7, true, 100, 64}, {1, 0, true, limit - 64, 64},
        {1, 0, false, limit - 2, 64}, {3, 1, true, limit - 10, 64}, {1, 0, false, 5, 0},
    };
    for (const Case& c : cases) {
        lh::test::RecordingHost viewHost, callHost;
        TestPlugin viewed, called;
        for (TestPlugin* p : {&viewed, &called}) {
            p->parameterCount = 1;
            p->Initialize();
            p->SetEventScaling(c.factor, c.offset);
            for (int32_t i = 0; i < c.before; ++i) p->ScheduleMIDIEvent(i % kFrames, NoteOn(1, uint8_t(i % 128)).bytes);
            p->SetHostInterface(p == &viewed ? &viewHost : &callHost);
            p->SetMIDIThru(c.thru);
        }
        std::vector<Message> run;
        for (int32_t i = 0; i < c.run; ++i) {
            run.push_back(i % 3 == 2   ? Message{{0xB2, 7, uint8_t(i), 0}}
                          : i % 3 == 1 ? NoteOff(2, uint8_t(i))
                                       : NoteOn(2, uint8_t(i)));
        }
        {
            YAudioPlugin::MIDIScheduleView view(viewed, c.run, kFrames);
            for (int32_t i = 0; i < c.run; ++i) view.Add(i * kFrames / 64 + i % 2, run[size_t(i)].bytes);
        }
        for (int32_t i = 0; i < c.run; ++i) called.ScheduleMIDIEvent(i * kFrames / 64 + i % 2, run[size_t(i)].bytes);
        const auto& got = viewed.ScheduledMIDI();
        const auto& want = called.ScheduledMIDI();
        ASSERT_EQ(got.GetCount(), want.GetCount()) << "factor " << c.factor << ", " << c.before << " before";
        for (int32_t i = 0; i < got.GetCount(); ++i) {
            ASSERT_EQ(got[i].offset, want[i].offset) << i << " of " << c.before << " before";
            ASSERT_EQ(std::memcmp(got[i].bytes, want[i].bytes, 4), 0) << i << " of " << c.before << " before";
        }
        EXPECT_EQ(viewed.GetDroppedMIDICount(), called.GetDroppedMIDICount());
        EXPECT_EQ(viewHost.midi, callHost.midi);
        EXPECT_EQ(viewHost.midi.size(), c.thru ? size_t(c.run) : 0u);
        viewed.SetHostInterface(nullptr);
        called.SetHostInterface(nullptr);
    }
}
