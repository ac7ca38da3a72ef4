/*
 * Puts threads to sleep and wakes them: by futex calls on a 32-bit word for critical sections and
 * bare words, by a mutex and condition variable for the semaphore. A critical section comes here
 * only when the inline attempt in Enter fails; EnterContended then spins, marks the state and
 * sleeps, and Leave calls WakeOne if it finds that mark. A sleep can end without cause, so the
 * waiting loops test their condition again, as callers of WaitOnWord must.
 */
#include "platform/Locks.h"

#include "platform/Errors.h"
#include "platform/Thread.h"

#include <bit>
#include <cerrno>
#include <chrono>

#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace lh::platform {

namespace {

constexpr int kSectionSpinTries = 100;

}  // namespace

CriticalSection::CriticalSection() {
#if defined(__SANITIZE_THREAD__)
    __tsan_mutex_create(this, __tsan_mutex_write_reentrant);
#endif
}

CriticalSection::~CriticalSection() {
#if defined(__SANITIZE_THREAD__)
    __tsan_mutex_destroy(this, 0);
#endif
}

uint64_t CriticalSection::SelfKey() { return CurrentThreadId(); }

void CriticalSection::EnterContended(uint32_t key) {
#if defined(__SANITIZE_THREAD__)
    __tsan_mutex_pre_lock(this, 0);
#endif
    // A thread that slept takes the section with the waiting mark: others
    // may still sleep on it, and one wake-up too many costs little.
    bool slept = false;
    // Never reset, so a thread that has used up its spins goes straight back to sleep when it
    // wakes to a held section.
    int spins = 0;
    uint32_t seen = state_.load(std::memory_order_relaxed);
    for (;;) {
        if (seen == 0) {
            // The weak exchange may fail with seen still 0; the loop then simply tries again.
            // Acquire pairs with the release in Leave, making the previous owner's writes visible.
            if (state_.compare_exchange_weak(seen, slept ? (key | kWaiting) : key, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
                break;
            }
            continue;  // seen holds the new state
        }
        if (spins < kSectionSpinTries) {
            ++spins;
            CpuPause();
            seen = state_.load(std::memory_order_relaxed);
            continue;
        }
        // Leave wakes a sleeper only if it finds the mark, so it must be in place before sleeping.
        // With owner 5 the state becomes 0x80000005. If the exchange fails, seen is fresh and may
        // be 0, so the loop starts over.
        if ((seen & kWaiting) == 0) {
            if (!state_.compare_exchange_weak(seen, seen | kWaiting, std::memory_order_relaxed)) {
                continue;
            }
            seen |= kWaiting;
        }
        // Sleeps only while the state is still what was seen.
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
        slept = true;
        seen = state_.load(std::memory_order_relaxed);
    }
    // A plain write is enough, as this thread now owns the section.
    recursion_ = 1;
#if defined(__SANITIZE_THREAD__)
    __tsan_mutex_post_lock(this, 0, 0);
#endif
}

// Runs after Leave has set the state to 0. The woken thread competes for the section like any
// other and, on taking it, sets the mark again, so its own Leave wakes the next sleeper.
void CriticalSection::WakeOne() {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

#if defined(__SANITIZE_THREAD__)
void CriticalSection::BeforeLock(bool tryOnly) { __tsan_mutex_pre_lock(this, tryOnly ? __tsan_mutex_try_lock : 0); }

void CriticalSection::AfterLock(bool tryOnly, bool taken) {
    unsigned flags = tryOnly ? __tsan_mutex_try_lock : 0;
    if (!taken) flags |= __tsan_mutex_try_lock_failed;
    __tsan_mutex_post_lock(this, flags, 0);
}

void CriticalSection::BeforeUnlock() { __tsan_mutex_pre_unlock(this, 0); }

void CriticalSection::AfterUnlock() { __tsan_mutex_post_unlock(this, 0); }
#endif

std::atomic<WaitObserver> gWaitObserver{nullptr};

void SetWaitObserver(WaitObserver observer) { gWaitObserver.store(observer, std::memory_order_release); }

namespace {

// Both word sizes sleep and wake on the 32 bits at the word's address.
void SleepOnAddress(const void* word, uint32_t expected) {
    NoteMayWait(word);
    // The result is dropped: a wake-up, a signal and a word that had already changed all look the
    // same to the caller.
    syscall(SYS_futex, static_cast<const uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void WakeAddress(const void* word, int32_t count) {
    syscall(SYS_futex, static_cast<const uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace

void WaitOnWord(std::atomic<uint32_t>& word, uint32_t expected) { SleepOnAddress(&word, expected); }

void WakeOnWord(std::atomic<uint32_t>& word, int32_t count) { WakeAddress(&word, count); }

// The kernel compares the 32 bits at the word's address: on this byte
// order those are the low half.
static_assert(std::endian::native == std::endian::little);
// Equal sizes mean the atomic holds nothing but its value, so its address can serve as the futex
// address.
static_assert(sizeof(std::atomic<uint64_t>) == sizeof(uint64_t));

void WaitOnWord(std::atomic<uint64_t>& word, uint32_t expectedLowHalf) { SleepOnAddress(&word, expectedLowHalf); }

void WakeOnWord(std::atomic<uint64_t>& word, int32_t count) { WakeAddress(&word, count); }

// Registration runs on the first call, and its result is kept: if it failed, every later call
// returns false without trying again.
bool FenceOtherThreads() {
    // The expedited barrier interrupts only the processors running this
    // process's threads; the process registers for it once.
    static const bool registered = syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    if (!registered) return false;
    return syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}

Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount) : count_(initialCount), maximum_(maximumCount) {}

bool Semaphore::Wait(uint32_t timeoutMs) {
    if (timeoutMs != 0) NoteMayWait(this);
    std::unique_lock lock(mutex_);
    // Tested under mutex_ after each wake-up, so a thread whose count was taken by another sleeps
    // on and count_ never drops below zero here.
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
        // Comparing with the room left avoids overflow in count_ + count. With a maximum of 10 and
        // 8 available, Release(2) passes and Release(3) is refused.
        if (count <= 0 || count > maximum_ - count_) {
            SetLastError(EOVERFLOW);
            return false;
        }
        count_ += count;
    }
    // Notifies after the mutex is released, so a woken thread need not wait for this one. Several
    // counts can serve several waiters; those left without one sleep again.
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
