// The AVX-512 build of the double-precision array kernels.
#include "simd/arrays64/DoubleArrayKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx512 {
#include "simd/dispatch/Lanes.inl"
#include "simd/arrays64/DoubleArrayKernels.inl"
}  // namespace lh::simd::avx512
