// OpenGL contexts on X11 windows (Mesa under Xvfb in ctest).
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/x11/X11GlContext.h"

namespace {

using lh::platform::X11Display;
using lh::platform::X11GlContext;

class X11GlContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display_.Open()) GTEST_SKIP() << "no X display: run under xvfb-run";
        std::string error;
        if (!X11GlContext::ChooseVisual(display_, error)) GTEST_SKIP() << error;
    }

    // Clears window through context to colour and returns what the window shows.
    uint32_t ClearAndRead(X11GlContext& context, lh::platform::X11Window window, float red, float green, float blue) {
        EXPECT_TRUE(context.MakeCurrent());
        glViewport(0, 0, 32, 32);
        glClearColor(red, green, blue, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        context.SwapBuffers();
        glFinish();
        display_.Sync();
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(display_.GetImage(window, 0, 0, 32, 32, pixels));
        return pixels.empty() ? 0 : pixels[16 * 32 + 16];
    }

    X11Display display_;
};

TEST_F(X11GlContextTest, FramesOfTwoSharingWindowsReachTheScreen) {
    auto first = X11GlContext::CreateWindow(display_, 0, 0, 0, 32, 32);
    auto second = X11GlContext::CreateWindow(display_, 0, 40, 0, 32, 32);
    ASSERT_NE(first, 0u);
    display_.Map(first);
    display_.Map(second);
    display_.Sync();

    X11GlContext a, b;
    ASSERT_TRUE(a.Create(display_, first)) << a.LastError();
    ASSERT_TRUE(b.Create(display_, second)) << b.LastError();
    EXPECT_EQ(ClearAndRead(a, first, 1.0f, 0.0f, 0.0f), 0xFF0000u);
    EXPECT_EQ(ClearAndRead(b, second, 0.0f, 0.0f, 1.0f), 0x0000FFu);

    // The first context (the one the other shares with) may go first.
    a.Release();
    EXPECT_EQ(ClearAndRead(b, second, 0.0f, 1.0f, 0.0f), 0x00FF00u);
    b.Release();
    EXPECT_FALSE(b.MakeCurrent());
    display_.DestroyWindow(first);
    display_.DestroyWindow(second);
}

TEST_F(X11GlContextTest, AFailedSetUpKeepsNothing) {
    // A window that is gone by the time the context is tried on it.
    auto gone = X11GlContext::CreateWindow(display_, 0, 0, 0, 16, 16);
    ASSERT_NE(gone, 0u);
    display_.DestroyWindow(gone);
    display_.Sync();
    const int32_t before = X11GlContext::LiveCount();
    X11GlContext context;
    EXPECT_FALSE(context.Create(display_, gone));
    EXPECT_EQ(context.LastFailure(), X11GlContext::Failure::kWindow);
    EXPECT_FALSE(context.HasContext());
    EXPECT_FALSE(context.MakeCurrent());
    EXPECT_EQ(X11GlContext::LiveCount(), before);

    // The next window starts a share group of its own and works.
    auto window = X11GlContext::CreateWindow(display_, 0, 0, 0, 32, 32);
    display_.Map(window);
    display_.Sync();
    ASSERT_TRUE(context.Create(display_, window)) << context.LastError();
    EXPECT_EQ(X11GlContext::LiveCount(), before + 1);
    EXPECT_EQ(ClearAndRead(context, window, 1.0f, 0.0f, 0.0f), 0xFF0000u);
    context.Release();
    EXPECT_EQ(X11GlContext::LiveCount(), before);
    display_.DestroyWindow(window);
}

}  // namespace
