// The YIMG container and the frame-delta codings of film strips.
#include <gtest/gtest.h>

#include <cstring>

#include "core/errors/YException.h"
#include "graphics/image/ImageFiles.h"
#include "graphics/image/YBitmap.h"
#include "io/streams/YMemoryStream.h"
#include "tests/graphics/image/ImageTestSupport.h"

namespace {

using lh::test::Bytes;
using lh::test::MakePattern;
using lh::test::MakeYimgHeader;
using lh::test::ToStd;

void Decode(YBitmap& bitmap, const Bytes& bytes) {
    lh::test::ReadFrom(bytes, [&](YStream& stream) { DecodeYIMG(bitmap, stream); });
}

// Stored alpha for a strip whose alpha is given per pixel, coded against
// the first alphaRows rows.
std::vector<uint8_t> CodeAlpha(const std::vector<uint8_t>& alpha, int32_t width, int32_t alphaRows) {
    std::vector<uint8_t> stored = alpha;
    // One frame's worth of alpha. A block of zero or one covering the whole strip leaves nothing
    // to code, and returning early also keeps the modulo below from dividing by zero.
    const size_t block = size_t(alphaRows) * width;
    if (alphaRows <= 0 || block >= alpha.size()) return stored;
    // The reference is always the first block, not the one just above. Alpha 22 over 20 is stored
    // as 22 - 20 - 128 = 130 mod 256, and decoding adds back: 130 + 20 + 128 = 278, which is 22.
    for (size_t i = block; i < alpha.size(); ++i) stored[i] = uint8_t(alpha[i] - alpha[i % block] - 128);
    return stored;
}

// The header is 36 bytes, and 262144 is the largest side allowed. Limits, magic and type are
// judged from the header alone; the last two cases pass it and fail on the pixel data.
TEST(Yimg, HeaderLimits) {
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"35 bytes", Bytes(35, 0), "Could not read the required data from stream."},
        {"width 262145", MakeYimgHeader({262145, 1, 0, 0, 0, 0}), "YIMG file is corrupt."},
        {"height -1", MakeYimgHeader({1, -1, 0, 0, 0, 0}), "YIMG file is corrupt."},
        {"wrong magic", Bytes(36, 0), "YIMG file is corrupt."},
        {"type 3", MakeYimgHeader({4, 4, 0, 3, 0, 0}), "Unknown YIMG file type. Please update the software."},
        // Within the format, beyond the pixel cap: refused before allocating.
        {"262144 squared", MakeYimgHeader({262144, 262144, 0, 0, 0, 0}), "YIMG file is corrupt."},
        {"no pixel data", MakeYimgHeader({4, 4, 0, 0, 0, 0}), "Source compressed stream has invalid content."},
        {"too few pixels",
         [] {
             Bytes bytes = MakeYimgHeader({4, 4, 0, 0, 0, 0});
             // The payload is a valid compressed stream that unpacks to 63 bytes where 4 * 4 * 4 =
             // 64 are needed. The error therefore has to come from the missing byte and not from
             // the decompressor.
             const Bytes packed = lh::test::Deflate(Bytes(4 * 4 * 4 - 1, 7).data(), 4 * 4 * 4 - 1);
             bytes.insert(bytes.end(), packed.begin(), packed.end());
             return bytes;
         }(),
         "Could not read the required data from stream."},
    };
    const YBitmap before = MakePattern(2, 2, 3, false);
    for (const Case& c : cases) {
        // As with TGA files, a refused file must leave the bitmap's earlier pixels untouched.
        YBitmap bitmap(before);
        EXPECT_EQ(lh::test::MessageOf([&] { Decode(bitmap, c.bytes); }), c.message) << c.what;
        EXPECT_EQ(bitmap.GetPixel(1, 1), before.GetPixel(1, 1)) << c.what;
    }
    // The size alone: the widest header passes, and so does type 3.
    for (const Bytes& header : {MakeYimgHeader({262144, 1, 0, 0, 0, 0}), MakeYimgHeader({7, 9, 0, 3, 0, 0})}) {
        YMemoryStream stream;
        stream.Attach(header.data(), int64_t(header.size()));
        YBitmap bitmap;
        ReadYIMGSize(bitmap, stream);
        // Reading the size sets width and height without creating pixels, so the bitmap counts as
        // empty while GetWidth already answers.
        EXPECT_TRUE(bitmap.IsEmpty());
        // The width sits in the header from byte 4, low byte first. Three bytes are enough for the
        // largest one, since 262144 is 0x040000.
        EXPECT_EQ(bitmap.GetWidth(), header[4] | header[5] << 8 | header[6] << 16);
    }
}

