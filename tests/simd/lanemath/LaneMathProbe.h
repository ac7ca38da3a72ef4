#pragma once
// Entry points into the lane approximations of each build, for the tests:
// out[0..width) = the function of in[0..width) as one lane group of `width`
// floats (4 in every build, 8 from AVX2 on, 16 in AVX-512). The baseline
// build has no fused steps; its results are what that build would compute.

#include <cstdint>

enum class LaneFunction { Sin, Cos, Exp, Log, Pow };

// Returns false when the build has no group of that width.
using LaneProbe = bool(LaneFunction function, int width, const float* in, const float* exponent, float* out);

namespace lanemath_probe::baseline {
LaneProbe Apply;
}
namespace lanemath_probe::avx2 {
LaneProbe Apply;
}
namespace lanemath_probe::avx512 {
LaneProbe Apply;
}
