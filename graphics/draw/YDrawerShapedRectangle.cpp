// Filled, bordered rectangles with shaped corners for styles and controls,
// built only on the drawer's own operations, so every drawer paints them.
#include <algorithm>

#include "graphics/draw/YDrawer.h"
#include "graphics/image/YPixelMath.h"

namespace {

// Paints one shape record as a fill plus a border, both in inclusive pixel coordinates.
// PaintShapedRectangle is the entry: it decides from the two alphas what is visible, settles
// whether the corner type really applies, and hands over to one painter per shape. Those painters
// share the two bar methods for the straight parts of the border and differ in how they treat the
// corners. The inset passed to the bars says how much corner they leave free, so border parts meet
// without painting a pixel twice, which would show with a translucent colour.
enum : int32_t {
    kPlain = 0,
    kRounded = 1,
    kCircleCorners = 2,
    kLeftBorder = 3,
    kRightBorder = 4,
    kSideBorders = 5,
    kTopBorder = 6,
    kBottomBorder = 7,
    kTopBottomBorders = 8,
    kCutCorners = 9,
    kChamfered = 10,
};

// One range test covers all six bar types, so their values must stay consecutive, from kLeftBorder
// to kTopBottomBorders.
bool IsPartialBorder(int32_t cornerType) { return cornerType >= kLeftBorder && cornerType <= kTopBottomBorders; }

// Keeps the order given, which matters: each vertex is joined to the next one in the list.
YPointArray Points(std::initializer_list<YPoint> points) {
    YPointArray list;
    for (YPoint p : points) list.Append(p);
    return list;
}

}  // namespace

// Bars are borderWidth wide with both edge columns included: left 10 and width 3 fill columns 10
// to 12. The inset shortens them at top and bottom alike.
void YDrawer::PaintShapeSideBars(const YShapeRecord& s, int32_t inset, bool left, bool right) {
    const int32_t u = s.borderWidth;
    if (left) {
        YRect bar{s.left, s.top + inset, s.left + u - 1, s.bottom - inset};
        FillRectangle(&bar, s.borderColor, s.borderMode);
    }
    if (right) {
        YRect bar{s.right - u + 1, s.top + inset, s.right, s.bottom - inset};
        FillRectangle(&bar, s.borderColor, s.borderMode);
    }
}

// Counterpart of the side bars for rows; here the inset shortens the bars at their left and right
// ends.
void YDrawer::PaintShapeTopBottomBars(const YShapeRecord& s, int32_t inset, bool top, bool bottom) {
    const int32_t u = s.borderWidth;
    if (top) {
        YRect bar{s.left + inset, s.top, s.right - inset, s.top + u - 1};
        FillRectangle(&bar, s.borderColor, s.borderMode);
    }
    if (bottom) {
        YRect bar{s.left + inset, s.bottom - u + 1, s.right - inset, s.bottom};
        FillRectangle(&bar, s.borderColor, s.borderMode);
    }
}

