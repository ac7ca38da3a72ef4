/*
 * Forwards each public clamp, range test and add to one of three builds of the same kernel. Every
 * kernel has its own file-wide object that keeps the chosen function, so each one makes its choice
 * separately, on its own first call. After that, control goes from the public function through the
 * kept pointer straight into the kernel. These pointers are the only state here; samples stay in
 * the caller's buffers.
 */
#include "plugin/core/YOutputClamp.h"

#include <atomic>

#include "plugin/core/YOutputClampKernels.h"
#include "simd/dispatch/KernelDispatch.h"

namespace {

// The build of one kernel for this processor, chosen on its first call.
// Every later call is one load and a jump: the choosing, which calls out,
// stays in a function of its own, so the usual call saves no registers (a
// guarded local static made every call save five).
template <typename R, typename... A>
class KernelChoice {
public:
    using Fn = R(A...);
    // Being constexpr, it lets the constinit objects below be ready before any dynamic
    // initialisation runs, so even a static constructor elsewhere may call the clamp.
    constexpr KernelChoice(Fn* avx512, Fn* avx2, Fn* baseline) : avx512_(avx512), avx2_(avx2), baseline_(baseline) {}

    R operator()(A... args) {
        // Relaxed order is enough: the pointer leads to code, not to data another thread has
        // written. A thread that still reads null only makes the choice again.
        if (Fn* const fn = chosen_.load(std::memory_order_relaxed); fn != nullptr) [[likely]] {
            return fn(args...);
        }
        return First(args...);
    }

private:
    // Threads that meet here all choose the same build.
    [[gnu::noinline, gnu::cold]] R First(A... args) {
        // Baseline stays for every answer other than the two named below, so fn is never null when
        // called.
        Fn* fn = baseline_;
        switch (ChooseKernelBuild(KernelBinding::ByLevel, GetCpuLevel(), true, true)) {
            case KernelBuild::Avx512: fn = avx512_; break;
            case KernelBuild::Avx2: fn = avx2_; break;
            default: break;
        }
        chosen_.store(fn, std::memory_order_relaxed);
        return fn(args...);
    }

    Fn* const avx512_;
    Fn* const avx2_;
    Fn* const baseline_;
    std::atomic<Fn*> chosen_{nullptr};
};

namespace s = lh::simd;

// The three builds share one pointer type, so a swapped order would still compile; it must be
// avx512, avx2, baseline, as in the constructor.
constinit KernelChoice<void, float*, int32_t, float> gClamp{&s::avx512::ClampZeroingNaN, &s::avx2::ClampZeroingNaN,
                                                            &s::baseline::ClampZeroingNaN};
constinit KernelChoice<void, float* const*, int32_t, int32_t, float> gClampChannels{
    &s::avx512::ClampChannelsZeroingNaN, &s::avx2::ClampChannelsZeroingNaN, &s::baseline::ClampChannelsZeroingNaN};
constinit KernelChoice<bool, const float*, int32_t, float> gWithin{
    &s::avx512::AllSamplesWithin, &s::avx2::AllSamplesWithin, &s::baseline::AllSamplesWithin};
constinit KernelChoice<bool, const float* const*, float* const*, int32_t, int32_t, float> gZeroScan{
    &s::avx512::ZeroWhileScanning, &s::avx2::ZeroWhileScanning, &s::baseline::ZeroWhileScanning};
constinit KernelChoice<void, float*, const float*, int32_t, float> gAddClamp{
    &s::avx512::AddClampingZeroingNaN, &s::avx2::AddClampingZeroingNaN, &s::baseline::AddClampingZeroingNaN};
constinit KernelChoice<void, float*, const float*, int32_t, const float*, int32_t, float> gAddPiecesClamp{
    &s::avx512::AddPiecesClampingZeroingNaN, &s::avx2::AddPiecesClampingZeroingNaN,
    &s::baseline::AddPiecesClampingZeroingNaN};

}  // namespace

void ClampOutputSamples(float* x, int32_t count, float limit) { gClamp(x, count, limit); }

void ClampOutputChannels(float* const* channels, int32_t channelCount, int32_t count, float limit) {
    gClampChannels(channels, channelCount, count, limit);
}

// The limit itself passes. A caller needing a strict bound passes the next smaller float, as
// YSleepMonitor does with its threshold.
bool OutputSamplesWithin(const float* x, int32_t count, float limit) { return gWithin(x, count, limit); }

bool ZeroOutputsWhileScanning(const float* const* from, float* const* to, int32_t channels, int32_t count,
                              float below) {
    // Inputs come before outputs here, the reverse of the two adds below.
    return gZeroScan(from, to, channels, count, below);
}

void AddClampingOutputSamples(float* to, const float* from, int32_t count, float limit) {
    gAddClamp(to, from, count, limit);
}

void AddClampingOutputPieces(float* to, const float* first, int32_t firstCount, const float* rest, int32_t restCount,
                             float limit) {
    // With firstCount 48 and restCount 16, first goes into to[0] to to[47], rest into to[48] to
    // to[63], and all 64 are clamped.
    gAddPiecesClamp(to, first, firstCount, rest, restCount, limit);
}
