#pragma once
// 8-bit coverage images: glyph and text masks, anti-aliased shape masks and
// the style's mask images. Bytes row by row from the top, no gap between
// rows; 0 no coverage, 255 full.
//
// GUI thread; allocates.
#include <cstdint>

#include "graphics/image/YGeometry.h"
#include "graphics/image/YImageBase.h"

class YBitmap;
class YStream;

class YAlphaMask : public YImageBase {
public:
    // One run of covered pixels in a row (inclusive columns).
    struct Span {
        int32_t row;
        int32_t first;
        int32_t last;
    };
    // A "MASK" stream's header: magic, width, height and two reserved words.
    static constexpr int32_t kStreamMagic = 0x4B53414D;
    static constexpr int32_t kStreamHeaderSize = 20;

    YAlphaMask() = default;
    ~YAlphaMask() override;

    // Uninitialised bytes of this size; the changed flag is not touched.
    void SetSize(const YSize& size);
    // Writes value into every byte and drops the derived data.
    void Fill(uint8_t value);
    void Free();

    uint8_t* GetBytes() { return bytes_; }
    const uint8_t* GetBytes() const { return bytes_; }
    uint8_t GetByte(int32_t x, int32_t y) const { return bytes_[x + static_cast<int64_t>(y) * width_]; }

    // The mask in one colour: each pixel the colour's red, green and blue
    // with alpha ((colour alpha + 1) * coverage) >> 8. Cached for the last
    // colour asked; the mask owns the result.
    YBitmap* GetColoredBitmap(YColor color);
    // Writes (does not blend) the coverage of a filled disc.
    void FillCircle(YPoint centre, int32_t radius, uint8_t opacity);
    // Writes (does not blend) the coverage of a filled rectangle with
    // anti-aliased quarter-circle corners; the radius is limited to half
    // the rectangle. Bytes outside the clip rectangle stay.
    void FillRoundRectangle(const YRect& rect, int32_t radius, uint8_t opacity);

    // Scaled copies and resizing; filters as YBitmap's (bicubic is treated
    // as bilinear).
    void StretchCopy(YRect& destination, const YAlphaMask& source, float sourceLeft, float sourceTop, float sourceRight,
                     float sourceBottom, uint8_t opacity, int32_t filter);
    void CopyResized(const YAlphaMask& source, const YSize& size, int32_t filter);
    void Resize(const YSize& size, int32_t filter);

    // Reads a "MASK" stream from the stream's position. A wrong magic, a
    // size out of range or short data throw, and the mask keeps what it had.
    void ReadStream(YStream& stream);
    // The same from a block, inflating it first when compressed (a block
    // that does not inflate is read as it is).
    void Load(const void* data, int32_t size, bool compressed);

    // Saturating addition of source into this mask inside rect (cut to the
    // clip rectangle and to what the source covers), reading the source
    // from (offsetX, offsetY): each byte grows by (s * (alpha + 1)) >> 8,
    // s being the source byte or 255 minus it with invert. A source with a
    // span list adds only its spans (unless inverted).
    void AddMask(YRect rect, const YAlphaMask& source, int32_t offsetX, int32_t offsetY, uint8_t alpha, bool invert);
    // The mask turned by a quarter turn into target (height x width):
    // left, counter-clockwise, (x, y) to (y, width - 1 - x); right,
    // clockwise, (x, y) to (height - 1 - y, x).
    void RotateLeftInto(YAlphaMask& target) const;
    void RotateRightInto(YAlphaMask& target) const;

    void SetSpans(const Span* spans, int32_t count);
    const Span* GetSpans() const { return spans_; }
    int32_t GetSpanCount() const { return spanCount_; }

private:
    void ReleaseDerived();
    void TakeBytes(YAlphaMask& other) noexcept;

    uint8_t* derived_ = nullptr;
    YBitmap* colored_ = nullptr;
    YColor coloredKey_ = 0xFFFFFFFF;
    uint8_t* bytes_ = nullptr;
    Span* spans_ = nullptr;
    int32_t spanCount_ = 0;
};
