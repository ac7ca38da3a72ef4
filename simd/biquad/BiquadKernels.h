#pragma once
// The builds of the biquad kernels. Callers use the kernel pointers of
// simd/kernels/KernelTable.h, never these directly.

#include "simd/biquad/YBiquad.h"

#include <cstdint>

// The wide builds' entries: block tables built (through the kernel pointers,
// the pair's under its lock) when missing or stale, then the build's own
// four-sample steps.
void EnsureBiquadBlockCoefficients(YBiquad* section);
void EnsureFourthOrderBlockMatrix(BiquadPair* pair);

// Fewer than kMinBlockRun samples run singly, and such a call leaves a
// section's table (and its dirty flag) as it was.
constexpr int32_t kMinBlockRun = 8;

template <typename T, void (*Steps)(const YBiquad*, BiquadState*, const T*, T*, int32_t)>
void BiquadRunWide(YBiquad* section, BiquadState* state, const T* in, T* out, int32_t count) {
  if (count <= 0) return;
  if (count >= kMinBlockRun) EnsureBiquadBlockCoefficients(section);
  Steps(section, state, in, out, count);
}

template <void (*Steps)(const BiquadPair*, double*, double*, int32_t)>
void FourthOrderRunWide(BiquadPair* pair, double* history, double* data, int32_t count) {
  if (count <= 0) return;
  EnsureFourthOrderBlockMatrix(pair);
  Steps(pair, history, data, count);
}

namespace lh::simd::baseline {
#include "simd/biquad/BiquadKernelList.inl"
}
namespace lh::simd::avx2 {
#include "simd/biquad/BiquadKernelList.inl"
}
namespace lh::simd::avx512 {
#include "simd/biquad/BiquadKernelList.inl"
}
