#include "platform/ipp/Vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ipp/VectorLoops.h"

namespace lh::platform::ipp {

namespace {

template <class T>
Status CopyBlock(const T* src, T* dst, int len) {
    if (const Status s = CheckArgs(len, src, dst); s != Status::NoErr) {
        return s;
    }
    // memmove: overlapping calls, undefined for IPP's Copy, stay harmless.
    std::memmove(dst, src, static_cast<size_t>(len) * sizeof(T));
    return Status::NoErr;
}

template <class T>
Status Fill(T val, T* dst, int len) {
    if (const Status s = CheckArgs(len, dst); s != Status::NoErr) {
        return s;
    }
    for (int i = 0; i < len; ++i) {
        dst[i] = val;
    }
    return Status::NoErr;
}

template <class T>
Status MulConst(const T* src, T val, T* dst, int len) {
    if (val == T(1)) {
        return src == dst ? CheckArgs(len, src) : CopyBlock(src, dst, len);
    }
    if (val == T(0)) {
        const Status s = CheckArgs(len, src);
        return s != Status::NoErr ? s : Fill(T(0), dst, len);
    }
    return Map(src, dst, len, [val](T x) { return x * val; });
}

template <class C>
C ComplexProduct(C a, C b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// Perm product: [0] and [1] are real, then (re, im) pairs.
template <class T, bool Accumulate>
Status PermProduct(const T* src1, const T* src2, T* dst, int len) {
    if (const Status s = CheckArgs(len, src1, src2, dst); s != Status::NoErr) {
        return s;
    }
    if (len > 1 && len % 2 != 0) {
        return Status::SizeErr;
    }
    const int reals = len > 1 ? 2 : 1;
    for (int i = 0; i < reals; ++i) {
        dst[i] = Accumulate ? dst[i] + src1[i] * src2[i] : src1[i] * src2[i];
    }
    for (int i = 2; i < len; i += 2) {
        const T re = src1[i] * src2[i] - src1[i + 1] * src2[i + 1];
        const T im = src1[i] * src2[i + 1] + src1[i + 1] * src2[i];
        dst[i] = Accumulate ? dst[i] + re : re;
        dst[i + 1] = Accumulate ? dst[i + 1] + im : im;
    }
    return Status::NoErr;
}

// NaN in either operand gives NaN.
template <class T>
T MaxOf(T a, T b) {
    return a != a || b != b ? a + b : (a > b ? a : b);
}
template <class T>
T MinOf(T a, T b) {
    return a != a || b != b ? a + b : (a < b ? a : b);
}

const auto kPlus = [](auto a, auto b) { return a + b; };
const auto kTimes = [](auto a, auto b) { return a * b; };

}  // namespace

Status Copy_32f(const float* src, float* dst, int len) { return CopyBlock(src, dst, len); }
Status Copy_64f(const double* src, double* dst, int len) { return CopyBlock(src, dst, len); }
Status Move_32f(const float* src, float* dst, int len) { return CopyBlock(src, dst, len); }
Status Move_64f(const double* src, double* dst, int len) { return CopyBlock(src, dst, len); }
Status Set_32f(float val, float* dst, int len) { return Fill(val, dst, len); }
Status Set_64f(double val, double* dst, int len) { return Fill(val, dst, len); }
Status Zero_32f(float* dst, int len) { return Fill(0.0f, dst, len); }
Status Zero_64f(double* dst, int len) { return Fill(0.0, dst, len); }

Status Flip_32f(const float* src, float* dst, int len) {
    if (const Status s = CheckArgs(len, src, dst); s != Status::NoErr) {
        return s;
    }
    if (src == dst) {
        std::reverse(dst, dst + len);
    } else {
        std::reverse_copy(src, src + len, dst);
    }
    return Status::NoErr;
}

Status Flip_32f_I(float* srcDst, int len) { return Flip_32f(srcDst, srcDst, len); }

Status Add_32f(const float* src1, const float* src2, float* dst, int len) { return Zip(src1, src2, dst, len, kPlus); }
Status Add_32f_I(const float* src, float* srcDst, int len) { return Zip(src, srcDst, srcDst, len, kPlus); }
Status Add_64f(const double* src1, const double* src2, double* dst, int len) {
    return Zip(src1, src2, dst, len, kPlus);
}
Status Add_64f_I(const double* src, double* srcDst, int len) { return Zip(src, srcDst, srcDst, len, kPlus); }

Status Sub_32f(const float* src1, const float* src2, float* dst, int len) {
    return Zip(src1, src2, dst, len, [](float a, float b) { return b - a; });
}
Status Sub_32f_I(const float* src, float* srcDst, int len) { return Sub_32f(src, srcDst, srcDst, len); }

Status Mul_32f(const float* src1, const float* src2, float* dst, int len) { return Zip(src1, src2, dst, len, kTimes); }
Status Mul_32f_I(const float* src, float* srcDst, int len) { return Zip(src, srcDst, srcDst, len, kTimes); }
Status Mul_64f(const double* src1, const double* src2, double* dst, int len) {
    return Zip(src1, src2, dst, len, kTimes);
}
Status Mul_64f_I(const double* src, double* srcDst, int len) { return Zip(src, srcDst, srcDst, len, kTimes); }

Status Div_32f(const float* src1, const float* src2, float* dst, int len) {
    bool zeroDivisor = false;
    const Status s = Zip(src1, src2, dst, len, [&zeroDivisor](float a, float b) {
        zeroDivisor = zeroDivisor || a == 0.0f;
        return b / a;
    });
    return s == Status::NoErr && zeroDivisor ? Status::DivByZero : s;
}

Status MulC_32f(const float* src, float val, float* dst, int len) { return MulConst(src, val, dst, len); }
Status MulC_32f_I(float val, float* srcDst, int len) { return MulConst(srcDst, val, srcDst, len); }
Status MulC_64f(const double* src, double val, double* dst, int len) { return MulConst(src, val, dst, len); }
Status MulC_64f_I(double val, double* srcDst, int len) { return MulConst(srcDst, val, srcDst, len); }

Status AddC_32f(const float* src, float val, float* dst, int len) {
    return Map(src, dst, len, [val](float x) { return x + val; });
}
Status AddC_32f_I(float val, float* srcDst, int len) { return AddC_32f(srcDst, val, srcDst, len); }

Status AddProduct_32f(const float* src1, const float* src2, float* srcDst, int len) {
    if (const Status s = CheckArgs(len, src1, src2, srcDst); s != Status::NoErr) {
        return s;
    }
    for (int i = 0; i < len; ++i) {
        srcDst[i] += src1[i] * src2[i];
    }
    return Status::NoErr;
}

Status Abs_32f(const float* src, float* dst, int len) {
    return Map(src, dst, len, [](float x) { return std::fabs(x); });
}
Status Abs_32f_I(float* srcDst, int len) { return Abs_32f(srcDst, srcDst, len); }
Status Sqr_32f(const float* src, float* dst, int len) {
    return Map(src, dst, len, [](float x) { return x * x; });
}
Status Sqr_32f_I(float* srcDst, int len) { return Sqr_32f(srcDst, srcDst, len); }

Status Threshold_LT_32f(const float* src, float* dst, int len, float level) {
    return Map(src, dst, len, [level](float x) { return x < level ? level : x; });
}
Status Threshold_LT_32f_I(float* srcDst, int len, float level) { return Threshold_LT_32f(srcDst, srcDst, len, level); }
Status Threshold_GT_32f(const float* src, float* dst, int len, float level) {
    return Map(src, dst, len, [level](float x) { return x > level ? level : x; });
}
Status Threshold_GT_32f_I(float* srcDst, int len, float level) { return Threshold_GT_32f(srcDst, srcDst, len, level); }

Status MaxEvery_32f_I(const float* src, float* srcDst, int len) {
    return Zip(src, srcDst, srcDst, len, [](float a, float b) { return MaxOf(a, b); });
}
Status MinEvery_32f_I(const float* src, float* srcDst, int len) {
    return Zip(src, srcDst, srcDst, len, [](float a, float b) { return MinOf(a, b); });
}

Status Convert_32f64f(const float* src, double* dst, int len) {
    return Map(src, dst, len, [](float x) { return static_cast<double>(x); });
}
Status Convert_64f32f(const double* src, float* dst, int len) {
    return Map(src, dst, len, [](double x) { return static_cast<float>(x); });
}

Status Mul_32fc(const Complex32f* src1, const Complex32f* src2, Complex32f* dst, int len) {
    return Zip(src1, src2, dst, len, ComplexProduct<Complex32f>);
}
Status Mul_32fc_I(const Complex32f* src, Complex32f* srcDst, int len) { return Mul_32fc(src, srcDst, srcDst, len); }
Status Mul_64fc(const Complex64f* src1, const Complex64f* src2, Complex64f* dst, int len) {
    return Zip(src1, src2, dst, len, ComplexProduct<Complex64f>);
}
Status Mul_64fc_I(const Complex64f* src, Complex64f* srcDst, int len) { return Mul_64fc(src, srcDst, srcDst, len); }

Status MulPerm_32f(const float* src1, const float* src2, float* dst, int len) {
    return PermProduct<float, false>(src1, src2, dst, len);
}
Status MulPerm_32f_I(const float* src, float* srcDst, int len) { return MulPerm_32f(src, srcDst, srcDst, len); }
Status MulPerm_64f(const double* src1, const double* src2, double* dst, int len) {
    return PermProduct<double, false>(src1, src2, dst, len);
}
Status MulPerm_64f_I(const double* src, double* srcDst, int len) { return MulPerm_64f(src, srcDst, srcDst, len); }
Status AddProductPerm_32f(const float* src1, const float* src2, float* srcDst, int len) {
    return PermProduct<float, true>(src1, src2, srcDst, len);
}

}  // namespace lh::platform::ipp
