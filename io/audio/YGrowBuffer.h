#pragma once
// A growable block of plain values for decoded samples and raw file bytes.
// Unlike YArray it leaves new elements unset: the readers overwrite every one
// at once, and clearing megabytes first would cost more than the decode.
#include <cstdint>
#include <type_traits>

#include "io/audio/AudioFileLimits.h"
#include "platform/AlignedMemory.h"

template <typename T>
class YGrowBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    YGrowBuffer() = default;
    ~YGrowBuffer() { Free(); }
    YGrowBuffer(const YGrowBuffer&) = delete;
    YGrowBuffer& operator=(const YGrowBuffer&) = delete;
    YGrowBuffer(YGrowBuffer&& other) noexcept : data_(other.data_), count_(other.count_), capacity_(other.capacity_) {
        other.data_ = nullptr;
        other.count_ = other.capacity_ = 0;
    }

    T* Data() { return data_; }
    const T* Data() const { return data_; }
    int64_t GetCount() const { return count_; }

    // Makes room for n more elements and returns the first of them; the
    // block grows by at least half its size so appends stay linear.
    T* Extend(int64_t n) {
        const int64_t need = count_ + n;
        if (need > capacity_) {
            Grow(need > capacity_ + capacity_ / 2 ? need : capacity_ + capacity_ / 2);
        }
        T* first = data_ + count_;
        count_ = need;
        return first;
    }
    // Exactly n elements, unset.
    T* SetCount(int64_t n) {
        count_ = 0;
        return Extend(n);
    }
    // Room for capacity elements without changing the count.
    void Reserve(int64_t capacity) {
        if (capacity > capacity_) {
            Grow(capacity);
        }
    }
    void Free() {
        lh::platform::AlignedFree(data_);
        data_ = nullptr;
        count_ = capacity_ = 0;
    }

private:
    void Grow(int64_t capacity) {
        void* block = lh::platform::AlignedReallocate(data_, static_cast<size_t>(capacity) * sizeof(T));
        if (block == nullptr) {
            ThrowOutOfMemory();
        }
        data_ = static_cast<T*>(block);
        capacity_ = capacity;
    }

    T* data_ = nullptr;
    int64_t count_ = 0;
    int64_t capacity_ = 0;
};
