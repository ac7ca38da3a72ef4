/*
 * Checks how the points of a YEnvelope compile into a list of segments and how that list is
 * evaluated. Single segments come first, compared with closed-form values and with their own array
 * kernels. Then Fill puts points into an envelope, Build compiles them into a YEnvelopeSegments,
 * and the tests read classes, ends and slopes or call ValueAt. Build skips its work while the
 * envelope's ChangeCounter matches the version it compiled last, so an edit needs Update or
 * AdvanceChangeCounter to reach a list already built. ProcessPiecewise and RenderRange are held
 * against ValueAt as the reference.
 */
#include "dsp/envelope/YEnvelopeSegments.h"

#include "core/errors/YException.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// The defaults, type 1 with c = 0, give a straight line to the next point, so {x, y} alone is
// enough for polygons.
struct PointSpec {
    double x, y;
    int32_t type = 1;
    double c = 0;
};

// Replaces the points, widening the ranges to hold them.
void Fill(YEnvelope& e, const std::vector<PointSpec>& points) {
    e.FreePoints();
    for (const PointSpec& s : points) {
        // The maxima only grow: a second Fill of the same envelope keeps the wider range of the
        // first. MinX and MinY are left alone.
        e.MaxX = std::max(e.MaxX, s.x);
        e.MaxY = std::max(e.MaxY, s.y);
        YEnvelopePoint p(s.x, s.y, s.c);
        p.Type = s.type;
        e.AddPoint(p);
    }
    // Moves the version on, so that a list built before the refill compiles again.
    e.Update();
}

YEnvelopePoint Point(double x, double y, int32_t type, double c, uint8_t flags = YEnvelopePoint::kDefaultFlags) {
    YEnvelopePoint p(x, y, c);
    p.Type = type;
    p.Flags = flags;
    return p;
}

TEST(CubicSegmentCoefficients, HermiteThroughTwoFlatEnds) {
    double k[4];
    // Coefficients come highest power first: -2u^3 + 3u^2 rises from 0 to 1 with slope 0 at both
    // ends. The arguments are x, y, slope of the left end, then of the right.
    CubicSegmentCoefficients(k, 0, 0, 0, 1, 1, 0);
    EXPECT_NEAR(k[0], -2, 1e-15);
    EXPECT_NEAR(k[1], 3, 1e-15);
    EXPECT_NEAR(k[2], 0, 1e-15);
    EXPECT_NEAR(k[3], 0, 1e-15);
    // Shifted ends keep values and slopes at both ends.
    const YEnvelopeSegment s = YEnvelopeSegment::Cubic(2, 1, 0.5, 3.5, -1, -2);
    EXPECT_NEAR(s.Value(2), 1, 1e-12);
    EXPECT_NEAR(s.Value(3.5), -1, 1e-12);
    EXPECT_NEAR(s.SlopeRight(2), 0.5, 1e-12);
    EXPECT_NEAR(s.SlopeLeft(3.5), -2, 1e-12);
}

// Every curved type joins its two points (the periodic ones where their
// count is whole), and the straight-line settings give the line.
TEST(YEnvelopeSegment, CurvedTypesJoinTheirPoints) {
    const struct {
        int32_t type;
        double c, cx;
        bool endsOnRight;
    } cases[] = {{0, 0.7, 0, true}, {0, -0.4, 0, true},  {1, 0.5, 0, true},   {1, -0.5, 0, true},
                 {2, 0.6, 0, true}, {3, 0.5, 0.3, true}, {3, -0.5, 0, true},  {4, 0.8, 0, true},
                 {5, 0.6, 0, true}, {11, 0.25, 0, true}, {12, 0.25, 0, true}, {12, -0.25, 0, true}};
    for (const auto& c : cases) {
        YEnvelopePoint l = Point(1, 0.25, c.type, c.c), r = Point(3, 0.75, 1, 0);
        l.cx = c.cx;
        const YEnvelopeSegment s = YEnvelopeSegment::Curved(l, r);
        EXPECT_EQ(s.End, 3);
        // Type 12 with a negative c runs the other way round: it starts at the right point's
        // level, 0.75, and ends at the left point's, 0.25.
        const double start = c.type == 12 && c.c < 0 ? 0.75 : 0.25;
        const double end = c.type == 12 && c.c < 0 ? 0.25 : 0.75;
        EXPECT_NEAR(s.Value(1), start, 1e-9) << c.type << " " << c.c;
        // The periodic shapes start over at their end; the others reach it.
        EXPECT_NEAR(s.Value(c.type >= 8 ? 3 - 1e-9 : 3.0), end, 1e-6) << c.type << " " << c.c;
    }
    for (int32_t type : {0, 1, 2, 3, 4, 5}) {
        const YEnvelopeSegment s = YEnvelopeSegment::Curved(Point(0, 0, type, 0), Point(2, 1, 1, 0));
        for (double x : {0.3, 1.0, 1.7}) EXPECT_NEAR(s.Value(x), x / 2, 1e-9) << type << " " << x;
    }
}

