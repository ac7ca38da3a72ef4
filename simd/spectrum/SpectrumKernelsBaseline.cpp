// The baseline (SSE2) build of the spectrum kernels.
#include "simd/spectrum/SpectrumKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::baseline {
#include "simd/dispatch/Lanes.inl"
#include "simd/spectrum/SpectrumKernels.inl"
}  // namespace lh::simd::baseline
