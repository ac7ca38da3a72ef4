#pragma once
// The shapes a stretch of an envelope can take. A point's Type names the
// shape from it to the next point; its curvatures bend it. A compiled
// envelope is a list of segments, each holding one shape's coefficients and
// the x where it ends. Segments are plain data in slots of one size, so a
// list copies them as raw memory; the shape class picks the formula and the
// curve kernel.
#include "simd/curves/ShapeRecords.h"

#include <cstdint>

struct YEnvelopePoint;

// The thirteen control-point types: stored name, flags and editor help.
struct YControlPointType {
    static constexpr uint8_t kUsesCx = 0x01;
    static constexpr uint8_t kUsesC = 0x02;
    static constexpr uint8_t kRelativeHandle = 0x04;  // curvature handle mid-segment, relative drags

    const char* name;
    uint8_t flags;
    const char* help;
};

inline constexpr int32_t kControlPointTypeCount = 13;
inline constexpr int32_t kSmoothType1 = 6;  // slopes from the neighbouring segments
inline constexpr int32_t kSmoothType2 = 7;  // slopes from the neighbouring points
extern const YControlPointType ControlPointTypes[kControlPointTypeCount];
extern const char* const ControlPointTypeNames[kControlPointTypeCount];

enum class YSegmentClass : int32_t {
    Constant,
    Linear,
    Quadratic,
    Quartic,
    Power,
    Bezier,
    QuarticPair,
    PowerPair,
    Cubic,
    Stairs,
    Pulses,
    Saw,
    Triangles,
    Sines,
};

// x of the segment that runs to the end of every envelope.
inline constexpr double kSegmentEndless = 1.7e308;

struct YEnvelopeSegment {
    double End;
    YSegmentClass Class;
    union {
        double level;
        YShapeLinear linear;
        YShapeQuadratic quadratic;
        YShapeQuartic quartic;
        YShapePower power;
        YShapeQuadraticBezier bezier;
        YShapeQuarticPair quarticPair;
        YShapePowerPair powerPair;
        YShapeCubic cubic;
        YShapeStairs stairs;
        YShapePulses pulses;
        YShapeSaw saw;
        YShapeTriangle triangle;
        YShapeSine sine;
    };

    // --- construction from the left point L and the right point R ---------
    static YEnvelopeSegment Constant(double value, double end);
    static YEnvelopeSegment Linear(const YEnvelopePoint& l, const YEnvelopePoint& r);
    // The curved class of types 0 to 5 and the periodic classes of 8 to 12
    // (stairs with at most one step become a constant at L.y).
    static YEnvelopeSegment Curved(const YEnvelopePoint& l, const YEnvelopePoint& r);
    // Through (x0, y0) and (x1, y1) with end slopes s0 and s1, ending at x1.
    static YEnvelopeSegment Cubic(double x0, double y0, double s0, double x1, double y1, double s1);
    // A quadratic Bezier from (x0, y0) to (x1, y1) with the control point
    // (cx, cy), ending at x1.
    static YEnvelopeSegment Bezier(double x0, double y0, double cx, double cy, double x1, double y1);

    // --- evaluation; the array forms ignore End ----------------------------
    // audio thread; allocates nothing; never waits (all of them).
    double Value(double x) const;
    void GenerateFloat(float* out, double x0, double step, int32_t count) const;
    void GenerateDouble(double* out, double x0, double step, int32_t count) const;
    void MapFloat(float* out, const float* in, int32_t count) const;
    void MapDouble(double* out, const double* in, int32_t count) const;
    double SlopeLeft(double x) const;
    double SlopeRight(double x) const;
};

// The periodic types' repetition count N from the raw 64 c^2.
double PeriodicCount(const YEnvelopePoint& l);

// a3, a2, a1, a0 of the cubic through p0 and p1 with the given end slopes;
// p0x and p1x must differ.
void CubicSegmentCoefficients(double out[4], double p0x, double p0y, double slope0, double p1x, double p1y,
                              double slope1);
