#pragma once
// What a preset manager asks of the user interface: the system clipboard,
// the modifier keys and the presets button's caption. The GUI fills it in;
// without one the manager works without clipboard and caption, and tests
// give a fake.
#include <cstdint>

#include "core/strings/YString.h"

class YPresetUserInterface {
public:
    // Modifier bits of GetModifierKeys.
    static constexpr uint32_t kCtrl = 0x10;
    static constexpr uint32_t kAlt = 0x20;

    virtual ~YPresetUserInterface() = default;

    // The clipboard's Unicode text; false when it holds none. GUI thread.
    virtual bool GetClipboardText(YString& text) = 0;
    // Puts text on the clipboard; false when the clipboard refused it.
    // GUI thread.
    virtual bool SetClipboardText(const YString& text) = 0;
    // The modifier keys held now (kCtrl, kAlt). GUI thread.
    virtual uint32_t GetModifierKeys() = 0;
    // Shows caption on the presets button; enabled when the manager has a
    // preset file. GUI thread.
    virtual void SetPresetButtonCaption(const YString& caption, bool enabled) = 0;
};
