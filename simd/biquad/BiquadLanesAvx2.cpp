// The AVX2 build of the biquad lane runs (every build gives the baseline's bits).
#include "simd/biquad/BiquadKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx2 {
#include "simd/biquad/BiquadLanes.inl"
}  // namespace lh::simd::avx2
