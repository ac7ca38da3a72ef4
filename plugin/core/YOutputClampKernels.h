#pragma once
// The builds of the output clamp and the silence test (YOutputClamp.h),
// one per target.
#include <cstdint>

namespace lh::simd::baseline {
void ClampZeroingNaN(float* x, int32_t count, float limit);
bool AnyAudible(const float* x, int32_t count, float threshold);
}  // namespace lh::simd::baseline
namespace lh::simd::avx2 {
void ClampZeroingNaN(float* x, int32_t count, float limit);
bool AnyAudible(const float* x, int32_t count, float threshold);
}  // namespace lh::simd::avx2
namespace lh::simd::avx512 {
void ClampZeroingNaN(float* x, int32_t count, float limit);
bool AnyAudible(const float* x, int32_t count, float threshold);
}  // namespace lh::simd::avx512
