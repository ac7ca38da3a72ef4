#include "plugin/core/YOutputClamp.h"

#include <atomic>

#include "plugin/core/YOutputClampKernels.h"
#include "simd/dispatch/KernelDispatch.h"

namespace {

// The build for the processor, chosen once per kernel as the vector kernels
// are.
template <typename Fn>
Fn* ChooseBuild(Fn* baseline, Fn* avx2, Fn* avx512) {
    switch (ChooseKernelBuild(KernelBinding::ByLevel, GetCpuLevel(), true, true)) {
        case KernelBuild::Avx512: return avx512;
        case KernelBuild::Avx2: return avx2;
        default: return baseline;
    }
}

}  // namespace

bool AnyAudibleSample(const float* x, int32_t count, float threshold) {
    static auto* const audible =
        ChooseBuild(&lh::simd::baseline::AnyAudible, &lh::simd::avx2::AnyAudible, &lh::simd::avx512::AnyAudible);
    return audible(x, count, threshold);
}

void ClampOutputSamples(float* x, int32_t count, float limit) {
    static auto* const clamp = ChooseBuild(&lh::simd::baseline::ClampZeroingNaN, &lh::simd::avx2::ClampZeroingNaN,
                                           &lh::simd::avx512::ClampZeroingNaN);
    clamp(x, count, limit);
}
