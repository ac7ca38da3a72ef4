// The TGA reader.
#include <gtest/gtest.h>

#include <functional>

#include "core/errors/YException.h"
#include "graphics/image/ImageFiles.h"
#include "graphics/image/YBitmap.h"
#include "io/streams/YMemoryStream.h"
#include "tests/graphics/image/ImageTestSupport.h"
#include "tests/support/AllocationCounter.h"

namespace {

using lh::test::Bytes;
using lh::test::ToStd;

// The members stand in file order, and the brace lists in the tests depend on that order: ID
// length, map type, image type, map length, entry size, width, height, depth, descriptor. The
// defaults describe one uncompressed 32-bit pixel.
struct Header {
    uint8_t idLength = 0;
    uint8_t colorMapType = 0;
    uint8_t imageType = 2;
    int16_t mapLength = 0;
    uint8_t entrySize = 0;
    uint16_t width = 1;
    uint16_t height = 1;
    uint8_t depth = 32;
    // Bit 0x20 says the top row is stored first. Tests that pass 0 here get their rows from the
    // bottom up.
    uint8_t descriptor = 0x20;
};

Bytes Tga(const Header& h, const Bytes& rest) {
    // These are the 18 header bytes, with 16-bit values low byte first. The zeros are the first
    // map index and the image origin, which no test varies. Whatever follows the header is
    // appended as it is, so tests can cut it short.
    Bytes out = {h.idLength,
                 h.colorMapType,
                 h.imageType,
                 0,
                 0,
                 uint8_t(h.mapLength),
                 uint8_t(uint16_t(h.mapLength) >> 8),
                 h.entrySize,
                 0,
                 0,
                 0,
                 0,
                 uint8_t(h.width),
                 uint8_t(h.width >> 8),
                 uint8_t(h.height),
                 uint8_t(h.height >> 8),
                 h.depth,
                 h.descriptor};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

void Read(YBitmap& bitmap, const Bytes& bytes) {
    lh::test::ReadFrom(bytes, [&](YStream& stream) { bitmap.ReadTGA(stream); });
}

// Each pixel is read once raw and once as a run, because both paths must decode a depth alike.
// 16-bit channels are five bits moved up by 3: 0x0421 holds 1 in each, which gives 8, and 31 gives
// 248. Wider pixels are stored blue first.
TEST(Tga, PixelEncodings) {
    struct Case {
        const char* what;
        uint8_t depth;
        Bytes pixel;
        YColor expected;
    } cases[] = {
        {"grey", 8, {0x42}, 0xFF424242},
        {"16-bit, top bit: alpha 128, black", 16, {0x00, 0x80}, 0x80000000},
        {"16-bit, all colour bits: 248 each, alpha 0", 16, {0xFF, 0x7F}, MakeColor(0, 248, 248, 248)},
        {"16-bit channels", 16, {0x21, 0x04}, MakeColor(0, 8, 8, 8)},
        {"24-bit", 24, {1, 2, 3}, 0xFF030201},
        {"32-bit", 32, {1, 2, 3, 4}, 0x04030201},
    };
    for (const Case& c : cases) {
        Header h;
        h.depth = c.depth;
        // 8-bit grey has its own image type, 3; the other depths are true colour, type 2. Setting
        // bit 8 further down turns either into its run-length form.
        h.imageType = c.depth == 8 ? 3 : 2;
        YBitmap bitmap;
        Read(bitmap, Tga(h, c.pixel));
        ASSERT_EQ(bitmap.GetSize(), (YSize{1, 1})) << c.what;
        EXPECT_EQ(bitmap.GetPixel(0, 0), c.expected) << c.what;
        // The same pixel as a run of three.
        h.imageType |= 8;
        h.width = 3;
        // A set top bit marks a run, and the low seven bits hold the count minus one, so 0x82
        // means three copies.
        Bytes packet = {0x82};
        packet.insert(packet.end(), c.pixel.begin(), c.pixel.end());
        Read(bitmap, Tga(h, packet));
        // The last of the three pixels is checked, so the run must have been written to its end.
        // The bitmap is reused and must have grown from one pixel to three.
        EXPECT_EQ(bitmap.GetPixel(2, 0), c.expected) << c.what;
    }
}

// The data behind the 257-entry header is long enough, so only the count can cause the refusal.
// The cut cases fall just short: 15 of 16 bytes, 5 of 6, two of four raw indices, 10 of 16 map
// bytes. Which message appears depends on the reading path that notices the end.
TEST(Tga, HeaderChecks) {
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"17 bytes", Bytes(17, 0), "Invalid file contents. No TGA header present."},
        {"257 entries", Tga({0, 1, 1, 257, 24, 1, 1, 8, 0x20}, Bytes(257 * 3 + 1, 0)),
         "Invalid file contents. Invalid TGA header."},
        {"entry size 15", Tga({0, 1, 1, 2, 15, 1, 1, 8, 0x20}, Bytes(10, 0)),
         "Invalid file contents. Invalid TGA header."},
        {"entry size 16", Tga({0, 1, 1, 2, 16, 1, 1, 8, 0x20}, Bytes(10, 0)),
         "Invalid file contents. Invalid TGA header."},
        // Sizes between 24 and 32 would leave the map unread and the pixels
        // read from the wrong place.
        {"entry size 25", Tga({0, 1, 1, 2, 25, 1, 1, 8, 0x20}, Bytes(10, 0)),
         "Invalid file contents. Invalid TGA header."},
        {"entry size 200", Tga({0, 1, 1, 2, 200, 1, 1, 8, 0x20}, Bytes(10, 0)),
         "Invalid file contents. Invalid TGA header."},
        {"65535 squared", Tga({0, 0, 2, 0, 0, 65535, 65535, 32, 0x20}, {}),
         "Invalid file contents. Invalid TGA header."},
        {"cut 32-bit block", Tga({0, 0, 2, 0, 0, 2, 2, 32, 0x20}, Bytes(15, 0)), "TGA image file is corrupt."},
        {"cut 24-bit pixel", Tga({0, 0, 2, 0, 0, 2, 1, 24, 0x20}, Bytes(5, 0)),
         "Could not read the required data from stream."},
        {"cut raw packet of indices", Tga({0, 1, 9, 1, 24, 4, 1, 8, 0x20}, {1, 2, 3, 0x03, 0, 0}),
         "TGA image file is corrupt."},
        {"cut colour map", Tga({0, 1, 1, 4, 32, 1, 1, 8, 0x20}, Bytes(10, 0)),
         "Could not read the required data from stream."},
    };
    const YBitmap before = lh::test::MakePattern(2, 2, 1, false);
    for (const Case& c : cases) {
        // Each case starts from a filled bitmap, since a failed read must leave the earlier
        // picture in place. The reader may not replace anything until the data has proved good.
        YBitmap bitmap(before);
        EXPECT_EQ(lh::test::MessageOf([&] { Read(bitmap, c.bytes); }), c.message) << c.what;
        EXPECT_EQ(bitmap.GetPixel(1, 1), before.GetPixel(1, 1)) << c.what;
    }
    YBitmap full;
    // The largest map allowed, 256 entries of three bytes, followed by the single index. It pins
    // the limit from the accepted side.
    Read(full, Tga({0, 1, 1, 256, 24, 1, 1, 8, 0x20}, Bytes(256 * 3 + 1, 9)));
    EXPECT_TRUE(full.IsPalette());
}

