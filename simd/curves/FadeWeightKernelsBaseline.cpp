// The baseline (SSE2) build of the fade-weight kernels.
#include "simd/curves/FadeWeightKernels.h"

#include <cstdint>

namespace lh::simd::baseline {
#include "simd/curves/FadeWeightKernels.inl"
}  // namespace lh::simd::baseline
