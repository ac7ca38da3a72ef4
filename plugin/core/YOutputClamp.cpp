#include "plugin/core/YOutputClamp.h"

#include "plugin/core/YOutputClampKernels.h"
#include "simd/dispatch/KernelDispatch.h"

namespace {

// The build of one kernel for this processor, chosen once per kernel.
template <typename Fn>
Fn* Choose(Fn* avx512, Fn* avx2, Fn* baseline) {
    switch (ChooseKernelBuild(KernelBinding::ByLevel, GetCpuLevel(), true, true)) {
        case KernelBuild::Avx512: return avx512;
        case KernelBuild::Avx2: return avx2;
        default: return baseline;
    }
}

}  // namespace

void ClampOutputSamples(float* x, int32_t count, float limit) {
    namespace s = lh::simd;
    static auto* const clamp =
        Choose(&s::avx512::ClampZeroingNaN, &s::avx2::ClampZeroingNaN, &s::baseline::ClampZeroingNaN);
    clamp(x, count, limit);
}

void ClampOutputChannels(float* const* channels, int32_t channelCount, int32_t count, float limit) {
    namespace s = lh::simd;
    static auto* const clamp = Choose(&s::avx512::ClampChannelsZeroingNaN, &s::avx2::ClampChannelsZeroingNaN,
                                      &s::baseline::ClampChannelsZeroingNaN);
    clamp(channels, channelCount, count, limit);
}

bool OutputSamplesWithin(const float* x, int32_t count, float limit) {
    namespace s = lh::simd;
    static auto* const within =
        Choose(&s::avx512::AllSamplesWithin, &s::avx2::AllSamplesWithin, &s::baseline::AllSamplesWithin);
    return within(x, count, limit);
}

bool ZeroOutputsWhileScanning(const float* const* from, float* const* to, int32_t channels, int32_t count) {
    namespace s = lh::simd;
    static auto* const zeroScan =
        Choose(&s::avx512::ZeroWhileScanning, &s::avx2::ZeroWhileScanning, &s::baseline::ZeroWhileScanning);
    return zeroScan(from, to, channels, count);
}

void AddClampingOutputSamples(float* to, const float* from, int32_t count, float limit) {
    namespace s = lh::simd;
    static auto* const addClamp =
        Choose(&s::avx512::AddClampingZeroingNaN, &s::avx2::AddClampingZeroingNaN, &s::baseline::AddClampingZeroingNaN);
    addClamp(to, from, count, limit);
}
