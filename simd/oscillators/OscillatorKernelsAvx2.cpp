// The AVX2 build of the oscillator kernels.
#include "simd/oscillators/OscillatorKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx2 {
#include "simd/oscillators/OscillatorKernels.inl"
}  // namespace lh::simd::avx2
