// The geometry of the OpenGL drawer that needs no display: sector fans,
// widened triangles, poly-line normals, arc points, frame-buffer sizes and
// the rounded-corner masks.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "graphics/image/YAlphaMask.h"
#include "graphics/opengl/YDrawerOpenGL.h"
#include "graphics/opengl/YDrawerOpenGLSteps.h"

namespace {

using namespace opengl;

// The fan vertex of a point over the destination (0, 0)-(100, 100).
YDPoint FanVertex(const ArcPoint& p) { return {p.xr * 100 + p.ox, p.yr * 100 + p.oy}; }

// Angle 0 lies at the bottom centre, and the turn runs over the left side to the top at pi. Points
// are pushed half a pixel outwards, and on an axis the border point also moves half a pixel
// sideways: the start has x 50.5, the end 49.5.
TEST(OpenGLGeometry, AHalfTurnSectorFansDownTheLeftSideToTheTop) {
    const double a = 0.0, b = std::numbers::pi;
    std::vector<YDPoint> fan{FanVertex(ArcBorderPoint(a))};
    // Corner i closes octant i, so the end's own octant adds none. Here i runs from 0 to 3, giving
    // two box corners and two side middles.
    for (int32_t i = ArcOctant(a); i < ArcOctant(b); ++i) fan.push_back(FanVertex(ArcCornerPoint(i)));
    fan.push_back(FanVertex(ArcBorderPoint(b)));
    const YDPoint expected[] = {{50.5, 100.5}, {-0.5, 100.5}, {-0.5, 50}, {-0.5, -0.5}, {50, -0.5}, {49.5, -0.5}};
    ASSERT_EQ(fan.size(), std::size(expected));
    for (size_t i = 0; i < fan.size(); ++i) {
        EXPECT_NEAR(fan[i].x, expected[i].x, 1e-9) << i;
        EXPECT_NEAR(fan[i].y, expected[i].y, 1e-9) << i;
    }
}

TEST(OpenGLGeometry, OctantsAndBorderPointsAroundTheTurn) {
    struct Case {
        double angle;
        int32_t octant;
        YDPoint vertex;
    };
    const double q = std::numbers::pi / 4;
    // Angles outside one turn are held at the end octants, not wrapped: 9.0 would wrap to octant 3
    // but gives 7. An angle on a boundary, such as pi / 4, belongs to the octant it opens.
    const Case cases[] = {{-1.0, 0, {FanVertex(ArcBorderPoint(-1.0))}},
                          {q, 1, {-0.5, 100.5}},      // the diagonal: both signs
                          {2 * q, 2, {-0.5, 50.5}},   // straight left
                          {6 * q, 6, {100.5, 49.5}},  // straight right
                          {9.0, 7, {FanVertex(ArcBorderPoint(9.0))}}};
    for (const Case& c : cases) {
        EXPECT_EQ(ArcOctant(c.angle), c.octant) << c.angle;
        const YDPoint v = FanVertex(ArcBorderPoint(c.angle));
        EXPECT_NEAR(v.x, c.vertex.x, 1e-6) << c.angle;
        EXPECT_NEAR(v.y, c.vertex.y, 1e-6) << c.angle;
    }
}

TEST(OpenGLGeometry, TrianglesAreWidenedHalfAPixelAlongTheirBisectors) {
    const YDPoint corners[3] = {{0, 0}, {10, 0}, {0, 10}};
    YDPoint out[3];
    // Each corner moves by half the sum of the unit vectors that run along its two edges towards
    // it. At (10, 0) these are (1, 0) and (0.707, -0.707), so the move is (0.854, -0.354).
    WidenTriangle(corners, out);
    EXPECT_NEAR(out[0].x, -0.5, 1e-9);
    EXPECT_NEAR(out[0].y, -0.5, 1e-9);
    EXPECT_NEAR(out[1].x, 10.854, 1e-3);
    EXPECT_NEAR(out[1].y, -0.354, 1e-3);
    EXPECT_NEAR(out[2].x, -0.354, 1e-3);
    EXPECT_NEAR(out[2].y, 10.854, 1e-3);
    // A degenerate corner (two equal points) is pushed by the one edge left.
    const YDPoint flat[3] = {{0, 0}, {0, 0}, {4, 0}};
    WidenTriangle(flat, out);
    // An edge of length zero has no direction; dividing by its length would give NaN, which
    // isfinite catches.
    EXPECT_TRUE(std::isfinite(out[0].x) && std::isfinite(out[1].y));
}

TEST(OpenGLGeometry, LineNormalsBisectJointsAndKeepTheIncomingOneWhereTheLineTurnsBack) {
    YDrawerOpenGL drawer;
    YDPointArray points;
    for (const YDPoint p : {YDPoint{0, 10}, YDPoint{10, 10}, YDPoint{10, 20}, YDPoint{0, 20}, YDPoint{10, 20}})
        points.Append(p);
    // The second argument is the length of each offset, joints included: the corner at (10, 10)
    // gets (-1.414, 1.414), which is still 2 long and not stretched to a mitre. A segment's normal
    // is its direction (dx, dy) turned to (-dy, dx).
    drawer.ComputeLineOffsets(points, 2.0);
    const auto& o = drawer.GetLineOffsets();
    const double h = std::sqrt(0.5) * 2.0;
    const double expected[][2] = {{0, 2},    // the first segment runs right: its normal points down
                                  {-h, h},   // the bisector of down and left
                                  {-h, -h},  // the bisector of left and up
                                  {0, -2},   // the line turns back here: the incoming normal stays
                                  {0, 2}};
    for (int32_t k = 0; k < 5; ++k) {
        EXPECT_NEAR(o[2 * k], expected[k][0], 1e-9) << k;
        EXPECT_NEAR(o[2 * k + 1], expected[k][1], 1e-9) << k;
    }
}

TEST(OpenGLGeometry, ArcPointsLieStrictlyInsideTheQuarter) {
    YDrawerOpenGL drawer;
    // Three points split the quarter into four equal parts, so they lie at 22.5, 45 and 67.5
    // degrees, without the ends.
    drawer.ComputeArcPoints(3.0, 3, 0);
    const auto& a = drawer.GetArcA();
    const auto& b = drawer.GetArcB();
    for (int32_t i = 0; i < 3; ++i) {
        const double angle = (i + 1) * (std::numbers::pi / 2) / 4;
        EXPECT_NEAR(a[i], 3 * std::sin(angle), 1e-12);
        EXPECT_NEAR(b[i], 3 * std::cos(angle), 1e-12);
    }
    // With a last argument of 1 the values are the radius minus the cosine and sine, so a starts
    // at 0.228 and b at 1.852.
    drawer.ComputeArcPoints(3.0, 3, 1);
    EXPECT_NEAR(drawer.GetArcA()[0], 3 - 3 * std::cos(std::numbers::pi / 8), 1e-12);
    EXPECT_NEAR(drawer.GetArcB()[0], 3 - 3 * std::sin(std::numbers::pi / 8), 1e-12);
}

TEST(OpenGLGeometry, OnlyOutlinesThatTurnOnceOneWayAreConvex) {
    struct Case {
        std::vector<double> xy;
        bool convex;
    };
    // Comparing turn signs alone is not enough: all five corners of the star turn the same way,
    // yet add up to two full turns. Straight corners are passed over, but an outline made only of
    // them is not convex.
    const Case cases[] = {
        {{0, 0, 10, 0, 0, 10}, true},
        {{0, 0, 10, 0, 10, 10, 0, 10}, true},
        {{0, 0, 0, 10, 10, 10, 10, 0}, true},               // the other way round
        {{0, 0, 5, 0, 10, 0, 10, 10, 0, 10}, true},         // a straight corner
        {{0, 0, 10, 0, 10, 5, 5, 5, 5, 10, 0, 10}, false},  // an L
        {{0, 0, 10, 0, 20, 0}, false},                      // no area
        {{5, 0, 8, 10, 0, 3, 10, 3, 2, 10}, false},         // a star turns twice
    };
    for (const Case& c : cases) {
        std::vector<double> xyz;
        for (size_t i = 0; i < c.xy.size(); i += 2) xyz.insert(xyz.end(), {c.xy[i], c.xy[i + 1], 0.0});
        EXPECT_EQ(IsConvexOutline(xyz.data(), int32_t(c.xy.size() / 2)), c.convex) << c.xy.size() / 2 << " corners";
    }
}

TEST(OpenGLGeometry, FrameTextureSidesWithoutOddSizes) {
    // The side is the next power of two, at least 64; a content that is one already keeps it, so
    // 64 stays and 65 takes 128.
    const std::pair<int32_t, int32_t> cases[] = {{1, 64}, {2, 64}, {64, 64}, {65, 128}, {100, 128}, {1000, 1024}};
    for (const auto& [content, side] : cases) EXPECT_EQ(FrameTextureSide(content), side) << content;
}

TEST(OpenGLGeometry, BlendModesOutsideTheTableDrawNothing) {
    EXPECT_FALSE(DrawsWith(YBlendMode::None));
    EXPECT_FALSE(DrawsWith(static_cast<YBlendMode>(27)));
    EXPECT_FALSE(DrawsWith(static_cast<YBlendMode>(-3)));
    EXPECT_TRUE(DrawsWith(YBlendMode::AlphaBlend));
    EXPECT_TRUE(DrawsWith(YBlendMode::DarkenByContrast));
}

TEST(RoundedCornerMask, RadiusFourHoldsARoundDiscInItsEightByEightSquare) {
    YAlphaMask mask;
    mask.SetSize({8, 8});
    mask.Fill(0);
    // The rectangle includes its last column and row, so 0 to 7 covers eight pixels and radius 4
    // lets the corner arcs meet.
    mask.FillRoundRectangle({0, 0, 7, 7}, 4, 255);
    const uint8_t first[] = {0, 101, 214, 255, 255, 214, 101, 0};
    const uint8_t second[] = {101, 255, 255, 255, 255, 255, 255, 101};
    for (int32_t x = 0; x < 8; ++x) {
        EXPECT_EQ(mask.GetByte(x, 0), first[x]) << x;
        EXPECT_EQ(mask.GetByte(x, 1), second[x]) << x;
    }
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            ASSERT_EQ(mask.GetByte(x, y), mask.GetByte(7 - x, y)) << x << ", " << y;
            ASSERT_EQ(mask.GetByte(x, y), mask.GetByte(x, 7 - y)) << x << ", " << y;
        }
}

TEST(RoundedCornerMask, RadiusZeroFillsAndTheClipHoldsWrites) {
    YAlphaMask mask;
    mask.SetSize({6, 6});
    mask.Fill(7);
    mask.FillRoundRectangle({1, 1, 4, 4}, 0, 128);
    EXPECT_EQ(mask.GetByte(1, 1), 128);  // (128 * 255 + 255) >> 8
    EXPECT_EQ(mask.GetByte(0, 0), 7);
    // A shape far outside the mask writes nothing and does not fault.
    mask.FillRoundRectangle({-1000000, -1000000, -999000, -999000}, 30, 255);
    // The radius exceeds half the height and the right edge lies far beyond the mask, yet writes
    // have to stay in rows 2 and 3.
    mask.FillRoundRectangle({2, 2, 100000, 3}, 50, 255);
    EXPECT_EQ(mask.GetByte(5, 5), 7);
}

}  // namespace
