#pragma once
// The framework's dynamic array: up to N elements live inside the object, so
// short lists never touch the heap; beyond that a heap block grows by powers
// of two. Elements are relocated bitwise (memmove/realloc), never by copy or
// move construction, so T must be a type whose state moves with its bytes:
// plain records, pointers, YString (its inline text holds no pointer to
// itself) and YArray itself (the inline data pointer is not stored, so an
// array of inline arrays needs no fix-up when the outer block moves).
//
// Heap blocks come from the general heap (YArrayPlain) or are 32-byte
// aligned for arrays that vector kernels read (YArrayAligned).
#include "core/errors/YException.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

struct YArrayPlain {
    static void* Allocate(size_t bytes) { return std::malloc(bytes); }
    static void* Reallocate(void* block, size_t bytes) { return std::realloc(block, bytes); }
    static void Free(void* block) noexcept { std::free(block); }
};

struct YArrayAligned {
    static void* Allocate(size_t bytes);
    // Every byte zero; large blocks are not written (see AlignedAllocateZeroed).
    static void* AllocateZeroed(size_t bytes);
    static void* Reallocate(void* block, size_t bytes);
    static void Free(void* block) noexcept;
};

namespace lh::detail {

// Smallest power of two not below c (0 for 0); throws beyond 2^30.
int32_t ArrayPowerOfTwo(int32_t c);
[[noreturn]] void ThrowIndexOutOfRange();

template <typename T, int N>
struct ArrayInline {
    alignas(T) unsigned char bytes[N * sizeof(T)];
    T* Get() { return reinterpret_cast<T*>(bytes); }
    const T* Get() const { return reinterpret_cast<const T*>(bytes); }
};

template <typename T>
struct ArrayInline<T, 0> {
    T* Get() { return nullptr; }
    const T* Get() const { return nullptr; }
};

}  // namespace lh::detail

template <typename T, int N = 0, typename Heap = YArrayPlain>
class YArray {
    static_assert(N >= 0);

public:
    YArray() noexcept = default;
    YArray(const YArray& other) { Assign(other); }
    YArray(YArray&& other) noexcept { TakeFrom(other); }
    YArray& operator=(const YArray& other) {
        if (&other != this) {
            Assign(other);
        }
        return *this;
    }
    YArray& operator=(YArray&& other) noexcept {
        if (&other != this) {
            Free();
            TakeFrom(other);
        }
        return *this;
    }
    ~YArray() { Free(); }

    int32_t GetCount() const { return count_; }
    int32_t GetCapacity() const { return capacity_; }
    bool IsEmpty() const { return count_ == 0; }
    // True while the elements live inside the object.
    bool IsInline() const { return capacity_ >= 1 && capacity_ <= N; }

    // Element 0, or null when the array has no storage.
    T* Data() { return capacity_ == 0 ? nullptr : Elements(); }
    const T* Data() const { return capacity_ == 0 ? nullptr : Elements(); }
    T& operator[](int32_t index) { return Elements()[index]; }
    const T& operator[](int32_t index) const { return Elements()[index]; }
    T* begin() { return Elements(); }
    T* end() { return Elements() + count_; }
    const T* begin() const { return Elements(); }
    const T* end() const { return Elements() + count_; }

    // Sets the capacity to exactly n (never below the count), moving the
    // elements between inline and heap storage.
    void SetCapacity(int32_t n);

    T& Append(const T& element) { return Emplace(count_, element); }
    T& Append(T&& element) { return Emplace(count_, std::move(element)); }
    // index is clamped to 0..count; returns the index used.
    int32_t InsertAt(int32_t index, const T& element) {
        index = ClampIndex(index);
        Emplace(index, element);
        return index;
    }
    int32_t InsertAt(int32_t index, T&& element) {
        index = ClampIndex(index);
        Emplace(index, std::move(element));
        return index;
    }

    // Throws "Index out of range." (the array unchanged) unless
    // 0 <= index < count. With shrink the capacity follows the count down.
    void RemoveAt(int32_t index, bool shrink = false);

