#pragma once
// Parameter records of the envelope's segment shapes. A segment fills its
// record when it is built; the curve kernels only read it. All fields are
// doubles except the Bezier record's flag.

#include <cstdint>

struct YShapeLinear {
    double a0;  // intercept
    double a1;  // slope
};

struct YShapeQuadratic {
    double a2, a1, a0;
};

// A quadratic Bezier segment whose x is not linear in its curve parameter:
// u = sqrt(max(e x + d, 0)) f + c, value (a2 u + a1) u + a0. Its first three
// fields form a YShapeQuadratic, used instead when plainQuadratic is set.
struct YShapeQuadraticBezier {
    double a2, a1, a0;
    int32_t plainQuadratic;
    double c;  // outer offset
    double d;  // inner offset
    double e;  // inner scale
    double f;  // outer scale
};

struct YShapeCubic {
    double a3, a2, a1, a0;
};

// u = x + s, value (a1 u + a0) + u^2 ((a3 u + a2) + a4 u^2).
struct YShapeQuartic {
    double s, a4, a3, a2, a1, a0;
};

// Piece b from the split on, piece a below it.
struct YShapeQuarticPair {
    YShapeQuartic a, b;
    double split;
};

// t = (x + shift) scale, value (1 - max(1 - t^p, 0)^q) amplitude + offset.
struct YShapePower {
    double shift, scale, offset, amplitude, p, q;
};

struct YShapePowerPair {
    YShapePower a, b;
    double split;
};

// The phase of position x is p = (x - origin) rate, in repetitions (radians
// for the sine).
struct YShapeStairs {
    double origin, base, stepWidth, rate, height;  // value trunc(p) height + base
};

struct YShapePulses {
    double origin, level0, level1, halfPeriod, rate;  // level 1 where trunc(p) is odd
};

struct YShapeSaw {
    double origin, offset, amplitude, rate;  // (p - floor p) amplitude + offset
};

struct YShapeTriangle {
    double origin, offset, amplitude, spare, rate;  // (1 - |2 (p - floor p) - 1|) amplitude + offset
};

struct YShapeSine {
    double origin, offset, amplitude, spare, rate;  // sin(p - pi/2) amplitude + offset
};
