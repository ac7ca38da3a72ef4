#pragma once
// The geometries of the rectangle outline, the rounded rectangle (outline
// and filled) and the circle (outline and filled). Each visits every pixel
// of its shape at most once, inside the clip only, and costs time in
// proportion to the part of the shape inside the clip: coordinates come
// from layouts and styles, and a huge shape must not freeze the painting.
// Geometry is done in 64 bits, so no far edge overflows.
//
// Painting thread; allocates nothing; never waits.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "graphics/image/YPixelMath.h"
#include "graphics/software_drawer/YShapePlot.h"

namespace shape {

// The one-pixel outline: the top and bottom rows in full, the sides between
// them; each pixel once, also for one-row and one-column rectangles.
template <class Plot>
void RectangleOutline(const YRect& clip, const YRect& r, Plot& plot) {
    SpanClipped(clip, plot, r.top, r.left, r.right);
    if (r.bottom != r.top) SpanClipped(clip, plot, r.bottom, r.left, r.right);
    if (int64_t(r.bottom) - r.top < 2) return;
    ColumnClipped(clip, plot, r.left, int64_t(r.top) + 1, int64_t(r.bottom) - 1);
    if (r.right != r.left) ColumnClipped(clip, plot, r.right, int64_t(r.top) + 1, int64_t(r.bottom) - 1);
}

// The centres of the four quarter arcs of an outline: columns cl, cr and
// rows ct, cb (a circle has cl = cr and ct = cb). The arcs are traced over
// one offset v that is a column offset in one half of each quarter and a
// row offset in the other; Next(v) skips the offsets whose pixels all lie
// outside the clip.
class YArcOffsets {
public:
    YArcOffsets(const YRect& clip, int64_t cl, int64_t cr, int64_t ct, int64_t cb)
        : ranges_{{cl - clip.right, cl - clip.left},
                  {clip.left - cr, clip.right - cr},
                  {ct - clip.bottom, ct - clip.top},
                  {clip.top - cb, clip.bottom - cb}} {}

