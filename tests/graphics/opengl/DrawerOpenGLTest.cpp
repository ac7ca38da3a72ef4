// The OpenGL drawer on Mesa under Xvfb: frames, clip, the frame buffer,
// screenshots and the same scene painted by both drawers.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "graphics/software_drawer/YDrawerToYBitmap.h"
#include "tests/graphics/opengl/GlTestWindow.h"

namespace {

using lh::test::GlTestWindow;
using lh::test::PixelOf;

// Red grows from left to right and green from top to bottom, while blue stays at 0x40, so a
// shifted or flipped blit changes the colours. In the 28 by 32 picture used below, red ends at 27
// * 255 / 28 = 245. The lower half keeps alpha 0x80.
YBitmap GradientBitmap(int32_t width, int32_t height) {
    YBitmap bitmap;
    bitmap.SetSize({width, height});
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap.GetPixels()[x + y * width] =
                0x80000000u | (uint32_t(x * 255 / width) << 16) | (uint32_t(y * 255 / height) << 8) | 0x40u;
    // Half of it opaque, so blits test both alpha roads.
    for (int32_t y = 0; y < height / 2; ++y)
        for (int32_t x = 0; x < width; ++x) bitmap.GetPixels()[x + y * width] |= 0xFF000000u;
    return bitmap;
}

// The scene both drawers paint: opaque ground, fills and blits in the
// modes the two agree on.
void PaintReferenceScene(YDrawer& drawer, YBitmap& picture) {
    // Rectangles include their right and bottom edges, so this covers the whole 96 by 64 frame.
    // The opaque ground gives both drawers the same pixels to blend with, whatever the frame held
    // before.
    YRect r{0, 0, 95, 63};
    drawer.FillRectangle(&r, 0xFF204060, YBlendMode::Copy);
    const YBlendMode modes[] = {YBlendMode::Copy, YBlendMode::AlphaBlend, YBlendMode::Add};
    for (int32_t i = 0; i < 3; ++i) {
        // Each mode gets a column of its own, 32 pixels apart. Columns 2 to 29 and rows 24 to 55
        // are 28 by 32 pixels, exactly the size of the picture, so the blit below is not cut.
        YRect fill{2 + 32 * i, 2, 29 + 32 * i, 20};
        drawer.FillRectangle(&fill, 0x90C08020, modes[i]);
        drawer.BitBlt(YRect{2 + 32 * i, 24, 29 + 32 * i, 55}, picture, YPoint{0, 0}, 200, modes[i]);
    }
}

// The result is the largest difference in blue, green or red. Alpha is left out, because
// screenshots come back opaque whatever alpha was drawn.
int32_t ChannelDifference(YColor a, YColor b) {
    int32_t worst = 0;
    for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF)));
    return worst;
}

// The parameter tells whether the window is opened with a frame buffer, so the same scene runs
// both through the frame buffer and straight to the back buffer.
class ReferenceScene : public ::testing::TestWithParam<bool> {};

TEST_P(ReferenceScene, BothDrawersPaintTheSamePicture) {
    GlTestWindow window;
    std::string why;
    // A machine on which no OpenGL window can be opened skips the test and prints the reason
    // instead of failing. The other window tests here begin in the same way.
    if (!window.Open(96, 64, GetParam(), why)) GTEST_SKIP() << why;
    YBitmap picture = GradientBitmap(28, 32);
    const YBitmap shown = window.Frame([&](YDrawerOpenGL& gl) { PaintReferenceScene(gl, picture); });

    YBitmap expected;
    expected.SetSize({96, 64});
    YDrawerToYBitmap software(&expected);
    PaintReferenceScene(software, picture);

    ASSERT_EQ(shown.GetWidth(), 96);
    int32_t worst = 0, worstAt = 0;
    for (int32_t i = 0; i < 96 * 64; ++i) {
        const int32_t d = ChannelDifference(shown.GetPixels()[i], expected.GetPixels()[i]);
        if (d > worst) worst = d, worstAt = i;
    }
    // Two steps per channel are allowed for rounding in the blending. Pixels are stored row by
    // row, so the index of the worst one turns into a position through the width: 200 would be (8,
    // 2).
    EXPECT_LE(worst, 2) << "at (" << worstAt % 96 << ", " << worstAt / 96 << "): OpenGL " << std::hex
                        << shown.GetPixels()[worstAt] << ", software " << expected.GetPixels()[worstAt];
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutFrameBuffer, ReferenceScene, ::testing::Bool());

