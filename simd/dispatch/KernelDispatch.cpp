#include "simd/dispatch/KernelDispatch.h"

namespace {

// Constant-initialised, so additions from any library's static
// initialisation find them ready whatever the order.
using Rebind = void (*)();
constinit Rebind gRebinds[kMaxKernelRebinds] = {};
constinit std::atomic<int> gRebindCount{0};

}  // namespace

bool AddKernelRebind(void (*rebind)()) {
    const int at = gRebindCount.load(std::memory_order_relaxed);
    if (at >= kMaxKernelRebinds) return false;
    gRebinds[at] = rebind;
    gRebindCount.store(at + 1, std::memory_order_release);
    return true;
}

void RunKernelRebinds() {
    const int count = gRebindCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) gRebinds[i]();
}

KernelBuild ChooseKernelBuild(KernelBinding binding, int32_t level, bool hasAvx2, bool hasAvx512) {
    KernelBuild wanted = KernelBuild::Baseline;
    switch (binding) {
        case KernelBinding::ByLevel:
            wanted = level > kCpuLevelAvx2    ? KernelBuild::Avx512
                     : level == kCpuLevelAvx2 ? KernelBuild::Avx2
                                              : KernelBuild::Baseline;
            break;
        case KernelBinding::Avx2AtLevel8Up:
            wanted = level >= kCpuLevelAvx2 ? KernelBuild::Avx2 : KernelBuild::Baseline;
            break;
        case KernelBinding::Avx2AtLevel8Only:
            wanted = level == kCpuLevelAvx2 ? KernelBuild::Avx2 : KernelBuild::Baseline;
            break;
        case KernelBinding::SingleBuild: break;
    }
    if (wanted == KernelBuild::Avx512 && !hasAvx512) wanted = KernelBuild::Avx2;
    if (wanted == KernelBuild::Avx2 && !hasAvx2) wanted = KernelBuild::Baseline;
    return wanted;
}
