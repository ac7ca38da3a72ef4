#pragma once
// The lockable interface shared by every lock of the framework, the
// critical section, the scoped guard that takes any lockable for a scope,
// and the process-wide global lock that guards the event machinery.
#include "core/concurrency/YBlockGate.h"
#include "platform/Locks.h"

// One interface for all locks, so one scoped guard serves them all.
class YLockable {
public:
    virtual ~YLockable() = default;
    // True when the caller now holds the lock. wait false never blocks;
    // exclusive false asks for a shared hold where the lock knows them.
    virtual bool Lock(bool wait, bool exclusive, bool spin) = 0;
    // Releases one hold; exclusive must match the Lock it pairs with.
    virtual void Unlock(bool exclusive) = 0;
};

// Recursive for the owning thread; the exclusive and spin flags are ignored.
// A section behind a gate (YBlockGate) announces every holder there first,
// and a thread passing the gate holds it without entering.
class YCriticalSection final : public YLockable {
public:
    YCriticalSection() = default;
    explicit YCriticalSection(YBlockGate* gate) : gate_(gate) {}
    YCriticalSection(const YCriticalSection&) = delete;
    YCriticalSection& operator=(const YCriticalSection&) = delete;

    bool Lock(bool wait = true, bool exclusive = true, bool spin = false) override;
    void Unlock(bool exclusive = true) override;

    // The same without the virtual call, for a caller that has looked up
    // its thread id (CurrentThreadId) already: the audio thread, per block.
    bool TryEnterAs(uint64_t self) {
        if (gate_ == nullptr) return section_.TryEnter(self);
        if (!gate_->Announce(self, false)) return false;
        if (section_.TryEnter(self)) return true;
        gate_->Withdraw();
        return false;
    }
    void EnterAs(uint64_t self) {
        if (gate_ == nullptr) {
            section_.Enter(self);
            return;
        }
        gate_->Announce(self, true);
        // Inside its own pass no other thread holds the section (they wait
        // at the gate), so the gate's holder enters without waiting.
        if (!gate_->HeldBy(self) || !section_.TryEnter(self)) section_.Enter(self);
    }
    void Leave() {
        section_.Leave();
        if (gate_ != nullptr) gate_->Withdraw();
    }

private:
    lh::platform::CriticalSection section_;
    YBlockGate* gate_ = nullptr;
};

// Holds a lockable for a scope. A lock that cannot be taken (only possible
// with wait false) raises "Could not acquire lock.".
class YScopedLock {
public:
    YScopedLock() = default;
    explicit YScopedLock(YLockable& lockable, bool wait = true, bool exclusive = true) {
        Acquire(&lockable, wait, exclusive);
    }
    ~YScopedLock() { Release(); }
    YScopedLock(const YScopedLock&) = delete;
    YScopedLock& operator=(const YScopedLock&) = delete;

    void Acquire(YLockable* lockable, bool wait = true, bool exclusive = true);
    // A null lockable leaves the guard empty and succeeds.
    void AcquireOptional(YLockable* lockable, bool wait = true, bool exclusive = true);
    // Releases early; a second release does nothing.
    void Release();

private:
    YLockable* lockable_ = nullptr;
    bool exclusive_ = true;
};

// Scope guard over a plain slim reader-writer lock held exclusively. A
// caller that already holds the lock builds the guard empty.
class YSRWLockGuard {
public:
    YSRWLockGuard() = default;
    explicit YSRWLockGuard(lh::platform::SlimRWLock& lock) : lock_(&lock) { lock.LockExclusive(); }
    ~YSRWLockGuard() { Release(); }
    YSRWLockGuard(const YSRWLockGuard&) = delete;
    YSRWLockGuard& operator=(const YSRWLockGuard&) = delete;

    void Release() {
        if (lock_ != nullptr) {
            lock_->UnlockExclusive();
            lock_ = nullptr;
        }
    }

private:
    lh::platform::SlimRWLock* lock_ = nullptr;
};

// The global lock is taken only while the library is started: code that runs
// before start-up and after shut-down runs without it. Because the started
// flag may change between the two calls, LockGlobal reports whether it
// entered the lock and UnlockGlobal leaves only a lock that was entered.
bool LockGlobal();
void UnlockGlobal(bool locked);
bool IsGlobalLockActive();
// Called by the library start-up and shut-down. Shut-down must stop every
// worker pool before it deactivates the lock (see StopThreading).
void SetGlobalLockActive(bool active);

// Enters the global lock only when that needs no wait. Ok: the caller may
// go on as under YGlobalLockGuard (the lock is held, or not active).
// Never waits: for the audio thread, which leaves the work for later when
// the lock is busy.
class YGlobalLockTry {
public:
    YGlobalLockTry();
    ~YGlobalLockTry() { UnlockGlobal(locked_); }
    YGlobalLockTry(const YGlobalLockTry&) = delete;
    YGlobalLockTry& operator=(const YGlobalLockTry&) = delete;
    bool Ok() const { return ok_; }

private:
    bool locked_ = false;
    bool ok_ = false;
};

class YGlobalLockGuard {
public:
    YGlobalLockGuard() : locked_(LockGlobal()) {}
    ~YGlobalLockGuard() { UnlockGlobal(locked_); }
    YGlobalLockGuard(const YGlobalLockGuard&) = delete;
    YGlobalLockGuard& operator=(const YGlobalLockGuard&) = delete;

private:
    bool locked_;
};
