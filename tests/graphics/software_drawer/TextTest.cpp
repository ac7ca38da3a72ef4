// Text painted through the glyph masks of a real font (DejaVu Sans).
#include <gtest/gtest.h>

#include "graphics/image/YBitmap.h"
#include "graphics/software_drawer/YDrawerToYBitmap.h"
#include "graphics/text/YFont.h"
#include "tests/support/TestFonts.h"

namespace {

using lh::test::TestFonts;

// Ink compares pixels with exactly this value, so any blended pixel, however faint, counts as
// painted.
constexpr YColor kBackground = 0xFF000000;

struct TextCanvas {
    // Members are built in declaration order, not in this list's order: the bitmap stands before
    // the drawer that takes its address.
    TextCanvas() : bitmap(YSize{200, 80}), drawer(&bitmap) {
        bitmap.Fill(kBackground);
        TestFonts::SetFont(font, "DejaVu Sans", 16);
    }
    // The box of every changed pixel; empty when none changed.
    YRect Ink() const {
        // The box starts inside out, so the first changed pixel sets all four edges. With no
        // changed pixel left stays above right, which is what the tests read as empty. Right and
        // bottom are inclusive.
        YRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
            for (int32_t x = 0; x < bitmap.GetWidth(); ++x)
                if (bitmap.GetPixel(x, y) != kBackground)
                    box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                           std::max(box.bottom, y)};
        return box;
    }
    TestFonts fonts;
    YFont font;
    YBitmap bitmap;
    YDrawerToYBitmap drawer;
};

TEST(DrawerText, GlyphsLandInsideTheLineBox) {
    TextCanvas c;
    YRect rect{20, 10, 180, 60};
    c.drawer.AlignedTextOut(&c.font, &rect, "Hello"_ys, 0, 0xFFFFFFFF, YBlendMode::AlphaBlend);
    const YRect ink = c.Ink();
    ASSERT_FALSE(ink.IsEmpty());
    const int32_t width = c.font.GetTextWidth("Hello"_ys);
    const int32_t lineHeight = c.font.GetFace()->GetLineHeight();
    EXPECT_GE(ink.left, 20);
    EXPECT_LE(ink.left, 22);  // the H's left bearing
    // The last column of the text cells is 20 + width - 1, so this bound leaves one pixel of
    // slack.
    EXPECT_LE(ink.right, 20 + width);
    EXPECT_GE(ink.top, 10);
    EXPECT_LE(ink.bottom, 10 + lineHeight);
}

TEST(DrawerText, RightAlignedLineWiderThanTheBoxStartsLeftOfIt) {
    TextCanvas wide, reference;
    const int32_t width = wide.font.GetTextWidth("Wide"_ys);
    // Edges are inclusive, so this box is width - 30 pixels wide. Aligned to its right edge, the
    // line must start at 100 - 30 = 70, which is the left edge of the reference box below.
    YRect narrow{100, 10, 100 + width - 30 - 1, 60};  // 30 pixels too narrow
    wide.drawer.AlignedTextOut(&wide.font, &narrow, "Wide"_ys, 0x12, 0xFFFFFFFF, YBlendMode::AlphaBlend);
    YRect plain{70, 10, 190, 60};
    reference.drawer.AlignedTextOut(&reference.font, &plain, "Wide"_ys, 0x10, 0xFFFFFFFF, YBlendMode::AlphaBlend);
    // Both canvases paint the same word in the same font, so bearings and antialiasing cancel out
    // and only the starting position is compared.
    EXPECT_EQ(wide.Ink(), reference.Ink());
}

TEST(DrawerText, NoFaceOrNoModeDrawsNothing) {
    TextCanvas c;
    YFont empty;
    YRect rect{0, 0, 199, 79};
    // Both calls run before the one check, so paint from either of them fails the test. This one
    // passes a font that was never set, the next a working font with no blend mode.
    c.drawer.AlignedTextOut(&empty, &rect, "Hello"_ys, 0, 0xFFFFFFFF, YBlendMode::AlphaBlend);
    c.drawer.AlignedTextOut(&c.font, &rect, "Hello"_ys, 0, 0xFFFFFFFF, YBlendMode::None);
    EXPECT_TRUE(c.Ink().IsEmpty());
}

}  // namespace
