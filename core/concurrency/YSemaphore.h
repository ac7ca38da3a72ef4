#pragma once
// Counting semaphores behind the lockable interface. YFastSemaphore keeps
// its own count so that taking an available unit, or giving one back while
// nobody waits, costs no system call.
#include <atomic>
#include <cstdint>

#include "core/concurrency/YCriticalSection.h"

class YSemaphore : public YLockable {
public:
    static constexpr int32_t kDefaultMaximum = 65535;

    explicit YSemaphore(int32_t initialCount = 0, int32_t maximumCount = kDefaultMaximum);

    // Waits for one unit for ever (wait true) or not at all (wait false).
    bool Lock(bool wait = true, bool exclusive = true, bool spin = false) override;
    // Gives one unit back.
    void Unlock(bool exclusive = true) override;

protected:
    lh::platform::Semaphore handle_;
};

// A waiter sleeps on a word of its own rather than behind a mutex, so that
// Unlock takes no lock: a real-time thread that wakes a worker never waits
// for a thread that holds one and was preempted.
class YFastSemaphore : public YLockable {
public:
    YFastSemaphore() = default;

    // A failed try (wait false) leaves the count as it was: only a taken
    // unit is counted, so count keeps meaning units minus waiters.
    bool Lock(bool wait = true, bool exclusive = true, bool spin = false) override;
    void Unlock(bool exclusive = true) override;

    // Available units; below 0, -Count() threads wait (or are about to).
    int32_t Count() const { return count_.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> count_{0};
    // Units given to waiters and not yet taken by one; waiters sleep on it.
    std::atomic<uint32_t> wakes_{0};
};
