#pragma once
// The builds of the output clamp (YOutputClamp.h), one per target.
#include <cstdint>

namespace lh::simd::baseline {
void ClampZeroingNaN(float* x, int32_t count, float limit);
}
namespace lh::simd::avx2 {
void ClampZeroingNaN(float* x, int32_t count, float limit);
}
namespace lh::simd::avx512 {
void ClampZeroingNaN(float* x, int32_t count, float limit);
}
