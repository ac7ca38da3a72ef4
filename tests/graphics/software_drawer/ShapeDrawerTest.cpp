// The shape operations of the software drawer: every mode's kernel against
// the blend operator applied along the shape's visit log, the line
// sequences, the graph fills' care for the caller's list, gradients and
// the Copy outline.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>

#include "graphics/software_drawer/YBlendSteps.h"
#include "graphics/software_drawer/YDrawerToYBitmap.h"
#include "graphics/software_drawer/YLineKernels.h"
#include "graphics/software_drawer/YPolygonFill.h"
#include "graphics/software_drawer/YShapeKernels.h"
#include "tests/graphics/software_drawer/RowLevels.h"
#include "tests/graphics/software_drawer/VisitLog.h"

namespace {

// Pixel coordinates run from 0 to 23. Shapes that reach past that, such as the rectangle with
// right edge 30 or the triangle with vertices at -2 and -1, are cut by the bitmap even under the
// whole clip.
constexpr int32_t kSize = 24;

// Random pixels with every kind of alpha (clear, opaque and between).
YBitmap MixedBitmap(uint32_t seed) {
    // The result depends on the seed alone, so two calls with one seed give equal bitmaps. The
    // operator test relies on this for its drawn and expected copies.
    YBitmap b(YSize{kSize, kSize});
    std::mt19937 random(seed);
    // Alphas 0, 255, 128 and 1. The random bits are masked to the low 24, so OR-ing one of these
    // in sets the alpha byte exactly.
    const YColor alphas[] = {0x00000000u, 0xFF000000u, 0x80000000u, 0x01000000u};
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) b.SetPixel(x, y, (random() & 0x00FFFFFFu) | alphas[random() % 4]);
    return b;
}

// One drawer operation and the geometry it must draw.
struct ShapeCase {
    const char* name;
    // Draws through the public drawer call, leaving clipping and the choice of kernel to the
    // drawer.
    std::function<void(YDrawerToYBitmap&, YColor, YBlendMode)> draw;
    // Sends the same shape straight to the shape functions, with the clip passed in and a visit
    // log in place of a pixel writer. Its numbers must stay in step with those in draw, or the
    // test compares two different shapes.
    std::function<void(const YRect&, VisitLog&)> geometry;
};

