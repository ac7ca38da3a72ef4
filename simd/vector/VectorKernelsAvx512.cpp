// The AVX-512 build of the vector maths kernels.
#include "simd/vector/VectorKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx512 {
#include "simd/dispatch/Lanes.inl"
#include "simd/vector/VectorElementwise.inl"
#include "simd/vector/VectorMixing.inl"
#include "simd/vector/VectorBlocks.inl"
}  // namespace lh::simd::avx512
