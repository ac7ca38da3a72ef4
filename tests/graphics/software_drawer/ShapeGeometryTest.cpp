// Which pixels each shape visits and with which coverage, recorded through
// a visit log: the numbers of the lines, outlines, rounded shapes, circles
// and polygons, and what extreme or broken coordinates do (nothing bad).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graphics/software_drawer/YLineKernels.h"
#include "graphics/software_drawer/YPolygonFill.h"
#include "graphics/software_drawer/YShapeKernels.h"
#include "tests/graphics/software_drawer/VisitLog.h"

namespace {

// A clip wide enough to leave ordinary shapes uncut, so the visit counts are those of the shape
// itself.
constexpr YRect kWide{-1000, -1000, 1000, 1000};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Takes the clip last and optional, whereas the shape function wants it first. The log stands in
// for the pixel writer and records each visit instead of blending.
VisitLog IntegerLine(YPoint a, YPoint b, const YRect& clip = kWide) {
    VisitLog log;
    shape::IntegerLine(clip, a, b, log);
    return log;
}

VisitLog AntialiasedLine(YDPoint a, YDPoint b, const YRect& clip = kWide) {
    VisitLog log;
    shape::AntialiasedLine(clip, a, b, log);
    return log;
}

// Works for integer and double points alike, since the argument type picks the BuildPolygonEdges
// overload. An empty list is passed on with a count of 0.
template <class Points>
VisitLog Polygon(const Points& points, const YRect& clip = kWide) {
    VisitLog log;
    shape::YPolygonEdgeList edges;
    shape::BuildPolygonEdges(points.data(), int32_t(points.size()), YPoint{}, edges);
    shape::FillSpans(clip, edges, log);
    return log;
}

TEST(IntegerLines, CoveragesOfShallowSteepAndHalfwaySegments) {
    struct Case {
        YPoint a, b;
        std::vector<Visit> expected;
    };
    // A pixel pair shares 255 by distance. From 0,0 to 4,1 the line is at y = 0.25 in column 1, so
    // row 0 gets 191 and row 1 gets 64. From 0,0 to 1,3 it steps along y instead, splitting each
    // row between two columns, 170 to 85. The ends get the full 255.
    const Case cases[] = {
        {{0, 0},
         {4, 1},
         {{0, 0, 255}, {1, 0, 191}, {1, 1, 64}, {2, 1, 127}, {2, 0, 128}, {3, 1, 191}, {3, 0, 64}, {4, 1, 255}}},
        {{0, 0}, {2, 1}, {{0, 0, 255}, {1, 1, 127}, {1, 0, 128}, {2, 1, 255}}},
        {{0, 0}, {1, 3}, {{0, 0, 255}, {0, 1, 170}, {1, 1, 85}, {1, 2, 170}, {0, 2, 85}, {1, 3, 255}}},
        {{3, 4}, {3, 4}, {{3, 4, 255}}},
    };
    for (const Case& c : cases) {
        // Each segment is drawn in both directions and must give the same coverages. Equal sizes
        // plus a match for each expected pixel leave no room for extra visits, while their order
        // is left open.
        for (const VisitLog& log : {IntegerLine(c.a, c.b), IntegerLine(c.b, c.a)}) {
            ASSERT_EQ(log.visits.size(), c.expected.size()) << c.a.x << "," << c.a.y << " to " << c.b.x << "," << c.b.y;
            for (const Visit& v : c.expected)
                EXPECT_EQ(log.CoverageAt(v.x, v.y), int32_t(v.coverage)) << v.x << "," << v.y;
        }
    }
}

TEST(IntegerLines, ClippingTruncatesTheCrossingsTowardZero) {
    YPoint a{-5, 2}, b{15, 7};
    // ClipLine moves the ends in place, truncating the row offset of the end it moves. For a, 5
    // columns give 5 * 5 / 20 = 1.25, cut to 1, so row 3. For b, 6 columns back give 1.5, cut to
    // 1, so row 7 - 1 = 6, although the exact crossing is 5.5.
    ASSERT_TRUE(shape::ClipLine(YRect{0, 0, 9, 9}, a, b));
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 3);
    EXPECT_EQ(b.x, 9);
    EXPECT_EQ(b.y, 6);
    const VisitLog log = IntegerLine({-5, 2}, {15, 7}, YRect{0, 0, 9, 9});
    // The clipped ends are drawn at full coverage, like the ends of an uncut line.
    EXPECT_EQ(log.CoverageAt(0, 3), 255);
    EXPECT_EQ(log.CoverageAt(9, 6), 255);
}

