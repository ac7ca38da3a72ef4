/*
 * Precomputes coefficients so that a curve can later be evaluated at a given x with little
 * arithmetic.
 */
#include "core/variant/YCurveSegment.h"

#include <algorithm>
#include <cmath>

void PrepareQuadraticSegment(YQuadraticSegment& record, const YCurvePoint& p0, const YCurvePoint& p1,
                             const YCurvePoint& p2) {
    record.a2 = p0.y - 2.0 * p1.y + p2.y;
    record.a1 = 2.0 * (p1.y - p0.y);
    record.a0 = p0.y;
    const double gx = p0.x - 2.0 * p1.x + p2.x;
    if (std::fabs(gx) >= kQuadraticLinearLimit) {
        record.xBase = (p0.x - p1.x) / gx;
        record.xDisc = p1.x * p1.x - p0.x * p2.x;
        record.gx = gx;
        record.gxInv = 1.0 / gx;
        record.linear = 0;
        return;
    }
    // x is linear in t: t = (x - x0) * f. Substitute into y(t).
    const double f = 1.0 / (p2.x - p0.x);
    const double a2 = f * f * record.a2;
    const double k = -p0.x * a2;
    const double a1 = 2.0 * k + f * record.a1;
    const double a0 = p0.y - (k + f * record.a1) * p0.x;
    record.a2 = a2;
    record.a1 = a1;
    record.a0 = a0;
    record.linear = 1;
}

void ScaleShapeToSegment(YShapePolynomial& record, YCurvePoint& p, YCurvePoint& q) {
    const double dx = std::max(q.x - p.x, kShapeMinWidth);
    const double dy = q.y - p.y;
    const double dx2 = dx * dx;
    record.xOffset = -p.x;
    // Each power of u takes one division by dx, so the shape's 0..1 range spans the segment's
    // width.
    record.c4 = record.c4 * dy / (dx2 * dx2);
    record.c3 = record.c3 * dy / (dx2 * dx);
    record.c2 = record.c2 * dy / dx2;
    record.c1 = record.c1 * dy / dx;
    record.c0 = p.y + record.c0 * dy;
    // Must come before p.x is zeroed, since it needs the old value.
    q.x -= p.x;
    p.x = 0.0;
}
