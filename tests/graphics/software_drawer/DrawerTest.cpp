// The software drawer's geometry: where each blit reads and writes, what
// clipping keeps, and what hostile rectangles do (nothing harmful).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "graphics/image/YAlphaMask.h"
#include "graphics/image/YBitmap.h"
#include "graphics/software_drawer/YBlendSteps.h"
#include "graphics/software_drawer/YBlitKernels.h"
#include "graphics/software_drawer/YDrawerToYBitmap.h"
#include "tests/graphics/software_drawer/RowLevels.h"

namespace {

// Every pixel says where it came from: opaque, x in blue, y in green.
YBitmap Coded(int32_t width, int32_t height) {
    // Coordinates are coded in one byte each, so a bitmap wider or taller than 256 would spill x
    // into green or y into red. Pixel (2, 3) becomes 0xFF000302.
    YBitmap b(YSize{width, height});
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) b.SetPixel(x, y, 0xFF000000u | YColor(y) << 8 | YColor(x));
    return b;
}

// Its alpha byte is 0 while coded pixels are opaque, so a coded pixel copied whole can never be
// mistaken for untouched canvas.
constexpr YColor kUntouched = 0x00ABCDEF;

// A bitmap filled with the marker colour and a drawer bound to it, so a test can ask of a pixel
// whether it was drawn and which source pixel landed there. The answers from SourceX and SourceY
// mean something only when the source came from Coded and the blit left its colours unmixed.
struct Canvas {
    // Several tests rely on the default 40 x 30: their clip rectangles end at 39, 29 and their
    // loops run over exactly these columns and rows.
    explicit Canvas(int32_t width = 40, int32_t height = 30) : bitmap(YSize{width, height}), drawer(&bitmap) {
        bitmap.Fill(kUntouched);
    }
    YColor At(int32_t x, int32_t y) const { return bitmap.GetPixel(x, y); }
    // The source column and row written at (x, y), or -1 when untouched.
    int32_t SourceX(int32_t x, int32_t y) const { return At(x, y) == kUntouched ? -1 : int32_t(At(x, y) & 0xFF); }
    // The row sits in bits 8 to 15, so 0xFF000302 gives 3 here and 2 from SourceX.
    int32_t SourceY(int32_t x, int32_t y) const {
        return At(x, y) == kUntouched ? -1 : int32_t((At(x, y) >> 8) & 0xFF);
    }
    // Compares all four bytes, alpha included. The loops run over this canvas's size and read the
    // same positions in the other, so both must have the same size.
    bool Same(const Canvas& other) const {
        for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
            for (int32_t x = 0; x < bitmap.GetWidth(); ++x)
                if (At(x, y) != other.At(x, y)) return false;
        return true;
    }
    // Must stay declared before the drawer: members are initialised in the order of declaration,
    // and the drawer is given the address of this bitmap.
    YBitmap bitmap;
    YDrawerToYBitmap drawer;
};

// The corners of a YRect are inclusive, so the full clip of a 100 x 50 bitmap ends at 99, 49 and
// not at 100, 50.
TEST(DrawerFrame, SetClipRectClampsToTheBitmap) {
    YBitmap bitmap(YSize{100, 50});
    YDrawerToYBitmap drawer(&bitmap);
    drawer.SetClipRect({-5, -5, 10000, 10000});
    YRect clip;
    EXPECT_EQ(drawer.GetClipRect(clip), (YRect{0, 0, 99, 49}));
}

TEST(DrawerFrame, WithoutTargetDrawsNothingAndAnswersNeutrally) {
    YDrawerToYBitmap drawer;
    YBitmap source = Coded(4, 4);
    // Starts with values that differ from an empty YRect, so the check below would notice if they
    // simply came back.
    YRect clip{1, 2, 3, 4};
    EXPECT_EQ(drawer.GetWidth(), 0);
    EXPECT_EQ(drawer.GetHeight(), 0);
    EXPECT_EQ(drawer.GetClipRect(clip), YRect());
    YRect d{0, 0, 3, 3};
    // No pixels exist to compare here: the test of these two blits is that they return without a
    // target to write to.
    drawer.BitBlt(&d, source, {}, 255, YBlendMode::AlphaBlend);
    drawer.PatBlt(d, source, {0, 0, 3, 3}, 255, YBlendMode::Copy);
    EXPECT_EQ(drawer.GetStdFont(0), nullptr);
}

