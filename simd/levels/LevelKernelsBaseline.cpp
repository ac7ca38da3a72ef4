// The baseline (SSE2) build of the level kernels.
#include "simd/levels/LevelKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::baseline {
#include "simd/dispatch/Lanes.inl"
#include "simd/dispatch/VectorMath.inl"
#include "simd/levels/LevelKernels.inl"
}  // namespace lh::simd::baseline
