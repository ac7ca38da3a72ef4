// The curved shapes and the graphs of the OpenGL drawer. Outlines are loops
// through quarter-arc points; fills up to a radius of kMaskCacheSize draw
// cached anti-aliased masks through the drawer's own AlphaMask and
// FillRectangle, larger ones build triangle geometry. Graphs are triangle
// strips over the scratch arrays.
#include <GL/glew.h>

#include <cmath>
#include <numbers>

#include "core/errors/YException.h"
#include "graphics/opengl/YDrawerOpenGL.h"
#include "graphics/opengl/YDrawerOpenGLSteps.h"

using opengl::DrawsWith;
using opengl::GlColor;
using opengl::GrowTo;

namespace {

void VertexF(double x, double y) { glVertex2f(static_cast<float>(x), static_cast<float>(y)); }

// Appends one vertex to a float array being filled in order.
struct VertexWriter {
    // The next free slot, moved on by two floats per vertex with no bound check. The array must
    // have its full size before the writer is made, since growing it later could move the storage
    // and leave this pointer behind.
    float* at;
    void operator()(double x, double y) {
        *at++ = static_cast<float>(x);
        *at++ = static_cast<float>(y);
    }
};

}  // namespace

// Fills arcA_ and arcB_ with count points strictly inside a quarter turn, overwriting the last
// arc. Form 0 gives offsets from a centre, form 1 distances from the two edges that meet at a
// corner; in both, arcA_ rises while arcB_ falls. For radius 2 and count 2 the angles are 30 and
// 60 degrees: form 0 gives A = 1, 1.73 and B = 1.73, 1, form 1 gives A = 0.27, 1 and B = 1, 0.27.
void YDrawerOpenGL::ComputeArcPoints(double radius, int32_t count, int32_t form) {
    GrowTo(arcA_, static_cast<size_t>(count));
    GrowTo(arcB_, static_cast<size_t>(count));
    // Dividing by count + 1 leaves out 0 and 90 degrees, whose points the callers emit themselves;
    // otherwise those vertices would come twice.
    const double step = (std::numbers::pi / 2.0) / (count + 1);
    for (int32_t i = 0; i < count; ++i) {
        const double angle = (i + 1) * step;
        const double s = std::sin(angle), c = std::cos(angle);
        arcA_[i] = form == 0 ? radius * s : radius - radius * c;
        arcB_[i] = form == 0 ? radius * c : radius - radius * s;
    }
}

void YDrawerOpenGL::RoundRectangle(const YRect& rect, int32_t radius, YColor color, YBlendMode mode) {
    if (radius < 1) {
        // Rectangle sorts the edges of its argument in place, so it works on a copy and the
        // caller's rect stays as it was.
        YRect copy = rect;
        Rectangle(&copy, color, mode);
        return;
    }
    if (!DrawsWith(mode)) return;
    GuardedCall("YDrawerOpenGL::RoundRectangle", [&] {
        PrepareDraw();
        SetColor(color);
        SetBlendMode(mode);
        glLineWidth(1.0f);
        // One point per pixel of radius in a quarter keeps the steps along the arc below 1.6
        // pixels, however large the radius.
        const int32_t n = radius;
        ComputeArcPoints(radius, n, 1);
        const double l = rect.left, t = rect.top, r = rect.right, b = rect.bottom, q = radius;
        const double* a = arcA_.data();
        const double* bb = arcB_.data();
        glBegin(GL_LINE_LOOP);
        // The walk goes along the top, down the right side, back along the bottom and up the left;
        // GL_LINE_LOOP joins the end to the start. The arrays swap roles from corner to corner so
        // that an arc begins where the edge before it ended. With radius 2 the top right corner
        // runs from (r - 2, t) through (r - 1, t + 0.27) and (r - 0.27, t + 1) to (r, t + 2).
        VertexF(l + q, t);
        VertexF(r - q, t);
        for (int32_t i = 0; i < n; ++i) VertexF(r - bb[i], t + a[i]);
        VertexF(r, t + q);
        VertexF(r, b - q);
        for (int32_t i = 0; i < n; ++i) VertexF(r - a[i], b - bb[i]);
        VertexF(r - q, b);
        VertexF(l + q, b);
        for (int32_t i = 0; i < n; ++i) VertexF(l + bb[i], b - a[i]);
        VertexF(l, b - q);
        VertexF(l, t + q);
        for (int32_t i = 0; i < n; ++i) VertexF(l + a[i], t + bb[i]);
        glEnd();
    });
}

