/*
 * Turns the stretch between two envelope points into a compact formula record and evaluates it.
 * The makers, such as Linear and Curved, do the divisions, logs and exponentials once and set
 * Class, which tells the evaluating calls which record is filled. Value computes one position in
 * plain double, while Generate and Map hand whole runs to the vector kernels, for evenly spaced or
 * given positions. None of these three looks at End, so the caller must pick the segment and cut a
 * run where it ends. CurvatureText shares PeriodicCount with Curved, so text and curve start from
 * the same count.
 */
#include "dsp/envelope/YEnvelopeSegment.h"

#include "core/text/YFormatter.h"
#include "dsp/envelope/YEnvelope.h"
#include "platform/ipp/Vector.h"
#include "simd/kernels/KernelTable.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ipp = lh::platform::ipp;

namespace {

// Step of the numeric slopes; the factor 1e10 in SlopeLeft and SlopeRight is its reciprocal and
// has to change with it.
constexpr double kNumericStep = 1e-10;
constexpr double kPi = std::numbers::pi;

}  // namespace

// Rows stand in the order of the Type numbers that Curved and CurvatureText switch on, 8 to 12
// being the periodic ones, so moving a row mislabels curves.
const YControlPointType ControlPointTypes[kControlPointTypeCount] = {
    {"Mode 1", 6, "Fastest, minimal curvature freedom."},
    {"Mode 2", 6, "Fast, average curvature freedom."},
    {"Mode 3", 6, "Very slow, very high curvature freedom."},
    {"Free 1", 3, "Normal speed, curvature adjustable in both axes."},
    {"Double 1", 6, "Double curved shape."},
    {"Double 2", 6, "Double curved shape with high curvature."},
    {"Smooth 1", 4, "Fast, no curvature, provides smooth connection between neighbouring segments."},
    {"Smooth 2", 4, "Fast, no curvature, provides smooth connection between neighbouring segments."},
    {"Stairs", 2, "Stairs-like image, curvature controls the number of stairs."},
    {"Pulses", 2, "Pulses, curvature controls the number of pulses."},
    {"Saw", 2, "Saw, curvature controls the number of saw teeth."},
    {"Triangles", 2, "Triangles, curvature controls the number of triangles."},
    {"Sines", 2, "Sines, curvature controls the number of waves."},
};

const char* const ControlPointTypeNames[kControlPointTypeCount] = {
    "Mode 1",   "Mode 2", "Mode 3", "Free 1", "Double 1",  "Double 2", "Smooth 1",
    "Smooth 2", "Stairs", "Pulses", "Saw",    "Triangles", "Sines"};

// --- shape formulas, in double, as the kernels compute them ----------------

