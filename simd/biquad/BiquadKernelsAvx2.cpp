// The AVX2 build of the biquad kernels' arithmetic: four samples per step for
// sections and pairs, one per step for the saturated section and the one-pole.
#include "simd/biquad/BiquadKernels.h"

#include <cstdint>

namespace lh::simd::avx2 {
#include "simd/biquad/BiquadSteps.inl"
#include "simd/biquad/BiquadWide.inl"
constexpr bool kWavefrontTuned = true;
#include "simd/biquad/BiquadWavefront.inl"
#include "simd/biquad/BiquadBlockCascade.inl"
}  // namespace lh::simd::avx2
