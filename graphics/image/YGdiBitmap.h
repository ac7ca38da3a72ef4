#pragma once
// The system bitmap a YBitmap may own: on Linux plain aligned memory behind
// the platform's surface type, which the window system puts on screen. A
// bitmap made with direct access has its pixels (or its palette indices) in
// this memory.
//
// Owners share one counted handle record: copies of an owner add a
// reference, and the last owner to go releases the surface when the record
// owns it (a borrowed surface is never released). Device contexts have no
// Linux use (the X11 window system copies a surface's rows to the screen
// itself), so only the bitmap owner is here.
//
// GUI thread only: the counts are plain.
#include <cstdint>

#include "graphics/image/YGeometry.h"
#include "platform/SystemBitmap.h"

class YGdiBitmap {
public:
    YGdiBitmap() = default;
    // Shares other's record.
    YGdiBitmap(const YGdiBitmap& other);
    YGdiBitmap& operator=(const YGdiBitmap&) = delete;
    // Drops this owner's reference; never throws.
    ~YGdiBitmap();

    // A new owned record with a 32-bit surface, or an 8-bit one with a
    // colour table of 256 entries. When the system cannot make the surface
    // the record holds none and false comes back.
    bool Create32(int32_t width, int32_t height);
    bool CreatePalette(int32_t width, int32_t height, const YColor* palette);
    // A record that borrows a surface someone else keeps and releases.
    void Borrow(lh::platform::SystemBitmap* surface);

    bool IsCreated() const { return record_ != nullptr && record_->surface != nullptr; }
    // The surface; throws "Specified GDI object is not initialized." when
    // there is none (no record, or a creation that failed).
    lh::platform::SystemBitmap& GetSurface() const;
    uint8_t* GetBits() const { return IsCreated() ? record_->surface->Bits() : nullptr; }
    int32_t GetRowBytes() const { return IsCreated() ? record_->surface->RowBytes() : 0; }
    const YColor* GetColorTable() const { return IsCreated() ? record_->surface->ColorTable() : nullptr; }
    // The size read back from the surface when it was made, and the
    // rectangle (0, 0, width - 1, height - 1).
    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    const YRect& GetRect() const { return rect_; }
    int32_t GetReferenceCount() const { return record_ != nullptr ? record_->references : 0; }

private:
    struct Record {
        lh::platform::SystemBitmap* surface = nullptr;
        bool owned = true;
        int32_t references = 1;
    };
    void Drop() noexcept;
    bool Create(int32_t width, int32_t height, int32_t bitsPerPixel, const YColor* palette);
    void TakeSize();

    Record* record_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    YRect rect_;
};
