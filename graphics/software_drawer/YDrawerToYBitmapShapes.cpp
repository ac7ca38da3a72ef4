// The line and shape operations of the software drawer. Each checks its
// arguments, then runs its geometry (YLineKernels.h, YShapeKernels.h,
// YPolygonFill.h) with the plotter of the blend mode inside the drawer's
// guard, so the mode is chosen once per call.
#include <cmath>
#include <utility>

#include "core/errors/YException.h"
#include "graphics/software_drawer/YDrawerToYBitmap.h"
#include "graphics/software_drawer/YLineKernels.h"
#include "graphics/software_drawer/YPolygonFill.h"
#include "graphics/software_drawer/YShapeKernels.h"

namespace {

// Orders the edges in place: left 10 and right 3 become 3 and 10. Equal edges are left alone,
// because with inclusive edges they still describe one column or row.
void Normalise(YRect& rect) {
    if (rect.right < rect.left) std::swap(rect.left, rect.right);
    if (rect.bottom < rect.top) std::swap(rect.top, rect.bottom);
}

bool IsDrawingMode(YBlendMode mode) {
    // Relies on the drawing modes being contiguous in the enum, from AlphaBlend to
    // DarkenByContrast. A drawing mode added outside that range would be refused by the line and
    // fill methods that ask here. Comparing as integers also rejects values that are no mode at
    // all.
    return int32_t(mode) >= int32_t(YBlendMode::AlphaBlend) && int32_t(mode) <= int32_t(YBlendMode::DarkenByContrast);
}

// Runs geometry(clip, plotter) with the plotter of the mode inside the
// drawer's guard; false when it threw (or the mode draws nothing).
template <class Geometry>
bool DrawShape(YBitmap& target, const char* where, YColor color, YBlendMode mode, Geometry&& geometry) {
    bool drawn = false;
    GuardedCall(where, [&] {
        // The assignment happens only after the geometry has returned, so an exception leaves
        // drawn false. LineTo and LineToF depend on this result to decide whether to move their
        // stored point.
        drawn = blend::WithBlendStep(mode, [&]<class Step>(Step) {
            shape::YPixelPlotter<Step> plot(target, color);
            geometry(target.GetClipRect(), plot);
        });
    });
    return drawn;
}

// Integer points add with 32-bit wrap-around, as the caller's arithmetic
// would, but without undefined behaviour.
YPoint Shifted(YPoint p, YPoint offset) {
    // For example, 2147483647 shifted by 1 gives -2147483648.
    return {int32_t(uint32_t(p.x) + uint32_t(offset.x)), int32_t(uint32_t(p.y) + uint32_t(offset.y))};
}

// Double points closer than this on both axes count as the same point.
constexpr double kSamePoint = 1e-10;

// With a NaN, or with equal infinities, the comparisons are false and the points count as
// different, so callers that need finite points test IsFinite separately.
bool SamePoint(YDPoint a, YDPoint b) { return std::fabs(a.x - b.x) < kSamePoint && std::fabs(a.y - b.y) < kSamePoint; }

// The graph fills extend the caller's list while they run; this puts it
// back exactly (count, points and capacity) however the fill ends.
class YPointListRestore {
public:
    // Must be constructed before the first Append, since the count and capacity recorded here are
    // what the destructor returns to. Only points added at the end are undone; the original ones
    // must not be changed or moved meanwhile.
    explicit YPointListRestore(YDPointArray& list)
        : list_(list), count_(list.GetCount()), capacity_(list.GetCapacity()) {}
    ~YPointListRestore() {
        // A destructor is noexcept by default, so an exception leaving it would end the program;
        // the guard keeps it inside.
        GuardedCall("YDrawerToYBitmap::PaintHorizontalGraph", [&] {
            while (list_.GetCount() > count_) list_.RemoveAt(list_.GetCount() - 1);
            // The count is restored first, so the capacity asked for here is not below the number
            // of points held.
            if (list_.GetCapacity() != capacity_) list_.SetCapacity(capacity_);
        });
    }
    // A copy would restore the same list a second time.
    YPointListRestore(const YPointListRestore&) = delete;
    YPointListRestore& operator=(const YPointListRestore&) = delete;

private:
    YDPointArray& list_;
    int32_t count_;
    int32_t capacity_;
};

}  // namespace