// The edges are sorted in the caller's own rect, which may therefore come back with left and right
// or top and bottom exchanged. A null rect draws nothing.
void YDrawerOpenGL::FillRoundRectangle(YRect* rect, int32_t radius, YColor color, YBlendMode mode) {
    if (rect == nullptr || !DrawsWith(mode)) return;
    GuardedCall("YDrawerOpenGL::FillRoundRectangle", [&] {
        if (rect->right < rect->left) std::swap(rect->left, rect->right);
        if (rect->bottom < rect->top) std::swap(rect->top, rect->bottom);
        const int32_t l = rect->left, t = rect->top, rt = rect->right, b = rect->bottom;
        // The edges are inclusive, hence the + 1 in width and height. The clamp leaves at least
        // one row and one column between the corners: 10 by 7 pixels with radius 5 gives (7 - 1) /
        // 2 = 3, so two corners take 6 rows and 1 remains. Without it a bar below could have its
        // edges reversed, and FillRectangle would sort them and paint over the corners.
        const int32_t r = std::min(radius, (std::min(rt - l + 1, b - t + 1) - 1) / 2);
        if (r < 1) {
            YRect copy = *rect;
            FillRectangle(&copy, color, mode);
            return;
        }
        if (r <= kMaskCacheSize) {
            // One mask per radius, built at first use and kept; a zero size marks one not built
            // yet. It holds coverage without colour, so all colours share it. Here r is 1 to
            // kMaskCacheSize, which makes r - 1 a valid index.
            YAlphaMask& mask = cornerMasks_[r - 1];
            if (mask.GetWidth() == 0 || mask.GetHeight() == 0) {
                mask.SetSize({2 * r, 2 * r});
                mask.Fill(0);
                // A square of side 2r rounded by r has no straight part left, so its four r by r
                // quarters are just the four corners.
                mask.FillRoundRectangle({0, 0, 2 * r - 1, 2 * r - 1}, r, 255);
            }
            // Top left, bottom left, top right, bottom right. The array from below lists the mask
            // quarters in the same order, and the two are paired by index.
            YRect pieces[] = {{l, t, l + r - 1, t + r - 1},
                              {l, b - r + 1, l + r - 1, b},
                              {rt - r + 1, t, rt, t + r - 1},
                              {rt - r + 1, b - r + 1, rt, b}};
            const YPoint from[] = {{0, 0}, {0, r}, {r, 0}, {r, r}};
            for (int32_t i = 0; i < 4; ++i) AlphaMask(&pieces[i], mask, from[i], color, mode);
            // The bars fill what the corners leave, without covering a pixel twice, which would
            // show with a translucent colour. For 0..9 by 0..6 and r = 3 they are 3..6 by 0..2,
            // 3..6 by 4..6 and 0..9 by 3..3: 34 pixels, and with four corners of 9 the full 70.
            YRect bars[] = {{l + r, t, rt - r, t + r - 1}, {l + r, b - r + 1, rt - r, b}, {l, t + r, rt, b - r}};
            for (YRect& bar : bars) FillRectangle(&bar, color, mode);
            return;
        }
        PrepareDraw();
        SetColor(color);
        SetBlendMode(mode);
        const int32_t n = r;
        ComputeArcPoints(r, n, 1);
        // Whole coordinates name pixel centres, so the area reaches half a pixel further on each
        // side: 0..9 becomes -0.5..9.5, ten pixels wide.
        const double x0 = l - 0.5, x1 = rt + 0.5, y0 = t - 0.5, y1 = b + 0.5;
        // Two floats for each of 4n + 4 vertices: a pair at either end and n pairs for each of the
        // two rounded sides.
        GrowTo(vertices_, 2 * (4 * static_cast<size_t>(n) + 4));
        VertexWriter put{vertices_.data()};
        // The strip is made of top and bottom pairs going from left to right.
        put(x0, y0 + r);
        put(x0, y1 - r);
        for (int32_t i = 0; i < n; ++i) {
            put(x0 + arcA_[i], y0 + arcB_[i]);
            put(x0 + arcA_[i], y1 - arcB_[i]);
        }
        // On the right side arcA_ and arcB_ change places. Since arcB_ falls, x1 - arcB_ goes on
        // rising from about x1 - r to x1, and the strip doesn't fold back on itself.
        for (int32_t i = 0; i < n; ++i) {
            put(x1 - arcB_[i], y0 + arcA_[i]);
            put(x1 - arcB_[i], y1 - arcA_[i]);
        }
        put(x1, y0 + r);
        put(x1, y1 - r);
        glVertexPointer(2, GL_FLOAT, 0, vertices_.data());
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4 * n + 4);
    });
}