TEST(IntegerLines, ExtremeEndsAreClippedWithoutOverflow) {
    const int32_t big = std::numeric_limits<int32_t>::max(), small = std::numeric_limits<int32_t>::min();
    // The ends differ by 2^32 - 1 in each direction, which does not fit in 32 bits. The line is
    // the diagonal y = x, so it must cross the window.
    const VisitLog log = IntegerLine({small, small}, {big, big}, YRect{0, 0, 9, 9});
    EXPECT_FALSE(log.visits.empty());
    for (const Visit& v : log.visits) EXPECT_TRUE(shape::Inside(YRect{0, 0, 9, 9}, v.x, v.y));
}

TEST(AntialiasedLines, HorizontalLinesOnAndBetweenRows) {
    const VisitLog on = AntialiasedLine({10, 20}, {30, 20});
    EXPECT_EQ(on.Counts().size(), 21u);
    for (const Visit& v : on.visits) EXPECT_EQ(v.coverage, 255u);
    const VisitLog between = AntialiasedLine({10, 20.5}, {30, 20.5});
    // Halfway between two rows the coverage splits into 128 and 127, which still adds up to 255.
    for (int32_t x = 10; x <= 30; ++x) {
        EXPECT_EQ(between.CoverageAt(x, 20), 128);
        EXPECT_EQ(between.CoverageAt(x, 21), 127);
    }
}

TEST(AntialiasedLines, SplatsSpreadOverTwoByTwoPixels) {
    const VisitLog log = AntialiasedLine({0.5, 0.25}, {2.5, 0.25});
    EXPECT_EQ(log.visits.size(), 12u);  // three splats of four pixels
    // The log keeps overlapping splats as separate visits, so columns 1 and 2 appear twice at 96
    // rather than once at 192.
    for (const Visit& v : log.visits) EXPECT_EQ(v.coverage, v.y == 0 ? 96u : 31u);
    const VisitLog vertical = AntialiasedLine({2, 4}, {2, 1});
    // On whole coordinates each splat falls on a single pixel. Its other three would have no
    // coverage and are not visited, leaving 4 visits instead of 16.
    EXPECT_EQ(vertical.visits.size(), 4u);
    for (int32_t y = 1; y <= 4; ++y) EXPECT_EQ(vertical.CoverageAt(2, y), 255);
}

TEST(AntialiasedLines, AOnePixelWideClipStillTakesTheLine) {
    const VisitLog log = AntialiasedLine({5, 0}, {5, 9}, YRect{5, 0, 5, 9});
    EXPECT_EQ(log.visits.size(), 10u);
}

TEST(AntialiasedLines, NonFiniteAndHugePointsEndWithoutDrawingOutside) {
    // A point with even one NaN or infinite coordinate, at either end, must keep the whole line
    // from being drawn.
    const YDPoint bad[] = {{kNaN, 0}, {0, kNaN}, {kInf, 5}, {-kInf, kInf}};
    for (const YDPoint& p : bad) {
        EXPECT_TRUE(AntialiasedLine(p, {5, 5}).visits.empty());
        EXPECT_TRUE(AntialiasedLine({5, 5}, p).visits.empty());
    }
    // The ends are finite but far beyond any integer range. The test asks only that the call
    // returns and stays inside the clip, not which pixels it visits.
    const VisitLog huge = AntialiasedLine({-1e300, 3}, {1e300, 4}, YRect{0, 0, 9, 9});
    for (const Visit& v : huge.visits) EXPECT_TRUE(shape::Inside(YRect{0, 0, 9, 9}, v.x, v.y));
}