std::vector<ShapeCase> ShapeCases() {
    const YPen pen;
    // The lambdas capture this list by copy because they are called after this function has
    // returned.
    const std::vector<YPoint> triangle{{3, -2}, {20, 9}, {-1, 22}};
    return {
        {"Line",
         [](YDrawerToYBitmap& d, YColor c, YBlendMode m) {
             d.Line(YPoint{-3, 2}, YPoint{19, 13}, {c, 1, m});
         },
         [](const YRect& clip, VisitLog& log) {
             shape::IntegerLine(clip, YPoint{-3, 2}, YPoint{19, 13}, log);
         }},
        {"LineF",
         [](YDrawerToYBitmap& d, YColor c, YBlendMode m) {
             d.Line(YDPoint{1.3, 2.7}, YDPoint{21.9, 15.2}, {c, 1, m});
         },
         [](const YRect& clip, VisitLog& log) {
             shape::AntialiasedLine(clip, YDPoint{1.3, 2.7}, YDPoint{21.9, 15.2}, log);
         }},
        {"Rectangle",
         [](YDrawerToYBitmap& d, YColor c, YBlendMode m) {
             // The corners are given in reverse, right and bottom first, while the geometry below
             // uses the ordered 2, 3, 20, 18. The case therefore also requires the drawer to sort
             // the corners.
             YRect r{20, 18, 2, 3};
             d.Rectangle(&r, c, m);
         },
         [](const YRect& clip, VisitLog& log) {
             shape::RectangleOutline(clip, YRect{2, 3, 20, 18}, log);
         }},
        {"FillRectangle",
         [](YDrawerToYBitmap& d, YColor c, YBlendMode m) {
             YRect r{2, 3, 30, 18};
             d.FillRectangle(&r, c, m);
         },
         [](const YRect& clip, VisitLog& log) {
             // Rows 3 to 18 are both included, and SpanClipped takes the row first, then the first
             // and last column. The span runs to 30, so its end is always cut by the clip.
             for (int32_t y = 3; y <= 18; ++y) shape::SpanClipped(clip, log, y, 2, 30);
         }},
        {"RoundRectangle",
         [](YDrawerToYBitmap& d, YColor c, YBlendMode m) {
             d.RoundRectangle(YRect{1, 2, 22, 20}, 6, c, m);
         },
         [](const YRect& clip, VisitLog& log) {
             shape::RoundRectangleOutline(clip, YRect{1, 2, 22, 20}, 6, log);
         }},
        {"FillRoundRectangle",
         [](YDrawerToYBitmap& d, YColor c, YBlendMode m) {
             YRect r{1, 2, 22, 20};
             d.FillRoundRectangle(&r, 5, c, m);
         },
         [](const YRect& clip, VisitLog& log) {
             shape::FilledRoundRectangle(clip, YRect{1, 2, 22, 20}, 5, log);
         }},
        {"Circle",
         [](YDrawerToYBitmap& d, YColor c, YBlendMode m) {
             d.Circle(YPoint{11, 12}, 9, c, m);
         },
         [](const YRect& clip, VisitLog& log) {
             shape::CircleOutline(clip, YPoint{11, 12}, 9, log);
         }},
        {"FillCircle",
         [](YDrawerToYBitmap& d, YColor c, YBlendMode m) {
             d.FillCircle(YPoint{11, 12}, 10, c, m);
         },
         [](const YRect& clip, VisitLog& log) {
             shape::FilledCircle(clip, YPoint{11, 12}, 10, log);
         }},
        {"FillTriangle",
         [triangle](YDrawerToYBitmap& d, YColor c, YBlendMode m) {
             d.FillTriangle(triangle[0], triangle[1], triangle[2], c, m);
         },
         [triangle](const YRect& clip, VisitLog& log) {
             shape::YPolygonEdgeList edges;
             // The edge list has to be built before FillSpans can walk it. The zero point is the
             // offset, so the vertices stay where they are.
             shape::BuildPolygonEdges(triangle.data(), 3, YPoint{}, edges);
             shape::FillSpans(clip, edges, log);
         }},
    };
}

