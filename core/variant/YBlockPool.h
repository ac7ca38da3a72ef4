#pragma once
// Fixed-size block allocator for the many small records of settings trees
// (variant byte-block records, XML attribute entries, XML elements). Blocks
// are carved from large chunks and recycled through a free list, so taking
// and returning one costs a lock, a pointer exchange and an unlock, and no
// heap call once the pool has warmed up.
#include <cstdint>

#include <atomic>
#include <new>

class YBlockPool {
public:
    // A chunk's first blocks' worth of bytes hold the link to the previous
    // chunk; the first block lies this many block sizes into the chunk.
    static constexpr int64_t kChunkHeaderBlocks = 8;

    YBlockPool(int64_t blockSize, int64_t chunkSize);
    ~YBlockPool();
    YBlockPool(const YBlockPool&) = delete;
    YBlockPool& operator=(const YBlockPool&) = delete;

    // An uninitialised block; the caller constructs what it holds.
    void* Allocate();
    // Returns a block; the last freed block is the next one handed out.
    void Free(void* block);

    // Readers that build a whole tree, and tree teardowns, take and return
    // blocks in runs: a run costs one lock round trip, and runs are kept as
    // an array of addresses, so taking one never follows links through
    // blocks that are not in the cache.
    // Fills blocks with count blocks under one lock: returned runs first,
    // then the free list, then carving.
    void AllocateRun(void** blocks, int32_t count);
    // Gives back count blocks under one lock, as if each were freed in
    // turn: the last of them is the next handed out by a run. A tree torn
    // down in document order is thus rebuilt from blocks in one steady
    // direction through memory, which the processor fetches ahead.
    void FreeRun(void* const* blocks, int32_t count) noexcept;

    int64_t GetBlockSize() const { return blockSize_; }
    int64_t GetChunkSize() const { return chunkSize_; }
    // Blocks a chunk holds: whole blocks after the header blocks.
    int64_t BlocksPerChunk() const { return chunkSize_ / blockSize_ - kChunkHeaderBlocks; }
    int32_t ChunkCount() const;
    // Blocks handed out and not yet given back.
    int64_t LiveBlockCount() const { return liveBlocks_; }
    // Gives every chunk back to the system when no block is in use; the
    // pool stays usable (it carves new chunks when asked). False, and
    // nothing changes, while blocks are out.
    bool ReleaseIfUnused() noexcept;

private:
    // Carves one block, starting a chunk when the current one is used up.
    // Called with the lock held.
    void* Carve();
    // The lock is held only for a few pointer exchanges, so a waiter spins
    // briefly and then yields instead of sleeping in the system.
    void Lock() noexcept;
    void Unlock() noexcept { locked_.store(false, std::memory_order_release); }
    // Frees the chunks and the returned-blocks array. Called with the lock
    // held or from the destructor.
    void ReleaseChunks() noexcept;

    // Grows the array of returned blocks to hold at least need; false when
    // memory runs out.
    bool ReserveReturned(int64_t need) noexcept;

    uint8_t* chunks_ = nullptr;
    uint8_t* carve_ = nullptr;
    uint8_t* limit_ = nullptr;
    void* free_ = nullptr;
    // Blocks returned in runs, the next to hand out last.
    void** returned_ = nullptr;
    int64_t returnedCount_ = 0;
    int64_t returnedCapacity_ = 0;
    int64_t liveBlocks_ = 0;
    std::atomic<bool> locked_{false};
    int64_t blockSize_;
    int64_t chunkSize_;
};

// Gives a process-wide pool's chunks back when the library is unloaded
// (a host closing the plug-in) or the process ends, if all its blocks are
// back by then; see ProcessBlockPool.
class YBlockPoolRelease {
public:
    explicit YBlockPoolRelease(YBlockPool& pool) : pool_(pool) {}
    ~YBlockPoolRelease() { pool_.ReleaseIfUnused(); }
    YBlockPoolRelease(const YBlockPoolRelease&) = delete;
    YBlockPoolRelease& operator=(const YBlockPoolRelease&) = delete;

private:
    YBlockPool& pool_;
};

// A process-wide pool, one per Tag type. The pool object lives in static
// storage and is never destroyed, so trees held by static objects may still
// return blocks while other statics are torn down; its chunks go back to
// the system at unload when nothing holds a block any more (an immortal
// pool would leave its chunks behind at every unload of the library).
template <typename Tag>
YBlockPool& ProcessBlockPool(int64_t blockSize, int64_t chunkSize) {
    alignas(YBlockPool) static unsigned char storage[sizeof(YBlockPool)];
    static YBlockPool* pool = new (storage) YBlockPool(blockSize, chunkSize);
    static YBlockPoolRelease release(*pool);
    return *pool;
}

// The process-wide pools.
YBlockPool& VariantBufferPool();  // 24-byte records in 4 KiB chunks
YBlockPool& SmallNodePool();      // 160-byte XML attribute entries in 1 MiB chunks
