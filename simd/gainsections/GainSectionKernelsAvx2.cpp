// The AVX2+FMA build of the gain section kernels.
#include "simd/gainsections/GainSectionKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx2 {
#include "simd/dispatch/Lanes.inl"
#include "simd/dispatch/VectorMath.inl"
#include "simd/gainsections/GainSectionKernels.inl"
}  // namespace lh::simd::avx2
