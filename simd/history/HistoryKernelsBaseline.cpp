// The baseline (SSE2) build of the history kernels.
#include "simd/history/HistoryKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::baseline {
#include "simd/history/HistoryKernels.inl"
}  // namespace lh::simd::baseline
