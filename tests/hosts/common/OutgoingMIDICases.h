#pragma once
// The plug-in's MIDI on its way out, the same cases for every adapter: each
// adapter's test file names a fixture (an adapter made and started, with
// the host's side that gathers what it is sent) and instantiates the cases
// with it. The fixture gives:
//   Ring              the adapter's outgoing ring type;
//   Stamp / StampOf   a number written into and read back from a record;
//   Send(offset, b)   the plug-in sending one message;
//   Block()           one block: what the host got, as offsets and bytes;
//   Dropped(), Queued() the adapter's outgoing counts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <iterator>
#include <thread>
#include <vector>

namespace lh::test {

struct SentMIDI {
    int32_t offset;
    uint8_t bytes[3];
};

template <class Fixture>
class OutgoingMIDI : public Fixture {};

TYPED_TEST_SUITE_P(OutgoingMIDI);

// Blocks sending few and many events (up to as many as may wait, releases
// or not), so that the ring comes round its end again and again (inside a
// block's list too): every block hands the host what was sent since the
// last, in order, none lost.
TYPED_TEST_P(OutgoingMIDI, LeavesInOrderBlockAfterBlock) {
    const int32_t room = TypeParam::Ring::kCapacity - TypeParam::Ring::kReserve;
    const int32_t perBlock[] = {700, 1, room, 333, room - 24, 5, room, room, 17, room - 1};
    uint32_t n = 0;
    for (const int32_t count : perBlock) {
        const uint32_t first = n;
        for (int32_t i = 0; i < count; ++i, ++n) {
            const uint8_t status = uint8_t((n % 3 == 0 ? 0x80 : 0x90) | (n % 16));
            const uint8_t note[4] = {status, uint8_t(n % 128), uint8_t(1 + (n / 128) % 127), 0};
            this->Send(int32_t(n % 64), note);
        }
        const std::vector<SentMIDI> got = this->Block();
        ASSERT_EQ(int32_t(got.size()), count) << "block of " << count;
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t k = first + uint32_t(i);
            const SentMIDI& e = got[size_t(i)];
            EXPECT_EQ(e.offset, int32_t(k % 64)) << k;
            EXPECT_EQ(e.bytes[0], uint8_t((k % 3 == 0 ? 0x80 : 0x90) | (k % 16))) << k;
            EXPECT_EQ(e.bytes[1], uint8_t(k % 128)) << k;
            EXPECT_EQ(e.bytes[2], uint8_t(1 + (k / 128) % 127)) << k;
        }
    }
    EXPECT_EQ(this->Dropped(), 0);
    EXPECT_EQ(this->Queued(), 0);
}

// More ordinary events than may wait (no block between): the excess is
// dropped and counted, what was kept leaves whole with the next block, and
// the ring is empty after.
TYPED_TEST_P(OutgoingMIDI, BeyondTheCapacityIsDroppedAndCounted) {
    const int32_t room = TypeParam::Ring::kCapacity - TypeParam::Ring::kReserve;
    const uint8_t controller[4] = {0xB2, 7, 100, 0};
    for (int32_t i = 0; i < room + 5; ++i) {
        this->Send(i % 64, controller);
    }
    EXPECT_EQ(this->Dropped(), 5);
    EXPECT_EQ(this->Queued(), room);
    const std::vector<SentMIDI> got = this->Block();
    ASSERT_EQ(int32_t(got.size()), room);
    EXPECT_EQ(got.back().offset, (room - 1) % 64);
    EXPECT_EQ(got.back().bytes[0], 0xB2);
    EXPECT_EQ(got.back().bytes[2], 100);
    EXPECT_TRUE(this->Block().empty());
    EXPECT_EQ(this->Dropped(), 5);
}

// Notes held when the ring fills up (a long set-up keeps blocks from
// taking): the releases sent after the note-ons that filled the room
// still find places, and every one leaves with the next block, in order;
// ordinary events meanwhile are dropped and counted, and releases only
// once the whole capacity waits.
TYPED_TEST_P(OutgoingMIDI, ReleasesKeepTheirPlacesWhenTheRingFills) {
    const int32_t capacity = TypeParam::Ring::kCapacity;
    const int32_t room = capacity - TypeParam::Ring::kReserve;
    const int32_t extraNoteOns = 7;
    for (int32_t i = 0; i < room + extraNoteOns; ++i) {
        const uint8_t noteOn[4] = {uint8_t(0x90 | (i % 16)), uint8_t(i % 128), 100, 0};
        this->Send(0, noteOn);
    }
    EXPECT_EQ(this->Dropped(), extraNoteOns);
    // Every way a message ends sounding notes.
    struct Release {
        uint8_t status, data1, data2;
    };
    const Release forms[] = {
        {0x80, 60, 64},  // note-off
        {0x90, 61, 0},   // note-on without velocity
        {0xB0, 123, 0},  // all notes off
        {0xB0, 120, 0},  // all sound off
        {0xB0, 64, 0},   // sustain up
    };
    const int32_t kinds = int32_t(std::size(forms));
    const uint8_t volume[4] = {0xB3, 7, 90, 0};
    std::vector<SentMIDI> releases;
    for (int32_t i = 0; i < capacity - room; ++i) {
        const Release& r = forms[i % kinds];
        const uint8_t bytes[4] = {uint8_t(r.status | (i % 16)), r.data1, r.data2, 0};
        this->Send(i % 64, bytes);
        releases.push_back({i % 64, {bytes[0], bytes[1], bytes[2]}});
        // An ordinary event between them finds no place.
        this->Send(i % 64, volume);
    }
    EXPECT_EQ(this->Dropped(), extraNoteOns + capacity - room);
    EXPECT_EQ(this->Queued(), capacity);
    // With the whole capacity waiting, a release goes too, counted.
    const uint8_t late[4] = {0x85, 70, 64, 0};
    this->Send(0, late);
    EXPECT_EQ(this->Dropped(), extraNoteOns + capacity - room + 1);

    const std::vector<SentMIDI> got = this->Block();
    ASSERT_EQ(int32_t(got.size()), capacity);
    for (int32_t i = 0; i < room; ++i) {
        ASSERT_EQ(got[size_t(i)].bytes[0], uint8_t(0x90 | (i % 16))) << i;
    }
    for (size_t i = 0; i < releases.size(); ++i) {
        const SentMIDI& e = got[size_t(room) + i];
        EXPECT_EQ(e.offset, releases[i].offset) << i;
        EXPECT_EQ(e.bytes[0], releases[i].bytes[0]) << i;
        EXPECT_EQ(e.bytes[1], releases[i].bytes[1]) << i;
        EXPECT_EQ(e.bytes[2], releases[i].bytes[2]) << i;
    }
    EXPECT_EQ(this->Queued(), 0);
    // The room is whole again once taken.
    this->Send(3, volume);
    const std::vector<SentMIDI> after = this->Block();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].bytes[0], 0xB3);
    EXPECT_EQ(after[0].bytes[2], 90);
}