TEST(YEnvelopeSegment, QuarticCurvaturesArePointMirrors) {
    const YEnvelopeSegment up = YEnvelopeSegment::Curved(Point(0, 0, 1, 0.5), Point(1, 1, 1, 0));
    const YEnvelopeSegment down = YEnvelopeSegment::Curved(Point(0, 0, 1, -0.5), Point(1, 1, 1, 0));
    // Steps of 0.125 are exact in binary, so the loop does reach u = 1. Mirroring means a half
    // turn about (0.5, 0.5).
    for (double u = 0; u <= 1; u += 0.125) EXPECT_NEAR(down.Value(u), 1 - up.Value(1 - u), 1e-12) << u;
    // Type 0 at c = 1 starts flat and ends at twice the mean slope.
    const YEnvelopeSegment q = YEnvelopeSegment::Curved(Point(0, 0, 0, 1), Point(2, 1, 1, 0));
    EXPECT_NEAR(q.SlopeRight(0), 0, 1e-12);
    EXPECT_NEAR(q.SlopeLeft(2), 1, 1e-12);
}

TEST(YEnvelopeSegment, PeriodicCounts) {
    const YEnvelopeSegment stairs = YEnvelopeSegment::Curved(Point(0, 0, 8, 0.25), Point(1, 1, 1, 0));
    ASSERT_EQ(stairs.Class, YSegmentClass::Stairs);
    const double levels[] = {0, 0.25, 0.5, 0.75};
    // c = 0.25 gives four stairs, each 0.25 wide, sampled 0.1 after its start. The first stands at
    // the left level and the last at 0.75, so the right level is not reached inside the segment.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(stairs.Value(i * 0.25 + 0.1), levels[i], 1e-12) << i;
    EXPECT_EQ(YEnvelopeSegment::Curved(Point(0, 0.3, 8, 0.1), Point(1, 1, 1, 0)).Class, YSegmentClass::Constant);

    const YEnvelopeSegment pulses = YEnvelopeSegment::Curved(Point(0, 0, 9, 0.5), Point(1, 1, 1, 0));
    EXPECT_EQ(pulses.Value(0.01), 1) << "positive curvature starts at R.y";
    // Sixteen pulses over a length of 1 make half periods of 1/32 = 0.03125: x = 0.01 lies in the
    // first, x = 0.04125 in the second.
    EXPECT_EQ(pulses.Value(1.0 / 32 + 0.01), 0);
    EXPECT_EQ(YEnvelopeSegment::Curved(Point(0, 0, 9, -0.5), Point(1, 1, 1, 0)).Value(0.01), 0);
    // Sixteen pulses of two half periods each.
    int changes = 0;
    // 32 half periods meet at 31 inner borders. With 100 samples per half period none is skipped,
    // and the last sample stays below 1, so the segment's end adds no change.
    for (int i = 1; i < 3200; ++i) changes += pulses.Value(i / 3200.0) != pulses.Value((i - 1) / 3200.0);
    EXPECT_EQ(changes, 31);

    const YEnvelopeSegment ramp = YEnvelopeSegment::Curved(Point(0, 0, 11, 0), Point(1, 1, 1, 0));
    for (double x : {0.1, 0.5, 0.9}) EXPECT_NEAR(ramp.Value(x), x, 1e-12) << "one triangle is a ramp";
}

