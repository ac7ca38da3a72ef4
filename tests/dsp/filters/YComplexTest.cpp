/*
 * Checks YComplex::Divide, which replaces its first argument by the quotient, on ordinary and
 * extreme operands and on divisors it must refuse.
 */
#include "dsp/filters/YComplex.h"

#include "core/errors/YException.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(YComplex, DividesWithoutOverflow) {
    const struct {
        YComplex a, b, quotient;
    } cases[] = {
        {{1, 0}, {0, 2}, {0, -0.5}},           {{3, 4}, {1, 2}, {2.2, -0.4}},
        {{1, 1}, {1e300, 1e300}, {1e-300, 0}}, {{1e-300, 0}, {1e-300, 1e-300}, {0.5, -0.5}},
        {{-2, 6}, {-4, 0}, {0.5, -1.5}},
    };
    // Squaring 1e300 overflows and squaring 1e-300 underflows to 0, so a plain division by re * re
    // + im * im would fail on two rows here. The added 1e-312 gives slack where the expected part
    // is 0.
    for (const auto& c : cases) {
        YComplex a = c.a;
        YComplex::Divide(a, c.b);
        EXPECT_NEAR(a.re, c.quotient.re, 1e-12 * std::fabs(c.quotient.re) + 1e-312) << c.b.re << " " << c.b.im;
        EXPECT_NEAR(a.im, c.quotient.im, 1e-12 * std::fabs(c.quotient.im) + 1e-312) << c.b.re << " " << c.b.im;
    }
}

TEST(YComplex, ZeroOrNanDivisorThrowsAndKeepsTheDividend) {
    for (const YComplex b : {YComplex{0, 0}, YComplex{NAN, 1}, YComplex{1, NAN}, YComplex{-0.0, 0}}) {
        YComplex a{1, 2};
        try {
            YComplex::Divide(a, b);
            ADD_FAILURE() << b.re << " " << b.im;
        } catch (const YException& e) {
            EXPECT_EQ(e.Message(), "Complex division by zero."_ys);
            EXPECT_EQ(e.Code(), 0);
        }
        // The refusal must come before any write to the dividend.
        EXPECT_EQ(a.re, 1);
        EXPECT_EQ(a.im, 2);
    }
}

}  // namespace
