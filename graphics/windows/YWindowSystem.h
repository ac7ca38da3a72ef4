/*
 * Hides the native platform behind pure virtual operations that are keyed by a YControl pointer,
 * so callers need no native handle of their own. YWindows picks one implementation and runs its
 * Initialize. A window then goes through CreateWindow, Show or RunModalLoop, and finally
 * DestroyWindow. In between, ProcessPendingMessages delivers its input, runs the GUI timer and
 * paints the areas that InvalidateRect has gathered. Several answers come back through reference
 * parameters, which the implementation overwrites.
 */
#pragma once
// The framework's only bridge to native windows. The control framework never
// touches a native window: every framework window is a top-level YControl
// (the window control), and whatever it needs of the platform it asks of the
// window system through these operations, in this slot order on every
// platform. One window system exists per process; it is used on the host's
// GUI thread, except where an operation says otherwise.
#include <cstdint>

#include "core/strings/YString.h"
#include "graphics/image/YGeometry.h"

class YBitmap;
class YControl;
class YCursorImage;
class YDrawer;
class YWindows;

// A native window: an X11 window id, or a Win32 window handle.
using YNativeWindow = uint64_t;

struct YWindowSystemDescription {
    YString name;
    YString note;
};

class YWindowSystem {
public:
    // Capability bits of GetCapabilities.
    static constexpr int32_t kReportsMouseLeave = 0x1;
    static constexpr int32_t kLiveDragAndResize = 0x2;

    virtual ~YWindowSystem() = default;                                      // 0
    virtual void GetCapabilities(int32_t& capabilities) = 0;                 // 1
    virtual void GetDescription(YWindowSystemDescription& description) = 0;  // 2
    // A YException thrown here makes YWindows forget the system again, so that a later
    // CreateWindowSystem can retry.
    virtual void Initialize(YWindows* owner) = 0;                            // 3
    // Rectangles have inclusive right and bottom edges: a 1920 by 1080 area comes back as {0, 0,
    // 1919, 1079}.
    virtual void GetWorkArea(YRect& area, YControl* control) = 0;            // 4
    virtual void GetWorkAreaAt(YRect& area, const YPoint* point) = 0;        // 5
    virtual void SetInputEnabled(bool mouse, bool keyboard) = 0;             // 6
    // The window pointer is the key for the later calls, so the control has to stay valid until
    // DestroyWindow is called with it.
    virtual void CreateWindow(YControl* window, const YString& caption, bool inTaskbar, const YPoint& position,
                              const YSize& size, bool embedded) = 0;                       // 7
    virtual void DestroyWindow(YControl* window) = 0;                                      // 8
    virtual void OnWindowChanged(YControl* window) = 0;                                    // 9
    virtual double GetWindowScale(YControl* control) = 0;                                  // 10
    virtual double GetDefaultScale() = 0;                                                  // 11
    virtual void UpdateWindowScale(YControl* window) = 0;                                  // 12
    virtual void ResetWindow(YControl* window) = 0;                                        // 13
    // Places one framework window inside another, whereas SetHostParent takes a native window that
    // belongs to the host.
    virtual void EmbedInWindow(YControl* window, YControl* other, bool doIt) = 0;          // 14
    virtual void SetHostParent(YControl* window, YNativeWindow parent, int32_t flag) = 0;  // 15
    // Gives 0 for a window that has no native counterpart, so test the result before using it as a
    // handle.
    virtual YNativeWindow GetNativeHandle(YControl* window) = 0;                           // 16
    virtual bool QueryFeature(int32_t feature) = 0;                                        // 17
    virtual bool IsVisible(YControl* window) = 0;                                          // 18
    virtual void UpdateTitle(YControl* window) = 0;                                        // 19
    virtual void SetPosition(YControl* window, const YPoint& point) = 0;                   // 20
    virtual void SetRect(YControl* window, const YRect& rect) = 0;                         // 21
    virtual void GetRect(YRect& rect, YControl* window) = 0;                               // 22
    virtual bool BeginNativeDrag(YControl* window) = 0;                                    // 23
    virtual void Maximize(YControl* window) = 0;                                           // 24
    virtual void Restore(YControl* window) = 0;                                            // 25
    virtual void Minimize(YControl* window) = 0;                                           // 26
    virtual bool IsMaximized(YControl* window) = 0;                                        // 27
    virtual bool IsMinimized(YControl* window) = 0;                                        // 28
    // Any thread: from another than the GUI thread the window shows once
    // the GUI thread next processes its messages.
    virtual void Show(YControl* window) = 0;                                                                   // 29
    virtual void Hide(YControl* window) = 0;                                                                   // 30
    virtual void Activate(YControl* window) = 0;                                                               // 31
    virtual YControl* GetForegroundControl() = 0;                                                              // 32
    // Returns how many messages were dispatched. One call is bounded by YMessagePumpBudget, so
    // messages can remain queued and the host has to keep calling.
    virtual int32_t ProcessPendingMessages() = 0;                                                              // 33
    // Blocks while it pumps messages, until EndModalLoop stores a result for this window; 0 means
    // that the loop ended without one.
    virtual int32_t RunModalLoop(YControl* window) = 0;                                                        // 34
    virtual void EndModalLoop(YControl* window, int32_t result) = 0;                                           // 35
    virtual void RunMessageLoop() = 0;                                                                         // 36
    virtual void QuitMessageLoop() = 0;                                                                        // 37
    virtual void DrawDragOutline(YControl* control, int32_t x, int32_t y, int32_t width, int32_t height) = 0;  // 38
    // Marks the area only, the whole window when rect is null; the drawing waits for UpdateNow or
    // the next message pump.
    virtual void InvalidateRect(YControl* control, const YRect* rect) = 0;                                     // 39
    virtual void UpdateNow(YControl* control) = 0;                                                             // 40
    // The drawer stays owned by the window system and goes away with the window, so ask for it at
    // each paint instead of keeping it.
    virtual YDrawer* GetWindowDrawer(YControl* control) = 0;                                                   // 41
    virtual bool CaptureImage(YControl* window, YBitmap& bitmap) = 0;                                          // 42
    virtual void SetCapture(YControl* window, bool on) = 0;                                                    // 43
    // A kind from 0 to 15 picks a standard cursor and leaves image unused; another kind takes the
    // cursor from image.
    virtual void SetCursor(YControl* window, YCursorImage* image, int32_t kind) = 0;                           // 44
    virtual void CursorNotice(YControl* window) = 0;                                                           // 45
    virtual void GetCursorScreenPos(YPoint& point) = 0;                                                        // 46
    virtual void GetCursorPos(YPoint& point, YControl* window) = 0;                                            // 47
    // False means that warping is not allowed; a window without a native counterpart still gives
    // true.
    virtual bool WarpCursor(YControl* window, const YPoint& point) = 0;                                        // 48
    // A request is used up by the leave event it produces, so ask again to hear of the next one.
    virtual void TrackMouseLeave(YControl* window, bool on) = 0;                                               // 49
    virtual void GetModifierKeys(uint8_t& modifiers) = 0;                                                      // 50
};
