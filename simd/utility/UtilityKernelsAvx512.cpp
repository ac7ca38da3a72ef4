// The AVX-512 build of the utility kernels.
#include "simd/utility/UtilityKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx512 {
#include "simd/dispatch/Lanes.inl"
#include "simd/dispatch/VectorMath.inl"
#include "simd/utility/UtilityKernels.inl"
}  // namespace lh::simd::avx512
