/*
 * Draws bitmaps, masks and text into the target by checking the arguments and leaving the pixel
 * work to kernels of the blit namespace. The drawing calls start with DrawTarget and return
 * quietly when it gives null, while the size and clip queries look at the target pointer alone and
 * so still answer for a bitmap without pixels. The run-time blend mode becomes a compile-time Step
 * type, so a kernel has no mode to test per pixel. The clip is kept by the bitmap and the line
 * counter by the drawer.
 */
#include "graphics/software_drawer/YDrawerToYBitmap.h"

#include <utility>

#include "core/errors/YException.h"
#include "graphics/software_drawer/YBlitKernels.h"
#include "graphics/text/YFont.h"
#include "graphics/text/YTextLayout.h"

namespace {

// Runs the kernel of the mode inside the drawer's guard: the mode is
// chosen here, once; the kernel is instantiated for its step.
template <class Kernel>
void DrawWithMode(const char* where, YBlendMode mode, Kernel&& kernel) {
    // The lambdas capture by reference, which holds because the kernel has finished by the time
    // the guarded call returns. The name in where is what the log shows for a failure.
    GuardedCall(where, [&] { blend::WithBlendStep(mode, kernel); });
}

// Exact only up to 16777216 (2^24): 16777217 becomes 16777216. Ordinary bitmap coordinates are far
// below that.
float AsFloat(int32_t v) { return static_cast<float>(v); }

// Source rectangles come from style descriptions: a reversed one draws
// nothing in any blit.
bool IsUsableSource(const YBitmap& source, const YRect& rect) {
    return source.GetPixels() != nullptr && source.GetWidth() > 0 && source.GetHeight() > 0 && !rect.IsEmpty();
}

}  // namespace

YBitmap* YDrawerToYBitmap::DrawTarget() const {
    // The null test comes first, so GetPixels is never called through a null target.
    return target_ != nullptr && target_->GetPixels() != nullptr ? target_ : nullptr;
}

int32_t YDrawerToYBitmap::GetWidth() { return target_ != nullptr ? target_->GetWidth() : 0; }

int32_t YDrawerToYBitmap::GetHeight() { return target_ != nullptr ? target_->GetHeight() : 0; }

YRect& YDrawerToYBitmap::GetClipRect(YRect& out) {
    // The result is written to out and the same reference is returned, so the caller can use the
    // call inside an expression.
    out = target_ != nullptr ? target_->GetClipRect() : YRect();
    return out;
}

void YDrawerToYBitmap::SetClipRect(const YRect& rect) {
    // The clip is stored in the bitmap: it outlives this drawer, and after SetTarget the clip of
    // the new bitmap applies.
    if (target_ != nullptr) target_->SetClipRect(rect);
}

void YDrawerToYBitmap::PatBlt(const YRect& destination, YBitmap& source, const YRect& sourceRect, uint8_t alpha,
                              YBlendMode mode) {
    YBitmap* target = DrawTarget();
    if (target == nullptr || !IsUsableSource(source, sourceRect)) return;
    // Taken from the destination as the caller gave it, before any clipping, so the pattern origin
    // does not depend on how much of the destination is visible.
    const YPoint anchor{destination.left, destination.top};
    // The argument is unnamed because only its type is used: it selects which instantiation of the
    // kernel runs.
    DrawWithMode("YDrawerToYBitmap::PatBlt", mode, [&]<class Step>(Step) {
        blit::PatBltKernel<Step>(*target, destination, source, sourceRect, alpha, anchor);
    });
}

void YDrawerToYBitmap::BitBlt(YRect* destination, YBitmap& source, YPoint sourcePosition, uint8_t alpha,
                              YBlendMode mode) {
    YBitmap* target = DrawTarget();
    if (target == nullptr || destination == nullptr || source.GetPixels() == nullptr) return;
    // One guard spans both branches, so this method calls WithBlendStep itself instead of going
    // through DrawWithMode.
    GuardedCall("YDrawerToYBitmap::BitBlt", [&] {
        if (mode == YBlendMode::Copy) {
            // Copy takes every byte unchanged and ignores the alpha.
            blit::CopyKernel(*target, *destination, source, sourcePosition);
            // Leaves only the lambda; the guarded call then ends normally.
            return;
        }
        blend::WithBlendStep(mode, [&]<class Step>(Step) {
            blit::BitBltKernel<Step>(*target, *destination, source, sourcePosition, alpha);
        });
    });
}

void YDrawerToYBitmap::AlphaMask(YRect* destination, YAlphaMask& mask, YPoint maskPosition, YColor color,
                                 YBlendMode mode) {
    YBitmap* target = DrawTarget();
    if (target == nullptr || destination == nullptr) return;
    DrawWithMode("YDrawerToYBitmap::AlphaMask", mode, [&]<class Step>(Step) {
        blit::FillMaskedKernel<Step>(*target, *destination, mask, maskPosition, color);
    });
}

