// Truevision TGA: colour-mapped, true-colour and grey images, plain or run
// length encoded. Colour-mapped images stay in palette form.
#include <algorithm>
#include <cstring>

#include "core/errors/YException.h"
#include "core/text/YStream.h"
#include "graphics/image/ImageFiles.h"
#include "graphics/image/ImageLimits.h"
#include "graphics/image/YBitmap.h"
#include "io/resources/YResourceLibrary.h"

namespace {

constexpr uint8_t kRunLengthBit = 0x08;
constexpr uint8_t kTopFirstBit = 0x20;

struct TgaHeader {
    uint8_t idLength;
    uint8_t colorMapType;
    uint8_t imageType;
    int16_t mapLength;
    uint8_t entrySize;
    uint16_t width;
    uint16_t height;
    uint8_t depth;
    uint8_t descriptor;
};

TgaHeader ParseHeader(const uint8_t* b) {
    return {b[0],
            b[1],
            b[2],
            static_cast<int16_t>(b[5] | b[6] << 8),
            b[7],
            static_cast<uint16_t>(b[12] | b[13] << 8),
            static_cast<uint16_t>(b[14] | b[15] << 8),
            b[16],
            b[17]};
}

[[noreturn]] void ThrowHeader(const char* message) {
    throw YException(YString::Literal(message), YExceptionCode::InvalidData);
}
[[noreturn]] void ThrowCorrupt() { throw YException(YString::Literal("TGA image file is corrupt.")); }

// The bytes left in the stream, or -1 when it cannot tell.
int64_t BytesLeft(YStream& stream) {
    try {
        return stream.GetSize() - stream.GetPosition();
    } catch (const YException&) {
        return -1;
    }
}

// A header may ask for up to the pixel cap; a stream that cannot hold even
// the smallest coding of that many pixels is refused before the bitmap is
// allocated, with the message reading it would have ended in.
void CheckDataCanFill(YStream& stream, int64_t count, int64_t bytesPerValue, bool runLength, bool cutIsCorrupt) {
    const int64_t fewest = runLength ? (count + 127) / 128 * (1 + bytesPerValue) : count * bytesPerValue;
    const int64_t left = BytesLeft(stream);
    if (left < 0 || left >= fewest) return;
    if (cutIsCorrupt) ThrowCorrupt();
    ThrowReadError();
}

void ReadExact(YStream& stream, void* buffer, int64_t size) {
    if (stream.Read(buffer, size) != size) ThrowReadError();
}

YColor ReadTruePixel(YStream& stream, uint8_t depth) {
    uint8_t b[4];
    switch (depth) {
        case 8: ReadExact(stream, b, 1); return MakeColor(255, b[0], b[0], b[0]);
        case 16: {
            ReadExact(stream, b, 2);
            const uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8;
            return MakeColor((v & 0x8000) != 0 ? 128 : 0, ((v >> 10) & 0x1F) * 8, ((v >> 5) & 0x1F) * 8,
                             (v & 0x1F) * 8);
        }
        case 24: ReadExact(stream, b, 3); return MakeColor(255, b[2], b[1], b[0]);
        default: ReadExact(stream, b, 4); return MakeColor(b[3], b[2], b[1], b[0]);
    }
}

// Packets until count values are written; a packet reaching past the last
// pixel is cut there. readOne reads one value, readRaw a raw packet's run.
template <class T, class ReadOne, class ReadRaw>
void DecodePackets(YStream& stream, T* out, int64_t count, ReadOne readOne, ReadRaw readRaw) {
    for (int64_t done = 0; done < count;) {
        uint8_t packet;
        ReadExact(stream, &packet, 1);
        const int64_t n = std::min<int64_t>((packet & 0x7F) + 1, count - done);
        if ((packet & 0x80) != 0) {
            std::fill(out + done, out + done + n, readOne());
            // A run cut at the end still consumed its one value.
        } else {
            readRaw(out + done, n);
        }
        done += n;
    }
}

void ReadColorMapped(YBitmap& image, const TgaHeader& h, YStream& stream) {
    if (h.mapLength > YBitmap::kPaletteSize || (h.entrySize != 24 && h.entrySize != 32)) {
        ThrowHeader("Invalid file contents. Invalid TGA header.");
    }
    if (h.width == 0 || h.height == 0) return;
    YColor palette[YBitmap::kPaletteSize];
    std::memset(palette, 0xFF, sizeof(palette));
    for (int32_t i = 0; i < h.mapLength; ++i) {
        uint8_t b[4];
        ReadExact(stream, b, h.entrySize / 8);
        palette[i] = MakeColor(h.entrySize == 32 ? b[3] : 255, b[2], b[1], b[0]);
    }
    const int64_t count = int64_t(h.width) * h.height;
    // Uncompressed indices may be cut short: the missing ones stay 0.
    if ((h.imageType & kRunLengthBit) != 0) CheckDataCanFill(stream, count, 1, true, false);
    image.SetSizeDirectPalette({h.width, h.height}, palette);
    uint8_t* indices = image.GetIndices();
    if ((h.imageType & kRunLengthBit) == 0) {
        // Missing indices keep their first values; the file is cut, not wrong.
        const int64_t got = std::max<int64_t>(stream.Read(indices, count), 0);
        std::memset(indices + got, 0, static_cast<size_t>(count - got));
        return;
    }
    DecodePackets(
        stream, indices, count,
        [&stream] {
            uint8_t index;
            ReadExact(stream, &index, 1);
            return index;
        },
        [&stream](uint8_t* out, int64_t n) {
            if (stream.Read(out, n) != n) ThrowCorrupt();
        });
}

void ReadTrueColor(YBitmap& image, const TgaHeader& h, YStream& stream) {
    if (h.width == 0 || h.height == 0) return;
    const int64_t count = int64_t(h.width) * h.height;
    const uint8_t depth = h.depth;
    const bool known = depth == 8 || depth == 16 || depth == 24 || depth == 32;
    const bool runLength = (h.imageType & kRunLengthBit) != 0;
    if (known) CheckDataCanFill(stream, count, depth / 8, runLength, !runLength && depth == 32);
    image.SetSize({h.width, h.height});
    YColor* pixels = image.GetPixels();
    if (!known) return;  // an unknown depth decodes nothing: the image stays white
    if (runLength) {
        DecodePackets(
            stream, pixels, count, [&stream, depth] { return ReadTruePixel(stream, depth); },
            [&stream, depth](YColor* out, int64_t n) {
                for (int64_t i = 0; i < n; ++i) out[i] = ReadTruePixel(stream, depth);
            });
    } else if (depth == 32) {
        if (stream.Read(pixels, count * 4) != count * 4) ThrowCorrupt();
    } else {
        for (int64_t i = 0; i < count; ++i) pixels[i] = ReadTruePixel(stream, depth);
    }
}

}  // namespace