TEST(RectangleOutlines, EveryPixelOnce) {
    struct Case {
        YRect rect;
        size_t pixels;
    };
    // Edges are inclusive, so 0,0 to 4,3 is 5 by 4 pixels with an outline of 2 * 5 + 2 * 2 = 14.
    // Single rows and columns must not be walked twice, as a second visit would blend the pixel
    // again.
    const Case cases[] = {{{0, 0, 4, 3}, 14}, {{0, 0, 0, 0}, 1},  {{0, 0, 6, 0}, 7},
                          {{2, 0, 2, 3}, 4},  {{0, 0, 9, 4}, 26}, {{0, 0, 3, 1}, 8}};
    for (const Case& c : cases) {
        VisitLog log;
        shape::RectangleOutline(kWide, c.rect, log);
        EXPECT_EQ(log.visits.size(), c.pixels);
        EXPECT_TRUE(log.EachPixelOnce());
        for (const Visit& v : log.visits) EXPECT_TRUE(shape::Inside(c.rect, v.x, v.y));
    }
}

TEST(RoundRectangleOutlines, CornerCoveragesAndSmallRadii) {
    VisitLog log;
    shape::RoundRectangleOutline(kWide, YRect{0, 0, 20, 20}, 3, log);
    // One column from the corner's centre the arc is sqrt(9 - 1) = 2.828 high, so the pixel 3 away
    // gets 0.828 * 255 = 211 and the one 2 away gets the other 44. Two columns away sqrt(5) =
    // 2.236 gives 60 and 195.
    EXPECT_EQ(log.CoverageAt(2, 0), 211);
    EXPECT_EQ(log.CoverageAt(0, 2), 211);
    EXPECT_EQ(log.CoverageAt(2, 1), 44);
    EXPECT_EQ(log.CoverageAt(1, 0), 60);
    EXPECT_EQ(log.CoverageAt(1, 1), 195);
    // A value of -1 means the pixel was not visited at all, unlike a visit with coverage 0.
    EXPECT_EQ(log.CoverageAt(0, 0), -1);
    EXPECT_EQ(log.CoverageAt(3, 0), 255);
    EXPECT_TRUE(log.EachPixelOnce());
    // A zero or negative radius falls back to the plain rectangle outline.
    for (int32_t radius : {0, -4}) {
        VisitLog plain, outline;
        shape::RoundRectangleOutline(kWide, YRect{0, 0, 5, 4}, radius, outline);
        shape::RectangleOutline(kWide, YRect{0, 0, 5, 4}, plain);
        EXPECT_EQ(outline.visits.size(), plain.visits.size()) << radius;
        EXPECT_TRUE(outline.EachPixelOnce());
    }
}

TEST(CircleOutlines, VisitsAndCoveragesByRadius) {
    // Indexed by the radius: a radius of 0 is a single visit to the centre.
    const size_t visits[] = {1, 8, 16, 32, 40, 56, 64};
    for (int32_t r = 0; r <= 6; ++r) {
        VisitLog log;
        shape::CircleOutline(kWide, YPoint{50, 50}, r, log);
        EXPECT_EQ(log.visits.size(), visits[r]) << r;
        EXPECT_TRUE(log.EachPixelOnce()) << r;
    }
    VisitLog log;
    shape::CircleOutline(kWide, YPoint{0, 0}, 3, log);
    // The same numbers as the rounded corner of radius 3 above, as both follow the same arc.
    EXPECT_EQ(log.CoverageAt(1, 3), 211);
    EXPECT_EQ(log.CoverageAt(1, 2), 44);
    EXPECT_EQ(log.CoverageAt(2, 3), 60);
    EXPECT_EQ(log.CoverageAt(2, 2), 195);
    VisitLog negative;
    // Unlike the rounded rectangle, a circle with a negative radius visits nothing.
    shape::CircleOutline(kWide, YPoint{0, 0}, -3, negative);
    EXPECT_TRUE(negative.visits.empty());
}

