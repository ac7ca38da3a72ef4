#include <immintrin.h>

#include <cstdint>

#include "tests/simd/lanemath/LaneMathProbe.h"

namespace lanemath_probe::avx2 {
#include "simd/lanemath/LaneMath.inl"
#include "tests/simd/lanemath/LaneMathProbe.inl"
}  // namespace lanemath_probe::avx2
