// Sizing, copying, filling and clipping of bitmaps, and the system bitmaps
// behind them.
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "core/errors/YException.h"
#include "graphics/image/YBitmap.h"
#include "graphics/image/YGdiBitmap.h"
#include "tests/graphics/image/ImageTestSupport.h"
#include "tests/support/AllocationCounter.h"

namespace {

using lh::test::MakePattern;

// Each palette entry differs in all three channels, so a swapped channel or a wrong entry is
// noticed: entry 10 is 10, 245, 5. The indices step by 7 and wrap at 256.
YBitmap MakePaletteBitmap(int32_t width, int32_t height) {
    YBitmap bitmap;
    bitmap.SetSizePalette({width, height});
    for (int i = 0; i < YBitmap::kPaletteSize; ++i) bitmap.GetPalette()[i] = MakeColor(255, i, 255 - i, i / 2);
    for (int32_t k = 0; k < width * height; ++k) bitmap.GetIndices()[k] = uint8_t(k * 7);
    return bitmap;
}

TEST(BitmapSizing, NewSizeIsOpaqueWhiteAndChanged) {
    YBitmap bitmap;
    // Clip edges are inclusive, so an empty bitmap has right and bottom at -1, and a 3 by 2 bitmap
    // ends at 2, 1.
    EXPECT_EQ(bitmap.GetClipRect(), (YRect{0, 0, -1, -1}));
    EXPECT_EQ(bitmap.GetFlags(), YImageBase::kDpiScalable);
    bitmap.SetSize({3, 2});
    EXPECT_TRUE(bitmap.IsChanged());
    EXPECT_EQ(bitmap.GetClipRect(), (YRect{0, 0, 2, 1}));
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(bitmap.GetPixels()[i], 0xFFFFFFFFu);
}

TEST(BitmapSizing, SameSizeKeepsPixelsAndOnlySetsChanged) {
    YBitmap bitmap(YSize{2, 2});
    bitmap.Fill(0x12345678);
    bitmap.ClearChanged();
    // Asking for the size it already has does not turn the pixels white again, so a caller who
    // wants a blank bitmap must fill it.
    bitmap.SetSize({2, 2});
    EXPECT_TRUE(bitmap.IsChanged());
    EXPECT_EQ(bitmap.GetPixel(1, 1), 0x12345678u);
}

TEST(BitmapSizing, SizesThatAreNotPositiveLeaveAnEmptyUnchangedBitmap) {
    for (const YSize size : {YSize{0, 5}, YSize{5, -1}, YSize{-3, -3}}) {
        YBitmap bitmap(YSize{4, 4});
        bitmap.ClearChanged();
        // The old 4 by 4 content is released even though the request is invalid, and the changed
        // flag stays clear.
        bitmap.SetSize(size);
        EXPECT_TRUE(bitmap.IsEmpty());
        EXPECT_EQ(bitmap.GetSize(), (YSize{0, 0}));
        EXPECT_EQ(bitmap.GetClipRect(), (YRect{0, 0, -1, -1}));
        EXPECT_FALSE(bitmap.IsChanged());
    }
}

TEST(BitmapSizing, FailedAllocationLeavesTheBitmapFreed) {
    if (!lh::test::CountsMalloc()) GTEST_SKIP() << "the sanitizer owns malloc";
    YBitmap bitmap(YSize{4, 4});
    {
        // The failure is in force only inside this block, so the checks after it can allocate
        // normally.
        lh::test::AllocationFailure failure(1);
        EXPECT_THROW(bitmap.SetSize({8, 8}), std::bad_alloc);
    }
    // SetSize gives up the old pixels before it has the new ones, so a failure leaves nothing
    // behind. Resize makes the stronger promise, tested further down.
    EXPECT_TRUE(bitmap.IsEmpty());
    EXPECT_EQ(bitmap.GetSize(), (YSize{0, 0}));
}

TEST(BitmapCopy, PaletteCopyHasItsOwnPaletteAndIndices) {
    YBitmap source = MakePaletteBitmap(5, 3);
    YBitmap copy;
    copy.Assign(source);
    // Filling a palette bitmap rewrites only the colours, so Free is needed as well to show that
    // the copy's indices are its own.
    source.Fill(0);  // the palette of the source, not of the copy
    source.Free();
    ASSERT_TRUE(copy.IsPalette());
    EXPECT_TRUE(copy.IsChanged());
    EXPECT_EQ(copy.GetClipRect(), (YRect{0, 0, 4, 2}));
    EXPECT_EQ(copy.GetPalette()[10], MakeColor(255, 10, 245, 5));
    EXPECT_EQ(copy.GetIndices()[14], uint8_t(14 * 7));
}

TEST(BitmapCopy, CopyOfADirectBitmapIsAPlainHeapBitmap) {
    YBitmap direct;
    direct.SetSizeDirect({4, 3});
    lh::test::FillPattern(direct, 3, false);
    // The clip is narrowed to show that copying does not take it along: the copy starts with the
    // full 0, 0, 3, 2.
    direct.SetClipRect({1, 1, 2, 2});
    const YBitmap copy(direct);
    EXPECT_EQ(copy.GetSystemBitmap(), nullptr);
    EXPECT_NE(copy.GetPixels(), direct.GetPixels());
    EXPECT_EQ(copy.GetClipRect(), (YRect{0, 0, 3, 2}));
    for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(copy.GetPixels()[i], direct.GetPixels()[i]);
}

TEST(BitmapCopy, ResizeThatRunsOutOfMemoryLeavesTheBitmapAsItWas) {
    if (!lh::test::CountsMalloc()) GTEST_SKIP() << "the sanitizer owns malloc";
    const YBitmap original = MakePattern(6, 4, 9, false);
    // The body runs repeatedly with the failure at different allocations, so it has to rebuild its
    // bitmap each time.
    lh::test::ForEachAllocationFailure([&](int64_t) {
        YBitmap bitmap;
        try {
            bitmap.Assign(original);
        } catch (const std::bad_alloc&) {
            return;  // the failure hit the set-up, not the resize
        }
        try {
            bitmap.Resize({9, 7}, kFilterBilinear);
        } catch (const std::bad_alloc&) {
            // The size check has to stop the run before 24 pixels are read from a bitmap that
            // might be smaller. Size and pixels both matching means the new content replaces the
            // old only once everything has been allocated.
            ASSERT_EQ(bitmap.GetSize(), original.GetSize());
            for (int32_t i = 0; i < 24; ++i) ASSERT_EQ(bitmap.GetPixels()[i], original.GetPixels()[i]);
        }
    });
}

// One call to ClipBlit: the rectangle and source origin that go in, and what both should be
// afterwards. The empty member is the expected return value.
struct ClipBlitCase {
    const char* what;
    YRect destination;
    YPoint origin;
    YRect clip;
    int32_t sourceWidth;
    YRect clippedDestination;
    YPoint clippedOrigin;
    bool empty;
};

TEST(BitmapClip, ClipBlitCutsDestinationAndOrigin) {
    // Cutting the left edge moves the origin by the same amount: -5 becomes 0 and the origin goes
    // from 0 to 5. A negative origin moves the destination instead, from 10 to 13. A source of
    // width 95 read from 90 has five columns left, so right becomes 4, and read from 95 it has
    // none, so right falls to -1.
    const ClipBlitCase cases[] = {
        {"left of the clip", {-5, 0, 20, 9}, {0, 0}, {0, 0, 99, 99}, 100, {0, 0, 20, 9}, {5, 0}, false},
        {"negative origin", {10, 0, 20, 9}, {-3, 0}, {0, 0, 99, 99}, 100, {13, 0, 20, 9}, {0, 0}, false},
        {"source width", {0, 0, 99, 9}, {90, 0}, {0, 0, 199, 99}, 95, {0, 0, 4, 9}, {90, 0}, false},
        {"beyond the source", {0, 0, 9, 9}, {95, 0}, {0, 0, 99, 99}, 95, {0, 0, -1, 9}, {95, 0}, true},
        {"inverted", {5, 0, 4, 9}, {0, 0}, {0, 0, 99, 99}, 95, {5, 0, 4, 9}, {0, 0}, true},
    };
    for (const ClipBlitCase& c : cases) {
        YBitmap target(YSize{200, 100});
        target.SetClipRect(c.clip);
        const YBitmap source(YSize{c.sourceWidth, 50});
        // ClipBlit writes to both arguments, so it works on copies of the constant case data.
        YRect d = c.destination;
        YPoint origin = c.origin;
        EXPECT_EQ(target.ClipBlit(d, source, origin), c.empty) << c.what;
        EXPECT_EQ(d, c.clippedDestination) << c.what;
        EXPECT_EQ(origin.x, c.clippedOrigin.x) << c.what;
    }
}

TEST(BitmapClip, ClipRectAndSetClipRect) {
    YBitmap bitmap(YSize{10, 8});
    bitmap.SetClipRect({-4, 2, 30, 5});
    EXPECT_EQ(bitmap.GetClipRect(), (YRect{0, 2, 9, 5}));
    YRect left{-9, 3, -1, 4};
    // True means nothing is left to draw, the same sense as the result of ClipBlit.
    EXPECT_TRUE(bitmap.ClipRect(left));
    YRect inside{3, 0, 4, 9};
    EXPECT_FALSE(bitmap.ClipRect(inside));
    // The rectangle is cut in place against the clip rows 2 to 5, not against the bitmap's full
    // height.
    EXPECT_EQ(inside, (YRect{3, 2, 4, 5}));
}

TEST(BitmapFill, FillRectClipsAndAnEmptyResultChangesNothing) {
    YBitmap bitmap(YSize{4, 4});
    bitmap.SetClipRect({1, 1, 2, 2});
    bitmap.ClearChanged();
    YRect outside{3, 3, 5, 5};
    // The rectangle starts at 3 and the clip ends at 2, so the changed flag must stay clear.
    bitmap.FillRect(outside, 0xFF000000);
    EXPECT_FALSE(bitmap.IsChanged());
    YRect rect{0, 0, 3, 3};
    bitmap.FillRect(rect, 0xFF102030);
    // The caller's rectangle comes back as the area really filled.
    EXPECT_EQ(rect, (YRect{1, 1, 2, 2}));
    EXPECT_TRUE(bitmap.IsChanged());
    EXPECT_EQ(bitmap.GetPixel(1, 2), 0xFF102030u);
    EXPECT_EQ(bitmap.GetPixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(bitmap.GetPixel(3, 2), 0xFFFFFFFFu);
}

TEST(BitmapFill, CopyRectCopiesTheClippedRows) {
    const YBitmap source = MakePattern(5, 4, 1, false);
    YBitmap target(YSize{6, 6});
    YRect d{-1, 2, 3, 8};
    target.CopyRect(d, source, {0, 0});
    // Cutting the left edge from -1 to 0 skips one source column, hence x + 1 in the loop. Four
    // source rows starting at 2 end at 5.
    EXPECT_EQ(d, (YRect{0, 2, 3, 5}));
    for (int32_t y = 2; y <= 5; ++y) {
        for (int32_t x = 0; x <= 3; ++x) EXPECT_EQ(target.GetPixel(x, y), source.GetPixel(x + 1, y - 2));
    }
    EXPECT_EQ(target.GetPixel(4, 2), 0xFFFFFFFFu);
}

TEST(BitmapFill, FillAndSetAlphaTouchOnlyThePaletteOfAPaletteBitmap) {
    YBitmap bitmap = MakePaletteBitmap(3, 3);
    bitmap.SetAlpha(7);
    // Entry 3 was 3, 252, 1, since 3 / 2 rounds down to 1; only its alpha is replaced.
    EXPECT_EQ(bitmap.GetPalette()[3], MakeColor(7, 3, 252, 1));
    bitmap.Fill(0x11223344);
    EXPECT_EQ(bitmap.GetPalette()[255], 0x11223344u);
    EXPECT_EQ(bitmap.GetIndices()[2], uint8_t(14));
}

TEST(BitmapSystem, PremultipliedCopyRoundsDown) {
    // Each channel becomes (channel * alpha) >> 8 while alpha stays as it is. That is why opaque
    // white ends at (255 * 255) >> 8 = 254, and 1 at alpha 128 ends at 0.
    struct Case {
        YColor in;
        YColor out;
    } cases[] = {{0xFFFFFFFF, MakeColor(255, 254, 254, 254)},
                 {0x00FFFFFF, 0x00000000},
                 {MakeColor(128, 200, 100, 1), MakeColor(128, 100, 50, 0)}};
    YBitmap bitmap(YSize{3, 1});
    for (int i = 0; i < 3; ++i) bitmap.SetPixel(i, 0, cases[i].in);
    bitmap.ClearChanged();
    bitmap.CreateGdiAlphaCopy();
    ASSERT_NE(bitmap.GetAlphaCopy(), nullptr);
    // Making the copy changes no pixel of the bitmap, so it must not set the flag.
    EXPECT_FALSE(bitmap.IsChanged());
    const auto* copy = reinterpret_cast<const YColor*>(bitmap.GetAlphaCopy()->GetBits());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(copy[i], cases[i].out) << i;
    bitmap.FreeGdiAlphaCopy();
    EXPECT_EQ(bitmap.GetAlphaCopy(), nullptr);
}

TEST(BitmapSystem, DirectSizingKeepsTheSurfaceForTheSameSize) {
    YBitmap bitmap;
    bitmap.SetSizeDirect({5, 4});
    ASSERT_NE(bitmap.GetSystemBitmap(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bitmap.GetPixels()) % 32, 0u);
    // The pixels live in the surface's own memory, so drawing through the system and writing
    // pixels reach the same bytes.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(bitmap.GetPixels()), bitmap.GetSystemBitmap()->GetBits());
    EXPECT_FALSE(bitmap.IsChanged());
    bitmap.SetPixel(4, 3, 0x01020304);
    const YGdiBitmap* surface = bitmap.GetSystemBitmap();
    bitmap.SetSizeDirect({5, 4});
    // The same size keeps both surface and content. Unlike SetSize, direct sizing does not set the
    // changed flag.
    EXPECT_EQ(bitmap.GetSystemBitmap(), surface);
    EXPECT_EQ(bitmap.GetPixel(4, 3), 0x01020304u);
    EXPECT_FALSE(bitmap.IsChanged());
    bitmap.SetSizeDirect({0, 4});
    EXPECT_TRUE(bitmap.IsEmpty());
    EXPECT_EQ(bitmap.GetSystemBitmap(), nullptr);
}

TEST(BitmapSystem, DirectPaletteKeepsIndicesInPaddedSurfaceRows) {
    YColor palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = MakeColor(255, i, i, i);
    YBitmap bitmap;
    bitmap.SetSizeDirectPalette({5, 3}, palette);
    ASSERT_TRUE(bitmap.IsPalette());
    ASSERT_NE(bitmap.GetSystemBitmap(), nullptr);
    // Rows of the surface are padded to a multiple of four bytes, so five one-byte indices take 8.
    EXPECT_EQ(bitmap.GetSystemBitmap()->GetRowBytes(), 8);
    EXPECT_EQ(bitmap.GetIndices(), bitmap.GetSystemBitmap()->GetBits());
    EXPECT_EQ(bitmap.GetPalette()[77], palette[77]);
    // Sizing with a palette does mark the bitmap, in contrast to SetSizeDirect above.
    EXPECT_TRUE(bitmap.IsChanged());
    for (int k = 0; k < 15; ++k) bitmap.GetIndices()[k] = uint8_t(k);
    const YBitmap copy(bitmap);  // copies width * height indices
    EXPECT_EQ(copy.GetIndices()[14], 14);
    bitmap.CreateGdiCopy();  // keeps the indices where they are
    EXPECT_EQ(bitmap.GetIndices()[14], 14);
}

TEST(BitmapSystem, GdiCopyOfADirectBitmapGivesItMemoryOfItsOwn) {
    YBitmap bitmap;
    bitmap.SetSizeDirect({3, 2});
    lh::test::FillPattern(bitmap, 5, false);
    // The reference has to be taken first, because the call below moves the pixels to other
    // memory.
    const YBitmap expected(bitmap);
    bitmap.CreateGdiCopy();
    ASSERT_NE(bitmap.GetSystemBitmap(), nullptr);
    // Afterwards there are two separate blocks with equal content, so later pixel writes no longer
    // reach the surface by themselves.
    EXPECT_NE(reinterpret_cast<uint8_t*>(bitmap.GetPixels()), bitmap.GetSystemBitmap()->GetBits());
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(bitmap.GetPixels()[i], expected.GetPixels()[i]);
        EXPECT_EQ(reinterpret_cast<const YColor*>(bitmap.GetSystemBitmap()->GetBits())[i], expected.GetPixels()[i]);
    }
}

TEST(BitmapSystem, ExpandPaletteTurnsIndicesIntoColours) {
    YBitmap bitmap = MakePaletteBitmap(4, 2);
    bitmap.ExpandPalette();
    ASSERT_FALSE(bitmap.IsPalette());
    // Column 3 of row 1 is position 1 * 4 + 3 = 7. Entry 49 is 49, 255 - 49 = 206 and 49 / 2 = 24.
    EXPECT_EQ(bitmap.GetPixel(3, 1), MakeColor(255, 49, 206, 24));  // index 7 * 7 = 49
    YBitmap plain(YSize{2, 2});
    plain.ClearChanged();
    // A bitmap without a palette has nothing to expand and is left unmarked.
    plain.ExpandPalette();
    EXPECT_FALSE(plain.IsChanged());
}

}  // namespace

