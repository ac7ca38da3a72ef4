/*
 * Makes, shares and releases the surface behind a bitmap. Creating and borrowing both drop the
 * owner's old share and start a new record, so other owners keep the surface they had. TakeSize
 * follows each time and stores the measurements in the owner, where copies take them along with
 * the record.
 */
#include "graphics/image/YGdiBitmap.h"

#include <new>

#include "core/errors/YException.h"

YGdiBitmap::YGdiBitmap(const YGdiBitmap& other)
    : record_(other.record_), width_(other.width_), height_(other.height_), rect_(other.rect_) {
    if (record_ != nullptr) ++record_->references;
}

YGdiBitmap::~YGdiBitmap() { Drop(); }

void YGdiBitmap::Drop() noexcept {
    if (record_ == nullptr) return;
    if (--record_->references == 0) {
        if (record_->owned) delete record_->surface;
        delete record_;
    }
    record_ = nullptr;
    width_ = height_ = 0;
    rect_ = YRect{};
}

bool YGdiBitmap::Create(int32_t width, int32_t height, int32_t bitsPerPixel, const YColor* palette) {
    Drop();
    record_ = new Record;
    // A surface object that cannot be allocated ends as a false result, like a failed creation;
    // the record's own allocation still throws.
    auto* surface = new (std::nothrow) lh::platform::SystemBitmap;
    if (surface != nullptr && surface->Create(width, height, bitsPerPixel, palette)) {
        record_->surface = surface;
    } else {
        delete surface;
    }
    TakeSize();
    return record_->surface != nullptr;
}

bool YGdiBitmap::Create32(int32_t width, int32_t height) { return Create(width, height, 32, nullptr); }

bool YGdiBitmap::CreatePalette(int32_t width, int32_t height, const YColor* palette) {
    return Create(width, height, 8, palette);
}

void YGdiBitmap::Borrow(lh::platform::SystemBitmap* surface) {
    Drop();
    record_ = new Record;
    record_->surface = surface;
    record_->owned = false;
    TakeSize();
}

void YGdiBitmap::TakeSize() {
    width_ = IsCreated() ? record_->surface->Width() : 0;
    height_ = IsCreated() ? record_->surface->Height() : 0;
    // Without a surface this gives (0, 0, -1, -1), the empty rectangle.
    rect_ = {0, 0, width_ - 1, height_ - 1};
}

lh::platform::SystemBitmap& YGdiBitmap::GetSurface() const {
    if (!IsCreated()) throw YException(YString::Literal("Specified GDI object is not initialized."));
    return *record_->surface;
}
