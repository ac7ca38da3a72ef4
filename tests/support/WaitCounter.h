#pragma once
// Counts, on the thread that makes it and while it lives, the lock entries
// that may wait (a critical section's Enter, a reader-writer or semaphore
// lock that waits, a sleep on a word: see lh::platform::SetWaitObserver),
// whether or not they had to: a real-time road shown to take none never
// waits for a thread that holds a lock and was preempted, however the
// threads meet. Each lock entered is kept with its count, so a check can
// ask about one lock object or about all but some. Counters on several
// threads at once each hear their own thread while any of them lives (a
// producer's and a consumer's); other threads' entries are ignored. Nothing
// is allocated while counting.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>

#include "platform/Locks.h"

namespace lh::test {

class WaitCounter {
public:
    // A lock object's bytes: entries of the platform lock inside it count
    // as the object's.
    struct Range {
        const void* at;
        size_t bytes;
        bool Holds(const void* lock) const {
            const char* p = static_cast<const char*>(lock);
            return p >= static_cast<const char*>(at) && p < static_cast<const char*>(at) + bytes;
        }
    };
    template <class Lock>
    static Range Of(const Lock& lock) {
        return Range{&lock, sizeof(Lock)};
    }

    WaitCounter() {
        Heard& heard = Table();
        heard = Heard{};
        heard.counting = true;
        Living().fetch_add(1);
        lh::platform::SetWaitObserver(&Note);
    }
    ~WaitCounter() {
        Table().counting = false;
        // The last counter unsets the observer, unless one made meanwhile
        // has counted itself in after the look (it sets the observer after).
        if (Living().fetch_sub(1) == 1) {
            lh::platform::SetWaitObserver(nullptr);
            if (Living().load() > 0) lh::platform::SetWaitObserver(&Note);
        }
    }
    WaitCounter(const WaitCounter&) = delete;
    WaitCounter& operator=(const WaitCounter&) = delete;

    // Every entry heard.
    int64_t Count() const { return CountOutside({}); }
    // Entries of the lock inside range.
    int64_t CountWithin(Range range) const {
        const Heard& heard = Table();
        int64_t n = 0;
        for (int32_t i = 0; i < heard.locks; ++i) n += range.Holds(heard.lock[i]) ? heard.count[i] : 0;
        return n;
    }
    // Entries of locks in none of the ranges (those past the table's room
    // always count).
    int64_t CountOutside(std::initializer_list<Range> known) const { return CountOutside(known.begin(), known.end()); }
    template <class Ranges>
    int64_t CountOutside(const Ranges& known) const {
        return CountOutside(std::begin(known), std::end(known));
    }
    template <class It>
    int64_t CountOutside(It begin, It end) const {
        const Heard& heard = Table();
        int64_t n = heard.overflow;
        for (int32_t i = 0; i < heard.locks; ++i) {
            bool isKnown = false;
            for (It range = begin; range != end; ++range) isKnown = isKnown || range->Holds(heard.lock[i]);
            n += isKnown ? 0 : heard.count[i];
        }
        return n;
    }
    // Entries of the locks inside any of ranges.
    template <class Ranges>
    int64_t CountWithinAny(const Ranges& ranges) const {
        int64_t n = 0;
        for (const Range& range : ranges) n += CountWithin(range);
        return n;
    }
    // The different locks entered (up to the table's room), for messages.
    int32_t LockCount() const { return Table().locks; }

    // An entry of lock heard on this thread; lock may be null (an entry the
    // caller counts itself, such as a mutex lock it intercepts).
    static void Note(const void* lock) {
        Heard& heard = Table();
        if (!heard.counting) return;
        for (int32_t i = 0; i < heard.locks; ++i) {
            if (heard.lock[i] == lock) {
                ++heard.count[i];
                return;
            }
        }
        if (heard.locks == kRoom) {
            ++heard.overflow;
            return;
        }
        heard.lock[heard.locks] = lock;
        heard.count[heard.locks++] = 1;
    }

private:
    static constexpr int32_t kRoom = 64;
    struct Heard {
        bool counting = false;
        int32_t locks = 0;
        const void* lock[kRoom] = {};
        int64_t count[kRoom] = {};
        int64_t overflow = 0;
    };
    static std::atomic<int32_t>& Living() {
        static std::atomic<int32_t> living{0};
        return living;
    }
    static Heard& Table() {
        static thread_local Heard heard;
        return heard;
    }
};

}  // namespace lh::test