TEST(DrawerOpenGL, ClipBecomesTheScissorBoxOnlyWhenItChanges) {
    GlTestWindow window;
    std::string why;
    if (!window.Open(64, 100, false, why)) GTEST_SKIP() << why;
    GLint box[4] = {};
    window.Frame([&](YDrawerOpenGL& gl) {
        EXPECT_FALSE(gl.HasFrameBuffer());
        // Setting the clip only marks it as changed; the scissor box is sent to OpenGL by the next
        // drawing call. That is why the box is read after SetPixel. Setting an equal rectangle
        // again must not mark it, which saves a needless state change.
        gl.SetClipRect({10, 20, 29, 39});
        EXPECT_TRUE(gl.IsClipDirty());
        gl.SetPixel({0, 0}, 0xFFFFFFFF);  // the first drawing applies it
        EXPECT_FALSE(gl.IsClipDirty());
        glGetIntegerv(GL_SCISSOR_BOX, box);
        gl.SetClipRect({10, 20, 29, 39});
        EXPECT_FALSE(gl.IsClipDirty());
    });
    EXPECT_EQ(box[0], 10);
    // OpenGL counts rows from the bottom: the clip's last row, 39, in a window 100 high gives 100
    // - 1 - 39 = 60. Both edges belong to the clip, so 10 to 29 is 20 pixels wide.
    EXPECT_EQ(box[1], 60);
    EXPECT_EQ(box[2], 20);
    EXPECT_EQ(box[3], 20);
}

TEST(DrawerOpenGL, NothingOutsideTheClipChanges) {
    GlTestWindow window;
    std::string why;
    if (!window.Open(32, 32, true, why)) GTEST_SKIP() << why;
    const YBitmap shown = window.Frame([](YDrawerOpenGL& gl) {
        YRect all{0, 0, 31, 31};
        gl.FillRectangle(&all, 0xFF000000, YBlendMode::Copy);
        gl.SetClipRect({8, 8, 15, 15});
        YRect big{0, 0, 31, 31};
        // The fill is much larger than the clip, so the pixels on both sides of the clip's edges
        // tell whether the inclusive bounds 8 and 15 were turned into the right scissor box.
        gl.FillRectangle(&big, 0xFFFFFFFF, YBlendMode::Copy);
    });
    EXPECT_EQ(PixelOf(shown, 8, 8), 0xFFFFFFu);
    EXPECT_EQ(PixelOf(shown, 15, 15), 0xFFFFFFu);
    EXPECT_EQ(PixelOf(shown, 7, 8), 0u);
    EXPECT_EQ(PixelOf(shown, 16, 15), 0u);
}

TEST(DrawerOpenGL, FrameBufferKeepsItsPictureBetweenFramesTheBackBufferDoesNot) {
    for (const bool frameBuffer : {true, false}) {
        GlTestWindow window;
        std::string why;
        if (!window.Open(16, 16, frameBuffer, why)) GTEST_SKIP() << why;
        EXPECT_EQ(window.drawer.HasFrameBuffer(), frameBuffer);
        window.Frame([](YDrawerOpenGL& gl) {
            YRect r{0, 0, 15, 15};
            gl.FillRectangle(&r, 0xFF00FF00, YBlendMode::Copy);
        });
        // This frame paints nothing, so what it shows is what was left from the first: green out
        // of the frame buffer, black without one.
        const YBitmap second = window.Frame([](YDrawerOpenGL&) {});
        EXPECT_EQ(PixelOf(second, 5, 5), frameBuffer ? 0x00FF00u : 0u) << "frame buffer " << frameBuffer;
    }
}

TEST(DrawerOpenGL, ScreenshotsAreOpaqueWithTheTopRowFirst) {
    GlTestWindow window;
    std::string why;
    if (!window.Open(3, 2, true, why)) GTEST_SKIP() << why;
    const YBitmap shown = window.Frame([](YDrawerOpenGL& gl) {
        YRect top{0, 0, 2, 0};
        // The alpha of 0x40 is there on purpose: Copy takes the colour unblended, and the
        // screenshot must still report 0xFF. Only the top row is painted, so a picture returned in
        // OpenGL's bottom-up order would have blue at index 3 instead of 0.
        gl.FillRectangle(&top, 0x400000FF, YBlendMode::Copy);
    });
    ASSERT_EQ(shown.GetWidth(), 3);
    ASSERT_EQ(shown.GetHeight(), 2);
    EXPECT_EQ(shown.GetPixels()[0], 0xFF0000FFu);
    EXPECT_EQ(shown.GetPixels()[3], 0xFF000000u);
    // Between frames the frame buffer gives the same picture.
    YBitmap later;
    window.drawer.GetScreenShot(later);
    ASSERT_EQ(later.GetWidth(), 3);
    EXPECT_EQ(later.GetPixels()[0], 0xFF0000FFu);
    EXPECT_EQ(later.GetPixels()[5], 0xFF000000u);
}

