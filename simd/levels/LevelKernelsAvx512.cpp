// The AVX-512 build of the level kernels.
#include "simd/levels/LevelKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx512 {
#include "simd/dispatch/Lanes.inl"
#include "simd/dispatch/VectorMath.inl"
#include "simd/levels/LevelKernels.inl"
}  // namespace lh::simd::avx512
