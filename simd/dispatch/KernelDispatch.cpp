/*
 * Holds the list of rebinds and the rule that turns a processor level into a build.
 * AddKernelRebind claims a place by raising the count and then stores the function there;
 * RunKernelRebinds walks the places in order. ChooseKernelBuild keeps no state and works only from
 * the binding, level and builds passed in.
 */
#include "simd/dispatch/KernelDispatch.h"

namespace {

// Constant-initialised, so additions from any library's static
// initialisation find them ready whatever the order.
using Rebind = void (*)();
constinit std::atomic<Rebind> gRebinds[kMaxKernelRebinds] = {};
constinit std::atomic<int> gRebindCount{0};

}  // namespace

bool AddKernelRebind(void (*rebind)()) {
    const int at = gRebindCount.fetch_add(1, std::memory_order_acq_rel);
    if (at >= kMaxKernelRebinds) {
        gRebindCount.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    gRebinds[at].store(rebind, std::memory_order_release);
    return true;
}

void RunKernelRebinds() {
    // A refused add holds the count above the limit until it takes its step back, so this bound
    // keeps the loop inside the array.
    const int count = std::min(gRebindCount.load(std::memory_order_acquire), kMaxKernelRebinds);
    for (int i = 0; i < count; ++i) {
        // The count rises before the pointer is stored, so a place read in between is still null
        // and is passed over.
        if (Rebind rebind = gRebinds[i].load(std::memory_order_acquire)) rebind();
    }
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
    // The order matters: at level 9 with neither wide build, this line lowers the choice to AVX2
    // and the next one to the baseline.
    if (wanted == KernelBuild::Avx512 && !hasAvx512) wanted = KernelBuild::Avx2;
    if (wanted == KernelBuild::Avx2 && !hasAvx2) wanted = KernelBuild::Baseline;
    return wanted;
}
