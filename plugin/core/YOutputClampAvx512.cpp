// The AVX-512 build of the output clamp.
#include "plugin/core/YOutputClampKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx512 {
#include "simd/dispatch/Lanes.inl"
#include "plugin/core/YOutputClamp.inl"
}  // namespace lh::simd::avx512
