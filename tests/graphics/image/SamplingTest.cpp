// Samplers, scaled and rotated copies, resizing and the whole-image
// transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graphics/image/YBitmap.h"
#include "graphics/image/YPixelMath.h"
#include "tests/graphics/image/ImageTestSupport.h"

namespace {

using lh::test::RowOf;

using lh::test::MakePattern;
using lh::test::SamePixels;

// The sampler hands its colour back twice, as the return value and through the first argument, so
// both are checked. In the halfway case the alpha is 254 although both pixels are opaque, which
// fits two halves of 255 each cut down to 127.
TEST(Sampling, BilinearKnownValues) {
    const YBitmap blackWhite = RowOf({0xFF000000, 0xFFFFFFFF});
    struct Case {
        const char* what;
        float x;
        YColor expected;
    } cases[] = {
        {"on the first pixel", 0.0f, 0xFF000000},
        {"halfway: weight 128, (255 * 128) >> 8 = 127; alpha 254", 0.5f, MakeColor(254, 127, 127, 127)},
        {"the last column: x0 = width - 2, weight 255", 1.0f, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        YColor out = 0;
        EXPECT_EQ(blackWhite.GetPixelBilinear(out, c.x, 0.0f), c.expected) << c.what;
        EXPECT_EQ(out, c.expected) << c.what;
    }
    // Whole coordinates must give back the stored pixel exactly, both inside the image and at (3,
    // 2), the last column and row, where no further neighbour exists to mix with.
    const YBitmap image = MakePattern(4, 3, 1, false);
    YColor out;
    EXPECT_EQ(image.GetPixelBilinear(out, 2.0f, 1.0f), image.GetPixel(2, 1));
    EXPECT_EQ(image.GetPixelBilinear(out, 3.0f, 2.0f), image.GetPixel(3, 2));
}

// At a whole position the cubic must return the pixel itself. Between pixels its weights may be
// negative, so each channel has to be held to 0..255 before it is packed into a byte.
TEST(Sampling, BicubicHitsPixelsAndHoldsOvershoot) {
    const YBitmap image = MakePattern(5, 4, 2, false);
    YColor out;
    EXPECT_EQ(image.GetPixelBicubic(out, 2.0f, 1.0f), image.GetPixel(2, 1));
    // A hard edge: the cubic overshoots below 0 and above 255 beside it.
    const YBitmap edge = RowOf({0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF});
    // Every source pixel is an opaque grey, so alpha has to stay 255 and red has to equal blue
    // wherever the sample falls. A channel that wrapped instead of being held would show up here.
    for (float x : {1.2f, 1.5f, 1.8f, 0.3f, 2.7f}) {
        const YColor c = edge.GetPixelBicubic(out, x, 0.0f);
        EXPECT_EQ(AlphaOf(c), 255u) << x;
        EXPECT_EQ(RedOf(c), BlueOf(c)) << x;
    }
    // At 0.3 both nearest pixels are black and the white one further right pulls the sum below 0;
    // at 2.7 the mirror case pushes it above 255. Wrapping would turn these into nearly white and
    // nearly black.
    EXPECT_EQ(RedOf(edge.GetPixelBicubic(out, 0.3f, 0.0f)), 0u);
    EXPECT_EQ(RedOf(edge.GetPixelBicubic(out, 2.7f, 0.0f)), 255u);
}

// The stretch's bilinear rows are mixed in vector lanes; they must give what
// the sampler gives at every position.
TEST(Sampling, BilinearStretchEqualsTheSamplerAtEveryPixel) {
    // The cases cover enlarging, shrinking into a rectangle away from the origin, and uneven
    // scales with partial opacity. Rectangles include their right and bottom edges, so {0, 0, 22,
    // 16} is 23 by 17 pixels.
    struct Case {
        YSize source;
        YRect destination;
        uint32_t opacity;
    } cases[] = {{{7, 5}, {0, 0, 22, 16}, 255}, {{40, 30}, {2, 1, 14, 9}, 255}, {{9, 9}, {0, 0, 30, 3}, 100}};
    for (const Case& c : cases) {
        const YBitmap source = MakePattern(c.source.width, c.source.height, 11, false);
        // The extra size leaves two untouched columns and rows past the inclusive right and bottom
        // edges, which the last check of the loop looks at.
        YBitmap target(YSize{c.destination.right + 3, c.destination.bottom + 3});
        YRect d = c.destination;
        const float sr = float(c.source.width - 1), sb = float(c.source.height - 1);
        // Opacity travels in the top byte of the colour argument. The rectangle is passed as a
        // variable because the call may shrink it when clipping; here it must come back unchanged.
        target.StretchCopy(d, source, 0.0f, 0.0f, sr, sb, c.opacity << 24, kFilterBilinear);
        ASSERT_EQ(d, c.destination);
        // The step is source span over target span, both counted between first and last pixel, so
        // the last target pixel lands on the last source pixel. For 7 columns into 23 it is 6 /
        // 22.
        const float dx = sr / float(d.right - d.left), dy = sb / float(d.bottom - d.top);
        for (int32_t y = d.top; y <= d.bottom; ++y) {
            for (int32_t x = d.left; x <= d.right; ++x) {
                YColor expected;
                source.GetPixelBilinear(expected, float(x - d.left) * dx, float(y - d.top) * dy);
                // The + 1 lets full alpha pass the opacity through: (255 + 1) * 100 >> 8 = 100,
                // and at opacity 255 it stays 255. Alpha 0 still gives 0, since 100 >> 8 is 0.
                const uint32_t alpha = ((AlphaOf(expected) + 1) * c.opacity) >> 8;
                expected = (expected & 0x00FFFFFF) | (alpha << 24);
                ASSERT_EQ(target.GetPixel(x, y), expected) << x << "," << y;
            }
        }
        // A new bitmap starts opaque white, so white here means the stretch wrote nothing beyond
        // its rectangle.
        EXPECT_EQ(target.GetPixel(d.right + 1, d.bottom + 1), 0xFFFFFFFFu);
    }
}

TEST(Sampling, StretchCornersFiltersAndThinSources) {
    const YBitmap source = MakePattern(2, 2, 4, false);
    YBitmap target(YSize{4, 4});
    YRect d{0, 0, 3, 3};
    // Source span 1 over target span 3 puts the four target corners exactly on the four source
    // pixels, so no mixing may show there.
    target.StretchCopy(d, source, 0, 0, 1, 1, 0xFF000000, kFilterBilinear);
    EXPECT_EQ(target.GetPixel(0, 0), source.GetPixel(0, 0));
    EXPECT_EQ(target.GetPixel(3, 0), source.GetPixel(1, 0));
    EXPECT_EQ(target.GetPixel(0, 3), source.GetPixel(0, 1));
    EXPECT_EQ(target.GetPixel(3, 3), source.GetPixel(1, 1));

    YBitmap untouched(YSize{4, 4});
    // The flag is cleared first so that only the stretch could set it again. Filter 3 is not one
    // the stretch draws with: it must leave the pixels and the flag alone and not fall back to
    // another filter.
    untouched.ClearChanged();
    YRect all{0, 0, 3, 3};
    untouched.StretchCopy(all, source, 0, 0, 1, 1, 0xFF000000, 3);
    EXPECT_FALSE(untouched.IsChanged());
    EXPECT_EQ(untouched.GetPixel(1, 1), 0xFFFFFFFFu);

    // One pixel high: nearest, whatever the filter asks.
    const YBitmap thin = RowOf({0xFF000000, 0xFFFFFFFF});
    YBitmap wide(YSize{5, 1});
    YRect row{0, 0, 4, 0};
    // The step is 1 / 4, so column 1 samples at 0.25 and column 3 at 0.75, which rounds to the
    // white pixel. Bicubic would have given greys or held values in between.
    wide.StretchCopy(row, thin, 0, 0, 1, 0, 0xFF000000, kFilterBicubic);
    EXPECT_EQ(wide.GetPixel(1, 0), 0xFF000000u);  // 0.25 rounds to 0
    EXPECT_EQ(wide.GetPixel(3, 0), 0xFFFFFFFFu);
}

TEST(Sampling, ResizeFromTakesTheRightPath) {
    const YBitmap source = MakePattern(100, 60, 5, true);
    YBitmap half;
    // Exactly half the size in both directions goes through the box average of HalveFrom, even
    // though the caller asks for nearest.
    half.ResizeFrom(source, {50, 30}, kFilterNearest);
    YBitmap halved;
    halved.HalveFrom(source);
    EXPECT_TRUE(SamePixels(half, halved));
    YBitmap copy;
    // An equal size is a plain copy, so the filter has no influence on the pixels.
    copy.ResizeFrom(source, {100, 60}, kFilterBicubic);
    EXPECT_TRUE(SamePixels(copy, source));
    // Wider with filter 0: raised to bilinear.
    YBitmap wider, bilinear(YSize{101, 60});
    wider.ResizeFrom(source, {101, 60}, kFilterNearest);
    // Both rectangles are inclusive: 101 target columns are 0..100 and the 100 source columns are
    // 0..99. This is the stretch the resize has to match pixel for pixel.
    YRect whole{0, 0, 100, 59};
    bilinear.StretchCopy(whole, source, 0, 0, 99, 59, 0xFF000000, kFilterBilinear);
    EXPECT_TRUE(SamePixels(wider, bilinear));
    EXPECT_TRUE(wider.IsChanged());

    YBitmap same = MakePattern(6, 6, 1, false);
    same.ClearChanged();
    // Comparing the pixel pointer shows that resizing to the current size returns early, without
    // new storage, and therefore without marking the bitmap as changed.
    const YColor* before = same.GetPixels();
    same.Resize({6, 6}, kFilterBilinear);
    EXPECT_EQ(same.GetPixels(), before);
    EXPECT_FALSE(same.IsChanged());
}

TEST(Sampling, HalveFromSummarisesBoxes) {
    // Both sizes are odd: 5 by 3 halves to 2 by 1, and the last column and row belong to no box.
    YBitmap source(YSize{5, 3});
    source.Fill(0xFF000000);
    // Box (0..1, 0..1): alphas 255, 255, 0, 0 with colours 200 and 100.
    source.SetPixel(0, 0, MakeColor(255, 200, 10, 0));
    source.SetPixel(1, 0, MakeColor(255, 100, 20, 0));
    source.SetPixel(0, 1, MakeColor(0, 50, 50, 50));
    source.SetPixel(1, 1, MakeColor(0, 60, 60, 60));
    // Box (2..3, 0..1): all clear; keeps the top-left colour.
    source.SetPixel(2, 0, MakeColor(0, 1, 2, 3));
    source.SetPixel(3, 0, MakeColor(0, 9, 9, 9));
    source.SetPixel(2, 1, MakeColor(0, 9, 9, 9));
    source.SetPixel(3, 1, MakeColor(0, 9, 9, 9));
    YBitmap half;
    half.HalveFrom(source);
    ASSERT_EQ(half.GetSize(), (YSize{2, 1}));
    // Alpha is 510 >> 2 = 127. Colours are weighted by alpha, so the two clear pixels add nothing:
    // red is (200 * 255 + 100 * 255) / 510 = 150 and green is 15.
    EXPECT_EQ(half.GetPixel(0, 0), MakeColor(127, 150, 15, 0));
    // With an alpha sum of 0 there is nothing to divide by, so the colour comes from the top-left
    // pixel and not from the 9s around it.
    EXPECT_EQ(half.GetPixel(1, 0), MakeColor(0, 1, 2, 3));
    // Opaque boxes: the plain mean, truncated.
    YBitmap opaque(YSize{2, 2});
    opaque.SetPixel(0, 0, MakeColor(255, 1, 255, 0));
    opaque.SetPixel(1, 0, MakeColor(255, 2, 255, 0));
    opaque.SetPixel(0, 1, MakeColor(255, 2, 254, 1));
    opaque.SetPixel(1, 1, MakeColor(255, 2, 254, 2));
    half.HalveFrom(opaque);
    // Red is 7 >> 2 = 1, green 1018 >> 2 = 254 and blue 3 >> 2 = 0. Rounding would give 2, 255 and
    // 1.
    EXPECT_EQ(half.GetPixel(0, 0), MakeColor(255, 1, 254, 0));
}

// Opaque pairs of boxes are summed in vector lanes, the others one by one:
// every box of a picture mixing both must follow the rule.
TEST(Sampling, HalveFromFollowsTheBoxRuleEverywhere) {
    YBitmap source = MakePattern(37, 10, 12, true);
    const YBitmap clear = MakePattern(37, 10, 13, false);
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 37; ++x) {
            // The replaced pixels come in runs of three that shift with each row, so they fall
            // differently across the two-pixel boxes. Even columns among them lose their alpha,
            // which gives fully opaque, mixed and partly clear boxes side by side.
            if ((x / 3 + y) % 4 == 0) source.SetPixel(x, y, clear.GetPixel(x, y) & (x % 2 ? 0xFFFFFFFF : 0x00FFFFFF));
        }
    }
    YBitmap half;
    half.HalveFrom(source);
    ASSERT_EQ(half.GetSize(), (YSize{18, 5}));
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 18; ++x) {
            const YColor box[4] = {source.GetPixel(2 * x, 2 * y), source.GetPixel(2 * x + 1, 2 * y),
                                   source.GetPixel(2 * x, 2 * y + 1), source.GetPixel(2 * x + 1, 2 * y + 1)};
            // The rule is worked out here one pixel at a time, independently of the lanes. Column
            // 36 is left over, because 37 / 2 gives 18 boxes.
            uint32_t alphaSum = 0;
            for (YColor c : box) alphaSum += AlphaOf(c);
            YColor expected = (alphaSum >> 2) << 24;
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t sum = 0;
                // An all-opaque box uses weight 1 and divides by 4. That equals the weighted form,
                // since 255 * sum / 1020 is sum / 4, so both branches agree where they meet.
                for (YColor c : box) sum += ((c >> shift) & 255) * (alphaSum == 4 * 255 ? 1 : AlphaOf(c));
                const uint32_t channel =
                    alphaSum == 4 * 255 ? sum >> 2 : (alphaSum == 0 ? (box[0] >> shift) & 255 : sum / alphaSum);
                expected |= channel << shift;
            }
            ASSERT_EQ(half.GetPixel(x, y), expected) << x << "," << y;
        }
    }
}

