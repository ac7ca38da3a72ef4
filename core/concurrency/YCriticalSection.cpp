/*
 * Takes and gives back locks: directly on a section, through a scoped holder that throws when it
 * gets no lock, and through one global section that LockGlobal and YGlobalLockTry skip while a
 * flag is off. With a gate set, a section is entered under the calling thread's key, otherwise
 * straight through the platform's section.
 */
#include "core/concurrency/YCriticalSection.h"

#include <atomic>

#include "core/errors/YException.h"

bool YCriticalSection::Lock(bool wait, bool, bool) {
    if (gate_ != nullptr) {
        const uint64_t self = lh::platform::CriticalSection::SelfKey();
        if (!wait) return TryEnterAs(self);
        EnterAs(self);
        return true;
    }
    if (!wait) return section_.TryEnter();
    section_.Enter();
    return true;
}

void YCriticalSection::Unlock(bool) { Leave(); }

void YScopedLock::Acquire(YLockable* lockable, bool wait, bool exclusive) {
    // The old lock goes first, even when it is the same lockable, so after a throw this object
    // holds nothing.
    Release();
    if (lockable == nullptr || !lockable->Lock(wait, exclusive, false)) {
        throw YException("Could not acquire lock."_ys);
    }
    lockable_ = lockable;
    exclusive_ = exclusive;
}

void YScopedLock::AcquireOptional(YLockable* lockable, bool wait, bool exclusive) {
    if (lockable == nullptr) {
        Release();
        return;
    }
    Acquire(lockable, wait, exclusive);
}

void YScopedLock::Release() {
    if (lockable_ != nullptr) {
        YLockable* held = lockable_;
        // Cleared before the unlock, so a second Release does nothing.
        lockable_ = nullptr;
        held->Unlock(exclusive_);
    }
}

namespace {

// Built on first use, so static initialisers of other files may lock early.
YCriticalSection& GlobalSection() {
    static YCriticalSection section;
    return section;
}

std::atomic<bool> g_globalLockActive{false};

}  // namespace

bool LockGlobal() {
    if (!g_globalLockActive.load(std::memory_order_acquire)) return false;
    GlobalSection().Lock(true, true, false);
    return true;
}

YGlobalLockTry::YGlobalLockTry() {
    if (!g_globalLockActive.load(std::memory_order_acquire)) {
        // Flag off: the caller may go on, but locked_ stays apart from ok_ because nothing was
        // taken.
        ok_ = true;
        return;
    }
    locked_ = GlobalSection().Lock(false, true, false);
    ok_ = locked_;
}

void UnlockGlobal(bool locked) {
    // Goes by LockGlobal's result, not the flag: if that returned false and the flag came on
    // since, there is nothing to unlock.
    if (locked) GlobalSection().Unlock(true);
}

bool IsGlobalLockActive() { return g_globalLockActive.load(std::memory_order_acquire); }

void SetGlobalLockActive(bool active) {
    // Taking the lock once orders the change after any list change that is
    // still in progress under it.
    YCriticalSection& section = GlobalSection();
    section.Lock(true, true, false);
    g_globalLockActive.store(active, std::memory_order_release);
    section.Unlock(true);
}
