#pragma once
// The builds of the gain ramp kernels: a moved gain's whole block (its ramp's
// exponential and step, and the pair's products) in the encodings of the
// machine's level, for a caller that picks the build once and keeps it
// (the module road's steady plan). Callers take the pointer of its slot in
// simd/kernels/KernelTable.h, never these directly.

#include <cstdint>

#include "simd/lanemath/YRampState.h"

namespace lh::simd::baseline {
using lh::simd::YMovedGainFinish;
using lh::simd::YRampState;
#include "simd/vector/GainRampKernelList.inl"
}  // namespace lh::simd::baseline
namespace lh::simd::avx2 {
using lh::simd::YMovedGainFinish;
using lh::simd::YRampState;
#include "simd/vector/GainRampKernelList.inl"
}  // namespace lh::simd::avx2
namespace lh::simd::avx512 {
using lh::simd::YMovedGainFinish;
using lh::simd::YRampState;
#include "simd/vector/GainRampKernelList.inl"
}  // namespace lh::simd::avx512
