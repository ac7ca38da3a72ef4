// The reference loops built with -O3 -march=native and fused multiply-adds
// (see CMakeLists.txt).
#include "bench/simd/BiquadReference.h"

namespace bench_native {
#include "bench/simd/BiquadReference.inl"
}  // namespace bench_native
