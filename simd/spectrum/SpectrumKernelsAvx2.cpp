// The AVX2+FMA build of the spectrum kernels.
#include "simd/spectrum/SpectrumKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx2 {
#include "simd/dispatch/Lanes.inl"
#include "simd/spectrum/SpectrumKernels.inl"
}  // namespace lh::simd::avx2
