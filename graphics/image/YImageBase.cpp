#include "graphics/image/YImageBase.h"

#include <utility>

YImageBase::~YImageBase() {
    for (YImageSlot& slot : slots_) {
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
    if (texture == texture_) return;
    ReleaseTexture();
    texture_ = texture;
}

void YImageBase::ReleaseTexture() {
    delete texture_;
    texture_ = nullptr;
}

void YImageBase::SwapSize(YImageBase& other) noexcept {
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(clip_, other.clip_);
}