void YDrawerToYBitmap::StretchBlt(const YRect& destination, YBitmap& source, YRect* sourceRect, uint8_t alpha,
                                  YBlendMode mode) {
    YBitmap* target = DrawTarget();
    // The pointer test must stand before IsUsableSource, which receives the dereferenced
    // rectangle.
    if (target == nullptr || sourceRect == nullptr || !IsUsableSource(source, *sourceRect)) return;
    const YRect s = *sourceRect;
    DrawWithMode("YDrawerToYBitmap::StretchBlt", mode, [&]<class Step>(Step) {
        blit::StretchBltKernel<Step>(*target, destination, source, AsFloat(s.left), AsFloat(s.top), AsFloat(s.right),
                                     AsFloat(s.bottom), alpha, kFilterBilinear);
    });
}

void YDrawerToYBitmap::StretchBltH(const YRect& destination, YBitmap& source, const YRect& sourceRect, uint8_t alpha,
                                   YBlendMode mode) {
    YBitmap* target = DrawTarget();
    if (target == nullptr || !IsUsableSource(source, sourceRect)) return;
    DrawWithMode("YDrawerToYBitmap::StretchBltH", mode, [&]<class Step>(Step) {
        // Only the horizontal edges become floats, since only that axis is scaled; the rows stay
        // whole numbers. A source of columns 4 to 19 and rows 2 to 9 is passed as 4.0f, 19.0f and
        // 2, 9.
        blit::StretchBltHKernel<Step>(*target, destination, source, AsFloat(sourceRect.left), sourceRect.top,
                                      AsFloat(sourceRect.right), sourceRect.bottom, alpha);
    });
}

void YDrawerToYBitmap::StretchBltV(const YRect& destination, YBitmap& source, const YRect& sourceRect, uint8_t alpha,
                                   YBlendMode mode) {
    YBitmap* target = DrawTarget();
    if (target == nullptr || !IsUsableSource(source, sourceRect)) return;
    DrawWithMode("YDrawerToYBitmap::StretchBltV", mode, [&]<class Step>(Step) {
        // The mirror case of StretchBltH: top and bottom are floats, the columns stay integers.
        blit::StretchBltVKernel<Step>(*target, destination, source, sourceRect.left, AsFloat(sourceRect.top),
                                      sourceRect.right, AsFloat(sourceRect.bottom), alpha);
    });
}

void YDrawerToYBitmap::RotatedBlt(const YRect& destination, YBitmap& source, YRect* sourceRect, float angle,
                                  uint8_t alpha, YBlendMode mode) {
    YBitmap* target = DrawTarget();
    if (target == nullptr || sourceRect == nullptr || !IsUsableSource(source, *sourceRect)) return;
    const YRect s = *sourceRect;
    DrawWithMode("YDrawerToYBitmap::RotatedBlt", mode, [&]<class Step>(Step) {
        // The angle is passed on as given; nothing here converts it or reduces its range.
        blit::RotatedBltKernel<Step>(*target, destination, source, AsFloat(s.left), AsFloat(s.top), AsFloat(s.right),
                                     AsFloat(s.bottom), angle, alpha);
    });
}

void YDrawerToYBitmap::StretchBltArc(const YRect& destination, YBitmap& source, YRect* sourceRect, double angle1,
                                     double angle2, uint8_t alpha, YBlendMode mode) {
    YBitmap* target = DrawTarget();
    if (target == nullptr || sourceRect == nullptr || !IsUsableSource(source, *sourceRect)) return;
    const YRect s = *sourceRect;
    DrawWithMode("YDrawerToYBitmap::StretchBltArc", mode, [&]<class Step>(Step) {
        blit::StretchBltArcKernel<Step>(*target, destination, source, AsFloat(s.left), AsFloat(s.top), AsFloat(s.right),
                                        AsFloat(s.bottom), angle1, angle2, alpha);
    });
}

void YDrawerToYBitmap::AlignedTextOut(YFont* font, YRect* rect, const YString& text, uint8_t flags, YColor color,
                                      YBlendMode mode) {
    YBitmap* target = DrawTarget();
    if (target == nullptr || rect == nullptr || font == nullptr || font->GetFace() == nullptr) return;
    DrawWithMode("YDrawerToYBitmap::AlignedTextOut", mode, [&]<class Step>(Step) {
        // The text source and the layout are built inside the guard, so an exception during layout
        // is handled there too and the glyphs already drawn stay. The source is declared first and
        // therefore outlives the layout that reads from it.
        YPlainTextSource source(text, font);
        YTextLayout layout;
        layout.Begin(*rect, source, flags);
        YGlyphPlacement glyph;
        while (layout.NextGlyph(glyph)) {
            if (glyph.mask == nullptr) continue;  // a space only advances
            // Rectangle edges are inclusive, hence the -1: a mask 8 pixels wide at x = 10 covers
            // columns 10 to 17.
            const YRect at{glyph.maskX, glyph.maskY, glyph.maskX + glyph.mask->GetWidth() - 1,
                           glyph.maskY + glyph.mask->GetHeight() - 1};
            blit::FillMaskedKernel<Step>(*target, at, *glyph.mask, YPoint{}, color);
        }
    });
}

// Only the counter is reset. The last point stays in the bitmap, but the next LineTo or LineToF
// overwrites it instead of drawing from it.
void YDrawerToYBitmap::EndLine() { linePointCount_ = 0; }
