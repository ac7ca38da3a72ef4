#pragma once
// The builds of the double-precision array kernels. Callers use the kernel
// pointers of simd/kernels/KernelTable.h, never these directly.

#include <cstdint>

namespace lh::simd::baseline {
#include "simd/arrays64/DoubleArrayKernelList.inl"
}
namespace lh::simd::avx2 {
#include "simd/arrays64/DoubleArrayKernelList.inl"
}
namespace lh::simd::avx512 {
#include "simd/arrays64/DoubleArrayKernelList.inl"
}
