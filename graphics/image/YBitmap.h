#pragma once
// 32-bit images with straight alpha, or palette images of 256 colours with
// one index byte per pixel: loaded images, off-screen drawing surfaces,
// window back buffers, screenshots and cursor images.
//
// Pixels are one block, row by row from the top, with no gap between rows:
// pixel (x, y) is element x + y * width. A palette bitmap keeps its 256
// colours and an index pointer in one block; the indices follow inline, or
// lie in an 8-bit system bitmap (SetSizeDirectPalette).
//
// Every operation that changes the size or the pixels sets the changed
// flag unless it says otherwise. GUI thread; allocates. Allocation failures
// throw std::bad_alloc and leave a bitmap that was being sized freed.
#include <cstdint>

#include "graphics/image/YGeometry.h"
#include "graphics/image/YImageBase.h"

class YStream;
class YGdiBitmap;
class YImageAdjustments;
class YResource;
class YString;

// Sampling filters of the scaled copies and resizes.
enum : int32_t { kFilterNearest = 0, kFilterBilinear = 1, kFilterBicubic = 2 };

class YBitmap : public YImageBase {
public:
    static constexpr int32_t kPaletteSize = 256;

    YBitmap() = default;
    // Copies form and pixels as CopyFrom does; never the system bitmaps,
    // texture, slots, density or clip.
    YBitmap(const YBitmap& other);
    // A bitmap of this size, every pixel opaque white.
    explicit YBitmap(const YSize& size);
    YBitmap& operator=(const YBitmap&) = delete;
    ~YBitmap() override;

    // Meant for a freed bitmap (Assign frees first): takes the source's size,
    // form and pixels into heap memory of its own.
    virtual void CopyFrom(const YBitmap& source);
    // Replaces the system bitmap by a new one holding a copy of the pixels;
    // the bitmap keeps its own memory. Does not set the changed flag.
    virtual void CreateGdiCopy();
    // Replaces the premultiplied system copy (32-bit form): every channel
    // becomes (c * alpha) >> 8. Throws "Could not create system bitmap with
    // alpha." when the system bitmap cannot be made.
    virtual void CreateGdiAlphaCopy();
    virtual void FreeGdiAlphaCopy();

    YBitmap& Assign(const YBitmap& source);
    // Releases system bitmaps, texture and pixels; slots and flags stay.
    void Free();
    // Frees this bitmap and takes over other's size, form and storage
    // (other is left empty); full clip, changed.
    void TakeStorage(YBitmap& other) noexcept;

    // Sizing. SetSize with the current 32-bit size only sets the changed
    // flag; a new size gives opaque white pixels; a size that is not
    // positive leaves the bitmap empty and the flag alone.
    void SetSize(const YSize& size);
    // As SetSize, but new pixels are left as the memory holds them: for
    // readers that write every pixel of a bitmap no one else sees yet.
    void SetSizeUninitialized(const YSize& size);
    // Palette form, palette and indices uninitialised.
    void SetSizePalette(const YSize& size);
    // Pixels in a new 32-bit system bitmap; with the current size nothing
    // happens (not even the changed flag, which no call of it sets).
    void SetSizeDirect(const YSize& size);
    // Palette form whose indices lie in a new 8-bit system bitmap.
    void SetSizeDirectPalette(const YSize& size, const YColor* palette);

    // Frees, then takes the size alone, without pixels: what an image entry
    // reports before it is decoded.
    void SetSizeWithoutPixels(const YSize& size);

    bool IsPalette() const { return palette_ != nullptr; }
    bool IsEmpty() const { return pixels_ == nullptr && palette_ == nullptr; }
    // 32-bit form only (null otherwise).
    YColor* GetPixels() { return pixels_; }
    const YColor* GetPixels() const { return pixels_; }
    YColor GetPixel(int32_t x, int32_t y) const { return pixels_[x + static_cast<int64_t>(y) * width_]; }
    void SetPixel(int32_t x, int32_t y, YColor c) { pixels_[x + static_cast<int64_t>(y) * width_] = c; }
    // Palette form only (null otherwise).
    YColor* GetPalette() const;
    uint8_t* GetIndices() const;
    // The colours the colour operations change: every pixel, or the 256
    // palette entries of the palette form; count 0 when empty.
    YColor* GetColorBlock(int64_t& count);
    const YGdiBitmap* GetSystemBitmap() const { return system_; }
    const YGdiBitmap* GetAlphaCopy() const { return alphaCopy_; }

