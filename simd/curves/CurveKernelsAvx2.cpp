// The AVX2 build of the curve-segment kernels.
#include "simd/curves/CurveKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx2 {
#include "simd/dispatch/Lanes.inl"
#include "simd/dispatch/VectorMath.inl"
#include "simd/curves/CurveKernels.inl"
}  // namespace lh::simd::avx2
