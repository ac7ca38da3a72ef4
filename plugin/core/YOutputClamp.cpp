#include "plugin/core/YOutputClamp.h"

#include <atomic>

#include "plugin/core/YOutputClampKernels.h"
#include "simd/dispatch/KernelDispatch.h"

namespace {

using ClampFn = void(float*, int32_t, float);

ClampFn* ChooseClamp() {
    switch (ChooseKernelBuild(KernelBinding::ByLevel, GetCpuLevel(), true, true)) {
        case KernelBuild::Avx512: return &lh::simd::avx512::ClampZeroingNaN;
        case KernelBuild::Avx2: return &lh::simd::avx2::ClampZeroingNaN;
        default: return &lh::simd::baseline::ClampZeroingNaN;
    }
}

}  // namespace

void ClampOutputSamples(float* x, int32_t count, float limit) {
    static ClampFn* const clamp = ChooseClamp();
    clamp(x, count, limit);
}