    // Pixel and clip operations.
    void Fill(YColor color);
    void SetAlpha(uint8_t alpha);
    // Clips the rectangle in place; fills what is left.
    void FillRect(YRect& rect, YColor color);
    // Clips as ClipBlit; copies source rows unchanged. Both 32-bit.
    void CopyRect(YRect& destination, const YBitmap& source, YPoint sourceOrigin);
    void SetClipRect(const YRect& rect);
    // Clamps to the clip rectangle; true when the result is empty.
    bool ClipRect(YRect& rect) const;

    // Sampling (32-bit form); the result is written and returned.
    YColor GetPixelBilinear(YColor& out, float x, float y) const;
    YColor GetPixelBicubic(YColor& out, float x, float y) const;
    // Unblended scaled copy; only the colour's alpha is used, as opacity.
    void StretchCopy(YRect& destination, const YBitmap& source, float sourceLeft, float sourceTop, float sourceRight,
                     float sourceBottom, YColor color, int32_t filter);
    void RotatedCopy(YRect& destination, const YBitmap& source, float sourceLeft, float sourceTop, float sourceRight,
                     float sourceBottom, float angle, YColor color);

    // Resizing; in place operations leave the bitmap as it was when they fail.
    void Resize(const YSize& size, int32_t filter);
    void ResizeFrom(const YBitmap& source, const YSize& size, int32_t filter);
    void HalveFrom(const YBitmap& source);

    // Whole-image transforms.
    void FlipVertical();
    // A palette bitmap is expanded to 32 bits first.
    void RotateClockwise();
    void InvertColors();
    void InvertBrightness();
    void BleedColors();
    // Does not set the changed flag.
    void OverlayVLine(int32_t x, int32_t y0, int32_t y1, YColor color);

    // Adjustments (both forms; palette bitmaps through their 256 colours).
    void ApplyAdjustments(const YImageAdjustments& adjustments);
    void AdjustBrightnessContrast(double contrast, double brightness);
    void AdjustHSV(double hue, double saturation, double value);
    void ScaleSaturation(int32_t offset, float factor);

    // Image files. Every reader decodes into a bitmap of its own and takes
    // it over only when the whole image was read: a failed read leaves this
    // bitmap as it was.
    void ReadPNG(YStream& stream);
    void WritePNG(YStream& stream) const;
    void LoadPNG(const YString& path);
    void SavePNG(const YString& path) const;
    void ReadJPEG(YStream& stream);
    void ReadTGA(YStream& stream);
    void LoadTGAResource(YResource& resource);
    // Palette form becomes 32-bit; a 32-bit bitmap is left alone.
    void ExpandPalette();
    // Film strips of frames of rowsPerFrame rows stacked vertically.
    void DecodeFrameDeltas(int32_t rowsPerFrame);
    void ReadFrameAlphaDeltas(int32_t rowsPerFrame, YStream& stream);

    // The software drawer's current point of its line drawing.
    struct LinePoint {
        int32_t x = 0;
        int32_t y = 0;
        double fx = 0.0;
        double fy = 0.0;
    };
    LinePoint& GetLinePoint() { return linePoint_; }

private:
    struct PaletteBlock;
    void Size32(const YSize& size, bool fillWhite);
    // Allocates the palette block with its inline indices (when inlineIndices).
    void AllocatePaletteBlock(const YSize& size, bool inlineIndices);

    YColor* pixels_ = nullptr;         // 32-bit form
    PaletteBlock* palette_ = nullptr;  // palette form
    bool pixelsInSystem_ = false;      // pixels_ is the system bitmap's memory
    YGdiBitmap* system_ = nullptr;
    YGdiBitmap* alphaCopy_ = nullptr;
    LinePoint linePoint_;
};
