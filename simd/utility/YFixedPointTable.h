#pragma once
// Cubic reads of a table at 32.32 fixed-point positions, for readers that lay
// out their own positions. The arithmetic is that of VecReadTableCubic (the
// same code, in the build that the processor level binds).

#include <cstdint>

struct YFixedPointTable {
    // The entry before the first sample: position j.f interpolates between
    // base[j + 1] and base[j + 2] and reads base[j] .. base[j + 3].
    const float* base = nullptr;
    // Non-zero allows loading the taps of positions that advance by one entry
    // per item as runs; the results are the same either way.
    uint8_t contiguous = 0;

    // out[i] = the cubic read at positions[i]: low 32 bits the unsigned
    // fraction, high 32 bits the signed entry. The caller keeps base[j] ..
    // base[j + 3] inside its storage for every entry j; nothing wraps.
    // audio thread; allocates nothing; never waits.
    void ReadCubic(float* out, const int64_t* positions, int32_t count) const;
};
