/*
 * Carries out the window operations with Xlib calls made through display_, keeping one YX11Window
 * record per framework window. Operations look the record up by control and events by native id; a
 * record whose native window failed or vanished has id 0 and is passed over by FindLiveRecord.
 * ProcessPendingMessages drives the rest: queued shows, events, the GUI timer, then the dirty
 * areas. Painting goes through an OpenGL frame where a context exists, otherwise into a bitmap
 * that is copied to the window. Calls belong on the thread that ran Initialize; Show accepts
 * another and queues the request.
 */
#include "graphics/windows/YX11WindowSystem.h"

#include <algorithm>

#include "core/errors/YException.h"
#include "graphics/image/YBitmap.h"
#include "graphics/opengl/YDrawerOpenGL.h"
#include "graphics/software_drawer/YDrawerToYBitmap.h"
#include "graphics/windows/YCursorImage.h"
#include "graphics/windows/YGpuSettings.h"
#include "graphics/windows/YWindows.h"
#include "gui/controls/YControl.h"
#include "platform/Clock.h"
#include "platform/Errors.h"

using lh::platform::X11Event;

// The record of one framework window.
struct YX11Window {
    // softwareDrawer keeps a pointer to surface, so a record must stay at one address. records_
    // holds it by unique_ptr, and surface is declared ahead of the drawer that uses it.
    explicit YX11Window(YControl* owner) : control(owner), softwareDrawer(&surface) {}

    YControl* control;
    YNativeWindow window = 0;  // 0 when it could not be made or vanished
    // Set by SetHostParent; nonzero drops the size hints and makes Activate raise the host's
    // window instead of this one.
    YNativeWindow hostParent = 0;
    double scale = 1.0;
    YRect savedRect;  // before Maximize
    bool maximized = false;
    bool embedded = false;
    int32_t modalResult = 0;
    YString caption;
    YRect dirty;  // waiting to be painted
    YBitmap surface;
    YDrawerToYBitmap softwareDrawer;
    // Kept per window, so presses in two different windows do not form a double click.
    YDoubleClickTracker clicks;
    bool trackLeave = false;
    // Has a context only when OpenGL is on and its set-up worked; the window
    // paints through it then, else through the software drawer.
    YDrawerOpenGL glDrawer;
};

