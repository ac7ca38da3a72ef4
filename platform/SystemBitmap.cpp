/*
 * Allocates and frees the rows of a bitmap and keeps its measures and clip rectangle in step with
 * them. Create releases the old rows first, so a failed call leaves the bitmap empty, and a
 * successful one opens the clip to the full size.
 */
#include "platform/SystemBitmap.h"

#include <cstring>

#include "platform/AlignedMemory.h"

namespace lh::platform {

bool SystemBitmap::Create(int32_t width, int32_t height, int32_t bitsPerPixel, const uint32_t* colorTable) {
    Release();
    if (width <= 0 || height <= 0 || (bitsPerPixel != 32 && bitsPerPixel != 8)) return false;
    // 8-bit rows are padded to whole 32-bit words, as the screen wants them.
    const int64_t rowBytes = bitsPerPixel == 32 ? int64_t(width) * 4 : (int64_t(width) + 3) & ~int64_t(3);
    // The 64-bit sum lets a too wide row be caught before it is narrowed. A width of 5 gives 20
    // bytes at 32 bits and 8 at 8 bits.
    if (rowBytes > INT32_MAX) return false;
    void* bits = AlignedAllocate(static_cast<size_t>(rowBytes) * static_cast<size_t>(height), kAlignment);
    if (bits == nullptr) return false;
    bits_ = static_cast<uint8_t*>(bits);
    width_ = width;
    height_ = height;
    bitsPerPixel_ = bitsPerPixel;
    rowBytes_ = static_cast<int32_t>(rowBytes);
    if (bitsPerPixel == 8 && colorTable != nullptr) std::memcpy(colorTable_, colorTable, sizeof(colorTable_));
    SetClip(0, 0, width - 1, height - 1);
    return true;
}

void SystemBitmap::Release() {
    AlignedFree(bits_);
    bits_ = nullptr;
    width_ = height_ = bitsPerPixel_ = rowBytes_ = 0;
    // The edges are inclusive, so -1 makes the clip empty; 0 would still cover one pixel.
    SetClip(0, 0, -1, -1);
}

void SystemBitmap::SetClip(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    clip_[0] = left;
    clip_[1] = top;
    clip_[2] = right;
    clip_[3] = bottom;
}

void SystemBitmap::GetClip(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const {
    left = clip_[0];
    top = clip_[1];
    right = clip_[2];
    bottom = clip_[3];
}

}  // namespace lh::platform