TEST(YEnvelopeSegment, CurvatureTexts) {
    // 25.5 becomes 26 but -12.5 becomes -12, so a half is not rounded away from zero. Type 3 shows
    // cx before c, counts use the singular for 1, and type 7 has no text.
    const struct {
        int32_t type;
        double c, cx;
        uint8_t flags;
        const char* text;
    } cases[] = {
        {1, 0.255, 0, YEnvelopePoint::kDefaultFlags, "26%"},
        {2, -0.125, 0, YEnvelopePoint::kDefaultFlags, "-12%"},
        {3, -0.5, 0.25, YEnvelopePoint::kDefaultFlags, "25% x -50%"},
        {9, 0.5, 0, YEnvelopePoint::kDefaultFlags, "16 pulses"},
        {10, 0.1, 0, YEnvelopePoint::kDefaultFlags, "1 tooth"},
        {8, 0.25, 0, YEnvelopePoint::kDefaultFlags, "4 stairs"},
        {12, 0.0, 0, 0, "1 wave"},
        {7, 0.5, 0, YEnvelopePoint::kDefaultFlags, ""},
    };
    for (const auto& c : cases) {
        YEnvelopePoint p = Point(0, 0, c.type, c.c, c.flags);
        p.cx = c.cx;
        EXPECT_EQ(p.CurvatureText(), YString::FromCString(c.text)) << c.type << " " << c.text;
    }
}

// The array operations compute what Value computes, through the kernels.
TEST(YEnvelopeSegment, KernelsAgreeWithValue) {
    // The two Beziers differ only in the x of their control point. At 0.5, midway between 0.1 and
    // 0.9, x is linear in the curve parameter: the quadratic term 0.1 - 2 * 0.5 + 0.9 vanishes,
    // and a plain quadratic solution would divide by it.
    std::vector<YEnvelopeSegment> segments = {
        YEnvelopeSegment::Constant(0.4, 1),
        YEnvelopeSegment::Linear(Point(0.1, 0.2, 1, 0), Point(0.9, 0.7, 1, 0)),
        YEnvelopeSegment::Bezier(0.1, 0.2, 0.3, 0.9, 0.9, 0.6),
        YEnvelopeSegment::Bezier(0.1, 0.2, 0.5, 0.9, 0.9, 0.6),
        YEnvelopeSegment::Cubic(0.1, 0.2, 1, 0.9, 0.6, -1),
    };
    for (int32_t type : {0, 1, 2, 4, 5, 8, 9, 10, 11, 12}) {
        segments.push_back(YEnvelopeSegment::Curved(Point(0.1, 0.2, type, 0.45), Point(0.9, 0.8, 1, 0)));
    }
    // 37 = 4 * 8 + 5, so a kernel that works in groups of 4 or 8 also has a remainder to handle.
    constexpr int32_t n = 37;
    std::vector<double> xs(n);
    std::vector<float> xf(n), outF(n), genF(n);
    std::vector<double> outD(n), genD(n);
    // The offset 0.37 keeps every sample strictly inside the segment, from 0.108 to about 0.886.
    for (int32_t i = 0; i < n; ++i) xs[i] = 0.1 + 0.8 * (i + 0.37) / n, xf[i] = float(xs[i]);
    for (const YEnvelopeSegment& s : segments) {
        s.MapFloat(outF.data(), xf.data(), n);
        s.MapDouble(outD.data(), xs.data(), n);
        s.GenerateFloat(genF.data(), xs[0], xs[1] - xs[0], n);
        s.GenerateDouble(genD.data(), xs[0], xs[1] - xs[0], n);
        for (int32_t i = 0; i < n; ++i) {
            // The Generate calls get only a start and a step, so their reference x is formed the
            // same way instead of being read from xs.
            const double x = xs[0] + i * (xs[1] - xs[0]);
            EXPECT_NEAR(outD[i], s.Value(xs[i]), 1e-9) << int(s.Class) << " " << i;
            EXPECT_NEAR(genD[i], s.Value(x), 1e-9) << int(s.Class) << " " << i;
            // Float phases may land on the other side of a jump.
            if (s.Class == YSegmentClass::Stairs || s.Class == YSegmentClass::Pulses || s.Class == YSegmentClass::Saw) {
                continue;
            }
            EXPECT_NEAR(genF[i], s.Value(x), 2e-4) << int(s.Class) << " " << i;
            // The reference is taken at the rounded float x, which keeps the rounding of the input
            // out of the comparison.
            EXPECT_NEAR(outF[i], s.Value(xf[i]), 2e-4) << int(s.Class) << " " << i;
        }
    }
}

