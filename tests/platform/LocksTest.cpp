#include "platform/Locks.h"

#include <atomic>
#include <thread>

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
    EXPECT_TRUE(FromOtherThread([&] {
        const bool entered = section.TryEnter();
        if (entered) section.Leave();
        return entered;
    }));
}

TEST(LocksTest, SlimLockSharesReadersAndExcludesWriters) {
    SlimRWLock lock;
    lock.LockShared();
    EXPECT_TRUE(FromOtherThread([&] {
        const bool shared = lock.TryLockShared();
        if (shared) lock.UnlockShared();
        return shared;
    }));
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
    EXPECT_FALSE(semaphore.Release(2)) << "4 would pass the maximum of 3";
    EXPECT_EQ(semaphore.Count(), 2);
    EXPECT_TRUE(semaphore.Release());
    EXPECT_FALSE(semaphore.Release());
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
    semaphore.Release();
    waiter.join();
    EXPECT_EQ(woken.load(), 1);
    EXPECT_EQ(semaphore.Count(), 0);
}

}  // namespace
}  // namespace lh::platform
