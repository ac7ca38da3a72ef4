// The AVX2 build of the biquad kernels' arithmetic: four samples per step for
// sections and pairs, one per step for the saturated section and the one-pole.
#include "simd/biquad/BiquadKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx2 {
#include "simd/biquad/BiquadSteps.inl"
#include "simd/biquad/BiquadWide.inl"
constexpr bool kWavefrontTuned = true;
// The short block the steps are also compiled for (BiquadWavefront.inl).
constexpr int32_t kWavefrontFixedLength = 32;
constexpr int kWavefrontWidth = 4;
#include "simd/biquad/BiquadWavefront.inl"
// Every shape's steps, compiled side by side in BiquadKernelsAvx2Wavefront*.cpp.
LH_WAVEFRONT_SHAPE(extern, 1, 1, 2, 0)
LH_WAVEFRONT_SHAPE(extern, 1, 1, 3, 0)
LH_WAVEFRONT_SHAPE(extern, 1, 2, 2, 0)
LH_WAVEFRONT_SHAPE(extern, 1, 2, 3, 0)
LH_WAVEFRONT_SHAPE(extern, 2, 1, 1, 0)
LH_WAVEFRONT_SHAPE(extern, 2, 1, 2, 0)
LH_WAVEFRONT_SHAPE(extern, 2, 2, 1, 0)
LH_WAVEFRONT_SHAPE(extern, 2, 2, 2, 0)
LH_WAVEFRONT_SHAPE(extern, 3, 1, 1, 0)
LH_WAVEFRONT_SHAPE(extern, 3, 1, 1, 1)
LH_WAVEFRONT_SHAPE(extern, 3, 1, 1, 2)
LH_WAVEFRONT_SHAPE(extern, 3, 1, 1, 3)
LH_WAVEFRONT_SHAPE(extern, 3, 2, 1, 0)
#include "simd/biquad/BiquadWavefrontRun.inl"
#include "simd/biquad/BiquadBlockCascade.inl"
}  // namespace lh::simd::avx2