// Every mode's kernel gives what the mode's operator gives along the
// shape's visits (coverage 0 leaves a pixel alone), with the clip both
// whole and cutting.
TEST(ShapeKernels, EveryModeMatchesItsOperatorAlongTheVisitLog) {
    AtEveryRowLevel([] {
        // Clip edges are inclusive: the first covers the whole bitmap, the second only columns 3
        // to 17 and rows 5 to 14.
        const YRect clips[] = {{0, 0, kSize - 1, kSize - 1}, {3, 5, 17, 14}};
        // One translucent colour (alpha 200) and one opaque colour, since an opaque fill can take
        // a path of its own.
        const YColor colors[] = {0xC8347A19u, 0xFF80FF40u};
        uint32_t seed = 1;
        for (const ShapeCase& shape : ShapeCases()) {
            for (const YRect& clip : clips) {
                // The visits depend on the shape and clip only, so one log serves every mode and
                // colour below.
                VisitLog log;
                shape.geometry(clip, log);
                for (int32_t m = 1; m < kBlendModeCount; ++m) {
                    const YBlendMode mode = YBlendMode(m);
                    for (YColor color : colors) {
                        // The declarators are evaluated from left to right, so the second call
                        // sees the seed already raised by the first and both bitmaps start out
                        // equal. Each combination gets fresh pixels.
                        YBitmap drawn = MixedBitmap(++seed), expected = MixedBitmap(seed);
                        // Only the drawn bitmap gets the clip. The expected one needs none,
                        // because the log was recorded with the same clip.
                        drawn.SetClipRect(clip);
                        YDrawerToYBitmap drawer(&drawn);
                        shape.draw(drawer, color, mode);
                        // True for a single combination: the rectangle fill in AlphaBlend with the
                        // second colour. Everywhere else the blend operator decides the expected
                        // pixel.
                        const bool opaqueFill = std::string(shape.name) == "FillRectangle" &&
                                                mode == YBlendMode::AlphaBlend && (color >> 24) == 255;
                        for (const Visit& v : log.visits) {
                            if (v.coverage == 0) continue;
                            // Read again for each visit, as a shape may visit a pixel more than
                            // once. An antialiased line does so where its splats overlap, and the
                            // later visit must blend over the result of the earlier one.
                            const YColor old = expected.GetPixel(v.x, v.y);
                            // An opaque AlphaBlend fill stores the colour word.
                            expected.SetPixel(
                                v.x, v.y,
                                opaqueFill
                                    ? color
                                    : blend::ApplyBlendMode(mode, old, color, blend::Weight(color >> 24, v.coverage)));
                        }
                        // The whole bitmap is compared, so a stray write outside the shape or clip
                        // fails too. A failed ASSERT returns from this lambda only, so
                        // AtEveryRowLevel still runs its next level and restores the rows.
                        for (int32_t y = 0; y < kSize; ++y)
                            for (int32_t x = 0; x < kSize; ++x)
                                ASSERT_EQ(drawn.GetPixel(x, y), expected.GetPixel(x, y))
                                    << shape.name << " mode " << m << " colour " << std::hex << color << std::dec
                                    << " at " << x << "," << y;
                    }
                }
            }
        }
    });
}

// An opaque black bitmap with a drawer bound to it. The drawer is given the bitmap's address, so a
// copied Canvas would not have a drawer bound to its own bitmap.
struct Canvas {
    Canvas() : bitmap(YSize{kSize, kSize}), drawer(&bitmap) { bitmap.Fill(0xFF000000u); }
    // Counts pixels whose whole word differs from opaque black. A change of alpha alone counts,
    // while drawing opaque black does not.
    int Changed() const {
        int n = 0;
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x) n += bitmap.GetPixel(x, y) != 0xFF000000u;
        return n;
    }
    YColor At(int32_t x, int32_t y) const { return bitmap.GetPixel(x, y); }
    // Must stay declared before the drawer: members are built in declaration order, and the
    // drawer's constructor takes this bitmap's address.
    YBitmap bitmap;
    YDrawerToYBitmap drawer;
};

TEST(ShapeDrawer, AddSplatsOverBlack) {
    Canvas c;
    c.drawer.Line(YDPoint{0.5, 0.25}, YDPoint{2.5, 0.25}, YPen{0xFFFFFFFFu, 1, YBlendMode::Add});
    // The line makes three splats, at x 0.5, 1.5 and 2.5, each giving 96 to two pixels of row 0
    // and 31 to two of row 1. Columns 1 and 2 lie under two splats, so Add brings them to 192 and
    // 62, while columns 0 and 3 get one.
    const uint32_t row0[] = {96, 192, 192, 96}, row1[] = {31, 62, 62, 31};
    for (int32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(c.At(x, 0) & 0xFF, row0[x]);
        EXPECT_EQ(c.At(x, 1) & 0xFF, row1[x]);
    }
}

