// The baseline (SSE2) build of the utility kernels.
#include "simd/utility/UtilityKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::baseline {
#include "simd/dispatch/Lanes.inl"
#include "simd/dispatch/VectorMath.inl"
#include "simd/utility/UtilityKernels.inl"

int64_t VecRampInt64(int64_t* values, int32_t count, int64_t start, int64_t step, int64_t limit, int32_t* usedCount) {
    // Unsigned arithmetic: a ramp that runs past the 64-bit range wraps
    // instead of overflowing.
    uint64_t v = (uint64_t)start;
    for (int32_t i = 0; i < count; ++i) {
        values[i] = (int64_t)v;
        v += (uint64_t)step;
        if ((int64_t)v > limit) {
            *usedCount = i;
            return (int64_t)v;
        }
    }
    *usedCount = count;
    return (int64_t)v;
}

void ScrambleBytes(uint8_t* data, int32_t length, uint8_t* key) {
    uint8_t k = *key;
    for (int32_t i = 0; i < length; ++i) {
        data[i] ^= k;
        k = (uint8_t)((uint8_t)(k + kScrambleAddend) ^ kScrambleMask);
    }
    *key = k;
}

}  // namespace lh::simd::baseline
