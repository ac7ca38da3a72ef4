// The baseline (SSE2) build of the vector maths kernels.
#include "simd/vector/VectorKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::baseline {
#include "simd/dispatch/Lanes.inl"
#include "simd/vector/VectorElementwise.inl"
#include "simd/vector/VectorMixing.inl"
#include "simd/vector/VectorBlocks.inl"
}  // namespace lh::simd::baseline