TEST(DrawerFrame, ModesOutsideTheTableDrawNothing) {
    YBitmap source = Coded(8, 8);
    YAlphaMask mask;
    mask.SetSize({8, 8});
    mask.Fill(255);
    // Valid modes run from 1 to 26, as the loop over every mode in the next test has it. These
    // three lie just below, just above and on the negative side.
    for (int mode : {0, 27, -1}) {
        // A fresh canvas for each mode keeps a pixel wrongly drawn under one mode from failing the
        // next one as well.
        Canvas c;
        const YBlendMode m = YBlendMode(mode);
        YRect d{0, 0, 7, 7};
        YRect s{0, 0, 7, 7};
        c.drawer.PatBlt(d, source, s, 255, m);
        c.drawer.BitBlt(d, source, {}, 255, m);
        c.drawer.AlphaMask(d, mask, {}, 0xFFFFFFFF, m);
        c.drawer.StretchBlt(YRect{0, 0, 15, 15}, source, &s, 255, m);
        c.drawer.StretchBltH(d, source, s, 255, m);
        c.drawer.StretchBltV(d, source, s, 255, m);
        c.drawer.RotatedBlt(d, source, &s, 0.5f, 255, m);
        c.drawer.StretchBltArc(d, source, &s, 0.0, 7.0, 255, m);
        c.drawer.FillRectangle(&d, 0xFFFFFFFF, m);
        EXPECT_TRUE(c.Same(Canvas())) << mode;
    }
}

// The row loops (some four pixels at a time) give each pixel exactly what
// the mode's step gives it, for random pixels, weights and row lengths.
TEST(DrawerBlits, RowsMatchTheStepOfEveryMode) {
    AtEveryRowLevel([] {
        // Seeded inside the lambda, so each run of it works on the same pixels and a mismatch
        // comes back at the same index.
        std::mt19937 random(11);
        const int32_t w = 23, h = 9;  // rows that do not end on a group of four
        YBitmap source(YSize{w, h}), start(YSize{w, h});
        YAlphaMask mask;
        mask.SetSize({w, h});
        for (int32_t i = 0; i < w * h; ++i) {
            // Alpha 0 and 255 often: the exact ends of the mix.
            const uint32_t pick = random() % 4;
            // One pick decides both the source alpha and the mask byte, so the exact ends 0 and
            // 255 each turn up in at least about a quarter of the pixels of both inputs.
            const YColor alpha = pick == 0 ? 0 : pick == 1 ? 255 : random() & 255;
            source.GetPixels()[i] = alpha << 24 | (random() & 0xFFFFFF);
            start.GetPixels()[i] = random();
            mask.GetBytes()[i] = uint8_t(pick == 0 ? 0 : pick == 1 ? 255 : random());
        }
        for (int mode = 1; mode <= 26; ++mode) {
            for (uint32_t alpha : {0u, 1u, 128u, 255u}) {
                // The blits draw into copies because start is read again below as the destination
                // value from before the blend.
                YBitmap blit(start), masked(start);
                YDrawerToYBitmap blitDrawer(&blit), maskDrawer(&masked);
                // AlphaMask has no separate alpha argument, so the tested alpha travels in the top
                // byte of the colour and is weighed against each mask byte.
                const YColor color = alpha << 24 | 0x3070C0;
                blitDrawer.BitBlt(YRect{0, 0, w - 1, h - 1}, source, {}, uint8_t(alpha), YBlendMode(mode));
                maskDrawer.AlphaMask(YRect{0, 0, w - 1, h - 1}, mask, {}, color, YBlendMode(mode));
                for (int32_t i = 0; i < w * h; ++i) {
                    const YColor s = source.GetPixels()[i], d = start.GetPixels()[i];
                    // Mode 12 is the exception in BitBlt: the source pixel is expected as it
                    // stands, whatever the alpha argument. In the other modes the source's own
                    // alpha, weighted by the argument, drives the step.
                    const YColor wantBlit =
                        mode == 12 ? s : blend::ApplyBlendMode(YBlendMode(mode), d, s, blend::Weight(s >> 24, alpha));
                    // There is no exception for mode 12 here: with a mask, that mode too goes
                    // through its step and the weight.
                    const YColor wantMask =
                        blend::ApplyBlendMode(YBlendMode(mode), d, color, blend::Weight(alpha, mask.GetBytes()[i]));
                    ASSERT_EQ(blit.GetPixels()[i], wantBlit) << "mode " << mode << " alpha " << alpha << " at " << i;
                    ASSERT_EQ(masked.GetPixels()[i], wantMask) << "mode " << mode << " alpha " << alpha << " at " << i;
                }
            }
        }
    });
}

TEST(DrawerBlits, BitBltFromANegativeSourcePoint) {
    Canvas c;
    YBitmap source = Coded(16, 16);
    // Destination column x reads source column x - 10 - 3. Columns 10 to 12 would read -3 to -1
    // and are skipped, 13 reads 0 and 19 reads 6. The picture is cut at the left, not pushed to
    // the right.
    c.drawer.BitBlt(YRect{10, 10, 19, 19}, source, {-3, 0}, 255, YBlendMode::AlphaBlend);
    for (int32_t x = 10; x < 13; ++x) EXPECT_EQ(c.SourceX(x, 10), -1) << x;
    EXPECT_EQ(c.SourceX(13, 10), 0);
    EXPECT_EQ(c.SourceX(19, 19), 6);
}