TEST(FilledRoundRectangles, RowsOfTheSixBySixAndTheRadiusFourExample) {
    VisitLog six;
    shape::FilledRoundRectangle(kWide, YRect{0, 0, 5, 5}, 2, six);
    // Fills take coverage from the distance to the corner's centre, as (radius + 1 - distance) *
    // 255 limited to 0 to 255. Pixel 0,0 is 2.828 from the centre 2,2, giving 0.172 * 255 = 44,
    // and pixel 1,0 is 2.236 away, giving 195.
    EXPECT_EQ(six.Row(0, 0, 5), (std::vector<uint32_t>{44, 195, 255, 255, 195, 44}));
    EXPECT_EQ(six.Row(1, 0, 5), (std::vector<uint32_t>{195, 255, 255, 255, 255, 195}));
    EXPECT_EQ(six.Row(5, 0, 5), six.Row(0, 0, 5));
    EXPECT_TRUE(six.EachPixelOnce());
    VisitLog four;
    shape::FilledRoundRectangle(kWide, YRect{2, 3, 15, 13}, 4, four);
    EXPECT_EQ(four.Row(3, 4, 13), (std::vector<uint32_t>{135, 224, 255, 255, 255, 255, 255, 255, 224, 135}));
    // Exactly 5 from the corner's centre 6,7, so the coverage is 0, yet the pixel is still
    // visited.
    EXPECT_EQ(four.CoverageAt(2, 4), 0);
    EXPECT_EQ(four.CoverageAt(2, 5), 135);
    EXPECT_EQ(four.CoverageAt(2, 6), 224);
    EXPECT_TRUE(four.EachPixelOnce());
    for (int32_t radius : {0, -3}) {
        VisitLog square;
        shape::FilledRoundRectangle(kWide, YRect{0, 0, 3, 2}, radius, square);
        EXPECT_EQ(square.visits.size(), 12u);
    }
}

// Radii whose end rows single precision cannot resolve (the square of the
// radius rounds below the square of the row's distance): an end row is about
// the square root of the radius wide either side of its corner's centre
// column, so columns further out than that stay untouched.
TEST(FilledRoundRectangles, UnresolvableHugeRadiiLeaveTheEndRowsOutsideTheirCornersAlone) {
    // The first radius is just above 2^24, where single precision stops holding every whole
    // number. Twice the second is 2147483610, which still fits the 32-bit bottom edge.
    for (int32_t radius : {16777219, 1073741805}) {
        // The left corner's centre column lies this far right of the clip.
        const int64_t centre = int64_t(std::sqrt(double(radius))) + 100;
        const int64_t left = centre - radius;
        const YRect r{int32_t(left), 0, int32_t(left + 2 * int64_t(radius)), 2 * radius};
        VisitLog log;
        shape::FilledRoundRectangle(YRect{0, 0, 63, 3}, r, radius, log);
        // Only row 0 is judged, and visits with coverage 0 are allowed there because they change
        // no pixel.
        for (const Visit& v : log.visits) EXPECT_FALSE(v.y == 0 && v.coverage > 0) << radius << ": x " << v.x;
    }
}

