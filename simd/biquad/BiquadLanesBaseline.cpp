// The baseline (SSE2) build of the biquad lane runs (every build gives the baseline's bits).
#include "simd/biquad/BiquadKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::baseline {
#include "simd/biquad/BiquadLanes.inl"
}  // namespace lh::simd::baseline