    // Grows with value-initialised (zeroed) elements or drops the tail.
    void SetCount(int32_t n);
    // SetCount, with every value it adds written on the calling thread
    // (SetCount's zeroed start leaves a number array's pages for the first
    // thread to touch them to map). Structures built on a worker for the
    // audio thread grow this way, so that their first blocks take no page
    // fault. Since every value is written, the storage comes from the heap
    // rather than a fresh mapping of its own: memory that rebuilt
    // structures reuse keeps its pages and address translations, and its
    // freeing flushes no other processor's translations.
    void SetCountWritten(int32_t n);
    // SetCount that keeps the storage when the count falls: a buffer sized
    // to each block of the audio thread, its capacity reserved at set-up,
    // never goes back to the heap however the block length moves.
    void SetCountKeepingStorage(int32_t n) {
        if (n >= 0 && n < count_) {
            Destroy(Elements() + n, count_ - n);
            count_ = n;
        } else {
            SetCount(n);
        }
    }
    void AppendRepeated(int32_t n, const T& value);

    // Destroys every element; frees the storage when freeStorage is set.
    void Clear(bool freeStorage = true) noexcept;
    // Destroys every element and frees the storage. Never throws.
    void Free() noexcept { Clear(true); }

    // Copy of another array: capacity count when it fits inline, otherwise
    // the smallest power of two not below count.
    void Assign(const YArray& other);

    // Capacity that a shrinking array takes for c elements.
    static int32_t ShrinkTarget(int32_t c) { return c <= (N > 2 ? N : 2) ? c : lh::detail::ArrayPowerOfTwo(c); }
    // Capacity that an append to c elements asks for.
    static int32_t GrowthTarget(int32_t c) { return c < N ? c + 1 : lh::detail::ArrayPowerOfTwo(c + 1); }

private:
    T* Elements() { return capacity_ > N ? heap_ : inline_.Get(); }
    const T* Elements() const { return capacity_ > N ? heap_ : inline_.Get(); }
    int32_t ClampIndex(int32_t index) const { return index < 0 ? 0 : index > count_ ? count_ : index; }
    bool Owns(const T* p) const {
        const auto address = reinterpret_cast<uintptr_t>(p);
        const auto first = reinterpret_cast<uintptr_t>(Elements());
        return count_ > 0 && address >= first && address < first + sizeof(T) * static_cast<size_t>(count_);
    }
    static void Destroy(T* first, int32_t n) noexcept {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            std::destroy_n(first, n);
        }
    }
    static void MoveBytes(T* dst, const T* src, int32_t n) noexcept {
        if (n > 0) {
            std::memmove(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(T) * static_cast<size_t>(n));
        }
    }
    template <typename U>
    T& Emplace(int32_t index, U&& element);
    void TakeFrom(YArray& other) noexcept;

    static constexpr bool kZeroedStart = std::is_arithmetic_v<T> && requires(size_t bytes) {
        Heap::AllocateZeroed(bytes);
    };

    T* heap_ = nullptr;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
    [[no_unique_address]] lh::detail::ArrayInline<T, N> inline_;
};

template <typename T, int N, typename Heap>
void YArray<T, N, Heap>::SetCapacity(int32_t n) {
    if (n < count_) {
        n = count_;
    }
    if (n == capacity_) {
        return;
    }
    if (n == 0) {
        Heap::Free(heap_);
        heap_ = nullptr;
        capacity_ = 0;
        return;
    }
    const size_t bytes = sizeof(T) * static_cast<size_t>(n);
    if (n > N) {
        T* block = static_cast<T*>(IsInline() ? Heap::Allocate(bytes) : Heap::Reallocate(heap_, bytes));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        if constexpr (N > 0) {
            if (IsInline()) {
                MoveBytes(block, inline_.Get(), count_);
            }
        }
        heap_ = block;
    } else if constexpr (N > 0) {
        if (capacity_ > N) {
            MoveBytes(inline_.Get(), heap_, count_);
            Heap::Free(heap_);
            heap_ = nullptr;
        }
    }
    capacity_ = n;
}

