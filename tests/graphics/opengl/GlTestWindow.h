#pragma once
// A mapped window with the process's OpenGL visual and an OpenGL drawer on
// it, for the drawer tests under Xvfb. Frame paints one frame through a
// callback and returns what it shows.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "graphics/image/YBitmap.h"
#include "graphics/opengl/YDrawerOpenGL.h"
#include "graphics/opengl/YOpenGLTexture.h"
#include "platform/x11/X11GlContext.h"

namespace lh::test {

class GlTestWindow {
public:
    // False (with a reason) when there is no display or no OpenGL visual.
    bool Open(int32_t width, int32_t height, bool frameBuffer, std::string& reason) {
        if (!display_.Open()) {
            reason = "no X display: run under xvfb-run";
            return false;
        }
        window_ = lh::platform::X11GlContext::CreateWindow(display_, 0, 0, 0, width, height);
        if (window_ == 0) {
            reason = "no OpenGL visual";
            return false;
        }
        display_.Map(window_);
        display_.Sync();
        if (!drawer.Initialize(display_, window_)) {
            reason = "no OpenGL context";
            return false;
        }
        drawer.Attach(nullptr, frameBuffer);
        size_ = {width, height};
        return true;
    }

    ~GlTestWindow() {
        drawer.ReleaseContext();
        if (window_ != 0) display_.DestroyWindow(window_);
    }

    YBitmap Frame(const std::function<void(YDrawerOpenGL&)>& paint) {
        YBitmap shot;
        drawer.BeginFrame(size_, 1.0, 1.0);
        paint(drawer);
        drawer.EndFrame(&shot);
        return shot;
    }

    // Runs body with the context current, outside a frame.
    void WithContext(const std::function<void()>& body) {
        drawer.BeginFrame(size_, 1.0, 1.0);
        body();
        drawer.EndFrame();
    }

    lh::platform::X11Display& Display() { return display_; }
    lh::platform::X11Window Window() const { return window_; }

    YDrawerOpenGL drawer;

private:
    lh::platform::X11Display display_;
    lh::platform::X11Window window_ = 0;
    YSize size_;
};

inline YColor PixelOf(const YBitmap& bitmap, int32_t x, int32_t y) {
    return bitmap.GetPixels()[x + static_cast<int64_t>(y) * bitmap.GetWidth()] & 0x00FFFFFFu;
}

}  // namespace lh::test