TEST(DrawerOpenGL, FrameBufferTexturesGrowInPowersOfTwoWithoutOddSizes) {
    GlTestWindow window;
    std::string why;
    if (!window.Open(200, 100, true, why)) GTEST_SKIP() << why;
    ASSERT_TRUE(window.drawer.HasFrameBuffer());
    // This switch is static and shared by all drawers in the process, so it has to be set back at
    // the end or later tests would get rounded texture sizes. The checks that can leave the test
    // early stand before this line, and the ones after it carry on when they fail.
    YOpenGLTexture::nonPowerOfTwoTextures = false;
    struct Case {
        YSize content;
        YSize texture;
        bool fullRepaint;
    };
    // The cases build on one another and must stay in this order. A side is rounded up to a power
    // of two, at least 64, so 65 becomes 128. The third case goes from 64 by 128 to 128 by 64 and
    // gets a new texture. The fourth still needs 128 by 64, so the texture and its picture remain
    // and no full repaint is asked for.
    const Case cases[] = {{{1, 1}, {64, 64}, true},
                          {{64, 65}, {64, 128}, true},
                          {{100, 50}, {128, 64}, true},
                          {{120, 60}, {128, 64}, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(window.drawer.BeginFrame(c.content, 1.0, 1.0), c.fullRepaint) << c.content.width;
        EXPECT_EQ(window.drawer.GetFrameTextureSize(), c.texture) << c.content.width;
        window.drawer.EndFrame();
    }
    YOpenGLTexture::nonPowerOfTwoTextures = true;
}

TEST(DrawerOpenGL, ScaleCountsFromOneBillionthOfAPercent) {
    GlTestWindow window;
    std::string why;
    if (!window.Open(16, 16, false, why)) GTEST_SKIP() << why;
    // A scale of 1 + 1e-11 is one billionth of a percent above 100 percent and still counts as
    // unscaled; 1 + 1e-10 is ten times that and counts as scaled.
    const std::pair<double, bool> cases[] = {{1.0, false}, {1.0 + 1e-11, false}, {1.0 + 1e-10, true}, {2.0, true}};
    for (const auto& [scale, scaled] : cases) {
        window.drawer.BeginFrame({8, 8}, scale, scale);
        EXPECT_EQ(window.drawer.IsScaled(), scaled) << scale;
        window.drawer.EndFrame();
    }
    // The frames above had a content of 8 by 8, but the width reported afterwards is that of the
    // window.
    EXPECT_EQ(window.drawer.GetWidth(), 16);
}

TEST(DrawerOpenGL, BlitsCutTheCallersRectangleToTheSource) {
    GlTestWindow window;
    std::string why;
    if (!window.Open(100, 100, false, why)) GTEST_SKIP() << why;
    YBitmap picture;
    picture.SetSize({50, 40});
    picture.Fill(0xFFFF0000);
    // The overload that takes a pointer writes the cut rectangle back, and the one that takes a
    // value leaves the caller's alone. From column 30 of a picture 50 wide only 20 columns are
    // left, hence 0 to 19, and all 40 rows, hence 0 to 39.
    YRect cut{0, 0, 99, 99};
    YRect kept{0, 0, 99, 99};
    YRect shifted{0, 0, 99, 99};
    const YBitmap shown = window.Frame([&](YDrawerOpenGL& gl) {
        gl.BitBlt(&cut, picture, YPoint{30, 0}, 255, YBlendMode::Copy);
        gl.BitBlt(kept, picture, YPoint{30, 0}, 255, YBlendMode::Copy);
        // The source position (-10, -5) moves the start to (10, 5), and the full 50 by 40 picture
        // then ends at (59, 44). The pixel checks below look at that last corner and just beyond
        // it.
        gl.BitBlt(&shifted, picture, YPoint{-10, -5}, 255, YBlendMode::Copy);
    });
    EXPECT_EQ(cut, (YRect{0, 0, 19, 39}));
    EXPECT_EQ(kept, (YRect{0, 0, 99, 99}));
    // A negative source position moves the destination, as in software.
    EXPECT_EQ(shifted, (YRect{10, 5, 59, 44}));
    EXPECT_EQ(PixelOf(shown, 59, 44), 0xFF0000u);
    EXPECT_EQ(PixelOf(shown, 60, 20), 0u);
}

TEST(DrawerOpenGL, ModeNoneAndUnknownModesDrawNothing) {
    GlTestWindow window;
    std::string why;
    if (!window.Open(16, 16, false, why)) GTEST_SKIP() << why;
    const YBitmap shown = window.Frame([](YDrawerOpenGL& gl) {
        // The values 27 and -1 name no blend mode; they have to be ignored like mode 0 and not
        // fall through to some default blending.
        for (const int32_t mode : {0, 27, -1}) {
            YRect r{0, 0, 15, 15};
            gl.FillRectangle(&r, 0xFFFFFFFF, static_cast<YBlendMode>(mode));
            gl.FillCircle({8, 8}, 5, 0xFFFFFFFF, static_cast<YBlendMode>(mode));
        }
    });
    // The mask drops the alpha byte, which is 0xFF in a screenshot even where nothing was drawn.
    for (int32_t i = 0; i < 16 * 16; ++i) ASSERT_EQ(shown.GetPixels()[i] & 0xFFFFFF, 0u) << i;
}

TEST(DrawerOpenGL, ALineLeftOpenIsClosedBeforeTheNextOperationAndAtTheFrameEnd) {
    GlTestWindow window;
    std::string why;
    if (!window.Open(32, 32, false, why)) GTEST_SKIP() << why;
    const YPen pen{0xFFFF0000, 1, YBlendMode::AlphaBlend};
    const YBitmap shown = window.Frame([&](YDrawerOpenGL& gl) {
        // The first LineTo only sets the starting point and the second adds a segment. The fill
        // must end this line, or the LineTo after it would go on from (31, 0) and draw a diagonal
        // to (0, 31) instead of starting afresh.
        gl.LineTo({0, 0}, pen);
        gl.LineTo({31, 0}, pen);
        YRect r{4, 4, 27, 27};
        gl.FillRectangle(&r, 0xFF00FF00, YBlendMode::Copy);  // no EndLine before it
        gl.LineTo({0, 31}, pen);
        gl.LineTo({31, 31}, pen);  // left open at the end of the frame
    });
    EXPECT_EQ(PixelOf(shown, 15, 15), 0x00FF00u);
    // OpenGL keeps an error flag until it is asked for, so one query after the frame also reports
    // a call that went wrong in the middle of it.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The next frame starts clean.
    const YBitmap next = window.Frame([](YDrawerOpenGL& gl) {
        YRect r{0, 0, 31, 31};
        gl.FillRectangle(&r, 0xFF0000FF, YBlendMode::Copy);
    });
    EXPECT_EQ(PixelOf(next, 15, 15), 0x0000FFu);
}

TEST(DrawerOpenGL, LineSegmentsShadeBetweenTheColoursOfTheirCalls) {
    GlTestWindow window;
    std::string why;
    if (!window.Open(64, 8, false, why)) GTEST_SKIP() << why;
    const YBitmap shown = window.Frame([](YDrawerOpenGL& gl) {
        glDisable(GL_LINE_SMOOTH);  // exact colours along the line
        gl.LineTo({0, 4}, {0xFFFF0000, 1, YBlendMode::Copy});
        // Each call gives the colour of its own point, and the segment shades between the two.
        // Pixel 2 is 2/63 of the way, so red is still about 247 there. A width of 5 would reach
        // row 2, which the last check finds black.
        gl.LineTo({63, 4}, {0xFF0000FF, 5, YBlendMode::AlphaBlend});  // width and mode of the first hold
        gl.EndLine();
    });
    EXPECT_GT(PixelOf(shown, 2, 4) >> 16, 200u);
    EXPECT_GT(PixelOf(shown, 61, 4) & 0xFF, 200u);
    EXPECT_EQ(PixelOf(shown, 32, 2), 0u);  // one pixel wide, not five
}

TEST(DrawerOpenGL, RoundedFillsTakeTheMaskRoadUpToRadius64) {
    GlTestWindow window;
    std::string why;
    if (!window.Open(200, 200, false, why)) GTEST_SKIP() << why;
    const YBitmap shown = window.Frame([](YDrawerOpenGL& gl) {
        // Columns 0 to 14 are 15 pixels, and the radius may be at most half of that, rounded down
        // to 7.
        YRect narrow{0, 0, 14, 39};
        gl.FillRoundRectangle(&narrow, 10, 0xFFFFFFFF, YBlendMode::AlphaBlend);
        YRect one{20, 0, 29, 9};
        gl.FillRoundRectangle(&one, 1, 0xFFFFFFFF, YBlendMode::AlphaBlend);
        // This rectangle is 141 pixels in both directions, so neither 64 nor 65 is reduced by the
        // half-width limit, and the two calls stand on either side of the mask limit.
        YRect big{0, 50, 140, 190};
        gl.FillRoundRectangle(&big, 64, 0xFFFFFFFF, YBlendMode::AlphaBlend);
        YRect bigger{0, 50, 140, 190};
        gl.FillRoundRectangle(&bigger, 65, 0xFFFFFFFF, YBlendMode::AlphaBlend);
    });
    // Radius 10 on a 15-wide rectangle is drawn with radius 7.
    EXPECT_GT(window.drawer.GetCornerMask(7).GetWidth(), 0);
    // The masks are looked up by the radius really drawn. The one for 10 is still empty because
    // that fill was reduced to 7. The mask for 64 is 128 wide, two radii.
    EXPECT_EQ(window.drawer.GetCornerMask(10).GetWidth(), 0);
    EXPECT_EQ(window.drawer.GetCornerMask(64).GetWidth(), 128);
    // Radius 1 covers every pixel, the corners too.
    for (const auto& [x, y] : {std::pair{20, 0}, {29, 0}, {20, 9}, {29, 9}}) EXPECT_EQ(PixelOf(shown, x, y), 0xFFFFFFu);
    EXPECT_EQ(PixelOf(shown, 0, 0), 0u);
    EXPECT_EQ(PixelOf(shown, 7, 20), 0xFFFFFFu);
}

TEST(DrawerOpenGL, DiscsMatchTheSoftwareDrawerAndReuseTheirMask) {
    GlTestWindow window;
    std::string why;
    if (!window.Open(48, 48, true, why)) GTEST_SKIP() << why;
    // The scene takes the common drawer type, so the very same calls run on the OpenGL drawer and
    // on the software one that serves as the reference.
    auto scene = [](YDrawer& d) {
        YRect all{0, 0, 47, 47};
        d.FillRectangle(&all, 0xFF000000, YBlendMode::Copy);
        d.FillCircle({23, 23}, 12, 0xFFFFFFFF, YBlendMode::AlphaBlend);
    };
    const YBitmap shown = window.Frame(scene);
    // The count is taken after the first frame, which had to upload the disc's mask; an equal
    // count after the second proves that nothing was uploaded again.
    const int64_t uploads = YOpenGLTexture::GetUploadCount();
    window.Frame(scene);
    EXPECT_EQ(YOpenGLTexture::GetUploadCount(), uploads);  // the mask's texture is kept
    YBitmap expected;
    expected.SetSize({48, 48});
    YDrawerToYBitmap software(&expected);
    scene(software);
    for (int32_t i = 0; i < 48 * 48; ++i)
        ASSERT_LE(ChannelDifference(shown.GetPixels()[i], expected.GetPixels()[i]), 2) << i % 48 << ", " << i / 48;
}

}  // namespace

