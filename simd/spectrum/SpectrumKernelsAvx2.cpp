// The AVX2+FMA build of the spectrum kernels.
#include "simd/spectrum/SpectrumKernels.h"

namespace lh::simd::avx2 {
#include "simd/spectrum/SpectrumKernels.inl"
}  // namespace lh::simd::avx2
