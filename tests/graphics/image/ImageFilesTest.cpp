// PNG and JPEG through streams, and loading files by their extension.
#include <gtest/gtest.h>

#include <cstring>

#include "core/errors/YException.h"
#include "graphics/image/ImageFiles.h"
#include "graphics/image/YBitmap.h"
#include "io/streams/YMemoryStream.h"
#include "tests/graphics/image/ImageTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

using lh::test::Bytes;
using lh::test::Fixture;
using lh::test::MakePattern;
using lh::test::MessageOf;
using lh::test::ReadFileBytes;
using lh::test::SamePixels;
using lh::test::ToStd;
using lh::test::ToYString;

// The bitmap is filled in place instead of being returned, so a test can pass one that already
// holds pixels and see what a failed read leaves in it. Exceptions from ReadPNG pass through.
void ReadPng(YBitmap& bitmap, const Bytes& bytes) {
    lh::test::ReadFrom(bytes, [&](YStream& stream) { bitmap.ReadPNG(stream); });
}

// The bytes are copied out of the stream before it is destroyed, so the result stands on its own.
Bytes WritePng(const YBitmap& bitmap) {
    YMemoryStream stream;
    bitmap.WritePNG(stream);
    return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

// The colour the fixtures' generator gives pixel (x, y).
YColor FixtureColor(int32_t x, int32_t y) {
    // Alpha comes first. At (2, 1) it is 255 - 14 - 3 = 238, followed by 38, 23 and 33. Over the
    // 13 x 11 fixtures alpha falls no lower than 255 - 84 - 30 = 141, so it does not wrap, while
    // the other channels do.
    return MakeColor((255 - x * 7 - y * 3) & 255, (x * 19) & 255, (y * 23) & 255, ((x + y) * 11) & 255);
}

TEST(Png, RoundTripOf32BitPixelsKeepsAlpha) {
    const YBitmap original = MakePattern(17, 9, 3, false);
    YBitmap back;
    ReadPng(back, WritePng(original));
    EXPECT_TRUE(SamePixels(back, original));
    // Reading a file counts as a change to the bitmap.
    EXPECT_TRUE(back.IsChanged());
}

TEST(Png, RoundTripOfAPaletteWithTransparency) {
    YBitmap original;
    original.SetSizePalette({6, 4});
    for (int i = 0; i < 256; ++i) original.GetPalette()[i] = MakeColor(255, i, 255 - i, 7);
    // The indices run 0, 10, 20 up to 230, so they fit a byte. Pixel 3 uses entry 30, the one that
    // is made translucent below.
    for (int k = 0; k < 24; ++k) original.GetIndices()[k] = uint8_t(k * 10);
    // At this point all 256 entries have alpha 255, so this first file needs no transparency
    // chunk.
    const Bytes opaque = WritePng(original);
    original.GetPalette()[30] = MakeColor(40, 30, 225, 7);
    const Bytes transparent = WritePng(original);
    // This searches the raw bytes for the four-letter chunk type, which PNG stores uncompressed.
    // The end at kind + 4 leaves out the string's terminating zero.
    auto hasChunk = [](const Bytes& png, const char* kind) {
        return std::search(png.begin(), png.end(), kind, kind + 4) != png.end();
    };
    EXPECT_FALSE(hasChunk(opaque, "tRNS"));
    EXPECT_TRUE(hasChunk(transparent, "tRNS"));
    YBitmap back;
    ReadPng(back, transparent);
    ASSERT_TRUE(back.IsPalette());
    EXPECT_EQ(back.GetPalette()[30], MakeColor(40, 30, 225, 7));
    // Entry 31 follows the translucent one and must stay opaque, whether the file lists an alpha
    // for it or leaves it to the PNG default of 255.
    EXPECT_EQ(back.GetPalette()[31], MakeColor(255, 31, 224, 7));
    EXPECT_EQ(0, std::memcmp(back.GetIndices(), original.GetIndices(), 24));
}

TEST(Png, FixturesDecode) {
    YBitmap plain, interlaced, deep;
    // The three files hold the same picture in different encodings. Only the plain one is checked
    // against the formula; the others are then compared with it.
    ReadPng(plain, ReadFileBytes(Fixture("rgba8.png")));
    ReadPng(interlaced, ReadFileBytes(Fixture("rgba8-interlaced.png")));
    ReadPng(deep, ReadFileBytes(Fixture("rgba16.png")));
    // The size is asserted first because the loop below reads pixels by fixed coordinates.
    ASSERT_EQ(plain.GetSize(), (YSize{13, 11}));
    for (int32_t y = 0; y < 11; ++y) {
        for (int32_t x = 0; x < 13; ++x) ASSERT_EQ(plain.GetPixel(x, y), FixtureColor(x, y)) << x << "," << y;
    }
    EXPECT_TRUE(SamePixels(interlaced, plain)) << "interlaced rows must be put together";
    EXPECT_TRUE(SamePixels(deep, plain)) << "16-bit samples read as 8";
}

TEST(Png, GreyAndPaletteFixturesStayInPaletteForm) {
    YBitmap grey, palette;
    ReadPng(grey, ReadFileBytes(Fixture("grey1.png")));
    ASSERT_TRUE(grey.IsPalette());
    // One-bit samples are widened to the full range, so a set bit becomes index 255 and a clear
    // one 0. Entry 200 being grey 200 shows that an index is itself the grey level.
    EXPECT_EQ(grey.GetIndices()[0], 255);
    EXPECT_EQ(grey.GetIndices()[1], 0);
    EXPECT_EQ(grey.GetIndices()[16], 0);
    EXPECT_EQ(grey.GetPalette()[200], MakeColor(255, 200, 200, 200));

    ReadPng(palette, ReadFileBytes(Fixture("palette-trns.png")));
    ASSERT_TRUE(palette.IsPalette());
    EXPECT_EQ(palette.GetPalette()[0], MakeColor(0, 255, 0, 0));
    EXPECT_EQ(palette.GetPalette()[1], MakeColor(128, 0, 255, 0));
    EXPECT_EQ(palette.GetPalette()[2], MakeColor(200, 0, 0, 255));
    EXPECT_EQ(palette.GetPalette()[3], MakeColor(255, 10, 20, 30));
    // The pixels use only indices 0 to 3, so entry 4 belongs to no pixel and is expected to be
    // opaque white.
    EXPECT_EQ(palette.GetPalette()[4], 0xFFFFFFFFu);
    // Rows are 5 indices long without padding, so offset 5 + 2 is row 1, column 2, and (2 + 1) % 4
    // gives 3.
    EXPECT_EQ(palette.GetIndices()[5 + 2], 3);  // (x + y) % 4 at (2, 1)
}

TEST(Png, FailuresKeepTheBitmapAndSayWhy) {
    const Bytes good = WritePng(MakePattern(8, 8, 1, false));
    Bytes cut(good.begin(), good.begin() + good.size() / 2);
    Bytes damaged = good;
    // The signature takes 8 bytes and the IHDR chunk 25, so the next chunk starts at 33 with a
    // 4-byte length. Offset 40 is then the last letter of its type.
    damaged[40] ^= 0x55;
    const YBitmap before = MakePattern(3, 3, 2, false);
    for (const Bytes& bytes : {cut, damaged, Bytes{}}) {
        // Each case starts from a fresh copy, so leftovers of one failure cannot affect the next
        // check.
        YBitmap bitmap(before);
        EXPECT_EQ(MessageOf([&] { ReadPng(bitmap, bytes); }), "Error loading a PNG file.");
        EXPECT_TRUE(SamePixels(bitmap, before));
    }
    EXPECT_EQ(MessageOf([] { WritePng(YBitmap()); }), "Empty image cannot be saved to PNG.");
}

TEST(Png, StreamFailurePassesThroughLibpng) {
    const Bytes good = WritePng(MakePattern(8, 8, 1, false));
    // The limit of 60 lies beyond the 33 bytes of signature and IHDR chunk. The stream throws as
    // soon as a request would end past it.
    lh::test::FailingStream stream(good, 60);
    YBitmap bitmap;
    try {
        bitmap.ReadPNG(stream);
        FAIL() << "read past the failing point";
    } catch (const YException& e) {
        // The stream's own message must arrive, not the general PNG loading error, so that a
        // failed read can be told from a bad file.
        EXPECT_EQ(ToStd(e.Message()), "The test stream failed.");
    }
    EXPECT_TRUE(bitmap.IsEmpty());
}

TEST(Png, SaveAndLoadAFile) {
    lh::test::TempFolder folder;
    const YString path = ToYString(folder.Join("shot.png"));
    const YBitmap original = MakePattern(5, 4, 8, false);
    original.SavePNG(path);
    YBitmap back;
    back.LoadPNG(path);
    EXPECT_TRUE(SamePixels(back, original));
}

TEST(Jpeg, ColourAndGreyImagesDecode) {
    const YBitmap colours = MakePattern(16, 8, 4, true);
    // JPEG is lossy, but a single flat colour has no detail to lose, so a tolerance of 2 per
    // channel is enough. Red 0x40 and blue 0xC0 lie far apart, which would expose swapped
    // channels.
    YBitmap flat(YSize{16, 8});
    flat.Fill(0xFF4080C0);
    const Bytes jpeg = lh::test::EncodeJpeg(flat);
    YMemoryStream stream;
    stream.Attach(jpeg.data(), int64_t(jpeg.size()));
    YBitmap bitmap;
    bitmap.ReadJPEG(stream);
    ASSERT_EQ(bitmap.GetSize(), (YSize{16, 8}));
    for (int32_t i = 0; i < 16 * 8; ++i) {
        const YColor c = bitmap.GetPixels()[i];
        // JPEG stores no alpha, so the reader has to supply 255.
        ASSERT_EQ(AlphaOf(c), 255u);
        ASSERT_NEAR(int(RedOf(c)), 0x40, 2);
        ASSERT_NEAR(int(BlueOf(c)), 0xC0, 2);
    }

    std::vector<uint8_t> levels(8 * 8);
    // The levels climb by 4 from 0 to 63 * 4 = 252 and so fit a byte.
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = uint8_t(i * 4);
    const Bytes grey = lh::test::EncodeGreyJpeg(levels, 8, 8);
    YMemoryStream greyStream;
    greyStream.Attach(grey.data(), int64_t(grey.size()));
    // The same bitmap is read into again, so its 16 x 8 colour pixels have to give way to the 8 x
    // 8 grey ones.
    bitmap.ReadJPEG(greyStream);
    for (int32_t i = 0; i < 64; ++i) {
        const YColor c = bitmap.GetPixels()[i];
        // Exact equality works despite the lossy coding, because one decoded grey value feeds all
        // three channels.
        ASSERT_EQ(RedOf(c), GreenOf(c));
        ASSERT_EQ(GreenOf(c), BlueOf(c));
    }
}

TEST(Jpeg, FailuresCarryTheLibraryMessage) {
    const YBitmap before = MakePattern(2, 2, 5, true);
    // The second message quotes the first two input bytes: 'P' is 0x50 and 'N' is 0x4e.
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"empty", {}, "Error loading JPEG file - Empty input file"},
        {"not a JPEG", {'P', 'N', 'G', 0, 1, 2, 3}, "Error loading JPEG file - Not a JPEG file: starts with 0x50 0x4e"},
    };
    for (const Case& c : cases) {
        YMemoryStream stream;
        stream.Attach(c.bytes.data(), int64_t(c.bytes.size()));
        YBitmap bitmap(before);
        EXPECT_EQ(MessageOf([&] { bitmap.ReadJPEG(stream); }), c.message) << c.what;
        EXPECT_TRUE(SamePixels(bitmap, before)) << c.what;
    }
    // A JPEG cut short loads: the library finishes it from a fake end marker.
    const Bytes whole = lh::test::EncodeJpeg(MakePattern(32, 32, 1, true));
    const Bytes cut(whole.begin(), whole.begin() + whole.size() * 2 / 3);
    YMemoryStream stream;
    stream.Attach(cut.data(), int64_t(cut.size()));
    YBitmap bitmap;
    bitmap.ReadJPEG(stream);
    // Only the size is compared, since it comes from the header; the rows after the cut have no
    // real data behind them.
    EXPECT_EQ(bitmap.GetSize(), (YSize{32, 32}));
}

