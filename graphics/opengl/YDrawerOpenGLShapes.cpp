// The untextured operations of the OpenGL drawer with straight edges: the
// line protocol, lines, rectangles, the gradient, triangles, poly-lines,
// polygons and pixels. Smoothing of lines and points is the frame's GL
// state; filled shapes get soft edges only where built here.
#include <GL/glew.h>

#include <GL/glu.h>

#include <array>
#include <cmath>
#include <deque>

#include "core/errors/YException.h"
#include "graphics/opengl/YDrawerOpenGL.h"
#include "graphics/opengl/YDrawerOpenGLSteps.h"

using opengl::DrawsWith;
using opengl::GlColor;
using opengl::GrowTo;

namespace {

// Sorts the edges in place. Filling depends on it, because the half pixel is taken off left and
// top and added to right and bottom.
void Normalise(YRect& r) {
    if (r.right < r.left) std::swap(r.left, r.right);
    if (r.bottom < r.top) std::swap(r.top, r.bottom);
}

void VertexF(double x, double y) { glVertex2f(static_cast<float>(x), static_cast<float>(y)); }

}  // namespace

// Adds to a line strip that stays open between calls: glBegin runs at the first point, and the
// matching glEnd is left to the closing of the line. A linePointCount_ of 0 means that no strip is
// open.
void YDrawerOpenGL::StripPoint(const YPen& pen) {
    // The first point fixes width and mode for the whole strip; every point
    // brings its own colour, so segments shade between their ends.
    if (linePointCount_ == 0) {
        // Clip, blending and width must be set before glBegin, as GL refuses such changes until
        // glEnd. Colour may change inside, which is why later points set nothing else.
        ApplyClip();
        SetColor(pen.color);
        SetBlendMode(pen.mode);
        glLineWidth(static_cast<float>(pen.width));
        glBegin(GL_LINE_STRIP);
    } else {
        SetColor(pen.color);
    }
    ++linePointCount_;
}

// The first call merely places the start of the line; each later one draws a segment from the
// point before. LineToF feeds the same strip, so the two can be mixed.
void YDrawerOpenGL::LineTo(YPoint point, const YPen& pen) {
    if (!DrawsWith(pen.mode)) return;
    GuardedCall("YDrawerOpenGL::LineTo", [&] {
        // Must come before the vertex: it opens the strip if needed and sets the colour that the
        // vertex picks up.
        StripPoint(pen);
        glVertex2i(point.x, point.y);
    });
}

void YDrawerOpenGL::LineToF(YDPoint point, const YPen& pen) {
    if (!DrawsWith(pen.mode)) return;
    GuardedCall("YDrawerOpenGL::LineToF", [&] {
        StripPoint(pen);
        VertexF(point.x, point.y);
    });
}

// Ends a run of LineTo and LineToF calls. It can be reached with no strip open, for instance when
// the pen's mode made those calls return at once.
void YDrawerOpenGL::EndLine() {
    GuardedCall("YDrawerOpenGL::LineToF", [&] { CloseOpenLine(); });
}

void YDrawerOpenGL::Line(YPoint from, YPoint to, const YPen& pen) {
    Segment("YDrawerOpenGL::Line", pen, {double(from.x), double(from.y)}, {double(to.x), double(to.y)});
}

void YDrawerOpenGL::Line(YDPoint from, YDPoint to, const YPen& pen) {
    Segment("YDrawerOpenGL::LineToF", pen, from, to);
}

// Shared by both Line overloads; where is the name handed to GuardedCall. The segment has its own
// glBegin and glEnd and doesn't add to the strip that LineTo builds.
void YDrawerOpenGL::Segment(const char* where, const YPen& pen, YDPoint from, YDPoint to) {
    if (!DrawsWith(pen.mode)) return;
    GuardedCall(where, [&] {
        PrepareDraw();
        SetColor(pen.color);
        SetBlendMode(pen.mode);
        glLineWidth(static_cast<float>(pen.width));
        glBegin(GL_LINES);
        VertexF(from.x, from.y);
        VertexF(to.x, to.y);
        glEnd();
    });
}

