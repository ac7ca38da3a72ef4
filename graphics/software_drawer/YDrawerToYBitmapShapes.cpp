// The line and shape operations of the software drawer. The outline and
// filled rectangles are drawn here; lines, rounded shapes, circles,
// polygons and graphs have no software form yet and draw nothing (the
// OpenGL drawer draws them).
#include <utility>

#include "graphics/software_drawer/YDrawerToYBitmap.h"

namespace {

void Normalise(YRect& rect) {
    if (rect.right < rect.left) std::swap(rect.left, rect.right);
    if (rect.bottom < rect.top) std::swap(rect.top, rect.bottom);
}

}  // namespace

void YDrawerToYBitmap::Rectangle(YRect* rect, YColor color, YBlendMode mode) {
    if (rect == nullptr) return;
    Normalise(*rect);
    const YRect r = *rect;
    // Each pixel of the outline once: full top and bottom rows, the sides
    // between them.
    YRect top{r.left, r.top, r.right, r.top};
    FillRectangle(&top, color, mode);
    if (r.bottom == r.top) return;
    YRect bottom{r.left, r.bottom, r.right, r.bottom};
    FillRectangle(&bottom, color, mode);
    if (r.bottom - r.top < 2) return;
    YRect left{r.left, r.top + 1, r.left, r.bottom - 1};
    FillRectangle(&left, color, mode);
    if (r.right == r.left) return;
    YRect right{r.right, r.top + 1, r.right, r.bottom - 1};
    FillRectangle(&right, color, mode);
}

void YDrawerToYBitmap::LineTo(YPoint, const YPen&) {}
void YDrawerToYBitmap::Line(YPoint, YPoint, const YPen&) {}
void YDrawerToYBitmap::LineToF(YDPoint, const YPen&) {}
void YDrawerToYBitmap::Line(YDPoint, YDPoint, const YPen&) {}
void YDrawerToYBitmap::FillRectangleGradient(const YRect&, YColor, YColor, int32_t, YBlendMode) {}
void YDrawerToYBitmap::RoundRectangle(const YRect&, int32_t, YColor, YBlendMode) {}
void YDrawerToYBitmap::FillRoundRectangle(YRect*, int32_t, YColor, YBlendMode) {}
void YDrawerToYBitmap::Circle(YPoint, int32_t, YColor, YBlendMode) {}
void YDrawerToYBitmap::FillCircle(YPoint, int32_t, YColor, YBlendMode) {}
void YDrawerToYBitmap::FillTriangle(YPoint, YPoint, YPoint, YColor, YBlendMode) {}
void YDrawerToYBitmap::PolyLine(const YPointArray&, const YPen&, YPoint) {}
void YDrawerToYBitmap::PolyLineF(const YDPointArray&, const YPen&, YPoint) {}
void YDrawerToYBitmap::FillPolygon(const YPointArray&, YColor, YBlendMode, YPoint) {}
void YDrawerToYBitmap::FillPolygon(const YDPointArray&, YColor, YBlendMode, YPoint) {}
void YDrawerToYBitmap::PaintHorizontalPolyLine(const YDPointArray&, const YPen&, YPoint) {}
void YDrawerToYBitmap::PaintHorizontalGraph(YDPointArray&, int32_t, YGraphColors&, YBlendMode, YPoint) {}
void YDrawerToYBitmap::PaintHorizontalIntervalGraph(const YDPointArray&, const YDPointArray&, YColor, YBlendMode,
                                                    YPoint) {}