TEST(ShapeDrawer, LineToSequencesStartAfterEndLine) {
    Canvas c;
    const YPen pen{0xFFFFFFFFu, 1, YBlendMode::Copy}, none{0xFFFFFFFFu, 1, YBlendMode::None};
    // The first point of a sequence has nothing to connect to, so it only sets the start.
    c.drawer.LineTo(YPoint{2, 2}, pen);
    EXPECT_EQ(c.Changed(), 0);
    c.drawer.LineTo(YPoint{2, 2}, none);  // an invalid mode keeps the pen
    c.drawer.LineTo(YPoint{6, 2}, pen);
    // Columns 2 to 6 of row 2, with both ends included.
    EXPECT_EQ(c.Changed(), 5);
    // All three calls count, including the one with the None mode that repeats the point.
    EXPECT_EQ(c.drawer.GetLinePointCount(), 3);
    c.drawer.EndLine();
    c.drawer.LineTo(YPoint{10, 10}, pen);
    // Still 5: EndLine cut the link, so no line runs from 6,2 to 10,10.
    EXPECT_EQ(c.Changed(), 5);
    c.drawer.EndLine();
    c.drawer.LineToF(YDPoint{0, 20}, pen);
    c.drawer.LineToF(YDPoint{std::nan(""), 3}, pen);  // dropped: no walk, no count
    EXPECT_EQ(c.drawer.GetLinePointCount(), 1);
    c.drawer.LineToF(YDPoint{4, 20}, pen);
    // Five more pixels, columns 0 to 4 of row 20. The line joins the points on either side of the
    // dropped one.
    EXPECT_EQ(c.Changed(), 10);
    // The bitmap, not the drawer, is asked for the current line point.
    EXPECT_EQ(c.bitmap.GetLinePoint().fx, 4.0);
}

TEST(ShapeDrawer, PolyLinesSkipRepeatsAndSetThePen) {
    Canvas c;
    YPointArray points;
    for (YPoint p : {YPoint{0, 0}, YPoint{5, 0}, YPoint{5, 0}, YPoint{5, 5}}) points.Append(p);
    c.drawer.PolyLine(points, YPen{0x80FFFFFFu, 1, YBlendMode::Add}, YPoint{1, 1});
    // With the offset the path runs 1,1 to 6,1 to 6,6. Two runs of 6 pixels share the joint, which
    // leaves 11.
    EXPECT_EQ(c.Changed(), 11);
    EXPECT_EQ(c.At(3, 1) & 0xFF, 128u);
    EXPECT_EQ(c.At(6, 1) & 0xFF, 255u);  // the joint twice: 128 + 128, saturated
    // The stored end point includes the offset: 5,5 moved by 1,1.
    EXPECT_EQ(c.bitmap.GetLinePoint().x, 6);
    EXPECT_EQ(c.bitmap.GetLinePoint().y, 6);
    YDPointArray doubles;
    for (YDPoint p : {YDPoint{0, 10}, YDPoint{std::nan(""), 3}, YDPoint{5, 10}}) doubles.Append(p);
    c.drawer.PolyLineF(doubles, YPen{0xFFFFFFFFu, 1, YBlendMode::Copy}, YPoint{});
    // The NaN point is dropped and its neighbours are joined, giving columns 0 to 5 of row 10.
    EXPECT_EQ(c.Changed(), 11 + 6);
}

TEST(ShapeDrawer, EmptyPolygonReadsNothing) {
    Canvas c;
    YPointArray none;
    YDPointArray noneD;
    c.drawer.FillPolygon(none, 0xFFFFFFFFu, YBlendMode::Copy, YPoint{});
    c.drawer.FillPolygon(noneD, 0xFFFFFFFFu, YBlendMode::Copy, YPoint{});
    EXPECT_EQ(c.Changed(), 0);
}

// A drawer whose polygon fill fails, as a derived painter's may.
class ThrowingDrawer : public YDrawerToYBitmap {
public:
    using YDrawerToYBitmap::FillPolygon;
    using YDrawerToYBitmap::YDrawerToYBitmap;
    // This override hides the base class's other FillPolygon overloads, which the using
    // declaration above brings back. It notes the point count before throwing, so a test can see
    // how long the list was during the fill.
    void FillPolygon(const YDPointArray& points, YColor, YBlendMode, YPoint) override {
        seen = points.GetCount();
        throw std::runtime_error("fill failed");
    }
    int32_t seen = 0;
};

