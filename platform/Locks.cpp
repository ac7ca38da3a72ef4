#include "platform/Locks.h"

#include "platform/Errors.h"
#include "platform/Thread.h"

#include <cerrno>
#include <chrono>

namespace lh::platform {

namespace {

constexpr int kSectionSpinTries = 100;

}  // namespace

void CriticalSection::Enter() {
    for (int i = 0; i < kSectionSpinTries; ++i) {
        if (TryEnter()) return;
        CpuPause();
    }
    mutex_.lock();
}

Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount) : count_(initialCount), maximum_(maximumCount) {}

bool Semaphore::Wait(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    const auto available = [this] { return count_ > 0; };
    if (timeoutMs == kInfinite)
        available_.wait(lock, available);
    else if (!available_.wait_for(lock, std::chrono::milliseconds(timeoutMs), available)) {
        SetLastError(ETIMEDOUT);
        return false;
    }
    --count_;
    return true;
}

bool Semaphore::Release(int32_t count) {
    {
        std::lock_guard lock(mutex_);
        if (count <= 0 || count > maximum_ - count_) {
            SetLastError(EOVERFLOW);
            return false;
        }
        count_ += count;
    }
    if (count == 1)
        available_.notify_one();
    else
        available_.notify_all();
    return true;
}

int32_t Semaphore::Count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

}  // namespace lh::platform