namespace {

double QuarticValue(const YShapeQuartic& r, double x) {
    const double u = x + r.s, u2 = u * u;
    return (r.a1 * u + r.a0) + u2 * ((r.a3 * u + r.a2) + r.a4 * u2);
}

double PowerValue(const YShapePower& r, double x) {
    // t runs from 0 to 1 over the stretch. With p = 2 and q = 0.5, t = 0.5 gives 1 - sqrt(0.75),
    // about 0.134 of the rise; p = q = 1 is a straight line.
    const double t = (x + r.shift) * r.scale;
    double v = 1.0 - std::pow(t, r.p);
    v = v > 0.0 ? v : 0.0;  // past the end, and NaN, count as 0
    return (1.0 - std::pow(v, r.q)) * r.amplitude + r.offset;
}

// floor keeps the result from 0 up to 1 for negative input as well: -0.25 gives 0.75.
double Fraction(double v) { return v - std::floor(v); }

// With t from 0 to 1, positive c blends the straight line with t^4 and negative c blends it with 1
// - (1 - t)^4, which is why only the latter needs a2 and a3. Halfway along the stretch, c = 1 has
// covered 0.0625 of delta and c = -1 has covered 0.9375.
YShapeQuartic MakeQuartic(double lx, double ly, double rx, double ry, double c) {
    const double h = std::max(rx - lx, 1e-5), r = 1.0 / h, delta = ry - ly;
    const double k = c > 0 ? c : 3 * c;
    YShapeQuartic q{};
    q.s = -lx;
    q.a0 = ly;
    q.a1 = (1 - k) * r * delta;
    q.a4 = c * r * r * r * r * delta;
    q.a3 = c > 0 ? 0.0 : -4 * c * r * r * r * delta;
    q.a2 = c > 0 ? 0.0 : 6 * c * r * r * delta;
    return q;
}

// With q = 1/p the bend is symmetric about the box's other diagonal. rx must differ from lx, since
// the width is a divisor.
YShapePower MakePower(double lx, double ly, double rx, double ry, double p) {
    return YShapePower{-lx, 1.0 / (rx - lx), ly, ry - ly, p, 1.0 / p};
}

// Solves share^p = 1/2: a share of 0.5 gives 1, a straight piece, and 0.25 gives 0.5. The two
// floors keep the result finite and above zero at the extremes: share 0 gives about 0.03, share 1
// about 7e9.
double PowerPairExponent(double share) {
    return std::log(2.0) / std::max(std::log(1.0 / std::max(share, 1e-10)), 1e-10);
}

// Split run of the two-piece classes: positions below the split go to piece
// a, the rest to piece b.
template <typename T, typename Piece, typename Generate>
void GenerateSplit(const Piece& a, const Piece& b, double split, T* out, double x0, double step, int32_t count,
                   Generate generate) {
    int32_t n = 0;
    // From x0 = 0 with step 0.2 and a split at 0.5, the quotient 2.5 truncates to 2, plus one for
    // x0 itself: samples 0, 0.2 and 0.4. The step must be positive. The minimum is taken in 64
    // bits because a tiny step can push the quotient beyond int32_t.
    if (x0 < split) n = std::min<int64_t>(count, int64_t((split - x0) / step) + 1);
    if (n > 0) generate(&a, out, x0, step, n);
    if (count > n) generate(&b, out + n, x0 + n * step, step, count - n);
}

}  // namespace

// Cycles in a periodic stretch, from the size of c alone: 0.25 gives 4, 0.5 gives 16, 1 gives 64.
// In Curved the sign of c picks the starting side for all but stairs.
double PeriodicCount(const YEnvelopePoint& l) {
    const double n = 64 * l.c * l.c;
    if ((l.Flags & YEnvelopePoint::kIntegralCurvature) != 0) return std::max(std::floor(n + 0.5), 1.0);
    // Below 0.5 the triangle and sine rates in Curved, which take off half a cycle, would turn
    // negative.
    return std::max(n, 0.5);
}

YEnvelopeSegment YEnvelopeSegment::Constant(double value, double end) {
    YEnvelopeSegment s{};
    s.End = end;
    s.Class = YSegmentClass::Constant;
    s.level = value;
    return s;
}

YEnvelopeSegment YEnvelopeSegment::Linear(const YEnvelopePoint& l, const YEnvelopePoint& r) {
    YEnvelopeSegment s{};
    s.End = r.x;
    s.Class = YSegmentClass::Linear;
    // The points must differ in x. a0 is the height at x = 0, so evaluation takes absolute
    // positions: (1, 3) to (3, 7) gives slope 2 and a0 1.
    s.linear.a1 = (r.y - l.y) / (r.x - l.x);
    s.linear.a0 = l.y - s.linear.a1 * l.x;
    return s;
}

// Quadratic Bezier with control point (cx, cy), stored so that Value can first turn x into the
// curve parameter u. cx has to lie between x0 and x1, or the root taken there misses an end point.
YEnvelopeSegment YEnvelopeSegment::Bezier(double x0, double y0, double cx, double cy, double x1, double y1) {
    YEnvelopeSegment s{};
    s.End = x1;
    s.Class = YSegmentClass::Bezier;
    YShapeQuadraticBezier& b = s.bezier;
    const double a = y0 - 2 * cy + y1, bb = 2 * (cy - y0);
    const double e = x0 - 2 * cx + x1;
    if (std::fabs(e) >= 1e-10) {
        b.a2 = a;
        b.a1 = bb;
        b.a0 = y0;
        b.e = e;
        // d, f and c solve the curve's x equation for u. For x0 = 0, cx = 0.25 and x1 = 1, e is
        // 0.5, d 0.0625, f 2 and c -0.5; at x = 1 the square root is 0.75, so u = 0.75 * 2 - 0.5 =
        // 1, the curve's end.
        b.d = cx * cx - x0 * x1;
        b.f = 1.0 / e;
        b.c = (x0 - cx) / e;
        b.plainQuadratic = 0;
    } else {
        // With cx in the middle, e vanishes and cannot be a divisor, but then u is simply (x - x0)
        // / (x1 - x0); putting that into the y polynomial gives a plain quadratic in x.
        const double k = 1.0 / (x1 - x0);
        b.a2 = k * k * a;
        b.a1 = k * bb - 2 * x0 * k * k * a;
        b.a0 = y0 + x0 * x0 * k * k * a - x0 * k * bb;
        b.plainQuadratic = 1;
    }
    return s;
}

