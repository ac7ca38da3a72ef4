/*
 * Checks the locks through what a caller can observe: return values, counts and which threads get
 * in. Scoped guards are driven over a lockable that keeps a record of its calls, while the
 * sections, the global lock and one of the semaphores also meet real threads. Where a helper
 * thread writes a plain variable, the test reads it after join, which orders the write before the
 * read. The global lock's on/off flag outlives a single test, so the tests that switch it share a
 * fixture that switches it off again.
 */
#include "core/concurrency/YCriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/concurrency/YSemaphore.h"
#include "core/errors/YException.h"

namespace {

// A lockable that records what was asked of it.
class RecordingLock : public YLockable {
public:
    // A refused call counts too, so locks tells how often the lock was asked for, not how often it
    // was held.
    bool Lock(bool wait, bool exclusive, bool spin) override {
        ++locks;
        lastExclusive = exclusive;
        lastSpin = spin;
        return grant;
    }
    void Unlock(bool exclusive) override {
        ++unlocks;
        unlockExclusive = exclusive;
    }
    bool grant = true;
    int locks = 0;
    int unlocks = 0;
    // The three flags start as true, so a false found later must have been passed in by the guard.
    bool lastExclusive = true;
    bool lastSpin = true;
    bool unlockExclusive = true;
};

TEST(YScopedLock, UnlocksWithTheFlagItLockedWith) {
    RecordingLock lock;
    {
        YScopedLock guard;
        guard.Acquire(&lock, true, false);
        EXPECT_EQ(lock.locks, 1);
        EXPECT_FALSE(lock.lastExclusive);
        EXPECT_FALSE(lock.lastSpin);
    }
    EXPECT_EQ(lock.unlocks, 1);
    EXPECT_FALSE(lock.unlockExclusive);
}

TEST(YScopedLock, RefusedLockThrowsAndReleasesNothing) {
    RecordingLock lock;
    lock.grant = false;
    try {
        YScopedLock guard;
        guard.Acquire(&lock, false, true);
        FAIL() << "no exception";
    } catch (const YException& e) {
        EXPECT_TRUE(e.Message() == "Could not acquire lock."_ys);
        EXPECT_EQ(e.Code(), 0);
    }
    // A guard whose Lock was refused must not call Unlock, which would release a lock it does not
    // hold.
    EXPECT_EQ(lock.unlocks, 0);
}

TEST(YScopedLock, OptionalWithNullHoldsNothing) {
    YScopedLock guard;
    EXPECT_NO_THROW(guard.AcquireOptional(nullptr, true, true));
    RecordingLock lock;
    {
        YScopedLock other;
        other.AcquireOptional(&lock, true, true);
    }
    // The one lock and one unlock come from the second guard; the guard given null is still alive
    // here and has no part in the counts.
    EXPECT_EQ(lock.locks, 1);
    EXPECT_EQ(lock.unlocks, 1);
}

TEST(YCriticalSection, IsRecursiveForItsOwnerAndBusyForOthers) {
    YCriticalSection section;
    ASSERT_TRUE(section.Lock(true, true, false));
    // The owner gets in again even without waiting. Two entries then need two Unlocks before
    // another thread can enter.
    ASSERT_TRUE(section.Lock(false, true, false));
    bool otherGot = true;
    // The try needs a thread of its own, because this one would simply enter a third time.
    std::thread([&] { otherGot = section.Lock(false, true, false); }).join();
    EXPECT_FALSE(otherGot);
    section.Unlock(true);
    section.Unlock(true);
    std::thread([&] {
        otherGot = section.Lock(false, true, false);
        if (otherGot) section.Unlock(true);
    }).join();
    EXPECT_TRUE(otherGot);
}

TEST(YScopedLock, WaitFalseOnABusySectionThrows) {
    YCriticalSection section;
    section.Lock(true, true, false);
    bool threw = false;
    std::thread([&] {
        try {
            YScopedLock guard(section, false, true);
        } catch (const YException&) {
            threw = true;
        }
    }).join();
    // Released after the join, so the section stays busy for the whole attempt.
    section.Unlock(true);
    EXPECT_TRUE(threw);
}

TEST(YSRWLockGuard, SecondReleaseDoesNothing) {
    lh::platform::SlimRWLock lock;
    {
        YSRWLockGuard guard(lock);
        EXPECT_FALSE(lock.TryLockExclusive());
        guard.Release();
        // The lock is taken and given back by hand, so the second Release meets a lock its guard
        // no longer holds. The check after the block shows that neither that call nor the
        // destructor upset it.
        EXPECT_TRUE(lock.TryLockExclusive());
        lock.UnlockExclusive();
        guard.Release();
    }
    EXPECT_TRUE(lock.TryLockExclusive());
    lock.UnlockExclusive();
    YSRWLockGuard empty;  // a caller that holds the lock already
    empty.Release();
}

// The global lock is process-wide state: each test leaves it inactive.
class GlobalLockTest : public ::testing::Test {
protected:
    void TearDown() override { SetGlobalLockActive(false); }
};

TEST_F(GlobalLockTest, InactiveLockEntersNothing) {
    SetGlobalLockActive(false);
    EXPECT_FALSE(LockGlobal());
    UnlockGlobal(false);
}

// The flag may change between the two calls: each side follows what
// LockGlobal did, not the flag.
TEST_F(GlobalLockTest, UnlockFollowsWhatWasLockedNotTheFlag) {
    SetGlobalLockActive(false);
    const bool first = LockGlobal();
    SetGlobalLockActive(true);
    UnlockGlobal(first);  // must not leave a lock that was never entered

    const bool second = LockGlobal();
    EXPECT_TRUE(second);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        YGlobalLockGuard guard;
        entered = true;
    });
    // The pause gives the other thread time to reach its guard. A slow start cannot fail the test,
    // since entered is false then as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());  // held by this thread
    UnlockGlobal(second);
    other.join();
    EXPECT_TRUE(entered.load());

    const bool third = LockGlobal();
    SetGlobalLockActive(false);
    UnlockGlobal(third);  // leaves what it entered although the flag is off
    // Another thread needs the section to change the flag: it is free.
    std::thread([] { SetGlobalLockActive(true); }).join();
    EXPECT_TRUE(IsGlobalLockActive());
}

