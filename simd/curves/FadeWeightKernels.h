#pragma once
// The builds of the smooth fade's weights (dsp/gain/YSmoothFade.h): the
// cubic of one fade at consecutive samples of the stretch that fades.
// Every build rounds each product, quotient and sum as the fade's own
// scalar weight does (no fused steps), so that every build gives the
// same bits. Callers use the kernel pointers of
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
