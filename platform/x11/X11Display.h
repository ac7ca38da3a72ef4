#pragma once
// One connection to the X server and the few window operations the window
// system needs, with plain integers for window ids so that no caller sees an
// Xlib header. X errors never end the process: a handler installed once
// counts them (a host may destroy our window's parent at any time, and a
// request on the vanished window must be harmless).
//
// GUI thread only, except Wake, which any thread may call.
#include <cstdint>
#include <vector>

namespace lh::platform {

using X11Window = uint64_t;

// One event of the connection, reduced to what the framework reads.
struct X11Event {
    enum Kind : int32_t {
        kOther,
        kExpose,
        kConfigure,
        kDestroy,
        kButtonPress,
        kButtonRelease,
        kMotion,
        kKeyPress,
        kKeyRelease,
        kFocusIn,
        kFocusOut,
        kLeave,
        kMap,
        kUnmap,
    };
    Kind kind = kOther;
    X11Window window = 0;
    int32_t x = 0;  // Expose and Configure: the rectangle; input: the pointer
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t state = 0;   // input: the key-and-button mask
    uint32_t button = 0;  // 1 left, 2 middle, 3 right, 4 and 5 the wheel
    uint32_t keySym = 0;
    uint32_t character = 0;      // key presses: the UTF-32 character typed, 0 for none
    bool normalCrossing = true;  // Leave: a plain pointer move, not a grab's
    uint64_t time = 0;           // server milliseconds
};

class X11Display {
public:
    X11Display() = default;
    ~X11Display() { Close(); }
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    // Opens the display of $DISPLAY; false when there is none.
    bool Open();
    void Close();
    bool IsOpen() const { return display_ != nullptr; }
    X11Window Root() const;
    // The Display* for the platform's own GLX layer.
    void* Native() const { return display_; }
    // The OpenGL visual (an XVisualInfo*) chosen for this connection's
    // windows, or null; the connection frees it when it closes.
    void* GetGlVisual() const { return glVisual_; }
    void SetGlVisual(void* visual) { glVisual_ = visual; }
    // The screen's DPI from its size in millimetres (96 when unknown).
    int32_t ScreenDpi() const;

    // A hidden window inside parent (the root when 0), with the events the
    // window system reads selected; 0 on failure.
    X11Window CreateWindow(X11Window parent, int32_t x, int32_t y, int32_t width, int32_t height);
    // The same with a visual (a Visual*) of depth and a colour map of its own.
    X11Window CreateWindowWithVisual(X11Window parent, int32_t x, int32_t y, int32_t width, int32_t height,
                                     void* visual, int32_t depth);
    void DestroyWindow(X11Window window);
    void Reparent(X11Window window, X11Window parent, int32_t x, int32_t y);
    void MoveResize(X11Window window, int32_t x, int32_t y, int32_t width, int32_t height);
    void Resize(X11Window window, int32_t width, int32_t height);
    void Move(X11Window window, int32_t x, int32_t y);
    void Map(X11Window window);
    void Unmap(X11Window window);
    void SetTitle(X11Window window, const char* utf8);
    void Raise(X11Window window);
    // Gives window the keyboard focus when it is viewable.
    void Focus(X11Window window);
    // The window that has the keyboard focus (0 for none).
    X11Window GetFocus() const;
    bool IsShown(X11Window window) const;
    // Position relative to the root and size; false for a vanished window.
    bool GetRootGeometry(X11Window window, int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;
    // The pointer relative to window, and its key-and-button mask.
    bool QueryPointer(X11Window window, int32_t& x, int32_t& y, uint32_t& state) const;

    // Puts rows of 0xAARRGGBB pixels (rowPixels apart) at (x, y) of window.
    void PutImage(X11Window window, const uint32_t* pixels, int32_t rowPixels, int32_t x, int32_t y, int32_t width,
                  int32_t height);
    // Reads a rectangle of the window as 0x00RRGGBB pixels; false when the
    // window cannot be read (unmapped, vanished, outside).
    bool GetImage(X11Window window, int32_t x, int32_t y, int32_t width, int32_t height,
                  std::vector<uint32_t>& pixels) const;

    // Sends a button, key or leave event to event.window as the server
    // would report it (keys by their symbol), as forwarding unhandled keys
    // to a host's window needs; false for other kinds or a failed send.
    bool SendInput(const X11Event& event);

    // The pointer goes to window only (true when the grab worked) until
    // UngrabPointer.
    bool GrabPointer(X11Window window);
    void UngrabPointer();
    // Moves the pointer to (x, y) of window and drops the motion events the
    // move itself queued, so that it reports no movement of its own.
    void WarpPointer(X11Window window, int32_t x, int32_t y);

    // Cursors: ids of the server's cursor objects, 0 for none. A cursor font
    // shape (X11/cursorfont.h), an invisible cursor, and one from 0xAARRGGBB
    // rows whose pixels below alphaThreshold are transparent.
    uint64_t CreateFontCursor(uint32_t shape);
    uint64_t CreateBlankCursor();
    uint64_t CreateImageCursor(const uint32_t* pixels, int32_t width, int32_t height, int32_t hotX, int32_t hotY,
                               uint8_t alphaThreshold);
    void DefineCursor(X11Window window, uint64_t cursor);
    void FreeCursor(uint64_t cursor);
    // Whether display is open now: cursors kept with images outlive the
    // window system, and only free what a live connection made.
    static bool IsLive(const X11Display* display);

    // Tells the window manager the size range of a top-level window
    // (maximum 0: no limit).
    void SetSizeHints(X11Window window, int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight);

    // Sends what is queued and waits until the server handled it.
    void Sync() const;
    void Flush() const;
    // Events already read or readable without waiting.
    int32_t Pending() const;
    // The next event; false when none is pending (never waits).
    bool NextEvent(X11Event& event);
    // Waits at most timeoutMs for an event or a Wake; true when one came.
    bool Wait(int32_t timeoutMs) const;

    // Wakes a Wait from any thread; Drain clears the wake.
    void Wake() const;
    void DrainWake() const;

    // X errors seen by the process's handler so far.
    static uint64_t ErrorCount();

private:
    void* display_ = nullptr;  // Display*
    int wakeFd_ = -1;
    uint64_t colormap_ = 0;  // for windows of the OpenGL visual
    void* glVisual_ = nullptr;
};

}  // namespace lh::platform
