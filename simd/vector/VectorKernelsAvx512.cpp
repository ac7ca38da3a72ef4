// The AVX-512 build of the vector maths kernels.
#include "simd/vector/VectorKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx512 {
#include "simd/dispatch/Lanes.inl"
#include "simd/vector/VectorElementwise.inl"
}  // namespace lh::simd::avx512
