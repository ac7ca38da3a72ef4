#pragma once
// The resizable 32-byte aligned float buffer behind delay lines, ring buffers
// and the spectral buffers of the DSP layer. It is a YArray of floats with
// aligned blocks (so every array operation works on it) plus the sizing rule
// of the delay lines: SetSize keeps power-of-two capacities so that small
// length changes do not reallocate, and tells the owner when the contents
// have become undefined.
#include "core/containers/YArray.h"

#include <cstdint>

class YAlignedFloatBuffer : public YArray<float, 0, YArrayAligned> {
public:
    YAlignedFloatBuffer() noexcept = default;

    // Resizes to n values (at least 1). Returns false, changing nothing, when
    // n is already the length; otherwise the contents are undefined and the
    // caller clears the first GetLength() values.
    bool SetSize(int32_t n) {
        // A buffer that was never sized always takes its first size, so that
        // SetSize(0) on a new buffer still leaves one usable value.
        if (length_ != 0 && n == length_) {
            return false;
        }
        requested_ = n;
        const int32_t m = n >= 2 ? n : 1;
        // The array's own rule already grows to a power of two and shrinks to
        // fit; only an unchanged count needs its capacity re-fitted here.
        const bool growing = GetCount() < m;
        SetCount(m);
        const int32_t fitted = ShrinkTarget(m);
        if (!growing && GetCapacity() != fitted) {
            SetCapacity(fitted);
        }
        length_ = m;
        position_ = 0;
        return true;
    }

    int32_t GetLength() const { return length_; }
    int32_t GetRequestedLength() const { return requested_; }
    int32_t GetPosition() const { return position_; }
    void SetPosition(int32_t position) { position_ = position; }

private:
    int32_t length_ = 0;
    int32_t requested_ = 0;
    int32_t position_ = 0;
};
