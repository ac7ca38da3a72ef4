// The image operations of the OpenGL drawer: textured quads and fans drawn
// from the texture cache, and text as one alpha texture per glyph mask.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "core/errors/YException.h"
#include "graphics/image/YBitmap.h"
#include "graphics/opengl/YDrawerOpenGL.h"
#include "graphics/opengl/YDrawerOpenGLSteps.h"
#include "graphics/opengl/YOpenGLTexture.h"
#include "graphics/text/YFont.h"
#include "graphics/text/YTextLayout.h"

using opengl::DrawsWith;

namespace {

// Texture coordinates of a texture rectangle's edges (right and bottom are
// the far edges of the last texels).
struct TexEdges {
    float left, top, right, bottom;
};

// Extent over content size is the step of one source pixel. If 64 pixels fill half of a 128 wide
// texture, the step is 0.5 / 64 and the edges 0 to 63 become 0 and 0.5. A rectangle larger than
// the content goes past the extent, which the tiling blits use.
TexEdges EdgesOf(const YRect& t, const YOpenGLTexture& record) {
    const double u = record.GetUExtent() / record.GetContentWidth();
    const double v = record.GetVExtent() / record.GetContentHeight();
    return {static_cast<float>(t.left * u), static_cast<float>(t.top * v), static_cast<float>((t.right + 1) * u),
            static_cast<float>((t.bottom + 1) * v)};
}

void TexturedQuad(const TexEdges& e, double left, double top, double right, double bottom) {
    glBegin(GL_QUADS);
    glTexCoord2f(e.left, e.top);
    glVertex2f(static_cast<float>(left), static_cast<float>(top));
    glTexCoord2f(e.right, e.top);
    glVertex2f(static_cast<float>(right), static_cast<float>(top));
    glTexCoord2f(e.right, e.bottom);
    glVertex2f(static_cast<float>(right), static_cast<float>(bottom));
    glTexCoord2f(e.left, e.bottom);
    glVertex2f(static_cast<float>(left), static_cast<float>(bottom));
    glEnd();
}

constexpr uint32_t kWhite = 0x00FFFFFFu;
// BeginFrame sets GL_MODULATE, so white leaves the texels' colours as they are and alpha scales
// their opacity; 128 gives about half.
YColor WhiteWithAlpha(uint8_t alpha) { return kWhite | (static_cast<uint32_t>(alpha) << 24); }

// Cuts a destination to what the source holds from position on; a negative
// position moves the destination instead, as the software blit clip does.
// False when nothing is left.
bool CutToSource(YRect& d, YPoint& position, int32_t width, int32_t height) {
    // Left 10 with position -3 becomes left 13 with position 0, while the right edge stays.
    if (position.x < 0) {
        d.left -= position.x;
        position.x = 0;
    }
    if (position.y < 0) {
        d.top -= position.y;
        position.y = 0;
    }
    // A 20 wide source read from 5 has 15 pixels left, so from left 10 the right edge is at most
    // 24. The sum is in 64 bits so that an edge near the int32 limit cannot wrap.
    d.right = static_cast<int32_t>(std::min<int64_t>(d.right, int64_t(d.left) + (width - position.x) - 1));
    d.bottom = static_cast<int32_t>(std::min<int64_t>(d.bottom, int64_t(d.top) + (height - position.y) - 1));
    return !d.IsEmpty();
}

}  // namespace

void YDrawerOpenGL::BindWithFilter(const YOpenGLTexture& record, bool enlarged) {
    glBindTexture(GL_TEXTURE_2D, record.GetName());
    // Filters belong to the texture object, and one record may be drawn at several sizes, so they
    // are set anew with each bind.
    const bool nearest = (record.GetFlags() & YOpenGLTexture::kNearestWhenEnlarged) != 0 && enlarged;
    const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
}

