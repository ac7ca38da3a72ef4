/*
 * Translates local coordinates into those of an inner drawer and hands the call on. Target
 * positions go through the Moved overloads, which add the current offset; GetClipRect goes the
 * other way and subtracts it, and text passes unshifted. The inner drawer, offset and fixed size
 * sit behind accessors inherited from YDrawer and are read anew on each call, so a change to them
 * takes effect with the next operation. Without an inner drawer the painting calls end without
 * effect.
 */
#include "graphics/software_drawer/YOffsetDrawer.h"

// A null inner drawer is accepted here, since the methods test for it at each call. The class adds
// no fields of its own.
YOffsetDrawer::YOffsetDrawer(YDrawer* inner, YPoint offset, YSize fixedSize) {
    SetInnerDrawer(inner);
    SetOffset(offset);
    SetFixedSize(fixedSize);
}

// Both corners move by the same amount, so the size stays: with offset (10, 20), {0, 0, 4, 4}
// becomes {10, 20, 14, 24}.
YRect YOffsetDrawer::Moved(const YRect& r) const {
    const YPoint o = GetOffset();
    return {r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
}

// The whole-pixel offset is added in double, so fractional edges keep their fraction.
YDRect YOffsetDrawer::Moved(const YDRect& r) const {
    const YPoint o = GetOffset();
    return {r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
}

YPoint YOffsetDrawer::Moved(YPoint p) const { return {p.x + GetOffset().x, p.y + GetOffset().y}; }

YDPoint YOffsetDrawer::Moved(YDPoint p) const { return {p.x + GetOffset().x, p.y + GetOffset().y}; }

int32_t YOffsetDrawer::GetWidth() {
    // A fixed width is answered before the inner drawer is looked at, so it holds even without
    // one. Each axis decides alone: a size of {200, 0} fixes the width and still derives the
    // height.
    if (GetFixedSize().width != 0) return GetFixedSize().width;
    // What remains to the right of the local origin: an inner width of 800 with offset 30 gives
    // 770.
    return GetInnerDrawer() != nullptr ? GetInnerDrawer()->GetWidth() - GetOffset().x : 0;
}

int32_t YOffsetDrawer::GetHeight() {
    if (GetFixedSize().height != 0) return GetFixedSize().height;
    return GetInnerDrawer() != nullptr ? GetInnerDrawer()->GetHeight() - GetOffset().y : 0;
}

// The inverse of Moved, so that callers see the clip in their own coordinates. With offset (10,
// 20) an inner clip of {0, 0, 100, 100} reads as {-10, -20, 90, 80}, and passing that to
// SetClipRect restores the inner value.
YRect& YOffsetDrawer::GetClipRect(YRect& out) {
    // Reset first, so that without an inner drawer the caller gets a default rectangle and not its
    // old contents.
    out = YRect();
    if (YDrawer* inner = GetInnerDrawer()) {
        YRect r;
        inner->GetClipRect(r);
        const YPoint o = GetOffset();
        out = {r.left - o.x, r.top - o.y, r.right - o.x, r.bottom - o.y};
    }
    return out;
}

// No copy of the clip is kept here. The inner drawer holds it, so it also applies to whatever else
// is drawn through that drawer.
void YOffsetDrawer::SetClipRect(const YRect& rect) {
    if (YDrawer* inner = GetInnerDrawer()) inner->SetClipRect(Moved(rect));
}

// Only the destination moves; sourceRect counts in pixels of the bitmap, which the offset does not
// concern.
void YOffsetDrawer::PatBlt(const YRect& destination, YBitmap& source, const YRect& sourceRect, uint8_t alpha,
                           YBlendMode mode) {
    if (YDrawer* inner = GetInnerDrawer()) inner->PatBlt(Moved(destination), source, sourceRect, alpha, mode);
}

void YOffsetDrawer::BitBlt(YRect* destination, YBitmap& source, YPoint sourcePosition, uint8_t alpha, YBlendMode mode) {
    YDrawer* inner = GetInnerDrawer();
    if (inner == nullptr || destination == nullptr) return;
    *destination = Moved(*destination);
    inner->BitBlt(destination, source, sourcePosition, alpha, mode);
}

void YOffsetDrawer::AlphaMask(YRect* destination, YAlphaMask& mask, YPoint maskPosition, YColor color,
                              YBlendMode mode) {
    YDrawer* inner = GetInnerDrawer();
    if (inner == nullptr || destination == nullptr) return;
    *destination = Moved(*destination);
    inner->AlphaMask(destination, mask, maskPosition, color, mode);
}

// The sourceRect pointer is handed on without being read, so what null means is up to the inner
// drawer.
void YOffsetDrawer::StretchBlt(const YRect& destination, YBitmap& source, YRect* sourceRect, uint8_t alpha,
                               YBlendMode mode) {
    if (YDrawer* inner = GetInnerDrawer()) inner->StretchBlt(Moved(destination), source, sourceRect, alpha, mode);
}

void YOffsetDrawer::StretchBlt(const YDRect& destination, YBitmap& source, YRect* sourceRect, uint8_t alpha,
                               YBlendMode mode) {
    if (YDrawer* inner = GetInnerDrawer()) inner->StretchBlt(Moved(destination), source, sourceRect, alpha, mode);
}

void YOffsetDrawer::StretchBltH(const YRect& destination, YBitmap& source, const YRect& sourceRect, uint8_t alpha,
                                YBlendMode mode) {
    if (YDrawer* inner = GetInnerDrawer()) inner->StretchBltH(Moved(destination), source, sourceRect, alpha, mode);
}

void YOffsetDrawer::StretchBltV(const YRect& destination, YBitmap& source, const YRect& sourceRect, uint8_t alpha,
                                YBlendMode mode) {
    if (YDrawer* inner = GetInnerDrawer()) inner->StretchBltV(Moved(destination), source, sourceRect, alpha, mode);
}

// The angle needs no change, because a shift does not turn anything.
void YOffsetDrawer::RotatedBlt(const YRect& destination, YBitmap& source, YRect* sourceRect, float angle, uint8_t alpha,
                               YBlendMode mode) {
    if (YDrawer* inner = GetInnerDrawer()) {
        inner->RotatedBlt(Moved(destination), source, sourceRect, angle, alpha, mode);
    }
}

void YOffsetDrawer::StretchBltArc(const YRect& destination, YBitmap& source, YRect* sourceRect, double angle1,
                                  double angle2, uint8_t alpha, YBlendMode mode) {
    if (YDrawer* inner = GetInnerDrawer()) {
        inner->StretchBltArc(Moved(destination), source, sourceRect, angle1, angle2, alpha, mode);
    }
}

// Adding the offset here would shift text twice. The rect is passed as the caller's own pointer
// and is not read here, hence no null test.
void YOffsetDrawer::AlignedTextOut(YFont* font, YRect* rect, const YString& text, uint8_t flags, YColor color,
                                   YBlendMode mode) {
    if (YDrawer* inner = GetInnerDrawer()) inner->AlignedTextOut(font, rect, text, flags, color, mode);
}

// No previous point is remembered in this class. Each point is moved by the offset in force at its
// own call, so changing the offset in the middle of a run shifts only the later points.
void YOffsetDrawer::LineTo(YPoint point, const YPen& pen) {
    if (YDrawer* inner = GetInnerDrawer()) inner->LineTo(Moved(point), pen);
}

void YOffsetDrawer::Line(YPoint from, YPoint to, const YPen& pen) {
    if (YDrawer* inner = GetInnerDrawer()) inner->Line(Moved(from), Moved(to), pen);
}

void YOffsetDrawer::LineToF(YDPoint point, const YPen& pen) {
    if (YDrawer* inner = GetInnerDrawer()) inner->LineToF(Moved(point), pen);
}

void YOffsetDrawer::Line(YDPoint from, YDPoint to, const YPen& pen) {
    if (YDrawer* inner = GetInnerDrawer()) inner->Line(Moved(from), Moved(to), pen);
}

// Carries no position but must still be forwarded, or the inner drawer would not learn that the
// run of LineTo calls is over.
void YOffsetDrawer::EndLine() {
    if (YDrawer* inner = GetInnerDrawer()) inner->EndLine();
}

void YOffsetDrawer::Rectangle(YRect* rect, YColor color, YBlendMode mode) {
    YDrawer* inner = GetInnerDrawer();
    if (inner == nullptr || rect == nullptr) return;
    // The shift is made in a local copy: the caller's rectangle keeps its local coordinates and
    // can be passed again without drifting, and anything the inner drawer writes to the rectangle
    // ends with this call.
    YRect moved = Moved(*rect);
    inner->Rectangle(&moved, color, mode);
}

void YOffsetDrawer::FillRectangle(YRect* rect, YColor color, YBlendMode mode) {
    YDrawer* inner = GetInnerDrawer();
    if (inner == nullptr || rect == nullptr) return;
    YRect moved = Moved(*rect);
    inner->FillRectangle(&moved, color, mode);
}

void YOffsetDrawer::FillRectangleGradient(const YRect& rect, YColor first, YColor second, int32_t direction,
                                          YBlendMode mode) {
    if (YDrawer* inner = GetInnerDrawer()) inner->FillRectangleGradient(Moved(rect), first, second, direction, mode);
}

// The radius is a length, not a position, so it passes unchanged, as it does for circles.
void YOffsetDrawer::RoundRectangle(const YRect& rect, int32_t radius, YColor color, YBlendMode mode) {
    if (YDrawer* inner = GetInnerDrawer()) inner->RoundRectangle(Moved(rect), radius, color, mode);
}

void YOffsetDrawer::FillRoundRectangle(YRect* rect, int32_t radius, YColor color, YBlendMode mode) {
    YDrawer* inner = GetInnerDrawer();
    if (inner == nullptr || rect == nullptr) return;
    YRect moved = Moved(*rect);
    inner->FillRoundRectangle(&moved, radius, color, mode);
}

void YOffsetDrawer::Circle(YPoint centre, int32_t radius, YColor color, YBlendMode mode) {
    if (YDrawer* inner = GetInnerDrawer()) inner->Circle(Moved(centre), radius, color, mode);
}

void YOffsetDrawer::FillCircle(YPoint centre, int32_t radius, YColor color, YBlendMode mode) {
    if (YDrawer* inner = GetInnerDrawer()) inner->FillCircle(Moved(centre), radius, color, mode);
}

// All three corners take the same shift, which keeps the shape.
void YOffsetDrawer::FillTriangle(YPoint a, YPoint b, YPoint c, YColor color, YBlendMode mode) {
    if (YDrawer* inner = GetInnerDrawer()) inner->FillTriangle(Moved(a), Moved(b), Moved(c), color, mode);
}

// Moving the origin instead of the points avoids copying the list: an origin of (5, 5) with offset
// (10, 20) goes on as (15, 25).
void YOffsetDrawer::PolyLine(const YPointArray& points, const YPen& pen, YPoint offset) {
    if (YDrawer* inner = GetInnerDrawer()) inner->PolyLine(points, pen, Moved(offset));
}

// The points are doubles but their origin is a whole-pixel YPoint, so the integer Moved applies
// here too.
void YOffsetDrawer::PolyLineF(const YDPointArray& points, const YPen& pen, YPoint offset) {
    if (YDrawer* inner = GetInnerDrawer()) inner->PolyLineF(points, pen, Moved(offset));
}

void YOffsetDrawer::FillPolygon(const YPointArray& points, YColor color, YBlendMode mode, YPoint offset) {
    if (YDrawer* inner = GetInnerDrawer()) inner->FillPolygon(points, color, mode, Moved(offset));
}

void YOffsetDrawer::FillPolygon(const YDPointArray& points, YColor color, YBlendMode mode, YPoint offset) {
    if (YDrawer* inner = GetInnerDrawer()) inner->FillPolygon(points, color, mode, Moved(offset));
}

void YOffsetDrawer::PaintHorizontalPolyLine(const YDPointArray& points, const YPen& pen, YPoint offset) {
    if (YDrawer* inner = GetInnerDrawer()) inner->PaintHorizontalPolyLine(points, pen, Moved(offset));
}

// points and colors are non-const references to the caller's own objects, so any change the inner
// drawer makes to them is visible to the caller.
void YOffsetDrawer::PaintHorizontalGraph(YDPointArray& points, int32_t baseline, YGraphColors& colors, YBlendMode mode,
                                         YPoint offset) {
    if (YDrawer* inner = GetInnerDrawer()) inner->PaintHorizontalGraph(points, baseline, colors, mode, Moved(offset));
}

// Both lists share the one moved origin, so the distance between the two curves is kept.
void YOffsetDrawer::PaintHorizontalIntervalGraph(const YDPointArray& upper, const YDPointArray& lower, YColor color,
                                                 YBlendMode mode, YPoint offset) {
    if (YDrawer* inner = GetInnerDrawer()) {
        inner->PaintHorizontalIntervalGraph(upper, lower, color, mode, Moved(offset));
    }
}

void YOffsetDrawer::SetPixel(YPoint point, YColor color) {
    if (YDrawer* inner = GetInnerDrawer()) inner->SetPixel(Moved(point), color);
}
