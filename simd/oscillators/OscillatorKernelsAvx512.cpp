// The AVX-512 build of the oscillator kernels.
#include "simd/oscillators/OscillatorKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx512 {
#include "simd/oscillators/OscillatorKernels.inl"
}  // namespace lh::simd::avx512
