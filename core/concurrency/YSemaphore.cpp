/*
 * Hands out counted units through a platform semaphore or, in the fast variant, an atomic count
 * that waiting callers push below zero and Unlock answers with wakes.
 */
#include "core/concurrency/YSemaphore.h"

YSemaphore::YSemaphore(int32_t initialCount, int32_t maximumCount) : handle_(initialCount, maximumCount) {}

bool YSemaphore::Lock(bool wait, bool, bool) { return handle_.Wait(wait ? lh::platform::Semaphore::kInfinite : 0); }

void YSemaphore::Unlock(bool) { handle_.Release(1); }

bool YFastSemaphore::Lock(bool wait, bool exclusive, bool spin) {
    if (!wait) {
        int32_t count = count_.load(std::memory_order_acquire);
        while (count > 0) {
            if (count_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) return true;
        }
        return false;
    }
    lh::platform::NoteMayWait(this);
    // The old value decides: 1 becomes 0 and the caller has its unit, 0 becomes -1 and it must
    // wait.
    if (count_.fetch_sub(1, std::memory_order_acq_rel) > 0) return true;
    // Counted as a waiter: the Unlock that finds it gives it a wake, which
    // any waiter may take; each takes exactly one.
    for (;;) {
        uint32_t wakes = wakes_.load(std::memory_order_acquire);
        while (wakes > 0) {
            if (wakes_.compare_exchange_weak(wakes, wakes - 1, std::memory_order_acq_rel)) return true;
        }
        // Returning from here grants nothing, as another waiter may have taken the wake, so the
        // loop tests again.
        lh::platform::WaitOnWord(wakes_, 0);
    }
}

void YFastSemaphore::Unlock(bool) {
    if (count_.fetch_add(1, std::memory_order_acq_rel) < 0) {
        wakes_.fetch_add(1, std::memory_order_acq_rel);
        lh::platform::WakeOnWord(wakes_, 1);
    }
}