TEST(YEnvelopeSegments, EmptyAndSinglePointEnvelopesAreConstant) {
    YEnvelope e;
    e.MaxY = 2;
    // Without points the curve sits at the middle of the y range, here 1 in 0..2. A single point
    // gives its own y on both sides.
    EXPECT_EQ(e.ValueAt(-5), 1);
    EXPECT_EQ(e.ValueAt(0.5), 1);
    Fill(e, {{0.3, 1.5}});
    EXPECT_EQ(e.ValueAt(0), 1.5);
    EXPECT_EQ(e.ValueAt(9), 1.5);
}

TEST(YEnvelopeSegments, LineCompilesToThreeSegments) {
    YEnvelope e;
    Fill(e, {{0, 0}, {1, 1}});
    YEnvelopeSegments list;
    EXPECT_TRUE(list.Build(e, false, false));
    // A constant before the first point, the line itself, and a constant after the last point. The
    // last one has no end, so every larger x finds a segment.
    ASSERT_EQ(list.GetSegmentCount(), 3);
    EXPECT_EQ(list.Segment(0).Class, YSegmentClass::Constant);
    EXPECT_EQ(list.Segment(1).Class, YSegmentClass::Linear);
    EXPECT_EQ(list.Segment(2).End, kSegmentEndless);
    const struct { double x, y; } cases[] = {{0.5, 0.5}, {-1, 0}, {5, 1}, {1, 1}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(list.ValueAt(c.x), c.y) << c.x;
    EXPECT_EQ(e.ValueAt(0.25), 0.25);
}

TEST(YEnvelopeSegments, JumpsAndFlatCurves) {
    YEnvelope e;
    // The two middle points lie only 5e-9 apart, which makes a jump. At the second point's x the
    // new level already holds, because a point belongs to the segment that starts there.
    Fill(e, {{0, 0.2, 2, 0.9}, {0.5, 0.2}, {0.5 + 5e-9, 0.8}, {1, 0.8}});
    YEnvelopeSegments list;
    list.Build(e, false, false);
    EXPECT_EQ(list.Segment(1).Class, YSegmentClass::Constant) << "a curve between equal levels is flat";
    EXPECT_EQ(list.ValueAt(0.4999), 0.2);
    EXPECT_EQ(list.ValueAt(0.5 + 5e-9), 0.8);
}

TEST(YEnvelopeSegments, BuildOnlyWhenChanged) {
    YEnvelope e;
    Fill(e, {{0, 0}, {1, 1}});
    e.ChangeCounter = 5;  // a drawn counter below -1 steps to 0, which always compiles
    YEnvelopeSegments list;
    EXPECT_TRUE(list.Build(e, false, false));
    EXPECT_FALSE(list.Build(e, false, false));
    // The third argument forces a compile although the version is unchanged; the second chooses
    // the plain points over the modulated ones.
    EXPECT_TRUE(list.Build(e, false, true));
    e.Update();
    EXPECT_TRUE(list.Build(e, false, false));
    e.ChangeCounter = 0;
    EXPECT_TRUE(list.Build(e, false, false));
    EXPECT_TRUE(list.Build(e, false, false)) << "version 0 compiles every time";
}

TEST(YEnvelopeSegments, SmoothTwoTakesAveragedSlopesAtMaxima) {
    YEnvelope e;
    Fill(e, {{0, 0, 7}, {1, 1, 7}, {2, 0, 7}});
    YEnvelopeSegments list;
    list.Build(e, false, false);
    // Segment 0 is the constant before the first point, so segment i runs from point i - 1 to
    // point i. The slopes beside the maximum are 1 and -1, which average to 0.
    ASSERT_EQ(list.Segment(1).Class, YSegmentClass::Cubic);
    EXPECT_NEAR(list.Segment(1).SlopeLeft(1), 0, 1e-12) << "the maximum's averaged slope is 0";
    EXPECT_NEAR(list.Segment(1).SlopeRight(0), 0, 1e-12) << "the first point has no left neighbour";
    // At a minimum the floor rule gives a flat tangent as well.
    Fill(e, {{0, 1, 7}, {1, 0, 7}, {2, 0.5, 7}});
    list.Build(e, false, false);
    EXPECT_NEAR(list.Segment(2).SlopeRight(1), 0, 1e-12);
    // A rising middle point keeps the averaged slope.
    Fill(e, {{0, 0, 7}, {1, 0.5, 7}, {2, 2, 7}});
    list.Build(e, false, false);
    EXPECT_NEAR(list.Segment(2).SlopeRight(1), 1, 1e-12);
}

TEST(YEnvelopeSegments, SmoothOneTakesTheNeighbouringSegmentsSlopes) {
    YEnvelope e;
    // The type 6 segment joins two points of equal level, yet it must not collapse to a constant:
    // it enters with the slope 1 of the line before it and leaves with the slope 2 of the line
    // after it, so it bulges in between.
    Fill(e, {{0, 0}, {1, 1, 6}, {2, 1}, {3, 3}});
    YEnvelopeSegments list;
    list.Build(e, false, false);
    ASSERT_EQ(list.Segment(2).Class, YSegmentClass::Cubic);
    EXPECT_NEAR(list.Segment(2).SlopeRight(1), 1, 1e-12);
    EXPECT_NEAR(list.Segment(2).SlopeLeft(2), 2, 1e-12) << "the next segment's slope";
}

TEST(YEnvelopeSegments, CornerSmoothingInsertsABezierAtTheCorner) {
    YEnvelope e;
    Fill(e, {{0, 0}, {1, 1}, {2, 0}});
    // Smoothing 0.5 takes half of that share, 0.25, from each of the two neighbours of length 1,
    // so the corner spans 0.75 to 1.25. With kLockSides the one value serves both sides.
    e.Point(1).SmoothX1 = 0.5;
    e.Point(1).Flags = YEnvelopePoint::kLockSides;
    e.Update();
    YEnvelopeSegments list;
    list.Build(e, false, false);
    // The constant before, the shortened rising line, the corner, the shortened falling line and
    // the constant after.
    ASSERT_EQ(list.GetSegmentCount(), 5);
    EXPECT_EQ(list.Segment(1).End, 0.75);
    const YEnvelopeSegment& corner = list.Segment(2);
    EXPECT_EQ(corner.Class, YSegmentClass::Bezier);
    EXPECT_EQ(corner.End, 1.25);
    // A quadratic Bezier with its control point at the corner (1, 1) passes
    // (1, 0.875) at its middle.
    EXPECT_NEAR(list.ValueAt(1.0), 0.875, 1e-12);
    EXPECT_NEAR(list.ValueAt(0.75), 0.75, 1e-12);
    EXPECT_NEAR(list.ValueAt(1.25), 0.75, 1e-12);

    e.Point(1).SmoothingType = 1;
    e.Update();
    list.Build(e, false, false);
    EXPECT_EQ(list.Segment(2).Class, YSegmentClass::Cubic);
}

TEST(YEnvelopeSegments, ParallelTangentsFallBackToTheCubic) {
    YEnvelope e;
    // Stairs have slope 0 and so does the line from (1, 1) to (2, 1), while their levels differ.
    // The two tangents never cross, which leaves no control point for a Bezier.
    Fill(e, {{0, 0, 8, 0.25}, {1, 1, 1, 0}, {2, 1}});
    e.Point(1).SmoothX1 = 0.5;
    e.Update();
    YEnvelopeSegments list;
    list.Build(e, false, false);
    ASSERT_EQ(list.Segment(2).Class, YSegmentClass::Cubic);
}

TEST(YEnvelopeSegments, ZeroFrom) {
    YEnvelope e;
    Fill(e, {{0, 1}, {0.5, 0}, {1, 0}});
    YEnvelopeSegments list;
    list.Build(e, false, false);
    // ZeroFrom is the x from which the curve stays at 0 for good. The second curve ends at 1, so
    // it has no such x and reports kSegmentEndless.
    EXPECT_EQ(list.ZeroFrom, 0.5);
    Fill(e, {{0, 0}, {1, 1}});
    list.Build(e, false, false);
    EXPECT_EQ(list.ZeroFrom, kSegmentEndless);
}

TEST(YEnvelopeSegments, ModulatedPointsOutOfOrderAreSortedInTheCopy) {
    YEnvelope e;
    Fill(e, {{0, 0}, {0.3, 0.3}, {0.6, 0.6}, {1, 1}});
    e.OwnerFlags |= YEnvelope::kPointParameters;
    // Moves point 2 from 0.6 to 0.2, to the left of point 1 at 0.3. Unsorted, the segment between
    // them would run backwards.
    e.ModulatedPoints[2].x = 0.2;
    e.AdvanceChangeCounter();
    YEnvelopeSegments list;
    list.Build(e, false, false);
    EXPECT_EQ(list.PointCopies[1].x, 0.2);
    EXPECT_EQ(list.PointCopies[2].x, 0.3);
    EXPECT_EQ(e.Point(2).x, 0.6) << "the envelope's own points stay";
    // Forced, because the envelope's version has not moved since the build above; otherwise the
    // copies would keep the modulated positions.
    list.Build(e, true, true);
    EXPECT_EQ(list.PointCopies[2].x, 0.6) << "plain points ignore the modulation";
}

// A failed build must leave a list the audio thread can evaluate safely,
// and must not be taken for current: the next build tries again.
TEST(YEnvelopeSegments, InvalidTypeLeavesASafeConstantList) {
    YEnvelope e;
    e.MaxY = 2;
    Fill(e, {{0, 0}, {0.5, 1}, {1, 2}});
    e.Point(1).Type = 13;
    e.Update();
    YEnvelopeSegments list;
    EXPECT_THROW(list.Build(e, false, false), YException);
    ASSERT_EQ(list.GetSegmentCount(), 1);
    // The constant is 1, the middle of 0..2; the line through the points would give 1.5 here, as
    // it does once the type is valid again.
    EXPECT_EQ(list.ValueAt(0.75), 1);
    EXPECT_EQ(list.ValueAt(1e300), 1);
    float x[3] = {0.2f, 0.7f, 5.f}, y[3];
    ProcessPiecewise(list, y, x, 3);
    EXPECT_EQ(y[2], 1.0f);
    EXPECT_THROW(list.Build(e, false, false), YException) << "not marked current";
    e.Point(1).Type = 1;
    e.Update();
    EXPECT_TRUE(list.Build(e, false, false));
    EXPECT_EQ(list.ValueAt(0.75), 1.5);
}

TEST(YEnvelopeSegments, RebuildOfASmallEnvelopeAllocatesNothing) {
    YEnvelope e;
    Fill(e, {{0, 0}, {0.2, 0.5, 7}, {0.5, 0.7}, {1, 0.1}});
    e.Point(2).SmoothX1 = 0.4;
    YEnvelopeSegments list;
    list.Build(e, false, false);
    // The first build may allocate. The new version makes the second one really compile, and its
    // result is checked for that: a skipped build would also count 0 allocations and prove
    // nothing.
    e.Update();
    lh::test::AllocationCounter counter;
    EXPECT_TRUE(list.Build(e, false, false));
    EXPECT_EQ(counter.Count(), 0);
}

TEST(ProcessPiecewise, MatchesTheCursorAndHandsOutRuns) {
    YEnvelope e;
    Fill(e, {{0, 0}, {0.25, 0.5, 0, 0.4}, {0.5, 0.2, 2, -0.3}, {0.75, 0.9, 12, 0.3}, {1, 0.1}});
    e.MinX = -1;
    YEnvelopeSegments list;
    list.Build(e, false, false);
    std::mt19937 random(3);
    // Reaches past both ends of the points, so the two constant segments are hit as well as the
    // curves.
    std::uniform_real_distribution<float> u(-0.2f, 1.2f);
    std::vector<float> in(1024), out(1024);
    for (float& v : in) v = u(random);
    in[5] = 0.25f;  // exactly a segment end: the next segment serves it
    // Infinity lies beyond every point and must land in the last, endless segment, which holds
    // 0.1.
    in[6] = INFINITY;
    ProcessPiecewise(list, out.data(), in.data(), int32_t(in.size()));
    for (size_t i = 0; i < in.size(); ++i) {
        if (std::isinf(in[i])) {
            EXPECT_EQ(out[i], 0.1f);
            continue;
        }
        EXPECT_NEAR(out[i], list.ValueAt(in[i]), 1e-4) << i << " at " << in[i];
    }
    EXPECT_NEAR(out[5], 0.5, 1e-6);
    // In place gives the same.
    std::vector<float> inPlace = in;
    // With input and output in one buffer each x has to be read before its result overwrites it.
    // The comparison is exact, not within a tolerance.
    ProcessPiecewise(list, inPlace.data(), inPlace.data(), int32_t(in.size()));
    EXPECT_EQ(inPlace, out);
}

TEST(ProcessPiecewise, NanStartingARunGoesToTheFirstSegment) {
    YEnvelope e;
    Fill(e, {{0.5, 0.3}, {1, 1}});
    YEnvelopeSegments list;
    list.Build(e, false, false);
    // The line has slope 0.7 / 0.5 = 1.4, so 0.75 gives 0.3 + 0.25 * 1.4 = 0.65. The NaN gets the
    // constant 0.3 before the first point, and the sample after it must find the line again.
    float in[3] = {0.75f, NAN, 0.9f}, out[3];
    ProcessPiecewise(list, out, in, 3);
    EXPECT_NEAR(out[0], 0.65, 1e-6);
    EXPECT_EQ(out[1], 0.3f);
    EXPECT_NEAR(out[2], 0.86, 1e-6);
}

}  // namespace

