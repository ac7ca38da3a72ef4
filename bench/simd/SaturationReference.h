#pragma once
// The references of the saturation benchmark: plain scalar loops written as
// one would without the kernels, one sample at a time with the standard
// library's functions (sinf, tanhf, atanf; exact division), the same
// branches, fold and mix as the kernels; and for the anti-aliased kernels the
// same method in double precision. The same source is compiled twice: with
// the project's own flags and with -O3 -march=native (fused multiply-adds
// allowed, no errno from the maths library), the strongest form a compiler
// gives for these loops on the machine.

#include <cstdint>

#include "simd/saturation/SaturationKernels.h"

// Family 0 to 6 (sine, cubic, parabolic, rational, tanh, Pade, arctan);
// variant 0 anti-aliased, 1 plain, 2 folded, 3 threshold, 4 threshold-fold.
using SaturationReferenceLoop = void(const ShaperKernelParams& p, YWaveShaperState& state, const float* in, float* out,
                                     int32_t count);

namespace bench_plain {
SaturationReferenceLoop* SaturationReference(int family, int variant, bool even);
}
namespace bench_native {
SaturationReferenceLoop* SaturationReference(int family, int variant, bool even);
}
