/*
 * Manages the storage of a colour bitmap and the simple operations on it. Pixels are either 32-bit
 * colours, in memory of the bitmap's own or inside a system bitmap, or byte indices into a
 * palette. pixels_ and palette_ are not set together, and pixelsInSystem_ says who owns pixels_.
 * Free returns to the empty state from each form, and the sizing methods call it before they build
 * new storage. FillRect and CopyRect work on 32-bit pixels alone, so a palette bitmap has to pass
 * through ExpandPalette first.
 */
#include "graphics/image/YBitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "core/errors/YException.h"
#include "graphics/image/YGdiBitmap.h"
#include "platform/AlignedMemory.h"

// The palette form's block: 256 colours, the index pointer, then (when the
// indices are inline) width * height index bytes.
struct YBitmap::PaletteBlock {
    YColor colors[kPaletteSize];
    uint8_t* indices;
    // The indices start right behind the struct in the same allocation, so freeing the block frees
    // them too.
    uint8_t* InlineIndices() { return reinterpret_cast<uint8_t*>(this) + sizeof(PaletteBlock); }
};
// 256 * 4 + 8 = 1032, which holds only with 8-byte pointers.
static_assert(sizeof(YColor) * YBitmap::kPaletteSize + sizeof(uint8_t*) == 1032);

