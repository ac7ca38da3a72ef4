// The baseline build of the output clamp.
#include "plugin/core/YOutputClampKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace lh::simd::baseline {
#include "simd/dispatch/Lanes.inl"
#include "plugin/core/YOutputClamp.inl"
}  // namespace lh::simd::baseline