// Sorts the caller's rect in place. The outline runs through the edge coordinates themselves,
// without the half pixel that FillRectangle adds, so right and bottom belong to the figure.
void YDrawerOpenGL::Rectangle(YRect* rect, YColor color, YBlendMode mode) {
    if (rect == nullptr || !DrawsWith(mode)) return;
    GuardedCall("YDrawerOpenGL::Rectangle", [&] {
        PrepareDraw();
        SetColor(color);
        SetBlendMode(mode);
        Normalise(*rect);
        glLineWidth(1.0f);
        glBegin(GL_LINE_LOOP);
        glVertex2i(rect->left, rect->top);
        glVertex2i(rect->right, rect->top);
        glVertex2i(rect->right, rect->bottom);
        glVertex2i(rect->left, rect->bottom);
        glEnd();
    });
}

void YDrawerOpenGL::FillRectangle(YRect* rect, YColor color, YBlendMode mode) {
    if (rect == nullptr || !DrawsWith(mode)) return;
    GuardedCall("YDrawerOpenGL::FillRectangle", [&] {
        PrepareDraw();
        SetColor(color);
        SetBlendMode(mode);
        // Must precede the half-pixel steps. Left 5 and right 2 would otherwise span 4.5 to 2.5,
        // two pixels instead of the four from 1.5 to 5.5.
        Normalise(*rect);
        glBegin(GL_QUADS);
        // The edges are inclusive: left 2 and right 5 cover 1.5 to 5.5, four pixels, and a rect
        // with equal edges still covers one.
        VertexF(rect->left - 0.5, rect->top - 0.5);
        VertexF(rect->right + 0.5, rect->top - 0.5);
        VertexF(rect->right + 0.5, rect->bottom + 0.5);
        VertexF(rect->left - 0.5, rect->bottom + 0.5);
        glEnd();
    });
}

// A direction of 1 shades from left to right, any other value from top to bottom. GL blends the
// colours between the corners.
void YDrawerOpenGL::FillRectangleGradient(const YRect& r, YColor first, YColor second, int32_t direction,
                                          YBlendMode mode) {
    if (r.IsEmpty() || !DrawsWith(mode)) return;
    GuardedCall("YDrawerOpenGL::FillRectangleGradient", [&] {
        PrepareDraw();
        SetBlendMode(mode);
        // Across: the first colour down the left edge; otherwise along the top.
        const bool across = direction == 1;
        glBegin(GL_QUADS);
        // A colour holds for the vertices after it until the next one. The top left corner has the
        // first colour and the bottom right the second in both directions; the direction decides
        // the other two. Either order goes round the outline, so the quad never crosses itself.
        SetColor(first);
        VertexF(r.left - 0.5, r.top - 0.5);
        if (across)
            VertexF(r.left - 0.5, r.bottom + 0.5);
        else
            VertexF(r.right + 0.5, r.top - 0.5);
        SetColor(second);
        VertexF(r.right + 0.5, r.bottom + 0.5);
        if (across)
            VertexF(r.right + 0.5, r.top - 0.5);
        else
            VertexF(r.left - 0.5, r.bottom + 0.5);
        glEnd();
    });
}

void YDrawerOpenGL::FillTriangle(YPoint a, YPoint b, YPoint c, YColor color, YBlendMode mode) {
    if (!DrawsWith(mode)) return;
    GuardedCall("YDrawerOpenGL::FillTriangle", [&] {
        PrepareDraw();
        SetColor(color);
        SetBlendMode(mode);
        // Converted to doubles because the corners that WidenTriangle returns need not be whole
        // pixels.
        const YDPoint corners[3] = {{double(a.x), double(a.y)}, {double(b.x), double(b.y)}, {double(c.x), double(c.y)}};
        YDPoint widened[3];
        opengl::WidenTriangle(corners, widened);
        glBegin(GL_TRIANGLES);
        for (const YDPoint& p : widened) VertexF(p.x, p.y);
        glEnd();
    });
}

// Fewer than two points draw nothing. The line is left open: the last point isn't joined to the
// first.
void YDrawerOpenGL::PolyLine(const YPointArray& points, const YPen& pen, YPoint offset) {
    if (points.GetCount() < 2 || !DrawsWith(pen.mode)) return;
    GuardedCall("YDrawerOpenGL::PolyLine", [&] {
        PrepareDraw();
        SetColor(pen.color);
        SetBlendMode(pen.mode);
        glLineWidth(static_cast<float>(pen.width));
        glBegin(GL_LINE_STRIP);
        for (int32_t i = 0; i < points.GetCount(); ++i) glVertex2i(points[i].x + offset.x, points[i].y + offset.y);
        glEnd();
    });
}

