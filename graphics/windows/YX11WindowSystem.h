#pragma once
// The window system on X11: native windows of one connection of our own,
// embedded by reparenting into the host's window. There is no event loop of
// our own on the host's thread: ProcessPendingMessages drains the
// connection, Expose events and our own dirty rectangles take the place of
// paint messages, and the software picture goes up with XPutImage. Modal
// loops nest on the same connection; a Show from another thread goes
// through a queue and an eventfd wake-up.
//
// GUI thread (the thread that ran Initialize), except Show.
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "graphics/windows/YWindowRules.h"
#include "graphics/windows/YWindowSystem.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11GlContext.h"

class YDrawerOpenGL;
struct YX11Window;

class YX11WindowSystem : public YWindowSystem {
public:
    YX11WindowSystem();
    ~YX11WindowSystem() override;

    void GetCapabilities(int32_t& capabilities) override;
    void GetDescription(YWindowSystemDescription& description) override;
    // Opens the connection; raises YException when there is no display.
    void Initialize(YWindows* owner) override;
    void GetWorkArea(YRect& area, YControl* control) override;
    void GetWorkAreaAt(YRect& area, const YPoint* point) override;
    void SetInputEnabled(bool mouse, bool keyboard) override;
    void CreateWindow(YControl* window, const YString& caption, bool inTaskbar, const YPoint& position,
                      const YSize& size, bool embedded) override;
    void DestroyWindow(YControl* window) override;
    // Takes up the control's size limits and scale.
    void OnWindowChanged(YControl* window) override;
    double GetWindowScale(YControl* control) override;
    double GetDefaultScale() override { return 1.0; }
    void UpdateWindowScale(YControl* window) override;
    void ResetWindow(YControl* window) override {}
    void EmbedInWindow(YControl* window, YControl* other, bool doIt) override;
    void SetHostParent(YControl* window, YNativeWindow parent, int32_t flag) override;
    YNativeWindow GetNativeHandle(YControl* window) override;
    bool QueryFeature(int32_t feature) override { return false; }
    bool IsVisible(YControl* window) override;
    void UpdateTitle(YControl* window) override;
    void SetPosition(YControl* window, const YPoint& point) override;
    void SetRect(YControl* window, const YRect& rect) override;
    void GetRect(YRect& rect, YControl* window) override;
    bool BeginNativeDrag(YControl* window) override { return false; }
    void Maximize(YControl* window) override;
    void Restore(YControl* window) override;
    void Minimize(YControl* window) override;
    bool IsMaximized(YControl* window) override;
    bool IsMinimized(YControl* window) override;
    void Show(YControl* window) override;
    void Hide(YControl* window) override;
    void Activate(YControl* window) override;
    YControl* GetForegroundControl() override { return nullptr; }
    int32_t ProcessPendingMessages() override;
    int32_t RunModalLoop(YControl* window) override;
    void EndModalLoop(YControl* window, int32_t result) override;
    void RunMessageLoop() override;
    void QuitMessageLoop() override { quitRequested_ = true; }
    void DrawDragOutline(YControl* control, int32_t x, int32_t y, int32_t width, int32_t height) override {}
    void InvalidateRect(YControl* control, const YRect* rect) override;
    void UpdateNow(YControl* control) override;
    YDrawer* GetWindowDrawer(YControl* control) override;
    bool CaptureImage(YControl* window, YBitmap& bitmap) override;
    void SetCapture(YControl* window, bool on) override;
    // Kinds 0 to 15 are the standard cursors (13 hides it); any other kind
    // shows image, built once and kept with it.
    void SetCursor(YControl* window, YCursorImage* image, int32_t kind) override;
    void CursorNotice(YControl* window) override {}
    void GetCursorScreenPos(YPoint& point) override;
    void GetCursorPos(YPoint& point, YControl* window) override;
    // False while warping is not allowed; the warp reports no movement.
    bool WarpCursor(YControl* window, const YPoint& point) override;
    // The window reports the pointer leaving it once (kMouseLeave); off
    // changes nothing.
    void TrackMouseLeave(YControl* window, bool on) override;
    void GetModifierKeys(uint8_t& modifiers) override;

    // The connection, for the OpenGL drawer and tests.
    lh::platform::X11Display& GetDisplay() { return display_; }
    double GetScale() const { return scale_; }
    // Whether the window has an OpenGL rendering context.
    bool HasOpenGL(YControl* window);

protected:
    // Binds a window's OpenGL drawer to it; false with the reason in error.
    // GUI thread.
    virtual bool InitializeOpenGL(YDrawerOpenGL& drawer, YNativeWindow window, std::string& error);

private:
    void SetUpOpenGL(YX11Window& record);
    YX11Window* FindRecord(const YControl* window) const;
    YX11Window* FindLiveRecord(const YControl* window) const;
    YX11Window* FindRecordOf(YNativeWindow window) const;
    void RunQueuedShows();
    // Hands one event to its window; true for a paint.
    bool Dispatch(const lh::platform::X11Event& event);
    void DispatchPointer(YX11Window& record, const lh::platform::X11Event& event);
    void DispatchKey(YX11Window& record, const lh::platform::X11Event& event);
    void DispatchLeave(YX11Window& record, const lh::platform::X11Event& event);
    uint64_t CursorOf(YCursorImage* image, int32_t kind);
    void ApplySizeHints(const YX11Window& record);
    void PaintWindow(YX11Window& record, YRect update);
    // One OpenGL frame of the window; false when its context could not be
    // made current (the caller paints in software).
    bool PaintOpenGLFrame(YX11Window& record, YBitmap* screenshot);
    void PaintDirtyWindows();

    lh::platform::X11Display display_;
    YWindows* owner_ = nullptr;
    double scale_ = 1.0;
    std::thread::id guiThread_;
    bool mouseInputEnabled_ = true;
    bool keyboardInputEnabled_ = true;
    bool quitRequested_ = false;
    bool warpAllowed_ = true;
    // The standard cursors, made on first use.
    uint64_t systemCursors_[16] = {};
    int32_t loopDepth_ = 0;
    YClickBlock clickBlock_;
    std::vector<std::unique_ptr<YX11Window>> records_;
    // Windows that other threads asked to show.
    std::mutex showLock_;
    std::vector<YControl*> queuedShows_;
};
