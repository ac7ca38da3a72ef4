#pragma once
// Counts, on the thread that makes it and while it lives, the lock entries
// that may wait (a critical section's Enter, a reader-writer or semaphore
// lock that waits, a sleep on a word: see lh::platform::SetWaitObserver),
// whether or not they had to: a real-time road shown to take none never
// waits for a thread that holds a lock and was preempted, however the
// threads meet. One counter at a time; other threads' entries are ignored.
// Files that also count pthread_mutex_lock calls add them with Note.
#include <cstddef>
#include <cstdint>

#include "platform/Locks.h"

namespace lh::test {

class WaitCounter {
public:
    WaitCounter() : start_(Entries()) {
        Counting() = true;
        lh::platform::SetWaitObserver(&Heard);
    }
    ~WaitCounter() {
        lh::platform::SetWaitObserver(nullptr);
        Counting() = false;
        ExceptBegin() = ExceptEnd() = nullptr;
    }
    WaitCounter(const WaitCounter&) = delete;
    WaitCounter& operator=(const WaitCounter&) = delete;

    int64_t Count() const { return Entries() - start_; }
    // An entry that may wait, heard on this thread.
    static void Note() {
        if (Counting()) ++Entries();
    }
    // Leaves entries of the lock object at [lock, lock + bytes) uncounted:
    // a wait the check knows of and reports on its own. One at a time.
    void Except(const void* lock, size_t bytes) {
        ExceptBegin() = static_cast<const char*>(lock);
        ExceptEnd() = static_cast<const char*>(lock) + bytes;
    }

private:
    static void Heard(const void* lock) {
        const char* at = static_cast<const char*>(lock);
        if (at >= ExceptBegin() && at < ExceptEnd()) return;
        Note();
    }
    static const char*& ExceptBegin() {
        static thread_local const char* begin = nullptr;
        return begin;
    }
    static const char*& ExceptEnd() {
        static thread_local const char* end = nullptr;
        return end;
    }
    static int64_t& Entries() {
        static thread_local int64_t entries = 0;
        return entries;
    }
    static bool& Counting() {
        static thread_local bool counting = false;
        return counting;
    }

    int64_t start_;
};

}  // namespace lh::test
