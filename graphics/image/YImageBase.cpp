/*
 * Releases what back-ends hung on an image and cuts blits to fit. The texture record changes hands
 * only by atomic operations, so the destructor and TakeTexture cannot both get the same one.
 * ClipBlit narrows to 32 bits only at its end.
 */
#include "graphics/image/YImageBase.h"

#include <algorithm>
#include <cstdint>
#include <utility>

YImageBase::~YImageBase() {
    for (YImageSlot& slot : slots_) {
        // Objects of a kind other than kOwned are dropped from the slot but not deleted.
        if (slot.key != YImageSlot::kFree && slot.kind == YImageSlot::kOwned) delete slot.object;
        slot = YImageSlot{};
    }
    ReleaseTexture();
}

void YImageBase::ResetSize() {
    width_ = height_ = 0;
    clip_ = YRect{};
}

void YImageBase::SetTexture(YImageBackendObject* texture) {
    // Setting the record already held must not delete it, since it stays attached.
    if (texture == GetTexture()) return;
    delete texture_.exchange(texture, std::memory_order_acq_rel);
}

void YImageBase::ReleaseTexture() { delete texture_.exchange(nullptr, std::memory_order_acq_rel); }

void YImageBase::SwapSize(YImageBase& other) noexcept {
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(clip_, other.clip_);
}

bool YImageBase::ClipBlit(YRect& d, const YImageBase& source, YPoint& origin) const {
    if (d.left > d.right || d.top > d.bottom) return true;
    // 64 bits throughout: rectangles and source points may come from
    // descriptions, and the sums of far-off coordinates must not wrap.
    int64_t left = d.left, top = d.top, right = d.right, bottom = d.bottom;
    int64_t ox = origin.x, oy = origin.y;
    if (left < clip_.left) {
        ox += clip_.left - left;
        left = clip_.left;
    }
    if (top < clip_.top) {
        oy += clip_.top - top;
        top = clip_.top;
    }
    // A negative origin moves the destination instead: left 10 with origin -5 becomes left 15 with
    // origin 0.
    if (ox < 0) {
        left -= ox;
        ox = 0;
    }
    if (oy < 0) {
        top -= oy;
        oy = 0;
    }
    right = std::min<int64_t>(right, clip_.right);
    bottom = std::min<int64_t>(bottom, clip_.bottom);
    // Edges are inclusive: left 10, source width 20 and origin 5 leave 15 columns, so right is at
    // most 24.
    right = std::min<int64_t>(right, left + source.GetWidth() - ox - 1);
    bottom = std::min<int64_t>(bottom, top + source.GetHeight() - oy - 1);
    const auto narrow = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    d = {narrow(left), narrow(top), narrow(right), narrow(bottom)};
    origin = {narrow(ox), narrow(oy)};
    return right < left || bottom < top;
}
