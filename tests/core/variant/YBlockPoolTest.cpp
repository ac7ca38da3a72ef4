// The block pools under load: blocks come back in the order they were freed,
// a return never touches the heap, and threads sharing a pool never get the
// same block.
#include "core/variant/YBlockPool.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "tests/support/AllocationCounter.h"

namespace {

std::vector<void*> TakeBlocks(YBlockPool& pool, int count) {
    std::vector<void*> blocks;
    for (int i = 0; i < count; ++i) blocks.push_back(pool.Allocate());
    return blocks;
}

TEST(YBlockPoolUse, HandsBackTheLastFreedFirstAcrossChunks) {
    YBlockPool pool(24, 4096);
    const int count = 3 * static_cast<int>(pool.BlocksPerChunk()) + 7;
    std::vector<void*> blocks = TakeBlocks(pool, count);
    EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
    EXPECT_EQ(pool.ChunkCount(), 4);
    for (void* b : blocks) pool.Free(b);
    for (int i = count - 1; i >= 0; --i) {
        ASSERT_EQ(pool.Allocate(), blocks[static_cast<size_t>(i)]) << i;
    }
    EXPECT_EQ(pool.ChunkCount(), 4);
}

TEST(YBlockPoolUse, FreeNeverAllocates) {
    YBlockPool pool(24, 4096);
    std::vector<void*> blocks = TakeBlocks(pool, 1000);
    lh::test::AllocationCounter counter;
    for (void* b : blocks) pool.Free(b);
    EXPECT_EQ(counter.Count(), 0);
}

TEST(YBlockPoolUse, ThreadsSharingAPoolNeverGetTheSameBlock) {
    YBlockPool pool(24, 4096);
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
