#pragma once
// The plug-in's MIDI output on its way to a host, whatever the host's
// record: a ring of fixed records made with the adapter and reused, written
// by the plug-in and read by the block's send loop without a lock. Records
// handed over stay untouched until the next take, so whatever a host was
// handed (a record, or bytes kept inside one) lives until the next block.
//
// One writer at a time: the plug-in sends MIDI from its block or from a
// set-up holding it, and the block's hold keeps set-ups out, so writers
// never meet (each sees the last one's writes through that hold). The one
// reader is the block. At most Capacity records wait; beyond that each is
// dropped and counted. The last Capacity/16 places are kept for releases
// (a lost note-off leaves its note sounding in the host): an ordinary
// event is dropped once only those are left. The ring holds twice
// Capacity, so the records the last take handed a host are never written
// over before the next take.
#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>

template <class RecordType, int32_t Capacity>
class YHostEventRing {
public:
    using Record = RecordType;
    static constexpr int32_t kCapacity = Capacity;

    // set-up thread; allocates.
    YHostEventRing() : records_(new RecordType[kRing]()) {}

    // Places kept for releases: an ordinary event is dropped once
    // Capacity - kReserve wait.
    static constexpr int32_t kReserve = Capacity / 16;

    // Writes one event straight into its record: fill gets the record
    // emptied and writes the event there (no copy of a whole record per
    // event); release tells a message whose loss leaves a note sounding
    // (lh::midi::IsRelease), which may take the reserved places: a bool, or
    // a call answering it, asked only when the ordinary room looks used up.
    // An event without room is dropped and counted. The plug-in's block, or
    // a set-up holding the plug-in; allocates nothing; never waits.
    template <class Fill, class Release>
    void Append(Fill&& fill, Release&& release) {
        const uint32_t at = written_.load(std::memory_order_relaxed);
        if (at - takenSeen_.load(std::memory_order_relaxed) >= kOrdinaryRoom) [[unlikely]] {
            bool isRelease;
            if constexpr (std::is_invocable_v<Release>) {
                isRelease = release();
            } else {
                isRelease = release;
            }
            if (!MakeRoom(at, isRelease)) {
                return;
            }
        }
        Record& record = records_[at & kMask];
        record = Record{};
        fill(record);
        written_.store(at + 1, std::memory_order_release);
    }

    // Hands every waiting record to send(record), in the order written, and
    // leaves the ring empty; the records stay untouched until the next
    // take. Returns how many went. audio thread (the block); allocates
    // nothing; never waits.
    template <class Send>
    int32_t TakeAll(Send&& send) {
        const uint32_t from = taken_.load(std::memory_order_relaxed);
        const uint32_t to = written_.load(std::memory_order_acquire);
        // Two plain runs, the ring's end between them, so the loop tests no
        // wrap per record.
        const uint32_t first = from & kMask;
        const uint32_t count = to - from;
        const uint32_t before = count < kRing - first ? count : kRing - first;
        // The records' place in a local, which a call in send cannot move,
        // so it is not read again after every call.
        RecordType* const records = records_.get();
        for (uint32_t i = 0; i < before; ++i) {
            send(records[first + i]);
        }
        for (uint32_t i = 0; i < count - before; ++i) {
            send(records[i]);
        }
        // Only now may the writer go on past the records just handed over.
        taken_.store(to, std::memory_order_release);
        return int32_t(count);
    }
    // Whether a take would find nothing; a record written meanwhile waits
    // for the next. The reader's thread (the block); never waits.
    bool LooksEmpty() const {
        return written_.load(std::memory_order_relaxed) == taken_.load(std::memory_order_relaxed);
    }
    int32_t GetDroppedCount() const { return dropped_.load(std::memory_order_relaxed); }
    // For a writer that sends some events past the ring (straight into a
    // host's list) under the same limits: whether one more of the kind
    // has room with used places taken, and a drop of its own counted with
    // the ring's. The writer's thread; allocates nothing; never waits.
    static constexpr bool HasRoomFor(int32_t used, bool release) {
        return used < (release ? Capacity : Capacity - kReserve);
    }
    void CountDropped() { dropped_.fetch_add(1, std::memory_order_relaxed); }
    // Records waiting to leave. Any thread; a passing look. The taken count
    // is read first: it never passes the written one, so a take or a write
    // between the two reads cannot make the difference negative.
    int32_t GetQueuedCount() const {
        const uint32_t taken = taken_.load(std::memory_order_acquire);
        return int32_t(written_.load(std::memory_order_acquire) - taken);
    }

private:
    static constexpr uint32_t kRing = 2 * uint32_t(Capacity);
    static constexpr uint32_t kMask = kRing - 1;
    static_assert(Capacity > 0 && (kRing & kMask) == 0, "the ring's size is a power of two");

    static constexpr uint32_t kOrdinaryRoom = uint32_t(Capacity - kReserve);
    static_assert(kReserve > 0, "releases have places of their own");

    // The ordinary room looks used up by the reader's count last seen: the
    // count seen again, with what the reader has taken since; false (the
    // event dropped and counted) while the room for its kind is still full.
    bool MakeRoom(uint32_t at, bool release) {
        const uint32_t taken = taken_.load(std::memory_order_acquire);
        takenSeen_.store(taken, std::memory_order_relaxed);
        if (at - taken >= (release ? uint32_t(Capacity) : kOrdinaryRoom)) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        return true;
    }

    std::unique_ptr<Record[]> records_;
    // Records written so far (the writer's) and handed over so far (the
    // reader's), counted without end; positions in the ring modulo its size.
    std::atomic<uint32_t> written_{0};
    std::atomic<uint32_t> taken_{0};
    // The writer's copy of taken_, looked at again only when the ordinary
    // room seems used up; never ahead of taken_, so room is never
    // overstated.
    std::atomic<uint32_t> takenSeen_{0};
    std::atomic<int32_t> dropped_{0};
};