// Writes one vector of length scale per point to offsets_, at right angles to the line there;
// callers add and subtract it to get the two sides of a thick line. It works in three steps:
// segment directions, a quarter turn, then bisectors at the joints. With fewer than two points
// offsets_ keeps its old contents.
void YDrawerOpenGL::ComputeLineOffsets(const YDPointArray& points, double scale) {
    const int32_t n = points.GetCount();
    if (n < 2) return;
    GrowTo(offsets_, 2 * static_cast<size_t>(n));
    double* o = offsets_.data();
    auto normalise = [o](int32_t k) {
        // The floor of 1e-10 prevents a division by zero when two neighbouring points coincide;
        // their segment then gets a zero vector.
        const double length = std::sqrt(std::max(o[2 * k] * o[2 * k] + o[2 * k + 1] * o[2 * k + 1], 1e-10));
        o[2 * k] /= length;
        o[2 * k + 1] /= length;
    };
    // Entry k holds the direction of the segment that arrives at point k.
    for (int32_t k = 1; k < n; ++k) {
        o[2 * k] = points[k].x - points[k - 1].x;
        o[2 * k + 1] = points[k].y - points[k - 1].y;
        normalise(k);
    }
    // No segment arrives at point 0, so it borrows the direction of the first one.
    o[0] = o[2];
    o[1] = o[3];
    for (int32_t k = 0; k < n; ++k) {  // a quarter turn: the segment's normal
        const double x = o[2 * k];
        // (x, y) becomes (-y, x): a line going right, (1, 0), gets the normal (0, 1), towards
        // larger y.
        o[2 * k] = -o[2 * k + 1];
        o[2 * k + 1] = x;
    }
    // Inner joints take the bisector of their two normals; where the line
    // turns back on itself the incoming normal stays. Each joint reads its
    // outgoing normal before that point is itself turned into a bisector.
    double nextX = n > 2 ? o[2] : 0.0, nextY = n > 2 ? o[3] : 0.0;
    for (int32_t k = 1; k <= n - 2; ++k) {
        const double ax = nextX, ay = nextY;
        const double bx = o[2 * (k + 1)], by = o[2 * (k + 1) + 1];
        nextX = bx;
        nextY = by;
        // Going right and then towards larger y, the normals (0, 1) and (-1, 0) add up to (-1, 1),
        // whose absolute parts sum to 2, and normalising gives (-0.71, 0.71). Going right and then
        // straight back they cancel to 0, which has no direction. The limit of 0.5 also catches
        // turns close to that, where the sum would be too short to trust.
        if (std::fabs(ay + by) + std::fabs(ax + bx) > 0.5) {
            o[2 * k] = ax + bx;
            o[2 * k + 1] = ay + by;
            normalise(k);
        } else {
            o[2 * k] = ax;
            o[2 * k + 1] = ay;
        }
    }
    // Scaling comes last, because the joints above need unit normals to find their bisector and
    // are themselves brought back to length 1.
    if (std::fabs(scale - 1.0) >= 1e-10)
        for (int32_t i = 0; i < 2 * n; ++i) o[i] *= scale;
}

// The caller sets the blend mode and fills three arrays first: vertices_ with the core, fringe_
// with two strips of vertexCount vertices one behind the other, and colors_ with one set of
// vertexCount entries used for both.
void YDrawerOpenGL::FeatheredStrips(size_t vertexCount, YColor color) {
    // Fringes first, fading to transparent outwards, then the solid core.
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors_.data());
    glVertexPointer(2, GL_FLOAT, 0, fringe_.data());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(vertexCount));
    // The second strip starts after vertexCount vertices of two floats. The colour pointer stays,
    // so both strips must alternate opaque and transparent in the same order.
    glVertexPointer(2, GL_FLOAT, 0, fringe_.data() + 2 * vertexCount);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(vertexCount));
    // The core takes the current colour, so the colour array has to be off. SetColor follows
    // because GL leaves the current colour undefined after drawing with a colour array.
    glDisableClientState(GL_COLOR_ARRAY);
    SetColor(color);
    glVertexPointer(2, GL_FLOAT, 0, vertices_.data());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(vertexCount));
}