// Cubic through both points with the given slopes, highest power first in out. It is solved in
// distance from p0x, then expanded to absolute x. From (0, 0) to (1, 1) with both slopes 0, b is 3
// and a is -2: 3x^2 - 2x^3.
void CubicSegmentCoefficients(double out[4], double p0x, double p0y, double slope0, double p1x, double p1y,
                              double slope1) {
    const double h = p1x - p0x, d = p1y - p0y;
    const double b = (3 * d - (2 * slope0 + slope1) * h) / (h * h);
    const double a = (d - (b * h * h + slope0 * h)) / (h * h * h);
    out[0] = a;
    out[1] = b - 3 * a * p0x;
    out[2] = 3 * a * p0x * p0x - 2 * b * p0x + slope0;
    out[3] = b * p0x * p0x + p0y - (a * p0x * p0x + slope0) * p0x;
}

YEnvelopeSegment YEnvelopeSegment::Cubic(double x0, double y0, double s0, double x1, double y1, double s1) {
    YEnvelopeSegment s{};
    s.End = x1;
    s.Class = YSegmentClass::Cubic;
    double k[4];
    CubicSegmentCoefficients(k, x0, y0, s0, x1, y1, s1);
    s.cubic = YShapeCubic{k[0], k[1], k[2], k[3]};
    return s;
}

