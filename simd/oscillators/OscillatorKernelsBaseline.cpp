// The baseline (SSE2) build of the oscillator kernels.
#include "simd/oscillators/OscillatorKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::baseline {
#include "simd/oscillators/OscillatorKernels.inl"
}  // namespace lh::simd::baseline
