#pragma once
// The audio thread's work memory: 32-byte aligned buffers handed out and
// taken back without heap traffic once warmed up. Requests up to 64 KiB are
// served from five size classes (256 * 4^c bytes), each with its own free
// list and lock, so threads using different sizes never contend; larger
// requests share one list of buffers that grow on demand. Every buffer is
// kept for reuse, most recently released first, until FreeAll.
#include <cstdint>

#include "platform/Locks.h"

struct YScratchBuffer {
    YScratchBuffer* previous = nullptr;  // free-list links, null while held
    YScratchBuffer* next = nullptr;
    void* data = nullptr;   // 32-byte aligned block
    int32_t sizeClass = 0;  // 0 to 4, or kLargeClass
    int32_t size = 0;       // block size in bytes

    template <typename T>
    T* As() const {
        return static_cast<T*>(data);
    }
};

class YScratchBufferPool {
public:
    static constexpr int32_t kClassCount = 5;
    static constexpr int32_t kSmallestBlock = 256;
    static constexpr int32_t kLargestClassBlock = 65536;
    static constexpr int32_t kLargeClass = -1;

    YScratchBufferPool() = default;
    YScratchBufferPool(const YScratchBufferPool&) = delete;
    YScratchBufferPool& operator=(const YScratchBufferPool&) = delete;
    // Frees the buffers on the free lists; held buffers are their holders'.
    ~YScratchBufferPool();

    // A buffer of at least n bytes with undefined contents; never null.
    // Throws std::bad_alloc when a new block cannot be had.
    YScratchBuffer* Get(int32_t n);
    // Puts *holder back on its list; a null record is ignored. Never throws.
    void Release(YScratchBuffer** holder) noexcept;
    // Frees every buffer on a free list.
    void FreeAll();

    // Free buffers of a class (kLargeClass for the large list).
    int32_t FreeCount(int32_t sizeClass);

    static int32_t ClassBlockSize(int32_t sizeClass) { return kSmallestBlock << (2 * sizeClass); }
    // The class serving a request of n bytes (n up to kLargestClassBlock).
    static int32_t ClassOf(int32_t n);

    // The process-wide pool.
    static YScratchBufferPool& Shared();

private:
    struct FreeList {
        YScratchBuffer* head = nullptr;
        YScratchBuffer* tail = nullptr;
        int32_t count = 0;
        // The platform's section, not YCriticalSection: containers sit
        // below the framework's lock classes, which use them.
        lh::platform::CriticalSection lock;
    };

    FreeList& ListOf(int32_t sizeClass) { return sizeClass < 0 ? lists_[kClassCount] : lists_[sizeClass]; }
    YScratchBuffer* GetFromClass(int32_t sizeClass);
    YScratchBuffer* GetLarge(int32_t n);
    static YScratchBuffer* NewRecord(int32_t sizeClass, int32_t size);
    static void Unlink(FreeList& list, YScratchBuffer* record);
    static void ClearList(FreeList& list);

    FreeList lists_[kClassCount + 1];  // the classes, then the large list
};

// Holds a buffer for a scope and gives it back when the scope ends, also
// when an exception leaves it.
class YScratchBufferHolder {
public:
    explicit YScratchBufferHolder(int32_t n, YScratchBufferPool& pool = YScratchBufferPool::Shared())
        : pool_(&pool), record_(pool.Get(n)) {}
    ~YScratchBufferHolder() { pool_->Release(&record_); }
    YScratchBufferHolder(const YScratchBufferHolder&) = delete;
    YScratchBufferHolder& operator=(const YScratchBufferHolder&) = delete;

    YScratchBuffer* Record() const { return record_; }
    template <typename T>
    T* As() const {
        return record_->As<T>();
    }

private:
    YScratchBufferPool* pool_;
    YScratchBuffer* record_;
};