TEST(FilledCircles, EdgeCoveragesAndEmptyRadii) {
    VisitLog one;
    shape::FilledCircle(kWide, YPoint{0, 0}, 1, one);
    EXPECT_EQ(one.visits.size(), 9u);
    // The corner is 1.414 from the centre, so it gets (2 - 1.414) * 255 = 149.
    EXPECT_EQ(one.CoverageAt(-1, -1), 149);
    EXPECT_EQ(one.CoverageAt(0, 0), 255);
    VisitLog three;
    shape::FilledCircle(kWide, YPoint{0, 0}, 3, three);
    // The 7 by 7 square without its four corners, which lie 4.24 from the centre and so beyond
    // radius + 1.
    EXPECT_EQ(three.visits.size(), 45u);
    EXPECT_EQ(three.Row(-3, -2, 2), (std::vector<uint32_t>{101, 214, 255, 214, 101}));
    // A filled circle of radius 0 is empty, while the outline of radius 0 still visits its centre.
    for (int32_t r : {0, -2}) {
        VisitLog none;
        shape::FilledCircle(kWide, YPoint{0, 0}, r, none);
        EXPECT_TRUE(none.visits.empty());
    }
}

TEST(FilledCircles, StripsGiveTheSameCoveragesAsTheWholeDisc) {
    VisitLog whole;
    shape::FilledCircle(kWide, YPoint{10, 10}, 8, whole);
    VisitLog strips;
    // The windows, 4 wide and 3 high, tile the area without overlap and cover the whole disc,
    // which spans 2 to 18. Equal visit counts then show that no pixel is lost or repeated at a
    // seam.
    for (int32_t top = 0; top <= 20; top += 3)
        for (int32_t left = 0; left <= 20; left += 4)
            shape::FilledCircle(YRect{left, top, left + 3, top + 2}, YPoint{10, 10}, 8, strips);
    ASSERT_EQ(strips.visits.size(), whole.visits.size());
    for (const Visit& v : whole.visits)
        EXPECT_EQ(strips.CoverageAt(v.x, v.y), int32_t(v.coverage)) << v.x << "," << v.y;
}

TEST(HugeShapes, CostOnlyTheirVisiblePart) {
    const YRect clip{0, 0, 63, 63};
    // The rectangle from -2^30 to 2^30 is 2^31 wide, one more than a signed 32-bit integer can
    // hold.
    const int32_t huge = 1 << 30;
    VisitLog outline, filled, circle, disc;
    shape::RoundRectangleOutline(clip, YRect{-huge, -huge, huge, huge}, huge, outline);
    shape::FilledRoundRectangle(clip, YRect{-huge, -huge, huge, huge}, huge, filled);
    shape::CircleOutline(clip, YPoint{huge, 0}, huge, circle);
    shape::FilledCircle(clip, YPoint{0, 40000}, 40000, disc);
    for (const VisitLog* log : {&outline, &filled, &circle, &disc}) {
        EXPECT_LE(log->visits.size(), 64u * 64u);
        for (const Visit& v : log->visits) EXPECT_TRUE(shape::Inside(clip, v.x, v.y));
    }
    EXPECT_EQ(filled.visits.size(), 64u * 64u);  // the clip lies inside the fill
}

TEST(Polygons, FillCountsOfTheSquareTrianglesAndSliver) {
    struct Case {
        std::vector<YPoint> points;
        size_t pixels;
    };
    // Both edges of a span are included, so the 10 by 10 square fills 11 * 11 = 121 pixels in
    // either winding, and the right triangle 11 + 10 + ... + 1 = 66. Two points give one pixel in
    // each of their 8 rows; points on a single row have no height and fill nothing.
    const Case cases[] = {
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 121},
        {{{0, 10}, {10, 10}, {10, 0}, {0, 0}}, 121},
        {{{0, 0}, {10, 0}, {0, 10}}, 66},
        {{{5, 0}, {10, 10}, {0, 10}}, 61},
        {{{0, 0}, {3, 7}}, 8},
        {{{0, 0}, {5, 0}, {9, 0}}, 0},
        {{{4, 4}}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        const VisitLog log = Polygon(c.points);
        EXPECT_EQ(log.visits.size(), c.pixels) << c.points.size();
        EXPECT_TRUE(log.EachPixelOnce());
    }
    const VisitLog sliver = Polygon(std::vector<YPoint>{{0, 0}, {2, 10}, {1, 10}});
    // In row 3 the sliver spans only 0.3 to 0.6, less than one pixel, but still has to draw one.
    EXPECT_EQ(sliver.CoverageAt(1, 3), 255);
    EXPECT_EQ(sliver.Row(10, 0, 3), (std::vector<uint32_t>{0, 255, 255, 0}));
}