// The records a take handed over stay as they were until the next take,
// while the writer fills as much as may wait: a host may read them (and
// bytes kept inside them) until the following block.
TYPED_TEST_P(OutgoingMIDI, HandedRecordsStayUntilTheNextTake) {
    using Ring = typename TypeParam::Ring;
    Ring ring;
    uint32_t n = 0;
    // Releases, so that the whole capacity may wait.
    const int32_t perTake[] = {3, Ring::kCapacity, 1, Ring::kCapacity - 1, Ring::kCapacity};
    for (const int32_t count : perTake) {
        for (int32_t i = 0; i < count; ++i, ++n) {
            ring.Append([n](auto& record) { TypeParam::Stamp(record, n); }, true);
        }
        std::vector<const typename Ring::Record*> handed;
        std::vector<uint32_t> stamps;
        ring.TakeAll([&](auto& record) {
            handed.push_back(&record);
            stamps.push_back(TypeParam::StampOf(record));
        });
        ASSERT_EQ(int32_t(handed.size()), count);
        // The plug-in sends as much as may wait before the next take.
        for (int32_t i = 0; i < Ring::kCapacity; ++i) {
            ring.Append([](auto& record) { TypeParam::Stamp(record, 0xFFFFu); }, true);
        }
        EXPECT_EQ(ring.GetDroppedCount(), 0);
        for (size_t i = 0; i < handed.size(); ++i) {
            ASSERT_EQ(TypeParam::StampOf(*handed[i]), stamps[i]) << "record " << i << " of a take of " << count;
        }
        ring.TakeAll([](auto&) {});
    }
}

// A writer thread and a reading block on another, sending ordinary events
// and releases: every record arrives once, in order, none dropped while
// the reader keeps up with the room for each kind, and the records
// of a take are never written over before the next (run under the thread
// sanitizer to see the accesses meet).
TYPED_TEST_P(OutgoingMIDI, AWriterAndTheBlockOnTwoThreadsMeetNowhere) {
    using Ring = typename TypeParam::Ring;
    Ring ring;
    constexpr uint32_t kRecords = 200000;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        uint32_t n = 0;
        while (n < kRecords && !stop.load(std::memory_order_relaxed)) {
            const bool release = n % 5 == 0;
            if (ring.GetQueuedCount() >= Ring::kCapacity - (release ? 0 : Ring::kReserve)) {
                std::this_thread::yield();
                continue;
            }
            ring.Append([n](auto& record) { TypeParam::Stamp(record, n & 0xFFFFu); }, release);
            ++n;
        }
    });
    uint32_t expected = 0;
    std::vector<const typename Ring::Record*> handed;
    std::vector<uint32_t> stamps;
    bool inOrder = true;
    bool kept = true;
    while (expected < kRecords && inOrder && kept) {
        for (size_t i = 0; i < handed.size(); ++i) {
            kept = kept && TypeParam::StampOf(*handed[i]) == stamps[i];
        }
        handed.clear();
        stamps.clear();
        ring.TakeAll([&](auto& record) {
            const uint32_t stamp = TypeParam::StampOf(record);
            inOrder = inOrder && stamp == (expected & 0xFFFFu);
            ++expected;
            handed.push_back(&record);
            stamps.push_back(stamp);
        });
    }
    stop = true;
    writer.join();
    EXPECT_TRUE(inOrder) << "near record " << expected;
    EXPECT_TRUE(kept) << "a handed record was written over before the next take";
    EXPECT_EQ(ring.GetDroppedCount(), 0);
}

REGISTER_TYPED_TEST_SUITE_P(OutgoingMIDI, LeavesInOrderBlockAfterBlock, BeyondTheCapacityIsDroppedAndCounted,
                            ReleasesKeepTheirPlacesWhenTheRingFills, HandedRecordsStayUntilTheNextTake,
                            AWriterAndTheBlockOnTwoThreadsMeetNowhere);

}  // namespace lh::test
