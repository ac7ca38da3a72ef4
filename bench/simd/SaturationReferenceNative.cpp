// The reference loops with -O3 -march=native (see SaturationReference.h).
#include "bench/simd/SaturationReference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace bench_native {
#include "bench/simd/SaturationReference.inl"
}  // namespace bench_native
