#pragma once
// One direction of events between a host and the block: a fixed number of
// records filled under a lock and taken over whole by the block. Both
// record arrays are made at creation and reused, so neither side
// allocates; records beyond the capacity are dropped and counted. Records
// taken stay untouched until the next take, so a host may read what it was
// handed until the following block.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/concurrency/YCriticalSection.h"

template <class Record, int32_t Capacity>
class YHostEventQueue {
public:
    static constexpr int32_t kCapacity = Capacity;

    YHostEventQueue() : filling_(new Record[Capacity]()), taken_(new Record[Capacity]()) {}

    // fill(record) writes the next record; false when the queue was full
    // (the record is dropped and counted). Any thread; allocates nothing;
    // may wait for the queue's lock, held only while fill runs.
    template <class Fill>
    bool Append(Fill&& fill) {
        YScopedLock hold(lock_);
        const int32_t count = count_.load(std::memory_order_relaxed);
        if (count >= Capacity) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        std::forward<Fill>(fill)(filling_[count]);
        count_.store(count + 1, std::memory_order_relaxed);
        return true;
    }
    // Hands the queued records over and leaves the queue empty; they stay
    // valid until the next TakeAll. One thread only (the block). audio
    // thread; allocates nothing; may wait for the queue's lock.
    int32_t TakeAll(Record*& records) {
        records = taken_.get();
        if (LooksEmpty()) {
            return 0;
        }
        YScopedLock hold(lock_);
        std::swap(filling_, taken_);
        const int32_t count = count_.load(std::memory_order_relaxed);
        count_.store(0, std::memory_order_relaxed);
        records = taken_.get();
        return count;
    }
    // Whether a take would find nothing, read without the lock: a record
    // queued meanwhile waits for the next take. Any thread; never waits.
    bool LooksEmpty() const { return count_.load(std::memory_order_relaxed) == 0; }
    int32_t GetDroppedCount() const { return dropped_.load(std::memory_order_relaxed); }
    int32_t GetQueuedCount() const {
        YScopedLock hold(lock_);
        return count_.load(std::memory_order_relaxed);
    }

private:
    mutable YCriticalSection lock_;
    std::unique_ptr<Record[]> filling_;
    std::unique_ptr<Record[]> taken_;
    // Written under the lock; read without it only to skip an empty take.
    std::atomic<int32_t> count_{0};
    std::atomic<int32_t> dropped_{0};
};
