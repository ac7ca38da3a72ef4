// The AVX2 build's wavefront steps for three vectors of one channel, the first section in the first lane or one lane
// on, compiled beside the build's other files (its dispatch: BiquadKernelsAvx2.cpp).
#include "simd/biquad/BiquadKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx2 {
#include "simd/biquad/BiquadSectionSteps.inl"
// The short block the steps are also compiled for (BiquadWavefront.inl).
constexpr int32_t kWavefrontFixedLength = 32;
constexpr int kWavefrontWidth = 4;
#include "simd/biquad/BiquadWavefront.inl"
LH_WAVEFRONT_SHAPE(, 3, 1, 1, 0)
LH_WAVEFRONT_SHAPE(, 3, 1, 1, 1)
}  // namespace lh::simd::avx2