// Type, curvature and flags come from the left point; the right one gives only its position. The
// points must differ in x, as h is a divisor below.
YEnvelopeSegment YEnvelopeSegment::Curved(const YEnvelopePoint& l, const YEnvelopePoint& r) {
    YEnvelopeSegment s{};
    s.End = r.x;
    const double h = r.x - l.x, delta = r.y - l.y, c = l.c;
    const double xm = (l.x + r.x) / 2, ym = (l.y + r.y) / 2;
    switch (l.Type) {
        case 0: {
            s.Class = YSegmentClass::Quadratic;
            // c = 1 starts flat, c = 0 is straight and c = -1 starts twice as steep. a then makes
            // the curve meet r.y, and the record holds it expanded to absolute x.
            const double slope = (1 - c) * delta / h;
            const double a = (r.y - (slope * h + l.y)) / (h * h);
            s.quadratic = YShapeQuadratic{a, slope - 2 * a * l.x, l.y + a * l.x * l.x - slope * l.x};
            return s;
        }
        case 1:
            s.Class = YSegmentClass::Quartic;
            s.quartic = MakeQuartic(l.x, l.y, r.x, r.y, c);
            return s;
        case 2:
            s.Class = YSegmentClass::Power;
            // The exponential turns c = 0 into an exponent of 1, a straight line, with c = 1 near
            // 20.1 and c = -1 its reciprocal.
            s.power = MakePower(l.x, l.y, r.x, r.y, std::exp(3 * c));
            return s;
        // cx and c of -1 to 1 place the control point across the box between the two points; 0 and
        // 0 is its centre, a straight line.
        case 3: return Bezier(l.x, l.y, l.x + (l.cx + 1) / 2 * h, l.y + (c + 1) / 2 * delta, r.x, r.y);
        case 4:
            s.Class = YSegmentClass::QuarticPair;
            // The second half uses -c, so it repeats the first turned about the midpoint, and the
            // halves meet at (xm, ym).
            s.quarticPair = YShapeQuarticPair{MakeQuartic(l.x, l.y, xm, ym, c), MakeQuartic(xm, ym, r.x, r.y, -c), xm};
            return s;
        case 5:
            s.Class = YSegmentClass::PowerPair;
            s.powerPair = YShapePowerPair{MakePower(l.x, l.y, xm, ym, PowerPairExponent(c / 2 + 0.5)),
                                          MakePower(xm, ym, r.x, r.y, PowerPairExponent(0.5 - c / 2)), xm};
            return s;
        default: break;
    }
    const double n = PeriodicCount(l);
    // Negative curvature starts saw, triangles and sines from the right point's height; a c within
    // 1e-10 of zero counts as not reversed.
    const bool reversed = c < -1e-10;
    const double offset = reversed ? r.y : l.y, amplitude = reversed ? l.y - r.y : delta;
    switch (l.Type) {
        case 8:
            // A single stair is flat at the left height. With more, the last stays one step short
            // of r.y: four stairs over a rise from 0 to 1 stand at 0, 0.25, 0.5 and 0.75.
            if (n <= 1) return Constant(l.y, r.x);
            s.Class = YSegmentClass::Stairs;
            s.stairs = YShapeStairs{l.x, l.y, h / n, n / h, delta / n};
            return s;
        case 9: {
            s.Class = YSegmentClass::Pulses;
            const bool fromRight = c > 1e-10;
            s.pulses = YShapePulses{l.x, fromRight ? r.y : l.y, fromRight ? l.y : r.y, h / (2 * n), 2 * n / h};
            return s;
        }
        case 10:
            s.Class = YSegmentClass::Saw;
            s.saw = YShapeSaw{l.x, offset, amplitude, n / h};
            return s;
        case 11:
            s.Class = YSegmentClass::Triangles;
            // Half a cycle less than n, so with a whole n the last triangle stops at its peak and
            // the curve ends on the far height.
            s.triangle = YShapeTriangle{l.x, offset, amplitude, 0, (n - 0.5) / h};
            return s;
        default: {
            s.Class = YSegmentClass::Sines;
            const double start = reversed ? r.y : l.y, end = reversed ? l.y : r.y;
            const double half = (end - start) / 2;
            // Value starts the sine a quarter turn back, at its lowest point; with a whole n it is
            // at its highest 2 pi n - pi further on, so the curve runs from start to end.
            s.sine = YShapeSine{l.x, start + half, half, 0, (2 * kPi * n - kPi) / h};
            return s;
        }
    }
}

double YEnvelopeSegment::Value(double x) const {
    switch (Class) {
        case YSegmentClass::Constant: return level;
        case YSegmentClass::Linear: return linear.a1 * x + linear.a0;
        case YSegmentClass::Quadratic: return (quadratic.a2 * x + quadratic.a1) * x + quadratic.a0;
        case YSegmentClass::Quartic: return QuarticValue(quartic, x);
        case YSegmentClass::Power: return PowerValue(power, x);
        case YSegmentClass::Bezier: {
            double u = x;
            if (bezier.plainQuadratic == 0) {
                // Rounding can push the root slightly below zero at an end of the curve, and sqrt
                // would then give NaN.
                const double root = bezier.e * x + bezier.d;
                u = std::sqrt(root > 0 ? root : 0.0) * bezier.f + bezier.c;
            }
            return (bezier.a2 * u + bezier.a1) * u + bezier.a0;
        }
        case YSegmentClass::QuarticPair: return QuarticValue(x >= quarticPair.split ? quarticPair.b : quarticPair.a, x);
        case YSegmentClass::PowerPair: return PowerValue(x < powerPair.split ? powerPair.a : powerPair.b, x);
        case YSegmentClass::Cubic: return ((cubic.a3 * x + cubic.a2) * x + cubic.a1) * x + cubic.a0;
        case YSegmentClass::Stairs: return std::trunc((x - stairs.origin) * stairs.rate) * stairs.height + stairs.base;
        case YSegmentClass::Pulses:
            return (int64_t(std::trunc((x - pulses.origin) * pulses.rate)) & 1) != 0 ? pulses.level1 : pulses.level0;
        case YSegmentClass::Saw: return Fraction((x - saw.origin) * saw.rate) * saw.amplitude + saw.offset;
        case YSegmentClass::Triangles:
            return (1 - std::fabs(2 * Fraction((x - triangle.origin) * triangle.rate) - 1)) * triangle.amplitude +
                   triangle.offset;
        case YSegmentClass::Sines:
            return std::sin((x - sine.origin) * sine.rate - kPi / 2) * sine.amplitude + sine.offset;
    }
    return level;
}