// A radius below 1 becomes a single pixel through SetPixel, which takes no mode and sets its own
// blending.
void YDrawerOpenGL::Circle(YPoint centre, int32_t radius, YColor color, YBlendMode mode) {
    if (radius < 1) {
        SetPixel(centre, color);
        return;
    }
    if (!DrawsWith(mode)) return;
    GuardedCall("YDrawerOpenGL::Circle", [&] {
        PrepareDraw();
        SetColor(color);
        SetBlendMode(mode);
        glLineWidth(1.0f);
        const int32_t n = radius;
        ComputeArcPoints(radius, n, 0);
        const double cx = centre.x, cy = centre.y, r = radius;
        glBegin(GL_LINE_LOOP);
        // Starts at the top and goes round by the right, the bottom and the left. For radius 2 the
        // first quarter is (0, -2), (1, -1.73), (1.73, -1), (2, 0) relative to the centre; the
        // next ones reuse the same numbers with roles and signs changed.
        VertexF(cx, cy - r);
        for (int32_t i = 0; i < n; ++i) VertexF(cx + arcA_[i], cy - arcB_[i]);
        VertexF(cx + r, cy);
        for (int32_t i = 0; i < n; ++i) VertexF(cx + arcB_[i], cy + arcA_[i]);
        VertexF(cx, cy + r);
        for (int32_t i = 0; i < n; ++i) VertexF(cx - arcA_[i], cy + arcB_[i]);
        VertexF(cx - r, cy);
        for (int32_t i = 0; i < n; ++i) VertexF(cx - arcB_[i], cy - arcA_[i]);
        glEnd();
    });
}

void YDrawerOpenGL::FillCircle(YPoint centre, int32_t radius, YColor color, YBlendMode mode) {
    if (radius < 1) {
        SetPixel(centre, color);
        return;
    }
    if (!DrawsWith(mode)) return;
    GuardedCall("YDrawerOpenGL::FillCircle", [&] {
        if (radius <= kMaskCacheSize) {
            YAlphaMask& mask = circleMasks_[radius - 1];
            if (mask.GetWidth() == 0 || mask.GetHeight() == 0) {
                // The odd side gives the circle a centre pixel: radius 3 makes a 7 by 7 mask
                // centred on (3, 3), which for a centre of (10, 10) lands on 7..13 in both
                // directions.
                mask.SetSize({2 * radius + 1, 2 * radius + 1});
                mask.Fill(0);
                mask.FillCircle({radius, radius}, radius, 255);
            }
            YRect at{centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius};
            AlphaMask(&at, mask, YPoint{}, color, mode);
            return;
        }
        PrepareDraw();
        SetColor(color);
        SetBlendMode(mode);
        const int32_t n = radius;
        // The solid disc ends half a pixel inside the radius and a fringe one pixel wide fades out
        // beyond it. Multiplying an inner point by grow gives its outer partner: for radius 100,
        // 99.5 becomes 100.5.
        const double inner = radius - 0.5, grow = (radius + 0.5) / (radius - 0.5);
        ComputeArcPoints(inner, n, 0);
        const int32_t ring = 4 * n + 4;
        // Two vertices per ring point, plus one more pair that closes the strip.
        GrowTo(vertices_, 2 * (2 * static_cast<size_t>(ring) + 2));
        GrowTo(colors_, 2 * static_cast<size_t>(ring) + 2);
        // Inner point k at entry 2k, outer point k at entry 2k + 1.
        int32_t k = 0;
        auto point = [&](double dx, double dy) {
            float* v = vertices_.data() + 4 * k;
            v[0] = static_cast<float>(centre.x + dx);
            v[1] = static_cast<float>(centre.y + dy);
            v[2] = static_cast<float>(centre.x + dx * grow);
            v[3] = static_cast<float>(centre.y + dy * grow);
            ++k;
        };
        point(0, -inner);
        for (int32_t i = 0; i < n; ++i) point(arcA_[i], -arcB_[i]);
        point(inner, 0);
        for (int32_t i = 0; i < n; ++i) point(arcB_[i], arcA_[i]);
        point(0, inner);
        for (int32_t i = 0; i < n; ++i) point(-arcA_[i], arcB_[i]);
        point(-inner, 0);
        for (int32_t i = 0; i < n; ++i) point(-arcB_[i], -arcA_[i]);
        // Repeats the first inner and outer pair after the last one; without it the fringe would
        // have a gap just before the top point.
        std::copy(vertices_.begin(), vertices_.begin() + 4, vertices_.begin() + 4 * ring);
        // A stride of 16 bytes, four floats, steps over the outer points, so the polygon takes the
        // inner ones alone and shares its edge exactly with the fringe.
        glVertexPointer(2, GL_FLOAT, 16, vertices_.data());
        glDrawArrays(GL_POLYGON, 0, ring);
        // Even entries are inner points with the colour's full alpha, odd ones outer points with
        // alpha 0; GL shades between them.
        for (int32_t i = 0; i < 2 * ring + 2; ++i) colors_[i] = GlColor(color, i % 2 == 0 ? AlphaOf(color) : 0);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, vertices_.data());
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors_.data());
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 2 * ring + 2);
        glDisableClientState(GL_COLOR_ARRAY);
    });
}

