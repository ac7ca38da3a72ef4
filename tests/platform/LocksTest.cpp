/*
 * Checks the recursive critical section, the reader-writer lock and the counting semaphore.
 * Whether a lock is held is asked from a second thread, since the owner of a critical section can
 * always enter again. The contention test combines every way of entering, and the sleeping tests
 * use flags to prove the order of events rather than exact timing.
 */
#include "platform/Locks.h"

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Thread.h"

#include <gtest/gtest.h>

namespace lh::platform {
namespace {

// Runs probe on another thread and returns its answer.
template <typename Probe>
bool FromOtherThread(Probe probe) {
    bool answer = false;
    std::thread other([&] { answer = probe(); });
    other.join();
    return answer;
}

TEST(LocksTest, CriticalSectionIsRecursiveForItsOwnerOnly) {
    CriticalSection section;
    section.Enter();
    ASSERT_TRUE(section.TryEnter()) << "the owner enters again";
    EXPECT_FALSE(FromOtherThread([&] { return section.TryEnter(); }));
    section.Leave();
    EXPECT_FALSE(FromOtherThread([&] { return section.TryEnter(); })) << "still held once";
    section.Leave();
    // The probe leaves again on its own thread, because a section belongs to the thread that
    // entered it.
    EXPECT_TRUE(FromOtherThread([&] {
        const bool entered = section.TryEnter();
        if (entered) section.Leave();
        return entered;
    }));
}

// Threads that take the section by every road (waiting, trying, nested,
// with their id known or not) never overlap inside it: a plain counter
// changed only inside stays exact, and the sanitizer sees no race. The
// holds are long enough now and then that waiters spin out and sleep.
TEST(LocksTest, CriticalSectionExcludesContendingThreads) {
    CriticalSection section;
    int64_t counter = 0;
    int32_t inside = 0;
    std::atomic<bool> overlapped{false};
    constexpr int kThreads = 4;
    constexpr int kRounds = 4000;
    const auto work = [&](int t) {
        const uint64_t self = CurrentThreadId();
        for (int i = 0; i < kRounds; ++i) {
            // Adding t makes the four threads start on different roads in the same round, and each
            // thread goes through all four in turn.
            const int road = (i + t) % 4;
            if (road == 0) {
                section.Enter();
            } else if (road == 1) {
                section.Enter(self);
            } else {
                while (!(road == 2 ? section.TryEnter() : section.TryEnter(self))) {
                    CpuPause();
                }
            }
            // inside and overlapped serve different ends: inside is a plain integer protected by
            // the section itself, while overlapped is atomic because it must stay reliable if that
            // protection fails.
            if (++inside != 1) overlapped = true;
            section.Enter(self);  // nested
            ++counter;
            // This happens in 8 of the 4000 rounds of each thread, while the section is held
            // twice.
            if (i % 500 == 0) SleepMilliseconds(1);
            section.Leave();
            // Must come before the last Leave; after it another thread could already be inside and
            // would count 2.
            --inside;
            section.Leave();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(overlapped.load());
    EXPECT_EQ(counter, int64_t(kThreads) * kRounds);
}

// A thread that waits longer than the spin sleeps and gets the section
// once its owner leaves, which is then seen inside.
TEST(LocksTest, CriticalSectionWakesASleepingWaiter) {
    CriticalSection section;
    section.Enter();
    // Held twice, so the first Leave below must not let the waiter in.
    section.Enter();
    std::atomic<bool> released{false};
    std::atomic<bool> entered{false};
    bool sawRelease = false;
    std::thread waiter([&] {
        section.Enter();
        // Read inside the section: had the waiter entered before the last Leave, this would be
        // false.
        sawRelease = released.load();
        entered = true;
        section.Leave();
    });
    SleepMilliseconds(30);
    EXPECT_FALSE(entered.load()) << "still held twice";
    section.Leave();
    SleepMilliseconds(10);
    EXPECT_FALSE(entered.load()) << "still held once";
    // Set before the section is given up, so the waiter is sure to see it once it has entered.
    released = true;
    section.Leave();
    waiter.join();
    EXPECT_TRUE(sawRelease);
    EXPECT_TRUE(section.TryEnter()) << "free again";
    section.Leave();
}

TEST(LocksTest, SlimLockSharesReadersAndExcludesWriters) {
    SlimRWLock lock;
    lock.LockShared();
    EXPECT_TRUE(FromOtherThread([&] {
        const bool shared = lock.TryLockShared();
        if (shared) lock.UnlockShared();
        return shared;
    }));
    // One reader is enough to keep a writer out, while the other reader above got in beside it.
    EXPECT_FALSE(FromOtherThread([&] { return lock.TryLockExclusive(); }));
    lock.UnlockShared();

    lock.LockExclusive();
    EXPECT_FALSE(FromOtherThread([&] { return lock.TryLockShared(); }));
    lock.UnlockExclusive();
    EXPECT_TRUE(lock.TryLockExclusive());
    lock.UnlockExclusive();
}

TEST(LocksTest, SemaphoreCountsWithinItsMaximum) {
    Semaphore semaphore(0, 3);
    EXPECT_FALSE(semaphore.Wait(0)) << "nothing to take";
    EXPECT_TRUE(semaphore.Release(2));
    // A release that does not fit is refused as a whole: the count stays at 2 and is not topped up
    // to 3.
    EXPECT_FALSE(semaphore.Release(2)) << "4 would pass the maximum of 3";
    EXPECT_EQ(semaphore.Count(), 2);
    EXPECT_TRUE(semaphore.Release());
    EXPECT_FALSE(semaphore.Release());
    // A release must add at least one, so 0 and negative amounts are refused and change nothing.
    EXPECT_FALSE(semaphore.Release(0));
    EXPECT_FALSE(semaphore.Release(-1));
    EXPECT_EQ(semaphore.Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_FALSE(semaphore.Wait(0));
    EXPECT_FALSE(semaphore.Wait(10)) << "a short time-out expires";
}

TEST(LocksTest, SemaphoreWakesAWaiterOnRelease) {
    Semaphore semaphore(0, 65535);
    std::atomic<int> woken{0};
    std::thread waiter([&] {
        if (semaphore.Wait(Semaphore::kInfinite)) ++woken;
    });
    // It does not matter whether the waiter is already waiting: an early release stays in the
    // count until it is taken, and the final count of 0 shows that it was.
    semaphore.Release();
    waiter.join();
    EXPECT_EQ(woken.load(), 1);
    EXPECT_EQ(semaphore.Count(), 0);
}

}  // namespace
}  // namespace lh::platform
