#pragma once
// The builds of the smooth fade's weights (dsp/gain/YSmoothFade.h): the
// cubic of one fade at consecutive samples of the stretch that fades,
// each within a few units in the last place of a double of the fade's own
// scalar weight before both narrow to float (the wide builds fuse their
// steps; the same index gives the same weight in every call of a build,
// wherever a chunk starts). Callers use the kernel pointers of
// simd/kernels/KernelTable.h, never these directly.
#include <cstdint>

namespace lh::simd::baseline {
#include "simd/curves/FadeWeightKernelList.inl"
}
namespace lh::simd::avx2 {
#include "simd/curves/FadeWeightKernelList.inl"
}
namespace lh::simd::avx512 {
#include "simd/curves/FadeWeightKernelList.inl"
}
