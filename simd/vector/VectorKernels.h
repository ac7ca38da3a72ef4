#pragma once
// The builds of the vector maths kernels. Callers use the kernel pointers of
// simd/kernels/KernelTable.h, never these directly.

#include <cstdint>

namespace lh::simd::baseline {
#include "simd/vector/VectorKernelList.inl"
}
namespace lh::simd::avx2 {
#include "simd/vector/VectorKernelList.inl"
}
namespace lh::simd::avx512 {
#include "simd/vector/VectorKernelList.inl"
}