    // The smallest offset from v on that may put a pixel inside the clip;
    // INT64_MAX when there is none.
    int64_t Next(int64_t v) const {
        int64_t best = INT64_MAX;
        for (const Range& r : ranges_) {
            if (v > r.last) continue;
            best = std::min(best, std::max(v, r.first));
        }
        return best;
    }

private:
    struct Range {
        int64_t first, last;
    };
    Range ranges_[4];
};

// One step of an arc trace: the exact offset s of the curve at column
// offset v, the first whole offset u beyond it and the outer coverage g.
struct YArcStep {
    int64_t u;
    uint32_t g;
};

// Single precision throughout, as the shape's coverages are defined.
inline YArcStep ArcStepAt(int64_t radius, int64_t v) {
    const float s = std::sqrt(float((radius + v) * (radius - v)));
    const int64_t u = int64_t(s + 1.0f);
    const float e = std::fabs(float(u) - s);
    const float scaled = e * 255.0f;
    return {u, uint32_t(int32_t(255.0f - scaled))};
}

// The first v >= 1 at which the trace closes (v + 1 >= u). u falls as v
// rises, so the test is monotone and a search finds it in log steps.
inline int64_t ArcClosingOffset(int64_t radius) {
    int64_t low = 1, high = std::max<int64_t>(radius, 1);
    while (low < high) {
        const int64_t mid = low + (high - low) / 2;
        if (mid + 1 >= ArcStepAt(radius, mid).u) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return low;
}

// The four corners of an arc trace around (cl, ct) .. (cr, cb), in the
// order bottom-right, top-right, bottom-left, top-left; (p, q) are the
// offsets away from the centre.
template <class Plot>
void PlotCorners(const YRect& clip, Plot& plot, int64_t cl, int64_t cr, int64_t ct, int64_t cb, int64_t p, int64_t q,
                 uint32_t coverage) {
    PlotClipped(clip, plot, cr + p, cb + q, coverage);
    PlotClipped(clip, plot, cr + p, ct - q, coverage);
    PlotClipped(clip, plot, cl - p, cb + q, coverage);
    PlotClipped(clip, plot, cl - p, ct - q, coverage);
}

// The four quarter arcs around (cl, ct) .. (cr, cb): for each offset v
// before the trace closes (only those that can reach the clip), the outer
// pixels at g on both sides of each quarter's diagonal, then the inner ones
// at 255 - g (also when that is 0 if innerAtFull); the closing offset puts
// its outer pixels and, when the arc passes between two pixels there, the
// diagonal pixel.
template <class Plot>
void TraceArcs(const YRect& clip, Plot& plot, int64_t radius, int64_t cl, int64_t cr, int64_t ct, int64_t cb,
               bool innerAtFull) {
    const auto corners = [&](int64_t p, int64_t q, uint32_t coverage) {
        PlotCorners(clip, plot, cl, cr, ct, cb, p, q, coverage);
    };
    const int64_t closing = ArcClosingOffset(radius);
    const YArcOffsets visible(clip, cl, cr, ct, cb);
    for (int64_t v = visible.Next(1); v < closing; v = visible.Next(v + 1)) {
        const YArcStep step = ArcStepAt(radius, v);
        corners(v, step.u, step.g);
        corners(step.u, v, step.g);
        if (step.g == 255 && !innerAtFull) continue;
        corners(v, step.u - 1, 255 - step.g);
        corners(step.u - 1, v, 255 - step.g);
    }
    const YArcStep step = ArcStepAt(radius, closing);
    corners(closing, step.u, step.g);
    if (step.u != closing + 1) return;
    corners(step.u, closing, step.g);
    if (step.g != 255 || innerAtFull) corners(closing, closing, 255 - step.g);
}

// The rounded outline: straight edges and four anti-aliased quarter arcs of
// radius R = min(radius, half the width, half the height). Below R = 1 the
// outline is the plain rectangle outline.
template <class Plot>
void RoundRectangleOutline(const YRect& clip, const YRect& r, int32_t radius, Plot& plot) {
    const int64_t l = r.left, t = r.top, rr = r.right, b = r.bottom;
    const int64_t R = std::min<int64_t>({radius, (rr - l) / 2, (b - t) / 2});
    if (R < 1) {
        RectangleOutline(clip, r, plot);
        return;
    }
    const int64_t cl = l + R, cr = rr - R, ct = t + R, cb = b - R;
    SpanClipped(clip, plot, t, cl, cr - 1);
    SpanClipped(clip, plot, b, cl, cr - 1);
    ColumnClipped(clip, plot, l, ct, cb - 1);
    ColumnClipped(clip, plot, rr, ct, cb - 1);
    PlotClipped(clip, plot, cr, b, 255);
    PlotClipped(clip, plot, cr, t, 255);
    PlotClipped(clip, plot, rr, cb, 255);
    PlotClipped(clip, plot, l, cb, 255);
    TraceArcs(clip, plot, R, cl, cr, ct, cb, true);
}

// The circle outline: four axis pixels, then per column offset x of one
// octant the pixels either side of the exact curve, mirrored into all
// eight. Radius 0 is the centre pixel once; a negative radius draws
// nothing.
template <class Plot>
void CircleOutline(const YRect& clip, YPoint centre, int32_t radius, Plot& plot) {
    const int64_t cx = centre.x, cy = centre.y, r = radius;
    if (r < 0 || cx - r > clip.right || cx + r < clip.left || cy - r > clip.bottom || cy + r < clip.top) return;
    if (r == 0) {
        PlotClipped(clip, plot, cx, cy, 255);
        return;
    }
    PlotClipped(clip, plot, cx, cy + r, 255);
    PlotClipped(clip, plot, cx, cy - r, 255);
    PlotClipped(clip, plot, cx + r, cy, 255);
    PlotClipped(clip, plot, cx - r, cy, 255);
    TraceArcs(clip, plot, r, cx, cx, cy, cy, false);
}

// Edge coverage of a filled round shape for the pixel at offsets (dx, dy)
// from the centre: 255 up to the radius, falling linearly to 0 one pixel
// beyond it; rounded half to even.
inline uint32_t DiscCoverage(int64_t radius, int64_t dx, int64_t dy) {
    // The sum in double: exact up to 2^53, and it cannot overflow for the
    // widest shapes.
    const float s = std::sqrt(float(double(dx) * double(dx) + double(dy) * double(dy)));
    const float v = std::min((float(radius) - s) + 1.0f, 1.0f);
    return v < 0.0f ? 0u : uint32_t(std::nearbyint(v * 255.0f));
}

// The half-width of a rounded corner's row k rows from the corners' centre.
// Beyond 2^24 the square of the radius can round below the square of the
// distance: the root is then not a number, and that row ends at its centre
// column, as the alpha mask's rounded rectangle has it.
inline int64_t CornerHalfWidth(int64_t radius, int64_t k) {
    const float d = float(k < 0 ? -k : k) - 0.5f;
    return TruncateToInt(std::sqrt(float(radius * radius) - d * d) + 0.99f);
}

// The filled rounded rectangle: three bands at full coverage and four
// quarter-disc corners whose rows end in edge pixels of their own coverage.
// Only the rows and columns inside the clip are walked.
template <class Plot>
void FilledRoundRectangle(const YRect& clip, const YRect& r, int32_t radius, Plot& plot) {
    const int64_t l = r.left, t = r.top, rr = r.right, b = r.bottom;
    const int64_t R = std::min<int64_t>({radius, (rr - l) / 2, (b - t) / 2});
    const int64_t firstRow = std::max<int64_t>(t, clip.top), lastRow = std::min<int64_t>(b, clip.bottom);
    if (R <= 0) {
        for (int64_t y = firstRow; y <= lastRow; ++y) SpanClipped(clip, plot, y, l, rr);
        return;
    }
    const int64_t m = l + R, o = rr - R;
    const auto endRow = [&](int64_t y) {
        if (y < clip.top || y > clip.bottom) return;
        const int64_t n = CornerHalfWidth(R, R);
        for (int64_t dx = std::max(-n, clip.left - m); dx <= std::min<int64_t>(-1, clip.right - m); ++dx)
            plot.Plot(int32_t(m + dx), int32_t(y), DiscCoverage(R, dx, R));
        for (int64_t dx = std::max<int64_t>(0, clip.left - o); dx <= std::min(n, clip.right - o); ++dx)
            plot.Plot(int32_t(o + dx), int32_t(y), DiscCoverage(R, dx, R));
    };
    const auto cornerRow = [&](int64_t y, int64_t dy) {
        const int64_t k = CornerHalfWidth(R, dy);
        const uint32_t coverage = DiscCoverage(R, k, dy);
        PlotClipped(clip, plot, m - k, y, coverage);
        SpanClipped(clip, plot, y, m - k + 1, m - 1);
        SpanClipped(clip, plot, y, o, o + k - 1);
        PlotClipped(clip, plot, o + k, y, coverage);
    };
    for (int64_t y = firstRow; y <= lastRow; ++y) {
        if (y < t + R) {
            SpanClipped(clip, plot, y, m, o - 1);
            if (y == t) {
                endRow(y);
            } else {
                cornerRow(y, y - t - R);
            }
        } else if (y < b - R) {
            SpanClipped(clip, plot, y, l, rr);
        } else {
            SpanClipped(clip, plot, y, m, o - 1);
            if (y == b) {
                endRow(y);
            } else {
                cornerRow(y, y - (b - R));
            }
        }
    }
}

// The filled circle: rows of half-width trunc(sqrt(r^2 - (|i| - 0.5)^2) +
// 0.5); the top and bottom rows and the two ends of every other row get
// their own coverage, the rest full coverage. Which pixel is an edge pixel
// follows from the whole disc, never from the clip, so a disc painted in
// strips is the same as one painted at once.
template <class Plot>
void FilledCircle(const YRect& clip, YPoint centre, int32_t radius, Plot& plot) {
    const int64_t cx = centre.x, cy = centre.y, r = radius;
    if (r <= 0 || cx - r > clip.right || cx + r < clip.left || cy - r > clip.bottom || cy + r < clip.top) return;
    const double r2 = double(r * r);
    const int64_t first = std::max(-r, clip.top - cy), last = std::min(r, clip.bottom - cy);
    const int64_t jmin = clip.left - cx, jmax = clip.right - cx;
    const auto own = [&](int64_t i, int64_t j) { plot.Plot(int32_t(cx + j), int32_t(cy + i), DiscCoverage(r, j, i)); };
    for (int64_t i = first; i <= last; ++i) {
        const double u = double(i < 0 ? -i : i) - 0.5;
        const float under = float(r2 - u * u);
        if (under < 0.0f) continue;
        const int64_t h = int64_t(std::sqrt(under) + 0.5f);
        const int64_t start = std::max(-h, jmin), end = std::min(h, jmax);
        if (start > end) continue;
        if (i == -r || i == r) {
            for (int64_t j = start; j <= end; ++j) own(i, j);
            continue;
        }
        if (start == -h) own(i, -h);
        SpanClipped(clip, plot, cy + i, cx + std::max(start, -h + 1), cx + std::min(end, h - 1));
        if (end == h && h != 0) own(i, h);
    }
}

}  // namespace shape
