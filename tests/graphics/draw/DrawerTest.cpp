// The drawing interface's own behaviour: the default forms of the blit
// slots, the look-ups of a drawer without a style, the offset chain, the
// clip guard and the two-colour graph source.
#include <gtest/gtest.h>

#include "graphics/image/YAlphaMask.h"
#include "graphics/image/YBitmap.h"
#include "tests/support/RecordingDrawer.h"

namespace {

using lh::test::RecordingDrawer;

TEST(Drawer, FractionalStretchRoundsHalvesToEven) {
    struct Case {
        YDRect in;
        YRect out;
    } cases[] = {
        {{0.5, 1.5, 9.5, 10.5}, {0, 2, 10, 10}},
        {{2.5, -0.5, 3.49, -1.5}, {2, 0, 3, -2}},
        {{0.49, 0.51, 1e12, -1e12}, {0, 1, INT32_MAX, INT32_MIN}},
    };
    for (const Case& c : cases) {
        RecordingDrawer d;
        YBitmap source(YSize{4, 4});
        YRect sourceRect{0, 0, 3, 3};
        // The fractional form is expected to end in the whole-number slot that the recorder logs,
        // with opacity and blend mode passed through unchanged.
        d.StretchBlt(c.in, source, &sourceRect, 200, YBlendMode::Copy);
        ASSERT_EQ(d.Count("StretchBlt"), 1);
        const lh::test::DrawCall& call = d.calls[0];
        EXPECT_EQ(call.rect, c.out) << c.in.left << " " << c.in.top;
        EXPECT_EQ(call.value, 200);
        EXPECT_EQ(call.mode, YBlendMode::Copy);
    }
}

// A drawer that cuts the destination of its in-place blits, as the OpenGL
// drawer does at the source's edge.
class CuttingDrawer : public RecordingDrawer {
public:
    using RecordingDrawer::AlphaMask;
    using RecordingDrawer::BitBlt;
    // The rectangle is cut before it is passed on, so the recorder logs the cut version and the
    // caller's rectangle changes too. Declaring this override would hide the base's other BitBlt
    // forms, hence the using lines above.
    void BitBlt(YRect* d, YBitmap& s, YPoint p, uint8_t a, YBlendMode m) override {
        d->right = d->left;
        RecordingDrawer::BitBlt(d, s, p, a, m);
    }
    // This one cuts the height where BitBlt cuts the width, so the two calls can be told apart in
    // the log.
    void AlphaMask(YRect* d, YAlphaMask& mask, YPoint p, YColor c, YBlendMode m) override {
        d->bottom = d->top;
        RecordingDrawer::AlphaMask(d, mask, p, c, m);
    }
};

TEST(Drawer, ConstantEntriesBlitCopies) {
    CuttingDrawer d;
    YBitmap bitmap(YSize{8, 8});
    YAlphaMask mask;
    mask.SetSize({8, 8});
    const YRect wanted{1, 2, 30, 40};

    // A variable that is not const itself is passed as const, so any write through to the caller's
    // rectangle would be caught by the comparison with wanted.
    YRect keep = wanted;
    d.BitBlt(static_cast<const YRect&>(keep), bitmap, YPoint{3, 4}, 77, YBlendMode::AlphaBlend);
    d.AlphaMask(static_cast<const YRect&>(keep), mask, YPoint{5, 6}, 0x80112233, YBlendMode::Add);
    EXPECT_EQ(keep, wanted);
    ASSERT_EQ(d.calls.size(), 2u);
    // The cut did happen, but on a copy: right became left, which is 1. For the mask below, bottom
    // became top, which is 2.
    EXPECT_EQ(d.calls[0].rect, (YRect{1, 2, 1, 40}));
    EXPECT_EQ(d.calls[0].point.x, 3);
    EXPECT_EQ(d.calls[0].value, 77);
    EXPECT_EQ(d.calls[1].rect, (YRect{1, 2, 30, 2}));
    EXPECT_EQ(d.calls[1].color, 0x80112233u);
    EXPECT_EQ(d.calls[1].mode, YBlendMode::Add);

    // The in-place entries write back.
    YRect cut = wanted;
    d.BitBlt(&cut, bitmap, YPoint{0, 0}, 255, YBlendMode::Copy);
    EXPECT_EQ(cut.right, cut.left);
}

TEST(Drawer, LookupsWithoutStyleAreNeutralAndForwardToTheInnerDrawer) {
    RecordingDrawer bare;
    bare.carriesStyle = false;
    YColor color = 0x12345678;
    uint8_t state = 9;
    EXPECT_EQ(bare.GetStdFont(-1), nullptr);
    EXPECT_EQ(bare.GetStdIcon(3), nullptr);
    EXPECT_EQ(bare.GetStdBitmap(0), nullptr);
    EXPECT_EQ(bare.GetStdColor(color, 0), 0u);
    // The colour look-up takes this variable by name and may have overwritten it, so it is set
    // again before the next call.
    color = 0x12345678;
    EXPECT_EQ(bare.AdjustColor(color, 0xFF00FF00), 0u);
    EXPECT_EQ(bare.GetStdMetric(2), 0);
    EXPECT_EQ(bare.ScaleX(17), 17);
    EXPECT_EQ(bare.ScaleY(-5), -5);
    // With no style and no inner drawer the state has nowhere to go, so reading it back gives 0
    // and not 4.
    bare.SetState(4);
    EXPECT_EQ(bare.GetState(state), 0);

    RecordingDrawer styled;
    styled.colors = {0xFF010203};
    styled.metrics = {0, 0, 7};
    styled.scale = 2.0;
    // From here the same look-ups are answered by the inner drawer. The state is set again below
    // because the earlier value was not kept.
    bare.SetInnerDrawer(&styled);
    EXPECT_EQ(bare.GetStdColor(color, 0), 0xFF010203u);
    EXPECT_EQ(bare.GetStdMetric(2), 7);
    EXPECT_EQ(bare.ScaleX(17), 34);
    bare.SetState(4);
    EXPECT_EQ(bare.GetState(state), 4);
}

TEST(Drawer, OriginOffsetSumsTheChain) {
    RecordingDrawer window, control, editor;
    control.SetOffsetForTest({5, 7});
    editor.SetOffsetForTest({-2, 100});
    control.SetInnerDrawer(&window);
    editor.SetInnerDrawer(&control);
    EXPECT_EQ(window.GetOriginOffset().x, 0);
    EXPECT_EQ(control.GetOriginOffset().y, 7);
    // The sum includes the drawer's own offset: -2 + 5 = 3 across and 100 + 7 = 107 down.
    EXPECT_EQ(editor.GetOriginOffset().x, 3);
    EXPECT_EQ(editor.GetOriginOffset().y, 107);
    // A mistaken cycle ends instead of hanging.
    window.SetInnerDrawer(&editor);
    (void)editor.GetOriginOffset();
}

TEST(DrawerClipGuard, NarrowsAndRestores) {
    // Edges are inclusive. A wanted left of 101 misses a clip that ends at 100, and a rectangle
    // from 50 to 40 is empty even without intersecting. Without intersecting, the wanted rectangle
    // may also reach outside the old clip, as the second case does.
    struct Case {
        YRect wanted;
        bool intersect;
        bool empty;
        YRect during;
    } cases[] = {
        {{5, 5, 200, 20}, true, false, {10, 10, 100, 20}},
        {{5, 5, 200, 20}, false, false, {5, 5, 200, 20}},
        {{101, 0, 300, 300}, true, true, {10, 10, 100, 100}},
        {{50, 50, 40, 60}, false, true, {10, 10, 100, 100}},
    };
    for (const Case& c : cases) {
        RecordingDrawer d;
        d.SetClipRect({10, 10, 100, 100});
        // Clearing drops the logged set-up call but keeps the clip itself, so the count of 2 below
        // is one narrowing and one restore.
        d.Clear();
        YRect clip;
        {
            // The inner block ends the guard's life, and its destructor puts the old clip back
            // before the checks that follow.
            YDrawerClipGuard guard(d, c.wanted, c.intersect);
            EXPECT_EQ(guard.IsEmpty(), c.empty);
            EXPECT_EQ(d.GetClipRect(clip), c.during);
        }
        EXPECT_EQ(d.GetClipRect(clip), (YRect{10, 10, 100, 100}));
        // An empty guard never touched the clip, so it restores nothing.
        EXPECT_EQ(d.Count("SetClipRect"), c.empty ? 0 : 2);
    }
}

TEST(DrawerClipGuard, FurtherRectanglesIntersectTheEntryClip) {
    RecordingDrawer d;
    d.SetClipRect({0, 0, 49, 49});
    YRect clip;
    YDrawerClipGuard guard(d, {10, 10, 20, 20}, true);
    // The new rectangle is cut against the clip found on entry, 0 to 49, and not against the
    // guard's current 10 to 20, with which it shares nothing.
    guard.Set({30, 30, 80, 80}, true);
    EXPECT_FALSE(guard.IsEmpty());
    EXPECT_EQ(d.GetClipRect(clip), (YRect{30, 30, 49, 49}));
    // A rectangle starting at 60 lies outside the entry clip. The guard then reports empty and
    // leaves the previous clip standing, so callers have to ask IsEmpty before drawing.
    guard.Set({60, 0, 70, 10}, true);
    EXPECT_TRUE(guard.IsEmpty());
    EXPECT_EQ(d.GetClipRect(clip), (YRect{30, 30, 49, 49}));
    guard.Restore();
    EXPECT_EQ(d.GetClipRect(clip), (YRect{0, 0, 49, 49}));
    d.Clear();
    // A second restore sets nothing, so an early Restore followed by the destructor does no harm
    // to a clip set in between.
    guard.Restore();
    EXPECT_EQ(d.Count("SetClipRect"), 0);
}

TEST(GraphColors, UniformAndAlphaScaling) {
    YGraphColors colors(0xC8102030, 0xFF102030);
    EXPECT_FALSE(colors.IsUniform());
    // Only alpha is scaled, rounded down and held to 0 to 255: 200 * 0.5 = 100 (64), 255 * 0.5 =
    // 127.5 becomes 127 (7F), a factor of 4 stops at FF and a negative one at 0.
    struct Case {
        float factor;
        YColor curve;
        YColor base;
    } cases[] = {
        {0.5f, 0x64102030, 0x7F102030},
        {4.0f, 0xFF102030, 0xFF102030},
        {-1.0f, 0x00102030, 0x00102030},
    };
    for (const Case& c : cases) {
        YGraphColors g(0xC8102030, 0xFF102030);
        g.ScaleAlpha(c.factor);
        YColor curve, base;
        EXPECT_EQ(g.GetCurveColor(curve, 0.7f), c.curve) << c.factor;
        EXPECT_EQ(g.GetBaseColor(base, 0.1), c.base) << c.factor;
    }
    YGraphColors same(0x11223344, 0x11223344);
    EXPECT_TRUE(same.IsUniform());
}

}  // namespace
