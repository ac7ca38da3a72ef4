#pragma once
// The builds of the utility kernels: fixed-point ramp, cubic table read,
// spectral tilt and the byte scrambler. Callers use the kernel pointers of
// simd/kernels/KernelTable.h, never these directly.
//
// VecReadTableCubic reads table[k - 1] to table[k + 2] around every position
// it accepts: the caller keeps one readable entry before the table and two
// after its stated length, and passes start positions of 0 or more.
//
// ScrambleBytes combines each byte with a rolling one-byte key by XOR, so a
// second pass from the same starting key restores the bytes, whatever the
// chunking. It hides nothing from anyone who has this code: it is a format
// detail of the stored streams, not protection.

#include <cstdint>

// The key step of the scrambler, fixed for every build and every stored
// stream: k = (k + kScrambleAddend) ^ kScrambleMask, modulo 256.
constexpr uint8_t kScrambleAddend = 0x3B;
constexpr uint8_t kScrambleMask = 0xA6;  // with an odd addend: every key recurs after 256 steps
// The starting key of the streams that scramble.
constexpr uint8_t kScrambleStartKey = 0x5C;

namespace lh::simd::baseline {
#include "simd/utility/UtilityKernelList.inl"
}
namespace lh::simd::avx2 {
#include "simd/utility/UtilityKernelList.inl"
}
namespace lh::simd::avx512 {
#include "simd/utility/UtilityKernelList.inl"
}
