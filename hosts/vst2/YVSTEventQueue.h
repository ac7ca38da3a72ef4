#pragma once
// A VST2 host's MIDI on its way to the block: a fixed number of messages
// (each record's offset and four bytes, all the block reads of it) filled
// under a lock (hosts may send from any thread, more than one at a time)
// and taken over whole by the block.
// Both record arrays are made at creation and reused, so neither side
// allocates. A full queue makes room as the plug-in's own schedule does
// (lh::midi::MakeRoomKeepingReleases): a release is never the one lost, and
// each message lost is counted.
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/concurrency/YCriticalSection.h"
#include "hosts/vst2/abi/VstAbi.h"

class YVSTEventQueue {
public:
    // A block takes at most this many events each way (the plug-in's own
    // go out through a ring of the same capacity); a host that sends
    // more into one block (or into blocks a long set-up keeps from taking)
    // loses the oldest messages that are no release (4 per sample at 256
    // frames).
    static constexpr int32_t kCapacity = 1024;

    // What is kept of a host's record: its offset in the block it was sent
    // for and its bytes.
    struct Message {
        int32_t offset;
        uint8_t bytes[4];
    };

    YVSTEventQueue();

    // Any thread; allocates nothing; may wait for the queue's lock, held
    // only to copy one record or swap two pointers.
    void Append(const lh::vst2::VstMidiEvent& event);
    // The MIDI records of a host's list, under one hold of the lock; other
    // event types are skipped. Returns how many were queued.
    int32_t AppendMidiOf(const lh::vst2::VstEvents& list);
    // Hands the queued messages over and leaves the queue empty. They stay
    // valid until the next TakeAll. One thread only (the block). An
    // empty queue (most blocks) answers here, without a call or the lock;
    // an event queued meanwhile is taken by the next block, and so are all
    // queued ones while another thread holds the lock. Those are late: the
    // lists queued whole before a take that found the lock busy are handed
    // over first at offset 0, in their order, so that their offsets (made
    // for an earlier block) never place them after the next block's own.
    // audio thread; allocates nothing; never waits.
    int32_t TakeAll(Message*& events) {
        if (count_.load(std::memory_order_relaxed) == 0) {
            events = taken_.get();
            return 0;
        }
        return TakeQueued(events);
    }
    // Whether a take would find nothing, read without the lock: an event
    // queued meanwhile waits for the next take. Any thread; never waits.
    bool LooksEmpty() const { return count_.load(std::memory_order_relaxed) == 0; }
    // A block that cannot take its events now (a set-up holds the plug-in)
    // leaves them for the next, which hands over what was queued whole by
    // now first at offset 0, as after a take that found the lock busy.
    // audio thread; allocates nothing; never waits.
    void NoteMissedTake() { late_ = listed_.load(std::memory_order_acquire); }
    int32_t GetDroppedCount() const { return dropped_.load(std::memory_order_relaxed); }
    int32_t GetQueuedCount() const;
    // The lock the sending side holds while it queues: for checks that stand
    // in for a host preempted while it sends.
    YCriticalSection& GetLock() const { return lock_; }

private:
    int32_t TakeQueued(Message*& events);
    // Under the lock, into a full queue of count messages: room is made
    // first (counted), or the new message, no release, is the one dropped
    // (stored false). Returns the count after it.
    [[gnu::noinline]] int32_t StoreIntoFull(int32_t count, const lh::vst2::VstMidiEvent& event, bool& stored);

    mutable YCriticalSection lock_;
    std::unique_ptr<Message[]> filling_;
    std::unique_ptr<Message[]> taken_;
    // Written under the lock; read without it only to skip an empty take.
    std::atomic<int32_t> count_{0};
    // The records of the calls queued whole (count_ less a list being
    // copied in); written under the lock, read by a take that finds it busy.
    std::atomic<int32_t> listed_{0};
    // The taking thread's: how many of the queued records a take missed.
    int32_t late_ = 0;
    std::atomic<int32_t> dropped_{0};
};