TEST(DrawerBlits, BitBltCopyTakesEveryByteAndIgnoresAlpha) {
    Canvas c;
    YBitmap source(YSize{2, 1});
    source.SetPixel(0, 0, 0x12345678);
    source.SetPixel(1, 0, 0x00FFFFFF);
    // An alpha of 0 would leave a blended blit without effect. Copy must still write both pixels,
    // including the second one, whose own alpha is 0 but whose colour bytes are not.
    c.drawer.BitBlt(YRect{0, 0, 1, 0}, source, {}, 0, YBlendMode::Copy);
    EXPECT_EQ(c.At(0, 0), 0x12345678u);
    EXPECT_EQ(c.At(1, 0), 0x00FFFFFFu);
}

// Copy copies rows of any length in vector steps and a tail: every length
// and offset gives CopyRect's bytes, also for overlapping rows of one
// bitmap, and marks the target changed.
TEST(DrawerBlits, BitBltCopyGivesCopyRectsBytes) {
    AtEveryRowLevel([] {
        std::mt19937 random(17);
        YBitmap source(YSize{90, 4});
        for (int32_t i = 0; i < 90 * 4; ++i) source.GetPixels()[i] = random();
        // The largest case stays inside both bitmaps: with width 75 and offset 7 the destination
        // ends at column 83 of 100 and the source at column 81 of 90. So clipping plays no part
        // and only row length and start vary.
        for (int32_t width = 1; width <= 75; ++width) {
            for (int32_t offset : {0, 1, 3, 7}) {
                Canvas ours(100, 6), theirs(100, 6);
                // The constructor has already filled the bitmap, so the mark is cleared first. A
                // mark seen afterwards must then come from the blit.
                ours.bitmap.ClearChanged();
                ours.drawer.BitBlt(YRect{offset + 2, 1, offset + 1 + width, 4}, source, {offset, 0}, 0,
                                   YBlendMode::Copy);
                YRect d{offset + 2, 1, offset + 1 + width, 4};
                theirs.bitmap.CopyRect(d, source, {offset, 0});
                ASSERT_TRUE(ours.Same(theirs)) << width << " from " << offset;
                EXPECT_TRUE(ours.bitmap.IsChanged());
            }
        }
        // One bitmap onto itself: shifted along its rows both ways, and down.
        for (const YPoint shift : {YPoint{3, 0}, YPoint{-3, 0}, YPoint{0, 1}, YPoint{5, -1}}) {
            YBitmap ours(source), theirs(source);
            YDrawerToYBitmap drawer(&ours);
            const YRect d{10, 1, 70, 2};
            // Source and destination overlap. With shift {3, 0} columns 7 to 67 move to 10 to 70,
            // so a plain copy from left to right would read column 10 after overwriting it. The
            // shift {0, 1} sets the same trap between rows, and the negative shifts set it in the
            // opposite direction.
            drawer.BitBlt(d, ours, {d.left - shift.x, d.top - shift.y}, 255, YBlendMode::Copy);
            YRect copy = d;
            theirs.CopyRect(copy, theirs, {d.left - shift.x, d.top - shift.y});
            for (int32_t i = 0; i < 90 * 4; ++i) ASSERT_EQ(ours.GetPixels()[i], theirs.GetPixels()[i]) << i;
        }
    });
}

TEST(DrawerBlits, PatBltTilesFromTheUnclippedCorner) {
    YBitmap source = Coded(8, 8);
    const YRect tile{2, 3, 4, 4};  // 3 x 2
    // The second and third clips cut into the first tile sideways and from above, at places that
    // are not a whole number of tiles from the corner.
    for (const YRect& clip : {YRect{0, 0, 39, 29}, YRect{14, 0, 39, 29}, YRect{0, 11, 39, 29}}) {
        Canvas c;
        c.drawer.SetClipRect(clip);
        c.drawer.PatBlt(YRect{10, 10, 17, 13}, source, tile, 255, YBlendMode::AlphaBlend);
        for (int32_t y = 10; y <= 13; ++y) {
            for (int32_t x = 10; x <= 17; ++x) {
                const bool inside = x >= clip.left && y >= clip.top;
                // The phase counts from the destination's own left edge. With the clip at 14,
                // column 14 must show 2 + 4 % 3 = 3. A tile restarted at the clip edge would show
                // 2.
                EXPECT_EQ(c.SourceX(x, y), inside ? 2 + (x - 10) % 3 : -1) << x << "," << y;
                EXPECT_EQ(c.SourceY(x, y), inside ? 3 + (y - 10) % 2 : -1) << x << "," << y;
            }
        }
    }
}