TEST(ShapeDrawer, GraphFillsFillTheAreaAndPutTheListBack) {
    Canvas c;
    YDPointArray curve;
    curve.Append({0, 5});
    curve.Append({10, 5});
    YGraphColors colors(0xFF0000FFu, 0xFFFFFFFFu);
    // The area lies between the curve at row 5 and the base at row 8: 11 columns by 4 rows, or 44
    // pixels.
    c.drawer.PaintHorizontalGraph(curve, 8, colors, YBlendMode::Copy, YPoint{});
    EXPECT_EQ(c.Changed(), 44);
    EXPECT_EQ(c.At(0, 5), 0xFFFFFFFFu);  // the second colour

    struct Case {
        int32_t points, capacity;
    };
    // The fill needs two more points than the list holds. That is beyond the capacity in the first
    // three cases (4 of 2, 5 of 4, 6 of 4) and well within it in the last (7 of 64).
    for (Case k : {Case{2, 2}, Case{3, 4}, Case{4, 4}, Case{5, 64}}) {
        YBitmap b(YSize{kSize, kSize});
        ThrowingDrawer throwing(&b);
        YDPointArray list;
        // Set before the points go in, so the list starts from an exactly known capacity.
        list.SetCapacity(k.capacity);
        for (int32_t i = 0; i < k.points; ++i) list.Append({double(i), double(i % 3)});
        const YDPoint* before = list.Data();
        // No try block surrounds this call, so the test passes only if the graph fill itself keeps
        // the exception from FillPolygon from reaching the caller.
        throwing.PaintHorizontalGraph(list, 9, colors, YBlendMode::AlphaBlend, YPoint{});
        EXPECT_EQ(throwing.seen, k.points + 2);
        // Count, capacity and x values must be as before the call, although the fill was
        // interrupted while the two extra points were in the list.
        EXPECT_EQ(list.GetCount(), k.points);
        EXPECT_EQ(list.GetCapacity(), k.capacity);
        for (int32_t i = 0; i < k.points; ++i) EXPECT_EQ(list[i].x, double(i));
        (void)before;
    }
}

TEST(ShapeDrawer, IntervalGraphsWithEqualUnequalEmptyAndSharedCurves) {
    Canvas c;
    YDPointArray upper, lower, empty;
    upper.Append({0, 2});
    upper.Append({10, 2});
    lower.Append({0, 6});
    lower.Append({10, 6});
    c.drawer.PaintHorizontalIntervalGraph(upper, lower, 0xFFFFFFFFu, YBlendMode::Copy, YPoint{});
    // Columns 0 to 10 by rows 2 to 6: 11 times 5.
    EXPECT_EQ(c.Changed(), 55);
    // The lower curve now has three points against two. For this call and the two after it, only
    // the lists' final lengths are checked, not the pixels.
    lower.Append({20, 20});
    c.drawer.PaintHorizontalIntervalGraph(upper, lower, 0xFFFFFFFFu, YBlendMode::Copy, YPoint{});
    c.drawer.PaintHorizontalIntervalGraph(upper, empty, 0xFFFFFFFFu, YBlendMode::Copy, YPoint{});
    c.drawer.PaintHorizontalIntervalGraph(upper, upper, 0xFFFFFFFFu, YBlendMode::Copy, YPoint{});
    EXPECT_EQ(upper.GetCount(), 2);
    EXPECT_EQ(lower.GetCount(), 3);
}

