/*
 * Wraps one Xlib connection: windows, input, images, cursors and the event queue. Open must
 * succeed before the methods that talk to the server are used, and Close gives back what the
 * connection holds. Incoming events pass through NextEvent, which turns Xlib's event into an
 * X11Event with Convert; SendInput goes the other way for buttons, keys and leaving. An event loop
 * sleeps in Wait, which watches both the X socket and an eventfd that Wake signals. Shared by the
 * whole process are the error count and the set of open connections.
 */
#include "platform/x11/X11Display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

namespace lh::platform {

namespace {

// One count for all connections, since Xlib has a single error handler per process. Relaxed order
// is enough for a tally that guards no other data.
std::atomic<uint64_t> gErrorCount{0};

// Counts the error and lets the request fail quietly: the default handler
// would end the process.
int CountError(Display*, XErrorEvent*) {
    gErrorCount.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void InstallErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(CountError); });
}

Display* D(void* display) { return static_cast<Display*>(display); }

// The connections open now, for cursors that outlive their window system.
std::mutex gLiveLock;
// The pointers serve only as identities and are not dereferenced through the set. Guarded by
// gLiveLock.
std::set<const X11Display*> gLive;

// The character a key press types, as a Windows character message would
// carry it: control characters included (Return 13, Backspace 8, Ctrl+A 1).
uint32_t CharacterOf(XKeyEvent& key) {
    char text[8] = {};
    KeySym symbol = 0;
    const int length = XLookupString(&key, text, sizeof(text), &symbol, nullptr);
    if (length == 1) return static_cast<unsigned char>(text[0]);  // Latin-1
    // Keysyms of the Unicode block carry their code point.
    if (symbol >= 0x01000100 && symbol <= 0x0110FFFF) return uint32_t(symbol - 0x01000000);
    // Keys that type nothing, such as arrows or Shift, end here. A keysym like 0x0100263A has
    // already returned 0x263A above.
    return 0;
}

// Selected on each window created here. An event type added to this mask also needs a case in
// Convert, or it comes out with the kind an X11Event starts with.
constexpr long kEventMask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | KeyPressMask | KeyReleaseMask | FocusChangeMask | LeaveWindowMask;

void FillInput(X11Event& out, int x, int y, unsigned state, Time time) {
    out.x = x;
    out.y = y;
    out.state = state;
    out.time = time;
}

// The braced forms fill kind, window, x, y, width and height by position, so they depend on the
// field order of X11Event, and they reset the remaining fields to their defaults. The input cases
// set single fields and keep the window taken from xany.
X11Event Convert(XEvent& event) {
    X11Event out;
    out.window = event.xany.window;
    switch (event.type) {
        case Expose:
            out = {X11Event::kExpose, event.xexpose.window, event.xexpose.x,
                   event.xexpose.y,   event.xexpose.width,  event.xexpose.height};
            break;
        case ConfigureNotify:
            out = {X11Event::kConfigure, event.xconfigure.window, event.xconfigure.x,
                   event.xconfigure.y,   event.xconfigure.width,  event.xconfigure.height};
            break;
        case DestroyNotify: out = {X11Event::kDestroy, event.xdestroywindow.window}; break;
        case MapNotify: out = {X11Event::kMap, event.xmap.window}; break;
        case UnmapNotify: out = {X11Event::kUnmap, event.xunmap.window}; break;
        case ButtonPress:
        case ButtonRelease:
            out.kind = event.type == ButtonPress ? X11Event::kButtonPress : X11Event::kButtonRelease;
            FillInput(out, event.xbutton.x, event.xbutton.y, event.xbutton.state, event.xbutton.time);
            out.button = event.xbutton.button;
            break;
        case MotionNotify:
            out.kind = X11Event::kMotion;
            FillInput(out, event.xmotion.x, event.xmotion.y, event.xmotion.state, event.xmotion.time);
            break;
        case KeyPress:
        case KeyRelease:
            out.kind = event.type == KeyPress ? X11Event::kKeyPress : X11Event::kKeyRelease;
            FillInput(out, event.xkey.x, event.xkey.y, event.xkey.state, event.xkey.time);
            // Index 0 is the symbol without modifiers: Shift+A reports the keysym of a here, while
            // character, which takes the modifiers into account, becomes A.
            out.keySym = uint32_t(XLookupKeysym(&event.xkey, 0));
            if (event.type == KeyPress) out.character = CharacterOf(event.xkey);
            break;
        case FocusIn: out.kind = X11Event::kFocusIn; break;
        case FocusOut: out.kind = X11Event::kFocusOut; break;
        case LeaveNotify:
            out.kind = X11Event::kLeave;
            FillInput(out, event.xcrossing.x, event.xcrossing.y, event.xcrossing.state, event.xcrossing.time);
            // Starting or ending a pointer grab also produces crossing events, with another mode.
            // The flag lets a receiver tell those from the pointer really moving out.
            out.normalCrossing = event.xcrossing.mode == NotifyNormal;
            break;
        default: break;
    }
    return out;
}

}  // namespace