// Pens up to width 1 use GL's own lines; wider ones become a solid strip with a fading fringe
// along each side.
void YDrawerOpenGL::PolyLineF(const YDPointArray& points, const YPen& pen, YPoint offset) {
    const int32_t n = points.GetCount();
    if (n < 2 || !DrawsWith(pen.mode)) return;
    GuardedCall("YDrawerOpenGL::PolyLineF", [&] {
        PrepareDraw();
        SetBlendMode(pen.mode);
        const double ox = offset.x, oy = offset.y;
        if (pen.width <= 1) {
            SetColor(pen.color);
            glLineWidth(static_cast<float>(pen.width));
            GrowTo(vertices_, 2 * static_cast<size_t>(n));
            for (int32_t k = 0; k < n; ++k) {
                vertices_[2 * k] = static_cast<float>(points[k].x + ox);
                vertices_[2 * k + 1] = static_cast<float>(points[k].y + oy);
            }
            glVertexPointer(2, GL_FLOAT, 0, vertices_.data());
            glDrawArrays(GL_LINE_STRIP, 0, n);
            return;
        }
        // For width 4 the core reaches d = 1.5 from the centre line and the fringe ends at 2.5, so
        // e is 2.5 / 1.5 = 1.67. Widths up to 1 have returned above, which keeps d over 0 for the
        // division.
        const double d = pen.width * 0.5 - 0.5;
        const double e = (pen.width * 0.5 + 0.5) / d;
        // The offsets come back with length d, so adding one gives the core's edge and adding e
        // times it the outer edge of the fringe.
        ComputeLineOffsets(points, d);
        const size_t count = 2 * static_cast<size_t>(n);
        GrowTo(vertices_, 2 * count);
        GrowTo(fringe_, 4 * count);
        GrowTo(colors_, count);
        float* near = fringe_.data();
        float* far = fringe_.data() + 2 * count;
        for (int32_t k = 0; k < n; ++k) {
            const double x = points[k].x + ox, y = points[k].y + oy;
            const double nx = offsets_[2 * k], ny = offsets_[2 * k + 1];
            auto put = [](float* to, double px, double py) {
                to[0] = static_cast<float>(px);
                to[1] = static_cast<float>(py);
            };
            // Outer vertex first, then the one on the core's edge, on both sides of the line; the
            // colours below follow with transparent before opaque. PaintHorizontalPolyLine uses
            // the opposite order, so arrays and colours have to change together.
            put(near + 4 * k, x + e * nx, y + e * ny);
            put(near + 4 * k + 2, x + nx, y + ny);
            put(far + 4 * k, x - e * nx, y - e * ny);
            put(far + 4 * k + 2, x - nx, y - ny);
            put(vertices_.data() + 4 * k, x + nx, y + ny);
            put(vertices_.data() + 4 * k + 2, x - nx, y - ny);
            colors_[2 * k] = GlColor(pen.color, 0);
            colors_[2 * k + 1] = GlColor(pen.color, AlphaOf(pen.color));
        }
        FeatheredStrips(count, pen.color);
    });
}

// Copies the points into outline_ as triples and leaves the drawing to FillOutline. Fewer than
// three points enclose no area and draw nothing.
void YDrawerOpenGL::FillPolygon(const YPointArray& points, YColor color, YBlendMode mode, YPoint offset) {
    if (points.GetCount() < 3 || !DrawsWith(mode)) return;
    GuardedCall("YDrawerOpenGL::FillPolygon", [&] {
        GrowTo(outline_, 3 * static_cast<size_t>(points.GetCount()));
        for (int32_t i = 0; i < points.GetCount(); ++i) {
            // Widened to double before the offset is added, so the sum can't overflow an integer.
            // The z of 0 is there because the GLU tessellator reads three doubles per point.
            outline_[3 * i] = double(points[i].x) + offset.x;
            outline_[3 * i + 1] = double(points[i].y) + offset.y;
            outline_[3 * i + 2] = 0.0;
        }
        FillOutline(points.GetCount(), color, mode);
    });
}

