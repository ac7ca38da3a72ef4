// The AVX2 build of the oscillator kernels.
#include "simd/oscillators/OscillatorKernels.h"

#include "platform/ipp/Vector.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>

namespace lh::simd::avx2 {
#include "simd/lanemath/LaneMath.inl"
#include "simd/oscillators/OscillatorKernels.inl"
#include "simd/oscillators/OscillatorShapeKernels.inl"
}  // namespace lh::simd::avx2
