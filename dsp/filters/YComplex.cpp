/*
 * Divides one complex number by another, scaling by whichever divisor part is larger and rejecting
 * an unusable denominator.
 */
#include "dsp/filters/YComplex.h"

#include "core/errors/YException.h"

#include <cmath>

namespace {

double Checked(double divisor) {
    if (divisor == 0 || std::isnan(divisor)) throw YException("Complex division by zero."_ys);
    return divisor;
}

}  // namespace

YComplex& YComplex::Divide(YComplex& a, const YComplex& b) {
    double re, im;
    if (std::fabs(b.re) <= std::fabs(b.im)) {
        const double d = b.re / Checked(b.im);
        const double scale = 1 / Checked(b.re * d + b.im);
        re = (a.re * d + a.im) * scale;
        im = (a.im * d - a.re) * scale;
    } else {
        const double d = b.im / Checked(b.re);
        const double scale = 1 / Checked(b.im * d + b.re);
        re = (a.im * d + a.re) * scale;
        im = (a.im - a.re * d) * scale;
    }
    // Stored only once both parts are computed, so a throw changes nothing and a and b may be the
    // same object.
    a.re = re;
    a.im = im;
    return a;
}
