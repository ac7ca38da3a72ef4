#pragma once
// A lock held on another thread, as a loader, a producer or a worker holds
// it, until Release or for the tests' patience at most: work that waits for
// the lock shows as work that ended after the holder let go.
#include <atomic>
#include <thread>

#include "core/concurrency/YCriticalSection.h"
#include "core/concurrency/YThreadPool.h"
#include "tests/support/Patience.h"

namespace lh::test {

class LockHolder {
public:
    explicit LockHolder(YCriticalSection& lock)
        : thread_([this, &lock] {
              lock.Lock();
              locked_ = true;
              WaitUntil([this] { return release_.load(); });
              released_ = true;
              lock.Unlock();
          }) {
        while (!locked_) {
            std::this_thread::yield();
        }
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder() { Release(); }
    // Whether the holder has let go (its time ran out, or Release).
    bool Released() const { return released_; }
    void Release() {
        release_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    std::atomic<bool> locked_{false}, release_{false}, released_{false};
    std::thread thread_;
};

// A pool's lock held by one of its workers, as a task that is asked
// whether it is ready holds it (the pool asks under its lock), until
// Release or for the tests' patience at most: no other task of the pool
// starts meanwhile. The shared pool, started here, or a running pool.
class PoolLockHolder : public YTask {
public:
    PoolLockHolder() : PoolLockHolder((GetSharedThreadPool().Start(-1), GetSharedThreadPool())) {}
    explicit PoolLockHolder(YThreadPool& pool) {
        pool.Add(this, YTaskQueue::kLevelCount - 1);
        while (!inside_) {
            std::this_thread::yield();
        }
    }
    ~PoolLockHolder() override {
        Release();
        Wait();
    }
    bool IsReady() override {
        inside_ = true;
        WaitUntil([this] { return release_.load(); });
        released_ = true;
        return true;
    }
    bool Released() const { return released_; }
    void Release() { release_ = true; }

private:
    std::atomic<bool> inside_{false}, release_{false}, released_{false};
};

}  // namespace lh::test
