/*
 * Recycles aligned work buffers through doubly linked free lists, one per size class and one for
 * large blocks. A record is either held or on a list: the Get functions unlink it or create it,
 * and Release pushes it at the head of the list chosen by its sizeClass, so a holder must leave
 * that field alone. Each list changes only under its own lock, which Unlink expects its caller to
 * hold.
 */
#include "core/containers/YScratchBufferPool.h"

#include <new>

#include "platform/AlignedMemory.h"

namespace {

constexpr size_t kScratchAlignment = 32;

}  // namespace

YScratchBufferPool::~YScratchBufferPool() { FreeAll(); }

// A request of 1000 bytes gets class 1 (1024 bytes) and 1025 gets class 2 (4096). Zero or less
// gives class 0. The search stops at the last class even if that is too small, so Get diverts
// larger requests first.
int32_t YScratchBufferPool::ClassOf(int32_t n) {
    int32_t c = 0;
    while (c < kClassCount - 1 && ClassBlockSize(c) < n) ++c;
    return c;
}

YScratchBuffer* YScratchBufferPool::NewRecord(int32_t sizeClass, int32_t size) {
    void* block = lh::platform::AlignedAllocate(static_cast<size_t>(size), kScratchAlignment);
    if (block == nullptr) throw std::bad_alloc();
    // The non-throwing form leaves a chance to free the block when the record cannot be had;
    // otherwise it would leak.
    auto* record = new (std::nothrow) YScratchBuffer;
    if (record == nullptr) {
        lh::platform::AlignedFree(block);
        throw std::bad_alloc();
    }
    record->data = block;
    record->sizeClass = sizeClass;
    record->size = size;
    return record;
}

void YScratchBufferPool::Unlink(FreeList& list, YScratchBuffer* record) {
    if (record->previous != nullptr) {
        record->previous->next = record->next;
    } else {
        list.head = record->next;
    }
    if (record->next != nullptr) {
        record->next->previous = record->previous;
    } else {
        list.tail = record->previous;
    }
    record->previous = nullptr;
    record->next = nullptr;
    --list.count;
}

YScratchBuffer* YScratchBufferPool::Get(int32_t n) {
    if (n > kLargestClassBlock) return GetLarge(n);
    return GetFromClass(ClassOf(n));
}

YScratchBuffer* YScratchBufferPool::GetFromClass(int32_t sizeClass) {
    FreeList& list = lists_[sizeClass];
    {
        // The guard's scope ends before NewRecord, so a slow allocation does not hold up other
        // users of this class.
        lh::platform::CriticalSectionGuard guard(list.lock);
        if (YScratchBuffer* record = list.head) {
            Unlink(list, record);
            return record;
        }
    }
    // A new block needs no lock: nobody else knows the record yet.
    return NewRecord(sizeClass, ClassBlockSize(sizeClass));
}

// Takes the first fit, not the best. With free blocks of 100000 and 300000 bytes, a request for
// 200000 takes the larger, and one for 400000 grows it to 400000. The lock is held during the
// growth because the record is still on the list.
YScratchBuffer* YScratchBufferPool::GetLarge(int32_t n) {
    FreeList& list = lists_[kClassCount];
    lh::platform::CriticalSectionGuard guard(list.lock);
    if (list.head == nullptr) return NewRecord(kLargeClass, n);
    YScratchBuffer* largest = list.head;
    for (YScratchBuffer* record = list.head; record != nullptr; record = record->next) {
        if (record->size >= n) {
            Unlink(list, record);
            return record;
        }
        if (record->size > largest->size) largest = record;
    }
    // Nothing fits: the largest grows, keeping its contents. When that
    // fails it stays on the list unchanged.
    void* grown = lh::platform::AlignedReallocate(largest->data, static_cast<size_t>(n), kScratchAlignment);
    if (grown == nullptr) throw std::bad_alloc();
    Unlink(list, largest);
    largest->data = grown;
    largest->size = n;
    return largest;
}

void YScratchBufferPool::Release(YScratchBuffer** holder) noexcept {
    // The holder is nulled at the end, so a repeated call through it does nothing. Another copy of
    // the pointer stays set and must not be released again.
    if (holder == nullptr || *holder == nullptr) return;
    YScratchBuffer* record = *holder;
    FreeList& list = ListOf(record->sizeClass);
    list.lock.Enter();
    record->previous = nullptr;
    record->next = list.head;
    if (list.head != nullptr) {
        list.head->previous = record;
    } else {
        list.tail = record;
    }
    list.head = record;
    ++list.count;
    list.lock.Leave();
    *holder = nullptr;
}

void YScratchBufferPool::ClearList(FreeList& list) {
    lh::platform::CriticalSectionGuard guard(list.lock);
    YScratchBuffer* record = list.head;
    while (record != nullptr) {
        // Read before the record is deleted, as the link goes with it.
        YScratchBuffer* next = record->next;
        lh::platform::AlignedFree(record->data);
        delete record;
        record = next;
    }
    list.head = nullptr;
    list.tail = nullptr;
    list.count = 0;
}

void YScratchBufferPool::FreeAll() {
    for (FreeList& list : lists_) ClearList(list);
}

// The count is a snapshot that other threads may change once the lock is left.
int32_t YScratchBufferPool::FreeCount(int32_t sizeClass) {
    FreeList& list = ListOf(sizeClass);
    lh::platform::CriticalSectionGuard guard(list.lock);
    return list.count;
}

YScratchBufferPool& YScratchBufferPool::Shared() {
    static YScratchBufferPool pool;
    return pool;
}
