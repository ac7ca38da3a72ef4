// The reference loops with the project's own flags.
#include "bench/simd/BiquadReference.h"

namespace bench_plain {
#include "bench/simd/BiquadReference.inl"
}  // namespace bench_plain