namespace {

size_t PixelCount(const YSize& size) { return static_cast<size_t>(size.width) * static_cast<size_t>(size.height); }

// Turns a null result into an exception, so callers use the block unchecked. It must be released
// with AlignedFree, not delete.
void* AllocateOrThrow(size_t bytes) {
    void* block = lh::platform::AlignedAllocate(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

[[noreturn]] void ThrowSystemBitmap(const char* message) { throw YException(YString::Literal(message)); }

}  // namespace

YBitmap::YBitmap(const YBitmap& other) : YImageBase() { CopyFrom(other); }

YBitmap::YBitmap(const YSize& size) { SetSize(size); }

YBitmap::~YBitmap() { Free(); }

YColor* YBitmap::GetPalette() const { return palette_ != nullptr ? palette_->colors : nullptr; }

uint8_t* YBitmap::GetIndices() const { return palette_ != nullptr ? palette_->indices : nullptr; }

// Lets Fill and SetAlpha serve both forms: for a palette they change 256 entries and leave the
// indices alone. Without storage the count is 0 and the pointer null.
YColor* YBitmap::GetColorBlock(int64_t& count) {
    if (palette_ != nullptr) {
        count = kPaletteSize;
        return palette_->colors;
    }
    count = pixels_ != nullptr ? static_cast<int64_t>(width_) * height_ : 0;
    return pixels_;
}

void YBitmap::Free() {
    FreeGdiAlphaCopy();
    if (system_ != nullptr) {
        delete system_;
        system_ = nullptr;
        // These pixels went with the system bitmap, so the pointer must be null before AlignedFree
        // below sees it.
        if (pixelsInSystem_) pixels_ = nullptr;
    }
    pixelsInSystem_ = false;
    lh::platform::AlignedFree(palette_);
    palette_ = nullptr;
    ReleaseTexture();
    lh::platform::AlignedFree(pixels_);
    pixels_ = nullptr;
    ResetSize();
}

// The colours are left uninitialised. Without inline indices the caller has to set the index
// pointer itself.
void YBitmap::AllocatePaletteBlock(const YSize& size, bool inlineIndices) {
    const size_t bytes = sizeof(PaletteBlock) + (inlineIndices ? PixelCount(size) : 0);
    palette_ = static_cast<PaletteBlock*>(AllocateOrThrow(bytes));
    palette_->indices = inlineIndices ? palette_->InlineIndices() : nullptr;
}

// Overwrites the storage pointers without freeing them, so it may run only on an empty bitmap: in
// the copy constructor or after Free. The copy owns its memory even where the source's pixels lie
// in a system bitmap; system bitmaps are not copied.
void YBitmap::CopyFrom(const YBitmap& source) {
    const YSize size = source.GetSize();
    if (source.palette_ != nullptr) {
        AllocatePaletteBlock(size, true);
        std::memcpy(palette_->colors, source.palette_->colors, sizeof(palette_->colors));
        std::memcpy(palette_->indices, source.palette_->indices, PixelCount(size));
    } else if (source.pixels_ != nullptr) {
        pixels_ = static_cast<YColor*>(AllocateOrThrow(PixelCount(size) * sizeof(YColor)));
        std::memcpy(pixels_, source.pixels_, PixelCount(size) * sizeof(YColor));
    }
    width_ = size.width;
    height_ = size.height;
    SetFullClip();
    MarkChanged();
}

YBitmap& YBitmap::Assign(const YBitmap& source) {
    // Free would otherwise destroy the source before it is copied.
    if (&source == this) return *this;
    Free();
    CopyFrom(source);
    return *this;
}

// After Free this bitmap holds nothing, so the swaps leave other empty. pixels_, pixelsInSystem_
// and system_ must travel together, or a later Free would release pixels the wrong way.
void YBitmap::TakeStorage(YBitmap& other) noexcept {
    if (&other == this) return;
    Free();
    std::swap(pixels_, other.pixels_);
    std::swap(palette_, other.palette_);
    std::swap(pixelsInSystem_, other.pixelsInSystem_);
    std::swap(system_, other.system_);
    std::swap(alphaCopy_, other.alphaCopy_);
    SwapSize(other);
    other.ResetSize();
    SetFullClip();
    MarkChanged();
}

void YBitmap::SetSize(const YSize& size) { Size32(size, true); }

void YBitmap::SetSizeUninitialized(const YSize& size) { Size32(size, false); }

void YBitmap::Size32(const YSize& size, bool fillWhite) {
    // A 32-bit bitmap of the same size keeps its storage and its old pixels, even with fillWhite.
    if (palette_ == nullptr && pixels_ != nullptr && size == GetSize()) {
        MarkChanged();
        return;
    }
    Free();
    if (size.width <= 0 || size.height <= 0) return;
    const size_t bytes = PixelCount(size) * sizeof(YColor);
    pixels_ = static_cast<YColor*>(AllocateOrThrow(bytes));
    if (fillWhite) std::memset(pixels_, 0xFF, bytes);
    width_ = size.width;
    height_ = size.height;
    SetFullClip();
    MarkChanged();
}

// Gives a size with no storage behind it, so GetColorBlock reports no colours and the pixel
// operations return early.
void YBitmap::SetSizeWithoutPixels(const YSize& size) {
    Free();
    width_ = size.width;
    height_ = size.height;
}

// A new block has neither its colours nor its indices initialised; the caller fills both. At an
// unchanged size the old ones stay.
void YBitmap::SetSizePalette(const YSize& size) {
    if (palette_ != nullptr && size == GetSize()) {
        MarkChanged();
        return;
    }
    Free();
    if (size.width < 1 || size.height < 1) return;
    AllocatePaletteBlock(size, true);
    width_ = size.width;
    height_ = size.height;
    SetFullClip();
    MarkChanged();
}

void YBitmap::SetSizeDirect(const YSize& size) {
    if (palette_ == nullptr && size == GetSize()) return;
    Free();
    if (size.width <= 0 || size.height <= 0) return;
    auto* system = new YGdiBitmap;
    if (!system->Create32(size.width, size.height)) {
        delete system;
        ThrowSystemBitmap("Could not create system bitmap with direct access.");
    }
    system_ = system;
    // The pixels are the system bitmap's own bits, so what is written through pixels_ shows there
    // without a copy. The flag below keeps Free from releasing them separately.
    pixels_ = reinterpret_cast<YColor*>(system->GetBits());
    pixelsInSystem_ = true;
    width_ = size.width;
    height_ = size.height;
    SetFullClip();
}

// palette must not point into this bitmap's own palette, since Free releases that before the
// colours are read.
void YBitmap::SetSizeDirectPalette(const YSize& size, const YColor* palette) {
    if (palette_ != nullptr && size == GetSize()) {
        MarkChanged();
        return;
    }
    Free();
    if (size.width < 1 || size.height < 1) return;
    AllocatePaletteBlock(size, false);
    std::memset(palette_->colors, 0xFF, sizeof(palette_->colors));
    width_ = size.width;
    height_ = size.height;
    auto* system = new (std::nothrow) YGdiBitmap;
    if (system == nullptr || !system->CreatePalette(size.width, size.height, palette)) {
        delete system;
        // Drops the palette block and the size set above, so the exception leaves an empty bitmap.
        Free();
        ThrowSystemBitmap("Could not create system bitmap with direct access.");
    }
    system_ = system;
    palette_->indices = system->GetBits();
    std::memcpy(palette_->colors, palette, sizeof(palette_->colors));
    SetFullClip();
    MarkChanged();
}

void YBitmap::CreateGdiCopy() {
    // The system bitmap of a direct-access bitmap holds the pixels
    // themselves: they move to memory of the bitmap's own first.
    if (pixelsInSystem_) {
        // Allocated before any member changes, so a failure leaves the bitmap whole. Without the
        // move, deleting system_ below would take the pixels along.
        auto* own = static_cast<YColor*>(AllocateOrThrow(PixelCount(GetSize()) * sizeof(YColor)));
        std::memcpy(own, pixels_, PixelCount(GetSize()) * sizeof(YColor));
        pixels_ = own;
        pixelsInSystem_ = false;
    } else if (palette_ != nullptr && system_ != nullptr && palette_->indices == system_->GetBits()) {
        return;  // the indices already are the system bitmap's
    }
    delete system_;
    system_ = nullptr;
    if (width_ <= 0 || height_ <= 0) return;
    auto* system = new YGdiBitmap;
    if (palette_ != nullptr) {
        // The section's rows are padded to four bytes; the indices' are not.
        if (system->CreatePalette(width_, height_, palette_->colors)) {
            // Copied row by row because the strides differ: at width 5 a section row takes 8 bytes
            // and an index row 5.
            for (int32_t y = 0; y < height_; ++y) {
                std::memcpy(system->GetBits() + static_cast<int64_t>(y) * system->GetRowBytes(),
                            palette_->indices + static_cast<int64_t>(y) * width_, static_cast<size_t>(width_));
            }
        }
    } else if (system->Create32(width_, height_)) {
        // One copy is enough here, as rows of four-byte pixels need no padding.
        std::memcpy(system->GetBits(), pixels_, PixelCount(GetSize()) * sizeof(YColor));
    }
    system_ = system;
}

// Makes a snapshot with the colours multiplied by their alpha; later changes to the pixels do not
// reach it. The old copy is freed first, so after an exception there is none. A palette bitmap has
// no pixels_ and throws.
void YBitmap::CreateGdiAlphaCopy() {
    FreeGdiAlphaCopy();
    if (pixels_ == nullptr) ThrowSystemBitmap("Could not create system bitmap with alpha.");
    auto* copy = new YGdiBitmap;
    if (!copy->Create32(width_, height_)) {
        delete copy;
        ThrowSystemBitmap("Could not create system bitmap with alpha.");
    }
    auto* out = reinterpret_cast<YColor*>(copy->GetBits());
    const size_t count = PixelCount(GetSize());
    for (size_t i = 0; i < count; ++i) {
        const YColor c = pixels_[i];
        const uint32_t a = AlphaOf(c);
        // Red 200 at alpha 128 becomes (200 * 128) >> 8 = 100.
        out[i] = MakeColor(a, (RedOf(c) * a) >> 8, (GreenOf(c) * a) >> 8, (BlueOf(c) * a) >> 8);
    }
    alphaCopy_ = copy;
}

void YBitmap::FreeGdiAlphaCopy() {
    delete alphaCopy_;
    alphaCopy_ = nullptr;
}

void YBitmap::Fill(YColor color) {
    int64_t count;
    YColor* colors = GetColorBlock(count);
    std::fill(colors, colors + count, color);
    MarkChanged();
}

void YBitmap::SetAlpha(uint8_t alpha) {
    int64_t count;
    YColor* colors = GetColorBlock(count);
    const YColor a = static_cast<YColor>(alpha) << 24;
    for (int64_t i = 0; i < count; ++i) colors[i] = (colors[i] & 0x00FFFFFF) | a;
    MarkChanged();
}

// Cuts the caller's rectangle in place and returns true when nothing is left. Edges are inclusive,
// so right and bottom are the last column and row.
bool YBitmap::ClipRect(YRect& rect) const {
    rect.left = std::max(rect.left, clip_.left);
    rect.top = std::max(rect.top, clip_.top);
    rect.right = std::min(rect.right, clip_.right);
    rect.bottom = std::min(rect.bottom, clip_.bottom);
    return rect.IsEmpty();
}

void YBitmap::SetClipRect(const YRect& rect) {
    clip_ = {std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, width_ - 1),
             std::min(rect.bottom, height_ - 1)};
    // CreateGdiCopy stores its system bitmap even when creating it failed, so a non-null pointer
    // alone is not enough.
    if (system_ != nullptr && system_->IsCreated()) {
        system_->GetSurface().SetClip(rect.left, rect.top, rect.right, rect.bottom);
    }
}

void YBitmap::FillRect(YRect& rect, YColor color) {
    // The clipping comes first, so the caller's rectangle is cut even if there are no pixels to
    // fill.
    if (ClipRect(rect) || pixels_ == nullptr) return;
    const int32_t count = rect.Width();
    for (int32_t y = rect.top; y <= rect.bottom; ++y) {
        YColor* row = pixels_ + static_cast<int64_t>(y) * width_ + rect.left;
        std::fill(row, row + count, color);
    }
    MarkChanged();
}

void YBitmap::CopyRect(YRect& destination, const YBitmap& source, YPoint origin) {
    if (ClipBlit(destination, source, origin) || pixels_ == nullptr || source.pixels_ == nullptr) return;
    const size_t bytes = static_cast<size_t>(destination.Width()) * sizeof(YColor);
    for (int32_t y = destination.top; y <= destination.bottom; ++y) {
        const YColor* from =
            source.pixels_ + static_cast<int64_t>(origin.y + (y - destination.top)) * source.width_ + origin.x;
        // memmove: a bitmap may copy a part of itself onto an overlapping one.
        std::memmove(pixels_ + static_cast<int64_t>(y) * width_ + destination.left, from, bytes);
    }
    MarkChanged();
}

// The colours are looked up into a second bitmap while the palette still exists; TakeStorage then
// frees the palette and moves the pixels in.
void YBitmap::ExpandPalette() {
    if (palette_ == nullptr) return;
    YBitmap expanded(GetSize());
    const size_t count = PixelCount(GetSize());
    // An index is one byte, so it cannot reach past the 256 colours.
    for (size_t k = 0; k < count; ++k) expanded.pixels_[k] = palette_->colors[palette_->indices[k]];
    TakeStorage(expanded);
}