// PrepareDraw comes before the blend and bind calls, which GL refuses inside an open strip.
// Inclusive edges 3 and 5 widen to 2.5 and 5.5 and, with the frame's half-unit shift, cover
// exactly pixels 3 to 5. Unbinding afterwards keeps untextured shapes drawn later from picking up
// this image, as GL_TEXTURE_2D stays enabled.
void YDrawerOpenGL::PaintGLTexture(const YRect& d, const YRect& t, const YOpenGLTexture* record, YBlendMode mode) {
    if (record == nullptr) return;
    PrepareDraw();
    SetBlendMode(mode);
    BindWithFilter(*record, t.Width() < d.Width() && t.Height() < d.Height());
    TexturedQuad(EdgesOf(t, *record), d.left - 0.5, d.top - 0.5, d.right + 0.5, d.bottom + 0.5);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void YDrawerOpenGL::PaintGLTexture(const YDRect& d, const YRect& t, const YOpenGLTexture* record, YBlendMode mode) {
    if (record == nullptr) return;
    PrepareDraw();
    SetBlendMode(mode);
    BindWithFilter(*record, d.right - d.left > t.Width() && d.bottom - d.top > t.Height());
    TexturedQuad(EdgesOf(t, *record), d.left - 0.5, d.top - 0.5, d.right + 0.5, d.bottom + 0.5);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Tiles the source rectangle over the destination. The texture rectangle starts at 0 and has the
// destination's size, so over a record 32 pixels wide a 100 wide destination runs to 3.125 times
// the record's extent and the image repeats at its own size.
void YDrawerOpenGL::PatBlt(const YRect& d, YBitmap& source, const YRect& sourceRect, uint8_t alpha, YBlendMode mode) {
    if (!DrawsWith(mode) || d.IsEmpty() || sourceRect.IsEmpty()) return;
    GuardedCall("YDrawerOpenGL::PatBlt", [&] {
        SetColor(WhiteWithAlpha(alpha));
        YRect s = sourceRect;
        const YOpenGLTexture* record = YOpenGLTexture::Get(source, s, 1);
        PaintGLTexture(d, {0, 0, d.right - d.left, d.bottom - d.top}, record, mode);
    });
}

// The destination is cut through the pointer, so the caller's rectangle holds the cut result
// afterwards. Both rectangles then have the same size, and one source pixel goes to one drawing
// unit.
void YDrawerOpenGL::BitBlt(YRect* d, YBitmap& source, YPoint position, uint8_t alpha, YBlendMode mode) {
    if (d == nullptr || !DrawsWith(mode)) return;
    GuardedCall("YDrawerOpenGL::BitBlt", [&] {
        if (!CutToSource(*d, position, source.GetWidth(), source.GetHeight())) return;
        YRect t{position.x, position.y, position.x + d->right - d->left, position.y + d->bottom - d->top};
        SetColor(WhiteWithAlpha(alpha));
        const YOpenGLTexture* record = YOpenGLTexture::Get(source, t, 0);
        PaintGLTexture(*d, t, record, mode);
    });
}

void YDrawerOpenGL::AlphaMask(YRect* d, YAlphaMask& mask, YPoint position, YColor color, YBlendMode mode) {
    if (d == nullptr || !DrawsWith(mode)) return;
    GuardedCall("YDrawerOpenGL::AlphaMask", [&] {
        const YRect& c = clipRect_;
        // A mask wholly outside the clip leaves before its texture is looked up. Edges are
        // inclusive: a destination ending at 20 and a clip starting at 20 share one column and go
        // on. Testing before the cut is enough because cutting does not enlarge the destination.
        if (std::min(d->right, c.right) < std::max(d->left, c.left) ||
            std::min(d->bottom, c.bottom) < std::max(d->top, c.top))
            return;
        if (!CutToSource(*d, position, mask.GetWidth(), mask.GetHeight())) return;
        const YRect t{position.x, position.y, position.x + d->right - d->left, position.y + d->bottom - d->top};
        SetColor(color);
        PaintGLTexture(*d, t, YOpenGLTexture::GetAlphaMask(mask), mode);
    });
}

void YDrawerOpenGL::StretchBlt(const YRect& d, YBitmap& source, YRect* sourceRect, uint8_t alpha, YBlendMode mode) {
    if (sourceRect == nullptr || !DrawsWith(mode) || sourceRect->IsEmpty()) return;
    GuardedCall("YDrawerOpenGL::StretchBlt", [&] {
        SetColor(WhiteWithAlpha(alpha));
        // The quad uses the source rectangle as Get leaves it, so the lookup must come first.
        const YOpenGLTexture* record = YOpenGLTexture::Get(source, *sourceRect, 0);
        PaintGLTexture(d, *sourceRect, record, mode);
    });
}

void YDrawerOpenGL::StretchBlt(const YDRect& d, YBitmap& source, YRect* sourceRect, uint8_t alpha, YBlendMode mode) {
    if (sourceRect == nullptr || !DrawsWith(mode) || sourceRect->IsEmpty()) return;
    GuardedCall("YDrawerOpenGL::StretchBlt", [&] {
        SetColor(WhiteWithAlpha(alpha));
        const YOpenGLTexture* record = YOpenGLTexture::Get(source, *sourceRect, 0);
        PaintGLTexture(d, *sourceRect, record, mode);
    });
}

// Stretches across and repeats downwards: the texture rectangle keeps the source's width, so the
// image spans the destination once, but takes the destination's height. A source 8 high over a
// destination 40 high repeats five times.
void YDrawerOpenGL::StretchBltH(const YRect& d, YBitmap& source, const YRect& sourceRect, uint8_t alpha,
                                YBlendMode mode) {
    if (!DrawsWith(mode) || sourceRect.IsEmpty()) return;
    GuardedCall("YDrawerOpenGL::StretchBltH", [&] {
        SetColor(WhiteWithAlpha(alpha));
        YRect s = sourceRect;
        const YOpenGLTexture* record = YOpenGLTexture::Get(source, s, 1);
        PaintGLTexture(d, {0, 0, sourceRect.right - sourceRect.left, d.bottom - d.top}, record, mode);
    });
}

// The axes are swapped against StretchBltH: repeated across, stretched once downwards.
void YDrawerOpenGL::StretchBltV(const YRect& d, YBitmap& source, const YRect& sourceRect, uint8_t alpha,
                                YBlendMode mode) {
    if (!DrawsWith(mode) || sourceRect.IsEmpty()) return;
    GuardedCall("YDrawerOpenGL::StretchBltV", [&] {
        SetColor(WhiteWithAlpha(alpha));
        YRect s = sourceRect;
        const YOpenGLTexture* record = YOpenGLTexture::Get(source, s, 1);
        PaintGLTexture(d, {0, 0, d.right - d.left, sourceRect.bottom - sourceRect.top}, record, mode);
    });
}

void YDrawerOpenGL::RotatedBlt(const YRect& d, YBitmap& source, YRect* sourceRect, float angle, uint8_t alpha,
                               YBlendMode mode) {
    if (sourceRect == nullptr || !DrawsWith(mode) || sourceRect->IsEmpty()) return;
    GuardedCall("YDrawerOpenGL::RotatedBlt", [&] {
        SetColor(WhiteWithAlpha(alpha));
        const YOpenGLTexture* record = YOpenGLTexture::Get(source, *sourceRect, 0);
        if (record == nullptr) return;
        PrepareDraw();
        SetBlendMode(mode);
        BindWithFilter(*record, sourceRect->Width() < d.Width() && sourceRect->Height() < d.Height());
        const double c = std::cos(static_cast<double>(angle)), s = std::sin(static_cast<double>(angle));
        // For edges 0 to 9 the centre is 4.5 and half of 10 is 5, so at angle 0 the quad runs from
        // -0.5 to 9.5, as in PaintGLTexture.
        const double cx = (d.left + d.right) / 2.0, cy = (d.top + d.bottom) / 2.0;
        const double hw = d.Width() / 2.0, hh = d.Height() / 2.0;
        const TexEdges e = EdgesOf(*sourceRect, *record);
        // The angle is in radians, and with y downwards a positive one turns the image
        // anticlockwise: at a quarter turn, the offset (10, 0) lands at (0, -10), above the
        // centre.
        auto corner = [&](float u, float v, double dx, double dy) {
            glTexCoord2f(u, v);
            glVertex2f(static_cast<float>(cx + dx * c + dy * s), static_cast<float>(cy - dx * s + dy * c));
        };
        glBegin(GL_QUADS);
        corner(e.left, e.top, -hw, -hh);
        corner(e.right, e.top, hw, -hh);
        corner(e.right, e.bottom, hw, hh);
        corner(e.left, e.bottom, -hw, hh);
        glEnd();
        glBindTexture(GL_TEXTURE_2D, 0);
    });
}

void YDrawerOpenGL::StretchBltArc(const YRect& d, YBitmap& source, YRect* sourceRect, double angle1, double angle2,
                                  uint8_t alpha, YBlendMode mode) {
    if (sourceRect == nullptr || !DrawsWith(mode) || sourceRect->IsEmpty()) return;
    GuardedCall("YDrawerOpenGL::StretchBltArc", [&] {
        SetColor(WhiteWithAlpha(alpha));
        const YOpenGLTexture* record = YOpenGLTexture::Get(source, *sourceRect, 0);
        if (record == nullptr) return;
        PrepareDraw();
        SetBlendMode(mode);
        const double a = std::min(angle1, angle2), b = std::max(angle1, angle2);
        if (std::fabs(a - b) < 1e-10) return;
        const TexEdges e = EdgesOf(*sourceRect, *record);
        // xr and yr are shares of the rectangle and drive both texture and position, so the image
        // stays in place while the sector grows; ox and oy shift the position alone.
        auto vertex = [&](const opengl::ArcPoint& p) {
            glTexCoord2f(static_cast<float>(e.left + p.xr * (e.right - e.left)),
                         static_cast<float>(e.top + p.yr * (e.bottom - e.top)));
            glVertex2f(static_cast<float>(d.left + p.xr * (d.right - d.left) + p.ox),
                       static_cast<float>(d.top + p.yr * (d.bottom - d.top) + p.oy));
        };
        BindWithFilter(*record, sourceRect->Width() < d.Width() && sourceRect->Height() < d.Height());
        glBegin(GL_TRIANGLE_FAN);
        // The fan opens at the centre and walks the border from the smaller angle to the larger.
        // Corner points between the two octants are put in, since a straight edge from border to
        // border would cut the rectangle's corners off; octants 1 and 4 add corners 1, 2 and 3.
        vertex({0.5, 0.5, 0.0, 0.0});
        vertex(opengl::ArcBorderPoint(a));
        for (int32_t i = opengl::ArcOctant(a); i < opengl::ArcOctant(b); ++i) vertex(opengl::ArcCornerPoint(i));
        vertex(opengl::ArcBorderPoint(b));
        glEnd();
        glBindTexture(GL_TEXTURE_2D, 0);
    });
}

void YDrawerOpenGL::AlignedTextOut(YFont* font, YRect* rect, const YString& text, uint8_t flags, YColor color,
                                   YBlendMode mode) {
    if (font == nullptr || rect == nullptr || font->GetFace() == nullptr || !DrawsWith(mode)) return;
    GuardedCall("YDrawerOpenGL::AlignedTextOut", [&] {
        YPlainTextSource source(text, font);
        YTextLayout layout;
        // The layout places glyphs by rect and flags, and each mask goes through AlphaMask, which
        // skips those outside the clip and has its own guard, so one failing glyph does not stop
        // the rest.
        layout.Begin(*rect, source, flags);
        YGlyphPlacement glyph;
        while (layout.NextGlyph(glyph)) {
            if (glyph.mask == nullptr) continue;  // a space only advances
            YRect at{glyph.maskX, glyph.maskY, glyph.maskX + glyph.mask->GetWidth() - 1,
                     glyph.maskY + glyph.mask->GetHeight() - 1};
            // The face keeps its masks constant; the texture record the
            // cache hangs on one changes no pixel of it.
            AlphaMask(&at, const_cast<YAlphaMask&>(*glyph.mask), YPoint{}, color, mode);
        }
    });
}
