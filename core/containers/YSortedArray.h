#pragma once
// Sorted arrays searched by bisection: the insertion rule and the binary
// search shared by every sorted YArray, the buckets of the hash tables and
// the named-item arrays. The comparison compare(element) holds the key and
// answers below 0 when the element is less than the key, 0 when equal and
// above 0 when greater.
#include <cstdint>

#include "core/containers/YArray.h"
#include "core/containers/YMergeSort.h"

// Where a new key goes among n sorted elements. Short arrays (up to 7
// elements) are scanned and the key goes in front of the first element not
// less than it; longer ones are bisected, and a key not less than the last
// one is appended. Neither checks for an equal key already present.
template <typename T, typename Compare>
int32_t SortedInsertIndex(const T* data, int32_t n, Compare&& compare) {
    constexpr int32_t kScanLimit = 7;
    if (n <= kScanLimit) {
        int32_t i = 0;
        while (i < n && compare(data[i]) < 0) ++i;
        return i;
    }
    if (compare(data[n - 1]) <= 0) return n;
    if (compare(data[0]) >= 0) return 0;
    int32_t lo = 0;
    int32_t hi = n - 1;  // data[lo] < key < data[hi]
    while (hi > lo + 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int c = compare(data[mid]);
        if (c == 0) return mid;
        if (c > 0) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return hi;
}

// The index of an element equal to the key, or -1.
template <typename T, typename Compare>
int32_t SortedFind(const T* data, int32_t n, Compare&& compare) {
    int32_t lo = 0;
    int32_t hi = n - 1;
    while (hi >= lo) {
        if (hi == lo) return compare(data[lo]) == 0 ? lo : -1;
        const int32_t mid = lo + (hi - lo) / 2;
        const int c = compare(data[mid]);
        if (c == 0) return mid;
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return -1;
}

// Inserts element at the position the insertion rule gives; returns it.
template <typename T, int N, typename Heap, typename Compare>
int32_t InsertSorted(YArray<T, N, Heap>& array, const T& element, Compare&& compare) {
    const int32_t index = SortedInsertIndex(array.Data(), array.GetCount(), compare);
    return array.InsertAt(index, element);
}

// Three-way comparison of plain ordered values.
template <typename T>
int CompareValues(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Doubles closer than kSortTolerance are equal.
inline int CompareWithTolerance(double a, double b) {
    if (a < b - kSortTolerance) return -1;
    if (b < a - kSortTolerance) return 1;
    return 0;
}