template <typename T, int N, typename Heap>
template <typename U>
T& YArray<T, N, Heap>::Emplace(int32_t index, U&& element) {
    if (Owns(&element)) {
        // The element lives in storage that is about to move.
        T copy(std::forward<U>(element));
        return Emplace(index, std::move(copy));
    }
    const int32_t wanted = GrowthTarget(count_);
    if (wanted > capacity_) {
        SetCapacity(wanted);
    }
    T* slot = Elements() + index;
    MoveBytes(slot + 1, slot, count_ - index);
    try {
        ::new (static_cast<void*>(slot)) T(std::forward<U>(element));
    } catch (...) {
        MoveBytes(slot, slot + 1, count_ - index);
        throw;
    }
    ++count_;
    return *slot;
}

template <typename T, int N, typename Heap>
void YArray<T, N, Heap>::RemoveAt(int32_t index, bool shrink) {
    if (index < 0 || index >= count_) {
        lh::detail::ThrowIndexOutOfRange();
    }
    T* slot = Elements() + index;
    Destroy(slot, 1);
    MoveBytes(slot, slot + 1, count_ - index - 1);
    --count_;
    if (shrink) {
        SetCapacity(ShrinkTarget(count_));
    }
}

template <typename T, int N, typename Heap>
void YArray<T, N, Heap>::SetCount(int32_t n) {
    if (n < 0) {
        n = 0;
    }
    if (n > count_) {
        if constexpr (kZeroedStart) {
            // A value-initialised number is all zero bytes: an array with
            // no storage yet takes a block that is zero already, so a long
            // buffer that is never used costs neither writes nor pages.
            if (capacity_ == 0 && n > N) {
                const int32_t capacity = lh::detail::ArrayPowerOfTwo(n);
                heap_ = static_cast<T*>(Heap::AllocateZeroed(sizeof(T) * static_cast<size_t>(capacity)));
                if (heap_ == nullptr) {
                    throw std::bad_alloc();
                }
                capacity_ = capacity;
                count_ = n;
                return;
            }
        }
        if (n > capacity_) {
            SetCapacity(lh::detail::ArrayPowerOfTwo(n));
        }
        T* first = Elements();
        for (; count_ < n; ++count_) {
            ::new (static_cast<void*>(first + count_)) T();
        }
    } else if (n < count_) {
        Destroy(Elements() + n, count_ - n);
        count_ = n;
        SetCapacity(ShrinkTarget(n));
    }
}

template <typename T, int N, typename Heap>
void YArray<T, N, Heap>::SetCountWritten(int32_t n) {
    // Storage taken first keeps SetCount off its zeroed start; every other
    // growth constructs each value.
    if (n > capacity_ && n > N) {
        SetCapacity(lh::detail::ArrayPowerOfTwo(n));
    }
    SetCount(n);
}

template <typename T, int N, typename Heap>
void YArray<T, N, Heap>::AppendRepeated(int32_t n, const T& value) {
    if (n <= 0) {
        return;
    }
    if (Owns(&value)) {
        T copy(value);
        AppendRepeated(n, copy);
        return;
    }
    const int64_t total = static_cast<int64_t>(count_) + n;
    if (total > (int64_t{1} << 30)) {
        throw std::bad_alloc();
    }
    const int32_t wanted = static_cast<int32_t>(total);
    if (wanted > capacity_) {
        SetCapacity(wanted <= 2 ? wanted : lh::detail::ArrayPowerOfTwo(wanted));
    }
    T* first = Elements();
    for (; count_ < wanted; ++count_) {
        ::new (static_cast<void*>(first + count_)) T(value);
    }
}

template <typename T, int N, typename Heap>
void YArray<T, N, Heap>::Clear(bool freeStorage) noexcept {
    Destroy(Elements(), count_);
    count_ = 0;
    if (freeStorage) {
        if (capacity_ > N) {
            Heap::Free(heap_);
        }
        heap_ = nullptr;
        capacity_ = 0;
    }
}

