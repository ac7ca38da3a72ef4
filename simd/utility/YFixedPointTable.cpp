#include "simd/utility/YFixedPointTable.h"

#include "simd/kernels/KernelTable.h"

void YFixedPointTable::ReadCubic(float* out, const int64_t* positions, int32_t count) const {
    if (count < 1) return;
    // The readers take the table's entry 0, one past base. They load runs
    // whenever the positions allow it, which gives the same values as lane by
    // lane loads, so the contiguous flag needs no path of its own.
    const float* table = base + 1;
    switch (ChooseKernelBuild(KernelBinding::ByLevel, GetCpuLevel(), true, true)) {
        case KernelBuild::Avx512: return lh::simd::avx512::ReadCubicAtPositions(out, positions, count, table);
        case KernelBuild::Avx2: return lh::simd::avx2::ReadCubicAtPositions(out, positions, count, table);
        case KernelBuild::Baseline: return lh::simd::baseline::ReadCubicAtPositions(out, positions, count, table);
    }
}