TEST(Sampling, HalveFromAPaletteBitmapTakesEveryOtherIndex) {
    YBitmap source;
    source.SetSizePalette({4, 4});
    for (int i = 0; i < 256; ++i) source.GetPalette()[i] = YColor(i);
    // The indices run 0..15 row by row, so each expected value names its source place: 2 is column
    // 2 of row 0, and 8 is column 0 of row 2. Indices cannot be averaged, because neighbouring
    // numbers may stand for unrelated colours.
    for (int k = 0; k < 16; ++k) source.GetIndices()[k] = uint8_t(k);
    YBitmap half;
    half.HalveFrom(source);
    ASSERT_TRUE(half.IsPalette());
    EXPECT_EQ(half.GetIndices()[0], 0);
    EXPECT_EQ(half.GetIndices()[1], 2);
    EXPECT_EQ(half.GetIndices()[2], 8);
    // The palette has to come along with the indices, including entries that no pixel uses.
    EXPECT_EQ(half.GetPalette()[200], 200u);
}

TEST(Sampling, RotatedCopyAtAngleZeroCopiesAndClipsAlike) {
    const YBitmap source = MakePattern(6, 5, 8, false);
    YBitmap whole(YSize{6, 5});
    YRect d{0, 0, 5, 4};
    whole.RotatedCopy(d, source, 0, 0, 5, 4, 0.0f, 0xFF000000);
    EXPECT_TRUE(SamePixels(whole, source));
    YBitmap clipped(YSize{6, 5});
    clipped.SetClipRect({2, 1, 5, 3});
    YRect partial{0, 0, 5, 4};
    clipped.RotatedCopy(partial, source, 0, 0, 5, 4, 0.0f, 0xFF000000);
    // The clip cuts the target rectangle and the caller gets the cut one back. The source start
    // has to move by the same amount, otherwise pixel (3, 2) would show a source pixel from
    // further up and left.
    EXPECT_EQ(partial, (YRect{2, 1, 5, 3}));
    EXPECT_EQ(clipped.GetPixel(3, 2), source.GetPixel(3, 2));
    EXPECT_EQ(clipped.GetPixel(1, 2), 0xFFFFFFFFu);
}

