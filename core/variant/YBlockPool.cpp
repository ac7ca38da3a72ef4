#include "core/variant/YBlockPool.h"

#include <cstring>
#include <new>

#include "core/concurrency/YSpinWait.h"

YBlockPool::YBlockPool(int64_t blockSize, int64_t chunkSize)
    : blockSize_(blockSize < 8 ? 8 : blockSize), chunkSize_(chunkSize) {}

YBlockPool::~YBlockPool() {
    while (chunks_ != nullptr) {
        uint8_t* previous;
        std::memcpy(&previous, chunks_, sizeof(previous));
        ::operator delete(chunks_);
        chunks_ = previous;
    }
}

void YBlockPool::Lock() noexcept {
    while (locked_.exchange(true, std::memory_order_acquire)) {
        SpinUntil([this] { return !locked_.load(std::memory_order_relaxed); }, false);
    }
}

void* YBlockPool::Allocate() {
    Lock();
    if (free_ != nullptr) {
        void* block = free_;
        std::memcpy(&free_, block, sizeof(free_));
        Unlock();
        return block;
    }
    if (carve_ >= limit_) {
        uint8_t* chunk = nullptr;
        try {
            chunk = static_cast<uint8_t*>(::operator new(static_cast<size_t>(chunkSize_)));
        } catch (...) {
            Unlock();
            throw;
        }
        std::memcpy(chunk, &chunks_, sizeof(chunks_));
        chunks_ = chunk;
        carve_ = chunk + kChunkHeaderBlocks * blockSize_;
        limit_ = chunk + chunkSize_ - blockSize_ + 1;
    }
    void* block = carve_;
    carve_ += blockSize_;
    Unlock();
    return block;
}

void YBlockPool::Free(void* block) {
    if (block == nullptr) {
        return;
    }
    Lock();
    std::memcpy(block, &free_, sizeof(free_));
    free_ = block;
    Unlock();
}

int32_t YBlockPool::ChunkCount() const {
    int32_t count = 0;
    for (uint8_t* chunk = chunks_; chunk != nullptr; ++count) {
        std::memcpy(&chunk, chunk, sizeof(chunk));
    }
    return count;
}

YBlockPool& VariantBufferPool() {
    static auto* pool = new YBlockPool(24, 4096);
    return *pool;
}

YBlockPool& SmallNodePool() {
    static auto* pool = new YBlockPool(160, 1048576);
    return *pool;
}