TEST(Polygons, StarAndBowTieByTheWindingRule) {
    const VisitLog star = Polygon(std::vector<YPoint>{{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}});
    // Row 10 crosses the star's edges at about 4, 6.8, 13.2 and 16. The middle part is wound
    // twice, so an even-odd rule would leave a hole there.
    for (int32_t x = 4; x <= 16; ++x) EXPECT_EQ(star.CoverageAt(x, 10), 255) << x;
    const VisitLog bow = Polygon(std::vector<YPoint>{{0, 0}, {10, 10}, {10, 0}, {0, 10}});
    // In row 4 the two halves cover columns 0 to 4 and 6 to 10, leaving 5 unvisited. In row 5 they
    // meet at column 5, which must be visited only once. The halves wind in opposite directions
    // and both are filled.
    EXPECT_EQ(bow.CoverageAt(5, 4), -1);
    EXPECT_EQ(bow.CoverageAt(4, 4), 255);
    EXPECT_EQ(bow.Row(5, 0, 10), std::vector<uint32_t>(11, 255));
    EXPECT_TRUE(bow.EachPixelOnce());
}

TEST(Polygons, ClipWindowsAndFarVertices) {
    const std::vector<YPoint> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_EQ(Polygon(square, YRect{2, 2, 7, 7}).visits.size(), 36u);
    EXPECT_EQ(Polygon(square, YRect{0, 3, 20, 6}).visits.size(), 44u);
    EXPECT_TRUE(Polygon(square, YRect{20, 0, 30, 10}).visits.empty());
    // A vertex a billion rows up: only the visible rows are walked, and the
    // edge's crossings stay exact.
    const VisitLog far = Polygon(std::vector<YPoint>{{0, -1000000000}, {0, 10}, {10, 10}}, YRect{0, 0, 63, 63});
    EXPECT_EQ(far.Row(10, 0, 10), std::vector<uint32_t>(11, 255));
    EXPECT_EQ(far.CoverageAt(0, 0), 255);
    const int32_t extreme = std::numeric_limits<int32_t>::max();
    // The width is 2^32 - 2, too large for 32-bit differences. Rows 0 to 5 must each fill all 64
    // visible columns.
    const VisitLog wide =
        Polygon(std::vector<YPoint>{{-extreme, 0}, {extreme, 0}, {extreme, 5}, {-extreme, 5}}, YRect{0, 0, 63, 63});
    EXPECT_EQ(wide.visits.size(), 64u * 6u);
}

TEST(Polygons, DoublePointsTruncateTowardZeroAndDropNonFinitePoints) {
    // Truncation turns -0.7 into 0, where rounding down would give -1, so the first two points
    // coincide.
    const VisitLog snapped = Polygon(std::vector<YDPoint>{{-0.7, 2.9}, {0.7, 2.1}, {5.5, 8.9}});
    const VisitLog same = Polygon(std::vector<YPoint>{{0, 2}, {0, 2}, {5, 8}});
    EXPECT_EQ(snapped.visits.size(), same.visits.size());
    // One bad coordinate drops the whole point. What remains is the square from 0,0 to 10,10.
    const VisitLog dropped = Polygon(std::vector<YDPoint>{{0, 0}, {kNaN, 4}, {10, 0}, {10, 10}, {kInf, kNaN}, {0, 10}});
    EXPECT_GT(dropped.visits.size(), 0u);
    for (const Visit& v : dropped.visits) EXPECT_TRUE(shape::Inside(kWide, v.x, v.y));
}

}  // namespace
