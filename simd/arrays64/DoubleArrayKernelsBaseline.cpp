// The baseline (SSE2) build of the double-precision array kernels.
#include "simd/arrays64/DoubleArrayKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::baseline {
#include "simd/dispatch/Lanes.inl"
#include "simd/arrays64/DoubleArrayKernels.inl"
}  // namespace lh::simd::baseline
