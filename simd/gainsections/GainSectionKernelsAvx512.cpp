// The AVX-512 build of the gain section kernels: the AVX2 body, with the
// thirty-two vector registers that keep the section's, the detector's and
// the coefficients' values out of the stack.
#include "simd/gainsections/GainSectionKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx512 {
#include "simd/dispatch/Lanes.inl"
#include "simd/dispatch/VectorMath.inl"
#include "simd/gainsections/GainSectionKernels.inl"
}  // namespace lh::simd::avx512