TEST(Jpeg, StreamFailurePassesThroughLibjpeg) {
    const Bytes whole = lh::test::EncodeJpeg(MakePattern(64, 64, 1, true));
    lh::test::FailingStream stream(whole, 5000);
    YBitmap bitmap;
    // The exception starts in a read made during decoding and must reach the caller with its text
    // unchanged.
    EXPECT_EQ(MessageOf([&] { bitmap.ReadJPEG(stream); }), "The test stream failed.");
}

TEST(LoadImage, ExtensionsAreTakenAfterTheLastSeparator) {
    // The letter case of the extension is kept, and a dot in a folder name does not count. In the
    // third path the backslash is taken as the last separator, so the extension starts at the dot
    // of "sub.x/pic" and runs on over the slash.
    struct Case {
        const char* path;
        const char* extension;
    } cases[] = {{"a/b/pic.PNG", "PNG"},
                 {"dir.v2/pic", ""},
                 {"dir\\sub.x/pic", "x/pic"},
                 {"pic.tar.jpeg", "jpeg"},
                 {"noext", ""}};
    for (const Case& c : cases) EXPECT_EQ(ToStd(GetImageFileExtension(ToYString(c.path))), c.extension) << c.path;
}

TEST(LoadImage, ReadsByExtensionAndNeverFallsBackFromAKnownFormat) {
    lh::test::TempFolder folder;
    const YBitmap original = MakePattern(6, 5, 2, false);
    const Bytes png = WritePng(original);
    // A small true-colour TGA (type 2, 32 bits, top row first) of 2 x 1.
    const Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 0x20, 1, 2, 3, 4, 5, 6, 7, 8};
    lh::test::WriteFileBytes(folder.Join("upper.PNG"), png);
    // This is a valid PNG under the wrong extension, so it would load if the reader looked at the
    // content instead of the name.
    lh::test::WriteFileBytes(folder.Join("png-named.jpg"), png);
    lh::test::WriteFileBytes(folder.Join("picture.tga"), tga);
    // The same TGA bytes without an extension must load too, so TGA is what a name without an
    // extension is read as.
    lh::test::WriteFileBytes(folder.Join("picture"), tga);
    lh::test::WriteFileBytes(folder.Join("garbage.bmp"), Bytes(40, 0xEE));

    YBitmap bitmap;
    LoadImageFile(bitmap, ToYString(folder.Join("upper.PNG")));
    EXPECT_TRUE(SamePixels(bitmap, original));
    for (const char* name : {"picture.tga", "picture"}) {
        YBitmap t;
        LoadImageFile(t, ToYString(folder.Join(name)));
        ASSERT_EQ(t.GetSize(), (YSize{2, 1})) << name;
        // TGA stores blue, green, red, alpha, so the second pixel's bytes 5, 6, 7, 8 become
        // 0x08070605.
        EXPECT_EQ(t.GetPixel(1, 0), 0x08070605u) << name;
    }
    // Wrong content for the extension, unreadable content and a missing file all end in the same
    // message with the path, and the bitmap keeps its pixels.
    for (const char* name : {"png-named.jpg", "garbage.bmp", "missing.png"}) {
        const YString path = ToYString(folder.Join(name));
        YBitmap kept(original);
        EXPECT_EQ(MessageOf([&] { LoadImageFile(kept, path); }), "Could not load image \"" + ToStd(path) + "\".")
            << name;
        EXPECT_TRUE(SamePixels(kept, original)) << name;
    }
}

}  // namespace
