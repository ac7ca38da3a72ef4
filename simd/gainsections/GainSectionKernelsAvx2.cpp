// The AVX2+FMA build of the gain section kernels.
#include "simd/gainsections/GainSectionKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx2 {
#include "simd/gainsections/GainSectionKernels.inl"
}  // namespace lh::simd::avx2