// Draws a graph whose points run from left to right; the fringe directions below depend on that
// order. Thin pens go to PolyLineF.
void YDrawerOpenGL::PaintHorizontalPolyLine(const YDPointArray& points, const YPen& pen, YPoint offset) {
    if (pen.width <= 1) {
        PolyLineF(points, pen, offset);
        return;
    }
    const int32_t n = points.GetCount();
    if (n < 2 || !DrawsWith(pen.mode)) return;
    GuardedCall("YDrawerOpenGL::PaintHorizontalPolyLine", [&] {
        PrepareDraw();
        SetBlendMode(pen.mode);
        const size_t count = 2 * static_cast<size_t>(n);
        GrowTo(vertices_, 2 * count);
        // Room for two fringe strips of count vertices, one behind the other as FeatheredStrips
        // expects them; colors_ has one set that serves both.
        GrowTo(fringe_, 4 * count);
        GrowTo(colors_, count);
        // A vertical band around each point: top at entry 2k, bottom at 2k + 1.
        const float h = static_cast<float>(pen.width) * 0.5f - 0.5f;
        float* v = vertices_.data();
        // A width of 5 gives h = 2, so the solid band reaches from y - 2 to y + 2 and the fringe
        // adds up to one pixel on either side.
        for (int32_t k = 0; k < n; ++k) {
            v[4 * k] = static_cast<float>(points[k].x + offset.x);
            v[4 * k + 1] = static_cast<float>(points[k].y + offset.y - h);
            v[4 * k + 2] = v[4 * k];
            v[4 * k + 3] = static_cast<float>(points[k].y + offset.y + h);
        }
        // Points a pixel apart: the bands grow over their neighbours', one
        // point per pass, alternately to the right and to the left, so steep
        // parts keep the pen's thickness.
        if (points[1].x == points[0].x + 1) {
            // Width 5 makes four passes, two each way. With width 3 and y values 0, 10, 20 the
            // bands start as -1..1, 9..11, 19..21; the pass to the right makes them -1..1, -1..11,
            // 9..21, and the pass to the left -1..11, -1..21, 9..21.
            for (int32_t pass = 2; pass <= pen.width; ++pass) {
                auto widen = [v](int32_t k, int32_t j) {
                    const float top = std::min({v[4 * k + 1], v[4 * j + 1], v[4 * j + 3]});
                    const float bottom = std::max({v[4 * k + 3], v[4 * j + 1], v[4 * j + 3]});
                    v[4 * k + 1] = top;
                    v[4 * k + 3] = bottom;
                };
                // The loop runs against the direction of growth, so a neighbour is read before
                // this pass has widened it. The other order would carry one band along the whole
                // line in a single pass.
                if (pass % 2 == 0)
                    for (int32_t k = n - 1; k >= 1; --k) widen(k, k - 1);
                else
                    for (int32_t k = 0; k <= n - 2; ++k) widen(k, k + 1);
            }
        }
        // Unit normals of the centre line, which set the fringe one pixel wide. For a line going
        // right the normal points to larger y, so it is subtracted at the upper edge and added at
        // the lower.
        ComputeLineOffsets(points, 1.0);
        float* upper = fringe_.data();
        float* lower = fringe_.data() + 2 * count;
        for (int32_t k = 0; k < n; ++k) {
            const auto nx = static_cast<float>(offsets_[2 * k]), ny = static_cast<float>(offsets_[2 * k + 1]);
            upper[4 * k] = v[4 * k];
            upper[4 * k + 1] = v[4 * k + 1];
            upper[4 * k + 2] = v[4 * k] - nx;
            upper[4 * k + 3] = v[4 * k + 1] - ny;
            lower[4 * k] = v[4 * k + 2];
            lower[4 * k + 1] = v[4 * k + 3];
            lower[4 * k + 2] = v[4 * k + 2] + nx;
            lower[4 * k + 3] = v[4 * k + 3] + ny;
            // Entry 2k lies on the band's edge and 2k + 1 outside it, so the opaque colour comes
            // first, in the order in which the fringes were written.
            colors_[2 * k] = GlColor(pen.color, AlphaOf(pen.color));
            colors_[2 * k + 1] = GlColor(pen.color, 0);
        }
        FeatheredStrips(count, pen.color);
    });
}