namespace {

// Cut corners: an octagon of fill inside four corner pieces and bars (a
// wide border), or an octagon filled and outlined (a thin one).
void PaintCutCorners(YDrawer& d, const YShapeRecord& s, bool border, bool fill) {
    const int32_t l = s.left, t = s.top, r = s.right, b = s.bottom, u = s.borderWidth, c = s.cornerSize;
    if (u > 1) {
        // The octagon lies one border width inside the shape. Its slanted edges exist only while
        // the corner size exceeds the border width, which the caller checks first.
        if (fill)
            d.FillPolygon(Points({{l + u, t + c},
                                  {l + u, b - c},
                                  {l + c, b - u},
                                  {r - c, b - u},
                                  {r - u + 1, b - c},
                                  {r - u + 1, t + c},
                                  {r - c, t + u - 1},
                                  {l + c, t + u - 1}}),
                          s.fillColor, s.fillMode, YPoint{});
        if (!border) return;
        const std::initializer_list<YPoint> corners[4] = {
            {{l, t + c}, {l + u, t + c}, {l + c + 1, t + u}, {l + c + 1, t}},
            {{l, b - c - 1}, {l + u, b - c - 1}, {l + c + 1, b - u}, {l + c + 1, b}},
            {{r, b - c - 1}, {r - u, b - c - 1}, {r - c, b - u}, {r - c, b}},
            {{r, t + c}, {r - u, t + c}, {r - c, t + u}, {r - c, t}}};
        for (const auto& corner : corners) d.FillPolygon(Points(corner), s.borderColor, s.borderMode, YPoint{});
        // An inset of c + 1 starts the bars where the corner pieces stop. With left and top 0 and
        // c 8, the piece reaches x 9 and y 8, the top bar starts at x 9 and the side bar at y 9.
        d.PaintShapeSideBars(s, c + 1, true, true);
        d.PaintShapeTopBottomBars(s, c + 1, true, true);
        return;
    }
    YPointArray octagon =
        Points({{l, t + c}, {l, b - c}, {l + c, b}, {r - c, b}, {r, b - c}, {r, t + c}, {r - c, t}, {l + c, t}});
    if (fill) d.FillPolygon(octagon, s.fillColor, s.fillMode, YPoint{});
    if (!border) return;
    // Repeating the first point closes the outline; without it the top left slant would be
    // missing. The explicit copy keeps Append from being handed an element of the array it is
    // growing.
    octagon.Append(YPoint(octagon[0]));
    d.PolyLine(octagon, YPen{s.borderColor, 1, s.borderMode}, YPoint{});
}

// Circle corners: a disc of radius u in each corner square, each square
// clipped on its own, then the bars between them.
void PaintCircleCorners(YDrawer& d, const YShapeRecord& s) {
    const int32_t l = s.left, t = s.top, r = s.right, b = s.bottom, u = s.borderWidth;
    const YRect squares[4] = {{l, t, l + u - 1, t + u - 1},
                              {l, b - u + 1, l + u - 1, b},
                              {r - u + 1, b - u + 1, r, b},
                              {r - u + 1, t, r, t + u - 1}};
    const YPoint centres[4] = {{l + u, t + u}, {l + u, b - u}, {r - u, b - u}, {r - u, t + u}};
    {
        // The inner block ends the guard's life before the bars are painted, since they lie
        // outside the corner squares.
        YRect entry;
        d.GetClipRect(entry);
        YDrawerClipGuard guard(d, entry, false);
        for (int i = 0; i < 4; ++i) {
            guard.Set(squares[i], true);
            // Each centre is at the inner end of its square and the radius equals the border
            // width, so about a quarter of the disc falls inside the clip and rounds the outer
            // corner.
            if (!guard.IsEmpty()) d.FillCircle(centres[i], u, s.borderColor, s.borderMode);
        }
    }
    d.PaintShapeSideBars(s, u, true, true);
    d.PaintShapeTopBottomBars(s, u, true, true);
}

// Corner types 3 to 8: the named bars, between the corners when inset.
void PaintPartialBorder(YDrawer& d, const YShapeRecord& s, int32_t inset) {
    const int32_t type = s.cornerType;
    // Both calls are made for each type; flags that are false paint nothing. The inset applies
    // even when just one bar is drawn, so a left bar still stops short of the top and bottom
    // corners.
    d.PaintShapeSideBars(s, inset, type == kLeftBorder || type == kSideBorders,
                         type == kRightBorder || type == kSideBorders);
    d.PaintShapeTopBottomBars(s, inset, type == kTopBorder || type == kTopBottomBorders,
                              type == kBottomBorder || type == kTopBottomBorders);
}

// Chamfered corners: rows growing inward from each corner, then the sides.
void PaintChamfer(YDrawer& d, const YShapeRecord& s) {
    const int32_t u = s.borderWidth;
    for (int32_t i = 0; i < u; ++i) {
        const int32_t a = s.left + u - 1 - i, e = s.right - u + i;
        for (int32_t row : {s.top + i, s.bottom - i}) {
            // In a shape narrower than its two corners the ends cross, and min and max put them
            // back in order: left 0, right 3, width 3 and i 0 give a = 2 and e = 0, painted as 0
            // to 2.
            YRect line{std::min(a, e), row, std::max(a, e), row};
            d.FillRectangle(&line, s.borderColor, s.borderMode);
        }
    }
    // The rows above fill the first and last borderWidth lines, so the side bars start just past
    // them.
    d.PaintShapeSideBars(s, u, true, true);
}

}  // namespace

void YDrawer::PaintShapedRectangle(const YShapeRecord& s) {
    const bool border = AlphaOf(s.borderColor) != 0, fill = AlphaOf(s.fillColor) != 0;
    if (!border && !fill) return;
    const int32_t u = s.borderWidth, c = s.cornerSize, type = s.cornerType;
    // Rounded and cut corners need a corner size, the other types a border wider than 1. Circle
    // corners with width 1 therefore count as unshaped and end as a plain outline.
    const bool shaped = type != kPlain && ((type == kRounded || type == kCutCorners) ? c > 0 : u > 1);
    const YRect rect{s.left, s.top, s.right, s.bottom};
    if (shaped && type == kCutCorners && u < c) {
        PaintCutCorners(*this, s, border, fill);
        return;
    }
    if (shaped && type == kRounded) {
        if (fill) {
            YRect r = rect;
            // Rounded shapes use fillColor alone; the second colour and the gradient type are read
            // only in the rectangular fill below.
            FillRoundRectangle(&r, c, s.fillColor, s.fillMode);
        }
        if (border) RoundRectangle(rect, c, s.borderColor, s.borderMode);
        return;
    }
    if (fill) {
        // With a border the fill stays inside it, so a translucent border is not blended over the
        // fill: 0 to 9 with width 2 fills 2 to 7. Without a border it reaches the edges.
        const int32_t inset = border ? u : 0;
        YRect inner{rect.left + inset, rect.top + inset, rect.right - inset, rect.bottom - inset};
        if (s.fillColor2 == s.fillColor) {
            FillRectangle(&inner, s.fillColor, s.fillMode);
        } else {
            FillGradientByType(inner, s.fillColor, s.fillColor2, s.gradientType, s.fillMode);
        }
    }
    if (!border) return;
    // Tested before the unshaped cases, because a bar type of width 1 is unshaped too and would
    // otherwise get an outline on all four sides.
    if (IsPartialBorder(type)) {
        PaintPartialBorder(*this, s, u);
    } else if (!shaped && u > 1) {
        // Side bars take the full height and the corners with it; the top and bottom bars are
        // inset by the width. For 0 to 9 and width 2, the sides fill columns 0 to 1 and 8 to 9,
        // the top bar columns 2 to 7.
        PaintShapeSideBars(s, 0, true, true);
        PaintShapeTopBottomBars(s, u, true, true);
    } else if (!shaped) {
        YRect r = rect;
        Rectangle(&r, s.borderColor, s.borderMode);
    } else if (type == kCircleCorners) {
        PaintCircleCorners(*this, s);
    } else if (type == kChamfered) {
        PaintChamfer(*this, s);
    }
}