// Narrow tiles are laid out a stretch of row at a time: the phase must run
// on across stretches, from a clipped start too.
TEST(DrawerBlits, PatBltKeepsThePhaseAcrossLongRows) {
    AtEveryRowLevel([] {
        YBitmap source = Coded(8, 8);
        YBitmap target(YSize{1300, 3});
        target.Fill(kUntouched);
        YDrawerToYBitmap drawer(&target);
        drawer.SetClipRect({515, 0, 1299, 2});
        drawer.PatBlt(YRect{7, 0, 1290, 2}, source, YRect{2, 3, 4, 4}, 255, YBlendMode::AlphaBlend);
        // The first visible column is 508 past the unclipped start, and 508 % 3 is 1, so it shows
        // source column 3 and not the tile's first column 2.
        for (int32_t x = 515; x <= 1290; ++x) ASSERT_EQ(target.GetPixel(x, 1) & 0xFF, YColor(2 + (x - 7) % 3)) << x;
        // Column 514 is inside the destination but left of the clip, while 1291 is inside the clip
        // but past the destination. Together they show that neither limit is overrun by a stretch
        // of several pixels.
        EXPECT_EQ(target.GetPixel(514, 1), kUntouched);
        EXPECT_EQ(target.GetPixel(1291, 1), kUntouched);
    });
}

TEST(DrawerBlits, PatBltCutsAHostileSourceRectangleToTheBitmap) {
    Canvas c;
    YBitmap source = Coded(4, 4);
    // Cut to the bitmap, the tile is columns 0 to 3, and the phase runs over this cut tile:
    // destination column 5 shows 5 % 4 = 1.
    c.drawer.PatBlt(YRect{0, 0, 9, 9}, source, YRect{-100, -100, 100, 100}, 255, YBlendMode::AlphaBlend);
    EXPECT_EQ(c.SourceX(5, 0), 1);
    Canvas reversed;
    // Left 3 lies beyond right 1, so there is no tile to repeat. The corners are not swapped to
    // make one.
    reversed.drawer.PatBlt(YRect{0, 0, 9, 9}, source, YRect{3, 3, 1, 1}, 255, YBlendMode::Copy);
    EXPECT_TRUE(reversed.Same(Canvas()));
}

TEST(DrawerBlits, AlphaMaskCopyWritesTheColourWithTheWeight) {
    Canvas c;
    YAlphaMask mask;
    mask.SetSize({2, 1});
    mask.GetBytes()[0] = 0;
    mask.GetBytes()[1] = 255;
    // Under Copy the weight replaces the alpha byte and the colour bytes are written unmixed. Mask
    // 0 therefore still changes the pixel, to 0x00102030, and mask 255 keeps the colour's own
    // alpha of 0x80.
    c.drawer.AlphaMask(YRect{0, 0, 1, 0}, mask, {}, 0x80102030, YBlendMode::Copy);
    EXPECT_EQ(c.At(0, 0), 0x00102030u);
    EXPECT_EQ(c.At(1, 0), 0x80102030u);
}

TEST(DrawerStretch, DoubleDestinationRoundsHalvesToEven) {
    Canvas c;
    YBitmap source = Coded(4, 4);
    YRect s{0, 0, 3, 3};
    // Halves go to the even neighbour: 0.5 to 0, 1.5 to 2, 9.5 to 10 and 10.5 to 10. The blit
    // covers columns 0 to 10 and rows 2 to 10. Rounding halves up would start at column 1 and end
    // at row 11, which the checks at the corners tell apart.
    c.drawer.StretchBlt(YDRect{0.5, 1.5, 9.5, 10.5}, source, &s, 255, YBlendMode::Copy);
    EXPECT_EQ(c.SourceX(0, 1), -1);
    EXPECT_NE(c.SourceX(0, 2), -1);
    EXPECT_NE(c.SourceX(10, 10), -1);
    EXPECT_EQ(c.SourceX(11, 10), -1);
    EXPECT_EQ(c.SourceX(10, 11), -1);
}

// The scaled blit takes each column's position once per chunk of columns
// and mixes samples in pairs (an odd one left over);
// every pixel must still be the sampler's value at its position.
// Enlarged, the rows' column mixes are kept and shared by the destination
// rows that read the same source rows; reduced, each sample is mixed
// whole. Both give the bilinear sampler's value at every pixel, wider than
// one chunk of columns too.
TEST(DrawerStretch, StretchBltSamplesAsTheBilinearSampler) {
    AtEveryRowLevel([] {
        std::mt19937 random(3);
        YBitmap source(YSize{37, 23});
        for (int32_t i = 0; i < 37 * 23; ++i) source.GetPixels()[i] = random();
        const YSize sizes[] = {{1101, 40}, {15, 9}, {1101, 11}, {60, 12}};  // down rows: 0.56, 2.75, 2.2, 2.0
        for (const YSize size : sizes) {
            YBitmap target(size);
            YDrawerToYBitmap drawer(&target);
            YRect s{0, 0, 36, 22};
            drawer.StretchBlt(YRect{0, 0, size.width - 1, size.height - 1}, source, &s, 255, YBlendMode::Copy);
            // Corners map onto corners: the step divides the last source index by the last
            // destination index, so the last of 1101 columns reads source column 36.
            const float dx = 36.0f / float(size.width - 1), dy = 22.0f / float(size.height - 1);
            for (int32_t y = 0; y < size.height; ++y) {
                for (int32_t x = 0; x < size.width; ++x) {
                    YColor want;
                    // The position is a product of index and step, not a running sum. The
                    // comparison is exact, and a sum would gather rounding errors along a row of
                    // 1101 columns.
                    source.GetPixelBilinear(want, float(x) * dx, float(y) * dy);
                    ASSERT_EQ(target.GetPixel(x, y), want)
                        << x << "," << y << " of " << size.width << "x" << size.height;
                }
            }
        }
    });
}

