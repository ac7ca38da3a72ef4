/*
 * Applies one function to each element of a buffer. Functions with one result pass a lambda to Map
 * or Zip, which check the arguments and run the loop. Those with two outputs, the windows and the
 * square root have loops of their own, behind the same CheckArgs call, so an error returns before
 * anything is written. The _I forms call the out-of-place form with one array as source and
 * destination, which works because an element is read before its place is overwritten.
 */
#include "platform/ipp/VectorMath.h"

#include <xmmintrin.h>

#include <cmath>
#include <numbers>

#include "platform/ipp/VectorLoops.h"

namespace lh::platform::ipp {

namespace {

template <class T>
Status SinCos(const T* src, T* dstSin, T* dstCos, int len) {
    if (const Status s = CheckArgs(len, src, dstSin, dstCos); s != Status::NoErr) {
        return s;
    }
    for (int i = 0; i < len; ++i) {
        const T x = src[i];  // src may be one of the outputs
        dstSin[i] = std::sin(x);
        dstCos[i] = std::cos(x);
    }
    return Status::NoErr;
}

// The double squares also keep small inputs: 1e-30 squared would vanish in float, but 1e-60 is an
// ordinary double.
float Hypot(float re, float im) {
    const double r = re, i = im;
    return static_cast<float>(std::sqrt(r * r + i * i));
}

// Multiplies srcDst by w(n) for a window that needs at least 3 points.
template <class Window>
Status ApplyWindow(float* srcDst, int len, Window w) {
    if (const Status s = CheckArgs(len, srcDst); s != Status::NoErr) {
        return s;
    }
    if (len < 3) {
        return Status::SizeErr;
    }
    // Dividing by len - 1 makes x run from 0 to 1 with both ends included: len 5 gives 0, 0.25,
    // 0.5, 0.75, 1.
    const double last = len - 1;
    for (int n = 0; n < len; ++n) {
        srcDst[n] = static_cast<float>(srcDst[n] * w(n / last));
    }
    return Status::NoErr;
}

constexpr double kTwoPi = 2 * std::numbers::pi;

}  // namespace

Status Sqrt_32f(const float* src, float* dst, int len) {
    if (const Status s = CheckArgs(len, src, dst); s != Status::NoErr) {
        return s;
    }
    // The instruction's root is the correctly rounded one that the library
    // gives (NaN below 0), four at a time; the library call itself keeps
    // the loop scalar for the sake of errno.
    int i = 0;
    // Unaligned loads and stores let src and dst start anywhere. With len 10 this loop handles 0
    // to 7 and the scalar one 8 and 9.
    for (; i + 4 <= len; i += 4) {
        _mm_storeu_ps(dst + i, _mm_sqrt_ps(_mm_loadu_ps(src + i)));
    }
    for (; i < len; ++i) {
        dst[i] = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(src[i])));
    }
    return Status::NoErr;
}
Status Sqrt_32f_I(float* srcDst, int len) { return Sqrt_32f(srcDst, srcDst, len); }

Status Ln_32f(const float* src, float* dst, int len) {
    return Map(src, dst, len, [](float x) { return std::log(x); });
}
Status Ln_32f_I(float* srcDst, int len) { return Ln_32f(srcDst, srcDst, len); }
Status Ln_64f(const double* src, double* dst, int len) {
    return Map(src, dst, len, [](double x) { return std::log(x); });
}
Status Ln_64f_I(double* srcDst, int len) { return Ln_64f(srcDst, srcDst, len); }

Status Exp_32f(const float* src, float* dst, int len) {
    return Map(src, dst, len, [](float x) { return std::exp(x); });
}
Status Exp_32f_I(float* srcDst, int len) { return Exp_32f(srcDst, srcDst, len); }

// Follows std::pow: a negative base with a fractional val gives NaN, and val 0 gives 1 for any
// base, even NaN.
Status Powx_32f(const float* src, float val, float* dst, int len) {
    return Map(src, dst, len, [val](float x) { return std::pow(x, val); });
}

Status Sin_32f(const float* src, float* dst, int len) {
    return Map(src, dst, len, [](float x) { return std::sin(x); });
}
Status Cos_32f(const float* src, float* dst, int len) {
    return Map(src, dst, len, [](float x) { return std::cos(x); });
}
Status SinCos_32f(const float* src, float* dstSin, float* dstCos, int len) { return SinCos(src, dstSin, dstCos, len); }
Status Sin_64f(const double* src, double* dst, int len) {
    return Map(src, dst, len, [](double x) { return std::sin(x); });
}
Status SinCos_64f(const double* src, double* dstSin, double* dstCos, int len) {
    return SinCos(src, dstSin, dstCos, len);
}

Status Magnitude_32fc(const Complex32f* src, float* dst, int len) {
    return Map(src, dst, len, [](Complex32f c) { return Hypot(c.re, c.im); });
}
Status Magnitude_32f(const float* srcRe, const float* srcIm, float* dst, int len) {
    return Zip(srcRe, srcIm, dst, len, Hypot);
}
Status Phase_32fc(const Complex32f* src, float* dst, int len) {
    return Map(src, dst, len, [](Complex32f c) { return std::atan2(c.im, c.re); });
}
// atan2 wants the imaginary part first while Zip passes the real one first, hence the swap. The
// point (-1, 0) gives pi, (0, 0) gives 0.
Status Phase_32f(const float* srcRe, const float* srcIm, float* dst, int len) {
    return Zip(srcRe, srcIm, dst, len, [](float re, float im) { return std::atan2(im, re); });
}

// dst must not share memory with the inputs: its elements are twice as wide, so writing dst[0]
// would overwrite the second input value before it is read.
Status PolarToCart_32fc(const float* srcMagn, const float* srcPhase, Complex32f* dst, int len) {
    return Zip(srcMagn, srcPhase, dst, len, [](float m, float p) {
        return Complex32f{m * std::cos(p), m * std::sin(p)};
    });
}

Status PolarToCart_32f(const float* srcMagn, const float* srcPhase, float* dstRe, float* dstIm, int len) {
    if (const Status s = CheckArgs(len, srcMagn, srcPhase, dstRe, dstIm); s != Status::NoErr) {
        return s;
    }
    for (int i = 0; i < len; ++i) {
        const float m = srcMagn[i], p = srcPhase[i];  // outputs may be the inputs
        dstRe[i] = m * std::cos(p);
        dstIm[i] = m * std::sin(p);
    }
    return Status::NoErr;
}

Status WinHann_32f_I(float* srcDst, int len) {
    return ApplyWindow(srcDst, len, [](double x) { return 0.5 - 0.5 * std::cos(kTwoPi * x); });
}

// Whatever alpha is, the terms cancel to 0 at both ends and add up to 1 in the middle, apart from
// rounding.
Status WinBlackman_32f_I(float* srcDst, int len, float alpha) {
    const double a = alpha;
    return ApplyWindow(srcDst, len, [a](double x) {
        return (a + 1) / 2 - 0.5 * std::cos(kTwoPi * x) - a / 2 * std::cos(2 * kTwoPi * x);
    });
}

// Length 5 gives 0, 0.5, 1, 0.5, 0. An even length has no middle point and never reaches 1: length
// 4 gives 0, 2/3, 2/3, 0.
Status WinBartlett_32f_I(float* srcDst, int len) {
    return ApplyWindow(srcDst, len, [](double x) { return x <= 0.5 ? 2 * x : 2 - 2 * x; });
}

}  // namespace lh::platform::ipp
