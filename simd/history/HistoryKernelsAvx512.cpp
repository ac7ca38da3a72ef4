// The AVX-512 build of the history kernels.
#include "simd/history/HistoryKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx512 {
#include "simd/history/HistoryKernels.inl"
}  // namespace lh::simd::avx512
