/*
 * Declares the same six kernels in three namespaces, one per instruction set, so that all builds
 * can be linked into one program. YOutputClamp.cpp takes their addresses and picks one build at
 * run time. A signature must change in all three namespaces together, because the builds of a
 * kernel are kept behind one function pointer type.
 */
#pragma once
// The builds of the output clamp (YOutputClamp.h), one per target.
#include <cstdint>

namespace lh::simd::baseline {
// With limit 1, a sample of 1.5 becomes 1, -3 becomes -1, and NaN becomes 0.
void ClampZeroingNaN(float* x, int32_t count, float limit);
void ClampChannelsZeroingNaN(float* const* channels, int32_t channelCount, int32_t count, float limit);
bool AllSamplesWithin(const float* x, int32_t count, float limit);
bool ZeroWhileScanning(const float* const* from, float* const* to, int32_t channels, int32_t count, float below);
// The limit applies to the sum, not to the inputs: with limit 1, 0.75 + 0.5 is stored as 1.
void AddClampingZeroingNaN(float* to, const float* from, int32_t count, float limit);
void AddPiecesClampingZeroingNaN(float* to, const float* first, int32_t firstCount, const float* rest,
                                 int32_t restCount, float limit);
}  // namespace lh::simd::baseline
namespace lh::simd::avx2 {
void ClampZeroingNaN(float* x, int32_t count, float limit);
void ClampChannelsZeroingNaN(float* const* channels, int32_t channelCount, int32_t count, float limit);
bool AllSamplesWithin(const float* x, int32_t count, float limit);
bool ZeroWhileScanning(const float* const* from, float* const* to, int32_t channels, int32_t count, float below);
void AddClampingZeroingNaN(float* to, const float* from, int32_t count, float limit);
void AddPiecesClampingZeroingNaN(float* to, const float* first, int32_t firstCount, const float* rest,
                                 int32_t restCount, float limit);
}  // namespace lh::simd::avx2
namespace lh::simd::avx512 {
// These may run only where the processor has AVX-512; elsewhere their instructions fault, so
// callers go through the dispatched functions.
void ClampZeroingNaN(float* x, int32_t count, float limit);
void ClampChannelsZeroingNaN(float* const* channels, int32_t channelCount, int32_t count, float limit);
bool AllSamplesWithin(const float* x, int32_t count, float limit);
bool ZeroWhileScanning(const float* const* from, float* const* to, int32_t channels, int32_t count, float below);
void AddClampingZeroingNaN(float* to, const float* from, int32_t count, float limit);
void AddPiecesClampingZeroingNaN(float* to, const float* first, int32_t firstCount, const float* rest,
                                 int32_t restCount, float limit);
}  // namespace lh::simd::avx512