// Fills the area between the curve and a horizontal baseline, with one pair of vertices per point.
// Colours are asked for per point and blended by GL in between.
void YDrawerOpenGL::PaintHorizontalGraph(YDPointArray& points, int32_t baseline, YGraphColors& colors, YBlendMode mode,
                                         YPoint offset) {
    const int32_t n = points.GetCount();
    if (n < 2 || !DrawsWith(mode)) return;
    GuardedCall("YDrawerOpenGL::PaintHorizontalGraph", [&] {
        PrepareDraw();
        YColor base = 0;
        SetColor(colors.GetBaseColor(base, 0.0));
        SetBlendMode(mode);
        const size_t count = 2 * static_cast<size_t>(n);
        GrowTo(vertices_, 2 * count);
        GrowTo(colors_, count);
        const bool uniform = colors.IsUniform();
        // The colour position grows by 1 / n per point: four points ask for 0, 0.25, 0.5 and 0.75.
        const float step = 1.0f / static_cast<float>(n);
        for (int32_t i = 0; i < n; ++i) {
            const float t = static_cast<float>(i) * step;
            YColor curve = 0, bottom = 0;
            colors.GetCurveColor(curve, t);
            if (uniform)
                bottom = curve;
            else
                colors.GetBaseColor(bottom, t);
            float* v = vertices_.data() + 4 * i;
            // Both vertices share x, which keeps the pair upright. The baseline is in the points'
            // coordinates, so it moves with offset.y too: 100 with an offset of 20 is drawn at
            // 120.
            v[0] = v[2] = static_cast<float>(points[i].x + offset.x);
            v[1] = static_cast<float>(points[i].y + offset.y);
            v[3] = static_cast<float>(baseline + offset.y);
            colors_[2 * i] = GlColor(curve, AlphaOf(curve));
            colors_[2 * i + 1] = GlColor(bottom, AlphaOf(bottom));
        }
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, vertices_.data());
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors_.data());
        glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(count));
        glDisableClientState(GL_COLOR_ARRAY);
    });
}

// Points are paired by index and their x values aren't compared, so both arrays must sample the
// same positions in the same order. With 5 upper and 3 lower points, three pairs are drawn.
void YDrawerOpenGL::PaintHorizontalIntervalGraph(const YDPointArray& upper, const YDPointArray& lower, YColor color,
                                                 YBlendMode mode, YPoint offset) {
    // The band needs both curves at every x: only the common part is drawn.
    const int32_t n = std::min(upper.GetCount(), lower.GetCount());
    if (n < 2 || !DrawsWith(mode)) return;
    GuardedCall("YDrawerOpenGL::PaintHorizontalIntervalGraph", [&] {
        PrepareDraw();
        SetColor(color);
        SetBlendMode(mode);
        GrowTo(vertices_, 4 * static_cast<size_t>(n));
        VertexWriter put{vertices_.data()};
        for (int32_t i = 0; i < n; ++i) {
            put(upper[i].x + offset.x, upper[i].y + offset.y);
            put(lower[i].x + offset.x, lower[i].y + offset.y);
        }
        glVertexPointer(2, GL_FLOAT, 0, vertices_.data());
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 2 * n);
    });
}
