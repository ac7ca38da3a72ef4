/*
 * Builds images, encoded files and streams in memory for the image tests and turns results into
 * forms that are easy to compare. Pixels come from a seeded generator, so a test can make the same
 * picture again instead of storing it. They pass through libjpeg or zlib into byte vectors, and
 * the YIMG builders put a header in front of those packed blocks. Problems in the helpers' own
 * work, such as a fixture that cannot be opened, are thrown as std::runtime_error; MessageOf
 * catches only YException, so they are not mistaken for an expected error.
 */
#include "tests/graphics/image/ImageTestSupport.h"

#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/errors/YException.h"
#include "core/text/Utf8.h"
#include "io/streams/YMemoryStream.h"

namespace lh::test {

void FillPattern(YBitmap& bitmap, uint32_t seed, bool opaque) {
    // The arithmetic is unsigned and wraps at 32 bits by definition, so a seed gives the same
    // pixels on each platform. The added constant keeps seed 0 from starting at state 0.
    uint32_t state = seed * 2654435761u + 12345u;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            state = state * 1664525u + 1013904223u;
            // The low bits of such a generator repeat after very few steps, so higher bits are
            // mixed into them.
            YColor c = state ^ (state >> 13);
            if (opaque) c |= 0xFF000000;
            bitmap.SetPixel(x, y, c);
        }
    }
}

YBitmap MakePattern(int32_t width, int32_t height, uint32_t seed, bool opaque) {
    YBitmap bitmap(YSize{width, height});
    FillPattern(bitmap, seed, opaque);
    return bitmap;
}

bool SamePixels(const YBitmap& a, const YBitmap& b) {
    // Palette bitmaps are refused, even two equal ones, because the comparison below assumes 4
    // bytes per pixel.
    if (a.GetSize() != b.GetSize() || a.IsPalette() || b.IsPalette()) return false;
    // A bitmap can have a size but no pixels yet. Checking for that first keeps memcmp away from
    // missing data and makes such a bitmap differ from a decoded one of the same size.
    return a.IsEmpty() == b.IsEmpty() &&
           (a.IsEmpty() || std::memcmp(a.GetPixels(), b.GetPixels(), size_t(a.GetWidth()) * a.GetHeight() * 4) == 0);
}

YBitmap RowOf(std::initializer_list<YColor> colors) {
    YBitmap bitmap(YSize{int32_t(colors.size()), 1});
    int32_t x = 0;
    for (YColor c : colors) bitmap.SetPixel(x++, 0, c);
    return bitmap;
}

void ReadFrom(const Bytes& bytes, const std::function<void(YStream&)>& read) {
    YMemoryStream stream;
    stream.Attach(bytes.data(), int64_t(bytes.size()));
    read(stream);
}

std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const YException& e) {
        return ToStd(e.Message());
    }
    return "(no exception)";
}

namespace {

Bytes Compress(int width, int height, int components, J_COLOR_SPACE space, const uint8_t* samples, int quality) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer makes the library allocate and grow the output itself; the
    // caller then owns it and must free it.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = space;
    // The defaults depend on in_color_space, so it is set before this call, and the quality after
    // it, as the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // jpeg_write_scanlines advances next_scanline, which ends the loop. With 16 pixels of 3
        // components, row 2 starts at byte 96. The cast only satisfies the library's non-const row
        // type.
        JSAMPROW row = const_cast<JSAMPROW>(samples + size_t(info.next_scanline) * width * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The pointer and size are final only after jpeg_finish_compress, and destroying the
    // compressor does not release this buffer.
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

}  // namespace

Bytes EncodeJpeg(const YBitmap& bitmap, int quality) {
    std::vector<uint8_t> rgb;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            const YColor c = bitmap.GetPixel(x, y);
            // Alpha is dropped, and the order red, green, blue is what JCS_RGB expects.
            rgb.insert(rgb.end(), {uint8_t(RedOf(c)), uint8_t(GreenOf(c)), uint8_t(BlueOf(c))});
        }
    }
    return Compress(bitmap.GetWidth(), bitmap.GetHeight(), 3, JCS_RGB, rgb.data(), quality);
}