namespace {

TEST(YEnvelopeSegments, RenderRangeSamplesEverySegmentInTurn) {
    YEnvelope e;
    Fill(e, {{0, 0}, {0.25, 0.5, 0, 0.4}, {0.5, 0.2, 2, -0.3}, {0.75, 0.9, 12, 0.3}, {1, 0.1}});
    YEnvelopeSegments list;
    list.Build(e, false, false);
    // Starting before, inside and after the points, with steps that land on
    // segment ends and steps that do not.
    const struct {
        double start, step;
        int32_t count;
    } cases[] = {{0, 1.0 / 8192, 8192}, {-0.1, 0.01, 130}, {0.3, 1.0 / 3, 4}, {0.25, 0.25, 5}, {1.5, 0.1, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " step " << c.step);
        // One element more than requested, holding a marker that shows a write past the end.
        std::vector<float> out(c.count + 1, -7.0f);
        list.RenderRange(out.data(), c.start, c.step, c.count);
        for (int32_t i = 0; i < c.count; ++i) {
            const double x = c.start + i * c.step;
            ASSERT_NEAR(out[i], list.ValueAt(x), 1e-5) << "i " << i << " x " << x;
        }
        EXPECT_EQ(out[c.count], -7.0f);  // nothing past the count
    }
}

}  // namespace