namespace {

// A bitmap of one colour with its top row in another.
YBitmap TopRowBitmap(int32_t size, YColor top, YColor rest) {
    // The single differing row marks which side of the picture was the top, so a turn can be told
    // from its opposite.
    YBitmap bitmap;
    bitmap.SetSize({size, size});
    bitmap.Fill(rest);
    YRect row{0, 0, size - 1, 0};
    bitmap.FillRect(row, top);
    return bitmap;
}

TEST(DrawerOpenGLBlits, TurnedPicturesAndSectors) {
    GlTestWindow window;
    std::string why;
    if (!window.Open(64, 64, false, why)) GTEST_SKIP() << why;
    YBitmap picture = TopRowBitmap(20, 0xFFFF0000, 0xFF0000FF);
    YBitmap plain;
    plain.SetSize({8, 8});
    plain.Fill(0xFF00FF00);
    const YBitmap shown = window.Frame([&](YDrawerOpenGL& gl) {
        YRect source{0, 0, 19, 19};
        gl.RotatedBlt({0, 0, 19, 19}, picture, &source, float(std::numbers::pi / 2), 255, YBlendMode::Copy);
        YRect whole{0, 0, 7, 7};
        // The square's centre lies near (45, 45). The half from angle 0 to pi is the left one, so
        // (35, 45) is painted and (56, 45) on the right stays black.
        gl.StretchBltArc({30, 30, 61, 61}, plain, &whole, 0.0, std::numbers::pi, 255, YBlendMode::Copy);
        YRect again{0, 0, 7, 7};
        // Equal start and end angles are an empty sector here and not a full turn.
        gl.StretchBltArc({30, 0, 61, 25}, plain, &again, 1.0, 1.0, 255, YBlendMode::Copy);
    });
    // A quarter turn counter-clockwise: the top row becomes the left column.
    EXPECT_EQ(PixelOf(shown, 0, 10), 0xFF0000u);
    EXPECT_EQ(PixelOf(shown, 10, 0), 0x0000FFu);
    // Angles 0 to pi sweep from straight down through left to straight up.
    EXPECT_EQ(PixelOf(shown, 35, 45), 0x00FF00u);
    EXPECT_EQ(PixelOf(shown, 56, 45), 0u);
    // Equal angles draw nothing.
    for (int32_t y = 0; y < 26; ++y) ASSERT_EQ(PixelOf(shown, 45, y), 0u) << y;
}

TEST(DrawerOpenGLBlits, EnlargedPixelArtKeepsItsPixelsOnlyWhenEnlargedBothWays) {
    GlTestWindow window;
    std::string why;
    if (!window.Open(64, 64, false, why)) GTEST_SKIP() << why;
    YBitmap art;
    art.SetSize({16, 16});
    art.Fill(0xFF808080);
    // The flag is added to those already set, so the bitmap's other flags survive.
    art.SetFlags(art.GetFlags() | YImageBase::kNearestWhenEnlarged);
    struct Case {
        YRect destination;
        GLint filter;
    };
    // The source is 16 by 16. Only the first destination enlarges both directions, to 64 by 64,
    // and samples the nearest pixel. The second stretches the width alone and the third keeps the
    // size, and both remain linear in spite of the flag.
    const Case cases[] = {{{0, 0, 63, 63}, GL_NEAREST}, {{0, 0, 63, 15}, GL_LINEAR}, {{0, 0, 15, 15}, GL_LINEAR}};
    for (const Case& c : cases) {
        GLint filter = 0;
        window.Frame([&](YDrawerOpenGL& gl) {
            YRect source{0, 0, 15, 15};
            gl.StretchBlt(c.destination, art, &source, 255, YBlendMode::Copy);
            // The filter is stored with the texture, so it is read back from the bitmap's own
            // texture after the blit has set it. The binding is released afterwards so that it
            // does not leak into later drawing.
            glBindTexture(GL_TEXTURE_2D, static_cast<const YOpenGLTexture*>(art.GetTexture())->GetName());
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
            glBindTexture(GL_TEXTURE_2D, 0);
        });
        EXPECT_EQ(filter, c.filter) << c.destination.right << "x" << c.destination.bottom;
    }
}

TEST(DrawerOpenGLShapes, RectanglesNormaliseInPlaceAndReversedGradientsDrawNothing) {
    GlTestWindow window;
    std::string why;
    if (!window.Open(32, 32, false, why)) GTEST_SKIP() << why;
    // The corners are given in reverse. Rectangle receives a pointer and puts them in order in the
    // caller's variable, which is checked after the frame.
    YRect outline{20, 20, 4, 4};
    const YBitmap shown = window.Frame([&](YDrawerOpenGL& gl) {
        // Smoothing would spread the outline over neighbouring pixels, and the checks below want
        // full white on the edge.
        glDisable(GL_LINE_SMOOTH);
        gl.Rectangle(&outline, 0xFFFFFFFF, YBlendMode::Copy);
        gl.FillRectangleGradient({30, 30, 25, 25}, 0xFFFF0000, 0xFFFF0000, 0, YBlendMode::Copy);
        gl.FillRectangleGradient({0, 25, 31, 31}, 0xFF000000, 0xFF0000FF, 1, YBlendMode::Copy);
    });
    EXPECT_EQ(outline, (YRect{4, 4, 20, 20}));
    EXPECT_EQ(PixelOf(shown, 4, 12), 0xFFFFFFu);
    EXPECT_EQ(PixelOf(shown, 20, 12), 0xFFFFFFu);
    EXPECT_EQ(PixelOf(shown, 12, 12), 0u);
    // Across: black at the left edge toward blue at the right.
    EXPECT_LT(PixelOf(shown, 0, 28) & 0xFF, 16u);
    EXPECT_GT(PixelOf(shown, 31, 28) & 0xFF, 240u);
    EXPECT_EQ(PixelOf(shown, 28, 22), 0u);
}

// Brightness of a white-on-black frame's pixel.
uint32_t Level(const YBitmap& shown, int32_t x, int32_t y) { return PixelOf(shown, x, y) & 0xFF; }

TEST(DrawerOpenGLShapes, ThickLinesHaveACoreAndFeatheredEdges) {
    GlTestWindow window;
    std::string why;
    if (!window.Open(32, 32, false, why)) GTEST_SKIP() << why;
    YDPointArray line;
    // The middle point lies at x 10, the column checked below, so the join of the two segments has
    // to be as solid as the segments themselves. The graph further down has a point at every pixel
    // and goes through the other painting method.
    for (const double x : {0.0, 10.0, 20.0}) line.Append({x, 10.0});
    YDPointArray graph;
    for (int32_t x = 0; x <= 20; ++x) graph.Append({double(x), 22.0});
    const YBitmap shown = window.Frame([&](YDrawerOpenGL& gl) {
        gl.PolyLineF(line, {0xFFFFFFFF, 3, YBlendMode::AlphaBlend}, {0, 0});
        gl.PaintHorizontalPolyLine(graph, {0xFFFFFFFF, 3, YBlendMode::AlphaBlend}, {0, 0});
    });
    for (const int32_t base : {10, 22}) {
        // A pen of width 3 fills the base row and one row on each side almost completely. Rows at
        // distance 2 belong to the fading fringe and stay below 64; at distance 3 nothing may be
        // left.
        for (int32_t y = base - 1; y <= base + 1; ++y) EXPECT_GT(Level(shown, 10, y), 240u) << y;
        // The fringes fade out to nothing one pixel further.
        EXPECT_LT(Level(shown, 10, base - 2), 64u);
        EXPECT_LT(Level(shown, 10, base + 2), 64u);
        EXPECT_EQ(Level(shown, 10, base - 3), 0u);
        EXPECT_EQ(Level(shown, 10, base + 3), 0u);
    }
}

TEST(DrawerOpenGLShapes, ThinGraphCurvesAreThePolyLinesOfTheirPoints) {
    GlTestWindow window;
    std::string why;
    if (!window.Open(40, 24, false, why)) GTEST_SKIP() << why;
    YDPointArray curve;
    for (int32_t x = 0; x < 40; x += 3) curve.Append({double(x), 12.0 + 8.0 * std::sin(x * 0.3)});
    const YPen pen{0xFFFFFFFF, 1, YBlendMode::AlphaBlend};
    // A graph with a pen of width 1 has to give the same pixels as PolyLineF, so the comparison
    // allows no tolerance. Without a frame buffer the second picture does not start on top of the
    // first.
    const YBitmap graph = window.Frame([&](YDrawerOpenGL& gl) { gl.PaintHorizontalPolyLine(curve, pen, {0, 0}); });
    const YBitmap line = window.Frame([&](YDrawerOpenGL& gl) { gl.PolyLineF(curve, pen, {0, 0}); });
    for (int32_t i = 0; i < 40 * 24; ++i) ASSERT_EQ(graph.GetPixels()[i], line.GetPixels()[i]) << i;
}

// A colour source that records the positions it is asked for.
class RecordingColors : public YGraphColors {
public:
    RecordingColors(YColor curve, YColor base) : YGraphColors(curve, base) {}
    // Both overrides note the position and pass the call on to the base class, so the picture is
    // painted in the ordinary colours. The lists are mutable because the overridden methods are
    // const.
    YColor& GetCurveColor(YColor& out, float position) const override {
        curvePositions.push_back(position);
        return YGraphColors::GetCurveColor(out, position);
    }
    YColor& GetBaseColor(YColor& out, double position) const override {
        basePositions.push_back(position);
        return YGraphColors::GetBaseColor(out, position);
    }
    mutable std::vector<float> curvePositions;
    mutable std::vector<double> basePositions;
};

TEST(DrawerOpenGLShapes, FilledGraphsAskTheirColoursAlongTheCurve) {
    GlTestWindow window;
    std::string why;
    if (!window.Open(32, 32, false, why)) GTEST_SKIP() << why;
    YDPointArray points;
    for (const double x : {2.0, 10.0, 18.0, 26.0}) points.Append({x, 8.0});
    RecordingColors twoColours(0xFFFF0000, 0xFF0000FF);
    RecordingColors uniform(0xFF00FF00, 0xFF00FF00);
    const YBitmap shown = window.Frame([&](YDrawerOpenGL& gl) {
        gl.PaintHorizontalGraph(points, 28, twoColours, YBlendMode::Copy, {0, 0});
    });
    // Each position is the point's index divided by the number of points, 0/4 to 3/4, and does not
    // depend on x. Quarters are exact in binary, so comparing for equality is sound.
    EXPECT_EQ(twoColours.curvePositions, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));
    // The leading 0.0 is the question for the flat colour, followed by one question per point.
    // When curve and base have the same colour that first answer is enough, which the uniform
    // graph below shows.
    EXPECT_EQ(twoColours.basePositions, (std::vector<double>{0.0, 0.0, 0.25, 0.5, 0.75}));
    // Red at the curve shading to blue at the baseline.
    EXPECT_GT(PixelOf(shown, 14, 9) >> 16, 200u);
    EXPECT_GT(PixelOf(shown, 14, 27) & 0xFF, 200u);
    window.Frame([&](YDrawerOpenGL& gl) { gl.PaintHorizontalGraph(points, 28, uniform, YBlendMode::Copy, {0, 0}); });
    EXPECT_EQ(uniform.basePositions, (std::vector<double>{0.0}));  // only for the flat colour
}

