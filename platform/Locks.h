#pragma once
// Locks with the semantics the framework's lock classes build on.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

namespace lh::platform {

// Recursive for the owning thread; TryEnter never waits. Sections are held
// for a few instructions, so Enter spins briefly before it sleeps: a
// contended section would otherwise turn into a convoy of sleeping threads.
class CriticalSection {
public:
    void Enter();
    bool TryEnter() { return mutex_.try_lock(); }
    void Leave() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

// Holds a critical section for a scope.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSection& section) : section_(section) { section_.Enter(); }
    ~CriticalSectionGuard() { section_.Leave(); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CriticalSection& section_;
};

// Slim reader-writer lock: exclusive or shared, not recursive.
class SlimRWLock {
public:
    void LockExclusive() { mutex_.lock(); }
    bool TryLockExclusive() { return mutex_.try_lock(); }
    void UnlockExclusive() { mutex_.unlock(); }
    void LockShared() { mutex_.lock_shared(); }
    bool TryLockShared() { return mutex_.try_lock_shared(); }
    void UnlockShared() { mutex_.unlock_shared(); }

private:
    std::shared_mutex mutex_;
};

// Counting semaphore with a maximum count.
class Semaphore {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

    Semaphore(int32_t initialCount, int32_t maximumCount);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Takes one count, waiting up to timeoutMs (kInfinite: no limit, 0: no
    // wait); true when a count was taken.
    bool Wait(uint32_t timeoutMs);
    // Adds count; refused (false, nothing added) when the count is not
    // positive or the maximum would be exceeded.
    bool Release(int32_t count = 1);
    int32_t Count() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable available_;
    int32_t count_;
    const int32_t maximum_;
};

}  // namespace lh::platform