// Needs no drawer and runs without the guard, so an exception reaches the caller. The step type is
// fixed to Copy, which leaves no mode to choose.
void YDrawerToYBitmap::DrawRectangleCopy(YBitmap& bitmap, const YRect& rect, YColor color) {
    if (bitmap.GetPixels() == nullptr) return;
    shape::YPixelPlotter<blend::Copy> plot(bitmap, color);
    shape::RectangleOutline(bitmap.GetClipRect(), rect, plot);
}

void YDrawerToYBitmap::LineTo(YPoint point, const YPen& pen) {
    if (target_ == nullptr) return;
    YBitmap::LinePoint& at = target_->GetLinePoint();
    // A copy, not a reference: the segment must start at the old point, while the store step below
    // overwrites the one in the bitmap.
    const YPoint from{at.x, at.y};
    // When this is false on a later call, ContinueLine counts the call but does not store the
    // point. After a first point (0,0), a step to (5,0) with mode None leaves (0,0) in place, and
    // a drawing step to (5,5) then runs from (0,0). On the first call of a sequence the value is
    // ignored and the point is just stored.
    const bool draws = IsDrawingMode(pen.mode) && DrawTarget() != nullptr && (point.x != from.x || point.y != from.y);
    ContinueLine(
        draws,
        [&] {
            // A false result makes ContinueLine return without storing or counting, so the next
            // call starts again from the same point.
            return DrawShape(*target_, "YDrawerToYBitmap::LineTo", pen.color, pen.mode,
                             [&](const YRect& clip, auto& plot) { shape::IntegerLine(clip, from, point, plot); });
        },
        [&] { at.x = point.x, at.y = point.y; });
}

// Neither the line counter nor the stored point is touched here, so a single line can be drawn in
// the middle of a LineTo sequence.
void YDrawerToYBitmap::Line(YPoint from, YPoint to, const YPen& pen) {
    YBitmap* target = DrawTarget();
    if (target == nullptr) return;
    DrawShape(*target, "YDrawerToYBitmap::Line", pen.color, pen.mode,
              [&](const YRect& clip, auto& plot) { shape::IntegerLine(clip, from, to, plot); });
}

void YDrawerToYBitmap::LineToF(YDPoint point, const YPen& pen) {
    // A point that is not a number would stop no walk: it is dropped.
    if (target_ == nullptr || !shape::IsFinite(point)) return;
    // The double sequence keeps its point in fx and fy, apart from the x and y of LineTo, so no
    // fraction is lost between segments.
    YBitmap::LinePoint& at = target_->GetLinePoint();
    const YDPoint from{at.fx, at.fy};
    // Steps too small to draw are not stored, so they add up instead of vanishing. From x = 0, a
    // move to 0.6e-10 is skipped, but the next one to 1.2e-10 is measured from 0 and drawn.
    const bool draws = IsDrawingMode(pen.mode) && DrawTarget() != nullptr && !SamePoint(from, point);
    ContinueLine(
        draws,
        [&] {
            return DrawShape(*target_, "YDrawerToYBitmap::LineToF", pen.color, pen.mode,
                             [&](const YRect& clip, auto& plot) { shape::AntialiasedLine(clip, from, point, plot); });
        },
        [&] { at.fx = point.x, at.fy = point.y; });
}

void YDrawerToYBitmap::Line(YDPoint from, YDPoint to, const YPen& pen) {
    YBitmap* target = DrawTarget();
    if (target == nullptr) return;
    DrawShape(*target, "YDrawerToYBitmap::Line", pen.color, pen.mode,
              [&](const YRect& clip, auto& plot) { shape::AntialiasedLine(clip, from, to, plot); });
}