namespace {

// The result is the bounding box: {0, 0, 9, 9} and {20, 20, 29, 29} give {0, 0, 29, 29}. Empty
// inputs are passed over because their edges could otherwise stretch it.
YRect Union(const YRect& a, const YRect& b) {
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Rectangles that do not meet give crossed edges, such as left 20 and right 9, so the caller has
// to test IsEmpty before using the result.
YRect Intersect(const YRect& a, const YRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

void SetTitle(lh::platform::X11Display& display, YNativeWindow window, const YString& caption) {
    const YByteBuffer text = caption.ToNarrowBuffer(true);
    display.SetTitle(window, reinterpret_cast<const char*>(text.data));
}

constexpr std::string_view kNoWindowWarning =
    "Sorry, your system is out of resources.\n\nInformation: Could not create a window.";
constexpr std::string_view kGpuWarning =
    "Sorry, your system is out of GPU resources. The software will switch to CPU emulated mode. Please consider "
    "buying a modern graphics card. If this occurs commonly, use software settings to disable GPU acceleration "
    "permanently.\n\nInformation: ";

// How long a loop waits for the connection before looking again.
constexpr int32_t kLoopWaitMs = 25;

}  // namespace

YX11WindowSystem::YX11WindowSystem() = default;

YX11WindowSystem::~YX11WindowSystem() {
    for (uint64_t& cursor : systemCursors_) {
        if (cursor != 0) display_.FreeCursor(cursor);
        cursor = 0;
    }
    for (auto& record : records_) {
        // The context is tied to the native window, so it goes first.
        record->glDrawer.ReleaseContext();
        if (record->window != 0) display_.DestroyWindow(record->window);
    }
    records_.clear();
}

void YX11WindowSystem::GetCapabilities(int32_t& capabilities) {
    capabilities = kLiveDragAndResize | kReportsMouseLeave;
}

void YX11WindowSystem::GetDescription(YWindowSystemDescription& description) {
    description.name = "X11 native window-system"_ys;
    description.note = "Xlib windows, embedded by reparenting into the host's window"_ys;
}

void YX11WindowSystem::Initialize(YWindows* owner) {
    owner_ = owner;
    // Show compares against this id, so Initialize has to run on the thread that later pumps the
    // messages.
    guiThread_ = std::this_thread::get_id();
    if (!display_.Open()) throw YException("Could not open the X display."_ys);
    if (YGpuSettings::hdpi) scale_ = ProcessScaleFromDpi(display_.ScreenDpi());
}

void YX11WindowSystem::GetWorkArea(YRect& area, YControl* control) { GetWorkAreaAt(area, nullptr); }

// The answer is the whole root window whatever the point, or a default rectangle when the display
// is closed or its geometry cannot be read.
void YX11WindowSystem::GetWorkAreaAt(YRect& area, const YPoint* point) {
    int32_t x = 0, y = 0, width = 0, height = 0;
    area = YRect();
    if (display_.IsOpen() && display_.GetRootGeometry(display_.Root(), x, y, width, height))
        area = {0, 0, width - 1, height - 1};
}

// Dispatch reads these flags when an event arrives: input that is off is dropped, not held back
// for later, while paint and destroy events still pass.
void YX11WindowSystem::SetInputEnabled(bool mouse, bool keyboard) {
    mouseInputEnabled_ = mouse;
    keyboardInputEnabled_ = keyboard;
}

void YX11WindowSystem::CreateWindow(YControl* window, const YString& caption, bool inTaskbar, const YPoint& position,
                                    const YSize& size, bool embedded) {
    auto record = std::make_unique<YX11Window>(window);
    record->embedded = embedded;
    record->scale = scale_;
    record->caption = caption;
    const YPoint at = embedded ? YPoint() : position;
    // Windows that may draw with OpenGL take the process's OpenGL visual.
    const bool tryOpenGL = YGpuSettings::enable != 0;
    using lh::platform::X11GlContext;
    if (tryOpenGL) record->window = X11GlContext::CreateWindow(display_, 0, at.x, at.y, size.width, size.height);
    if (record->window == 0) record->window = display_.CreateWindow(0, at.x, at.y, size.width, size.height);
    if (record->window == 0)
        lh::platform::ShowWarningMessage(kNoWindowWarning);
    else
        SetTitle(display_, record->window, caption);
    if (record->window != 0 && tryOpenGL) SetUpOpenGL(*record);
    if (record->window != 0) ApplySizeHints(*record);
    // The record is kept even without a native window, so lookups by control still succeed and
    // operations that need a live window do nothing.
    records_.push_back(std::move(record));
}

void YX11WindowSystem::SetUpOpenGL(YX11Window& record) {
    std::string error;
    if (InitializeOpenGL(record.glDrawer, record.window, error)) {
        record.glDrawer.Attach(record.control, YGpuSettings::enable != 2);
        return;
    }
    // Once per process: every later window goes straight to software, and
    // the settings file keeps what the user chose.
    YGpuSettings::enable = 0;
    lh::platform::ShowWarningMessage(std::string(kGpuWarning) + error);
}

bool YX11WindowSystem::InitializeOpenGL(YDrawerOpenGL& drawer, YNativeWindow window, std::string& error) {
    if (drawer.Initialize(display_, window)) return true;
    const YByteBuffer text = drawer.GetLastError().ToNarrowBuffer(true);
    error = reinterpret_cast<const char*>(text.data);
    return false;
}

bool YX11WindowSystem::HasOpenGL(YControl* window) {
    YX11Window* record = FindRecord(window);
    return record != nullptr && record->glDrawer.HasContext();
}

// The order matters: the OpenGL context goes before the window it draws to, and the record last.
// Erasing the record frees the surface and both drawers, so pointers from GetWindowDrawer end
// here. An unknown window is ignored.
void YX11WindowSystem::DestroyWindow(YControl* window) {
    auto found = std::find_if(records_.begin(), records_.end(), [&](auto& r) { return r->control == window; });
    if (found == records_.end()) return;
    (*found)->glDrawer.ReleaseContext();
    if ((*found)->window != 0) {
        display_.DestroyWindow((*found)->window);
        display_.Flush();
    }
    records_.erase(found);
}

void YX11WindowSystem::OnWindowChanged(YControl* window) {
    if (YX11Window* record = FindLiveRecord(window)) ApplySizeHints(*record);
    UpdateWindowScale(window);
}

void YX11WindowSystem::ApplySizeHints(const YX11Window& record) {
    // The window manager keeps a user's resize within the control's limits;
    // an embedded window takes its size from the host instead.
    if (!record.embedded && record.hostParent == 0)
        display_.SetSizeHints(record.window, record.control->minWidth, record.control->minHeight, 0, 0);
}

double YX11WindowSystem::GetWindowScale(YControl* control) {
    YX11Window* record = FindRecord(control);
    // A control without a record gets the process scale, and so does every control while hdpi is
    // off.
    return record != nullptr && YGpuSettings::hdpi ? record->scale : scale_;
}

void YX11WindowSystem::UpdateWindowScale(YControl* window) {
    // X11 reports one DPI for the screen; a window follows the process scale.
    YX11Window* record = FindRecord(window);
    if (record == nullptr || !YGpuSettings::hdpi || !IsScaleChange(record->scale, scale_)) return;
    record->scale = scale_;
}

// hostParent is left alone, so a window put inside another framework window still counts as not
// hosted in Activate and ApplySizeHints.
void YX11WindowSystem::EmbedInWindow(YControl* window, YControl* other, bool doIt) {
    YX11Window* record = FindLiveRecord(window);
    if (!doIt || record == nullptr) return;
    YX11Window* parent = other != nullptr ? FindLiveRecord(other) : nullptr;
    display_.Reparent(record->window, parent != nullptr ? parent->window : 0, 0, 0);
    UpdateWindowScale(window);
}

void YX11WindowSystem::SetHostParent(YControl* window, YNativeWindow parent, int32_t flag) {
    YX11Window* record = FindLiveRecord(window);
    if (record == nullptr) return;
    display_.Reparent(record->window, parent, 0, 0);
    record->hostParent = parent;
    display_.Flush();
    UpdateWindowScale(window);
}

YNativeWindow YX11WindowSystem::GetNativeHandle(YControl* window) {
    YX11Window* record = FindRecord(window);
    return record != nullptr ? record->window : 0;
}

bool YX11WindowSystem::IsVisible(YControl* window) {
    YX11Window* record = FindLiveRecord(window);
    return record != nullptr && display_.IsShown(record->window);
}

void YX11WindowSystem::UpdateTitle(YControl* window) {
    if (YX11Window* record = FindLiveRecord(window)) SetTitle(display_, record->window, record->caption);
}

void YX11WindowSystem::SetPosition(YControl* window, const YPoint& point) {
    YX11Window* record = FindLiveRecord(window);
    if (record == nullptr) return;
    display_.Move(record->window, point.x, point.y);
    UpdateWindowScale(window);
}

void YX11WindowSystem::SetRect(YControl* window, const YRect& rect) {
    YX11Window* record = FindLiveRecord(window);
    if (record == nullptr) return;
    // An embedded window only takes the size: the host decides where it sits.
    if (record->embedded)
        display_.Resize(record->window, rect.Width(), rect.Height());
    else
        display_.MoveResize(record->window, rect.left, rect.top, rect.Width(), rect.Height());
    UpdateWindowScale(window);
}

void YX11WindowSystem::GetRect(YRect& rect, YControl* window) {
    rect = YRect();
    YX11Window* record = FindLiveRecord(window);
    int32_t x = 0, y = 0, width = 0, height = 0;
    display_.Sync();  // geometry requests still queued count
    // Both edges are inclusive: x 100 and width 200 give right 299.
    if (record != nullptr && display_.GetRootGeometry(record->window, x, y, width, height))
        rect = {x, y, x + width - 1, y + height - 1};
}

void YX11WindowSystem::Maximize(YControl* window) {
    YX11Window* record = FindLiveRecord(window);
    if (record == nullptr || record->maximized) return;
    record->maximized = true;
    // savedRect is taken before the move, and the early return above keeps a second Maximize from
    // overwriting it with the maximized size.
    GetRect(record->savedRect, window);
    YRect area;
    GetWorkArea(area, window);
    display_.MoveResize(record->window, area.left, area.top, area.Width(), area.Height());
}

void YX11WindowSystem::Restore(YControl* window) {
    YX11Window* record = FindLiveRecord(window);
    if (record == nullptr || !record->maximized) return;
    record->maximized = false;
    const YRect& saved = record->savedRect;
    if (!saved.IsEmpty()) display_.MoveResize(record->window, saved.left, saved.top, saved.Width(), saved.Height());
}

void YX11WindowSystem::Minimize(YControl* window) {
    if (YX11Window* record = FindLiveRecord(window)) display_.Unmap(record->window);
}

bool YX11WindowSystem::IsMaximized(YControl* window) {
    YX11Window* record = FindLiveRecord(window);
    return record != nullptr && record->maximized;
}

bool YX11WindowSystem::IsMinimized(YControl* window) { return false; }

void YX11WindowSystem::Show(YControl* window) {
    if (std::this_thread::get_id() != guiThread_) {
        // Xlib is not ours to call here: the GUI thread maps it when it
        // next processes its messages.
        std::lock_guard<std::mutex> hold(showLock_);
        // Only the pointer is queued. Show later searches the records for it without reading
        // through it, so a window destroyed in between is skipped.
        queuedShows_.push_back(window);
        display_.Wake();
        return;
    }
    if (YX11Window* record = FindLiveRecord(window)) {
        display_.Map(record->window);
        display_.Flush();
    }
}

void YX11WindowSystem::Hide(YControl* window) {
    YX11Window* record = FindLiveRecord(window);
    if (record == nullptr) return;
    display_.Unmap(record->window);
    display_.Flush();
    // clickBlock_ belongs to the window system, not to one record, so hiding one window blocks
    // clicks in the others too: hidden at 5000 ms, the block ends at 5100.
    clickBlock_.Begin(lh::platform::Milliseconds());
}

void YX11WindowSystem::Activate(YControl* window) {
    YX11Window* record = FindLiveRecord(window);
    if (record == nullptr) return;
    // Raising a child window only reorders it among its siblings, so for an embedded editor the
    // host's window is raised.
    display_.Raise(record->hostParent != 0 ? record->hostParent : record->window);
    // An editor inside a host leaves the keyboard with the host unless the
    // plug-in may take it.
    if (record->hostParent == 0 || YGpuSettings::enablePluginKeyboardInput) display_.Focus(record->window);
    display_.Flush();
}

void YX11WindowSystem::RunQueuedShows() {
    std::vector<YControl*> shows;
    {
        std::lock_guard<std::mutex> hold(showLock_);
        // Swapping the list out keeps the lock short and lets other threads queue more while the
        // windows are mapped. On the GUI thread Show takes its direct branch, so nothing is queued
        // again.
        shows.swap(queuedShows_);
    }
    display_.DrainWake();
    for (YControl* window : shows) Show(window);
}

int32_t YX11WindowSystem::ProcessPendingMessages() {
    if (!display_.IsOpen()) return 0;
    RunQueuedShows();
    // The budget is asked before NextEvent takes an event off the queue, so an event beyond the
    // limit stays there. Dispatch answers true for exposes only, and the eleventh of them in a row
    // ends the loop.
    YMessagePumpBudget budget;
    X11Event event;
    while (budget.MayTakeNext() && display_.NextEvent(event)) budget.Dispatched(Dispatch(event));
    // The GUI timer has no thread of its own: the pump the host drives runs it.
    if (owner_ != nullptr) owner_->RunTimerIfDue(lh::platform::Milliseconds());
    // Painting follows the timer, so areas that the tick invalidates appear in this pump, not the
    // next.
    PaintDirtyWindows();
    display_.Flush();
    return budget.GetDispatched();
}

int32_t YX11WindowSystem::RunModalLoop(YControl* window) {
    YX11Window* record = FindRecord(window);
    if (record == nullptr) return 0;
    ++loopDepth_;
    // A quit ends this loop but stays for the outer one.
    while (record->modalResult == 0 && !quitRequested_ && FindRecord(window) == record) {
        // The wait is bounded because the GUI timer runs from the pump and has to tick even when
        // no event arrives.
        display_.Wait(kLoopWaitMs);
        ProcessPendingMessages();
    }
    --loopDepth_;
    // A window destroyed during the loop gives 0, and so does a quit that came before a result.
    return FindRecord(window) == record ? record->modalResult : 0;
}

void YX11WindowSystem::EndModalLoop(YControl* window, int32_t result) {
    YX11Window* record = FindRecord(window);
    // The first result wins. Zero is the still-running value, so ending a loop takes a nonzero
    // result.
    if (record == nullptr || record->modalResult != 0) return;
    record->modalResult = result;
    display_.Wake();
}

void YX11WindowSystem::RunMessageLoop() {
    while (!quitRequested_) {
        display_.Wait(kLoopWaitMs);
        ProcessPendingMessages();
    }
    // A modal loop that stopped for the quit leaves the flag set, so this outer loop ends too;
    // clearing it here lets a later RunMessageLoop run.
    quitRequested_ = false;
}

// Collects areas without painting. For a control of 200 by 100, a null rect marks {0, 0, 199, 99};
// further calls grow one bounding box. Nothing here is locked, so other threads go through
// YWindows::RequestDeferredRefresh.
void YX11WindowSystem::InvalidateRect(YControl* control, const YRect* rect) {
    YX11Window* record = FindLiveRecord(control);
    if (record == nullptr) return;
    const YRect whole{0, 0, record->control->width - 1, record->control->height - 1};
    record->dirty = Union(record->dirty, rect != nullptr ? *rect : whole);
}

void YX11WindowSystem::UpdateNow(YControl* control) {
    YX11Window* record = FindLiveRecord(control);
    if (record == nullptr || record->dirty.IsEmpty()) return;
    const YRect update = record->dirty;
    // Cleared before painting, so an area invalidated by the paint routine itself is kept for the
    // next pump.
    record->dirty = YRect();
    PaintWindow(*record, update);
    display_.Flush();
}

YDrawer* YX11WindowSystem::GetWindowDrawer(YControl* control) {
    YX11Window* record = FindRecord(control);
    if (record == nullptr) return nullptr;
    // During PaintOpenGLFrame the paint routine gets the OpenGL drawer; outside a frame the
    // software drawer is handed out even for OpenGL windows.
    if (record->glDrawer.IsInFrame()) return &record->glDrawer;
    YDrawer& drawer = record->softwareDrawer;
    // An earlier user may have left a narrower clip, so it is widened to the whole surface.
    drawer.SetClipRect({0, 0, drawer.GetWidth() - 1, drawer.GetHeight() - 1});
    return &drawer;
}

bool YX11WindowSystem::CaptureImage(YControl* window, YBitmap& bitmap) {
    YX11Window* record = FindRecord(window);
    if (record == nullptr) return false;
    if (record->glDrawer.HasContext() && record->window != 0) {
        // Read inside a frame, before the swap leaves nothing defined.
        record->control->RepaintAll();
        // The frame below draws everything, so areas still waiting need no second paint.
        record->dirty = YRect();
        return PaintOpenGLFrame(*record, &bitmap);
    }
    // Brings the surface up to date first; with nothing pending, it is copied as it was last
    // painted.
    UpdateNow(window);
    bitmap.Assign(record->surface);
    bitmap.SetAlpha(255);
    return true;
}

void YX11WindowSystem::GetCursorScreenPos(YPoint& point) {
    uint32_t state = 0;
    point = YPoint();
    if (display_.IsOpen()) display_.QueryPointer(display_.Root(), point.x, point.y, state);
}

void YX11WindowSystem::GetCursorPos(YPoint& point, YControl* window) {
    uint32_t state = 0;
    point = YPoint();
    if (YX11Window* record = FindLiveRecord(window)) display_.QueryPointer(record->window, point.x, point.y, state);
}

void YX11WindowSystem::GetModifierKeys(uint8_t& modifiers) {
    YPoint point;
    uint32_t state = 0;
    modifiers = 0;
    if (display_.IsOpen() && display_.QueryPointer(display_.Root(), point.x, point.y, state))
        modifiers = ModifiersFromX11State(state);
}

YX11Window* YX11WindowSystem::FindRecord(const YControl* window) const {
    for (const auto& record : records_)
        if (record->control == window) return record.get();
    return nullptr;
}

YX11Window* YX11WindowSystem::FindLiveRecord(const YControl* window) const {
    YX11Window* record = FindRecord(window);
    return record != nullptr && record->window != 0 ? record : nullptr;
}

// Vanished windows share id 0, so 0 is refused; otherwise an event without a window would reach
// the first of them.
YX11Window* YX11WindowSystem::FindRecordOf(YNativeWindow window) const {
    for (const auto& record : records_)
        if (record->window == window && window != 0) return record.get();
    return nullptr;
}

bool YX11WindowSystem::Dispatch(const X11Event& event) {
    YX11Window* record = FindRecordOf(event.window);
    if (record == nullptr) return false;
    switch (event.kind) {
        case X11Event::kExpose:
            // Exposes are painted at once, not merged into dirty. The size becomes inclusive
            // edges: x 10 and width 20 cover 10 to 29.
            PaintWindow(*record, {event.x, event.y, event.x + event.width - 1, event.y + event.height - 1});
            return true;
        case X11Event::kDestroy:
            // Gone with its host's window: every later call on it does nothing.
            record->window = 0;
            return false;
        case X11Event::kButtonPress:
        case X11Event::kButtonRelease:
        case X11Event::kMotion:
            if (mouseInputEnabled_) DispatchPointer(*record, event);
            return false;
        case X11Event::kKeyPress:
        case X11Event::kKeyRelease:
            if (keyboardInputEnabled_) DispatchKey(*record, event);
            return false;
        case X11Event::kLeave:
            if (mouseInputEnabled_) DispatchLeave(*record, event);
            return false;
        default: return false;
    }
}

void YX11WindowSystem::DispatchPointer(YX11Window& record, const X11Event& event) {
    YInputEvent input;
    input.control = record.control;
    input.x = event.x;
    input.y = event.y;
    input.modifiers = ModifiersFromX11State(event.state);
    if (event.kind == X11Event::kMotion) {
        input.kind = YInputEvent::kMouseMove;
        record.control->HandleInputEvent(input);
        // Moves leave before the button checks, so the click block does not hold them back.
        return;
    }
    // Buttons 1..3 are left, middle and right; the framework counts left,
    // right, middle. 4 and 5 are the wheel's notches up and down.
    static constexpr int32_t kButtonIndex[] = {-1, 0, 2, 1};
    const bool isWheel = event.button == 4 || event.button == 5;
    // A wheel notch arrives as a press and a release, and the press alone counts. The range test
    // also guards the index into kButtonIndex.
    if (event.button < 1 || event.button > 5 || (isWheel && event.kind == X11Event::kButtonRelease)) return;
    if (clickBlock_.Swallows(lh::platform::Milliseconds())) return;
    if (isWheel) {
        // X reports the wheel at the pointer in the window's own pixels.
        input.kind = YInputEvent::kWheel;
        input.value = WheelDeltaOfButton(event.button);
    } else if (event.kind == X11Event::kButtonRelease) {
        // Relies on the left, right and middle kinds being consecutive: X button 3 has index 1 and
        // gives kLeftUp + 1.
        input.kind = YInputEvent::kLeftUp + kButtonIndex[event.button];
    } else {
        const int32_t index = kButtonIndex[event.button];
        input.kind = YInputEvent::kLeftDown + index;
        // The time is the event's own, so a slow pump does not stretch the gap between two clicks.
        // Presses swallowed above are not recorded.
        if (record.clicks.Press(index, event.x, event.y, event.time)) {
            input.kind = YInputEvent::kLeftDoubleClick + index;
            if (record.control->HandleInputEvent(input)) return;
            input.kind = YInputEvent::kLeftDown + index;  // unhandled double clicks count as presses
        }
    }
    record.control->HandleInputEvent(input);
}

void YX11WindowSystem::DispatchKey(YX11Window& record, const X11Event& event) {
    YInputEvent input;
    input.control = record.control;
    input.kind = event.kind == X11Event::kKeyPress ? YInputEvent::kKeyDown : YInputEvent::kKeyUp;
    input.x = event.x;
    input.y = event.y;
    input.modifiers = ModifiersFromX11State(event.state);
    input.key = KeyCodeFromKeySym(event.keySym);
    // Key symbols without a framework code send no key event, yet their character is still
    // delivered below.
    if (input.key != 0) record.control->HandleInputEvent(input);
    if (event.character == 0) return;
    // The character follows its key, as UTF-16 code units.
    input.kind = YInputEvent::kCharacter;
    const uint32_t c = event.character;
    if (c < 0x10000) {
        input.key = static_cast<int32_t>(c);
        record.control->HandleInputEvent(input);
        return;
    }
    // Characters above 0xFFFF go out as a surrogate pair, high unit first: 0x1F600 less 0x10000 is
    // 0xF600, whose upper bits 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00.
    for (const uint32_t unit : {0xD800 + ((c - 0x10000) >> 10), 0xDC00 + ((c - 0x10000) & 0x3FF)}) {
        input.key = static_cast<int32_t>(unit);
        record.control->HandleInputEvent(input);
    }
}

void YX11WindowSystem::DispatchLeave(YX11Window& record, const X11Event& event) {
    // Grabs and ungrabs cross windows too; only the pointer's own move
    // counts, once per request, as a leave notice does.
    if (!record.trackLeave || !event.normalCrossing) return;
    // Cleared before the control is told, so its handler can ask for the next leave.
    record.trackLeave = false;
    YInputEvent input;
    input.control = record.control;
    input.kind = YInputEvent::kMouseLeave;
    input.x = event.x;
    input.y = event.y;
    input.modifiers = ModifiersFromX11State(event.state);
    record.control->HandleInputEvent(input);
}

void YX11WindowSystem::TrackMouseLeave(YControl* window, bool on) {
    YX11Window* record = FindLiveRecord(window);
    if (record != nullptr && on) record->trackLeave = true;
}

// With the pointer grabbed, the window keeps getting mouse events after the pointer leaves it, as
// a drag needs. The release names no window, so it ends the grab whichever framework window holds
// it.
void YX11WindowSystem::SetCapture(YControl* window, bool on) {
    YX11Window* record = FindLiveRecord(window);
    if (record == nullptr) return;
    if (on)
        display_.GrabPointer(record->window);
    else
        display_.UngrabPointer();
    display_.Flush();
}

bool YX11WindowSystem::WarpCursor(YControl* window, const YPoint& point) {
    if (!warpAllowed_) return false;
    YX11Window* record = FindLiveRecord(window);
    if (record == nullptr) return true;
    YPoint now;
    uint32_t state = 0;
    // X reports a warp as pointer motion, so a pointer already in place is left alone and causes
    // no extra move event.
    if (display_.QueryPointer(record->window, now.x, now.y, state) && now.x == point.x && now.y == point.y) return true;
    display_.WarpPointer(record->window, point.x, point.y);
    return true;
}

namespace {

// The cursor-font shapes of the standard kinds (X11/cursorfont.h numbers):
// arrow, wait, cross, text beam, hand, "no", three arrows, move, corner
// resize, vertical and horizontal resize, none (13), pin, hand.
constexpr uint32_t kCursorShapes[16] = {68, 150, 34, 152, 60, 0, 68, 68, 68, 52, 14, 116, 108, 0, 58, 60};
// CursorOf makes a blank cursor for this kind, so the 0 at index 13 is not used as a shape, while
// the 0 at index 5 is one.
constexpr int32_t kHiddenCursor = 13;

// The native cursor kept in an image's property slots.
class YX11Cursor : public YImageBackendObject {
public:
    YX11Cursor(lh::platform::X11Display& display, uint64_t cursor) : display_(&display), cursor_(cursor) {}
    ~YX11Cursor() override {
        // An image can outlive the display connection, so the pointer is checked before it is
        // used.
        if (lh::platform::X11Display::IsLive(display_)) display_->FreeCursor(cursor_);
    }
    uint64_t Get() const { return cursor_; }

private:
    lh::platform::X11Display* display_;
    uint64_t cursor_;
};

// The slot of the tag, probing forward from its home; with a free slot
// when the tag is absent and make is set, else null.
YImageSlot* CursorSlot(YImageBase& image, bool make) {
    const int32_t tag = YCursorImage::kNativeCursorTag;
    // The mask keeps the home within the slots, and works as a modulo only when kSlotCount is a
    // power of two.
    const int32_t home = (tag >> 16) & (YImageBase::kSlotCount - 1);
    for (int32_t i = 0; i < YImageBase::kSlotCount; ++i) {
        YImageSlot& slot = image.GetSlot((home + i) % YImageBase::kSlotCount);
        // When make is false, free slots are stepped over, not taken as the end, so the tag is
        // found behind gaps too.
        if (slot.key == tag || (make && slot.key == YImageSlot::kFree)) return &slot;
    }
    return nullptr;
}

}  // namespace

// Standard kinds win over the image; they are made on first use, then shared by the windows until
// the destructor frees them. Other kinds need an image with pixels, whose cursor is cached in its
// slots. A result of 0 means there is nothing to show.
uint64_t YX11WindowSystem::CursorOf(YCursorImage* image, int32_t kind) {
    if (kind >= 0 && kind < 16) {
        uint64_t& cursor = systemCursors_[kind];
        if (cursor == 0)
            cursor =
                kind == kHiddenCursor ? display_.CreateBlankCursor() : display_.CreateFontCursor(kCursorShapes[kind]);
        return cursor;
    }
    if (image == nullptr || image->bitmap.GetPixels() == nullptr) return 0;
    YImageSlot* slot = CursorSlot(image->bitmap, false);
    if (slot != nullptr && slot->object != nullptr) return static_cast<YX11Cursor*>(slot->object)->Get();
    const YBitmap& b = image->bitmap;
    const uint64_t cursor = display_.CreateImageCursor(b.GetPixels(), b.GetWidth(), b.GetHeight(), image->hotspotX,
                                                       image->hotspotY, image->alphaThreshold);
    if (cursor == 0) throw YException("Could not create system cursor."_ys);
    slot = CursorSlot(image->bitmap, true);
    if (slot == nullptr) return cursor;  // every slot taken: used this once
    slot->key = YCursorImage::kNativeCursorTag;
    slot->kind = YImageSlot::kOwned;
    // The next call finds this object by its tag, so the pixels are not converted again.
    slot->object = new YX11Cursor(display_, cursor);
    return cursor;
}

void YX11WindowSystem::SetCursor(YControl* window, YCursorImage* image, int32_t kind) {
    YX11Window* record = FindLiveRecord(window);
    if (record == nullptr) return;
    const uint64_t cursor = CursorOf(image, kind);
    if (cursor == 0) return;
    display_.DefineCursor(record->window, cursor);
    display_.Flush();
}

// Returns false when the control has no size or the frame cannot start, which sends PaintWindow on
// to the software path. screenshot is null for ordinary paints; CaptureImage passes the bitmap to
// be filled.
bool YX11WindowSystem::PaintOpenGLFrame(YX11Window& record, YBitmap* screenshot) {
    const YSize size{record.control->width, record.control->height};
    if (size.width <= 0 || size.height <= 0) return false;
    // The paint routine draws at one device pixel per unit; a full repaint
    // is asked of the control by the drawer when its frame starts anew.
    record.glDrawer.BeginFrame(size, 1.0, 1.0);
    if (!record.glDrawer.IsInFrame()) return false;
    // GetWindowDrawer hands out glDrawer while the frame is open, so drawing done through it lands
    // in this frame.
    record.control->PerformPaintDispatch();
    record.glDrawer.EndFrame(screenshot);
    return true;
}

void YX11WindowSystem::PaintWindow(YX11Window& record, YRect update) {
    const YSize size{record.control->width, record.control->height};
    if (size.width <= 0 || size.height <= 0 || update.IsEmpty()) return;
    if (record.glDrawer.HasContext() && PaintOpenGLFrame(record, nullptr)) return;
    const YRect whole{0, 0, size.width - 1, size.height - 1};
    // A resized surface holds no usable picture, so the control redraws in full and the whole area
    // is copied, even if the expose covered only a strip.
    if (!(record.surface.GetSize() == size)) {
        record.surface.SetSize(size);
        record.control->RepaintAll();
        update = whole;
    }
    record.control->PerformPaintDispatch();
    // An expose can reach past the control's size. For a 200 by 100 control, {150, 50, 249, 149}
    // shrinks to {150, 50, 199, 99}; without this, PutImage would be asked for pixels beyond the
    // surface.
    update = Intersect(update, whole);
    if (update.IsEmpty()) return;
    display_.PutImage(record.window, reinterpret_cast<const uint32_t*>(record.surface.GetPixels()), size.width,
                      update.left, update.top, update.Width(), update.Height());
}

void YX11WindowSystem::PaintDirtyWindows() {
    // Each record is visited once, so a window that invalidates itself while painting waits for
    // the next pump and does not hold this loop.
    for (const auto& record : records_)
        if (record->window != 0 && !record->dirty.IsEmpty()) UpdateNow(record->control);
}
