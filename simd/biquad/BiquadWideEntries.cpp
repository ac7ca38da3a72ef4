// The entries of the wide builds of the section, pair and cascade kernels.
// They build missing or stale block tables through the kernel pointers (and
// take the pair's lock for that), so they are compiled once, baseline, and
// hand the arithmetic to their build's block steps. The cascades keep the
// baseline structure: their inner kernels are reached through the pointers,
// which bind the wide builds at the same level.
#include "simd/biquad/BiquadKernels.h"
#include "simd/kernels/KernelTable.h"

#include <cmath>

namespace {

void EnsureBlockCoefficients(YBiquad* section) {
  if (!section->blockCoefficients || section->dirty) BiquadMakeBlockCoefficients(section);
}

void EnsureBlockMatrix(BiquadPair* pair) {
  pair->lock.LockExclusive();
  if (pair->stale || !pair->blockMatrix) FourthOrderMakeBlockCoefficients(pair);
  pair->lock.UnlockExclusive();
}

template <typename T>
using BlockSteps = void(const YBiquad*, BiquadState*, const T*, T*, int32_t);

template <typename T>
void RunSection(BlockSteps<T>* steps, YBiquad* section, BiquadState* state, const T* in, T* out, int32_t count) {
  if (count <= 0) return;
  EnsureBlockCoefficients(section);
  steps(section, state, in, out, count);
}

using PairSteps = void(const BiquadPair*, double*, double*, int32_t);

void RunPair(PairSteps* steps, BiquadPair* pair, double* history, double* data, int32_t count) {
  if (count <= 0) return;
  EnsureBlockMatrix(pair);
  steps(pair, history, data, count);
}

}  // namespace

namespace lh::simd::avx2 {
void BiquadRunDouble(YBiquad* s, BiquadState* st, const double* in, double* out, int32_t n) {
  RunSection<double>(&BiquadBlockStepsDouble, s, st, in, out, n);
}
void BiquadRunDoubleAligned(YBiquad* s, BiquadState* st, const double* in, double* out, int32_t n) {
  RunSection<double>(&BiquadBlockStepsDouble, s, st, in, out, n);
}
void BiquadRunFloat(YBiquad* s, BiquadState* st, const float* in, float* out, int32_t n) {
  RunSection<float>(&BiquadBlockStepsFloat, s, st, in, out, n);
}
void FourthOrderRunInPlace(BiquadPair* pair, double* history, double* data, int32_t n) {
  RunPair(&FourthOrderBlockSteps, pair, history, data, n);
}
}  // namespace lh::simd::avx2

namespace lh::simd::avx512 {
void BiquadRunDouble(YBiquad* s, BiquadState* st, const double* in, double* out, int32_t n) {
  RunSection<double>(&BiquadBlockStepsDouble, s, st, in, out, n);
}
void BiquadRunDoubleAligned(YBiquad* s, BiquadState* st, const double* in, double* out, int32_t n) {
  RunSection<double>(&BiquadBlockStepsDouble, s, st, in, out, n);
}
void BiquadRunFloat(YBiquad* s, BiquadState* st, const float* in, float* out, int32_t n) {
  RunSection<float>(&BiquadBlockStepsFloat, s, st, in, out, n);
}
void FourthOrderRunInPlace(BiquadPair* pair, double* history, double* data, int32_t n) {
  RunPair(&FourthOrderBlockSteps, pair, history, data, n);
}
}  // namespace lh::simd::avx512
