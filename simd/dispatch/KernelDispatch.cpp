#include "simd/dispatch/KernelDispatch.h"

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
