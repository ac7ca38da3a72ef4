// The YIMG container: a 36-byte header, then zlib-compressed pixels (type
// 0), a JPEG (type 1), or a JPEG with a zlib-compressed alpha plane delta
// coded against its first rows (type 2); and the frame-delta codings of
// film strips stored outside the container.
#include <algorithm>
#include <cstring>

#include "core/errors/YException.h"
#include "core/text/YStream.h"
#include "graphics/image/ImageFiles.h"
#include "graphics/image/ImageLimits.h"
#include "graphics/image/YBitmap.h"
#include "io/streams/YMemoryStream.h"
#include "io/streams/YZlibStream.h"

namespace {

constexpr int64_t kAlphaBlockSize = 4096;

struct YimgHeader {
    int32_t magic, width, height, alphaRows, type, size1, size2;
};

int32_t ReadLE32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

[[noreturn]] void ThrowCorrupt() { throw YException(YString::Literal("YIMG file is corrupt.")); }

YimgHeader ReadHeader(YStream& source) {
    uint8_t bytes[kYimgHeaderSize];
    if (source.Read(bytes, kYimgHeaderSize) != kYimgHeaderSize) ThrowReadError();
    const YimgHeader h{ReadLE32(bytes),      ReadLE32(bytes + 4),  ReadLE32(bytes + 8), ReadLE32(bytes + 12),
                       ReadLE32(bytes + 16), ReadLE32(bytes + 20), ReadLE32(bytes + 24)};
    if (h.magic != kYimgMagic || h.width < 0 || h.height < 0 || h.width > kYimgMaxSide || h.height > kYimgMaxSide) {
        ThrowCorrupt();
    }
    return h;
}

// The alpha delta rule: past the first alphaRows rows, every stored alpha is
// a difference to the pixel at the same place of the first block, offset by
// 128.
void UndoAlphaDeltas(YColor* pixels, int64_t count, int64_t block) {
    if (block <= 0 || block >= count) return;
    for (int64_t i = block; i < count; ++i) {
        const uint32_t stored = AlphaOf(pixels[i]);
        const uint32_t reference = AlphaOf(pixels[i % block]);
        pixels[i] = (pixels[i] & 0x00FFFFFF) | (((stored + reference + 128) & 0xFF) << 24);
    }
}

// Reads count alpha bytes in blocks into the pixels' alpha bytes; a short
// block is a read error.
void ReadAlphaPlane(YStream& stream, YColor* pixels, int64_t count) {
    uint8_t block[kAlphaBlockSize];
    for (int64_t done = 0; done < count;) {
        const int64_t want = std::min(kAlphaBlockSize, count - done);
        if (stream.Read(block, want) != want) ThrowReadError();
        for (int64_t j = 0; j < want; ++j)
            pixels[done + j] = (pixels[done + j] & 0x00FFFFFF) | (YColor(block[j]) << 24);
        done += want;
    }
}

void DecodeCompressedPixels(YBitmap& image, const YimgHeader& h, YStream& source) {
    image.SetSizeUninitialized({h.width, h.height});
    if (image.IsEmpty()) return;
    YZlibStream inflating;
    inflating.Init(&source, false, 0);
    const int64_t bytes = int64_t(h.width) * h.height * int64_t(sizeof(YColor));
    if (inflating.Read(image.GetPixels(), bytes) != bytes) ThrowReadError();
}

void DecodeJpegWithAlpha(YBitmap& image, const YimgHeader& h, YStream& source) {
    if (h.size1 < 0 || h.size2 < 0) ThrowCorrupt();
    const int64_t start = source.GetPosition();
    {
        YSizeStream jpeg(&source, h.size1, false, false);
        image.ReadJPEG(jpeg);
    }
    // The alpha plane is read for the header's pixels: a JPEG of another
    // size would have it written past the image's end.
    if (image.GetWidth() != h.width || image.GetHeight() != h.height) ThrowCorrupt();
    if (source.GetPosition() != start + h.size1) source.Seek(start + h.size1, kSeekStart);
    YSizeStream plane(&source, h.size2, false, false);
    YZlibStream inflating;
    inflating.Init(&plane, false, 0);
    const int64_t count = int64_t(h.width) * h.height;
    ReadAlphaPlane(inflating, image.GetPixels(), count);
    UndoAlphaDeltas(image.GetPixels(), count, int64_t(h.alphaRows) * h.width);
}

}  // namespace

void ReadYIMGSize(YBitmap& target, YStream& source) {
    const YimgHeader h = ReadHeader(source);
    target.SetSizeWithoutPixels({h.width, h.height});
}

void DecodeYIMG(YBitmap& target, YStream& source) {
    const YimgHeader h = ReadHeader(source);
    if (h.type < 0 || h.type > 2)
        throw YException(YString::Literal("Unknown YIMG file type. Please update the software."));
    if (!IsImageSizeAllowed(h.width, h.height)) ThrowCorrupt();
    YBitmap image;
    switch (h.type) {
        case 0: DecodeCompressedPixels(image, h, source); break;
        case 1: image.ReadJPEG(source); break;
        default: DecodeJpegWithAlpha(image, h, source); break;
    }
    target.TakeStorage(image);
}

void YBitmap::DecodeFrameDeltas(int32_t rowsPerFrame) {
    ExpandPalette();
    const int64_t count = int64_t(width_) * height_;
    const int64_t block = int64_t(std::max(rowsPerFrame, 0)) * width_;
    if (pixels_ == nullptr || block <= 0 || block >= count) return;
    for (int64_t k = block; k < count; ++k) {
        const YColor a = pixels_[k], b = pixels_[k - block];
        // Byte-wise sum (no carry between bytes), then 128 added to each byte.
        const YColor sum = ((a & 0x7F7F7F7F) + (b & 0x7F7F7F7F)) ^ ((a ^ b) & 0x80808080);
        pixels_[k] = sum ^ 0x80808080;
    }
    MarkChanged();
}

void YBitmap::ReadFrameAlphaDeltas(int32_t rowsPerFrame, YStream& stream) {
    ExpandPalette();
    if (pixels_ == nullptr) return;
    const int64_t count = int64_t(width_) * height_;
    ReadAlphaPlane(stream, pixels_, count);
    if (rowsPerFrame > 0 && rowsPerFrame < height_) UndoAlphaDeltas(pixels_, count, int64_t(rowsPerFrame) * width_);
    MarkChanged();
}
