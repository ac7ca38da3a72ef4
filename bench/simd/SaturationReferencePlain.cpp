// The reference loops with the project's own flags.
#include "bench/simd/SaturationReference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace bench_plain {
#include "bench/simd/SaturationReference.inl"
}  // namespace bench_plain
