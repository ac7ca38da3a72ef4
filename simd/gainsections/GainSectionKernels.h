#pragma once
// The builds of the gain section kernels, the dynamic equaliser's sections
// whose coefficients follow a gain sample by sample: baseline and AVX2 (the
// AVX2 build also serves AVX-512 machines: the recursion is two lanes
// wide). Callers use the kernel pointer of simd/kernels/KernelTable.h,
// never these directly.

#include <cstdint>

namespace lh::simd::baseline {
#include "simd/gainsections/GainSectionKernelList.inl"
}
namespace lh::simd::avx2 {
#include "simd/gainsections/GainSectionKernelList.inl"
}
namespace lh::simd::avx512 {
#include "simd/gainsections/GainSectionKernelList.inl"
}
