// The baseline (SSE2) build of the gain ramp kernels. The shared bodies are this
// file's own (an unnamed namespace): the vector kernels of the same build
// include them too, compiled with their products fused.
#include "simd/vector/GainRampKernels.h"

#include <immintrin.h>

#include <cstdint>

#include "simd/vector/VectorKernels.h"

namespace lh::simd::baseline {
namespace {
#include "simd/dispatch/Lanes.inl"
#include "simd/lanemath/DecibelFactor.inl"
#include "simd/vector/PairRamps.inl"
}  // namespace
#include "simd/vector/GainRampKernels.inl"
}  // namespace lh::simd::baseline
