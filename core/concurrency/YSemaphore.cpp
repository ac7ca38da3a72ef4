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
    if (count_.fetch_sub(1, std::memory_order_acq_rel) > 0) return true;
    return YSemaphore::Lock(true, exclusive, spin);
}

void YFastSemaphore::Unlock(bool exclusive) {
    if (count_.fetch_add(1, std::memory_order_acq_rel) < 0) YSemaphore::Unlock(exclusive);
}
