#include "platform/x11/X11GlContext.h"

#include <GL/glx.h>

namespace lh::platform {

namespace {

// The context every later one shares with, while any context lives.
// Written on the GUI thread.
GLXContext gShareContext = nullptr;
int gContextCount = 0;

Display* NativeDisplay(X11Display& display) { return static_cast<Display*>(display.Native()); }

}  // namespace

bool X11GlContext::ChooseVisual(X11Display& display, std::string& error) {
    // One visual for all windows of the connection, kept by the connection.
    if (display.GetGlVisual() != nullptr) return true;
    Display* native = NativeDisplay(display);
    int glxError = 0, glxEvent = 0;
    if (!glXQueryExtension(native, &glxError, &glxEvent)) {
        error = "The X server offers no OpenGL (GLX).";
        return false;
    }
    int attributes[] = {
        GLX_RGBA,       GLX_RED_SIZE, 8,   GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, GLX_DOUBLEBUFFER,
        GLX_DEPTH_SIZE, 16,           None};
    XVisualInfo* visual = glXChooseVisual(native, DefaultScreen(native), attributes);
    display.SetGlVisual(visual);
    if (visual == nullptr) {
        error = "No OpenGL visual with 8-bit colour and alpha, double buffering and a depth buffer.";
        return false;
    }
    return true;
}

X11Window X11GlContext::CreateWindow(X11Display& display, X11Window parent, int32_t x, int32_t y, int32_t width,
                                     int32_t height) {
    std::string error;
    if (!ChooseVisual(display, error)) return 0;
    auto* visual = static_cast<XVisualInfo*>(display.GetGlVisual());
    return display.CreateWindowWithVisual(parent, x, y, width, height, visual->visual, visual->depth);
}

bool X11GlContext::Create(X11Display& display, X11Window window) {
    Release();
    lastFailure_ = Failure::kVisual;
    if (!ChooseVisual(display, lastError_)) return false;
    Display* native = NativeDisplay(display);
    auto* visual = static_cast<XVisualInfo*>(display.GetGlVisual());
    // Mesa takes a window that is gone as current and fails only later, so
    // a context would be kept that can never draw; ask the server first.
    int32_t x = 0, y = 0, width = 0, height = 0;
    lastFailure_ = Failure::kWindow;
    if (!display.GetRootGeometry(window, x, y, width, height)) {
        lastError_ = "The window to draw into does not exist.";
        return false;
    }
    GLXContext context = glXCreateContext(native, visual, gShareContext, True);
    lastFailure_ = Failure::kContext;
    if (context == nullptr) {
        lastError_ = "Could not create an OpenGL rendering context.";
        return false;
    }
    // Proves the context on the window, then gives the thread back the
    // context it had: a host may draw with OpenGL itself.
    GLXContext previous = glXGetCurrentContext();
    GLXDrawable previousDrawable = glXGetCurrentDrawable();
    const bool usable = glXMakeCurrent(native, window, context) != 0;
    glXMakeCurrent(native, previous != nullptr ? previousDrawable : None, previous);
    lastFailure_ = Failure::kWindow;
    if (!usable) {
        glXDestroyContext(native, context);
        lastError_ = "Could not make the OpenGL rendering context current.";
        return false;
    }
    lastFailure_ = Failure::kNone;
    if (gShareContext == nullptr) gShareContext = context;
    ++gContextCount;
    display_ = &display;
    window_ = window;
    context_ = context;
    return true;
}

void X11GlContext::Release() {
    if (context_ == nullptr) return;
    Display* native = NativeDisplay(*display_);
    GLXContext context = static_cast<GLXContext>(context_);
    if (glXGetCurrentContext() == context) glXMakeCurrent(native, None, nullptr);
    // The shared context lives while any context shares with it.
    if (context != gShareContext) glXDestroyContext(native, context);
    if (--gContextCount == 0) {
        glXDestroyContext(native, gShareContext);
        gShareContext = nullptr;
    }
    context_ = nullptr;
    display_ = nullptr;
    window_ = 0;
}

int32_t X11GlContext::LiveCount() { return gContextCount; }

bool X11GlContext::MakeCurrent() {
    return context_ != nullptr &&
           glXMakeCurrent(NativeDisplay(*display_), window_, static_cast<GLXContext>(context_)) != 0;
}

void X11GlContext::DoneCurrent() {
    if (context_ != nullptr) glXMakeCurrent(NativeDisplay(*display_), None, nullptr);
}

void X11GlContext::SwapBuffers() {
    if (context_ != nullptr) glXSwapBuffers(NativeDisplay(*display_), window_);
}

}  // namespace lh::platform
