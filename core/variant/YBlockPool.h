#pragma once
// Fixed-size block allocator for the many small records of settings trees
// (variant byte-block records, XML attribute entries, XML elements). Blocks
// are carved from large chunks and recycled through a stack of free block
// addresses (sized with the chunks, so a return never allocates), so taking
// and returning one costs a lock, an array access and an unlock, and no heap
// call once the pool has warmed up. The stack, unlike a list threaded
// through the free blocks, hands out a block without first reading it, so a
// tree built from blocks that went cold since their release does not wait
// on memory once per block.
//
// A pool that lives until the process ends may also keep a small cache of
// blocks per thread: a whole tree is built and torn down block by block, and
// moving blocks between the cache and the shared list in batches makes most
// takes and returns lock-free. The cache never holds more than a few dozen
// blocks per pool and goes back to the pool when its thread ends.
#include <cstdint>

#include <atomic>

class YBlockPool {
public:
    // A chunk's first blocks' worth of bytes hold the link to the previous
    // chunk; the first block lies this many block sizes into the chunk.
    static constexpr int64_t kChunkHeaderBlocks = 8;
    // Pools that may keep per-thread caches, and the blocks moved between a
    // thread's cache and the shared list at a time.
    static constexpr int32_t kMaxCachedPools = 8;
    static constexpr int32_t kCacheBatch = 32;

    // threadCache only for pools that are never destroyed: a thread's cache
    // may still hold their blocks when it ends.
    YBlockPool(int64_t blockSize, int64_t chunkSize, bool threadCache = false);
    ~YBlockPool();
    YBlockPool(const YBlockPool&) = delete;
    YBlockPool& operator=(const YBlockPool&) = delete;

    // An uninitialised block; the caller constructs what it holds.
    void* Allocate();
    // Returns a block; the last block this thread freed is the next one it
    // is handed.
    void Free(void* block);

    int64_t GetBlockSize() const { return blockSize_; }
    int64_t GetChunkSize() const { return chunkSize_; }
    // Blocks a chunk holds: whole blocks after the header blocks.
    int64_t BlocksPerChunk() const { return chunkSize_ / blockSize_ - kChunkHeaderBlocks; }
    int32_t ChunkCount() const;
    // Blocks of this pool in the calling thread's cache.
    int32_t ThreadCachedCount() const;
    // Hands the calling thread's cached blocks back to their pools (done
    // anyway when the thread ends).
    static void FlushThreadCache() noexcept;

private:
    // The lock is held only for a few pointer exchanges, so a waiter spins
    // briefly and then yields instead of sleeping in the system.
    void Lock() noexcept;
    void Unlock() noexcept { locked_.store(false, std::memory_order_release); }
    // Moves up to count blocks (at least one; the last is the first to hand
    // out) into out; returns how many.
    int32_t Take(void** out, int32_t count);
    // Puts count blocks back (the last of them is handed out first).
    void Give(void* const* blocks, int32_t count) noexcept;
    // Starts a chunk; the caller holds the lock.
    void AddChunk();

    uint8_t* chunks_ = nullptr;
    uint8_t* carve_ = nullptr;
    uint8_t* limit_ = nullptr;
    void** free_ = nullptr;
    int64_t freeCount_ = 0;
    int64_t freeCapacity_ = 0;
    std::atomic<bool> locked_{false};
    int64_t blockSize_;
    int64_t chunkSize_;
    int32_t cacheSlot_ = -1;
    int64_t chunkCount_ = 0;
};

// The process-wide pools. They live until the process ends (trees held by
// static objects may still return blocks while other statics are torn down).
YBlockPool& VariantBufferPool();   // 24-byte records in 4 KiB chunks
YBlockPool& SmallNodePool();       // 160-byte XML attribute entries in 1 MiB chunks