namespace {

TEST(BitmapSystem, SharedRecordsReleaseTheSurfaceWithTheLastOwner) {
    auto first = std::make_unique<YGdiBitmap>();
    ASSERT_TRUE(first->Create32(4, 2));
    EXPECT_EQ(first->GetRect(), (YRect{0, 0, 3, 1}));
    // Copying the record shares the surface and raises the count; the pixels are not duplicated.
    auto second = std::make_unique<YGdiBitmap>(*first);
    EXPECT_EQ(second->GetReferenceCount(), 2);
    first.reset();
    EXPECT_EQ(second->GetReferenceCount(), 1);
    // Writes the last byte of the surface: 4 wide, 2 high and 4 bytes a pixel make 32 bytes, so
    // offset 31.
    second->GetBits()[4 * 4 * 2 - 1] = 1;  // still alive (asan would see it freed)
    second.reset();

    lh::platform::SystemBitmap kept;
    ASSERT_TRUE(kept.Create(2, 2, 32, nullptr));
    {
        YGdiBitmap borrowed;
        // A borrowed surface stays the property of its owner, so kept has to outlive the record
        // that points to it.
        borrowed.Borrow(&kept);
        EXPECT_EQ(&borrowed.GetSurface(), &kept);
    }
    EXPECT_TRUE(kept.IsCreated()) << "a borrowed surface is not released";

    YGdiBitmap failed;
    EXPECT_FALSE(failed.Create32(0, 3));
    try {
        // After a failed creation the record throws when asked for its surface, so callers must
        // check the result of Create32 or expect the exception.
        failed.GetSurface();
        FAIL() << "a failed surface was handed out";
    } catch (const YException& e) {
        EXPECT_EQ(lh::test::ToStd(e.Message()), "Specified GDI object is not initialized.");
    }
}

}  // namespace