// A header may ask for up to the pixel cap; a file far too short for that
// many pixels is refused before anything is allocated for them.
TEST(Tga, ShortDataIsRefusedBeforeTheBitmapIsAllocated) {
    // Counting needs our own hook on malloc; where a sanitizer has replaced it, the numbers would
    // mean nothing.
    if (!lh::test::CountsMalloc()) GTEST_SKIP() << "the sanitizer owns malloc";
    // 8000 by 8000 is 64 million pixels, or 256 million bytes at 32 bits. The run-length cases
    // carry one packet for 128 pixels, so even the best packing could not fill the image from what
    // is there.
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"32-bit", Tga({0, 0, 2, 0, 0, 8000, 8000, 32, 0x20}, Bytes(10, 0)), "TGA image file is corrupt."},
        {"24-bit", Tga({0, 0, 2, 0, 0, 8000, 8000, 24, 0x20}, Bytes(10, 0)),
         "Could not read the required data from stream."},
        {"run-length", Tga({0, 0, 10, 0, 0, 8000, 8000, 32, 0x20}, {0xFF, 1, 2, 3, 4}),
         "Could not read the required data from stream."},
        {"mapped run-length", Tga({0, 1, 9, 1, 24, 8000, 8000, 8, 0x20}, {1, 2, 3, 0xFF, 0}),
         "Could not read the required data from stream."},
    };
    for (const Case& c : cases) {
        YBitmap bitmap;
        // If nothing is thrown, -1 would pass the limit below, but the empty message then fails
        // the comparison, so a missing refusal is still caught.
        int64_t allocations = -1;
        std::string message;
        // The counter starts after the bitmap and the string exist, so their setup is not counted.
        lh::test::AllocationCounter counter;
        try {
            Read(bitmap, c.bytes);
        } catch (const YException& e) {
            // The count is taken first in the handler, because converting the message may allocate
            // as well.
            allocations = counter.Count();  // the exception object alone
            message = ToStd(e.Message());
        }
        EXPECT_EQ(message, c.message) << c.what;
        EXPECT_LE(allocations, 1) << c.what << ": allocated on the way to the refusal";
    }
}

