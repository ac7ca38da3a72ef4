/*
 * Hands out equal-sized blocks from three sources: a linked free list filled by single frees, an
 * array of addresses filled by runs, and fresh space carved from the newest chunk. Free blocks
 * store their link in their own first bytes, and chunks are chained the same way through their
 * headers. A spin lock guards this state, and the live count decides whether the chunks may be
 * released.
 */
#include "core/variant/YBlockPool.h"

#include <cstring>
#include <new>

#include "core/concurrency/YSpinWait.h"

// A free block must hold a pointer, hence the minimum of 8 bytes. A chunk needs room for at least
// nine blocks, because Carve takes the first one after the header without a check.
YBlockPool::YBlockPool(int64_t blockSize, int64_t chunkSize)
    : blockSize_(blockSize < 8 ? 8 : blockSize), chunkSize_(chunkSize) {}

YBlockPool::~YBlockPool() { ReleaseChunks(); }

void YBlockPool::ReleaseChunks() noexcept {
    ::operator delete(returned_);
    returned_ = nullptr;
    returnedCount_ = 0;
    returnedCapacity_ = 0;
    while (chunks_ != nullptr) {
        uint8_t* previous;
        // The link lies inside the chunk, so it is read before the chunk is freed.
        std::memcpy(&previous, chunks_, sizeof(previous));
        ::operator delete(chunks_);
        chunks_ = previous;
    }
    // Null for both makes the next Carve start a new chunk, as in a fresh pool.
    carve_ = nullptr;
    limit_ = nullptr;
    free_ = nullptr;
}

bool YBlockPool::ReleaseIfUnused() noexcept {
    Lock();
    const bool unused = liveBlocks_ == 0;
    if (unused) {
        ReleaseChunks();
    }
    Unlock();
    return unused;
}

void YBlockPool::Lock() noexcept {
    while (locked_.exchange(true, std::memory_order_acquire)) {
        // Waiters only read until the lock looks free, then retry the exchange, whose acquire
        // pairs with the release in Unlock.
        SpinUntil([this] { return !locked_.load(std::memory_order_relaxed); }, false);
    }
}

void* YBlockPool::Carve() {
    if (carve_ >= limit_) {
        auto* chunk = static_cast<uint8_t*>(::operator new(static_cast<size_t>(chunkSize_)));
        std::memcpy(chunk, &chunks_, sizeof(chunks_));
        chunks_ = chunk;
        carve_ = chunk + kChunkHeaderBlocks * blockSize_;
        // One past the last start at which a whole block fits. With 24-byte blocks in 4096 bytes,
        // starts run from 192 to 4056, which is 162 blocks.
        limit_ = chunk + chunkSize_ - blockSize_ + 1;
    }
    void* block = carve_;
    carve_ += blockSize_;
    return block;
}

namespace {

void* LinkOf(void* block) {
    void* next;
    std::memcpy(&next, block, sizeof(next));
    return next;
}

void SetLink(void* block, void* next) { std::memcpy(block, &next, sizeof(next)); }

}  // namespace

void* YBlockPool::Allocate() {
    Lock();
    // Single requests use the free list first and AllocateRun the array first, so runs tend to
    // stay together.
    if (free_ != nullptr) {
        void* block = free_;
        free_ = LinkOf(block);
        ++liveBlocks_;
        Unlock();
        return block;
    }
    if (returnedCount_ > 0) {
        void* block = returned_[--returnedCount_];
        ++liveBlocks_;
        Unlock();
        return block;
    }
    try {
        void* block = Carve();
        ++liveBlocks_;
        Unlock();
        return block;
    } catch (...) {
        Unlock();
        throw;
    }
}

void YBlockPool::AllocateRun(void** blocks, int32_t count) {
    Lock();
    int32_t taken = 0;
    while (taken < count && returnedCount_ > 0) {
        blocks[taken++] = returned_[--returnedCount_];
    }
    while (taken < count && free_ != nullptr) {
        blocks[taken] = free_;
        free_ = LinkOf(blocks[taken++]);
    }
    try {
        while (taken < count) {
            // The right side is evaluated first, so if Carve throws, taken still counts only
            // filled slots.
            blocks[taken++] = Carve();
        }
    } catch (...) {
        // Out of memory part way: what was taken goes back.
        for (int32_t i = 0; i < taken; ++i) {
            SetLink(blocks[i], free_);
            free_ = blocks[i];
        }
        Unlock();
        throw;
    }
    liveBlocks_ += count;
    Unlock();
}

bool YBlockPool::ReserveReturned(int64_t need) noexcept {
    if (need <= returnedCapacity_) {
        return true;
    }
    // Doubling keeps growth rare: a first need of 300 goes from 256 to 512. On failure the old
    // array stays as it was.
    int64_t capacity = returnedCapacity_ < 256 ? 256 : returnedCapacity_ * 2;
    while (capacity < need) capacity *= 2;
    auto* grown = static_cast<void**>(::operator new(static_cast<size_t>(capacity) * sizeof(void*), std::nothrow));
    if (grown == nullptr) {
        return false;
    }
    if (returnedCount_ > 0) {
        std::memcpy(grown, returned_, static_cast<size_t>(returnedCount_) * sizeof(void*));
    }
    ::operator delete(returned_);
    returned_ = grown;
    returnedCapacity_ = capacity;
    return true;
}

void YBlockPool::FreeRun(void* const* blocks, int32_t count) noexcept {
    if (count <= 0) {
        return;
    }
    Lock();
    if (ReserveReturned(returnedCount_ + count)) {
        for (int32_t i = 0; i < count; ++i) {
            returned_[returnedCount_++] = blocks[i];
        }
    } else {
        // No room for the addresses: the blocks join the free list instead.
        for (int32_t i = 0; i < count; ++i) {
            SetLink(blocks[i], free_);
            free_ = blocks[i];
        }
    }
    liveBlocks_ -= count;
    Unlock();
}

void YBlockPool::Free(void* block) {
    if (block == nullptr) {
        return;
    }
    Lock();
    SetLink(block, free_);
    free_ = block;
    --liveBlocks_;
    Unlock();
}

// Takes no lock, so call it while no other thread allocates or releases.
int32_t YBlockPool::ChunkCount() const {
    int32_t count = 0;
    for (void* chunk = chunks_; chunk != nullptr; ++count) {
        chunk = LinkOf(chunk);
    }
    return count;
}

YBlockPool& VariantBufferPool() {
    // A local Tag is a distinct type in each function, which gives each its own pool.
    struct Tag;
    return ProcessBlockPool<Tag>(24, 4096);
}

YBlockPool& SmallNodePool() {
    struct Tag;
    return ProcessBlockPool<Tag>(160, 1048576);
}
