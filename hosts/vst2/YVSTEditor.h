#pragma once
// The VST2 editor's host side: the rectangle, opening into the host's
// window, closing, idle time and keys, against the plug-in's editor
// operations. One rectangle per instance, so two editors never overwrite
// what the other handed out.
#include <cstdint>

#include "gui/controls/YControl.h"
#include "hosts/vst2/abi/VstAbi.h"

class YAudioPluginVSTAdapter;

class YVSTEditor {
public:
    // Sizes of 4 pixels or less are reported as 0.
    static constexpr int32_t kMinReportedSize = 5;

    explicit YVSTEditor(YAudioPluginVSTAdapter& adapter) : adapter_(adapter) {}

    // The plug-in's editor operations; null (the default) means no editor.
    void SetOperations(YEditorOperations* operations) { operations_ = operations; }
    bool HasEditor();

    // GUI thread; each answers 0 after a failure.
    intptr_t getRect(lh::vst2::ERect** rect);
    intptr_t open(void* window);
    void close();
    void idle();
    intptr_t onKeyDown(int32_t character, int32_t virtualKey);
    intptr_t onKeyUp(int32_t character, int32_t virtualKey);
    bool IsOpen() const { return window_ != nullptr; }

    // The host's size-window request, then (Windows only) a walk up the
    // host's frame windows; here a refused request answers false. Nested
    // calls and calls while the editor opens answer false.
    bool ChangeEditorSize(int32_t width, int32_t height);

    const lh::vst2::ERect& Rect() const { return rect_; }

private:
    YAudioPluginVSTAdapter& adapter_;
    YEditorOperations* operations_ = nullptr;
    void* window_ = nullptr;
    lh::vst2::ERect rect_{0, 0, 0, 0};
};

// Turns a VST2 key (character, virtual key) into character and key events
// for control; whether a control used it. GUI thread.
bool ProcessVSTKeyDown(int32_t character, int32_t virtualKey, YControl* control, bool down);