// A one-pixel-wide or -high target has no span to divide by; it still draws.
TEST(Sampling, RotatedCopyIntoOnePixelTargetsDraws) {
    const YBitmap source = MakePattern(4, 4, 3, false);
    // The three targets are a single column, a single row and a single pixel. The direction that
    // still has a span must reach the far source edge, so (0, 3) shows source pixel (0, 3).
    for (const YRect target : {YRect{0, 0, 0, 3}, YRect{0, 0, 3, 0}, YRect{0, 0, 0, 0}}) {
        YBitmap bitmap(YSize{4, 4});
        YRect d = target;
        bitmap.RotatedCopy(d, source, 0, 0, 3, 3, 0.0f, 0xFF000000);
        EXPECT_EQ(bitmap.GetPixel(0, 0), source.GetPixel(0, 0));
        EXPECT_EQ(bitmap.GetPixel(target.right, target.bottom), source.GetPixel(target.right, target.bottom));
    }
}

TEST(Transforms, FlipRotateInvert) {
    const YBitmap original = MakePattern(3, 5, 6, false);
    YBitmap flipped(original);
    flipped.FlipVertical();
    // With five rows, row 0 trades places with row 4 and the middle row 2 stays. A second flip
    // must restore everything.
    EXPECT_EQ(flipped.GetPixel(1, 0), original.GetPixel(1, 4));
    EXPECT_EQ(flipped.GetPixel(1, 2), original.GetPixel(1, 2));
    flipped.FlipVertical();
    EXPECT_TRUE(SamePixels(flipped, original));

    YBitmap turned = MakePattern(3, 2, 7, false);
    // The turn works on the bitmap itself, so the old picture is kept for comparison. Old (x, y)
    // moves to (height - 1 - y, x): with height 2, old (2, 0) ends at (1, 2).
    const YBitmap before(turned);
    turned.RotateClockwise();
    ASSERT_EQ(turned.GetSize(), (YSize{2, 3}));
    EXPECT_EQ(turned.GetPixel(0, 0), before.GetPixel(0, 1));
    EXPECT_EQ(turned.GetPixel(1, 0), before.GetPixel(0, 0));
    EXPECT_EQ(turned.GetPixel(1, 2), before.GetPixel(2, 0));

    YBitmap colours = RowOf({0x80FF0000, 0x7F000000, MakeColor(1, 100, 50, 25)});
    // The brightest channel m becomes 255 - m and the others keep their ratio to it. For 100, 50,
    // 25 the new maximum is 155, and 50 * 1.55 and 25 * 1.55 are cut to 77 and 38. Alpha is kept.
    colours.InvertBrightness();
    EXPECT_EQ(colours.GetPixel(0, 0), 0x80000000u);
    EXPECT_EQ(colours.GetPixel(1, 0), 0x7FFFFFFFu);
    EXPECT_EQ(colours.GetPixel(2, 0), MakeColor(1, 155, 77, 38));
    colours.InvertColors();
    // The first pixel was black after the previous step, so inverting the channels makes it white,
    // again with its alpha of 0x80 untouched.
    EXPECT_EQ(colours.GetPixel(0, 0), 0x80FFFFFFu);
}