void YDrawerToYBitmap::Rectangle(YRect* rect, YColor color, YBlendMode mode) {
    if (rect == nullptr) return;
    // Done before the target check and on the caller's own rectangle, so the caller gets ordered
    // edges back even when nothing is drawn.
    Normalise(*rect);
    YBitmap* target = DrawTarget();
    if (target == nullptr) return;
    const YRect r = *rect;
    DrawShape(*target, "YDrawerToYBitmap::Rectangle", color, mode,
              [&](const YRect& clip, auto& plot) { shape::RectangleOutline(clip, r, plot); });
}

void YDrawerToYBitmap::FillRectangle(YRect* rect, YColor color, YBlendMode mode) {
    if (rect == nullptr) return;
    Normalise(*rect);
    YBitmap* target = DrawTarget();
    if (target == nullptr) return;
    // Not const, unlike in Rectangle, because ClipRect trims this copy in place; the caller's
    // rectangle keeps its unclipped edges.
    YRect r = *rect;
    // Copy and an opaque AlphaBlend store the colour word: an opaque fill
    // makes its pixels opaque.
    const bool store = mode == YBlendMode::Copy || (mode == YBlendMode::AlphaBlend && (color >> 24) == 255);
    // The shift isolates the alpha byte: an AlphaBlend with 0xFF102030 gives 255 and runs as Copy,
    // while 0x80102030 gives 128 and is blended.
    DrawShape(*target, "YDrawerToYBitmap::FillRectangle", color, store ? YBlendMode::Copy : mode,
              [&](const YRect&, auto& plot) {
                  // True means nothing is left to fill, and the bitmap is then not marked as
                  // changed. The clip parameter is unnamed because the clipping happens here,
                  // before the spans are plotted.
                  if (target->ClipRect(r)) return;
                  // Both ends are inclusive: top 2 and bottom 4 fill three rows.
                  for (int32_t y = r.top; y <= r.bottom; ++y) plot.Span(y, r.left, r.right);
                  target->MarkChanged();
              });
}

void YDrawerToYBitmap::FillRectangleGradient(const YRect& rect, YColor first, YColor second, int32_t direction,
                                             YBlendMode mode) {
    // The parameter is const, so a copy is ordered and the caller's rectangle stays as it was, in
    // contrast to FillRectangle.
    YRect r = rect;
    Normalise(r);
    GuardedCall("YDrawerToYBitmap::FillRectangleGradient", [&] { FillGradient(r, first, second, direction, mode); });
}

void YDrawerToYBitmap::RoundRectangle(const YRect& rect, int32_t radius, YColor color, YBlendMode mode) {
    YBitmap* target = DrawTarget();
    if (target == nullptr) return;
    YRect r = rect;
    Normalise(r);
    DrawShape(*target, "YDrawerToYBitmap::RoundRectangle", color, mode,
              [&](const YRect& clip, auto& plot) { shape::RoundRectangleOutline(clip, r, radius, plot); });
}

void YDrawerToYBitmap::FillRoundRectangle(YRect* rect, int32_t radius, YColor color, YBlendMode mode) {
    if (rect == nullptr) return;
    // As in Rectangle, the ordered edges are written back to the caller.
    Normalise(*rect);
    YBitmap* target = DrawTarget();
    if (target == nullptr) return;
    const YRect r = *rect;
    DrawShape(*target, "YDrawerToYBitmap::FillRoundRectangle", color, mode,
              [&](const YRect& clip, auto& plot) { shape::FilledRoundRectangle(clip, r, radius, plot); });
}

void YDrawerToYBitmap::Circle(YPoint centre, int32_t radius, YColor color, YBlendMode mode) {
    YBitmap* target = DrawTarget();
    if (target == nullptr) return;
    DrawShape(*target, "YDrawerToYBitmap::Circle", color, mode,
              [&](const YRect& clip, auto& plot) { shape::CircleOutline(clip, centre, radius, plot); });
}

