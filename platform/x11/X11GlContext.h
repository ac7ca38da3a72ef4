#pragma once
// OpenGL rendering contexts on X11 windows (GLX). The visual (8 bits per
// channel with alpha, double buffered, a 16-bit depth buffer) is chosen once
// for the process, and every context shares its objects with the process's
// first one, so textures made for one window serve all.
//
// GUI thread only.
#include <cstdint>
#include <string>

#include "platform/x11/X11Display.h"

namespace lh::platform {

class X11GlContext {
public:
    X11GlContext() = default;
    ~X11GlContext() { Release(); }
    X11GlContext(const X11GlContext&) = delete;
    X11GlContext& operator=(const X11GlContext&) = delete;

    // The process's visual on display, chosen on first use; false (with
    // the reason in error) when the server offers none.
    static bool ChooseVisual(X11Display& display, std::string& error);

    // A hidden window as X11Display::CreateWindow makes, with the chosen
    // visual, so that contexts can draw into it; 0 without such a visual.
    static X11Window CreateWindow(X11Display& display, X11Window parent, int32_t x, int32_t y, int32_t width,
                                  int32_t height);

    // A context for window (made with the chosen visual); the thread keeps
    // the context it had. False with the reason in LastError; nothing is
    // kept then.
    bool Create(X11Display& display, X11Window window);
    void Release();
    bool HasContext() const { return context_ != nullptr; }
    bool MakeCurrent();
    // Leaves the thread without a current context.
    void DoneCurrent();
    void SwapBuffers();
    const std::string& LastError() const { return lastError_; }
    // Contexts of the process alive now, the shared one counted once.
    static int32_t LiveCount();
    // Which step of the last Create failed.
    enum class Failure { kNone, kVisual, kContext, kWindow };
    Failure LastFailure() const { return lastFailure_; }

private:
    X11Display* display_ = nullptr;
    X11Window window_ = 0;
    void* context_ = nullptr;  // GLXContext
    std::string lastError_;
    Failure lastFailure_ = Failure::kNone;
};

}  // namespace lh::platform
