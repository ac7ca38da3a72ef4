// The AVX2 build of the fade-weight kernels.
#include "simd/curves/FadeWeightKernels.h"

#include <cstdint>

namespace lh::simd::avx2 {
#include "simd/curves/FadeWeightKernels.inl"
}  // namespace lh::simd::avx2