template <typename T, int N, typename Heap>
void YArray<T, N, Heap>::Assign(const YArray& other) {
    if (&other == this) {
        return;
    }
    Clear(false);
    const int32_t n = other.count_;
    SetCapacity(n <= N ? n : lh::detail::ArrayPowerOfTwo(n));
    T* first = Elements();
    for (const T& element : other) {
        ::new (static_cast<void*>(first + count_)) T(element);
        ++count_;
    }
}

template <typename T, int N, typename Heap>
void YArray<T, N, Heap>::TakeFrom(YArray& other) noexcept {
    capacity_ = other.capacity_;
    count_ = other.count_;
    if constexpr (N > 0) {
        if (other.IsInline()) {
            MoveBytes(inline_.Get(), other.inline_.Get(), count_);
        }
    }
    heap_ = other.heap_;
    other.heap_ = nullptr;
    other.capacity_ = 0;
    other.count_ = 0;
}

// An array that owns the objects its pointers address: removing, truncating
// and clearing delete them unless the caller detaches (keeps) them.
template <typename T, int N = 0, typename Heap = YArrayPlain>
class YOwnedPointerArray {
public:
    YOwnedPointerArray() noexcept = default;
    YOwnedPointerArray(const YOwnedPointerArray&) = delete;
    YOwnedPointerArray& operator=(const YOwnedPointerArray&) = delete;
    YOwnedPointerArray(YOwnedPointerArray&&) noexcept = default;
    YOwnedPointerArray& operator=(YOwnedPointerArray&& other) noexcept {
        if (&other != this) {
            Clear(false, true);
            items_ = std::move(other.items_);
        }
        return *this;
    }
    ~YOwnedPointerArray() { Clear(false, true); }

    int32_t GetCount() const { return items_.GetCount(); }
    int32_t GetCapacity() const { return items_.GetCapacity(); }
    T* operator[](int32_t index) const { return items_[index]; }
    T* const* begin() const { return items_.begin(); }
    T* const* end() const { return items_.end(); }
    // Direct access for sorts that reorder the pointers.
    T** Data() { return items_.Data(); }

    // Takes ownership of object; returns it.
    T* Append(T* object) { return items_.Append(object); }
    int32_t InsertAt(int32_t index, T* object) { return items_.InsertAt(index, object); }

    // "Index out of range." for a bad index. The object is deleted unless
    // keep is set (the caller then owns it).
    void RemoveAt(int32_t index, bool keep = false, bool shrink = false) {
        if (index < 0 || index >= items_.GetCount()) {
            lh::detail::ThrowIndexOutOfRange();
        }
        T* object = items_[index];
        items_[index] = nullptr;
        items_.RemoveAt(index, shrink);
        if (!keep) {
            delete object;
        }
    }
    void Remove(int32_t index, bool keep, bool shrink) { RemoveAt(index, keep, shrink); }

    // Drops the objects from n on (never grows); frees storage at 0.
    void Truncate(int32_t n, bool detach = false) {
        if (n > items_.GetCount()) {
            return;
        }
        if (n < 0) {
            n = 0;
        }
        while (items_.GetCount() > n) {
            const int32_t last = items_.GetCount() - 1;
            T* object = items_[last];
            items_.RemoveAt(last);
            if (!detach) {
                delete object;
            }
        }
        items_.SetCapacity(YArray<T*, N, Heap>::ShrinkTarget(n));
    }

    void Clear(bool detach = false, bool freeStorage = true) noexcept {
        if (!detach) {
            for (T* object : items_) {
                delete object;
            }
        }
        items_.Clear(freeStorage);
    }

    // Deep copy of records: each element is a new T copied from other's.
    void Assign(const YOwnedPointerArray& other) requires(std::is_copy_constructible_v<T> &&
                                                          !std::is_polymorphic_v<T>) {
        if (&other == this) {
            return;
        }
        Clear(false, false);
        const int32_t n = other.GetCount();
        items_.SetCapacity(n <= N ? n : lh::detail::ArrayPowerOfTwo(n));
        for (T* object : other) {
            items_.Append(object != nullptr ? new T(*object) : nullptr);
        }
    }

private:
    YArray<T*, N, Heap> items_;
};
