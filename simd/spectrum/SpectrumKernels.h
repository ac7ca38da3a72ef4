#pragma once
// The builds of the spectrum product, the inner loop of the partitioned
// convolution: baseline and AVX2+FMA (the AVX2 build also serves AVX-512
// machines). Callers use the kernel pointer of simd/kernels/KernelTable.h,
// never these directly.

#include <cstdint>

namespace lh::simd::baseline {
#include "simd/spectrum/SpectrumKernelList.inl"
}
namespace lh::simd::avx2 {
#include "simd/spectrum/SpectrumKernelList.inl"
}
