#pragma once
// The least of a control that host adapters use to embed, size and feed an
// editor: its size fields, the parameter bound to it, the host window, and
// the input path. The control framework fills in the rest; the base
// versions here do what a control without a native window does.
#include <cstdint>

#include "graphics/image/YGeometry.h"

class YParameterItem;
class YControl;

// One input event dispatched through a control tree.
struct YInputEvent {
    enum Kind : int32_t {
        kLeftDown = 0,
        kRightDown = 1,
        kMiddleDown = 2,
        kLeftUp = 3,
        kRightUp = 4,
        kMiddleUp = 5,
        kLeftDoubleClick = 6,
        kRightDoubleClick = 7,
        kMiddleDoubleClick = 8,
        kMouseMove = 9,
        kWheel = 10,
        kMouseLeave = 12,
        kKeyDown = 13,
        kKeyUp = 14,
        kCharacter = 15,
    };
    YControl* control = nullptr;
    int32_t kind = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t modifiers = 0;
    int32_t key = 0;    // the key code or the character
    int32_t value = 0;  // the wheel: signed, 120 per notch
};

class YControl {
public:
    // Modifier flags of GetModifierKeys.
    static constexpr uint32_t kLeftButton = 0x01;
    static constexpr uint32_t kMiddleButton = 0x02;
    static constexpr uint32_t kRightButton = 0x04;
    static constexpr uint32_t kControl = 0x10;
    static constexpr uint32_t kAlt = 0x20;
    static constexpr uint32_t kShift = 0x40;

    // Tells the destruction hook first, so nothing the GUI keeps for the
    // control (a refresh asked for from another thread) outlives it.
    virtual ~YControl();

    // Called by every control's destructor, from any thread, while set;
    // the process's GUI object sets it while it lives. Null clears it.
    using DestructionHook = void (*)(YControl* control);
    static void SetDestructionHook(DestructionHook hook);

    // Embeds the control's native window in the host's (null detaches).
    virtual void SetHostParentWindow(void* parent, int32_t flag) {}
    // Visible, with the focus inside.
    virtual void Show() {}
    virtual void SetSize(int32_t w, int32_t h) {
        width = w;
        height = h;
    }
    virtual void Invalidate() {}
    // Paints the window's dirty controls through the window system's
    // window drawer; the window system calls it inside a paint. GUI thread.
    virtual void PerformPaintDispatch() {}
    // Marks the whole window dirty (its surface was remade). GUI thread.
    virtual void RepaintAll() {}
    // The nearest size the control accepts to proposed.
    virtual void AdjustWindowSize(YPoint& size, const YPoint& proposed) { size = proposed; }
    virtual YControl* FindDeepestChildAt(const YPoint& point, int32_t flag) { return nullptr; }
    // The pointer relative to the control's window.
    virtual YPoint GetCursorPos() const { return YPoint(); }
    virtual uint32_t GetModifierKeys() const { return 0; }
    // Whether a control of the tree took the event.
    virtual bool HandleInputEvent(const YInputEvent& event) { return false; }
    // The parameter item of the control's parameter attachment, or null.
    YParameterItem* GetParameterItem() const { return parameter_; }
    void SetParameterItem(YParameterItem* item) { parameter_ = item; }

    int32_t width = 0;
    int32_t height = 0;
    int32_t minWidth = 0;
    int32_t minHeight = 0;
    int32_t altWidth = 0;
    int32_t altHeight = 0;
    bool altSizeInForce = false;

private:
    YParameterItem* parameter_ = nullptr;
};

// The size a host window gives the control: while the alternative size is
// in force, the wider of the two widths and the alternative height.
inline YPoint HostEditorSize(const YControl& control) {
    YPoint size{control.width, control.height};
    if (control.altSizeInForce) {
        size.x = control.altWidth > size.x ? control.altWidth : size.x;
        size.y = control.altHeight;
    }
    return size;
}

// The plug-in's editor operations that host adapters call. GUI thread.
class YEditorOperations {
public:
    virtual ~YEditorOperations() = default;
    // Creates the editor's root control once; whether an editor exists.
    virtual bool CreateEditor() = 0;
    // The root control, null before CreateEditor or without an editor.
    virtual YControl* GetEditorControl() = 0;
    virtual void CreateEditorWindow(int32_t flag) = 0;
    virtual void ResizeEditorToStoredSize(bool flag) = 0;
    // Records whether the host shows the editor; closing hides and
    // detaches the control and frees its drawing resources.
    virtual void SetEditorOpen(bool open) = 0;
    virtual bool IsEditorOpen() const = 0;
};