// Calling it again on an open connection changes nothing. The error handler goes in first, so that
// no request runs under Xlib's default one.
bool X11Display::Open() {
    if (display_ != nullptr) return true;
    InstallErrorHandler();
    // A null name means the display named by the DISPLAY environment variable.
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return false;
    // Non-blocking, so that DrainWake returns at once when no wake is pending. If the eventfd
    // can't be made, wakeFd_ is negative and the connection works without wakes.
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::lock_guard<std::mutex> hold(gLiveLock);
    gLive.insert(this);
    return true;
}

// Leaves the live set first, so IsLive already says no while the connection is being torn down.
// The colour map is freed before XCloseDisplay because that request needs the connection. Each
// member is reset, so a second call, or one without Open, does nothing.
void X11Display::Close() {
    {
        std::lock_guard<std::mutex> hold(gLiveLock);
        gLive.erase(this);
    }
    if (display_ != nullptr && colormap_ != 0) XFreeColormap(D(display_), colormap_);
    colormap_ = 0;
    // Released with XFree, so glVisual_ may only hold memory that Xlib allocated.
    if (glVisual_ != nullptr) XFree(glVisual_);
    glVisual_ = nullptr;
    if (display_ != nullptr) XCloseDisplay(D(display_));
    display_ = nullptr;
    if (wakeFd_ >= 0) close(wakeFd_);
    wakeFd_ = -1;
}

X11Window X11Display::Root() const { return DefaultRootWindow(D(display_)); }

// An inch is 25.4 mm, written as 254 / 10 to stay in integers; the result is cut, not rounded.
// 1920 pixels over 508 mm give 487680 / 5080 = 96. A screen that reports no physical width counts
// as 96.
int32_t X11Display::ScreenDpi() const {
    Display* display = D(display_);
    const int screen = DefaultScreen(display);
    const int millimetres = DisplayWidthMM(display, screen);
    if (millimetres <= 0) return 96;
    return int32_t(DisplayWidth(display, screen) * 254 / (millimetres * 10));
}

X11Window X11Display::CreateWindow(X11Window parent, int32_t x, int32_t y, int32_t width, int32_t height) {
    return CreateWindowWithVisual(parent, x, y, width, height, nullptr, CopyFromParent);
}