TEST(Transforms, BleedColorsFillsClearPixelsFromVisibleNeighbours) {
    YBitmap empty(YSize{3, 3});
    empty.Fill(0x00123456);
    empty.BleedColors();
    // With no visible pixel there is no colour to spread, so each pixel ends as the marker red
    // with alpha 0, whatever colour it held before.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(empty.GetPixels()[i], 0x00FF0000u);

    YBitmap dot(YSize{5, 5});
    dot.Fill(0);
    dot.SetPixel(2, 2, 0xFFFF0000);  // the marker colour, opaque
    dot.BleedColors();
    EXPECT_EQ(dot.GetPixel(1, 2), 0x00FE0000u);  // taken, red 254 so never the marker
    // This corner is two steps from the dot, so colour must travel on from pixels that were
    // themselves just filled.
    EXPECT_EQ(dot.GetPixel(0, 0), 0x00FE0000u);  // reached along a diagonal
    EXPECT_EQ(dot.GetPixel(2, 2), 0xFFFF0000u);
}

TEST(Transforms, OverlayVLineMixesAndClips) {
    YBitmap bitmap(YSize{2, 4});
    bitmap.SetPixel(0, 0, 0x00000000);
    bitmap.SetPixel(0, 1, MakeColor(100, 200, 200, 200));
    bitmap.SetClipRect({0, 0, 1, 2});
    bitmap.ClearChanged();
    // The two row ends are given bottom first, and the line must still be drawn. The clip ends at
    // row 2, so row 3 stays white.
    bitmap.OverlayVLine(0, 3, 0, MakeColor(128, 0, 0, 0));
    EXPECT_EQ(bitmap.GetPixel(0, 0), MakeColor(128, 0, 0, 0));
    // Alphas add up, 100 + 128 = 228, while the old 200 drops to about half under the black line.
    // On the fully clear pixel above, the line's colour is taken as it is.
    EXPECT_EQ(bitmap.GetPixel(0, 1), MakeColor(228, 99, 99, 99));
    EXPECT_EQ(bitmap.GetPixel(0, 3), 0xFFFFFFFFu);
    // Unlike the stretch and resize calls, this one leaves the changed flag alone, so a caller
    // cannot rely on the flag after drawing such lines.
    EXPECT_FALSE(bitmap.IsChanged());
    bitmap.OverlayVLine(5, 0, 3, 0xFF000000);  // outside the clip's columns
    EXPECT_EQ(bitmap.GetPixel(1, 0), 0xFFFFFFFFu);
}

}  // namespace

// Halves go to the even neighbour: 1.5 and 2.5 both give 2. NaN gives 0 and values out of range
// stop at the limits, where a plain cast would be undefined.
TEST(PixelMath, RoundToIntHalvesToEvenAndHoldsTheRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float in;
        int32_t out;
    } floats[] = {{0.5f, 0},   {1.5f, 2}, {2.5f, 2},          {-0.5f, 0},         {-1.5f, -2},
                  {-2.6f, -3}, {nan, 0},  {1e10f, INT32_MAX}, {-1e10f, INT32_MIN}};
    for (const auto& c : floats) EXPECT_EQ(RoundToInt(c.in), c.out) << c.in;
    // A double can hold values right at the limit, such as 2147483647.4, which must round to
    // INT32_MAX without stepping over it. A float has no value that close; its nearest is
    // 2147483648.
    const struct {
        double in;
        int32_t out;
    } doubles[] = {{0.5, 0},
                   {9.5, 10},
                   {10.5, 10},
                   {-3.5, -4},
                   {2147483647.4, INT32_MAX},
                   {3e9, INT32_MAX},
                   {-3e9, INT32_MIN},
                   {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : doubles) EXPECT_EQ(RoundToInt(c.in), c.out) << c.in;
}
