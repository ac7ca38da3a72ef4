// The AVX2 build of the history kernels.
#include "simd/history/HistoryKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::avx2 {
#include "simd/history/HistoryKernels.inl"
}  // namespace lh::simd::avx2