// A parent of 0 means the root window. Sizes are raised to at least 1, because X refuses an empty
// window and a negative size would turn into a huge unsigned one. The id is chosen on the client
// side, so a refused request still returns one, and the failure shows only in ErrorCount.
X11Window X11Display::CreateWindowWithVisual(X11Window parent, int32_t x, int32_t y, int32_t width, int32_t height,
                                             void* visual, int32_t depth) {
    Display* display = D(display_);
    const Window within = parent != 0 ? parent : Root();
    XSetWindowAttributes attributes{};
    attributes.event_mask = kEventMask;
    attributes.background_pixmap = None;  // never erased: the framework paints every pixel
    // Needed when the depth differs from the parent's: the default border is copied from the
    // parent and the server would reject the mismatch.
    attributes.border_pixel = 0;
    unsigned long mask = CWEventMask | CWBackPixmap | CWBorderPixel;
    if (visual != nullptr) {
        // One colour map per connection for the process's one OpenGL visual.
        if (colormap_ == 0) colormap_ = XCreateColormap(display, Root(), static_cast<Visual*>(visual), AllocNone);
        // A window whose visual differs from its parent's can't inherit the parent's colour map.
        // The map belongs to the visual of the first such call, so later calls must pass the same
        // one.
        attributes.colormap = colormap_;
        mask |= CWColormap;
    }
    return XCreateWindow(display, within, x, y, unsigned(std::max(width, 1)), unsigned(std::max(height, 1)), 0, depth,
                         InputOutput, visual != nullptr ? static_cast<Visual*>(visual) : CopyFromParent, mask,
                         &attributes);
}

void X11Display::DestroyWindow(X11Window window) { XDestroyWindow(D(display_), window); }

// For a mapped window the server unmaps it, moves it and maps it again, so kUnmap and kMap events
// can follow. Parent 0 makes it a child of the root.
void X11Display::Reparent(X11Window window, X11Window parent, int32_t x, int32_t y) {
    XReparentWindow(D(display_), window, parent != 0 ? parent : Root(), x, y);
}

void X11Display::MoveResize(X11Window window, int32_t x, int32_t y, int32_t width, int32_t height) {
    XMoveResizeWindow(D(display_), window, x, y, unsigned(std::max(width, 1)), unsigned(std::max(height, 1)));
}

void X11Display::Resize(X11Window window, int32_t width, int32_t height) {
    XResizeWindow(D(display_), window, unsigned(std::max(width, 1)), unsigned(std::max(height, 1)));
}

void X11Display::Move(X11Window window, int32_t x, int32_t y) { XMoveWindow(D(display_), window, x, y); }

void X11Display::Map(X11Window window) { XMapWindow(D(display_), window); }

void X11Display::Unmap(X11Window window) { XUnmapWindow(D(display_), window); }

void X11Display::SetTitle(X11Window window, const char* utf8) { XStoreName(D(display_), window, utf8); }

void X11Display::Raise(X11Window window) { XRaiseWindow(D(display_), window); }

// X reports an error when the focus is given to a window that isn't viewable, hence the check. If
// the window is hidden later, the focus goes to its parent.
void X11Display::Focus(X11Window window) {
    if (IsShown(window)) XSetInputFocus(D(display_), window, RevertToParent, CurrentTime);
}

// Both special answers, no focus at all and focus following the pointer, come back as 0.
X11Window X11Display::GetFocus() const {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(D(display_), &focus, &revert);
    return focus == PointerRoot ? 0 : focus;
}

