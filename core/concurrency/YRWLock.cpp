/*
 * Grants exclusive holds to one owning thread, recursively, and shared holds counted per thread.
 * Each grant is decided and recorded under a short internal spin guard, while waiting happens
 * outside it by polling. Waiting writers are counted so that new readers step back for them,
 * except in the polls reserved for readers.
 */
#include "core/concurrency/YRWLock.h"

#include "core/concurrency/YSpinWait.h"
#include "platform/Thread.h"

namespace {

// The kernel call behind the thread id is too slow for every lock.
uint64_t CurrentThread() {
    thread_local const uint64_t id = lh::platform::CurrentThreadId();
    return id;
}

}  // namespace

// After a failed exchange it spins on plain loads, trying the exchange again only once the flag
// looks clear.
void YRWLock::Guard::Lock() {
    while (held_.exchange(true, std::memory_order_acquire)) {
        SpinUntil([this] { return !held_.load(std::memory_order_relaxed); }, false);
    }
}

bool YRWLock::Lock(bool wait, bool exclusive, bool spin) {
    const uint64_t self = CurrentThread();
    // The owner is left out because its request is granted at once below.
    if (wait && owner_.load(std::memory_order_relaxed) != self) lh::platform::NoteMayWait(this);
    return exclusive ? LockExclusive(self, wait, spin) : LockShared(self, wait, spin);
}

void YRWLock::Unlock(bool exclusive) {
    const uint64_t self = CurrentThread();
    GuardHold guard(guard_);
    if (exclusive) {
        // fetch_sub returns the count before the call: at 2 the thread stays owner, at 1 the lock
        // becomes free.
        if (recursion_.fetch_sub(1, std::memory_order_acq_rel) <= 1) owner_.store(0, std::memory_order_release);
    } else {
        readers_.Decrement(self);
    }
}

int32_t YRWLock::SharedHolds(uint64_t threadId) {
    GuardHold guard(guard_);
    return readers_.CountOf(threadId);
}

// Under the guard: no other thread holds a shared hold.
bool YRWLock::ReadersAllowWriter(uint64_t self) { return readers_.IsEmptyOrOnly(self); }

// Shared holds of the caller itself do not block it, so a lone reader can become the writer.
// Success also takes the caller out of the waiting count.
bool YRWLock::TryGrantExclusive(uint64_t self) {
    GuardHold guard(guard_);
    if (owner_.load(std::memory_order_acquire) != 0 || !ReadersAllowWriter(self)) return false;
    waitingWriters_.fetch_sub(1, std::memory_order_acq_rel);
    recursion_.store(1, std::memory_order_release);
    owner_.store(self, std::memory_order_release);
    return true;
}

bool YRWLock::LockExclusive(uint64_t self, bool wait, bool spin) {
    if (owner_.load(std::memory_order_acquire) == self) {
        recursion_.fetch_add(1, std::memory_order_acq_rel);
        return true;
    }
    // Counted before the first try, so new readers already hold back; each way out must undo this
    // exactly once.
    waitingWriters_.fetch_add(1, std::memory_order_acq_rel);
    if (!wait) {
        if (TryGrantExclusive(self)) return true;
        waitingWriters_.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    // Only a hint for when to retry: another thread may get in first, so TryGrantExclusive checks
    // again under the guard.
    auto freeForWriter = [this, self] {
        if (owner_.load(std::memory_order_acquire) != 0) return false;
        GuardHold guard(guard_);
        return ReadersAllowWriter(self);
    };
    while (!TryGrantExclusive(self)) SpinUntil(freeForWriter, spin);
    return true;
}

bool YRWLock::TryGrantShared(uint64_t self, bool ignoreWriters) {
    GuardHold guard(guard_);
    if (owner_.load(std::memory_order_acquire) != 0) return false;
    // A thread that already reads passes waiting writers; otherwise it would wait for a writer
    // that waits for its hold.
    if (!ignoreWriters && waitingWriters_.load(std::memory_order_acquire) > 0 && readers_.CountOf(self) <= 0) {
        return false;
    }
    readers_.Increment(self);
    return true;
}

bool YRWLock::LockShared(uint64_t self, bool wait, bool spin) {
    if (owner_.load(std::memory_order_acquire) == self) {
        GuardHold guard(guard_);
        readers_.Increment(self);
        return true;  // a writer may always read
    }
    if (!wait) return TryGrantShared(self, false);

    // During the second half of every sixteen polls a reader ignores waiting
    // writers, so a steady stream of writers cannot starve it.
    uint32_t polls = 0;
    // Polls 1 to 7 respect waiting writers, 8 to 15 ignore them, and 16 starts over. The grant
    // after a poll sees the same count, hence the same answer.
    auto readersTurn = [&polls] { return polls % 16 >= 8; };
    auto mayRead = [&] {
        ++polls;
        if (owner_.load(std::memory_order_acquire) != 0) return false;
        if (readersTurn() || waitingWriters_.load(std::memory_order_acquire) <= 0) return true;
        GuardHold guard(guard_);
        return readers_.CountOf(self) > 0;
    };
    while (!TryGrantShared(self, readersTurn())) SpinUntil(mayRead, spin);
    return true;
}
