#pragma once
// The framework's one stable sort: a bottom-up merge sort that ping-pongs
// between the array's storage and a scratch block of the same size, over
// runs first sorted by insertion. The
// scratch lives on the stack below kMergeSortStackBytes, so sorting the usual
// short lists never touches the heap; elements are moved bitwise, never
// constructed, as every element the framework sorts is a plain record or a
// type whose state moves with its bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

inline constexpr std::size_t kMergeSortStackBytes = 204800;

// Floating-point keys closer than this count as equal and keep their order.
inline constexpr double kSortTolerance = 1e-10;

namespace lh::sort_detail {

// Merges the runs [lo, mid) and [mid, hi) of src into dst. The left element
// wins every tie, which makes the sort stable.
template <typename T, typename RightFirst>
void MergeRuns(const T* src, T* dst, int32_t lo, int32_t mid, int32_t hi, RightFirst& rightFirst) {
    // Runs already in order (common in nearly sorted lists) are copied whole.
    if (mid >= hi || !rightFirst(src[mid - 1], src[mid])) {
        std::memcpy(static_cast<void*>(dst + lo), src + lo, sizeof(T) * (hi - lo));
        return;
    }
    int32_t i = lo, j = mid, k = lo;
    while (i < mid && j < hi) {
        if (rightFirst(src[i], src[j])) {
            std::memcpy(static_cast<void*>(dst + k++), src + j++, sizeof(T));
        } else {
            std::memcpy(static_cast<void*>(dst + k++), src + i++, sizeof(T));
        }
    }
    if (i < mid) std::memcpy(static_cast<void*>(dst + k), src + i, sizeof(T) * (mid - i));
    if (j < hi) std::memcpy(static_cast<void*>(dst + k), src + j, sizeof(T) * (hi - j));
}

// Short runs are sorted in place by insertion before the merge passes; an
// element moves left only past elements that must follow it, so equal keys
// keep their order.
inline constexpr int32_t kInsertionRun = 8;

template <typename T, typename RightFirst>
void InsertionSortRuns(T* data, int32_t n, RightFirst& rightFirst) {
    alignas(T) unsigned char held[sizeof(T)];
    for (int32_t start = 0; start < n; start += kInsertionRun) {
        const int32_t end = (n - start > kInsertionRun) ? start + kInsertionRun : n;
        for (int32_t i = start + 1; i < end; ++i) {
            int32_t j = i;
            while (j > start && rightFirst(data[j - 1], data[i])) --j;
            if (j == i) continue;
            std::memcpy(held, data + i, sizeof(T));
            std::memmove(static_cast<void*>(data + j + 1), data + j, sizeof(T) * (i - j));
            std::memcpy(static_cast<void*>(data + j), held, sizeof(T));
        }
    }
}

// Sorts data using scratch (room for n elements); the result ends in data.
template <typename T, typename RightFirst>
void MergeSortWith(T* data, T* scratch, int32_t n, RightFirst& rightFirst) {
    InsertionSortRuns(data, n, rightFirst);
    T* src = data;
    T* dst = scratch;
    for (int32_t w = kInsertionRun; w < n; w *= 2) {
        for (int32_t i = 0; i < n; i += 2 * w) {
            const int32_t mid = (n - i > w) ? i + w : n;
            const int32_t hi = (n - i > 2 * w) ? i + 2 * w : n;
            MergeRuns(src, dst, i, mid, hi, rightFirst);
        }
        T* t = src;
        src = dst;
        dst = t;
    }
    if (src != data) std::memcpy(static_cast<void*>(data), src, sizeof(T) * n);
}

// Sorts with a stack scratch of Bytes bytes.
template <std::size_t Bytes, typename T, typename RightFirst>
void MergeSortOnStack(T* data, int32_t n, RightFirst& rightFirst) {
    alignas(32) std::byte stack[Bytes];
    MergeSortWith(data, reinterpret_cast<T*>(stack), n, rightFirst);
}

}  // namespace lh::sort_detail

// Sorts the n elements at data so that an element moves in front of an
// earlier one only when rightFirst(left, right) is true.
template <typename T, typename RightFirst>
void MergeSort(T* data, int32_t n, RightFirst rightFirst) {
    if (n < 2) return;
    const std::size_t bytes = sizeof(T) * static_cast<std::size_t>(n);
    // Short lists take a small frame, so they do not touch (and probe) the
    // pages of the full stack scratch.
    constexpr std::size_t kSmallStackBytes = 4096;
    if (bytes <= kSmallStackBytes) {
        lh::sort_detail::MergeSortOnStack<kSmallStackBytes>(data, n, rightFirst);
        return;
    }
    if (bytes < kMergeSortStackBytes) {
        lh::sort_detail::MergeSortOnStack<kMergeSortStackBytes>(data, n, rightFirst);
        return;
    }
    // Above the stack limit the scratch comes from the heap; without it the
    // array cannot be sorted, which is a failure the caller must hear of.
    void* heap = ::operator new (bytes, std::align_val_t{32});
    lh::sort_detail::MergeSortWith(data, static_cast<T*>(heap), n, rightFirst);
    ::operator delete (heap, std::align_val_t{32});
}

// The largest element count sorted with stack scratch.
template <typename T>
constexpr int32_t MergeSortStackLimit() {
    return static_cast<int32_t>((kMergeSortStackBytes - 1) / sizeof(T));
}

// The ordering rules of the framework's sorts: each tells whether the right
// element of a pair goes first.
struct SortAscendingWithTolerance {
    bool operator()(double left, double right) const { return left - right > kSortTolerance; }
};
// Records keyed by the double at their start (level detector records).
struct SortByLeadingDouble {
    template <typename Record>
    bool operator()(const Record& left, const Record& right) const {
        double l, r;
        std::memcpy(&l, &left, sizeof l);
        std::memcpy(&r, &right, sizeof r);
        return l - r > kSortTolerance;
    }
};
// Magnitude rules compare in single precision, as the network builder does.
struct SortByMagnitudeDescending {
    bool operator()(float left, float right) const {
        return std::fabs(right) - std::fabs(left) > static_cast<float>(kSortTolerance);
    }
};
struct SortByMagnitudeAscending {
    bool operator()(float left, float right) const {
        return std::fabs(left) - std::fabs(right) > static_cast<float>(kSortTolerance);
    }
};
struct SortAscending {
    template <typename T>
    bool operator()(const T& left, const T& right) const {
        return right < left;
    }
};
// A caller's three-way comparison: the right element goes first when the
// comparison of left with right is above 0.
template <typename Compare>
struct SortByCompare {
    Compare compare;
    template <typename T>
    bool operator()(const T& left, const T& right) const {
        return compare(left, right) > 0;
    }
};
template <typename Compare>
SortByCompare(Compare) -> SortByCompare<Compare>;

// Sorts a whole array in place; its storage, capacity and count stay.
template <typename Array, typename RightFirst>
auto SortArray(Array& array, RightFirst rightFirst) -> decltype(array.Data(), array.GetCount(), void()) {
    MergeSort(array.Data(), array.GetCount(), rightFirst);
}
