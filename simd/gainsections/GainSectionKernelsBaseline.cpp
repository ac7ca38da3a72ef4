// The baseline (SSE2) build of the gain section kernels.
#include "simd/gainsections/GainSectionKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::baseline {
#include "simd/dispatch/Lanes.inl"
#include "simd/dispatch/VectorMath.inl"
#include "simd/gainsections/GainSectionKernels.inl"
}  // namespace lh::simd::baseline
