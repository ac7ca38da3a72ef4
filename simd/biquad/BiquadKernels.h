#pragma once
// The builds of the biquad kernels. Callers use the kernel pointers of
// simd/kernels/KernelTable.h, never these directly.

#include "simd/biquad/YBiquad.h"

#include <cstdint>

namespace lh::simd::baseline {
#include "simd/biquad/BiquadKernelList.inl"
}
namespace lh::simd::avx2 {
#include "simd/biquad/BiquadKernelList.inl"
}
namespace lh::simd::avx512 {
#include "simd/biquad/BiquadKernelList.inl"
}
