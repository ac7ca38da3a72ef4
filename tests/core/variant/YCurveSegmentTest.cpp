/*
 * Checks the two preparations that turn curve segments into coefficients. The helpers evaluate the
 * prepared records, so the tests can compare curve values as well as stored terms. A quadratic
 * segment becomes either a polynomial in x or the terms for solving x for t; a shape on the unit
 * square is stretched onto its segment.
 */
#include "core/variant/YCurveSegment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

double EvalShape(const YShapePolynomial& s, double x) {
    const double u = x + s.xOffset;
    return (((s.c4 * u + s.c3) * u + s.c2) * u + s.c1) * u + s.c0;
}

// y at x through the record, the way the graph editors evaluate it.
double EvalQuadratic(const YQuadraticSegment& r, double x) {
    if (r.linear) return (r.a2 * x + r.a1) * x + r.a0;
    // Solves x(t) = x for t. With the curved test data and x = 0.65, the root is sqrt(0.64 - 0.39)
    // = 0.5, and 1.3333 - 0.5 / 0.6 gives t = 0.5.
    const double root = std::sqrt(r.xDisc + r.gx * x) * r.gxInv;
    double t = r.xBase + root;
    // Only a t from 0 to 1 lies on the segment, so otherwise the other root is taken. The small
    // margin keeps rounding at the ends from switching roots.
    if (t < -1e-9 || t > 1.0 + 1e-9) t = r.xBase - root;
    return (r.a2 * t + r.a1) * t + r.a0;
}

TEST(PrepareQuadraticSegment, StraightXGivesAPolynomialInX) {
    YQuadraticSegment r;
    PrepareQuadraticSegment(r, {0, 0}, {0.5, 1}, {1, 0});
    EXPECT_EQ(r.linear, 1);
    EXPECT_DOUBLE_EQ(r.a2, -2.0);
    EXPECT_DOUBLE_EQ(r.a1, 2.0);
    EXPECT_DOUBLE_EQ(r.a0, 0.0);
}

TEST(PrepareQuadraticSegment, StraightXWithOffsetMatchesTheCurve) {
    // x from 2 to 6 linearly; y(t) = 1 + 4t - 3t^2 (P1.y = 3, P2.y = 2).
    YQuadraticSegment r;
    // The middle x of 4 lies halfway between 2 and 6, which makes x linear in t.
    PrepareQuadraticSegment(r, {2, 1}, {4, 3}, {6, 2});
    ASSERT_EQ(r.linear, 1);
    for (double t : {0.0, 0.25, 0.5, 0.9, 1.0}) {
        const double x = 2 + 4 * t;
        EXPECT_NEAR(EvalQuadratic(r, x), 1 + 4 * t - 3 * t * t, 1e-12) << t;
    }
}

TEST(PrepareQuadraticSegment, CurvedXStoresTheRootTerms) {
    const YCurvePoint p0{0, 0}, p1{0.8, 1}, p2{1, 0};
    YQuadraticSegment r;
    PrepareQuadraticSegment(r, p0, p1, p2);
    ASSERT_EQ(r.linear, 0);
    EXPECT_DOUBLE_EQ(r.gx, -0.6);
    EXPECT_DOUBLE_EQ(r.gxInv, 1.0 / -0.6);
    EXPECT_DOUBLE_EQ(r.xBase, -0.8 / -0.6);
    EXPECT_DOUBLE_EQ(r.xDisc, 0.64);
    for (double t : {0.1, 0.5, 0.75}) {
        const double x = -0.6 * t * t + 1.6 * t;
        const double y = 2 * t * (1 - t);
        EXPECT_NEAR(EvalQuadratic(r, x), y, 1e-9) << t;
    }
}

TEST(ScaleShapeToSegment, MapsTheUnitSquareOntoTheSegment) {
    YShapePolynomial s{0, 0, 0, 1, 0, 0};  // y = u^2 on the unit square
    YCurvePoint p{2, 1}, q{4, 5};
    // The points are changed too: x becomes relative to the start, giving 0 and the width 2. The
    // height 4 over the squared width 4 leaves c2 at 1.
    ScaleShapeToSegment(s, p, q);
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(q.x, 2.0);
    EXPECT_DOUBLE_EQ(s.xOffset, -2.0);
    EXPECT_DOUBLE_EQ(EvalShape(s, 2.0), 1.0);
    EXPECT_DOUBLE_EQ(EvalShape(s, 4.0), 5.0);
    EXPECT_DOUBLE_EQ(EvalShape(s, 3.0), 2.0);  // 1 + 0.25 * 4
}

TEST(ScaleShapeToSegment, VerticalSegmentUsesTheMinimumWidth) {
    YShapePolynomial s{0, 1, 1, 1, 1, 0};
    YCurvePoint p{10, 1}, q{10, 3};
    ScaleShapeToSegment(s, p, q);
    EXPECT_TRUE(std::isfinite(s.c4));
    // A width of 0 is replaced by 1e-5 in the divisions, so c1 is 2 / 1e-5 and c4 divides by its
    // fourth power. The stored q.x remains 0.
    EXPECT_DOUBLE_EQ(s.c1, 2.0 / 1e-5);
    EXPECT_DOUBLE_EQ(s.c4, 2.0 / 1e-20);
    EXPECT_EQ(s.c0, 1.0);
    EXPECT_EQ(q.x, 0.0);
}

}  // namespace
