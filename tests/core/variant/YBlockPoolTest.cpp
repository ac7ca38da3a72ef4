// The pools' free stack and per-thread caches: blocks come back in the order
// they were freed, a return never touches the heap, and blocks cached by a
// thread go back to the shared pool when it ends.
#include "core/variant/YBlockPool.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "tests/support/AllocationCounter.h"

namespace {

// Pools with a thread cache must outlive every thread; they are never
// deleted, like the process-wide ones.
YBlockPool& CachedPool() {
    static auto* pool = new YBlockPool(24, 4096, true);
    return *pool;
}

std::vector<void*> TakeBlocks(YBlockPool& pool, int count) {
    std::vector<void*> blocks;
    for (int i = 0; i < count; ++i) blocks.push_back(pool.Allocate());
    return blocks;
}

TEST(YBlockPoolCache, HandsBackTheLastFreedFirstAcrossSpills) {
    YBlockPool& pool = CachedPool();
    YBlockPool::FlushThreadCache();
    // More than the cache holds, so part of them spills to the shared stack.
    const int count = 5 * YBlockPool::kCacheBatch + 7;
    std::vector<void*> blocks = TakeBlocks(pool, count);
    EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
    for (void* b : blocks) pool.Free(b);
    EXPECT_LE(pool.ThreadCachedCount(), 2 * YBlockPool::kCacheBatch);
    for (int i = count - 1; i >= 0; --i) {
        ASSERT_EQ(pool.Allocate(), blocks[static_cast<size_t>(i)]) << i;
    }
    for (void* b : blocks) pool.Free(b);
    YBlockPool::FlushThreadCache();
    EXPECT_EQ(pool.ThreadCachedCount(), 0);
}

TEST(YBlockPoolCache, FreeNeverAllocates) {
    for (YBlockPool* pool : {&CachedPool(), new YBlockPool(24, 4096)}) {
        std::vector<void*> blocks = TakeBlocks(*pool, 1000);
        {
            lh::test::AllocationCounter counter;
            for (void* b : blocks) pool->Free(b);
            YBlockPool::FlushThreadCache();
            EXPECT_EQ(counter.Count(), 0);
        }
        if (pool != &CachedPool()) delete pool;
    }
}

TEST(YBlockPoolCache, EndingThreadReturnsItsCache) {
    YBlockPool& pool = CachedPool();
    YBlockPool::FlushThreadCache();
    std::vector<void*> freedThere;
    std::thread worker([&] {
        freedThere = TakeBlocks(pool, 10);
        for (void* b : freedThere) pool.Free(b);
        EXPECT_GE(pool.ThreadCachedCount(), 10);
    });
    worker.join();
    // Nothing is cached here, so the worker's returned blocks come first.
    const std::vector<void*> again = TakeBlocks(pool, 10);
    EXPECT_EQ(std::set<void*>(again.begin(), again.end()), std::set<void*>(freedThere.begin(), freedThere.end()));
    for (void* b : again) pool.Free(b);
    YBlockPool::FlushThreadCache();
}

TEST(YBlockPoolCache, ThreadsSharingAPoolNeverGetTheSameBlock) {
    YBlockPool& pool = CachedPool();
    constexpr int kThreads = 4;
    std::vector<std::vector<void*>> held(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&pool, &held, t] {
            for (int round = 0; round < 50; ++round) {
                std::vector<void*> blocks = TakeBlocks(pool, 100);
                for (size_t i = 0; i < blocks.size(); i += 2) pool.Free(blocks[i]);
            }
            held[static_cast<size_t>(t)] = TakeBlocks(pool, 500);
        });
    }
    for (std::thread& t : threads) t.join();
    std::set<void*> all;
    size_t total = 0;
    for (const auto& blocks : held) {
        all.insert(blocks.begin(), blocks.end());
        total += blocks.size();
    }
    EXPECT_EQ(all.size(), total);
}

}  // namespace
