#include "platform/ipp/VectorStats.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/ipp/VectorLoops.h"

namespace lh::platform::ipp {

namespace {

// Index of the first element that `better` prefers to every earlier one,
// or of the first NaN.
template <class Better>
int Extreme(const float* src, int len, Better better) {
    int at = 0;
    for (int i = 0; i < len; ++i) {
        if (std::isnan(src[i])) {
            return i;
        }
        if (better(src[i], src[at])) {
            at = i;
        }
    }
    return at;
}

bool Greater(float a, float b) { return a > b; }
bool Less(float a, float b) { return a < b; }

template <class T>
T CompensatedSum(const T* src, int len) {
    T sum = 0, lost = 0;
    for (int i = 0; i < len; ++i) {
        const T t = sum + src[i];
        lost += std::fabs(sum) >= std::fabs(src[i]) ? (sum - t) + src[i] : (src[i] - t) + sum;
        sum = t;
    }
    return sum + lost;
}

// Four running sums in double precision, combined at the end (the split
// lets the loop overlap its additions; the result is the same every call).
template <class Term>
double DoubleSum(int len, Term term) {
    double s[4] = {0, 0, 0, 0};
    int i = 0;
    for (; i + 4 <= len; i += 4) {
        for (int k = 0; k < 4; ++k) {
            s[k] += term(i + k);
        }
    }
    for (; i < len; ++i) {
        s[0] += term(i);
    }
    return (s[0] + s[1]) + (s[2] + s[3]);
}

}  // namespace

Status Sum_32f(const float* src, int len, float* sum, Hint) {
    if (const Status s = CheckArgs(len, src, sum); s != Status::NoErr) {
        return s;
    }
    *sum = static_cast<float>(DoubleSum(len, [src](int i) { return static_cast<double>(src[i]); }));
    return Status::NoErr;
}

Status Sum_64f(const double* src, int len, double* sum) {
    if (const Status s = CheckArgs(len, src, sum); s != Status::NoErr) {
        return s;
    }
    *sum = CompensatedSum(src, len);
    return Status::NoErr;
}

Status DotProd_32f(const float* src1, const float* src2, int len, float* dp) {
    if (const Status s = CheckArgs(len, src1, src2, dp); s != Status::NoErr) {
        return s;
    }
    *dp = static_cast<float>(
        DoubleSum(len, [src1, src2](int i) { return static_cast<double>(src1[i]) * static_cast<double>(src2[i]); }));
    return Status::NoErr;
}

Status DotProd_64f(const double* src1, const double* src2, int len, double* dp) {
    if (const Status s = CheckArgs(len, src1, src2, dp); s != Status::NoErr) {
        return s;
    }
    *dp = DoubleSum(len, [src1, src2](int i) { return src1[i] * src2[i]; });
    return Status::NoErr;
}

Status MaxIndx_32f(const float* src, int len, float* max, int* index) {
    if (const Status s = CheckArgs(len, src, max, index); s != Status::NoErr) {
        return s;
    }
    *index = Extreme(src, len, Greater);
    *max = src[*index];
    return Status::NoErr;
}

Status MinIndx_32f(const float* src, int len, float* min, int* index) {
    if (const Status s = CheckArgs(len, src, min, index); s != Status::NoErr) {
        return s;
    }
    *index = Extreme(src, len, Less);
    *min = src[*index];
    return Status::NoErr;
}

Status Max_32f(const float* src, int len, float* max) {
    int index = 0;
    return MaxIndx_32f(src, len, max, &index);
}

Status Min_32f(const float* src, int len, float* min) {
    int index = 0;
    return MinIndx_32f(src, len, min, &index);
}

Status MinMax_32f(const float* src, int len, float* min, float* max) {
    if (const Status s = CheckArgs(len, src, min, max); s != Status::NoErr) {
        return s;
    }
    Min_32f(src, len, min);
    Max_32f(src, len, max);
    return Status::NoErr;
}

Status MaxAbs_32f(const float* src, int len, float* maxAbs) {
    if (const Status s = CheckArgs(len, src, maxAbs); s != Status::NoErr) {
        return s;
    }
    // On the bit patterns without their signs, the order of the magnitudes
    // is the order of the integers and every NaN lies above infinity: an
    // integer maximum the compiler keeps in vectors, which still answers NaN
    // when there is one.
    uint32_t m = 0;
    for (int i = 0; i < len; ++i) {
        const uint32_t bits = std::bit_cast<uint32_t>(src[i]) & 0x7FFFFFFFu;
        m = bits > m ? bits : m;
    }
    *maxAbs = std::bit_cast<float>(m);
    return Status::NoErr;
}

}  // namespace lh::platform::ipp
