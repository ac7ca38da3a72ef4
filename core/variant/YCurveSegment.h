#pragma once
// Small numeric helpers with which the graph editors evaluate curve
// segments: a quadratic Bezier segment solved for y at a given x, and a
// unit-square shape polynomial mapped onto a segment.
#include <cstdint>

// A point of a curve segment (graph editors convert theirs).
struct YCurvePoint {
    double x = 0.0;
    double y = 0.0;
};

// y(t) = a2*t^2 + a1*t + a0 for t in 0..1. When linear is 1, x is linear in
// t and a2, a1, a0 are already the coefficients of y as a polynomial in x;
// otherwise t is found from x with the quadratic formula
// t = xBase +/- sqrt(xDisc + gx*x) * gxInv.
struct YQuadraticSegment {
    double a2 = 0.0;
    double a1 = 0.0;
    double a0 = 0.0;
    int32_t linear = 0;
    double xBase = 0.0;
    double xDisc = 0.0;
    double gx = 0.0;
    double gxInv = 0.0;
};

// y = c4*u^4 + c3*u^3 + c2*u^2 + c1*u + c0 with u = x + xOffset.
struct YShapePolynomial {
    double xOffset = 0.0;
    double c4 = 0.0;
    double c3 = 0.0;
    double c2 = 0.0;
    double c1 = 0.0;
    double c0 = 0.0;
};

// Below this |x0 - 2*x1 + x2| x counts as linear in t.
inline constexpr double kQuadraticLinearLimit = 1e-10;
// The narrowest segment a shape is scaled onto, so a vertical segment
// does not divide by zero.
inline constexpr double kShapeMinWidth = 1e-5;

// P0 and P2 are the end points, P1 the control point.
void PrepareQuadraticSegment(YQuadraticSegment& record, const YCurvePoint& p0, const YCurvePoint& p1,
                             const YCurvePoint& p2);

// Maps a shape given on the unit square onto the segment from p to q.
// As callers expect, p.x becomes 0 and q.x becomes q.x - p.x.
void ScaleShapeToSegment(YShapePolynomial& record, YCurvePoint& p, YCurvePoint& q);
