#pragma once
// Locks with the semantics the framework's lock classes build on.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

namespace lh::platform {

// Hears of every lock entry that may wait (an Enter, a Lock that waits, a
// sleep on a word) on the thread that makes it, whether or not it then has
// to wait: a check that a real-time road takes no lock it could wait for
// counts these, since an uncontended run never shows the wait itself.
// Unset (nothing heard, one relaxed load per entry) outside such checks.
using WaitObserver = void (*)(const void* lock);
void SetWaitObserver(WaitObserver observer);
extern std::atomic<WaitObserver> gWaitObserver;
inline void NoteMayWait(const void* lock) {
    if (const WaitObserver observer = gWaitObserver.load(std::memory_order_relaxed)) observer(lock);
}

// Recursive for the owning thread; TryEnter never waits. Sections are held
// for a few instructions, so Enter spins briefly before it sleeps: a
// contended section would otherwise turn into a convoy of sleeping threads.
// The uncontended road is one atomic operation each way (a thread entering
// again only counts), and a caller that knows its thread id
// (CurrentThreadId) passes it, since the audio thread enters its plug-in's
// sections on every block. Thread ids lie below 2^31.
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { Enter(SelfKey()); }
    bool TryEnter() { return TryEnter(SelfKey()); }
    // The calling thread's key, which Enter and TryEnter take: a caller
    // entering many sections in a row takes it once and hands it to each.
    static uint64_t SelfKey();
    void Enter(uint64_t self) {
        // Entering again never waits.
        if ((state_.load(std::memory_order_relaxed) & kOwnerBits) != uint32_t(self)) NoteMayWait(this);
        if (!TryEnter(self)) EnterContended(uint32_t(self));
    }
    bool TryEnter(uint64_t self) {
        const uint32_t key = uint32_t(self);
        BeforeLock(true);
        // Only this thread can have stored its own id, so a plain read
        // answers whether it holds the section.
        if ((state_.load(std::memory_order_relaxed) & kOwnerBits) == key) {
            ++recursion_;
            AfterLock(true, true);
            return true;
        }
        uint32_t expected = 0;
        if (state_.compare_exchange_strong(expected, key, std::memory_order_acquire, std::memory_order_relaxed)) {
            recursion_ = 1;
            AfterLock(true, true);
            return true;
        }
        AfterLock(true, false);
        return false;
    }
    void Leave() {
        BeforeUnlock();
        if (--recursion_ == 0 && (state_.exchange(0, std::memory_order_release) & kWaiting) != 0) {
            WakeOne();
        }
        AfterUnlock();
    }

private:
    static constexpr uint32_t kWaiting = 0x80000000u;
    static constexpr uint32_t kOwnerBits = ~kWaiting;

    void EnterContended(uint32_t key);
    void WakeOne();
    // Tell the thread sanitizer what this section is, so it checks lock
    // order and misuse as it does for library mutexes; nothing otherwise.
#if defined(__SANITIZE_THREAD__)
    void BeforeLock(bool tryOnly);
    void AfterLock(bool tryOnly, bool taken);
    void BeforeUnlock();
    void AfterUnlock();
#else
    static void BeforeLock(bool) {}
    static void AfterLock(bool, bool) {}
    static void BeforeUnlock() {}
    static void AfterUnlock() {}
#endif

    // The owner's id, with kWaiting set while another thread sleeps on it.
    std::atomic<uint32_t> state_{0};
    int32_t recursion_ = 0;  // the owner's alone
};

// Sleeps while word holds expected, until WakeOnWord (it may also return
// for no reason: callers check their word again). No lock is involved on
// either side, so a thread that must never wait can wake a sleeper.
void WaitOnWord(std::atomic<uint32_t>& word, uint32_t expected);
// Wakes up to count threads sleeping in WaitOnWord on word.
void WakeOnWord(std::atomic<uint32_t>& word, int32_t count);
// The same on the low 32 bits of a 64-bit word: sleeps while they hold
// expected, whatever the high half holds or does meanwhile.
void WaitOnWord(std::atomic<uint64_t>& word, uint32_t expectedLowHalf);
void WakeOnWord(std::atomic<uint64_t>& word, int32_t count);

// Makes every other running thread of the process pass a full memory
// barrier before this returns. A hand-over whose one side runs often
// (store, then load) and whose other side runs rarely puts the cost on
// the rare side: with this between the rare side's store and its load, the
// frequent side needs only a compiler barrier between its own (its store
// cannot wait in a store buffer past its load unseen). False when the
// system offers no such barrier: then nothing was done.
bool FenceOtherThreads();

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
    void LockExclusive() {
        NoteMayWait(this);
        mutex_.lock();
    }
    bool TryLockExclusive() { return mutex_.try_lock(); }
    void UnlockExclusive() { mutex_.unlock(); }
    void LockShared() {
        NoteMayWait(this);
        mutex_.lock_shared();
    }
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