void YDrawerToYBitmap::FillCircle(YPoint centre, int32_t radius, YColor color, YBlendMode mode) {
    YBitmap* target = DrawTarget();
    if (target == nullptr) return;
    DrawShape(*target, "YDrawerToYBitmap::FillCircle", color, mode,
              [&](const YRect& clip, auto& plot) { shape::FilledCircle(clip, centre, radius, plot); });
}

void YDrawerToYBitmap::FillTriangle(YPoint a, YPoint b, YPoint c, YColor color, YBlendMode mode) {
    YBitmap* target = DrawTarget();
    if (target == nullptr || !IsDrawingMode(mode)) return;
    const YPoint corners[3] = {a, b, c};
    DrawShape(*target, "YDrawerToYBitmap::FillTriangle", color, mode, [&](const YRect& clip, auto& plot) {
        shape::YPolygonEdgeList edges;
        // The offset is zero because the corners are already in target coordinates. The edge list
        // has to be complete before FillSpans walks it.
        shape::BuildPolygonEdges(corners, 3, YPoint{}, edges);
        shape::FillSpans(clip, edges, plot);
    });
}

void YDrawerToYBitmap::PolyLine(const YPointArray& points, const YPen& pen, YPoint offset) {
    YBitmap* target = DrawTarget();
    if (target == nullptr || points.GetCount() < 2) return;
    YBitmap::LinePoint& at = target->GetLinePoint();
    DrawShape(*target, "YDrawerToYBitmap::PolyLine", pen.color, pen.mode, [&](const YRect& clip, auto& plot) {
        YPoint previous = Shifted(points[0], offset);
        // Set inside the geometry, so a mode that draws nothing leaves the bitmap's line point
        // alone. The line counter is not changed: a LineTo sequence already under way continues
        // from the end of this polyline.
        at.x = previous.x, at.y = previous.y;
        for (int32_t i = 1; i < points.GetCount(); ++i) {
            const YPoint current = Shifted(points[i], offset);
            // Repeated points add no segment. With offset (10,5), the points (0,0), (0,0), (4,0)
            // draw one line from (10,5) to (14,5).
            if (current.x == previous.x && current.y == previous.y) continue;
            shape::IntegerLine(clip, previous, current, plot);
            // Updated only after the segment is drawn, so if a later one throws, the line point is
            // the end of the last finished segment.
            at.x = current.x, at.y = current.y;
            previous = current;
        }
    });
}

void YDrawerToYBitmap::PolyLineF(const YDPointArray& points, const YPen& pen, YPoint offset) {
    YBitmap* target = DrawTarget();
    if (target == nullptr || points.GetCount() < 2) return;
    YBitmap::LinePoint& at = target->GetLinePoint();
    DrawShape(*target, "YDrawerToYBitmap::PolyLine", pen.color, pen.mode, [&](const YRect& clip, auto& plot) {
        // Needed because points at the head of the list may be dropped: previous has no meaning
        // until a first finite point has been seen.
        bool started = false;
        YDPoint previous;
        for (const YDPoint& p : points) {
            const YDPoint current{p.x + double(offset.x), p.y + double(offset.y)};
            // A point that is not finite is skipped without breaking the line: A, NaN, C is drawn
            // as one segment from A to C.
            if (!shape::IsFinite(current) || (started && SamePoint(previous, current))) continue;
            if (started) shape::AntialiasedLine(clip, previous, current, plot);
            started = true;
            at.fx = current.x, at.fy = current.y;
            previous = current;
        }
    });
}

void YDrawerToYBitmap::FillPolygon(const YPointArray& points, YColor color, YBlendMode mode, YPoint offset) {
    YBitmap* target = DrawTarget();
    if (target == nullptr || points.GetCount() < 2 || !IsDrawingMode(mode)) return;
    DrawShape(*target, "YDrawerToYBitmap::FillPolygon", color, mode, [&](const YRect& clip, auto& plot) {
        shape::YPolygonEdgeList edges;
        // The offset is applied while the edges are built, so the caller's list is only read.
        shape::BuildPolygonEdges(points.Data(), points.GetCount(), offset, edges);
        shape::FillSpans(clip, edges, plot);
    });
}

