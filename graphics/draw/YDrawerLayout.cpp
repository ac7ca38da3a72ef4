// Bitmaps placed into areas by layout, as styles draw frames, edges and
// backgrounds: computed here, drawn with the drawer's own operations, so
// they work on every drawer.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/errors/YException.h"
#include "core/strings/YString.h"
#include "graphics/draw/YDrawer.h"
#include "graphics/image/YBitmap.h"

namespace {

// A computed scale may miss 1 by a rounding error; within this distance the corners are still
// copied instead of stretched.
constexpr double kUnitScaleTolerance = 1e-10;

bool HasPixels(const YBitmap& bitmap) { return bitmap.GetWidth() > 0 && bitmap.GetHeight() > 0; }

struct WideRect {
    int64_t left, top, right, bottom;
};

// Saturates instead of wrapping, so an edge pushed past the 32-bit range stays on its own side.
int32_t Narrow(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

YRect Box(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    return {Narrow(left), Narrow(top), Narrow(right), Narrow(bottom)};
}

// Compares sizes only; the two rectangles may lie at different positions.
bool SameExtents(const YRect& a, const YRect& b) {
    return int64_t(a.right) - a.left == int64_t(b.right) - b.left &&
           int64_t(a.bottom) - a.top == int64_t(b.bottom) - b.top;
}

}  // namespace

void YDrawer::LayoutBlt(const YRect& destination, YBitmap& bitmap, const YRect& source, uint8_t layout, uint8_t alpha,
                        YBlendMode mode) {
    // The Disabled bit is tested before the switch, so 5 draws nothing while 8 throws. An empty
    // bitmap returns even earlier, whatever the layout value.
    if (!HasPixels(bitmap) || (layout & kLayoutDisabled) != 0) return;
    YRect from = source;
    switch (layout) {
        case kLayoutStretch: StretchBlt(destination, bitmap, &from, alpha, mode); return;
        case kLayoutHPattern: StretchBltV(destination, bitmap, source, alpha, mode); return;
        case kLayoutVPattern: StretchBltH(destination, bitmap, source, alpha, mode); return;
        case kLayoutPattern: PatBlt(destination, bitmap, source, alpha, mode); return;
        default: throw YException("Invalid bitmap layout flags specified for processing."_ys);
    }
}

// Cuts source and destination into two edge bands, four corners, two side bars and a centre.
// Source pieces are measured with the unscaled corner cx by cy, destination pieces with the scaled
// m by n, so a shrunken frame still shows its whole corner image.
double YDrawer::BorderedBlt(const YRect& d, YBitmap& bitmap, const YRect& s, YSize corner, uint8_t centreLayout,
                            uint8_t edgeLayout, uint8_t sideLayout, uint8_t alpha, YBlendMode mode, double k) {
    if (!HasPixels(bitmap)) return 1.0;
    const bool unitScale = std::fabs(k - 1.0) < kUnitScaleTolerance;
    // With equal sizes and unscaled or absent corners the pieces would land pixel on pixel, so one
    // copy replaces them.
    if (SameExtents(d, s) && ((corner.width == 0 && corner.height == 0) || unitScale)) {
        BitBlt(d, bitmap, YPoint{s.left, s.top}, alpha, mode);
        return 1.0;
    }
    // Capped so that two opposite corners leave at least one column and row of the bitmap between
    // them: a width of 9 or 10 allows 4.
    const int32_t cx = std::min(corner.width, (bitmap.GetWidth() - 1) / 2);
    const int32_t cy = std::min(corner.height, (bitmap.GetHeight() - 1) / 2);
    if (cx <= 0 && cy <= 0) {
        LayoutBlt(d, bitmap, s, centreLayout, alpha, mode);
        return 1.0;
    }
    int32_t m = cx, n = cy;
    const bool copyCorners = int64_t(d.right) - d.left + 1 >= 2 * int64_t(cx) &&
                             int64_t(d.bottom) - d.top + 1 >= 2 * int64_t(cy) && unitScale;
    // One k serves both axes, so the corners keep their proportions. Dividing the extent, not the
    // pixel count, leaves room for the centre: corners of 8 in 13 columns give k = 12 / 16 = 0.75
    // and m = 6, with one column left over.
    if (!copyCorners) {
        if (cx >= 1) k = std::min(k, double(int64_t(d.right) - d.left) / (2.0 * cx));
        if (cy >= 1) k = std::min(k, double(int64_t(d.bottom) - d.top) / (2.0 * cy));
        // Held in range before the conversion: a reversed destination gives
        // a negative scale, a huge one no scale at all.
        m = int32_t(std::clamp(std::trunc(cx * k), -1.0, double(cx)));
        n = int32_t(std::clamp(std::trunc(cy * k), -1.0, double(cy)));
    }
    // The pieces in 64 bits, held in range when they become rectangles:
    // rectangles from descriptions may lie anywhere.
    const WideRect D{d.left, d.top, d.right, d.bottom}, S{s.left, s.top, s.right, s.bottom};
    // A corner height scaled down to 0 drops both bands, and the side bars and centre then take
    // the full height.
    if (n >= 1) {
        LayoutBlt(Box(D.left + m, D.top, D.right - m, D.top + n - 1), bitmap,
                  Box(S.left + cx, S.top, S.right - cx, S.top + cy - 1), edgeLayout, alpha, mode);
        LayoutBlt(Box(D.left + m, D.bottom - n + 1, D.right - m, D.bottom), bitmap,
                  Box(S.left + cx, S.bottom - cy + 1, S.right - cx, S.bottom), edgeLayout, alpha, mode);
        if (m >= 1) {
            // to and from are paired by index: top left, bottom left, top right, bottom right.
            const YRect to[4] = {Box(D.left, D.top, D.left + m - 1, D.top + n - 1),
                                 Box(D.left, D.bottom - n + 1, D.left + m - 1, D.bottom),
                                 Box(D.right - m + 1, D.top, D.right, D.top + n - 1),
                                 Box(D.right - m + 1, D.bottom - n + 1, D.right, D.bottom)};
            const YRect from[4] = {Box(S.left, S.top, S.left + cx - 1, S.top + cy - 1),
                                   Box(S.left, S.bottom - cy + 1, S.left + cx - 1, S.bottom),
                                   Box(S.right - cx + 1, S.top, S.right, S.top + cy - 1),
                                   Box(S.right - cx + 1, S.bottom - cy + 1, S.right, S.bottom)};
            for (int i = 0; i < 4; ++i) {
                if (copyCorners) {
                    BitBlt(to[i], bitmap, YPoint{from[i].left, from[i].top}, alpha, mode);
                } else {
                    YRect f = from[i];
                    StretchBlt(to[i], bitmap, &f, alpha, mode);
                }
            }
        }
    }
    // The side bars start below the top band and end above the bottom one, so blending does not
    // hit a pixel twice.
    if (m >= 1) {
        LayoutBlt(Box(D.left, D.top + n, D.left + m - 1, D.bottom - n), bitmap,
                  Box(S.left, S.top + cy, S.left + cx - 1, S.bottom - cy), sideLayout, alpha, mode);
        LayoutBlt(Box(D.right - m + 1, D.top + n, D.right, D.bottom - n), bitmap,
                  Box(S.right - cx + 1, S.top + cy, S.right, S.bottom - cy), sideLayout, alpha, mode);
    }
    // Takes what the frame leaves. Copied corners of 8 in 16 columns leave columns 8 to 7, an
    // empty rectangle that is passed on as it is. An invalid centreLayout throws only here, after
    // the frame is drawn.
    LayoutBlt(Box(D.left + m, D.top + n, D.right - m, D.bottom - n), bitmap,
              Box(S.left + cx, S.top + cy, S.right - cx, S.bottom - cy), centreLayout, alpha, mode);
    return k;
}

void YDrawer::StretchBltCentered(YPoint centre, YBitmap& bitmap, YSize size, uint8_t alpha, YBlendMode mode) {
    // Halving truncates, so an even width has its extra pixel before the centre: width 4 at x =
    // 100 covers 98 to 101, width 5 covers 98 to 102.
    const int64_t left = int64_t(centre.x) - size.width / 2, top = int64_t(centre.y) - size.height / 2;
    YRect from{0, 0, bitmap.GetWidth() - 1, bitmap.GetHeight() - 1};
    StretchBlt(Box(left, top, left + size.width - 1, top + size.height - 1), bitmap, &from, alpha, mode);
}

void YDrawer::DrawBitmapToWidth(const YRect& d, YBitmap& bitmap, int32_t bottomRows, YColor fill, uint8_t alpha,
                                YBlendMode mode) {
    const int32_t bw = bitmap.GetWidth(), bh = bitmap.GetHeight();
    // An empty bitmap has no rows to scale (and its width would divide by 0).
    if (bw <= 0 || bh <= 0) return;
    // The height that keeps the aspect ratio at the destination's width: a 100 by 50 bitmap over
    // 200 columns gives 100 rows.
    const int64_t scaled = int64_t(bh) * (int64_t(d.right) - d.left + 1) / bw;
    int64_t bottom = d.top + scaled - 1;
    int32_t sourceBottom = bh - 1;
    if (bottomRows > 0) {
        // Takes the scaled share of the last rows off the upper part. In that example with d.top =
        // 0 and bottomRows = 10, bottom goes from 99 to 79 and source rows 0 to 39 fill it at the
        // same factor of 2.
        bottom -= int64_t(bottomRows) * scaled / bh;
        sourceBottom = bh - 1 - bottomRows;
    }
    const int32_t o = Narrow(bottom);
    YRect upper{0, 0, bw - 1, sourceBottom};
    StretchBlt(YRect{d.left, d.top, d.right, o}, bitmap, &upper, alpha, mode);
    // Nothing is left to fill once the upper part reaches d.bottom; that part is sized by the
    // bitmap's proportions, not by d's height.
    if (d.right < d.left || o >= d.bottom) return;
    if (bottomRows > 0) {
        // The last source rows are spread over everything from o + 1 to d.bottom.
        YRect lower{0, bh - bottomRows, bw - 1, bh - 1};
        StretchBlt(YRect{d.left, o + 1, d.right, d.bottom}, bitmap, &lower, alpha, mode);
    } else if ((fill >> 24) != 0) {
        YRect rest{d.left, o + 1, d.right, d.bottom};
        // FillRectangle takes no separate alpha, so it is multiplied into the colour. The + 1 lets
        // an opaque fill keep alpha exactly: 256 * 128 >> 8 = 128, and 255 with 255 stays 255.
        const YColor scaledFill = (fill & 0x00FFFFFFu) | ((((fill >> 24) + 1) * alpha) >> 8 << 24);
        FillRectangle(&rest, scaledFill, mode);
    }
}
