// Text through the drawer chain: placed once by the chain's offset, on a
// copy of the caller's rectangle, with a halo under lines tall enough.
#include <gtest/gtest.h>

#include "graphics/text/YFont.h"
#include "tests/support/RecordingDrawer.h"
#include "tests/support/TestFonts.h"

namespace {

using lh::test::RecordingDrawer;
using lh::test::TestFonts;

// The face is used without a null check, so the family must be available to the font. The halo
// test creates its TestFonts before it gets here.
int32_t LineHeightAt(double size) {
    YFont probe;
    YFontDescription d;
    d.family = "DejaVu Sans"_ys;
    d.height = size;
    probe.Set(d);
    return probe.GetFace()->GetLineHeight();
}

// The DejaVu Sans sizes (in quarter points) on either side of a line
// height of 11: the largest below it and the smallest at or above it.
void SizesAroundLineHeight11(double& below, double& atOrAbove) {
    // Zero means not found. If the smallest size tried already reached a height of 11, below would
    // stay 0, which is why the caller asserts that both results are positive.
    below = atOrAbove = 0;
    // Steps of 0.25 are exact in binary, so the sizes do not drift as they add up. The loop stops
    // at the first size that reaches the height.
    for (double size = 4; size < 40 && atOrAbove == 0; size += 0.25) {
        if (LineHeightAt(size) < 11)
            below = size;
        else
            atOrAbove = size;
    }
}

TEST(AlignedTextOut, PlacesACopyOnceThroughTheChain) {
    TestFonts fonts;
    YFont font;
    TestFonts::SetFont(font, "DejaVu Sans", 12);
    RecordingDrawer window, control, editor;
    control.SetOffsetForTest({5, 7});
    control.SetInnerDrawer(&window);
    editor.SetOffsetForTest({10, 0});
    editor.SetInnerDrawer(&control);
    const YRect rect{1, 2, 50, 20};
    // The same rectangle is drawn twice through the same drawer. If the offset built up between
    // calls, the second one would land at 11, 16 instead of 6, 9.
    YDrawer::AlignedTextOut(control, &font, rect, "Hi"_ys, 0x09, 0xFF102030, YBlendMode::AlphaBlend);
    YDrawer::AlignedTextOut(control, &font, rect, "Hi"_ys, 0x09, 0xFF102030, YBlendMode::AlphaBlend);
    YDrawer::AlignedTextOut(editor, &font, rect, "Hi"_ys, 0x09, 0xFF102030, YBlendMode::Add);
    // This count is taken after the editor has drawn as well, so it also shows that text sent to
    // the editor is not recorded a second time by the control inside it.
    ASSERT_EQ(control.Count("AlignedTextOut"), 2);
    for (const auto* call : control.Find("AlignedTextOut")) {
        EXPECT_EQ(call->rect, (YRect{6, 9, 55, 27}));
        EXPECT_EQ(call->value, 0x09);
        EXPECT_EQ(call->color, 0xFF102030u);
        EXPECT_EQ(call->object, &font);
    }
    ASSERT_EQ(editor.Count("AlignedTextOut"), 1);
    // The editor adds its own offset and the control's: 10 + 5 = 15 across and 0 + 7 = 7 down, so
    // 1, 2, 50, 20 becomes 16, 9, 65, 27.
    EXPECT_EQ(editor.calls[0].rect, (YRect{16, 9, 65, 27}));
    EXPECT_EQ(editor.calls[0].mode, YBlendMode::Add);

    // Nothing without alpha or without a face.
    YFont faceless;
    YDrawer::AlignedTextOut(window, &font, rect, "x"_ys, 0, 0x00FFFFFF, YBlendMode::AlphaBlend);
    YDrawer::AlignedTextOut(window, &faceless, rect, "x"_ys, 0, 0xFFFFFFFF, YBlendMode::AlphaBlend);
    YDrawer::AlignedTextOut(window, nullptr, rect, "x"_ys, 0, 0xFFFFFFFF, YBlendMode::AlphaBlend);
    // The window is the innermost drawer of the earlier calls too, so zero here also means that
    // none of them was passed on to it.
    EXPECT_EQ(window.Count("AlignedTextOut"), 0);
}

TEST(AlignedTextOut, HaloOnlyFromLineHeightEleven) {
    TestFonts fonts;
    double small, tall;
    SizesAroundLineHeight11(small, tall);
    ASSERT_GT(small, 0);
    ASSERT_GT(tall, 0);
    // The halo takes the inverted text colour, 204060 giving DFBF9F, with an alpha of ((text alpha
    // + 1) * strength) >> 8. White at strength 200 gives (256 * 200) >> 8 = 200, or C8. When the
    // result is 0 there is no halo call, as with strength 0 or with 127 * 2 = 254.
    struct Case {
        double size;
        YColor color;
        uint8_t strength;
        bool halo;
        YColor haloColor;
    } cases[] = {
        {tall, 0xFFFFFFFF, 200, true, 0xC8000000}, {small, 0xFFFFFFFF, 200, false, 0},
        {tall, 0xFFFFFFFF, 0, false, 0},           {tall, 0x7F204060, 2, true, 0x01DFBF9F},  // (127 + 1) * 2 = 256
        {tall, 0x7E204060, 2, false, 0},                                                     // 254: below 256
    };
    for (const Case& c : cases) {
        YFont font;
        YFontDescription description;
        description.family = "DejaVu Sans"_ys;
        description.height = c.size;
        font.Set(description);
        // A new recorder for each case keeps calls[0] and calls.back() within that case.
        RecordingDrawer d;
        d.SetTextHaloStrength(c.strength);
        YDrawer::AlignedTextOut(d, &font, {0, 0, 99, 19}, "Text"_ys, 0, c.color, YBlendMode::AlphaBlend);
        ASSERT_EQ(d.Count("AlignedTextOut"), c.halo ? 2 : 1) << c.size << " " << int(c.strength);
        if (c.halo) {
            // The halo has to come first, one pixel right and down, so that the text drawn
            // afterwards lies on top of it.
            EXPECT_EQ(d.calls[0].rect, (YRect{1, 1, 100, 20}));
            EXPECT_EQ(d.calls[0].color, c.haloColor);
        }
        // With a halo this is the second call, without one the only call. Either way the text
        // keeps the caller's rectangle and colour.
        EXPECT_EQ(d.calls.back().rect, (YRect{0, 0, 99, 19}));
        EXPECT_EQ(d.calls.back().color, c.color);
    }
}

}  // namespace