void YDrawerToYBitmap::FillPolygon(const YDPointArray& points, YColor color, YBlendMode mode, YPoint offset) {
    YBitmap* target = DrawTarget();
    if (target == nullptr || points.GetCount() < 2 || !IsDrawingMode(mode)) return;
    DrawShape(*target, "YDrawerToYBitmap::FillPolygon", color, mode, [&](const YRect& clip, auto& plot) {
        shape::YPolygonEdgeList edges;
        shape::BuildPolygonEdges(points.Data(), points.GetCount(), offset, edges);
        shape::FillSpans(clip, edges, plot);
    });
}

void YDrawerToYBitmap::PaintHorizontalPolyLine(const YDPointArray& points, const YPen& pen, YPoint offset) {
    PolyLineF(points, pen, offset);
}

void YDrawerToYBitmap::PaintHorizontalGraph(YDPointArray& points, int32_t baseline, YGraphColors& colors,
                                            YBlendMode mode, YPoint offset) {
    if (points.GetCount() < 2) return;
    GuardedCall("YDrawerToYBitmap::PaintHorizontalGraph", [&] {
        // Declared before the appends and destroyed when this lambda ends, so the caller gets the
        // list back on both the normal and the failing path.
        YPointListRestore restore(points);
        // Copied by value, because Append may move the list's storage and references into it would
        // dangle.
        const YDPoint first = points[0], last = points[points.GetCount() - 1];
        // Two corners close the curve down to the baseline, last end first so that the outline
        // does not cross itself. Points (0,3) and (10,7) with baseline 20 gain (10,20) and (0,20).
        // The offset shifts these corners too, so the baseline is given in the same coordinates as
        // the points.
        points.Append(YDPoint{last.x, double(baseline)});
        points.Append(YDPoint{first.x, double(baseline)});
        YColor fill = 0;
        // One colour, asked for at position 0.0, serves the whole area; fill starts at 0 so that
        // it has a defined value whatever the call does.
        colors.GetBaseColor(fill, 0.0);
        FillPolygon(static_cast<const YDPointArray&>(points), fill, mode, offset);
    });
}

void YDrawerToYBitmap::PaintHorizontalIntervalGraph(const YDPointArray& upper, const YDPointArray& lower, YColor color,
                                                    YBlendMode mode, YPoint offset) {
    if (upper.GetCount() < 2) return;
    GuardedCall("YDrawerToYBitmap::PaintHorizontalIntervalGraph", [&] {
        // Along the upper curve and back along the lower one, in a list of
        // its own: the caller's lists are only read (and may be one list).
        YDPointArray outline;
        // Reserves room for both curves at once, so the appends below need not grow the list step
        // by step.
        outline.SetCapacity(upper.GetCount() + lower.GetCount());
        for (const YDPoint& p : upper) outline.Append(p);
        // Reversing the lower curve keeps the outline a simple loop: upper A, B, C and lower D, E,
        // F give A, B, C, F, E, D. An empty lower list adds nothing, and the upper curve is then
        // closed on itself.
        for (int32_t k = lower.GetCount() - 1; k >= 0; --k) outline.Append(lower[k]);
        FillPolygon(static_cast<const YDPointArray&>(outline), color, mode, offset);
    });
}

void YDrawerToYBitmap::SetPixel(YPoint point, YColor color) {
    YBitmap* target = DrawTarget();
    // The pixel is tested against the clip here because it is written straight to the bitmap,
    // without a plotter, blend mode or guard.
    if (target == nullptr || !shape::Inside(target->GetClipRect(), point.x, point.y)) return;
    target->SetPixel(point.x, point.y, color);
}