void YDrawerOpenGL::FillPolygon(const YDPointArray& points, YColor color, YBlendMode mode, YPoint offset) {
    if (points.GetCount() < 3 || !DrawsWith(mode)) return;
    GuardedCall("YDrawerOpenGL::FillPolygon", [&] {
        GrowTo(outline_, 3 * static_cast<size_t>(points.GetCount()));
        for (int32_t i = 0; i < points.GetCount(); ++i) {
            // Narrowed to float as the convex road has always drawn them.
            outline_[3 * i] = static_cast<float>(points[i].x + offset.x);
            outline_[3 * i + 1] = static_cast<float>(points[i].y + offset.y);
            outline_[3 * i + 2] = 0.0;
        }
        FillOutline(points.GetCount(), color, mode);
    });
}

namespace {

// The tessellator's output goes straight to GL; points it makes where edges
// cross live in the store until the outline is done.
struct TessStore {
    // A deque, because adding at its end leaves existing elements where they are. GLU keeps the
    // pointers handed out by TessCombine, and a vector would invalidate them when it grows.
    std::deque<std::array<GLdouble, 3>> made;
};

void GLAPIENTRY TessBegin(GLenum type) { glBegin(type); }
// Gets the pointer that was given to gluTessVertex or returned by TessCombine; both point to three
// doubles.
void GLAPIENTRY TessVertex(void* vertex) { glVertex3dv(static_cast<const GLdouble*>(vertex)); }
void GLAPIENTRY TessEnd() { glEnd(); }
// Called where edges cross or points merge. The position is copied into the store because coords
// belongs to GLU and is valid during the call alone. Neighbouring vertices and weights go unused,
// as a vertex carries nothing but its position.
void GLAPIENTRY TessCombine(GLdouble coords[3], void* [4], GLfloat[4], void** out, void* data) {
    auto& made = static_cast<TessStore*>(data)->made;
    made.push_back({coords[0], coords[1], coords[2]});
    *out = made.back().data();
}

}  // namespace

// Expects count triples in outline_ and has no GuardedCall of its own; both FillPolygon overloads
// provide it.
void YDrawerOpenGL::FillOutline(int32_t count, YColor color, YBlendMode mode) {
    PrepareDraw();
    SetColor(color);
    SetBlendMode(mode);
    if (opengl::IsConvexOutline(outline_.data(), count)) {
        glBegin(GL_POLYGON);
        for (int32_t i = 0; i < count; ++i) glVertex2d(outline_[3 * i], outline_[3 * i + 1]);
        glEnd();
        return;
    }
    // GL fills convex outlines only; any other is cut into triangles by the
    // non-zero winding rule, the software drawer's rule.
    GLUtesselator* tess = gluNewTess();
    // Without a tessellator the polygon is left out and no error is raised.
    if (tess == nullptr) return;
    // Must outlive gluTessEndPolygon, which may still read the points stored here.
    TessStore store;
    gluTessCallback(tess, GLU_TESS_BEGIN, reinterpret_cast<void(GLAPIENTRY*)()>(TessBegin));
    gluTessCallback(tess, GLU_TESS_VERTEX, reinterpret_cast<void(GLAPIENTRY*)()>(TessVertex));
    gluTessCallback(tess, GLU_TESS_END, reinterpret_cast<void(GLAPIENTRY*)()>(TessEnd));
    // The _DATA form is the one that passes on the pointer given to gluTessBeginPolygon, and that
    // is how TessCombine reaches the store.
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(TessCombine));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    // The outline lies flat at z = 0; naming the normal spares GLU from working out the plane from
    // the points.
    gluTessNormal(tess, 0.0, 0.0, 1.0);
    gluTessBeginPolygon(tess, &store);
    gluTessBeginContour(tess);
    // The same address serves as position and as the data returned to TessVertex, so outline_ must
    // neither grow nor change before gluTessEndPolygon.
    for (int32_t i = 0; i < count; ++i) gluTessVertex(tess, &outline_[3 * i], &outline_[3 * i]);
    gluTessEndContour(tess);
    // The callbacks may run as late as this call and issue glBegin and glEnd themselves, so colour
    // and blending had to be set beforehand and no glBegin may be open here.
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
}

// Takes no mode and blends by the colour's alpha, setting the function directly. The rounded
// shapes use it for radii below 1.
void YDrawerOpenGL::SetPixel(YPoint point, YColor color) {
    GuardedCall("YDrawerOpenGL::SetPixel", [&] {
        PrepareDraw();
        SetColor(color);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBegin(GL_POINTS);
        glVertex2i(point.x, point.y);
        glEnd();
    });
}
