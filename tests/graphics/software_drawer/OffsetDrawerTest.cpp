// The offset drawer moves every position once; text only through the
// chain's origin offset.
#include <gtest/gtest.h>

#include "graphics/image/YBitmap.h"
#include "graphics/software_drawer/YDrawerToYBitmap.h"
#include "graphics/software_drawer/YOffsetDrawer.h"
#include "graphics/text/YFont.h"
#include "tests/support/RecordingDrawer.h"
#include "tests/support/TestFonts.h"

namespace {

using lh::test::RecordingDrawer;

TEST(OffsetDrawer, SizeFromTheInnerDrawerOrFixed) {
    RecordingDrawer inner(100, 80);
    // The size is what remains of the inner drawer past the offset: 100 - 30 = 70 across and 80 -
    // 5 = 75 down. A negative offset enlarges it to 130, and a size given to the constructor wins
    // over both.
    EXPECT_EQ(YOffsetDrawer(&inner, {30, 5}).GetWidth(), 70);
    EXPECT_EQ(YOffsetDrawer(&inner, {-30, 5}).GetWidth(), 130);
    EXPECT_EQ(YOffsetDrawer(&inner, {30, 5}).GetHeight(), 75);
    EXPECT_EQ(YOffsetDrawer(&inner, {30, 5}, {12, 9}).GetWidth(), 12);
}

TEST(OffsetDrawer, ClipRoundTripsThroughTheOffset) {
    RecordingDrawer inner(100, 80);
    YOffsetDrawer drawer(&inner, {5, 7});
    drawer.SetClipRect({1, 2, 30, 40});
    YRect clip;
    // The caller gets the clip back in its own coordinates, while the inner drawer sees it moved
    // by (5, 7): 1, 2 becomes 6, 9 and 30, 40 becomes 35, 47.
    EXPECT_EQ(drawer.GetClipRect(clip), (YRect{1, 2, 30, 40}));
    EXPECT_EQ(inner.calls.back().rect, (YRect{6, 9, 35, 47}));
}

TEST(OffsetDrawer, BlitsMoveOnceAndKeepTheSourcePoint) {
    RecordingDrawer inner;
    YOffsetDrawer drawer(&inner, {5, 7});
    YBitmap source(YSize{4, 4});
    drawer.BitBlt(YRect{0, 0, 9, 9}, source, {2, 3}, 255, YBlendMode::AlphaBlend);  // the second entry
    // One call must arrive. An entry that forwards to another entry could otherwise draw twice or
    // add the offset twice.
    ASSERT_EQ(inner.Count("BitBlt"), 1);
    EXPECT_EQ(inner.calls.back().rect, (YRect{5, 7, 14, 16}));
    // The source point counts in the source bitmap, so it stays 2, 3 while the destination moves.
    EXPECT_EQ(inner.calls.back().point.x, 2);
    EXPECT_EQ(inner.calls.back().point.y, 3);
}

TEST(OffsetDrawer, NestedOffsetsAdd) {
    RecordingDrawer inner;
    YOffsetDrawer outer(&inner, {5, 7});
    // Each layer adds its own offset, in total (15, 27). The rectangle's corner 0, 0 lands there,
    // and the circle's centre 1, 1 lands at 16, 28.
    YOffsetDrawer nested(&outer, {10, 20});
    YBitmap source(YSize{4, 4});
    YRect s{0, 0, 3, 3};
    nested.StretchBlt(YRect{0, 0, 9, 9}, source, &s, 255, YBlendMode::AlphaBlend);
    nested.FillCircle({1, 1}, 3, 0xFFFFFFFF, YBlendMode::AlphaBlend);
    EXPECT_EQ(inner.Find("StretchBlt").at(0)->rect, (YRect{15, 27, 24, 36}));
    EXPECT_EQ(inner.Find("FillCircle").at(0)->point.x, 16);
    EXPECT_EQ(inner.Find("FillCircle").at(0)->point.y, 28);
}

TEST(OffsetDrawer, WithoutInnerDrawerDrawsNothingAndAnswersNeutrally) {
    YOffsetDrawer drawer(nullptr, {5, 7});
    YRect clip{1, 1, 1, 1};
    // Without an inner drawer the width is plain 0, not 0 - 5.
    EXPECT_EQ(drawer.GetWidth(), 0);
    EXPECT_EQ(drawer.GetClipRect(clip), YRect());
    YBitmap source(YSize{4, 4});
    drawer.BitBlt(YRect{0, 0, 3, 3}, source, {}, 255, YBlendMode::AlphaBlend);
    EXPECT_EQ(drawer.GetStdFont(0), nullptr);
}

// Text through two offset drawers over a bitmap lands at the sum of their
// offsets, once.
TEST(OffsetDrawer, TextThroughNestedDrawersLandsAtTheSumOfOffsets) {
    lh::test::TestFonts fonts;
    YFont font;
    lh::test::TestFonts::SetFont(font, "DejaVu Sans", 12);
    auto inkBox = [](const YBitmap& b) {
        // Starts inside out, so the first ink pixel sets all four sides. A bitmap without ink
        // leaves left greater than right.
        YRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int32_t y = 0; y < b.GetHeight(); ++y)
            for (int32_t x = 0; x < b.GetWidth(); ++x)
                if (b.GetPixel(x, y) != 0xFF000000u) {
                    box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                           std::max(box.bottom, y)};
                }
        return box;
    };
    YBitmap direct(YSize{120, 60}), nested(YSize{120, 60});
    // Must match the background that inkBox compares with, since any other value counts as ink.
    direct.Fill(0xFF000000);
    nested.Fill(0xFF000000);
    YDrawerToYBitmap directDrawer(&direct), nestedDrawer(&nested);
    YOffsetDrawer outer(&nestedDrawer, {5, 7});
    YOffsetDrawer inner(&outer, {10, 3});
    YDrawer::AlignedTextOut(directDrawer, &font, YRect{15, 10, 100, 40}, "Hi"_ys, 0, 0xFFFFFFFF,
                            YBlendMode::AlphaBlend);
    // The offsets add up to (15, 10), which moves this rectangle onto the direct one: 0, 0, 85, 30
    // becomes 15, 10, 100, 40.
    YDrawer::AlignedTextOut(inner, &font, YRect{0, 0, 85, 30}, "Hi"_ys, 0, 0xFFFFFFFF, YBlendMode::AlphaBlend);
    // Without this check, two blank bitmaps would have equal boxes and pass.
    EXPECT_FALSE(inkBox(direct).IsEmpty());
    EXPECT_EQ(inkBox(nested), inkBox(direct));
}

}  // namespace
