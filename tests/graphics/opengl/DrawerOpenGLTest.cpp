// The OpenGL drawer on Mesa under Xvfb: frames, clip, the frame buffer,
// screenshots and the same scene painted by both drawers.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "graphics/software_drawer/YDrawerToYBitmap.h"
#include "tests/graphics/opengl/GlTestWindow.h"

namespace {

using lh::test::GlTestWindow;
using lh::test::PixelOf;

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
    YRect r{0, 0, 95, 63};
    drawer.FillRectangle(&r, 0xFF204060, YBlendMode::Copy);
    const YBlendMode modes[] = {YBlendMode::Copy, YBlendMode::AlphaBlend, YBlendMode::Add};
    for (int32_t i = 0; i < 3; ++i) {
        YRect fill{2 + 32 * i, 2, 29 + 32 * i, 20};
        drawer.FillRectangle(&fill, 0x90C08020, modes[i]);
        drawer.BitBlt(YRect{2 + 32 * i, 24, 29 + 32 * i, 55}, picture, YPoint{0, 0}, 200, modes[i]);
    }
}

int32_t ChannelDifference(YColor a, YColor b) {
    int32_t worst = 0;
    for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF)));
    return worst;
}

class ReferenceScene : public ::testing::TestWithParam<bool> {};

TEST_P(ReferenceScene, BothDrawersPaintTheSamePicture) {
    GlTestWindow window;
    std::string why;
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
        gl.SetClipRect({10, 20, 29, 39});
        EXPECT_TRUE(gl.IsClipDirty());
        gl.SetPixel({0, 0}, 0xFFFFFFFF);  // the first drawing applies it
        EXPECT_FALSE(gl.IsClipDirty());
        glGetIntegerv(GL_SCISSOR_BOX, box);
        gl.SetClipRect({10, 20, 29, 39});
        EXPECT_FALSE(gl.IsClipDirty());
    });
    EXPECT_EQ(box[0], 10);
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
    YOpenGLTexture::nonPowerOfTwoTextures = false;
    struct Case {
        YSize content;
        YSize texture;
        bool fullRepaint;
    };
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
    const std::pair<double, bool> cases[] = {{1.0, false}, {1.0 + 1e-11, false}, {1.0 + 1e-10, true}, {2.0, true}};
    for (const auto& [scale, scaled] : cases) {
        window.drawer.BeginFrame({8, 8}, scale, scale);
        EXPECT_EQ(window.drawer.IsScaled(), scaled) << scale;
        window.drawer.EndFrame();
    }
    EXPECT_EQ(window.drawer.GetWidth(), 16);
}

TEST(DrawerOpenGL, BlitsCutTheCallersRectangleToTheSource) {
    GlTestWindow window;
    std::string why;
    if (!window.Open(100, 100, false, why)) GTEST_SKIP() << why;
    YBitmap picture;
    picture.SetSize({50, 40});
    picture.Fill(0xFFFF0000);
    YRect cut{0, 0, 99, 99};
    YRect kept{0, 0, 99, 99};
    YRect shifted{0, 0, 99, 99};
    const YBitmap shown = window.Frame([&](YDrawerOpenGL& gl) {
        gl.BitBlt(&cut, picture, YPoint{30, 0}, 255, YBlendMode::Copy);
        gl.BitBlt(kept, picture, YPoint{30, 0}, 255, YBlendMode::Copy);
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
        for (const int32_t mode : {0, 27, -1}) {
            YRect r{0, 0, 15, 15};
            gl.FillRectangle(&r, 0xFFFFFFFF, static_cast<YBlendMode>(mode));
            gl.FillCircle({8, 8}, 5, 0xFFFFFFFF, static_cast<YBlendMode>(mode));
        }
    });
    for (int32_t i = 0; i < 16 * 16; ++i) ASSERT_EQ(shown.GetPixels()[i] & 0xFFFFFF, 0u) << i;
}

TEST(DrawerOpenGL, ALineLeftOpenIsClosedBeforeTheNextOperationAndAtTheFrameEnd) {
    GlTestWindow window;
    std::string why;
    if (!window.Open(32, 32, false, why)) GTEST_SKIP() << why;
    const YPen pen{0xFFFF0000, 1, YBlendMode::AlphaBlend};
    const YBitmap shown = window.Frame([&](YDrawerOpenGL& gl) {
        gl.LineTo({0, 0}, pen);
        gl.LineTo({31, 0}, pen);
        YRect r{4, 4, 27, 27};
        gl.FillRectangle(&r, 0xFF00FF00, YBlendMode::Copy);  // no EndLine before it
        gl.LineTo({0, 31}, pen);
        gl.LineTo({31, 31}, pen);  // left open at the end of the frame
    });
    EXPECT_EQ(PixelOf(shown, 15, 15), 0x00FF00u);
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
        YRect narrow{0, 0, 14, 39};
        gl.FillRoundRectangle(&narrow, 10, 0xFFFFFFFF, YBlendMode::AlphaBlend);
        YRect one{20, 0, 29, 9};
        gl.FillRoundRectangle(&one, 1, 0xFFFFFFFF, YBlendMode::AlphaBlend);
        YRect big{0, 50, 140, 190};
        gl.FillRoundRectangle(&big, 64, 0xFFFFFFFF, YBlendMode::AlphaBlend);
        YRect bigger{0, 50, 140, 190};
        gl.FillRoundRectangle(&bigger, 65, 0xFFFFFFFF, YBlendMode::AlphaBlend);
    });
    // Radius 10 on a 15-wide rectangle is drawn with radius 7.
    EXPECT_GT(window.drawer.GetCornerMask(7).GetWidth(), 0);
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
    auto scene = [](YDrawer& d) {
        YRect all{0, 0, 47, 47};
        d.FillRectangle(&all, 0xFF000000, YBlendMode::Copy);
        d.FillCircle({23, 23}, 12, 0xFFFFFFFF, YBlendMode::AlphaBlend);
    };
    const YBitmap shown = window.Frame(scene);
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

TEST(DrawerOpenGL, AFailedSetUpSaysWhyAndKeepsNothing) {
    lh::platform::X11Display display;
    if (!display.Open()) GTEST_SKIP() << "no X display";
    YDrawerOpenGL drawer;
    // A window of the wrong visual cannot take the context.
    const auto plain = display.CreateWindow(0, 0, 0, 8, 8);
    const bool made = drawer.Initialize(display, plain);
    if (made) GTEST_SKIP() << "the server's default visual takes OpenGL";
    EXPECT_FALSE(drawer.HasContext());
    const YByteBuffer text = drawer.GetLastError().ToNarrowBuffer(true);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data)).rfind("Error creating OpenGL context. ", 0), 0u);
    display.DestroyWindow(plain);
}

}  // namespace