TEST(ShapeDrawer, GradientsKeepTheirWeightsAndOpaqueEndsStayOpaque) {
    Canvas c;
    c.drawer.FillRectangleGradient(YRect{0, 0, 2, 0}, 0xFF000000u, 0xFFFFFFFFu, 1, YBlendMode::Copy);
    EXPECT_EQ(c.At(0, 0), 0xFF000000u);
    // The weight at x = 1 is 1 * 255 / 2 = 127, and 127 * 255 >> 8 = 126, which is 0x7E. The same
    // sum at x = 2 would give 254, yet the last column must hold the second colour exactly.
    EXPECT_EQ(c.At(1, 0), 0xFF7E7E7Eu);
    EXPECT_EQ(c.At(2, 0), 0xFFFFFFFFu);
    c.drawer.SetClipRect(YRect{5, 0, 7, 5});
    c.drawer.FillRectangleGradient(YRect{0, 3, 10, 3}, 0xFF000000u, 0xFFFFFFFFu, 1, YBlendMode::AlphaBlend);
    EXPECT_EQ(c.At(4, 3), 0xFF000000u);
    // Weights count from the rectangle's left edge, not the clip's. At x = 5 the weight is 127 and
    // the grey 126; at x = 7 they are 178 and 177. Multiplying by 0x010101 copies the grey into
    // all three channels.
    for (int32_t x = 5; x <= 7; ++x) EXPECT_EQ(c.At(x, 3), 0xFF000000u | 0x010101u * ((x * 255 / 10 * 255) >> 8));
    Canvas types;
    // Types 8 and -1 must draw nothing. Both colours are white, so any pixel drawn would show up
    // in the count.
    types.drawer.FillGradientByType(YRect{0, 0, 3, 3}, 0xFFFFFFFFu, 0xFFFFFFFFu, 8, YBlendMode::Copy);
    types.drawer.FillGradientByType(YRect{0, 0, 3, 3}, 0xFFFFFFFFu, 0xFFFFFFFFu, -1, YBlendMode::Copy);
    EXPECT_EQ(types.Changed(), 0);
}

TEST(ShapeDrawer, CopyOutlinesStoreTheColourWordInsideTheRows) {
    YBitmap b(YSize{10, 5});
    b.Fill(0x11111111u);
    // The colour's alpha is 0, so blending it would not leave this word behind. The border has two
    // rows of 10 and two columns of 3 more pixels, 26 in all.
    YDrawerToYBitmap::DrawRectangleCopy(b, YRect{0, 0, 9, 4}, 0x00ABCDEFu);
    int border = 0;
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 10; ++x) border += b.GetPixel(x, y) == 0x00ABCDEFu;
    EXPECT_EQ(border, 26);
    b.Fill(0x11111111u);
    // Top and bottom are the same row here, and the rows directly above and below must stay
    // untouched.
    YDrawerToYBitmap::DrawRectangleCopy(b, YRect{2, 2, 6, 2}, 0xFF00FF00u);
    for (int32_t y : {1, 3})
        for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(b.GetPixel(x, y), 0x11111111u);
}

TEST(ShapeDrawer, SetPixelStoresTheWordInsideTheClipOnly) {
    Canvas c;
    c.drawer.SetClipRect(YRect{2, 2, 5, 5});
    // Pixel 5,5 is the last one inside the inclusive clip, and 6,5 is one column past it.
    c.drawer.SetPixel(YPoint{5, 5}, 0x80123456u);
    c.drawer.SetPixel(YPoint{6, 5}, 0x80123456u);
    EXPECT_EQ(c.At(5, 5), 0x80123456u);
    EXPECT_EQ(c.Changed(), 1);
}

}  // namespace

