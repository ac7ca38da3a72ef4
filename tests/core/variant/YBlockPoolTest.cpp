// The block pools under load: blocks come back in the order they were freed,
// runs of blocks are taken and returned in order, a return never touches the
// heap, and threads sharing a pool never get the same block.
#include "core/variant/YBlockPool.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "tests/support/AllocationCounter.h"

namespace {

// Takes blocks one at a time; the vector keeps the order in which the pool handed them out, which
// the order checks rely on.
std::vector<void*> TakeBlocks(YBlockPool& pool, int count) {
    std::vector<void*> blocks;
    for (int i = 0; i < count; ++i) blocks.push_back(pool.Allocate());
    return blocks;
}

TEST(YBlockPoolUse, HandsBackTheLastFreedFirstAcrossChunks) {
    YBlockPool pool(24, 4096);
    // Three full chunks and 7 more blocks force a fourth chunk, so the free order is tested across
    // chunk borders.
    const int count = 3 * static_cast<int>(pool.BlocksPerChunk()) + 7;
    std::vector<void*> blocks = TakeBlocks(pool, count);
    EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
    EXPECT_EQ(pool.ChunkCount(), 4);
    for (void* b : blocks) pool.Free(b);
    // Walking down from the last index expects the block freed last to come first. The chunk count
    // checked afterwards shows that reuse needed no new chunk.
    for (int i = count - 1; i >= 0; --i) {
        ASSERT_EQ(pool.Allocate(), blocks[static_cast<size_t>(i)]) << i;
    }
    EXPECT_EQ(pool.ChunkCount(), 4);
}

TEST(YBlockPoolUse, FreeNeverAllocates) {
    YBlockPool pool(24, 4096);
    std::vector<void*> blocks = TakeBlocks(pool, 1000);
    // The counter starts after the blocks and their vector have been allocated, so it sees nothing
    // but the frees.
    lh::test::AllocationCounter counter;
    for (void* b : blocks) pool.Free(b);
    EXPECT_EQ(counter.Count(), 0);
}

std::vector<void*> TakeRun(YBlockPool& pool, int count) {
    // The vector gets its full size first because AllocateRun writes count pointers straight into
    // its storage.
    std::vector<void*> blocks(static_cast<size_t>(count));
    pool.AllocateRun(blocks.data(), count);
    return blocks;
}

TEST(YBlockPoolRuns, TakeReturnedRunsThenFreedBlocksThenCarveAcrossChunks) {
    YBlockPool pool(24, 4096);
    const std::vector<void*> singles = TakeBlocks(pool, 3);
    const std::vector<void*> run = TakeBlocks(pool, 2);
    for (void* b : singles) pool.Free(b);
    pool.FreeRun(run.data(), 2);
    // Five blocks are waiting to be reused, so N + 3 must be carved anew, N being the blocks per
    // chunk. The first chunk has N - 5 left, and the other 8 come from a second one.
    const int count = 5 + static_cast<int>(pool.BlocksPerChunk()) + 3;
    const std::vector<void*> taken = TakeRun(pool, count);
    const std::vector<void*> firstFive(taken.begin(), taken.begin() + 5);
    // The run goes out before the single blocks, and each group comes back last in, first out.
    EXPECT_EQ(firstFive, (std::vector<void*>{run[1], run[0], singles[2], singles[1], singles[0]}));
    EXPECT_EQ(std::set<void*>(taken.begin(), taken.end()).size(), taken.size());
    EXPECT_EQ(pool.ChunkCount(), 2);
}

TEST(YBlockPoolRuns, SingleTakesPreferBlocksFreedOneAtATime) {
    YBlockPool pool(24, 4096);
    const std::vector<void*> blocks = TakeBlocks(pool, 4);
    pool.FreeRun(blocks.data(), 3);
    pool.Free(blocks[3]);
    // Block 3 was freed alone and comes first. After it the single takes fall back on the returned
    // run, from its end.
    EXPECT_EQ(TakeBlocks(pool, 4), (std::vector<void*>{blocks[3], blocks[2], blocks[1], blocks[0]}));
}

TEST(YBlockPoolRuns, ReturningARunAfterWarmUpNeverAllocates) {
    YBlockPool pool(24, 4096);
    std::vector<void*> blocks = TakeRun(pool, 500);
    // This first round is the warm-up; only the second return is counted. Returning a run of zero
    // blocks must be accepted and must not allocate either.
    pool.FreeRun(blocks.data(), 500);
    pool.AllocateRun(blocks.data(), 500);
    lh::test::AllocationCounter counter;
    pool.FreeRun(blocks.data(), 500);
    pool.FreeRun(blocks.data(), 0);
    EXPECT_EQ(counter.Count(), 0);
}

TEST(YBlockPoolUse, ThreadsSharingAPoolNeverGetTheSameBlock) {
    YBlockPool pool(24, 4096);
    constexpr int kThreads = 4;
    // Sized before any thread starts, so each thread writes its own element without a lock and the
    // outer vector never moves.
    std::vector<std::vector<void*>> held(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&pool, &held, t] {
            for (int round = 0; round < 50; ++round) {
                std::vector<void*> blocks = TakeBlocks(pool, 100);
                // Only every second block is freed, so 50 blocks per round stay out. Reused and
                // newly carved blocks are thus mixed among the threads.
                for (size_t i = 0; i < blocks.size(); i += 2) pool.Free(blocks[i]);
                // Runs taken and given back whole between the single blocks.
                const std::vector<void*> run = TakeRun(pool, 16);
                pool.FreeRun(run.data(), 16);
            }
            held[static_cast<size_t>(t)] = TakeBlocks(pool, 500);
        });
    }
    // All threads must have ended before held is read. The four sets of 500 must then make 2000
    // different blocks; a block given out twice would make the set smaller than the total.
    for (std::thread& t : threads) t.join();
    std::set<void*> all;
    size_t total = 0;
    for (const auto& blocks : held) {
        all.insert(blocks.begin(), blocks.end());
        total += blocks.size();
    }
    EXPECT_EQ(all.size(), total);
}

// A process-wide pool gives its chunks back at unload only when every block
// is back: single blocks and runs count alike, and a released pool still
// hands out blocks.
TEST(YBlockPoolUse, ChunksGoBackOnlyWhenNoBlockIsOut) {
    YBlockPool pool(24, 4096);
    std::vector<void*> blocks = TakeBlocks(pool, 300);
    const std::vector<void*> run = TakeRun(pool, 40);
    EXPECT_EQ(pool.LiveBlockCount(), 340);
    EXPECT_FALSE(pool.ReleaseIfUnused());
    for (void* block : blocks) pool.Free(block);
    // The 300 single blocks are back, but the 40 of the run still keep every chunk in place.
    EXPECT_FALSE(pool.ReleaseIfUnused());
    EXPECT_GT(pool.ChunkCount(), 1);
    pool.FreeRun(run.data(), 40);
    EXPECT_EQ(pool.LiveBlockCount(), 0);
    EXPECT_TRUE(pool.ReleaseIfUnused());
    EXPECT_EQ(pool.ChunkCount(), 0);
    void* again = pool.Allocate();
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(pool.ChunkCount(), 1);
    pool.Free(again);
}

}  // namespace
