/*
 * Holds the shared behaviour of drawers that may wrap an inner one. Requests for standard
 * resources, metrics, scaling and state pass down the chain, and the last drawer answers with
 * null, zero or the value unchanged. Overloads taking fractional or const rectangles hand over to
 * the integer or pointer forms. Text is placed by the summed offsets of the chain, sometimes with
 * a halo beneath it. The clip guard saves a drawer's clip before narrowing it, so that it can be
 * put back.
 */
#include "graphics/draw/YDrawer.h"

#include "graphics/image/YPixelMath.h"
#include "graphics/text/YFont.h"

namespace {

// Text lines this tall and taller get a halo on drawers that ask for one.
constexpr int32_t kHaloMinimumLineHeight = 11;

// Drawer chains are a few levels deep (a control drawer over a window's
// drawer, perhaps an editor's offset drawer on top); the cap only keeps a
// mistaken cycle from hanging the paint.
constexpr int32_t kMaxDrawerChain = 64;

uint8_t ScaledAlpha(uint32_t alpha, float factor) {
    const float a = static_cast<float>(alpha) * factor;
    // Written as a negated test so that NaN also gives 0; converting NaN or an out-of-range float
    // to uint8_t is undefined. 200 by 0.5 gives 100, 200 by 2 gives 255.
    if (!(a > 0.0f)) return 0;
    if (a >= 255.0f) return 255;
    return static_cast<uint8_t>(a);
}

YColor WithAlpha(YColor color, uint8_t alpha) { return (color & 0x00FFFFFFu) | (static_cast<YColor>(alpha) << 24); }

}  // namespace

// The position is ignored: the curve has one colour along its whole length.
YColor& YGraphColors::GetCurveColor(YColor& out, float) const {
    out = curve_;
    return out;
}

YColor& YGraphColors::GetBaseColor(YColor& out, double) const {
    out = base_;
    return out;
}

// Changes the stored colours, so calls add up: an alpha of 200 scaled twice by 0.5 ends at 50.
void YGraphColors::ScaleAlpha(float factor) {
    curve_ = WithAlpha(curve_, ScaledAlpha(AlphaOf(curve_), factor));
    base_ = WithAlpha(base_, ScaledAlpha(AlphaOf(base_), factor));
}

YDrawer::~YDrawer() = default;

YAlphaMask* YDrawer::GetStdIcon(int32_t index) { return inner_ ? inner_->GetStdIcon(index) : nullptr; }

YBitmap* YDrawer::GetStdBitmap(int32_t index) { return inner_ ? inner_->GetStdBitmap(index) : nullptr; }

YFont* YDrawer::GetStdFont(int32_t index) { return inner_ ? inner_->GetStdFont(index) : nullptr; }

YColor& YDrawer::GetStdColor(YColor& out, int32_t index) {
    if (inner_) return inner_->GetStdColor(out, index);
    out = 0;
    return out;
}

YColor& YDrawer::AdjustColor(YColor& out, YColor color) {
    if (inner_) return inner_->AdjustColor(out, color);
    out = 0;
    return out;
}

int32_t YDrawer::GetStdMetric(int32_t index) { return inner_ ? inner_->GetStdMetric(index) : 0; }

int32_t YDrawer::ScaleX(int32_t value) { return inner_ ? inner_->ScaleX(value) : value; }

int32_t YDrawer::ScaleY(int32_t value) { return inner_ ? inner_->ScaleY(value) : value; }

uint8_t& YDrawer::GetState(uint8_t& out) {
    if (inner_) return inner_->GetState(out);
    out = 0;
    return out;
}

void YDrawer::SetState(uint8_t state) {
    if (inner_) inner_->SetState(state);
}

void YDrawer::StretchBlt(const YDRect& destination, YBitmap& source, YRect* sourceRect, uint8_t alpha,
                         YBlendMode mode) {
    // Each edge is rounded by itself, so the size can change: 0.4 to 2.6 becomes 0 to 3.
    const YRect rounded{RoundToInt(destination.left), RoundToInt(destination.top), RoundToInt(destination.right),
                        RoundToInt(destination.bottom)};
    StretchBlt(rounded, source, sourceRect, alpha, mode);
}

void YDrawer::AlphaMask(const YRect& destination, YAlphaMask& mask, YPoint maskPosition, YColor color,
                        YBlendMode mode) {
    YRect copy = destination;
    AlphaMask(&copy, mask, maskPosition, color, mode);
}

void YDrawer::BitBlt(const YRect& destination, YBitmap& source, YPoint sourcePosition, uint8_t alpha, YBlendMode mode) {
    YRect copy = destination;
    BitBlt(&copy, source, sourcePosition, alpha, mode);
}

// Adds up the offsets from this drawer inwards: (10, 5) over (2, 3) gives (12, 8).
YPoint YDrawer::GetOriginOffset() const {
    YPoint sum;
    const YDrawer* d = this;
    for (int32_t depth = 0; d != nullptr && depth < kMaxDrawerChain; ++depth, d = d->inner_) {
        sum.x += d->offset_.x;
        sum.y += d->offset_.y;
    }
    return sum;
}

void YDrawer::AlignedTextOut(YDrawer& drawer, YFont* font, const YRect& rect, const YString& text, uint8_t flags,
                             YColor color, YBlendMode mode) {
    GuardedCall("YDrawer::AlignedTextOut", [&] {
        if (AlphaOf(color) == 0 || font == nullptr || font->GetFace() == nullptr) return;
        const YPoint origin = drawer.GetOriginOffset();
        const YRect placed{rect.left + origin.x, rect.top + origin.y, rect.right + origin.x, rect.bottom + origin.y};
        // Fixed point with 8 fraction bits: alpha 255 at strength 128 gives 32768, a halo alpha of
        // 128. Below 256 the alpha would be 0, so the halo is skipped.
        const uint32_t halo = (AlphaOf(color) + 1) * drawer.GetTextHaloStrength();
        if (font->GetFace()->GetLineHeight() >= kHaloMinimumLineHeight && halo >= 256) {
            // The halo lies one pixel right and down in the inverted colour, and is drawn first so
            // that the text covers it.
            YRect shifted{placed.left + 1, placed.top + 1, placed.right + 1, placed.bottom + 1};
            const YColor inverted =
                MakeColor((halo >> 8) & 255, 255 - RedOf(color), 255 - GreenOf(color), 255 - BlueOf(color));
            drawer.AlignedTextOut(font, &shifted, text, flags, inverted, mode);
        }
        YRect copy = placed;
        drawer.AlignedTextOut(font, &copy, text, flags, color, mode);
    });
}

YDrawerClipGuard::YDrawerClipGuard(YDrawer& drawer, const YRect& rect, bool intersect) : drawer_(drawer) {
    // Must come before Set, which intersects with saved_.
    drawer_.GetClipRect(saved_);
    Set(rect, intersect);
}

// Intersects with the clip saved at construction, not with the last one set, so a second call can
// widen the area again. An empty result leaves the drawer's clip as it was and only sets empty_.
void YDrawerClipGuard::Set(const YRect& rect, bool intersect) {
    const YRect wanted = intersect ? IntersectRects(rect, saved_) : rect;
    empty_ = wanted.IsEmpty();
    if (empty_) return;
    drawer_.SetClipRect(wanted);
    restore_ = true;
}

void YDrawerClipGuard::Restore() noexcept {
    if (!restore_) return;
    // Cleared first, so a second Restore does nothing unless Set has changed the clip again.
    restore_ = false;
    GuardedCall("YDrawerClipGuard::Restore", [&] { drawer_.SetClipRect(saved_); });
}
