/*
 * Checks the pool that lends out aligned scratch buffers and takes them back for reuse. Small
 * requests are rounded up to a size class with its own free list, and larger ones share a list
 * searched in order. Release clears the caller's pointer, so tests keep a second copy to recognise
 * a record when it returns. YScratchBufferHolder ties the same Get and Release to a scope, which
 * the exception and thread tests rely on.
 */
#include "core/containers/YScratchBufferPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "tests/support/AllocationCounter.h"

namespace {

// The low five address bits must be zero for a multiple of 32.
bool IsAligned32(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 31u) == 0; }

TEST(YScratchBufferPool, RequestsMapToTheirClass) {
    struct Case {
        int32_t request;
        int32_t sizeClass;
        int32_t size;
    };
    // Class sizes grow fourfold from 256 to 65536, and a request takes the first that holds it:
    // 1025 goes to 4096. A request for 0 still gets 256 bytes. Above 65536 the class is -1 and the
    // size is exactly what was asked for.
    const Case cases[] = {
        {0, 0, 256},       {1, 0, 256},        {256, 0, 256},          {257, 1, 1024},
        {1024, 1, 1024},   {1025, 2, 4096},    {16384, 3, 16384},      {16385, 4, 65536},
        {65536, 4, 65536}, {65537, -1, 65537}, {1000000, -1, 1000000},
    };
    YScratchBufferPool pool;
    for (const Case& c : cases) {
        YScratchBuffer* b = pool.Get(c.request);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->sizeClass, c.sizeClass) << c.request;
        EXPECT_EQ(b->size, c.size) << c.request;
        EXPECT_TRUE(IsAligned32(b->data)) << c.request;
        // A buffer in use is linked to no other.
        EXPECT_EQ(b->previous, nullptr);
        EXPECT_EQ(b->next, nullptr);
        static_cast<unsigned char*>(b->data)[c.size - 1] = 0xAB;  // whole block usable
        pool.Release(&b);
        EXPECT_EQ(b, nullptr);
    }
}

TEST(YScratchBufferPool, ReuseIsLastInFirstOut) {
    YScratchBufferPool pool;
    YScratchBuffer* a = pool.Get(1000);
    YScratchBuffer* b = pool.Get(1000);
    YScratchBuffer* keepA = a;
    YScratchBuffer* keepB = b;
    pool.Release(&a);
    pool.Release(&b);
    EXPECT_EQ(pool.FreeCount(1), 2);
    // b was released last, so it comes out first. Requests for 700 and 300 both belong to the
    // 1024-byte class and can reuse these buffers.
    EXPECT_EQ(pool.Get(700), keepB);
    EXPECT_EQ(pool.Get(300), keepA);
    EXPECT_EQ(pool.FreeCount(1), 0);
    pool.Release(&keepA);
    pool.Release(&keepB);
}

TEST(YScratchBufferPool, LargeRequestsTakeTheFirstThatFitsOrGrowTheLargest) {
    YScratchBufferPool pool;
    YScratchBuffer* small = pool.Get(100000);
    YScratchBuffer* big = pool.Get(200000);
    YScratchBuffer* smallRecord = small;
    YScratchBuffer* bigRecord = big;
    // Released big first, so the list reads 100000, 200000.
    pool.Release(&big);
    pool.Release(&small);

    // The head holds only 100000 bytes, so the search passes it and takes the second buffer.
    YScratchBuffer* fit = pool.Get(150000);
    EXPECT_EQ(fit, bigRecord);
    EXPECT_EQ(fit->size, 200000);
    pool.Release(&fit);  // list: 200000, 100000

    // The first fit wins, not the tightest: the 200000-byte head is taken although 100000 would
    // do.
    YScratchBuffer* head = pool.Get(80000);
    EXPECT_EQ(head, bigRecord);  // the head fits
    pool.Release(&head);

    static_cast<unsigned char*>(bigRecord->data)[199999] = 0x5A;
    // Neither free buffer is big enough, so the larger one is enlarged under the same record, and
    // the other stays as the only free one.
    YScratchBuffer* grown = pool.Get(300000);
    EXPECT_EQ(grown, bigRecord);
    EXPECT_EQ(grown->size, 300000);
    EXPECT_EQ(static_cast<unsigned char*>(grown->data)[199999], 0x5A);  // contents kept
    EXPECT_TRUE(IsAligned32(grown->data));
    EXPECT_EQ(pool.FreeCount(YScratchBufferPool::kLargeClass), 1);
    pool.Release(&grown);
    EXPECT_EQ(smallRecord->size, 100000);
}