TEST(DrawerOpenGLShapes, ConcavePolygonsFillByTheNonZeroRuleAsInSoftware) {
    GlTestWindow window;
    std::string why;
    if (!window.Open(48, 48, false, why)) GTEST_SKIP() << why;
    YPointArray letterL, star;
    for (const YPoint p : {YPoint{2, 2}, YPoint{20, 2}, YPoint{20, 12}, YPoint{10, 12}, YPoint{10, 22}, YPoint{2, 22}})
        letterL.Append(p);
    // The five points are joined as a pentagram, whose lines go around the centre twice. The
    // non-zero rule fills such an area, while the even-odd rule would leave a hole at (34, 35).
    for (const YPoint p : {YPoint{34, 24}, YPoint{42, 46}, YPoint{24, 32}, YPoint{44, 32}, YPoint{26, 46}})
        star.Append(p);
    auto scene = [&](YDrawer& d) {
        YRect all{0, 0, 47, 47};
        d.FillRectangle(&all, 0xFF000000, YBlendMode::Copy);
        d.FillPolygon(letterL, 0xFFFFFFFF, YBlendMode::AlphaBlend, {0, 0});
        d.FillPolygon(star, 0xFFFFFFFF, YBlendMode::AlphaBlend, {0, 0});
    };
    const YBitmap shown = window.Frame(scene);
    YBitmap expected;
    expected.SetSize({48, 48});
    YDrawerToYBitmap software(&expected);
    scene(software);
    // The inner corner of the L stays empty; the star's centre is filled.
    EXPECT_EQ(PixelOf(shown, 16, 18), 0u);
    EXPECT_EQ(PixelOf(shown, 34, 35), 0xFFFFFFu);
    // Outlines through pixel centres: GL leaves some of those pixels out,
    // software takes them all; everywhere off the edges the two agree.
    int32_t opposite = 0;
    // The border is left out so that the four neighbours read below exist for each pixel.
    for (int32_t y = 1; y < 47; ++y)
        for (int32_t x = 1; x < 47; ++x) {
            const YColor here = PixelOf(expected, x, y);
            // A pixel counts as lying on an edge when one of its four neighbours differs in the
            // software picture; only pixels in uniform surroundings are compared with OpenGL.
            const bool onEdge = PixelOf(expected, x - 1, y) != here || PixelOf(expected, x + 1, y) != here ||
                                PixelOf(expected, x, y - 1) != here || PixelOf(expected, x, y + 1) != here;
            opposite += !onEdge && ChannelDifference(PixelOf(shown, x, y), here) > 2;
        }
    EXPECT_EQ(opposite, 0);
}

