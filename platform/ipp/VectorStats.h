#pragma once
// Reductions with IPP's semantics: sums, dot products, extremes and their
// indices. The common rules of Vector.h hold; results go to the last
// arguments, which stay untouched on an error.
//
// NaN: a NaN element makes Max, Min, MaxAbs and MinMax NaN, and
// MaxIndx/MinIndx report the first NaN and its index, so that a broken
// signal shows up rather than being hidden. Ties give the first index.
#include "platform/ipp/Core.h"

namespace lh::platform::ipp {

// Float sums and dot products are accumulated in double precision (the
// "accurate" algorithm whatever the hint) and rounded once at the end;
// double sums use compensated (Neumaier) summation.
Status Sum_32f(const float* src, int len, float* sum, Hint hint);
Status Sum_64f(const double* src, int len, double* sum);
Status DotProd_32f(const float* src1, const float* src2, int len, float* dp);
Status DotProd_64f(const double* src1, const double* src2, int len, double* dp);

Status Max_32f(const float* src, int len, float* max);
Status Min_32f(const float* src, int len, float* min);
Status MaxAbs_32f(const float* src, int len, float* maxAbs);
Status MinMax_32f(const float* src, int len, float* min, float* max);
Status MaxIndx_32f(const float* src, int len, float* max, int* index);
Status MinIndx_32f(const float* src, int len, float* min, int* index);

}  // namespace lh::platform::ipp
