#pragma once
// A system bitmap on Linux: top-down rows in plain memory aligned to 32
// bytes, which the window system puts on screen (XPutImage takes such rows
// as they are). 32-bit bitmaps have rows of width * 4 bytes, the bytes of a
// pixel blue, green, red, alpha; 8-bit bitmaps round their rows up to a
// multiple of four bytes and carry a colour table of 256 entries.
//
// GUI thread only; set-up thread; allocates.
#include <cstddef>
#include <cstdint>

namespace lh::platform {

class SystemBitmap {
public:
    static constexpr size_t kAlignment = 32;
    static constexpr int32_t kColorCount = 256;

    SystemBitmap() = default;
    ~SystemBitmap() { Release(); }
    SystemBitmap(const SystemBitmap&) = delete;
    SystemBitmap& operator=(const SystemBitmap&) = delete;

    // Makes a bitmap of bitsPerPixel 32 or 8 (8 takes colorTable, 256
    // entries 0xAARRGGBB). False when the size is not positive, the depth is
    // another or memory runs out; the bitmap is then empty. The rows hold
    // whatever the memory held.
    bool Create(int32_t width, int32_t height, int32_t bitsPerPixel, const uint32_t* colorTable);
    void Release();

    bool IsCreated() const { return bits_ != nullptr; }
    uint8_t* Bits() const { return bits_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t BitsPerPixel() const { return bitsPerPixel_; }
    // Bytes from one row to the next.
    int32_t RowBytes() const { return rowBytes_; }
    const uint32_t* ColorTable() const { return bitsPerPixel_ == 8 ? colorTable_ : nullptr; }

    // The rectangle painting is limited to (inclusive, as the caller asked
    // it: not cut to the bitmap); the window system clips its copies to it.
    void SetClip(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void GetClip(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const;

private:
    uint8_t* bits_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t bitsPerPixel_ = 0;
    int32_t rowBytes_ = 0;
    int32_t clip_[4] = {0, 0, -1, -1};
    uint32_t colorTable_[kColorCount] = {};
};

}  // namespace lh::platform