bool IsPlausibleTgaHeader(const uint8_t* header) {
    const TgaHeader h = ParseHeader(header);
    const uint8_t kind = h.imageType & static_cast<uint8_t>(~kRunLengthBit);
    if (h.imageType > 11 || (h.imageType & 0xF4) != 0) return false;
    if (h.colorMapType == 1) {
        return kind == 1 && h.mapLength >= 0 && h.mapLength <= YBitmap::kPaletteSize &&
               (h.entrySize == 24 || h.entrySize == 32);
    }
    if (h.colorMapType != 0 || (kind != 2 && kind != 3)) return false;
    return h.depth == 8 || h.depth == 16 || h.depth == 24 || h.depth == 32;
}

void YBitmap::ReadTGA(YStream& stream) {
    uint8_t bytes[kTgaHeaderSize];
    if (stream.Read(bytes, kTgaHeaderSize) != kTgaHeaderSize) {
        ThrowHeader("Invalid file contents. No TGA header present.");
    }
    const TgaHeader h = ParseHeader(bytes);
    if (!IsImageSizeAllowed(h.width, h.height)) ThrowHeader("Invalid file contents. Invalid TGA header.");
    if (h.idLength > 0) stream.Seek(h.idLength, kSeekCurrent);
    YBitmap image;
    if (h.colorMapType != 0) {
        ReadColorMapped(image, h, stream);
    } else {
        ReadTrueColor(image, h, stream);
    }
    if ((h.descriptor & kTopFirstBit) == 0 && !image.IsEmpty()) image.FlipVertical();
    TakeStorage(image);
}

void YBitmap::LoadTGAResource(YResource& resource) { ReadTGA(resource.OpenStream()); }