// Nearest sampling (one-pixel sources; the kernel's sampling 0) gathers a
// row's samples once and keeps them for the destination rows that read the
// same source row: every pixel holds the nearest source pixel.
TEST(DrawerStretch, NearestStretchTakesTheNearestPixel) {
    AtEveryRowLevel([] {
        std::mt19937 random(4);
        YBitmap source(YSize{37, 23});
        for (int32_t i = 0; i < 37 * 23; ++i) source.GetPixels()[i] = random();
        for (const YSize size : {YSize{1101, 50}, YSize{15, 9}}) {
            YBitmap target(size);
            // Calls the kernel directly with the Copy step to choose nearest sampling by argument.
            // The source is given by its inclusive corners 0, 0 and 36, 22.
            blit::StretchBltKernel<blend::Copy>(target, YRect{0, 0, size.width - 1, size.height - 1}, source, 0, 0, 36,
                                                22, 255, kFilterNearest);
            const float dx = 36.0f / float(size.width - 1), dy = 22.0f / float(size.height - 1);
            for (int32_t y = 0; y < size.height; ++y) {
                for (int32_t x = 0; x < size.width; ++x) {
                    // Uses the same step arithmetic as the bilinear test, so only the choice of
                    // sample differs.
                    const YColor want = blit::NearestSample(source, float(x) * dx, float(y) * dy);
                    ASSERT_EQ(target.GetPixel(x, y), want) << x << "," << y << " of " << size.width;
                }
            }
        }
    });
}

TEST(DrawerStretch, StretchBltHRepeatsRowsFromTheUnclippedTop) {
    YBitmap source = Coded(1, 4);
    for (int32_t clipTop : {0, 13}) {
        Canvas c(120, 30);
        c.drawer.SetClipRect({0, clipTop, 119, 29});
        // The one-pixel-wide source fills 100 columns, while its four rows are not scaled but
        // repeated: row 5 shows source row 1.
        c.drawer.StretchBltH(YRect{0, 0, 99, 9}, source, YRect{0, 0, 0, 3}, 255, YBlendMode::AlphaBlend);
        for (int32_t y = std::max(clipTop, 0); y <= 9; ++y) EXPECT_EQ(c.SourceY(50, y), y % 4) << y;
    }
    // A tile anchored above the clip: rows 13, 14, 15 read 2, 1, 2 of a tile
    // of rows 1 and 2 from the top at 10.
    Canvas c;
    YBitmap tall = Coded(2, 4);
    c.drawer.SetClipRect({0, 13, 39, 29});
    c.drawer.StretchBltH(YRect{0, 10, 9, 15}, tall, YRect{0, 1, 1, 2}, 255, YBlendMode::AlphaBlend);
    EXPECT_EQ(c.SourceY(0, 13), 2);
    EXPECT_EQ(c.SourceY(0, 14), 1);
    EXPECT_EQ(c.SourceY(0, 15), 2);
}

TEST(DrawerStretch, StretchBltVRepeatsColumnsFromTheUnclippedLeft) {
    Canvas c;
    YBitmap source = Coded(3, 2);
    // The clip starts at column 5, which must show 5 % 3 = 2. Counting from the clip edge would
    // give 0.
    c.drawer.SetClipRect({5, 0, 39, 29});
    c.drawer.StretchBltV(YRect{0, 0, 20, 9}, source, YRect{0, 0, 2, 1}, 255, YBlendMode::AlphaBlend);
    for (int32_t x = 5; x <= 20; ++x) EXPECT_EQ(c.SourceX(x, 0), x % 3) << x;
}

TEST(DrawerStretch, ZeroTileAndRowsOutsideTheSourceDrawNothing) {
    YBitmap source = Coded(4, 4);
    // The first rectangle lies below the four source rows and the second above them. The third has
    // bottom 1 under top 2, a height of 1 - 2 + 1 = 0, which cannot serve as the divisor for
    // repeating rows.
    for (const YRect& s : {YRect{0, 5, 3, 9}, YRect{0, -9, 3, -5}, YRect{0, 2, 3, 1}}) {
        Canvas c;
        c.drawer.StretchBltH(YRect{0, 0, 9, 9}, source, s, 255, YBlendMode::AlphaBlend);
        EXPECT_TRUE(c.Same(Canvas()));
    }
}

