#pragma once
// The stable bottom-up merge sort of envelope points (runs of 1, 2, 4, ...),
// for the envelope's pointer list and the segment list's point copies. The
// point order tolerates 1e-10 in x, which is not transitive, so every sort
// of points must be this one to give the same order.
#include "dsp/envelope/YEnvelope.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// Whether r goes before l when r comes from the right run: only when it lies
// clearly left of l, or level with it and only r is a fixed, undeletable end.
inline bool EnvelopePointGoesFirst(const YEnvelopePoint& r, const YEnvelopePoint& l) {
    const double d = l.x - r.x;
    if (d < -1e-10) return false;
    if (d > 1e-10) return true;
    constexpr uint8_t kEnd = YEnvelopePoint::kFixed | YEnvelopePoint::kUndeletable;
    return r.Has(kEnd) && !l.Has(kEnd);
}

inline const YEnvelopePoint& EnvelopePointOf(const YEnvelopePoint& p) { return p; }
inline const YEnvelopePoint& EnvelopePointOf(const YEnvelopePoint* p) { return *p; }

// Sorts n elements of items (points or pointers to points) with scratch
// room for n more. audio thread; allocates nothing; never waits.
template <typename T>
void SortEnvelopePoints(T* items, T* scratch, int32_t n) {
    for (int32_t width = 1; width < n; width *= 2) {
        for (int32_t lo = 0; lo < n; lo += 2 * width) {
            const int32_t mid = lo + width < n ? lo + width : n;
            const int32_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            int32_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                const bool right = EnvelopePointGoesFirst(EnvelopePointOf(items[j]), EnvelopePointOf(items[i]));
                scratch[k++] = right ? items[j++] : items[i++];
            }
            while (i < mid) scratch[k++] = items[i++];
            while (j < hi) scratch[k++] = items[j++];
        }
        std::memcpy(static_cast<void*>(items), scratch, sizeof(T) * size_t(n));
    }
}
