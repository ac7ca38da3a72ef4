// The drawer utilities compute rectangles and call the drawer's own
// operations; a recording drawer shows which.
#include <gtest/gtest.h>

#include "core/errors/YException.h"
#include "graphics/image/YBitmap.h"
#include "graphics/software_drawer/YDrawerToYBitmap.h"
#include "tests/support/RecordingDrawer.h"

namespace {

using lh::test::RecordingDrawer;

TEST(DrawerUtilities, FittedShrinksKeepingTheAspect) {
    RecordingDrawer drawer;
    YBitmap bitmap(YSize{100, 50});
    // The box holds 50 x 50 pixels and the source 100 x 50, so the width limits the scale to 0.5
    // and the result is 50 x 25. Of the 25 spare rows 13 go above (20 to 32) and 12 below (58 to
    // 69), hence rows 33 to 57.
    const YRect placed =
        drawer.DrawBitmapFitted({10, 20, 59, 69}, bitmap, {0, 0, 99, 49}, 0, 255, YBlendMode::AlphaBlend, {-1, -1});
    EXPECT_EQ(placed, (YRect{10, 33, 59, 57}));
    EXPECT_EQ(drawer.Count("StretchBlt"), 1);
}

TEST(DrawerUtilities, LayoutBltPicksTheOperationOrThrows) {
    RecordingDrawer drawer;
    YBitmap bitmap(YSize{8, 8});
    const YRect d{0, 0, 20, 20}, s{0, 0, 7, 7};
    drawer.LayoutBlt(d, bitmap, s, YDrawer::kLayoutStretch, 255, YBlendMode::AlphaBlend);
    drawer.LayoutBlt(d, bitmap, s, YDrawer::kLayoutHPattern, 255, YBlendMode::AlphaBlend);
    drawer.LayoutBlt(d, bitmap, s, YDrawer::kLayoutVPattern, 255, YBlendMode::AlphaBlend);
    drawer.LayoutBlt(d, bitmap, s, YDrawer::kLayoutPattern, 255, YBlendMode::AlphaBlend);
    // Layout 5 neither throws nor draws: five calls have been made by now, but only four records
    // are expected.
    drawer.LayoutBlt(d, bitmap, s, 5, 255, YBlendMode::AlphaBlend);
    // The pattern names cross over: the horizontal pattern is expected as StretchBltV and the
    // vertical one as StretchBltH.
    const char* const order[] = {"StretchBlt", "StretchBltV", "StretchBltH", "PatBlt"};
    ASSERT_EQ(drawer.calls.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(drawer.calls[i].name, order[i]);
    try {
        drawer.LayoutBlt(d, bitmap, s, 8, 255, YBlendMode::AlphaBlend);
        ADD_FAILURE() << "layout 8 was accepted";
    } catch (const YException& e) {
        EXPECT_EQ(e.Message(), "Invalid bitmap layout flags specified for processing."_ys);
    }
}

TEST(DrawerUtilities, BorderedBltScalesCornersDown) {
    RecordingDrawer drawer;
    YBitmap bitmap(YSize{30, 30});
    // Two corners of 10 need 20 columns but the box has 15. Half of that in whole pixels is 7, and
    // 7 / 10 gives the returned scale of 0.7. The height of 100 has room enough and does not limit
    // it.
    const double k =
        drawer.BorderedBlt({0, 0, 14, 99}, bitmap, {0, 0, 29, 29}, {10, 10}, 0, 0, 0, 255, YBlendMode::AlphaBlend, 1.0);
    EXPECT_DOUBLE_EQ(k, 0.7);
    // The top-left corner: 7 x 7, stretched from the 10 x 10 corner.
    bool found = false;
    // The search goes through all recorded stretches, so the order in which corners, edges and
    // centre are drawn stays free.
    for (const auto* call : drawer.Find("StretchBlt"))
        found |= call->rect == YRect{0, 0, 6, 6} && call->source == YRect{0, 0, 9, 9};
    EXPECT_TRUE(found);
    RecordingDrawer same;
    // This box is 30 x 30 like the source, so nothing needs scaling and the nine parts collapse
    // into a single plain copy.
    EXPECT_EQ(
        same.BorderedBlt({5, 5, 34, 34}, bitmap, {0, 0, 29, 29}, {10, 10}, 0, 0, 0, 255, YBlendMode::AlphaBlend, 1.0),
        1.0);
    ASSERT_EQ(same.calls.size(), 1u);
    EXPECT_EQ(same.calls[0].name, "BitBlt");
}

TEST(DrawerUtilities, StretchBltCenteredAndToWidth) {
    RecordingDrawer drawer;
    YBitmap bitmap(YSize{20, 10});
    drawer.StretchBltCentered({10, 10}, bitmap, {5, 4}, 255, YBlendMode::AlphaBlend);
    // Half the size is taken off the centre: 10 - 5 / 2 = 8 in whole pixels and 10 - 4 / 2 = 8.
    // With sizes 5 and 4 the inclusive ends are 12 and 11.
    EXPECT_EQ(drawer.calls.at(0).rect, (YRect{8, 8, 12, 11}));
    drawer.Clear();
    // A 20 x 10 bitmap widened to 40 columns becomes 20 rows high, rows 0 to 19. The colour fills
    // the remaining rows 20 to 49, with the opacity 128 turning its alpha byte from 0xFF into
    // 0x80.
    drawer.DrawBitmapToWidth({0, 0, 39, 49}, bitmap, 0, 0xFF123456, 128, YBlendMode::AlphaBlend);
    ASSERT_EQ(drawer.calls.size(), 2u);
    EXPECT_EQ(drawer.calls[0].rect, (YRect{0, 0, 39, 19}));
    EXPECT_EQ(drawer.calls[1].name, "FillRectangle");
    EXPECT_EQ(drawer.calls[1].rect, (YRect{0, 20, 39, 49}));
    EXPECT_EQ(drawer.calls[1].color, 0x80123456u);
    drawer.Clear();
    YBitmap empty;
    // An empty bitmap has no aspect to scale by. Even the background fill is left out then, not
    // just the image.
    drawer.DrawBitmapToWidth({0, 0, 39, 49}, empty, 0, 0xFF123456, 255, YBlendMode::AlphaBlend);
    EXPECT_TRUE(drawer.calls.empty());
}

}  // namespace