Bytes EncodeGreyJpeg(const std::vector<uint8_t>& levels, int width, int height) {
    return Compress(width, height, 1, JCS_GRAYSCALE, levels.data(), 100);
}

Bytes Deflate(const uint8_t* data, size_t size) {
    // The bound is the worst case for this input. compress2 overwrites it with the length really
    // used, to which the vector is then cut.
    uLongf bound = compressBound(size);
    Bytes out(bound);
    if (compress2(out.data(), &bound, data, size, 9) != Z_OK) throw std::runtime_error("deflate");
    out.resize(bound);
    return out;
}

void AppendLE32(Bytes& out, int32_t value) {
    // The value becomes unsigned before shifting, so -1 gives four 0xFF bytes, and 258 gives 2, 1,
    // 0, 0.
    const auto v = static_cast<uint32_t>(value);
    out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

Bytes MakeYimgHeader(const YimgHeaderFields& f) {
    Bytes out;
    // Nine 32-bit values make a header of 36 bytes. The fields are written as given, so a test can
    // also describe data that does not follow.
    for (int32_t v : {0x474D4959, f.width, f.height, f.alphaRows, f.type, f.size1, f.size2, -1, -1}) AppendLE32(out, v);
    return out;
}

Bytes MakeYimgType0(const YBitmap& bitmap) {
    const size_t bytes = size_t(bitmap.GetWidth()) * bitmap.GetHeight() * 4;
    const Bytes packed = Deflate(reinterpret_cast<const uint8_t*>(bitmap.GetPixels()), bytes);
    Bytes out = MakeYimgHeader({bitmap.GetWidth(), bitmap.GetHeight(), 0, 0, int32_t(packed.size()), 0});
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

Bytes MakeYimgType2(const YBitmap& colours, const std::vector<uint8_t>& storedAlpha, int32_t alphaRows,
                    int32_t headerWidth, int32_t headerHeight) {
    const Bytes jpeg = EncodeJpeg(colours);
    const Bytes alpha = Deflate(storedAlpha.data(), storedAlpha.size());
    // The header's width and height come from the caller, not from the colour bitmap, so the two
    // may differ. The blocks must follow in the order of their sizes, JPEG first.
    Bytes out = MakeYimgHeader({headerWidth, headerHeight, alphaRows, 2, int32_t(jpeg.size()), int32_t(alpha.size())});
    out.insert(out.end(), jpeg.begin(), jpeg.end());
    out.insert(out.end(), alpha.begin(), alpha.end());
    return out;
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open fixture " + path);
    // Stream buffer iterators read raw bytes and skip no whitespace.
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string Fixture(const char* name) { return std::string(LH_IMAGE_FIXTURES) + "/" + name; }

YString ToYString(const std::string& text) {
    YByteBuffer bytes;
    bytes.Borrow(text.data(), static_cast<int64_t>(text.size()));
    return DecodeUtf8(bytes);
}

std::string ToStd(const YString& text) {
    const YByteBuffer bytes = EncodeUtf8(text, false);
    return std::string(reinterpret_cast<const char*>(bytes.data), size_t(bytes.size));
}

int64_t FailingStream::Read(void* buffer, int64_t size) {
    // The check uses the requested size, not the bytes left. With a limit of 60, asking for 64
    // bytes at position 0 throws at once and the position stays put.
    if (position_ + size > failAt_) throw YException(YString::Literal("The test stream failed."));
    // Near the end a read returns fewer bytes than asked for, and then 0.
    const int64_t n = std::min<int64_t>(size, int64_t(bytes_.size()) - position_);
    if (n <= 0) return 0;
    std::memcpy(buffer, bytes_.data() + position_, size_t(n));
    position_ += n;
    return n;
}

}  // namespace lh::test
