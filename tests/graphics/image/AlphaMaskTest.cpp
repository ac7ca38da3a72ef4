// Alpha masks: discs, the coloured-bitmap cache, resizing and "MASK"
// streams.
#include <gtest/gtest.h>

#include <cstring>

#include "core/errors/YException.h"
#include "graphics/image/YAlphaMask.h"
#include "graphics/image/YBitmap.h"
#include "io/streams/YMemoryStream.h"
#include "tests/graphics/image/ImageTestSupport.h"

namespace {

using lh::test::AppendLE32;
using lh::test::Bytes;

// Builds the 20-byte header, the four magic letters and four little-endian numbers, followed by
// the coverage. The coverage length is separate from width * height so that a test can make a
// stream too short. Byte i holds i * 3 + 1, which makes each position easy to recognise.
Bytes MaskStream(int32_t width, int32_t height, int64_t coverageBytes) {
    Bytes out{'M', 'A', 'S', 'K'};
    for (int32_t v : {width, height, 0, 0}) AppendLE32(out, v);
    for (int64_t i = 0; i < coverageBytes; ++i) out.push_back(uint8_t(i * 3 + 1));
    return out;
}

// Masks cannot be copied: tests size them in place.
void Prepare(YAlphaMask& mask, int32_t width, int32_t height, uint8_t value) {
    // Sizing comes first, since there are no bytes to fill before it.
    mask.SetSize({width, height});
    mask.Fill(value);
}

TEST(AlphaMaskCircle, RadiusZeroWritesNothing) {
    YAlphaMask mask;
    Prepare(mask, 3, 3, 0);
    mask.FillCircle({1, 1}, 0, 255);
    // All nine bytes are checked, so the centre pixel must stay empty too.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(mask.GetBytes()[i], 0);
}

TEST(AlphaMaskCircle, RadiusThreeCoversRowsZeroToSix) {
    YAlphaMask mask;
    Prepare(mask, 7, 7, 0);
    mask.FillCircle({3, 3}, 3, 255);
    // Row 0: half-width int(sqrt(9 - 6.25) + 0.5) = 2, columns 1 to 5.
    EXPECT_EQ(mask.GetByte(0, 0), 0);
    // The rim is softened, so this only asks for some coverage; the exact value is left to the
    // formula.
    EXPECT_GT(mask.GetByte(1, 0), 0);
    EXPECT_EQ(mask.GetByte(6, 0), 0);
    for (int32_t y = 0; y < 7; ++y) EXPECT_GT(mask.GetByte(3, y), 0) << y;
    EXPECT_EQ(mask.GetByte(3, 3), 255);  // inside rows take the full value
    EXPECT_EQ(mask.GetByte(3, 0), 255);  // c = 3 - 3 + 1 = 1
    EXPECT_EQ(mask.GetByte(0, 3), 255);
    // The disc is symmetric.
    for (int32_t y = 0; y < 7; ++y) {
        // Compares each pixel with the one half a turn around the centre, which would expose a
        // disc that is shifted or one pixel too wide on one side.
        for (int32_t x = 0; x < 7; ++x) EXPECT_EQ(mask.GetByte(x, y), mask.GetByte(6 - x, 6 - y)) << x << "," << y;
    }
    // Opacity scales: ((128 + 1) * 255) >> 8 = 128.
    YAlphaMask faint;
    Prepare(faint, 7, 7, 0);
    faint.FillCircle({3, 3}, 3, 128);
    EXPECT_EQ(faint.GetByte(3, 3), 128);
}

TEST(AlphaMaskColor, ColouredBitmapIsCachedPerColour) {
    YAlphaMask mask;
    Prepare(mask, 2, 1, 255);
    // The second pixel has partial coverage, so the test sees the mask scale the colour's alpha:
    // (129 * 100) >> 8 = 50. Red, green and blue are taken over as they are.
    mask.GetBytes()[1] = 100;
    YBitmap* first = mask.GetColoredBitmap(0x80112233);
    // Asking for the same colour again gives the same bitmap. The mask keeps ownership, so the
    // caller does not delete it.
    EXPECT_EQ(mask.GetColoredBitmap(0x80112233), first);
    EXPECT_EQ(first->GetPixel(0, 0), 0x80112233u);  // (129 * 255) >> 8 = 128
    EXPECT_EQ(first->GetPixel(1, 0), MakeColor((129 * 100) >> 8, 0x11, 0x22, 0x33));
    // The first bitmap is no longer read from here on; the test makes no promise that the pointer
    // survives a change of colour.
    YBitmap* other = mask.GetColoredBitmap(0xFF112233);
    EXPECT_EQ(other->GetPixel(0, 0), 0xFF112233u);
    // A new mask asked for the colour its empty cache key holds still builds one.
    YAlphaMask fresh;
    Prepare(fresh, 1, 1, 255);
    ASSERT_NE(fresh.GetColoredBitmap(0xFFFFFFFF), nullptr);
}

TEST(AlphaMaskResize, CopyResizedAndResize) {
    YAlphaMask source;
    Prepare(source, 2, 2, 0);
    // The right column is covered and the left is not, so only the middle column of the widened
    // mask has to be interpolated.
    source.GetBytes()[1] = source.GetBytes()[3] = 255;
    YAlphaMask wide;
    wide.CopyResized(source, {3, 2}, kFilterNearest);  // raised to bilinear: wider
    EXPECT_EQ(wide.GetByte(0, 0), 0);
    EXPECT_EQ(wide.GetByte(1, 0), 127);  // (0.5 * 255) -> 127, then (128 * 255) >> 8
    EXPECT_EQ(wide.GetByte(2, 0), 255);
    EXPECT_TRUE(wide.IsChanged());
    wide.Resize({2, 2}, kFilterNearest);
    EXPECT_EQ(wide.GetSize(), (YSize{2, 2}));
    EXPECT_EQ(wide.GetByte(1, 0), 255);
}

TEST(AlphaMaskStream, ReadsAValidStream) {
    const Bytes bytes = MaskStream(3, 2, 6);
    YAlphaMask mask;
    YMemoryStream stream;
    stream.Attach(bytes.data(), int64_t(bytes.size()));
    mask.ReadStream(stream);
    ASSERT_EQ(mask.GetSize(), (YSize{3, 2}));
    EXPECT_EQ(mask.GetClipRect(), (YRect{0, 0, 2, 1}));
    // Column 2 of row 1 is byte 1 * 3 + 2 = 5, which holds 5 * 3 + 1 = 16.
    EXPECT_EQ(mask.GetByte(2, 1), 16);
    // A mask that was just read counts as unchanged, whereas CopyResized marks its target.
    EXPECT_FALSE(mask.IsChanged());
}

// Every refused stream leaves the mask as it was.
TEST(AlphaMaskStream, RefusedStreamsLeaveTheMaskUnchanged) {
    Bytes wrongMagic = MaskStream(2, 2, 4);
    wrongMagic[0] = 'X';
    Bytes shortHeader = MaskStream(2, 2, 0);
    // Eleven bytes end in the middle of the second number, after the magic has already been
    // accepted.
    shortHeader.resize(11);
    // The expected message tells the two kinds of refusal apart. Bad sizes come without coverage
    // and must still report invalid content, so the size is checked before coverage is read. 65536
    // * 65536 is 2 to the power of 32, which wraps to 0 in 32 bits, so the product needs a wider
    // type.
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"wrong magic", wrongMagic, "Alphamask stream content is invalid."},
        {"short header", shortHeader, "Could not read the required data from stream."},
        {"short coverage", MaskStream(4, 4, 15), "Could not read the required data from stream."},
        {"negative width", MaskStream(-1, 4, 0), "Alphamask stream content is invalid."},
        {"negative height", MaskStream(4, -7, 0), "Alphamask stream content is invalid."},
        {"too many pixels", MaskStream(65536, 65536, 0), "Alphamask stream content is invalid."},
    };
    for (const Case& c : cases) {
        YAlphaMask mask;
        // The old content is a known size and value, which makes a partly applied stream visible
        // afterwards.
        Prepare(mask, 2, 2, 42);
        YMemoryStream stream;
        stream.Attach(c.bytes.data(), int64_t(c.bytes.size()));
        try {
            mask.ReadStream(stream);
            ADD_FAILURE() << c.what << " was read";
        } catch (const YException& e) {
            EXPECT_EQ(lh::test::ToStd(e.Message()), c.message) << c.what;
        }
        // Has to stop the test on failure, because the loop below reads four bytes.
        ASSERT_EQ(mask.GetSize(), (YSize{2, 2})) << c.what;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(mask.GetBytes()[i], 42) << c.what;
    }
}

TEST(AlphaMaskStream, LoadInflatesOrFallsBackToPlainBytes) {
    const Bytes plain = MaskStream(2, 2, 4);
    const Bytes packed = lh::test::Deflate(plain.data(), plain.size());
    YAlphaMask fromPacked, fromPlain;
    // The last argument asks for inflating. Bytes that turn out not to be compressed are then read
    // as they are, so both masks end up with 3 * 3 + 1 = 10 in the last pixel.
    fromPacked.Load(packed.data(), int32_t(packed.size()), true);
    fromPlain.Load(plain.data(), int32_t(plain.size()), true);
    EXPECT_EQ(fromPacked.GetByte(1, 1), 10);
    EXPECT_EQ(fromPlain.GetByte(1, 1), 10);
    YAlphaMask broken;
    // Without inflating, the packed bytes are read as a plain stream and refused.
    EXPECT_THROW(broken.Load(packed.data(), int32_t(packed.size()), false), YException);
}

}  // namespace