namespace {

TEST(ShapedRectangles, PlainCutRoundedAndInvisibleShapes) {
    const YColor border = 0xFFFF0000u, fill = 0xFF00FF00u;
    YShapeRecord plain;
    plain.left = 2, plain.top = 2, plain.right = 9, plain.bottom = 7;
    // Both fill colours are equal, so the fill is one flat colour. Border and fill together cover
    // all 8 by 6 pixels.
    plain.borderWidth = 1, plain.borderColor = border, plain.fillColor = fill, plain.fillColor2 = fill;
    Canvas a;
    a.drawer.PaintShapedRectangle(plain);
    EXPECT_EQ(a.At(2, 2), border);
    EXPECT_EQ(a.At(9, 7), border);
    EXPECT_EQ(a.At(3, 3), fill);
    EXPECT_EQ(a.At(8, 6), fill);
    EXPECT_EQ(a.Changed(), 8 * 6);

    YShapeRecord clear = plain;
    // Both colours have alpha 0 and nothing may be drawn, even though fillColor2 is still opaque.
    clear.borderColor = 0x00FF0000u, clear.fillColor = 0x0000FF00u;
    Canvas b;
    b.drawer.PaintShapedRectangle(clear);
    EXPECT_EQ(b.Changed(), 0);

    YShapeRecord cut = plain;
    cut.cornerType = 9, cut.borderWidth = 3, cut.cornerSize = 3;  // width not below the cut: no border
    Canvas c;
    c.drawer.PaintShapedRectangle(cut);
    EXPECT_EQ(c.At(5, 5), fill);
    EXPECT_EQ(c.At(2, 2), 0xFF000000u);

    YShapeRecord rounded = plain;
    rounded.cornerType = 1, rounded.cornerSize = 2, rounded.borderColor = 0;
    Canvas d;
    d.drawer.PaintShapedRectangle(rounded);
    // Pixel 5,2 lies on the top edge. With a border colour of 0 the fill has to reach it.
    EXPECT_EQ(d.At(5, 2), fill);
    EXPECT_NE(d.At(2, 2), fill);  // the corner is rounded off
}

TEST(ShapedRectangles, WideBordersByCornerType) {
    YShapeRecord s;
    s.left = 1, s.top = 1, s.right = 20, s.bottom = 16;
    s.borderWidth = 3, s.cornerSize = 5, s.borderColor = 0xFFFFFFFFu;
    // Checks only what all these corner types share: something is drawn, the middle stays black
    // and nothing falls outside the rectangle.
    for (int32_t type = 0; type <= 10; ++type) {
        s.cornerType = type;
        Canvas c;
        c.drawer.PaintShapedRectangle(s);
        EXPECT_GT(c.Changed(), 0) << type;
        EXPECT_EQ(c.At(10, 8), 0xFF000000u) << type;  // no fill, the middle stays
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x) {
                const bool inside = shape::Inside(YRect{1, 1, 20, 16}, x, y);
                EXPECT_TRUE(inside || c.At(x, y) == 0xFF000000u) << type << " at " << x << "," << y;
            }
        }
    }
}

}  // namespace

namespace {

// Pixels a shape visits at coverage 0 (just outside its edge) keep their
// colour and alpha in Copy: no transparent holes around circles and corners.
TEST(ShapeDrawer, CopyLeavesCoverageZeroPixelsAlone) {
    Canvas c;
    // The outline visits 8 pixels at radius 1. The four diagonal ones have coverage 0, and Copy
    // must not store anything there.
    c.drawer.Circle(YPoint{10, 10}, 1, 0xFF123456u, YBlendMode::Copy);
    EXPECT_EQ(c.At(11, 10), 0xFF123456u);
    for (YPoint p : {YPoint{9, 9}, YPoint{11, 9}, YPoint{9, 11}, YPoint{11, 11}})
        EXPECT_EQ(c.At(p.x, p.y), 0xFF000000u);
    c.drawer.RoundRectangle(YRect{2, 2, 8, 8}, 1, 0xFF123456u, YBlendMode::Copy);
    EXPECT_EQ(c.At(2, 2), 0xFF000000u);
    EXPECT_EQ(c.At(3, 2), 0xFF123456u);
    // Alpha 0x80 added once over black gives 0x80 per channel. A second visit to the centre would
    // saturate it.
    c.drawer.Circle(YPoint{5, 15}, 0, 0x80FFFFFFu, YBlendMode::Add);  // the centre once
    EXPECT_EQ(c.At(5, 15), 0xFF808080u);
}

}  // namespace
