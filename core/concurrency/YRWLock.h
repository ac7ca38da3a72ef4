#pragma once
// A recursive reader-writer lock that keeps waiting threads on the
// processor. Writers are preferred: while a writer waits, a new reader waits
// too, except a thread that already reads (so nested reads cannot deadlock)
// and, to keep readers from starving, during half of every sixteen polls.
// A thread holding the lock exclusively may also read and take it again;
// the only reader may take it exclusively without letting go of its read.
// Two readers that both ask for exclusive access at once wait for each other
// for ever: callers never upgrade from two threads at the same time.
#include <atomic>
#include <cstdint>

#include "core/concurrency/YCriticalSection.h"
#include "core/concurrency/YThreadCountMap.h"

class YRWLock : public YLockable {
public:
    YRWLock() = default;
    YRWLock(const YRWLock&) = delete;
    YRWLock& operator=(const YRWLock&) = delete;

    bool Lock(bool wait = true, bool exclusive = true, bool spin = false) override;
    void Unlock(bool exclusive = true) override;

    // Inspection for tests and diagnostics.
    uint64_t Owner() const { return owner_.load(std::memory_order_acquire); }
    int32_t Recursion() const { return recursion_.load(std::memory_order_acquire); }
    int32_t WaitingWriters() const { return waitingWriters_.load(std::memory_order_acquire); }
    int32_t SharedHolds(uint64_t threadId);

private:
    bool LockExclusive(uint64_t self, bool wait, bool spin);
    bool LockShared(uint64_t self, bool wait, bool spin);
    bool TryGrantExclusive(uint64_t self);
    bool ReadersAllowWriter(uint64_t self);
    bool TryGrantShared(uint64_t self, bool ignoreWriters);

    // Held only for a few reads and writes of the fields below, so waiting
    // for it spins (and yields if its holder was preempted).
    class Guard {
    public:
        void Lock();
        void Unlock() { held_.store(false, std::memory_order_release); }

    private:
        std::atomic<bool> held_{false};
    };
    class GuardHold {
    public:
        explicit GuardHold(Guard& guard) : guard_(guard) { guard_.Lock(); }
        ~GuardHold() { guard_.Unlock(); }
        GuardHold(const GuardHold&) = delete;
        GuardHold& operator=(const GuardHold&) = delete;

    private:
        Guard& guard_;
    };

    Guard guard_;
    YThreadCountMap readers_;  // guarded by guard_
    std::atomic<int32_t> recursion_{0};
    std::atomic<int32_t> waitingWriters_{0};
    std::atomic<uint64_t> owner_{0};
};