namespace {

// The kernels of one sample type, so that one switch serves float and double.
template <typename T>
struct ShapeKernels;

// Both versions must offer the same member names, since Generate and Map reach the kernels through
// them. The pair classes have map kernels but no generate kernels here, which is why Generate
// splits their runs.
template <>
struct ShapeKernels<float> {
    static void Fill(double v, float* out, int32_t n) { ipp::Set_32f(float(v), out, n); }
    static constexpr auto& LinearGenerate = ShapeLinearGenerateFloat;
    static constexpr auto& LinearMap = ShapeLinearMapFloat;
    static constexpr auto& QuadraticGenerate = ShapeQuadraticGenerateFloat;
    static constexpr auto& QuadraticMap = ShapeQuadraticMapFloat;
    static constexpr auto& QuarticGenerate = ShapeQuarticGenerateFloat;
    static constexpr auto& QuarticMap = ShapeQuarticMapFloat;
    static constexpr auto& PowerGenerate = ShapePowerGenerateFloat;
    static constexpr auto& PowerMap = ShapePowerMapFloat;
    static constexpr auto& BezierGenerate = ShapeQuadraticBezierGenerateFloat;
    static constexpr auto& BezierMap = ShapeQuadraticBezierMapFloat;
    static constexpr auto& QuarticPairMap = ShapeQuarticPairMapFloat;
    static constexpr auto& PowerPairMap = ShapePowerPairMapFloat;
    static constexpr auto& CubicGenerate = ShapeCubicGenerateFloat;
    static constexpr auto& CubicMap = ShapeCubicMapFloat;
    static constexpr auto& StairsGenerate = ShapeStairsGenerateFloat;
    static constexpr auto& StairsMap = ShapeStairsMapFloat;
    static constexpr auto& PulsesGenerate = ShapePulsesGenerateFloat;
    static constexpr auto& PulsesMap = ShapePulsesMapFloat;
    static constexpr auto& SawGenerate = ShapeSawGenerateFloat;
    static constexpr auto& SawMap = ShapeSawMapFloat;
    static constexpr auto& TriangleGenerate = ShapeTriangleGenerateFloat;
    static constexpr auto& TriangleMap = ShapeTriangleMapFloat;
    static constexpr auto& SineGenerate = ShapeSineGenerateFloat;
    static constexpr auto& SineMap = ShapeSineMapFloat;
};

template <>
struct ShapeKernels<double> {
    static void Fill(double v, double* out, int32_t n) { ipp::Set_64f(v, out, n); }
    static constexpr auto& LinearGenerate = ShapeLinearGenerateDouble;
    static constexpr auto& LinearMap = ShapeLinearMapDouble;
    static constexpr auto& QuadraticGenerate = ShapeQuadraticGenerateDouble;
    static constexpr auto& QuadraticMap = ShapeQuadraticMapDouble;
    static constexpr auto& QuarticGenerate = ShapeQuarticGenerateDouble;
    static constexpr auto& QuarticMap = ShapeQuarticMapDouble;
    static constexpr auto& PowerGenerate = ShapePowerGenerateDouble;
    static constexpr auto& PowerMap = ShapePowerMapDouble;
    static constexpr auto& BezierGenerate = ShapeQuadraticBezierGenerateDouble;
    static constexpr auto& BezierMap = ShapeQuadraticBezierMapDouble;
    static constexpr auto& QuarticPairMap = ShapeQuarticPairMapDouble;
    static constexpr auto& PowerPairMap = ShapePowerPairMapDouble;
    static constexpr auto& CubicGenerate = ShapeCubicGenerateDouble;
    static constexpr auto& CubicMap = ShapeCubicMapDouble;
    static constexpr auto& StairsGenerate = ShapeStairsGenerateDouble;
    static constexpr auto& StairsMap = ShapeStairsMapDouble;
    static constexpr auto& PulsesGenerate = ShapePulsesGenerateDouble;
    static constexpr auto& PulsesMap = ShapePulsesMapDouble;
    static constexpr auto& SawGenerate = ShapeSawGenerateDouble;
    static constexpr auto& SawMap = ShapeSawMapDouble;
    static constexpr auto& TriangleGenerate = ShapeTriangleGenerateDouble;
    static constexpr auto& TriangleMap = ShapeTriangleMapDouble;
    static constexpr auto& SineGenerate = ShapeSineGenerateDouble;
    static constexpr auto& SineMap = ShapeSineMapDouble;
};

// A plain-quadratic Bezier's first three fields form the quadratic record.
const YShapeQuadratic* PlainQuadratic(const YShapeQuadraticBezier& b) {
    // The cast holds only while a2, a1 and a0 lead both records in the same order and type.
    return reinterpret_cast<const YShapeQuadratic*>(&b);
}

template <typename T>
void Generate(const YEnvelopeSegment& s, T* out, double x0, double step, int32_t count) {
    using K = ShapeKernels<T>;
    if (count <= 0) return;
    switch (s.Class) {
        case YSegmentClass::Constant: return K::Fill(s.level, out, count);
        case YSegmentClass::Linear: return K::LinearGenerate(&s.linear, out, x0, step, count);
        case YSegmentClass::Quadratic: return K::QuadraticGenerate(&s.quadratic, out, x0, step, count);
        case YSegmentClass::Quartic: return K::QuarticGenerate(&s.quartic, out, x0, step, count);
        case YSegmentClass::Power: return K::PowerGenerate(&s.power, out, x0, step, count);
        case YSegmentClass::Bezier:
            if (s.bezier.plainQuadratic != 0)
                return K::QuadraticGenerate(PlainQuadratic(s.bezier), out, x0, step, count);
            return K::BezierGenerate(&s.bezier, out, x0, step, count);
        case YSegmentClass::QuarticPair:
            return GenerateSplit(
                s.quarticPair.a, s.quarticPair.b, s.quarticPair.split, out, x0, step, count,
                [](const YShapeQuartic* r, T* o, double x, double d, int32_t n) { K::QuarticGenerate(r, o, x, d, n); });
        case YSegmentClass::PowerPair:
            return GenerateSplit(
                s.powerPair.a, s.powerPair.b, s.powerPair.split, out, x0, step, count,
                [](const YShapePower* r, T* o, double x, double d, int32_t n) { K::PowerGenerate(r, o, x, d, n); });
        case YSegmentClass::Cubic: return K::CubicGenerate(&s.cubic, out, x0, step, count);
        case YSegmentClass::Stairs: return K::StairsGenerate(&s.stairs, out, x0, step, count);
        case YSegmentClass::Pulses: return K::PulsesGenerate(&s.pulses, out, x0, step, count);
        case YSegmentClass::Saw: return K::SawGenerate(&s.saw, out, x0, step, count);
        case YSegmentClass::Triangles: return K::TriangleGenerate(&s.triangle, out, x0, step, count);
        case YSegmentClass::Sines: return K::SineGenerate(&s.sine, out, x0, step, count);
    }
}

template <typename T>
void Map(const YEnvelopeSegment& s, T* out, const T* in, int32_t count) {
    using K = ShapeKernels<T>;
    if (count <= 0) return;
    switch (s.Class) {
        case YSegmentClass::Constant: return K::Fill(s.level, out, count);
        case YSegmentClass::Linear: return K::LinearMap(&s.linear, out, in, count);
        case YSegmentClass::Quadratic: return K::QuadraticMap(&s.quadratic, out, in, count);
        case YSegmentClass::Quartic: return K::QuarticMap(&s.quartic, out, in, count);
        case YSegmentClass::Power: return K::PowerMap(&s.power, out, in, count);
        case YSegmentClass::Bezier:
            if (s.bezier.plainQuadratic != 0) return K::QuadraticMap(PlainQuadratic(s.bezier), out, in, count);
            return K::BezierMap(&s.bezier, out, in, count);
        // Given positions may come in any order, so the run cannot be cut at the split as in
        // Generate; the kernel receives both pieces and the split with them.
        case YSegmentClass::QuarticPair: return K::QuarticPairMap(&s.quarticPair, out, in, count);
        case YSegmentClass::PowerPair: return K::PowerPairMap(&s.powerPair, out, in, count);
        case YSegmentClass::Cubic: return K::CubicMap(&s.cubic, out, in, count);
        case YSegmentClass::Stairs: return K::StairsMap(&s.stairs, out, in, count);
        case YSegmentClass::Pulses: return K::PulsesMap(&s.pulses, out, in, count);
        case YSegmentClass::Saw: return K::SawMap(&s.saw, out, in, count);
        case YSegmentClass::Triangles: return K::TriangleMap(&s.triangle, out, in, count);
        case YSegmentClass::Sines: return K::SineMap(&s.sine, out, in, count);
    }
}

}  // namespace

