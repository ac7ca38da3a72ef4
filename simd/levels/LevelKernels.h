#pragma once
// The builds of the level kernels, the logarithmic levels of a spectrum's
// bins: baseline, AVX2 and AVX-512. Callers use the kernel pointer of
// simd/kernels/KernelTable.h, never these directly.

#include <cstdint>

namespace lh::simd::baseline {
#include "simd/levels/LevelKernelList.inl"
}
namespace lh::simd::avx2 {
#include "simd/levels/LevelKernelList.inl"
}
namespace lh::simd::avx512 {
#include "simd/levels/LevelKernelList.inl"
}
