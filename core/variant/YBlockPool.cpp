#include "core/variant/YBlockPool.h"

#include <cstring>
#include <new>

#include "core/concurrency/YSpinWait.h"

namespace {

constexpr int32_t kCacheSize = 2 * YBlockPool::kCacheBatch;

struct CacheSlot {
    void* blocks[kCacheSize];
    int32_t count;
};

// Plain data, so a block freed while the thread's statics are torn down
// still finds it; the state says whether the cache may be used.
enum : int8_t { kCacheUnused = 0, kCacheLive = 1, kCacheGone = 2 };
thread_local CacheSlot tSlots[YBlockPool::kMaxCachedPools];
thread_local int8_t tCacheState = kCacheUnused;

YBlockPool* gCachedPools[YBlockPool::kMaxCachedPools];
std::atomic<int32_t> gNextSlot{0};

// Its destructor runs when the thread ends and gives the cache back.
struct CacheOwner {
    bool touched = false;
    ~CacheOwner() {
        YBlockPool::FlushThreadCache();
        tCacheState = kCacheGone;
    }
};
thread_local CacheOwner tCacheOwner;

bool ThreadCacheUsable() {
    if (tCacheState == kCacheLive) {
        return true;
    }
    if (tCacheState == kCacheGone) {
        return false;
    }
    tCacheOwner.touched = true;
    tCacheState = kCacheLive;
    return true;
}

}  // namespace

YBlockPool::YBlockPool(int64_t blockSize, int64_t chunkSize, bool threadCache)
    : blockSize_(blockSize < 8 ? 8 : blockSize), chunkSize_(chunkSize) {
    if (threadCache) {
        const int32_t slot = gNextSlot.fetch_add(1, std::memory_order_relaxed);
        if (slot < kMaxCachedPools) {
            gCachedPools[slot] = this;
            cacheSlot_ = slot;
        }
    }
}

YBlockPool::~YBlockPool() {
    while (chunks_ != nullptr) {
        uint8_t* previous;
        std::memcpy(&previous, chunks_, sizeof(previous));
        ::operator delete(chunks_);
        chunks_ = previous;
    }
    delete[] free_;
}

void YBlockPool::Lock() noexcept {
    while (locked_.exchange(true, std::memory_order_acquire)) {
        SpinUntil([this] { return !locked_.load(std::memory_order_relaxed); }, false);
    }
}

void YBlockPool::AddChunk() {
    // The free stack must hold every block the pool owns, so that returning
    // one never allocates; it grows with the chunks.
    const int64_t needed = (chunkCount_ + 1) * BlocksPerChunk();
    if (needed > freeCapacity_) {
        const int64_t capacity = needed > 2 * freeCapacity_ ? needed : 2 * freeCapacity_;
        auto** stack = new void*[static_cast<size_t>(capacity)];
        if (freeCount_ > 0) {
            std::memcpy(stack, free_, static_cast<size_t>(freeCount_) * sizeof(void*));
        }
        delete[] free_;
        free_ = stack;
        freeCapacity_ = capacity;
    }
    auto* chunk = static_cast<uint8_t*>(::operator new(static_cast<size_t>(chunkSize_)));
    std::memcpy(chunk, &chunks_, sizeof(chunks_));
    chunks_ = chunk;
    ++chunkCount_;
    carve_ = chunk + kChunkHeaderBlocks * blockSize_;
    limit_ = chunk + chunkSize_ - blockSize_ + 1;
}

int32_t YBlockPool::Take(void** out, int32_t count) {
    Lock();
    if (freeCount_ == 0 && carve_ >= limit_) {
        try {
            AddChunk();
        } catch (...) {
            Unlock();
            throw;
        }
    }
    int32_t taken = 0;
    if (freeCount_ > 0) {
        // The top of the stack goes last, to be handed out first.
        taken = static_cast<int32_t>(freeCount_ < count ? freeCount_ : count);
        freeCount_ -= taken;
        std::memcpy(out, free_ + freeCount_, static_cast<size_t>(taken) * sizeof(void*));
    } else {
        // Fresh blocks go out in address order.
        for (; taken < count && carve_ < limit_; ++taken) {
            out[count - 1 - taken] = carve_;
            carve_ += blockSize_;
        }
        if (taken < count) {
            std::memmove(out, out + count - taken, static_cast<size_t>(taken) * sizeof(void*));
        }
    }
    Unlock();
    return taken;
}

void YBlockPool::Give(void* const* blocks, int32_t count) noexcept {
    Lock();
    std::memcpy(free_ + freeCount_, blocks, static_cast<size_t>(count) * sizeof(void*));
    freeCount_ += count;
    Unlock();
}

void* YBlockPool::Allocate() {
    if (cacheSlot_ < 0 || !ThreadCacheUsable()) {
        void* block = nullptr;
        Take(&block, 1);
        return block;
    }
    CacheSlot& slot = tSlots[cacheSlot_];
    if (slot.count == 0) {
        slot.count = Take(slot.blocks, kCacheBatch);
    }
    return slot.blocks[--slot.count];
}

void YBlockPool::Free(void* block) {
    if (block == nullptr) {
        return;
    }
    if (cacheSlot_ < 0 || !ThreadCacheUsable()) {
        Give(&block, 1);
        return;
    }
    CacheSlot& slot = tSlots[cacheSlot_];
    if (slot.count == kCacheSize) {
        // The oldest half goes back; the blocks freed last stay at hand.
        Give(slot.blocks, kCacheBatch);
        std::memmove(slot.blocks, slot.blocks + kCacheBatch, (kCacheSize - kCacheBatch) * sizeof(void*));
        slot.count = kCacheSize - kCacheBatch;
    }
    slot.blocks[slot.count++] = block;
}

int32_t YBlockPool::ChunkCount() const {
    int32_t count = 0;
    for (uint8_t* chunk = chunks_; chunk != nullptr; ++count) {
        std::memcpy(&chunk, chunk, sizeof(chunk));
    }
    return count;
}

int32_t YBlockPool::ThreadCachedCount() const {
    return cacheSlot_ < 0 ? 0 : tSlots[cacheSlot_].count;
}

void YBlockPool::FlushThreadCache() noexcept {
    const int32_t pools = gNextSlot.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < pools && i < kMaxCachedPools; ++i) {
        CacheSlot& slot = tSlots[i];
        if (slot.count > 0) {
            gCachedPools[i]->Give(slot.blocks, slot.count);
            slot.count = 0;
        }
    }
}

YBlockPool& VariantBufferPool() {
    static auto* pool = new YBlockPool(24, 4096, true);
    return *pool;
}

YBlockPool& SmallNodePool() {
    static auto* pool = new YBlockPool(160, 1048576, true);
    return *pool;
}
