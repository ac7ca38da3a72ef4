#pragma once
// Vector functions with IPP's semantics: roots, logarithms, exponentials,
// powers, sines, complex magnitude and phase, polar to cartesian, and the
// Hann, Blackman and Bartlett windows. The common rules of Vector.h hold
// (length and null checks, in-place forms, no alignment needed).
// Accuracy is that of the C library's functions on each element; outside
// their domain the IEEE results come back (ln 0 = -inf, ln of a negative
// value or sqrt of one = NaN).
#include "platform/ipp/Core.h"
#include "platform/ipp/Vector.h"

namespace lh::platform::ipp {

Status Sqrt_32f(const float* src, float* dst, int len);
Status Sqrt_32f_I(float* srcDst, int len);
Status Ln_32f(const float* src, float* dst, int len);
Status Ln_32f_I(float* srcDst, int len);
Status Ln_64f(const double* src, double* dst, int len);
Status Ln_64f_I(double* srcDst, int len);
Status Exp_32f(const float* src, float* dst, int len);
Status Exp_32f_I(float* srcDst, int len);
// dst = src ^ val.
Status Powx_32f(const float* src, float val, float* dst, int len);

Status Sin_32f(const float* src, float* dst, int len);
Status Cos_32f(const float* src, float* dst, int len);
Status SinCos_32f(const float* src, float* dstSin, float* dstCos, int len);
Status Sin_64f(const double* src, double* dst, int len);
Status SinCos_64f(const double* src, double* dstSin, double* dstCos, int len);

// sqrt(re^2 + im^2) (summed in double precision, so nothing overflows on
// the way) and atan2(im, re).
Status Magnitude_32fc(const Complex32f* src, float* dst, int len);
Status Magnitude_32f(const float* srcRe, const float* srcIm, float* dst, int len);
Status Phase_32fc(const Complex32f* src, float* dst, int len);
Status Phase_32f(const float* srcRe, const float* srcIm, float* dst, int len);
// (mag cos phase, mag sin phase).
Status PolarToCart_32fc(const float* srcMagn, const float* srcPhase, Complex32f* dst, int len);
Status PolarToCart_32f(const float* srcMagn, const float* srcPhase, float* dstRe, float* dstIm, int len);

// Windows multiplied into srcDst, with n = 0 .. len - 1 and N = len:
//   Hann      0.5 - 0.5 cos(2 pi n / (N - 1))
//   Blackman  (alpha + 1) / 2 - 0.5 cos(2 pi n / (N - 1)) - (alpha / 2) cos(4 pi n / (N - 1))
//             (alpha = -0.16 gives the classic 0.42, 0.5, 0.08 window)
//   Bartlett  2n / (N - 1) up to the middle, 2 - 2n / (N - 1) after it
// computed in double precision. Lengths below 3 have no such window: they
// give SizeErr and leave the data unchanged (a table of ones stays ones).
Status WinHann_32f_I(float* srcDst, int len);
Status WinBlackman_32f_I(float* srcDst, int len, float alpha);
Status WinBartlett_32f_I(float* srcDst, int len);

}  // namespace lh::platform::ipp