void YEnvelopeSegment::GenerateFloat(float* out, double x0, double step, int32_t count) const {
    Generate(*this, out, x0, step, count);
}
void YEnvelopeSegment::GenerateDouble(double* out, double x0, double step, int32_t count) const {
    Generate(*this, out, x0, step, count);
}
void YEnvelopeSegment::MapFloat(float* out, const float* in, int32_t count) const { Map(*this, out, in, count); }
void YEnvelopeSegment::MapDouble(double* out, const double* in, int32_t count) const { Map(*this, out, in, count); }

namespace {

// The exact slope where the class has one; NaN asks for the numeric slope.
double ExactSlope(const YEnvelopeSegment& s, double x) {
    switch (s.Class) {
        case YSegmentClass::Constant:
        case YSegmentClass::Stairs:
        case YSegmentClass::Pulses: return 0.0;
        case YSegmentClass::Linear: return s.linear.a1;
        case YSegmentClass::Quadratic: return 2 * s.quadratic.a2 * x + s.quadratic.a1;
        case YSegmentClass::Quartic: {
            const YShapeQuartic& q = s.quartic;
            const double u = x + q.s;
            return ((4 * q.a4 * u + 3 * q.a3) * u + 2 * q.a2) * u + q.a1;
        }
        case YSegmentClass::Cubic: return (3 * s.cubic.a3 * x + 2 * s.cubic.a2) * x + s.cubic.a1;
        default: return std::nan("");
    }
}

}  // namespace

