// The AVX2 build of the utility kernels.
#include "simd/utility/UtilityKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx2 {
#include "simd/dispatch/Lanes.inl"
#include "simd/utility/UtilityKernels.inl"

// Eight key bytes per step, combined with the data as one 64-bit word; the
// bytes and the final key are those of the byte loop.
void ScrambleBytes(uint8_t* data, int32_t length, uint8_t* key) {
  uint8_t k = *key;
  int32_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t keys = 0;
    for (int b = 0; b < 8; ++b) {
      keys |= (uint64_t)k << (8 * b);
      k = (uint8_t)((uint8_t)(k + kScrambleAddend) ^ kScrambleMask);
    }
    uint64_t word;
    __builtin_memcpy(&word, data + i, 8);
    word ^= keys;
    __builtin_memcpy(data + i, &word, 8);
  }
  for (; i < length; ++i) {
    data[i] ^= k;
    k = (uint8_t)((uint8_t)(k + kScrambleAddend) ^ kScrambleMask);
  }
  *key = k;
}

}  // namespace lh::simd::avx2