TEST(DrawerStretch, SectorOfTheUpperLeftQuarter) {
    Canvas c(21, 21);
    YBitmap source = Coded(21, 21);
    YRect s{0, 0, 20, 20};
    // The expected quarter fits angles that run counterclockwise from the right, as seen on
    // screen: pi / 2 points up and pi points left.
    c.drawer.StretchBltArc(YRect{0, 0, 20, 20}, source, &s, M_PI / 2, M_PI, 255, YBlendMode::AlphaBlend);
    for (int32_t y = 0; y <= 20; ++y) {
        for (int32_t x = 0; x <= 20; ++x) {
            // Both bounding rays belong to the sector, so column 10 and row 10 are drawn. The
            // centre itself has no direction and stays out. Corner (0, 0) is wanted too: the cut
            // goes by angle alone, not by distance from the centre.
            const bool want = x <= 10 && y <= 10 && !(x == 10 && y == 10);
            EXPECT_EQ(c.SourceX(x, y) != -1, want) << x << "," << y;
        }
    }
}

// The rotated blit places columns in groups (vectors of four or eight, in
// stretches of a row) and the rest one by one: every pixel gets the step of
// its mode applied to the bilinear sampler at the position worked out one
// pixel at a time, and pixels whose position falls outside the source
// rectangle stay untouched, also under modes that write clear samples.
TEST(DrawerStretch, RotatedBltSamplesAsTheBilinearSampler) {
    AtEveryRowLevel([] {
        std::mt19937 random(5);
        YBitmap source(YSize{17, 13});
        for (int32_t i = 0; i < 17 * 13; ++i) {
            // A clear sample still gets random colour bytes, so a mode that writes clear samples
            // leaves a visible trace.
            const uint32_t pick = random() % 3;  // clear and opaque samples often
            source.GetPixels()[i] = (pick == 0   ? 0u
                                     : pick == 1 ? 0xFF000000u
                                                 : random() & 0xFF000000u) |
                                    (random() >> 8);
        }
        YBitmap start(YSize{310, 45});
        for (int32_t i = 0; i < 310 * 45; ++i) start.GetPixels()[i] = random();
        // One destination with 43 columns, one with 300 and one with 8. The first two enlarge the
        // source, the last reduces it.
        const YRect destinations[] = {{0, 0, 42, 29}, {3, 2, 302, 40}, {5, 5, 12, 9}};
        // The second rectangle is inset from the bitmap's edges. Positions outside it can still
        // hit real pixels, and those must not be drawn.
        const YRect sources[] = {{0, 0, 16, 12}, {2, 1, 14, 10}};
        const YBlendMode modes[] = {YBlendMode::Copy, YBlendMode::AlphaBlend, YBlendMode::Difference};
        int32_t drawn = 0;
        for (const YRect& d : destinations) {
            for (const YRect& from : sources) {
                for (const float angle : {0.5f, 2.0f, -1.0f, 3.14159f}) {
                    for (const YBlendMode mode : modes) {
                        for (const uint32_t alpha : {255u, 200u}) {
                            YBitmap target(start);
                            YDrawerToYBitmap drawer(&target);
                            YRect s = from;
                            drawer.RotatedBlt(d, source, &s, angle, uint8_t(alpha), mode);
                            const float sn = std::sin(angle), cs = std::cos(angle);
                            const float sl = float(s.left), st = float(s.top), sr = float(s.right),
                                        sb = float(s.bottom);
                            // The rotation turns about the middle of the source rectangle, (8, 6)
                            // for the first one.
                            const float cx = (sl + sr) * 0.5f, cy = (st + sb) * 0.5f;
                            const float stepX = (sr - sl) / float(d.right - d.left);
                            const float stepY = (sb - st) / float(d.bottom - d.top);
                            for (int32_t y = 0; y < 45; ++y) {
                                for (int32_t x = 0; x < 310; ++x) {
                                    YColor want = start.GetPixel(x, y);
                                    // Offset from that middle before rotation: at the left edge of
                                    // the first source it is 0 - 8 = -8. Keep the grouping of
                                    // these float expressions, since another order can round
                                    // differently and the comparison is exact.
                                    const float u = float(x - d.left) * stepX + (sl - cx);
                                    const float v = float(y - d.top) * stepY + (st - cy);
                                    const float px = u * cs - v * sn + cx, py = u * sn + v * cs + cy;
                                    // The edges count as inside, so a position exactly on the
                                    // right or bottom edge is drawn.
                                    const bool inside = x >= d.left && x <= d.right && y >= d.top && y <= d.bottom &&
                                                        px >= sl && px <= sr && py >= st && py <= sb;
                                    if (inside) {
                                        YColor sample;
                                        source.GetPixelBilinear(sample, px, py);
                                        // Copy goes through the weight here as well, unlike in
                                        // BitBlt. At this point want still holds the pixel from
                                        // before the blit.
                                        want = blend::ApplyBlendMode(mode, want, sample,
                                                                     blend::Weight(sample >> 24, alpha));
                                        ++drawn;
                                    }
                                    ASSERT_EQ(target.GetPixel(x, y), want)
                                        << x << "," << y << " into " << d.right << " angle " << angle << " mode "
                                        << int(mode) << " alpha " << alpha;
                                }
                            }
                        }
                    }
                }
            }
        }
        // Guards the test itself: if hardly any position fell inside the source, the comparisons
        // would mostly check untouched pixels and pass without testing the sampler.
        EXPECT_GT(drawn, 50000);
    });
}