TEST_F(GlobalLockTest, ActiveLockExcludesOtherThreads) {
    SetGlobalLockActive(true);
    // A plain integer on purpose: two threads inside at once could lose increments and end below 4
    // x 20000 = 80000.
    int64_t counter = 0;
    std::thread threads[4];
    for (auto& t : threads) {
        t = std::thread([&counter] {
            for (int i = 0; i < 20000; ++i) {
                YGlobalLockGuard guard;
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
}

TEST(YFastSemaphore, UnitsAreTakenWithoutWaitingWhileAvailable) {
    YFastSemaphore semaphore;
    semaphore.Unlock();
    semaphore.Unlock();
    EXPECT_EQ(semaphore.Count(), 2);
    EXPECT_TRUE(semaphore.Lock(true));
    EXPECT_TRUE(semaphore.Lock(true));
    EXPECT_EQ(semaphore.Count(), 0);
}

TEST(YFastSemaphore, FailedTryLeavesTheCount) {
    YFastSemaphore semaphore;
    EXPECT_FALSE(semaphore.Lock(false));
    EXPECT_FALSE(semaphore.Lock(false));
    EXPECT_EQ(semaphore.Count(), 0);
    semaphore.Unlock();
    EXPECT_TRUE(semaphore.Lock(false));
    EXPECT_EQ(semaphore.Count(), 0);
}

TEST(YFastSemaphore, AThirdLockWaitsForAnUnlock) {
    YFastSemaphore semaphore;
    semaphore.Unlock();
    semaphore.Unlock();
    semaphore.Lock(true);
    semaphore.Lock(true);
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        semaphore.Lock(true);
        got = true;
    });
    while (semaphore.Count() >= 0) std::this_thread::yield();  // the waiter sleeps
    // Two units added and two taken leave 0. The waiter's claim makes it -1, and the Unlock below
    // brings it back to 0.
    EXPECT_EQ(semaphore.Count(), -1);
    EXPECT_FALSE(got.load());
    semaphore.Unlock();
    waiter.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(semaphore.Count(), 0);
}

TEST(YFastSemaphore, ProducersAndConsumersBalance) {
    YFastSemaphore semaphore;
    constexpr int kUnits = 20000;
    std::atomic<int> taken{0};
    std::thread consumers[3];
    // Each fetch_add draws a ticket, and exactly 20000 tickets lie below kUnits. The three
    // consumers together thus take as many units as the two producers release (2 x 10000), so none
    // is left asleep at the join.
    for (auto& c : consumers) {
        c = std::thread([&] {
            while (taken.fetch_add(1) < kUnits) semaphore.Lock(true);
        });
    }
    std::thread producers[2];
    for (auto& p : producers) {
        p = std::thread([&] {
            for (int i = 0; i < kUnits / 2; ++i) semaphore.Unlock();
        });
    }
    for (auto& p : producers) p.join();
    for (auto& c : consumers) c.join();
    EXPECT_EQ(semaphore.Count(), 0);
}

TEST(YSemaphore, TryFailsWithoutUnitsAndWaitTakesOne) {
    YSemaphore semaphore(0, 10);
    EXPECT_FALSE(semaphore.Lock(false));
    semaphore.Unlock();
    EXPECT_TRUE(semaphore.Lock(true));
    EXPECT_FALSE(semaphore.Lock(false));
}

}  // namespace