TEST(YScratchBufferPool, ReleaseOfANullRecordDoesNothing) {
    YScratchBufferPool pool;
    YScratchBuffer* none = nullptr;
    // Two null forms are accepted: the address of a null pointer here, and a null address next.
    pool.Release(&none);
    pool.Release(nullptr);
    for (int32_t c = 0; c < YScratchBufferPool::kClassCount; ++c) EXPECT_EQ(pool.FreeCount(c), 0);
}

TEST(YScratchBufferPool, FreeAllLeavesHeldBuffersToTheirHolders) {
    YScratchBufferPool pool;
    YScratchBuffer* held = pool.Get(4000);
    YScratchBuffer* freed = pool.Get(4000);
    pool.Release(&freed);
    // Frees only what lies in the free lists. The held buffer is not there, so it stays usable and
    // can join the pool again later.
    pool.FreeAll();
    EXPECT_EQ(pool.FreeCount(2), 0);
    static_cast<unsigned char*>(held->data)[4095] = 1;  // still valid
    YScratchBuffer* keep = held;
    pool.Release(&held);
    EXPECT_EQ(pool.FreeCount(2), 1);
    YScratchBuffer* again = pool.Get(4096);
    EXPECT_EQ(again, keep);
    pool.Release(&again);
}

// The audio thread's rule: once every class it uses has been warmed up,
// taking and returning buffers never allocates.
TEST(YScratchBufferPool, WarmPoolAllocatesNothing) {
    YScratchBufferPool pool;
    const int32_t sizes[] = {64, 1024, 4000, 16384, 65536, 100000, 200000};
    // One block of processing: every buffer held at once, then a scoped one.
    auto block = [&pool, &sizes] {
        YScratchBuffer* held[std::size(sizes)];
        for (size_t i = 0; i < std::size(sizes); ++i) held[i] = pool.Get(sizes[i]);
        // By reference, so that Release clears the array entry itself and not a copy.
        for (YScratchBuffer*& b : held) pool.Release(&b);
        // Comes after the releases, so it reuses the 4096-byte buffer that served the request for
        // 4000.
        YScratchBufferHolder scoped(3000, pool);
        scoped.As<float>()[0] = 1.0f;
    };
    // Warm-up: the first block makes the buffers, and the large list
    // settles (a large buffer may grow once as requests find their order).
    block();
    // After the first block the large list reads 200000, 100000. The second block's request for
    // 100000 takes the head, so the one for 200000 must grow the other buffer. From then on both
    // hold 200000 and no order of requests in the block needs more memory.
    block();
    lh::test::AllocationCounter counter;
    for (int round = 0; round < 100; ++round) block();
    EXPECT_EQ(counter.Count(), 0);
}

TEST(YScratchBufferHolder, GivesTheBufferBackWhenAnExceptionLeaves) {
    YScratchBufferPool pool;
    YScratchBuffer* record = nullptr;
    try {
        YScratchBufferHolder holder(2000, pool);
        // Remembered outside the try block, because the holder is gone when the exception is
        // caught.
        record = holder.Record();
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(pool.FreeCount(2), 1);
    YScratchBuffer* again = pool.Get(2000);
    EXPECT_EQ(again, record);
    pool.Release(&again);
}

// Threads hammering classes and the large list: every buffer is held by
// one thread at a time (each writes its mark and finds it intact).
TEST(YScratchBufferPool, ThreadsNeverShareAHeldBuffer) {
    YScratchBufferPool pool;
    constexpr int kThreads = 6;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&pool, &failures, t] {
            const int32_t sizes[] = {200, 3000, 70000};
            for (int i = 0; i < 2000; ++i) {
                // The sum of round and thread number rotates the sizes, mixing two classes with
                // the large list across threads.
                YScratchBufferHolder holder(sizes[(i + t) % 3], pool);
                auto* words = holder.As<int32_t>();
                words[0] = t;
                words[1] = i;
                // Gives other threads a chance to run between writing the marks and checking them,
                // when a buffer lent twice would be overwritten.
                std::this_thread::yield();
                if (words[0] != t || words[1] != i) failures.fetch_add(1);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
