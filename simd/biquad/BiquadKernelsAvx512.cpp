// The AVX-512 build of the biquad kernels' arithmetic: four samples per step for
// sections and pairs, one per step for the saturated section and the one-pole.
#include "simd/biquad/BiquadKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx512 {
#include "simd/biquad/BiquadSteps.inl"
#include "simd/biquad/BiquadWide.inl"
// Its wavefront is not bound at any level (level 9 runs the AVX2 one).
constexpr bool kWavefrontTuned = false;
// No steps compiled for one length (BiquadWavefront.inl).
constexpr int32_t kWavefrontFixedLength = 0;
constexpr int kWavefrontWidth = 4;
#include "simd/biquad/BiquadWavefront.inl"
#include "simd/biquad/BiquadWavefrontRun.inl"
}  // namespace lh::simd::avx512