double YEnvelopeSegment::SlopeLeft(double x) const {
    const double exact = ExactSlope(*this, x);
    if (!std::isnan(exact)) return exact;
    // Looks back from x, so at the right end of a stretch it stays inside it and keeps clear of a
    // kink or jump that starts there.
    return (Value(x) - Value(x - kNumericStep)) * 1e10;
}

double YEnvelopeSegment::SlopeRight(double x) const {
    const double exact = ExactSlope(*this, x);
    if (!std::isnan(exact)) return exact;
    // Looks ahead from x, the counterpart for the left end of a stretch.
    return (Value(x + kNumericStep) - Value(x)) * 1e10;
}

YString YEnvelopePoint::CurvatureText() const {
    const auto percent = [](double v) { return int64_t(std::nearbyint(v * 100)); };
    switch (Type) {
        case 0:
        case 1:
        case 2:
        case 4:
        case 5: return YFormatter("{0}%"_ys).AddInt(percent(c)).Result();
        case 3: return YFormatter("{0}% x {1}%"_ys).AddInt(percent(cx)).AddInt(percent(c)).Result();
        case 8:
        case 9:
        case 10:
        case 11:
        case 12: {
            static const char* const kOne[] = {"1 stair", "1 pulse", "1 tooth", "1 triangle", "1 wave"};
            static const char* const kMany[] = {"{0} stairs", "{0} pulses", "{0} teeth", "{0} triangles", "{0} waves"};
            // Without the whole-number flag the count can be fractional: 0.5 rounds to 0 and still
            // reads as one, since counts below 2 take the singular text.
            const int64_t count = int64_t(std::nearbyint(PeriodicCount(*this)));
            // Types 8 to 12 index the five names, so both tables must keep that order.
            if (count < 2) return YString::Literal(kOne[Type - 8]);
            return YFormatter(YString::Literal(kMany[Type - 8])).AddInt(count).Result();
        }
        // Types 6 and 7 take no curvature, so they show nothing, like any unknown number.
        default: return YString();
    }
}