TEST(Tga, ColourMappedImagesKeepTheirPalette) {
    // ID of 200 bytes, two entries of 32 bits, a depth field of 16 (ignored:
    // indices are bytes), bottom row first.
    Bytes rest(200, 0xAB);
    // Map entries are stored blue, green, red, alpha, so 1, 2, 3, 4 becomes 0x04030201. The 200 ID
    // bytes in front must be skipped, or the map would be filled with 0xAB.
    rest.insert(rest.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    rest.insert(rest.end(), {0, 1, 1, 0});
    YBitmap bitmap;
    Read(bitmap, Tga({200, 1, 1, 2, 32, 2, 2, 16, 0x00}, rest));
    ASSERT_TRUE(bitmap.IsPalette());
    EXPECT_EQ(bitmap.GetPalette()[0], 0x04030201u);
    EXPECT_EQ(bitmap.GetPalette()[1], 0x08070605u);
    // Entries the file does not supply are opaque white, so an index past the map still has a
    // defined colour.
    EXPECT_EQ(bitmap.GetPalette()[2], 0xFFFFFFFFu);
    // Stored rows (0 1) (1 0), flipped.
    EXPECT_EQ(bitmap.GetIndices()[0], 1);
    // The first stored row is the bottom one, so the top row reads 1, 0 and the bottom row 0, 1.
    EXPECT_EQ(bitmap.GetIndices()[1], 0);
    EXPECT_EQ(bitmap.GetIndices()[2], 0);
    EXPECT_TRUE(bitmap.IsChanged());
}

TEST(Tga, RunLengthPackets) {
    Header h;
    h.imageType = 9 + 2;  // run-length true colour: 2 | 8 = 10
    h.imageType = 10;
    // Eight bits per pixel under a true colour type are read as grey, one byte for all three
    // channels, with full alpha.
    h.depth = 8;
    // 257 is 128 + 1 + 128, so the three packets fill the row exactly.
    h.width = 257;
    // 0xFF: 128 copies, 0x80: one, 0x7F: 128 raw values.
    Bytes data = {0xFF, 7, 0x80, 9, 0x7F};
    for (int i = 0; i < 128; ++i) data.push_back(uint8_t(i));
    YBitmap bitmap;
    Read(bitmap, Tga(h, data));
    // The three checks sit on the packet borders: the last copy of the run, the lone pixel, and
    // the last raw value, 127. A count that is off by one would shift at least one of them.
    EXPECT_EQ(bitmap.GetPixel(127, 0), 0xFF070707u);
    EXPECT_EQ(bitmap.GetPixel(128, 0), 0xFF090909u);
    EXPECT_EQ(bitmap.GetPixel(256, 0), 0xFF7F7F7Fu);
    // A packet running past the last pixel is cut there.
    h.width = 2;
    // The packet asks for 128 copies and only two fit. The surplus is dropped without an error,
    // and nothing may be written past the row.
    Read(bitmap, Tga(h, {0xFF, 5}));
    EXPECT_EQ(bitmap.GetSize(), (YSize{2, 1}));
    EXPECT_EQ(bitmap.GetPixel(1, 0), 0xFF050505u);
}

TEST(Tga, OddCases) {
    YBitmap white;
    // A depth of 12 is no error: the bitmap takes the header's size, stays white, and no pixel
    // data is needed.
    Read(white, Tga({0, 0, 2, 0, 0, 3, 2, 12, 0x20}, {}));
    EXPECT_EQ(white.GetSize(), (YSize{3, 2}));
    EXPECT_EQ(white.GetPixel(2, 1), 0xFFFFFFFFu);
    YBitmap empty(YSize{4, 4});
    // A width of 0 is accepted and empties the bitmap, so the earlier 4 by 4 picture is gone.
    Read(empty, Tga({0, 0, 2, 0, 0, 0, 5, 32, 0}, {}));
    EXPECT_TRUE(empty.IsEmpty());
    YBitmap bottomUp;
    Read(bottomUp, Tga({0, 0, 3, 0, 0, 1, 2, 8, 0}, {10, 20}));
    // Of the two stored values, 10 and 20, the second belongs to the top row, and 20 is 0x14.
    EXPECT_EQ(bottomUp.GetPixel(0, 0), 0xFF141414u);
}

// This check is stricter than the reader: depth 12 is refused here, while ReadTGA turns it into a
// white picture. Also refused are a colour map on a true colour type, map type 2, image types 0
// and 4, and 16-bit map entries.
TEST(Tga, PlausibleHeaders) {
    struct Case {
        Header header;
        bool plausible;
    } cases[] = {
        {{0, 0, 2, 0, 0, 1, 1, 32, 0}, true},   {{0, 0, 10, 0, 0, 1, 1, 24, 0}, true},
        {{0, 0, 3, 0, 0, 1, 1, 8, 0}, true},    {{0, 1, 9, 16, 24, 1, 1, 8, 0}, true},
        {{0, 0, 2, 0, 0, 1, 1, 12, 0}, false},  {{0, 1, 2, 16, 24, 1, 1, 8, 0}, false},
        {{0, 2, 1, 16, 24, 1, 1, 8, 0}, false}, {{0, 0, 0, 0, 0, 1, 1, 8, 0}, false},
        {{0, 0, 4, 0, 0, 1, 1, 8, 0}, false},   {{0, 1, 1, 16, 16, 1, 1, 8, 0}, false},
    };
    for (const Case& c : cases) {
        // Only the 18 header bytes exist in the buffer, so the check must decide without looking
        // at anything behind them.
        const Bytes bytes = Tga(c.header, {});
        EXPECT_EQ(IsPlausibleTgaHeader(bytes.data()), c.plausible)
            << int(c.header.colorMapType) << "/" << int(c.header.imageType) << "/" << int(c.header.depth);
    }
}

}  // namespace
