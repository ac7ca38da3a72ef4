#pragma once
// Complex numbers for filter response curves, divided without forming |b|^2
// so that neither very large nor very small divisors overflow.
struct YComplex {
    double re = 0;
    double im = 0;

    // a = a / b by Smith's method. A divisor part that is 0 or NaN throws
    // "Complex division by zero." (code 0) and leaves a as it was.
    static YComplex& Divide(YComplex& a, const YComplex& b);
};
