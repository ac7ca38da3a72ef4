#pragma once
// Element-wise vector primitives with IPP's semantics: fills, copies,
// arithmetic, thresholds, conversions and spectrum products.
//
// Common rules, as with IPP:
// - A length below 1 does nothing and gives SizeErr; a null pointer does
//   nothing and gives NullPtrErr. Lengths of complex arrays count pairs.
// - Operand order is IPP's: Sub and Div take the subtrahend or divisor
//   first (dst = src2 - src1, dst = src2 / src1).
// - "_I" forms work in place on their last array. Out-of-place forms allow
//   dst to be the same array as a source; other overlaps are undefined,
//   except for Move, which is meant for overlapping ranges.
// - Pointers need no alignment.
// - Results follow IEEE arithmetic (NaN and infinities pass through);
//   IPP's warning codes are not given, except DivByZero from Div.
#include <cstdint>

#include "platform/ipp/Core.h"

namespace lh::platform::ipp {

struct Complex32f {
    float re;
    float im;
};

struct Complex64f {
    double re;
    double im;
};

Status Copy_32f(const float* src, float* dst, int len);
Status Copy_64f(const double* src, double* dst, int len);
Status Move_32f(const float* src, float* dst, int len);
Status Move_64f(const double* src, double* dst, int len);
Status Set_32f(float val, float* dst, int len);
Status Set_64f(double val, double* dst, int len);
Status Zero_32f(float* dst, int len);
Status Zero_64f(double* dst, int len);
// Reverses the order of the elements.
Status Flip_32f(const float* src, float* dst, int len);
Status Flip_32f_I(float* srcDst, int len);

Status Add_32f(const float* src1, const float* src2, float* dst, int len);
Status Add_32f_I(const float* src, float* srcDst, int len);
Status Add_64f(const double* src1, const double* src2, double* dst, int len);
Status Add_64f_I(const double* src, double* srcDst, int len);
Status Sub_32f(const float* src1, const float* src2, float* dst, int len);  // src2 - src1
Status Sub_32f_I(const float* src, float* srcDst, int len);                 // srcDst - src
Status Mul_32f(const float* src1, const float* src2, float* dst, int len);
Status Mul_32f_I(const float* src, float* srcDst, int len);
Status Mul_64f(const double* src1, const double* src2, double* dst, int len);
Status Mul_64f_I(const double* src, double* srcDst, int len);
Status Div_32f(const float* src1, const float* src2, float* dst, int len);  // src2 / src1

// Multiplication by a constant. A factor of exactly 1 leaves the values as
// they are (copies them) and a factor of exactly 0 clears them, so that NaN
// and infinities neither survive a zero gain nor appear at unity gain.
Status MulC_32f(const float* src, float val, float* dst, int len);
Status MulC_32f_I(float val, float* srcDst, int len);
Status MulC_64f(const double* src, double val, double* dst, int len);
Status MulC_64f_I(double val, double* srcDst, int len);
Status AddC_32f(const float* src, float val, float* dst, int len);
Status AddC_32f_I(float val, float* srcDst, int len);
// srcDst += src1 * src2.
Status AddProduct_32f(const float* src1, const float* src2, float* srcDst, int len);

Status Abs_32f(const float* src, float* dst, int len);
Status Abs_32f_I(float* srcDst, int len);
Status Sqr_32f(const float* src, float* dst, int len);
Status Sqr_32f_I(float* srcDst, int len);

// Values below (LT) or above (GT) level become level; NaN stays NaN.
Status Threshold_LT_32f(const float* src, float* dst, int len, float level);
Status Threshold_LT_32f_I(float* srcDst, int len, float level);
Status Threshold_GT_32f(const float* src, float* dst, int len, float level);
Status Threshold_GT_32f_I(float* srcDst, int len, float level);
// Element-wise maximum / minimum into srcDst; a NaN in either gives NaN.
Status MaxEvery_32f_I(const float* src, float* srcDst, int len);
Status MinEvery_32f_I(const float* src, float* srcDst, int len);

// Widening is exact; narrowing rounds to nearest (values beyond the float
// range become infinities).
Status Convert_32f64f(const float* src, double* dst, int len);
Status Convert_64f32f(const double* src, float* dst, int len);

// Complex products of interleaved pairs.
Status Mul_32fc(const Complex32f* src1, const Complex32f* src2, Complex32f* dst, int len);
Status Mul_32fc_I(const Complex32f* src, Complex32f* srcDst, int len);
Status Mul_64fc(const Complex64f* src1, const Complex64f* src2, Complex64f* dst, int len);
Status Mul_64fc_I(const Complex64f* src, Complex64f* srcDst, int len);

// Products of spectra in the FFT's Perm packing (len real values: DC and
// Nyquist as reals, then complex pairs; an odd len above 1 is a SizeErr).
Status MulPerm_32f(const float* src1, const float* src2, float* dst, int len);
Status MulPerm_32f_I(const float* src, float* srcDst, int len);
Status MulPerm_64f(const double* src1, const double* src2, double* dst, int len);
Status MulPerm_64f_I(const double* src, double* srcDst, int len);
// srcDst += src1 * src2 in the Perm packing: the multiply-accumulate of
// partitioned convolution.
Status AddProductPerm_32f(const float* src1, const float* src2, float* srcDst, int len);

}  // namespace lh::platform::ipp