TEST(DrawerOpenGL, AFailedInitializeSaysWhichStepFailedAndKeepsNoContext) {
    GlTestWindow window;  // a working drawer alive meanwhile: the share group is not touched
    std::string why;
    if (!window.Open(8, 8, false, why)) GTEST_SKIP() << why;
    lh::platform::X11Display& display = window.Display();
    // The window is created and destroyed again, so its identifier no longer names a window. Sync
    // waits until the server has carried this out, which makes sure that Initialize meets a window
    // that is gone.
    const auto gone = lh::platform::X11GlContext::CreateWindow(display, 0, 0, 0, 8, 8);
    display.DestroyWindow(gone);
    display.Sync();
    // Counted while the working drawer's context is alive, so an equal count after the failure
    // means that the failed drawer left no context behind.
    const int32_t contexts = lh::platform::X11GlContext::LiveCount();
    {
        YDrawerOpenGL drawer;
        EXPECT_FALSE(drawer.Initialize(display, gone));
        EXPECT_FALSE(drawer.HasContext());
        const YByteBuffer text = drawer.GetLastError().ToNarrowBuffer(true);
        // Searching with rfind from position 0 can match only at the very start, so this checks
        // the beginning of the message and leaves the rest open. The text is used as a C string
        // and therefore needs its terminating zero.
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(text.data)).rfind("Error initializing OpenGL pixel format. ", 0),
            0u)
            << reinterpret_cast<const char*>(text.data);
        EXPECT_EQ(lh::platform::X11GlContext::LiveCount(), contexts);
    }
    // By now the failed drawer has been destroyed at the end of its block, and the first one must
    // still be able to paint.
    const YBitmap shown = window.Frame([](YDrawerOpenGL& gl) {
        YRect r{0, 0, 7, 7};
        gl.FillRectangle(&r, 0xFF00FF00, YBlendMode::Copy);
    });
    EXPECT_EQ(PixelOf(shown, 4, 4), 0x00FF00u);
}

TEST(DrawerOpenGLLookUps, ADrawerWithoutAStyleAnswersNeutrally) {
    YDrawerOpenGL drawer;
    // Both out parameters start with a value other than zero, so a zero answer cannot be a
    // leftover.
    YColor color = 0x12345678;
    uint8_t state = 9;
    EXPECT_EQ(drawer.GetStdIcon(0), nullptr);
    EXPECT_EQ(drawer.GetStdBitmap(1), nullptr);
    EXPECT_EQ(drawer.GetStdFont(-1), nullptr);
    EXPECT_EQ(drawer.GetStdColor(color, 2), 0u);
    EXPECT_EQ(drawer.GetStdMetric(3), 0);
    // With no scale set, a length passes through unchanged.
    EXPECT_EQ(drawer.ScaleX(17), 17);
    EXPECT_EQ(drawer.GetState(state), 0);
    EXPECT_EQ(drawer.GetWidth(), 0);
    // Outside a frame drawing does nothing and does not fault.
    YRect r{0, 0, 9, 9};
    drawer.FillRectangle(&r, 0xFFFFFFFF, YBlendMode::Copy);
}

}  // namespace
