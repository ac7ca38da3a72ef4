// The AVX2 build of the saturation kernels.
#include "simd/saturation/SaturationKernels.h"

#include <immintrin.h>

#include <cstdint>
#include <type_traits>

namespace lh::simd::avx2 {
#include "simd/lanemath/LaneMath.inl"
#include "simd/saturation/SaturationKernels.inl"
}  // namespace lh::simd::avx2