TEST(Yimg, Type0HoldsThePixelsAsTheyAre) {
    const YBitmap original = MakePattern(9, 7, 5, false);
    YBitmap bitmap;
    Decode(bitmap, lh::test::MakeYimgType0(original));
    ASSERT_EQ(bitmap.GetSize(), original.GetSize());
    // Type 0 is lossless, so all 252 bytes have to match, alpha included.
    EXPECT_EQ(0, std::memcmp(bitmap.GetPixels(), original.GetPixels(), 9 * 7 * 4));
    EXPECT_TRUE(bitmap.IsChanged());
    YBitmap empty(YSize{3, 3});
    // A width of 0 needs no pixel data behind the header and empties the bitmap.
    Decode(empty, MakeYimgHeader({0, 5, 0, 0, 0, 0}));
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(Yimg, Type2AlphaRowsDecode) {
    const int32_t w = 4, h = 6;
    std::vector<uint8_t> alpha(w * h);
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(i * 37 + 5);
    YBitmap colours(YSize{w, h});
    colours.Fill(0xFF808080);
    // A row count of 0, of the full height or beyond it means the alpha is stored plainly. 1 and 2
    // repeat their reference block several times down the strip.
    for (int32_t alphaRows : {0, 1, 2, h, h + 3}) {
        YBitmap bitmap;
        Decode(bitmap, lh::test::MakeYimgType2(colours, CodeAlpha(alpha, w, alphaRows), alphaRows, w, h));
        ASSERT_EQ(bitmap.GetSize(), (YSize{w, h}));
        for (int32_t i = 0; i < w * h; ++i)
            ASSERT_EQ(AlphaOf(bitmap.GetPixels()[i]), alpha[i]) << alphaRows << ":" << i;
        // The colours pass through a JPEG, which is lossy, so they are compared within 2. The
        // alpha plane is stored apart from it and must be exact.
        EXPECT_NEAR(int(RedOf(bitmap.GetPixel(3, 5))), 128, 2);
    }
    // Stored 128 repeats the first row; 127 is one less, wrapping at 0.
    std::vector<uint8_t> stored = {0, 10, 200, 255, 128, 128, 127, 127};
    YBitmap strip;
    YBitmap two(YSize{4, 2});
    two.Fill(0xFF000000);
    Decode(strip, lh::test::MakeYimgType2(two, stored, 1, 4, 2));
    // Decoding adds the first row's value and 128, modulo 256: 0 + 128 + 128 wraps back to 0, and
    // for the third column 200 + 127 + 128 = 455 gives 199.
    EXPECT_EQ(AlphaOf(strip.GetPixel(0, 1)), 0u);
    EXPECT_EQ(AlphaOf(strip.GetPixel(1, 1)), 10u);
    EXPECT_EQ(AlphaOf(strip.GetPixel(2, 1)), 199u);
    EXPECT_EQ(AlphaOf(strip.GetPixel(3, 1)), 254u);
}

// The alpha plane is read for the header's pixels: a JPEG of another size
// must be refused, not written past.
TEST(Yimg, Type2WhoseJpegSizeDiffersIsCorrupt) {
    YBitmap colours(YSize{4, 4});
    colours.Fill(0xFF102030);
    for (const YSize header : {YSize{8, 8}, YSize{4, 2}, YSize{2, 4}}) {
        // The alpha plane fits the header's size, so the 4 by 4 JPEG is the only thing that
        // disagrees. One header is larger than it, and the other two are smaller in a single
        // direction.
        std::vector<uint8_t> stored(size_t(header.width) * header.height, 128);
        YBitmap bitmap;
        EXPECT_EQ(lh::test::MessageOf([&] {
                      Decode(bitmap, lh::test::MakeYimgType2(colours, stored, 0, header.width, header.height));
                  }),
                  "YIMG file is corrupt.");
        EXPECT_TRUE(bitmap.IsEmpty());
    }
}

TEST(Yimg, Type1IsAnOpaqueJpeg) {
    YBitmap colours(YSize{8, 3});
    colours.Fill(0xFF00FF00);
    const Bytes jpeg = lh::test::EncodeJpeg(colours);
    // The fifth header field carries the length of the JPEG that follows. JPEG has no alpha, so
    // each pixel must come out opaque.
    Bytes bytes = MakeYimgHeader({8, 3, 0, 1, int32_t(jpeg.size()), 0});
    bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
    YBitmap bitmap;
    Decode(bitmap, bytes);
    ASSERT_EQ(bitmap.GetSize(), (YSize{8, 3}));
    EXPECT_EQ(AlphaOf(bitmap.GetPixel(7, 2)), 255u);
    EXPECT_NEAR(int(GreenOf(bitmap.GetPixel(7, 2))), 255, 2);
}

TEST(FrameDeltas, FourChannelDeltasCopyTheFirstFrame) {
    YBitmap strip = MakePattern(3, 6, 4, false);
    const YBitmap firstFrame = MakePattern(3, 6, 4, false);
    // Frames are two rows of three pixels, so the first six pixels are the reference. A stored
    // 0x80 decodes to the reference itself, because 0x80 + 0x80 wraps to 0.
    for (int32_t i = 6; i < 18; ++i) strip.GetPixels()[i] = 0x80808080;  // "same as one frame up"
    strip.DecodeFrameDeltas(2);
    for (int32_t i = 6; i < 18; ++i) EXPECT_EQ(strip.GetPixels()[i], firstFrame.GetPixels()[i % 6]) << i;
    // Byte-wise: (value - reference - 128) mod 256 per byte.
    YBitmap pair(YSize{1, 2});
    pair.SetPixel(0, 0, 0x01FF7F00);
    pair.SetPixel(0, 1, 0x81800180);
    // Per byte: 0x81 + 0x01 + 0x80 gives 0x02, 0x80 + 0xFF + 0x80 gives 0xFF, and the other two
    // wrap to 0. No carry may pass into the neighbouring byte, as it would in one 32-bit addition.
    pair.DecodeFrameDeltas(1);
    EXPECT_EQ(pair.GetPixel(0, 1), 0x02FF0000u);
    YBitmap whole = MakePattern(2, 4, 1, false);
    const YBitmap before(whole);
    // A frame as tall as the bitmap is the reference itself, so nothing is left to decode and the
    // pixels stay as they are.
    whole.DecodeFrameDeltas(4);
    EXPECT_EQ(0, std::memcmp(whole.GetPixels(), before.GetPixels(), 2 * 4 * 4));
}

TEST(FrameDeltas, AlphaDeltasDecodeAPartialLastFrame) {
    const int32_t w = 2, h = 5, rows = 2;  // frames of 2 rows, the last one row
    std::vector<uint8_t> alpha = {10, 20, 30, 40, 11, 22, 33, 44, 90, 91};
    const std::vector<uint8_t> stored = CodeAlpha(alpha, w, rows);
    YMemoryStream stream;
    stream.Attach(stored.data(), int64_t(stored.size()));
    YBitmap strip(YSize{w, h});
    // The last row is half a frame. Its values 90 and 91 are coded against 10 and 20 from the
    // first row, and decoding must stop at the bitmap's end and not at a full frame.
    strip.ReadFrameAlphaDeltas(rows, stream);
    for (int32_t i = 0; i < w * h; ++i) EXPECT_EQ(AlphaOf(strip.GetPixels()[i]), alpha[i]) << i;
    YMemoryStream shortStream;
    // Nine of the ten alpha bytes: a stream that ends early must throw.
    shortStream.Attach(stored.data(), 9);
    EXPECT_THROW(strip.ReadFrameAlphaDeltas(rows, shortStream), YException);
}

}  // namespace
