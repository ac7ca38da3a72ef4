#pragma once
// The builds of the curve-segment kernels. Callers (the envelope's segment
// objects) use the kernel pointers of simd/kernels/KernelTable.h.

#include "simd/curves/ShapeRecords.h"

#include <cstdint>

namespace lh::simd::baseline {
#include "simd/curves/CurveKernelList.inl"
}
namespace lh::simd::avx2 {
#include "simd/curves/CurveKernelList.inl"
}
namespace lh::simd::avx512 {
#include "simd/curves/CurveKernelList.inl"
}
