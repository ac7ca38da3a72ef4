// What the wide builds' entries need of the kernel pointers, compiled once,
// baseline: the block tables are built by their own kernels.
#include "simd/biquad/BiquadKernels.h"
#include "simd/kernels/KernelTable.h"

void EnsureBiquadBlockCoefficients(YBiquad* section) {
    if (!section->blockCoefficients || section->dirty) BiquadMakeBlockCoefficients(section);
}

void EnsureFourthOrderBlockMatrix(BiquadPair* pair) {
    pair->lock.LockExclusive();
    if (pair->stale || !pair->blockMatrix) FourthOrderMakeBlockCoefficients(pair);
    pair->lock.UnlockExclusive();
}
