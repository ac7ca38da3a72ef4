// Images fitted into boxes, as captions and styles place icons and
// pictures: computed here, drawn with the drawer's own operations, so they
// work on every drawer.
#include "graphics/draw/YDrawer.h"
#include "graphics/image/YAlphaMask.h"
#include "graphics/image/YBitmap.h"

namespace {

// Extents are right - left (one less than the pixel count). False when
// there is nothing to draw.
bool FitImage(const YRect& target, const YRect& source, uint8_t flags, YSize size, YRect& out, bool& oneToOne) {
    const int64_t sw = int64_t(source.right) - source.left, sh = int64_t(source.bottom) - source.top;
    // A negative size.width alone selects the source's extents for both axes; any other size is in
    // pixels and loses 1 to become an extent. An image one pixel wide or high has extent 0 and is
    // refused below, with out left at the default rectangle.
    int64_t w = size.width < 0 ? sw : int64_t(size.width) - 1;
    int64_t h = size.width < 0 ? sh : int64_t(size.height) - 1;
    out = YRect();
    if (w <= 0 || h <= 0 || target.right <= target.left || target.bottom <= target.top) return false;
    const int64_t tw = int64_t(target.right) - target.left, th = int64_t(target.bottom) - target.top;
    // Shrinks to the tighter axis, found by cross products to stay in integers. Extents 100 by 50
    // in a 40 by 40 target: 4000 is not below 2000, so h = 50 * 40 / 100 = 20 and w = 40.
    if (tw < w || th < h) {
        if (th * w < h * tw) {
            w = w * th / h;
            h = th;
        } else {
            h = h * tw / w;
            w = tw;
        }
    }
    int64_t x, y;
    // The full flags are tested first, so they win over the side flags; they set the extent of
    // their own axis and give up the aspect ratio.
    if (flags & YDrawer::kFitFullWidth) {
        w = tw;
        x = target.left;
    } else if (flags & YDrawer::kFitLeft) {
        x = target.left;
    } else if (flags & YDrawer::kFitRight) {
        x = target.right - w;
    } else {
        // An odd rest puts the extra pixel before the image: a rest of 3 starts it 2 pixels in.
        x = target.left + (tw - w + 1) / 2;
    }
    if (flags & YDrawer::kFitFullHeight) {
        h = th;
        y = target.top;
    } else if (flags & YDrawer::kFitTop) {
        y = target.top;
    } else if (flags & YDrawer::kFitBottom) {
        y = target.bottom - h;
    } else {
        y = target.top + (th - h + 1) / 2;
    }
    out = {int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h)};
    // Compared after placing, so an image widened by a full flag is stretched, not copied.
    oneToOne = w == sw && h == sh;
    return true;
}

}  // namespace

YRect YDrawer::DrawBitmapFitted(const YRect& target, YBitmap& bitmap, const YRect& source, uint8_t flags, uint8_t alpha,
                                YBlendMode mode, YSize size) {
    YRect placed;
    bool oneToOne = false;
    if (!FitImage(target, source, flags, size, placed, oneToOne)) return placed;
    if (oneToOne) {
        BitBlt(placed, bitmap, YPoint{source.left, source.top}, alpha, mode);
    } else {
        // StretchBlt may write its source rectangle back, so it gets a copy of the constant one.
        YRect from = source;
        StretchBlt(placed, bitmap, &from, alpha, mode);
    }
    return placed;
}

YRect YDrawer::DrawAlphaMaskFitted(const YRect& target, YAlphaMask& mask, const YRect& source, uint8_t flags,
                                   YColor color, YBlendMode mode, YSize size) {
    YRect placed;
    bool oneToOne = false;
    if (!FitImage(target, source, flags, size, placed, oneToOne)) return placed;
    if (oneToOne) {
        AlphaMask(placed, mask, YPoint{source.left, source.top}, color, mode);
    } else if (YBitmap* colored = mask.GetColoredBitmap(color)) {
        YRect from = source;
        StretchBlt(placed, *colored, &from, 255, mode);
    }
    return placed;
}
