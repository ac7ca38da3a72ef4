// The baseline (SSE2) build of the spectrum kernels.
#include "simd/spectrum/SpectrumKernels.h"

namespace lh::simd::baseline {
#include "simd/spectrum/SpectrumKernels.inl"
}  // namespace lh::simd::baseline
