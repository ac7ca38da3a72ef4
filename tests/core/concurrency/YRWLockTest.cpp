/*
 * Checks the lock's rules for nesting, upgrading, trying and waiting, from one thread and across
 * several. Lock's first argument says whether to wait and its second asks for an exclusive hold;
 * Unlock must be told the same kind. Holds count per thread, so a conflict needs a second thread,
 * which Reader and OnOtherThread provide. Tries that are expected to fail pass false for waiting,
 * so a refusal returns instead of hanging the test.
 */
#include "core/concurrency/YRWLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Thread.h"

namespace {

// Runs f on another thread and returns its result.
template <typename F>
bool OnOtherThread(F f) {
    bool result = false;
    // The join comes before the return, so result is written by then and the captured references
    // outlive the thread.
    std::thread([&] { result = f(); }).join();
    return result;
}

// A reader thread that holds a shared hold until told to let go.
class Reader {
public:
    explicit Reader(YRWLock& lock) : lock_(lock) {
        // Started in the body, not the initializer list, because the thread reads flags declared
        // after thread_, which are initialized only by then.
        thread_ = std::thread([this] {
            lock_.Lock(true, false, false);
            holding_ = true;
            while (!release_) std::this_thread::yield();
            if (askAgain_) againResult_ = lock_.Lock(false, false, false);
            // againResult_ stays false when no second hold was asked for or it was refused, so
            // each Unlock matches a hold gained.
            if (againResult_) lock_.Unlock(false);
            lock_.Unlock(false);
        });
        while (!holding_) std::this_thread::yield();
    }
    ~Reader() { Release(); }
    // Asks for a second shared hold (wait false) before letting go.
    bool ReleaseAskingAgain() {
        // Must be set before release_, since the thread reads askAgain_ once, after it sees
        // release_. againResult_ is not atomic and is read only after the join.
        askAgain_ = true;
        Release();
        return againResult_;
    }
    void Release() {
        release_ = true;
        // The destructor calls this again after an explicit release; joinable() is false by then,
        // so nothing is joined twice.
        if (thread_.joinable()) thread_.join();
    }

private:
    YRWLock& lock_;
    std::thread thread_;
    std::atomic<bool> holding_{false};
    std::atomic<bool> release_{false};
    std::atomic<bool> askAgain_{false};
    bool againResult_ = false;
};

TEST(YRWLock, OwnerNestsExclusiveAndSharedHolds) {
    YRWLock lock;
    const uint64_t self = lh::platform::CurrentThreadId();
    ASSERT_TRUE(lock.Lock(true, true, false));
    ASSERT_TRUE(lock.Lock(true, true, false));
    ASSERT_TRUE(lock.Lock(true, false, false));
    ASSERT_TRUE(lock.Lock(false, false, false));
    EXPECT_EQ(lock.Owner(), self);
    EXPECT_EQ(lock.Recursion(), 2);
    EXPECT_EQ(lock.SharedHolds(self), 2);
    lock.Unlock(true);
    lock.Unlock(false);
    lock.Unlock(false);
    EXPECT_EQ(lock.Owner(), self);
    lock.Unlock(true);
    EXPECT_EQ(lock.Owner(), 0u);
    EXPECT_EQ(lock.Recursion(), 0);
    EXPECT_EQ(lock.SharedHolds(self), 0);
    EXPECT_TRUE(OnOtherThread([&] {
        const bool got = lock.Lock(false, true, false);
        if (got) lock.Unlock(true);
        return got;
    }));
}

TEST(YRWLock, TheOnlyReaderMayTakeItExclusively) {
    YRWLock lock;
    ASSERT_TRUE(lock.Lock(true, false, false));
    // No other thread reads, so the caller's own shared hold does not stand in the way.
    ASSERT_TRUE(lock.Lock(false, true, false));
    lock.Unlock(true);
    lock.Unlock(false);
    EXPECT_EQ(lock.Owner(), 0u);
}

TEST(YRWLock, ExclusiveTryFailsWhileAnotherThreadReads) {
    YRWLock lock;
    Reader reader(lock);
    EXPECT_FALSE(lock.Lock(false, true, false));
    EXPECT_EQ(lock.WaitingWriters(), 0);          // the failed try left no trace
    EXPECT_TRUE(lock.Lock(false, false, false));  // no writer waits: reading is fine
    lock.Unlock(false);
}

TEST(YRWLock, WaitingWriterHoldsBackNewReadersButNotExistingOnes) {
    YRWLock lock;
    Reader first(lock);
    Reader second(lock);
    std::atomic<bool> writerHolds{false};
    std::thread writer([&] {
        lock.Lock(true, true, false);
        writerHolds = true;
        lock.Unlock(true);
    });
    while (lock.WaitingWriters() == 0) std::this_thread::yield();
    EXPECT_FALSE(lock.Lock(false, false, false));  // a new reader must wait
    // Refusing this nested hold while waiting would deadlock, as the writer itself waits for this
    // reader's first hold.
    EXPECT_TRUE(first.ReleaseAskingAgain());       // an existing reader may read again
    EXPECT_FALSE(writerHolds.load());
    second.Release();
    writer.join();
    EXPECT_TRUE(writerHolds.load());
    EXPECT_EQ(lock.Owner(), 0u);
}

TEST(YRWLock, WritersExcludeEveryoneUnderLoad) {
    YRWLock lock;
    int64_t value = 0;  // changed only under exclusive holds
    std::atomic<int> readersIn{0};
    std::atomic<int> violations{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 3000; ++i) {
                lock.Lock(true, true, false);
                // Readers count themselves in after locking and out before unlocking, so a nonzero
                // count here means both kinds of hold overlapped.
                if (readersIn.load() != 0) violations.fetch_add(1);
                ++value;
                lock.Unlock(true);
            }
        });
    }
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 3000; ++i) {
                lock.Lock(true, false, false);
                readersIn.fetch_add(1);
                const int64_t seen = value;
                (void)seen;
                readersIn.fetch_sub(1);
                lock.Unlock(false);
            }
        });
    }
    for (auto& t : threads) t.join();
    // 3 writers times 3000 rounds; value is not atomic, so overlapping writers could lose
    // increments.
    EXPECT_EQ(value, 9000);
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(lock.Owner(), 0u);
    EXPECT_EQ(lock.WaitingWriters(), 0);
}

TEST(YRWLock, ReaderWithManyThreadsKeepsOneEntryEach) {
    YRWLock lock;
    std::vector<std::thread> threads;
    std::atomic<int> holding{0};
    std::atomic<bool> go{false};
    for (int t = 0; t < 40; ++t) {  // more readers than the inline entries
        threads.emplace_back([&] {
            lock.Lock(true, false, false);
            lock.Lock(true, false, false);
            // Counted after the second hold, so at 40 every thread holds the lock twice.
            holding.fetch_add(1);
            while (!go) std::this_thread::yield();
            lock.Unlock(false);
            lock.Unlock(false);
        });
    }
    while (holding.load() < 40) std::this_thread::yield();
    EXPECT_FALSE(lock.Lock(false, true, false));
    go = true;
    for (auto& t : threads) t.join();
    // This try succeeds only if all 80 shared holds were given back.
    EXPECT_TRUE(lock.Lock(false, true, false));
    lock.Unlock(true);
}

}  // namespace