TEST(DrawerStretch, RotatedBltOfOnePixelWideDestinationDrawsNothing) {
    Canvas c;
    YBitmap source = Coded(8, 8);
    YRect s{0, 0, 7, 7};
    // Left equals right, so the horizontal step would divide by 5 - 5 = 0.
    c.drawer.RotatedBlt(YRect{5, 0, 5, 20}, source, &s, 0.3f, 255, YBlendMode::AlphaBlend);
    EXPECT_TRUE(c.Same(Canvas()));
    // The canvas is still untouched, so it can be used again. Angle 0 at equal size is the
    // identity: (3, 4) reads (3, 4).
    c.drawer.RotatedBlt(YRect{0, 0, 7, 7}, source, &s, 0.0f, 255, YBlendMode::AlphaBlend);
    EXPECT_EQ(c.SourceX(3, 4), 3);
    EXPECT_EQ(c.SourceY(3, 4), 4);
}

// Whatever the clip, the pixels inside it are those of the unclipped blit.
TEST(DrawerClipping, ClippingNeverShiftsThePicture) {
    std::mt19937 random(7);
    YBitmap source = Coded(13, 11);
    YAlphaMask mask;
    mask.SetSize({13, 11});
    // The cast keeps the low byte, so i = 7 gives 259 - 256 = 3. As 37 is odd and there are fewer
    // than 256 entries, no value occurs twice and a mask shifted by one pixel shows.
    for (int32_t i = 0; i < 13 * 11; ++i) mask.GetBytes()[i] = uint8_t(i * 37);
    using Draw = void (*)(YDrawer&, YBitmap&, YAlphaMask&, const YRect&);
    // Each entry fixes its source part, alpha and mode and takes only the destination, so the same
    // call can be made on a clipped and an unclipped canvas.
    const Draw draws[] = {
        [](YDrawer& d, YBitmap& s, YAlphaMask&, const YRect& r) {
            d.BitBlt(r, s, {2, 1}, 200, YBlendMode::Screen);
        },
        [](YDrawer& d, YBitmap& s, YAlphaMask&, const YRect& r) {
            d.PatBlt(r, s, {1, 2, 5, 4}, 255, YBlendMode::AlphaBlend);
        },
        [](YDrawer& d, YBitmap&, YAlphaMask& m, const YRect& r) {
            d.AlphaMask(r, m, {1, 1}, 0xC0FF8040, YBlendMode::Add);
        },
        [](YDrawer& d, YBitmap& s, YAlphaMask&, const YRect& r) {
            d.StretchBltH(r, s, {0, 1, 12, 4}, 255, YBlendMode::AlphaBlend);
        },
        [](YDrawer& d, YBitmap& s, YAlphaMask&, const YRect& r) {
            d.StretchBltV(r, s, {2, 0, 6, 10}, 255, YBlendMode::AlphaBlend);
        },
        [](YDrawer& d, YBitmap& s, YAlphaMask&, const YRect& r) {
            YRect from{0, 0, 12, 10};
            d.RotatedBlt(r, s, &from, 0.4f, 255, YBlendMode::AlphaBlend);
        },
        [](YDrawer& d, YBitmap& s, YAlphaMask&, const YRect& r) {
            YRect from{0, 0, 12, 10};
            d.StretchBltArc(r, s, &from, 1.0, 4.0, 255, YBlendMode::AlphaBlend);
        },
    };
    for (int trial = 0; trial < 40; ++trial) {
        // Steps of 1 and 1/2 are exact in floats, so the clipped mapping
        // reaches every position exactly as the unclipped one.
        const int32_t left = int32_t(random() % 20) - 5, top = int32_t(random() % 20) - 5;
        const YRect d{left, top, left + (random() % 2 ? 12 : 24), top + (random() % 2 ? 10 : 20)};
        // The corners are drawn independently, so the left side can exceed the right, as with 15
        // and 3. Then no pixel counts as inside and the clipped canvas must stay untouched.
        const YRect clip{int32_t(random() % 20), int32_t(random() % 15), int32_t(random() % 40),
                         int32_t(random() % 30)};
        for (size_t k = 0; k < std::size(draws); ++k) {
            Canvas whole, clipped;
            draws[k](whole.drawer, source, mask, d);
            clipped.drawer.SetClipRect(clip);
            draws[k](clipped.drawer, source, mask, d);
            for (int32_t y = 0; y < 30; ++y) {
                for (int32_t x = 0; x < 40; ++x) {
                    const bool inside = x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom;
                    // Outside the clip the marker must survive, and inside it the whole drawing
                    // serves as the reference. Where that one drew nothing, both hold the marker.
                    ASSERT_EQ(clipped.At(x, y), inside ? whole.At(x, y) : kUntouched)
                        << "draw " << k << " trial " << trial << " at " << x << "," << y;
                }
            }
        }
    }
}

