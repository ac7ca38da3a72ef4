/*
 * Builds, draws, scales and loads images of one coverage byte per pixel. The bytes, the size and
 * the clip rectangle belong together, and SetSize and TakeBytes are where a new buffer and its
 * size are installed. Copying, resizing and stream reading prepare a local mask first and then
 * move its buffer in with TakeBytes, so an exception on the way leaves the target as it was. The
 * drawing methods overwrite bytes inside the inclusive clip rectangle. The span list and the
 * coloured bitmap are extra data hung on the bytes, and replacing the buffer drops them.
 */
#include "graphics/image/YAlphaMask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/errors/YException.h"
#include "core/text/YStream.h"
#include "graphics/image/ImageLimits.h"
#include "graphics/image/YBitmap.h"
#include "graphics/image/YPixelMath.h"
#include "io/streams/YMemoryStream.h"
#include "io/streams/YZlibStream.h"

namespace {

uint8_t* AllocateBytes(int32_t width, int32_t height) {
    // Both factors are widened before the multiplication, so the product is not formed in 32-bit
    // int.
    return new uint8_t[static_cast<size_t>(width) * static_cast<size_t>(height)];
}

[[noreturn]] void ThrowInvalidMask() { throw YException(YString::Literal("Alphamask stream content is invalid.")); }

int32_t ReadInt32(YStream& stream) {
    uint8_t b[4];
    if (stream.Read(b, 4) != 4) ThrowReadError();
    // The lowest byte comes first: 01 02 00 00 gives 1 + 2 * 256 = 513. The unsigned casts keep a
    // top byte of 128 or more from being shifted into the sign bit of an int.
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

}  // namespace

YAlphaMask::~YAlphaMask() { Free(); }

// Leaves the bytes and the size alone. Each pointer is nulled after its delete, so a second call
// does nothing.
void YAlphaMask::ReleaseDerived() {
    delete[] derived_;
    derived_ = nullptr;
    delete[] spans_;
    spans_ = nullptr;
    spanCount_ = 0;
    delete colored_;
    colored_ = nullptr;
}

void YAlphaMask::Free() {
    delete[] bytes_;
    bytes_ = nullptr;
    ReleaseDerived();
    ReleaseTexture();
    ResetSize();
}

// The old content goes even when the size stays the same. The size is stored only after the
// allocation succeeded, so a failing new leaves a freed mask and not a size without bytes.
void YAlphaMask::SetSize(const YSize& size) {
    Free();
    if (size.width <= 0 || size.height <= 0) return;
    bytes_ = AllocateBytes(size.width, size.height);
    width_ = size.width;
    height_ = size.height;
    SetFullClip();
}

void YAlphaMask::Fill(uint8_t value) {
    if (bytes_ != nullptr) std::memset(bytes_, value, static_cast<size_t>(width_) * static_cast<size_t>(height_));
    ReleaseDerived();
}

// other must be a different mask, because Free runs before other.bytes_ is read. Only the buffer
// and the size move; spans and the coloured bitmap of other stay with it.
void YAlphaMask::TakeBytes(YAlphaMask& other) noexcept {
    Free();
    bytes_ = other.bytes_;
    other.bytes_ = nullptr;
    SwapSize(other);
    other.ResetSize();
    SetFullClip();
}

// Keeps a copy, so the caller's array may go afterwards. It must not be this mask's own list,
// which is deleted before the copying. A count of zero or less removes the list, and AddMask then
// adds whole rows of this mask again.
void YAlphaMask::SetSpans(const Span* spans, int32_t count) {
    delete[] spans_;
    spans_ = nullptr;
    spanCount_ = 0;
    if (count <= 0) return;
    spans_ = new Span[static_cast<size_t>(count)];
    std::copy(spans, spans + count, spans_);
    spanCount_ = count;
}

// The returned pointer lasts until another colour is asked for or the derived data is released, so
// callers must not keep it across such calls.
YBitmap* YAlphaMask::GetColoredBitmap(YColor color) {
    if (colored_ != nullptr && coloredKey_ == color) return colored_;
    auto* bitmap = new YBitmap(GetSize());
    if (!bitmap->IsEmpty()) {
        YColor* pixels = bitmap->GetPixels();
        // One is added so that alpha 255 multiplies by 256 and the shift gives the coverage back
        // unchanged. With alpha 127, coverage 255 becomes (128 * 255) >> 8 = 127.
        const uint32_t alpha = AlphaOf(color) + 1;
        const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
        for (size_t i = 0; i < count; ++i) pixels[i] = (color & 0x00FFFFFF) | (((alpha * bytes_[i]) >> 8) << 24);
    }
    // The previous bitmap goes only now, so an allocation failure above leaves the cache intact.
    delete colored_;
    colored_ = bitmap;
    coloredKey_ = color;
    return colored_;
}

void YAlphaMask::FillCircle(YPoint centre, int32_t r, uint8_t opacity) {
    if (bytes_ == nullptr) return;
    const int32_t cx = centre.x, cy = centre.y;
    if (clip_.right < cx - r || cx + r < clip_.left || clip_.bottom < cy - r || cy + r < clip_.top) return;
    // Rows, and columns further down, count from the centre and are cut to the clip here, which is
    // why the writes need no bounds check.
    const int32_t firstRow = std::max(clip_.top - cy, -r);
    const int32_t lastRow = std::min(r, clip_.bottom - cy);
    const uint32_t a = uint32_t(opacity) + 1;
    // Coverage falls from 1 at distance r to 0 at distance r + 1. For r = 2 the pixel (1, 2) lies
    // 2.236 from the centre, so c = 0.764 and, at opacity 255, the byte is 195.
    auto coverage = [r, a](int32_t i, int32_t j) {
        float c = static_cast<float>(r) - std::sqrt(static_cast<float>(i * i + j * j)) + 1.0f;
        c = std::clamp(c, 0.0f, 1.0f);
        return static_cast<uint8_t>((a * (static_cast<uint32_t>(RoundToInt(c * 255.0f)) & 255)) >> 8);
    };
    const auto full = static_cast<uint8_t>((a * 255) >> 8);
    for (int32_t i = firstRow; i <= lastRow; ++i) {
        // The half-width is measured half a pixel nearer the centre than the row's middle, so
        // partly covered end pixels are included. For r = 2 and i = 2, d is 1.5, the root is 1.32
        // and hw is 1: three pixels.
        const float d = static_cast<float>(std::abs(i)) - 0.5f;
        const float square = static_cast<float>(r) * static_cast<float>(r) - d * d;
        if (square < 0.0f) continue;  // no real half-width: radius 0's only row
        const int32_t hw = TruncateToInt(std::sqrt(square) + 0.5f);
        const int32_t first = std::max(clip_.left - cx, -hw);
        const int32_t last = std::min(hw, clip_.right - cx);
        if (first > last) continue;
        uint8_t* row = bytes_ + static_cast<int64_t>(cy + i) * width_ + cx;
        // Only the rim needs the square root. A row or column that is an end merely because of the
        // clip also takes this path, which yields the full value for pixels within distance r.
        const bool edgeRow = (i == firstRow && i < 0) || i == lastRow;
        for (int32_t j = first; j <= last; ++j) {
            row[j] = edgeRow || j == first || j == last ? coverage(i, j) : full;
        }
    }
}

// The shape is put together from three full bands, a cap row at the top and bottom, and side rows
// between them that hold the corner arcs. With radius 0 it is one plain band.
void YAlphaMask::FillRoundRectangle(const YRect& q, int32_t radius, uint8_t opacity) {
    if (bytes_ == nullptr) return;
    const auto half = [](int32_t low, int32_t high) { return (int64_t(high) - low) / 2; };
    // The differences are taken in 64 bits because far-apart edges could overflow 32. Columns 0 to
    // 9 allow (9 - 0) / 2 = 4, so a radius of 8 becomes 4; a negative radius or an inverted
    // rectangle gives 0.
    const auto rho = static_cast<int32_t>(
        std::max<int64_t>(0, std::min({int64_t(radius), half(q.left, q.right), half(q.top, q.bottom)})));
    // Equals (opacity + 1) * 255 >> 8, the value the coverage formula gives at full coverage, so
    // bands and arcs meet without a step.
    const auto full = static_cast<uint8_t>((uint32_t(opacity) * 255 + 255) >> 8);
    const uint32_t a = uint32_t(opacity) + 1;
    auto put = [this](int32_t x, int32_t y, uint8_t value) {
        if (x >= clip_.left && x <= clip_.right && y >= clip_.top && y <= clip_.bottom)
            bytes_[x + static_cast<int64_t>(y) * width_] = value;
    };
    // Runs of full coverage, cut to the clip first: shapes from
    // descriptions may lie far outside the mask.
    auto fillBand = [&](int32_t top, int32_t bottom, int32_t left, int32_t right) {
        for (int32_t y = std::max(top, clip_.top); y <= std::min(bottom, clip_.bottom); ++y)
            for (int32_t x = std::max(left, clip_.left); x <= std::min(right, clip_.right); ++x)
                bytes_[x + static_cast<int64_t>(y) * width_] = full;
    };
    if (rho == 0) {
        fillBand(q.top, q.bottom, q.left, q.right);
        return;
    }
    // For columns 0 to 9 and radius 4, xl is 4 and xr is 5. The bands take columns xl to xr - 1,
    // left arcs end at xl - 1 and right arcs start at xr, so no column is missed or written twice.
    const int32_t xl = q.left + rho, xr = q.right - rho, yt = q.top + rho, yb = q.bottom - rho;
    fillBand(q.top, yt - 1, xl, xr - 1);
    fillBand(yb, q.bottom, xl, xr - 1);
    fillBand(yt, yb - 1, q.left, q.right);
    // Single precision throughout, so masks match from build to build.
    const auto r = static_cast<float>(rho);
    auto halfWidth = [r](int32_t dy) {
        const float d = static_cast<float>(std::abs(dy)) - 0.5f;
        return TruncateToInt(std::sqrt(r * r - d * d) + 0.99f);
    };
    auto coverage = [r, a](int32_t dx, int32_t dy) {
        const float c = std::clamp(r - std::sqrt(static_cast<float>(dx * dx + dy * dy)) + 1.0f, 0.0f, 1.0f);
        return static_cast<uint8_t>(((static_cast<uint32_t>(RoundToInt(c * 255.0f)) & 0xFF) * a) >> 8);
    };
    // Each pixel of a cap row gets its own coverage, since the arc runs nearly flat there and
    // several neighbours can be partial.
    auto capRow = [&](int32_t y, int32_t dy) {
        if (y < clip_.top || y > clip_.bottom) return;
        const int32_t h = halfWidth(dy);
        for (int32_t dx = -h; dx <= -1; ++dx) put(xl + dx, y, coverage(dx, dy));
        for (int32_t dx = 0; dx <= h; ++dx) put(xr + dx, y, coverage(dx, dy));
    };
    // Only the outermost pixel on each side is computed; the rest of the run up to the middle band
    // is full.
    auto sideRow = [&](int32_t y, int32_t dy) {
        if (y < clip_.top || y > clip_.bottom) return;
        const int32_t h = halfWidth(dy);
        put(xl - h, y, coverage(h, dy));
        fillBand(y, y, xl - h + 1, xl - 1);
        fillBand(y, y, xr, xr + h - 1);
        put(xr + h, y, coverage(h, dy));
    };
    capRow(q.top, -rho);
    for (int32_t dy = 1 - rho; dy <= -1; ++dy) sideRow(yt + dy, dy);
    for (int32_t dy = 0; dy <= rho - 1; ++dy) sideRow(yb + dy, dy);
    capRow(q.bottom, rho);
}

void YAlphaMask::StretchCopy(YRect& d, const YAlphaMask& source, float sl, float st, float sr, float sb,
                             uint8_t opacity, int32_t filter) {
    if (filter < kFilterNearest || filter > kFilterBicubic || bytes_ == nullptr || source.bytes_ == nullptr) return;
    StretchMap map;
    // The loops index with d unchecked and rely on MapStretch having cut it to the clip.
    if (!MapStretch(d, clip_, source.GetSize(), sl, st, sr, sb, map)) return;
    const int32_t sw = source.width_, sh = source.height_;
    // Interpolation reads a second column and row, which a source one pixel wide or high does not
    // have.
    if (sw <= 1 || sh <= 1) filter = kFilterNearest;
    auto at = [&source, sw](int32_t x, int32_t y) -> float { return source.bytes_[x + static_cast<int64_t>(y) * sw]; };
    for (int32_t y = d.top; y <= d.bottom; ++y) {
        const float sy = static_cast<float>(y - d.top) * map.dy + map.top;
        uint8_t* row = bytes_ + static_cast<int64_t>(y) * width_;
        for (int32_t x = d.left; x <= d.right; ++x) {
            const float sx = static_cast<float>(x - d.left) * map.dx + map.left;
            uint32_t value;
            if (filter == kFilterNearest) {
                value = static_cast<uint32_t>(
                    at(std::clamp(RoundToInt(sx), 0, sw - 1), std::clamp(RoundToInt(sy), 0, sh - 1)));
            } else {
                int32_t x0 = std::max(TruncateToInt(sx), 0), y0 = std::max(TruncateToInt(sy), 0);
                // Keeps x0 + 1 inside the source. On the last column nothing is lost: with sw = 4
                // and sx = 3, x0 is 2 and fx is 1, so the weight falls wholly on column 3.
                if (x0 >= sw - 1) x0 = sw - 2;
                if (y0 >= sh - 1) y0 = sh - 2;
                const float fx = sx - static_cast<float>(x0), fy = sy - static_cast<float>(y0);
                const int32_t top = TruncateToInt((1.0f - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) & 255;
                const int32_t bottom = TruncateToInt((1.0f - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1)) & 255;
                value = static_cast<uint32_t>(
                    TruncateToInt(static_cast<float>(bottom - top) * fy + static_cast<float>(top)) & 255);
            }
            // At opacity 255 the value comes through unchanged, (129 * 255) >> 8 = 128, which
            // CopyResized depends on.
            row[x] = static_cast<uint8_t>(((value + 1) * opacity) >> 8);
        }
    }
}

// The result is built in a separate mask, so source may be this very mask.
void YAlphaMask::CopyResized(const YAlphaMask& source, const YSize& size, int32_t filter) {
    if (size == source.GetSize()) {
        YAlphaMask copy;
        copy.SetSize(size);
        if (copy.bytes_ != nullptr) {
            std::memcpy(copy.bytes_, source.bytes_, static_cast<size_t>(size.width) * static_cast<size_t>(size.height));
        }
        TakeBytes(copy);
    } else {
        YAlphaMask resized;
        resized.SetSize(size);
        YRect whole{0, 0, size.width - 1, size.height - 1};
        resized.StretchCopy(whole, source, 0.0f, 0.0f, static_cast<float>(source.width_ - 1),
                            static_cast<float>(source.height_ - 1), 255,
                            ResizeFilter(filter, size.width, source.width_));
        TakeBytes(resized);
    }
    MarkChanged();
}

// An equal size returns before anything is touched, so spans, the coloured bitmap and the changed
// flag stay as they are.
void YAlphaMask::Resize(const YSize& size, int32_t filter) {
    if (size == GetSize()) return;
    YAlphaMask resized;
    resized.CopyResized(*this, size, filter);
    TakeBytes(resized);
    MarkChanged();
}

void YAlphaMask::ReadStream(YStream& stream) {
    uint8_t magic[4];
    if (stream.Read(magic, 4) != 4) ThrowReadError();
    if (std::memcmp(magic, "MASK", 4) != 0) ThrowInvalidMask();
    const int32_t width = ReadInt32(stream);
    const int32_t height = ReadInt32(stream);
    // The two reserved words are ignored but must be consumed, or the first eight mask bytes would
    // be taken from the header.
    ReadInt32(stream);
    ReadInt32(stream);
    if (!IsImageSizeAllowed(width, height)) ThrowInvalidMask();
    // The bytes go into a mask of their own first: a short stream must not
    // leave a half-read mask behind.
    YAlphaMask loaded;
    loaded.SetSize({width, height});
    const int64_t count = int64_t(width) * height;
    if (count > 0 && stream.Read(loaded.bytes_, count) != count) ThrowReadError();
    TakeBytes(loaded);
}

// ReadStream changes the mask only once everything was read, so a failed inflating attempt leaves
// nothing to undo, and the second attempt starts at the block's beginning with a new stream. Its
// exceptions go to the caller.
void YAlphaMask::Load(const void* data, int32_t size, bool compressed) {
    if (compressed) {
        try {
            YMemoryStream block;
            block.Attach(data, size);
            YZlibStream inflating;
            inflating.Init(&block, false, 0);
            ReadStream(inflating);
            return;
        } catch (const YException&) {
            // Not compressed after all (or damaged): read the block as it is.
        }
    }
    YMemoryStream block;
    block.Attach(data, size);
    ReadStream(block);
}
