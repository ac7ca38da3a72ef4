#pragma once
// The line geometries of the software drawer: the lightly smoothed integer
// line between pixel positions and the anti-aliased line between double
// points, each clipped once and then walked. See YShapePlot.h for plotters.
//
// Painting thread; allocates nothing; never waits.
#include <cmath>
#include <cstdint>

#include "graphics/draw/YDrawer.h"
#include "graphics/software_drawer/YShapePlot.h"

namespace shape {

// Cuts the segment to the inclusive rectangle, left and right edges once,
// then top and bottom once; true when a piece is left, p then the end with
// the smaller x. Quotients truncate toward zero; products are 64-bit, so
// no end point overflows them.
bool ClipLine(const YRect& rect, YPoint& p, YPoint& q);

// The same in doubles, for the anti-aliased lines. Any rectangle that is not
// empty takes lines, also one a single pixel wide or high.
bool ClipLineToRect(const YDRect& rect, YDPoint& p, YDPoint& q);

inline bool IsFinite(YDPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A clipped end lies on the box up to rounding; extreme input can round far
// off (or to infinity), and such a line is not walked.
inline bool NearBox(const YDRect& box, YDPoint p) {
    return p.x >= box.left - 1.0 && p.x <= box.right + 1.0 && p.y >= box.top - 1.0 && p.y <= box.bottom + 1.0;
}

// The integer line: at each step along the longer axis the pixel nearest
// the exact line gets 255 minus its distance in 1/256 pixel, its neighbour
// across the line the rest; both ends get 255. A segment drawn either way
// round gives the same pixels.
template <class Plot>
void IntegerLine(const YRect& clip, YPoint from, YPoint to, Plot& plot) {
    if (!ClipLine(clip, from, to)) return;
    const int64_t dx = int64_t(to.x) - from.x, dy = int64_t(to.y) - from.y;
    const int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    int64_t x = from.x, y = from.y;
    const auto pair = [&](int64_t px, int64_t py, int64_t v, int64_t acrossX, int64_t acrossY) {
        const int64_t m = v < 0 ? -v : v;
        PlotClipped(clip, plot, px, py, uint32_t(255 - m));
        if (v > 0) PlotClipped(clip, plot, px + acrossX, py + acrossY, uint32_t(m));
        if (v < 0) PlotClipped(clip, plot, px - acrossX, py - acrossY, uint32_t(m));
    };
    if (ax > ay) {
        for (int64_t e = -ax; x != to.x;) {
            pair(x, y, ((e + ax) * 256) / (2 * ax), 0, sy);
            e += 2 * ay;
            x += sx;
            if (e >= 0) y += sy, e -= 2 * ax;
        }
    } else if (ay != 0) {
        for (int64_t e = -ay; y != to.y;) {
            pair(x, y, ((e + ay) * 256) / (2 * ay), sx, 0);
            e += 2 * ax;
            y += sy;
            if (e >= 0) x += sx, e -= 2 * ay;
        }
    }
    PlotClipped(clip, plot, to.x, to.y, 255);
}

// One sample of the anti-aliased line spread over the 2 x 2 pixels around
// it with 8-bit bilinear weights (which add up to 65535); pixels whose
// coverage (weight >> 8) is 0 are skipped.
template <class Plot>
void Splat(const YRect& clip, Plot& plot, double x, double y) {
    const int64_t ix = int64_t(x), iy = int64_t(y);
    int32_t fx = int32_t((x - double(ix)) * 255.0), fy = int32_t((y - double(iy)) * 255.0);
    fx = fx < 0 ? 0 : (fx > 254 ? 254 : fx);
    fy = fy < 0 ? 0 : (fy > 254 ? 254 : fy);
    const uint32_t weights[4] = {uint32_t((fx + 1) * fy), uint32_t((fx + 1) * (255 - fy)), uint32_t((256 - fx) * fy),
                                 uint32_t((256 - fx) * (255 - fy))};
    const int64_t offsets[4][2] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
    for (int k = 0; k < 4; ++k) {
        const uint32_t coverage = weights[k] >> 8;
        if (coverage != 0) PlotClipped(clip, plot, ix + offsets[k][0], iy + offsets[k][1], coverage);
    }
}

// The anti-aliased line: clipped in doubles, then sampled one pixel length
// apart from the left end (from the upper end when the line is within
// 0.001 of vertical); the far end gets a sample of its own only when the
// length is a whole number of steps. Points that are not finite draw
// nothing.
template <class Plot>
void AntialiasedLine(const YRect& clip, YDPoint p, YDPoint q, Plot& plot) {
    if (!IsFinite(p) || !IsFinite(q)) return;
    const YDRect box{double(clip.left), double(clip.top), double(clip.right), double(clip.bottom)};
    if (!ClipLineToRect(box, p, q) || !NearBox(box, p) || !NearBox(box, q)) return;
    const double dx = q.x - p.x, dy = q.y - p.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    double ux = 1.0, uy = 0.0;
    if (length != 0.0) ux = dx / length, uy = dy / length;
    // Where a step stops: the far end plus the tolerance of the sums.
    constexpr double kEpsilon = double(1.2e-38f);
    // The walk never takes more steps than the clipped length allows.
    const int64_t maxSteps = int64_t(length) + 2;
    if (std::fabs(ux) >= 0.001) {
        double x = p.x, y = p.y;
        for (int64_t n = 0; n < maxSteps && x <= q.x + kEpsilon; ++n, x += ux, y += uy) Splat(clip, plot, x, y);
        return;
    }
    const bool down = q.y >= p.y;
    const YDPoint start = down ? p : q, end = down ? q : p;
    const double stepX = down ? ux : -ux, stepY = down ? uy : -uy;
    double x = start.x, y = start.y;
    for (int64_t n = 0; n < maxSteps && y <= end.y + kEpsilon; ++n, x += stepX, y += stepY) Splat(clip, plot, x, y);
}

}  // namespace shape