// Rectangles from installed styles can be anything: nothing may be read or
// written outside the bitmaps (the asan build checks it), and nothing
// outside the clip changes.
TEST(DrawerClipping, HostileRectanglesStayInside) {
    constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
    // Each entry serves both as destination and as source. Several have a width or height that
    // does not fit in 32 bits: from INT32_MIN to INT32_MAX the plain difference already overflows
    // an int32_t. Others are reversed, far outside or a single pixel.
    const YRect rects[] = {
        {kMin, kMin, kMax, kMax},
        {kMax, kMax, kMin, kMin},
        {kMax - 1, 0, kMax, 5},
        {kMin, 0, kMin + 1, 5},
        {-5, -5, 3, 3},
        {0, 0, 0, 0},
        {5, 5, 4, 4},
        {30, 20, 1000000, 900000},
        {-1000000, 3, 2, 4},
        {3, -1000000, 4, 2},
        {0, kMin, 3, kMax},
        {39, 29, 39, 29},
    };
    // The extreme points make the sum of source point and destination offset the place where an
    // int32_t could overflow.
    const YPoint points[] = {{0, 0}, {-3, -3}, {kMin, kMin}, {kMax, kMax}, {3, 2}};
    YBitmap source = Coded(7, 5);
    // With one column and one row, the last source index is 0, so scaling steps become 0 and each
    // repeated tile is a single pixel.
    YBitmap narrow = Coded(1, 1);
    YAlphaMask mask;
    mask.SetSize({7, 5});
    mask.Fill(200);
    for (const YRect& d : rects) {
        for (const YRect& s : rects) {
            for (YBitmap* src : {&source, &narrow}) {
                Canvas c;
                // Smaller than the canvas on every side, which leaves a border of marker pixels to
                // reveal writes beyond the clip.
                c.drawer.SetClipRect({2, 2, 30, 20});
                for (YBlendMode mode : {YBlendMode::AlphaBlend, YBlendMode::Copy, YBlendMode::CopyV}) {
                    // The calls below take this rectangle by address. A fresh copy starts each
                    // mode from the values in s.
                    YRect from = s;
                    c.drawer.PatBlt(d, *src, s, 255, mode);
                    c.drawer.StretchBlt(d, *src, &from, 255, mode);
                    c.drawer.StretchBltH(d, *src, s, 255, mode);
                    c.drawer.StretchBltV(d, *src, s, 255, mode);
                    c.drawer.RotatedBlt(d, *src, &from, 1.0f, 255, mode);
                    c.drawer.StretchBltArc(d, *src, &from, 0.0, 7.0, 255, mode);
                    c.drawer.LayoutBlt(d, *src, s, YDrawer::kLayoutPattern, 255, mode);
                    c.drawer.BorderedBlt(d, *src, s, {2, 2}, 0, 1, 2, 255, mode, 1.0);
                    c.drawer.BorderedBlt(d, *src, s, {3, 1}, 3, 2, 1, 255, mode, 0.5);
                    // The corners of d serve as two plain pairs here, so limits and negative
                    // numbers reach these arguments too.
                    c.drawer.StretchBltCentered({d.left, d.top}, *src, {d.right, d.bottom}, 255, mode);
                    c.drawer.DrawBitmapToWidth(d, *src, 2, 0xFF00FF00, 255, mode);
                    c.drawer.DrawBitmapToWidth(d, *src, 0, 0xFF00FF00, 255, mode);
                    for (YPoint p : points) {
                        c.drawer.BitBlt(d, *src, p, 255, mode);
                        c.drawer.AlphaMask(d, mask, p, 0xFFFFFFFF, mode);
                    }
                    YRect fill = d;
                    c.drawer.FillRectangle(&fill, 0xFF00FF00, mode);
                }
                for (int32_t y = 0; y < 30; ++y) {
                    for (int32_t x = 0; x < 40; ++x) {
                        // Columns 30 and 20 for rows are the last inside the clip, hence the
                        // strict comparisons. What was drawn inside is not judged, since many
                        // blits have been laid over each other there.
                        if (x < 2 || x > 30 || y < 2 || y > 20) {
                            ASSERT_EQ(c.At(x, y), kUntouched) << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