// IsViewable requires all ancestors to be mapped too, so a mapped child of a hidden window is not
// shown. A window that no longer exists gives false and adds to the error count.
bool X11Display::IsShown(X11Window window) const {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(D(display_), window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// The position in the attributes is relative to the parent, which may be a window manager's frame,
// so the window's origin is translated to the root instead. Width and height are written only on
// success.
bool X11Display::GetRootGeometry(X11Window window, int32_t& x, int32_t& y, int32_t& width, int32_t& height) const {
    Display* display = D(display_);
    XWindowAttributes attributes{};
    Window child = 0;
    if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
    if (!XTranslateCoordinates(display, window, Root(), 0, 0, &x, &y, &child)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

// Coordinates are relative to the window, and state holds the modifier and button bits. False
// means the pointer is on another screen or the query failed.
bool X11Display::QueryPointer(X11Window window, int32_t& x, int32_t& y, uint32_t& state) const {
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0;
    unsigned mask = 0;
    const bool ok = XQueryPointer(D(display_), window, &root, &child, &rootX, &rootY, &x, &y, &mask) != 0;
    state = mask;
    return ok;
}

// pixels is the start of the whole buffer, not of the rectangle: x and y select the same spot in
// buffer and window. With rowPixels 100, x 10 and y 20 the first pixel sent is pixels[2010]. The
// rectangle must lie within the rows, and the buffer must reach down to y + height. XPutImage
// copies the data into its request, so the caller may reuse the buffer on return.
void X11Display::PutImage(X11Window window, const uint32_t* pixels, int32_t rowPixels, int32_t x, int32_t y,
                          int32_t width, int32_t height) {
    Display* display = D(display_);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) return;
    // The image borrows the rows: a ZPixmap of 32 bits per pixel in the
    // client's byte order is 0xAARRGGBB as it lies in memory, at the depth
    // of the window's visual (24, or 32 for a visual with alpha).
    XImage* image = XCreateImage(display, attributes.visual, unsigned(attributes.depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<uint32_t*>(pixels)), unsigned(rowPixels),
                                 unsigned(y + height), 32, rowPixels * 4);
    if (image == nullptr) return;
    GC gc = XCreateGC(display, window, 0, nullptr);  // of the window's depth
    XPutImage(display, window, gc, image, x, y, x, y, unsigned(width), unsigned(height));
    XFreeGC(display, gc);
    image->data = nullptr;  // not ours to free
    XDestroyImage(image);
}

// Fails, leaving pixels as it was, when the server refuses the area, for instance because it
// reaches outside the window or the window isn't viewable. The result is packed row by row without
// padding, and the top byte is cleared, so alpha is lost.
bool X11Display::GetImage(X11Window window, int32_t x, int32_t y, int32_t width, int32_t height,
                          std::vector<uint32_t>& pixels) const {
    XImage* image = XGetImage(D(display_), window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    pixels.resize(size_t(width) * size_t(height));
    for (int32_t row = 0; row < height; ++row)
        for (int32_t column = 0; column < width; ++column)
            pixels[size_t(row) * size_t(width) + size_t(column)] = uint32_t(XGetPixel(image, column, row)) & 0xFFFFFF;
    XDestroyImage(image);
    return true;
}

// Kinds other than buttons, keys and leaving, motion among them, return false unsent. True says
// only that the event was handed to Xlib, not that a window received it. With propagation on, an
// event that no client selected on the window climbs to its ancestors.
bool X11Display::SendInput(const X11Event& event) {
    Display* display = D(display_);
    XEvent raw{};
    const bool isButton = event.kind == X11Event::kButtonPress || event.kind == X11Event::kButtonRelease;
    const bool isKey = event.kind == X11Event::kKeyPress || event.kind == X11Event::kKeyRelease;
    if (event.kind == X11Event::kLeave) {
        XCrossingEvent& crossing = raw.xcrossing;
        crossing.type = LeaveNotify;
        crossing.display = display;
        crossing.window = event.window;
        crossing.root = Root();
        crossing.x = event.x;
        crossing.y = event.y;
        crossing.mode = event.normalCrossing ? NotifyNormal : NotifyGrab;
        crossing.same_screen = True;
        return XSendEvent(display, event.window, True, LeaveWindowMask, &raw) != 0;
    }
    if (!isButton && !isKey) return false;
    // Button and key events share their leading fields' layout.
    XKeyEvent& key = raw.xkey;
    key.type = event.kind == X11Event::kButtonPress     ? ButtonPress
               : event.kind == X11Event::kButtonRelease ? ButtonRelease
               : event.kind == X11Event::kKeyPress      ? KeyPress
                                                        : KeyRelease;
    key.display = display;
    key.window = event.window;
    key.root = Root();
    key.time = Time(event.time);
    key.x = event.x;
    key.y = event.y;
    key.state = event.state;
    key.same_screen = True;
    // A keysym must become a keycode, the only form a key event carries. Convert later reads the
    // unshifted symbol from it, so sending A arrives as a; a Shift has to be put in state. A
    // symbol that no key has gives keycode 0.
    if (isButton)
        raw.xbutton.button = event.button;
    else
        key.keycode = XKeysymToKeycode(display, KeySym(event.keySym));
    const long mask = isButton ? (event.kind == X11Event::kButtonPress ? ButtonPressMask : ButtonReleaseMask)
                               : (event.kind == X11Event::kKeyPress ? KeyPressMask : KeyReleaseMask);
    return XSendEvent(display, event.window, True, mask, &raw) != 0;
}

// With owner events on, events over this client's own windows still go to those windows, and the
// rest are reported to the grabbing one. Returns false when another client holds the pointer or
// the window isn't viewable.
bool X11Display::GrabPointer(X11Window window) {
    const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    return XGrabPointer(D(display_), window, True, mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) ==
           GrabSuccess;
}

void X11Display::UngrabPointer() { XUngrabPointer(D(display_), CurrentTime); }

// The sync makes the server carry out the warp, so its motion event is queued by the time the loop
// runs and isn't taken for a movement of the user. The loop drops all queued motion of this
// connection, real movements included.
void X11Display::WarpPointer(X11Window window, int32_t x, int32_t y) {
    Display* display = D(display_);
    XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
    XSync(display, False);
    XEvent motion;
    while (XCheckTypedEvent(display, MotionNotify, &motion)) {
    }
}

uint64_t X11Display::CreateFontCursor(uint32_t shape) { return XCreateFontCursor(D(display_), shape); }

// One bitmap is both shape and mask. A mask bit of 0 is transparent, so black never shows. The
// cursor doesn't need the pixmap once it has been created.
uint64_t X11Display::CreateBlankCursor() {
    Display* display = D(display_);
    const char bits[1] = {0};
    Pixmap empty = XCreateBitmapFromData(display, Root(), bits, 1, 1);
    XColor black{};
    const Cursor cursor = XCreatePixmapCursor(display, empty, empty, &black, &black, 0, 0);
    XFreePixmap(display, empty);
    return cursor;
}

// Returns 0 for an empty size or a server without the Render extension. With a threshold of 128,
// 0x7F112233 becomes 0 and 0x80112233 becomes 0xFF112233. Render expects colours multiplied by
// alpha, and with alpha either full or zero that leaves them as they are.
uint64_t X11Display::CreateImageCursor(const uint32_t* pixels, int32_t width, int32_t height, int32_t hotX,
                                       int32_t hotY, uint8_t alphaThreshold) {
    Display* display = D(display_);
    int eventBase = 0, errorBase = 0;
    if (width <= 0 || height <= 0 || !XRenderQueryExtension(display, &eventBase, &errorBase)) return 0;
    XRenderPictFormat* format = XRenderFindStandardFormat(display, PictStandardARGB32);
    if (format == nullptr) return 0;
    // Pixels at or above the threshold show opaque, the rest not at all.
    std::vector<uint32_t> argb(size_t(width) * size_t(height));
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] = (pixels[i] >> 24) < alphaThreshold ? 0u : (pixels[i] | 0xFF000000u);
    XImage* image = XCreateImage(display, nullptr, 32, ZPixmap, 0, reinterpret_cast<char*>(argb.data()),
                                 unsigned(width), unsigned(height), 32, width * 4);
    if (image == nullptr) return 0;
    Pixmap pixmap = XCreatePixmap(display, Root(), unsigned(width), unsigned(height), 32);
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
    XFreeGC(display, gc);
    image->data = nullptr;  // the vector's
    XDestroyImage(image);
    Picture picture = XRenderCreatePicture(display, pixmap, format, 0, nullptr);
    // The hot spot has to lie inside the image: for a width of 32, a hotX of 40 becomes 31.
    const Cursor cursor = XRenderCreateCursor(display, picture, unsigned(std::clamp(hotX, 0, width - 1)),
                                              unsigned(std::clamp(hotY, 0, height - 1)));
    XRenderFreePicture(display, picture);
    XFreePixmap(display, pixmap);
    return cursor;
}

// A cursor of 0 makes the window show its parent's cursor again.
void X11Display::DefineCursor(X11Window window, uint64_t cursor) { XDefineCursor(D(display_), window, cursor); }

void X11Display::FreeCursor(uint64_t cursor) {
    if (cursor != 0) XFreeCursor(D(display_), cursor);
}

// Only compares the address, so it may be asked about an object that is already gone. The lock
// ends with the call, so the answer holds only until some thread opens or closes that display.
bool X11Display::IsLive(const X11Display* display) {
    std::lock_guard<std::mutex> hold(gLiveLock);
    return gLive.count(display) != 0;
}

// The maximum counts only when both its sides are positive, and it is raised to the minimum: 200
// and 100 give 200 for both. Each call replaces the earlier hints, so leaving the maximum out
// lifts it.
void X11Display::SetSizeHints(X11Window window, int32_t minWidth, int32_t minHeight, int32_t maxWidth,
                              int32_t maxHeight) {
    XSizeHints hints{};
    hints.flags = PMinSize;
    hints.min_width = std::max(minWidth, 1);
    hints.min_height = std::max(minHeight, 1);
    if (maxWidth > 0 && maxHeight > 0) {
        hints.flags |= PMaxSize;
        hints.max_width = std::max(maxWidth, hints.min_width);
        hints.max_height = std::max(maxHeight, hints.min_height);
    }
    XSetWMNormalHints(D(display_), window, &hints);
}

// Waits until the server has handled everything sent so far, errors included; queued events stay.
// Flush only sends and doesn't wait.
void X11Display::Sync() const { XSync(D(display_), False); }

void X11Display::Flush() const { XFlush(D(display_)); }

int32_t X11Display::Pending() const { return XPending(D(display_)); }

// XNextEvent blocks on an empty queue, so the pending check comes first. When nothing is there,
// event is left alone.
bool X11Display::NextEvent(X11Event& event) {
    if (XPending(D(display_)) == 0) return false;
    XEvent raw{};
    XNextEvent(D(display_), &raw);
    event = Convert(raw);
    return true;
}

// Events Xlib has already read sit in its own queue, where poll can't see them, so that is checked
// first; XPending also sends buffered requests before the sleep. True may mean a wake or socket
// data that is no event, so NextEvent can still find nothing. A timeout and a failed poll both
// give false, and a negative timeout waits without limit.
bool X11Display::Wait(int32_t timeoutMs) const {
    if (XPending(D(display_)) > 0) return true;
    pollfd fds[2] = {{ConnectionNumber(D(display_)), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    return poll(fds, wakeFd_ >= 0 ? 2 : 1, timeoutMs) > 0;
}

// Touches only the eventfd, not the X connection. The signal stays until DrainWake, so a Wake
// before the Wait isn't lost.
void X11Display::Wake() const {
    const uint64_t one = 1;
    // A full counter already wakes; nothing to do when the write fails.
    if (wakeFd_ >= 0 && write(wakeFd_, &one, sizeof(one)) < 0) return;
}

// One read returns the whole count and sets it to zero, so a single call clears several wakes.
// Without it the next Wait would return at once.
void X11Display::DrainWake() const {
    uint64_t count = 0;
    if (wakeFd_ >= 0 && read(wakeFd_, &count, sizeof(count)) < 0) return;
}

// Errors arrive after the request that caused them. To find out whether a request failed, compare
// the count before it with the count after a Sync.
uint64_t X11Display::ErrorCount() { return gErrorCount.load(std::memory_order_relaxed); }

}  // namespace lh::platform
