/*
 * Connects the host's editor calls to the plug-in's editor operations and turns host keys into
 * input events for the editor's control. Opening creates the window, parents it to the host's,
 * sizes it and shows it; closing only marks it closed and forgets the host's window. Opening and
 * size requests share the adapter's resize guard, so a request made while the editor opens is
 * refused. Key presses and releases go through one translation, which tells the host whether the
 * control used them.
 */
#include "hosts/vst2/YVSTEditor.h"

#include "core/errors/YException.h"
#include "hosts/vst2/YAudioPluginVSTAdapter.h"
#include "plugin/core/YAudioPlugin.h"

namespace {

// Sets the resize guard from 0 to 1; whether this call set it.
bool TakeGuard(std::atomic<int32_t>& guard) {
    int32_t expected = 0;
    // The strong exchange does not fail spuriously, so false means that the guard was not 0.
    return guard.compare_exchange_strong(expected, 1);
}

void ReleaseGuard(std::atomic<int32_t>& guard) {
    int32_t expected = 1;
    guard.compare_exchange_strong(expected, 0);
}

int16_t ReportedSize(int32_t size) { return int16_t(size < YVSTEditor::kMinReportedSize ? 0 : size); }

// Key codes of the VST2 virtual keys that have one; 0 for the others.
int32_t KeyCodeOfVirtualKey(int32_t virtualKey) {
    struct Entry {
        int32_t virtualKey;
        int32_t code;
    };
    // Codes may repeat: 4 and 19 both give 13. A key not listed, such as 3, gives 0, and the
    // caller then drops it.
    static constexpr Entry kTable[] = {{1, 8},   {2, 9},   {4, 13},  {6, 27},  {8, 34},  {9, 35},
                                       {10, 36}, {11, 37}, {12, 38}, {13, 39}, {14, 40}, {15, 33},
                                       {16, 34}, {18, 42}, {19, 13}, {21, 45}, {22, 46}, {23, 47}};
    for (const Entry& e : kTable) {
        if (e.virtualKey == virtualKey) {
            return e.code;
        }
    }
    return 0;
}

constexpr int32_t kVirtualKeySpace = 7;

int32_t ShiftedCharacter(int32_t c, bool shift) {
    // Indexed by the digit's value, so ')' for 0 comes first; with shift, '2' gives '@'. Letters
    // follow the shift state rather than the case received: 'A' without shift becomes 'a'.
    static constexpr char kShiftedDigits[] = ")!@#$%^&*(";
    if (shift) {
        if (c >= 'a' && c <= 'z') {
            return c - 32;
        }
        if (c >= '0' && c <= '9') {
            return kShiftedDigits[c - '0'];
        }
    } else if (c >= 'A' && c <= 'Z') {
        return c + 32;
    }
    return c;
}

bool SendKeyEvent(YControl* control, int32_t kind, const YPoint& at, uint32_t modifiers, int32_t key) {
    YInputEvent event;
    event.control = control;
    event.kind = kind;
    event.x = at.x;
    event.y = at.y;
    event.modifiers = modifiers;
    event.key = key;
    return control->HandleInputEvent(event);
}

}  // namespace

// The control must not be null: it is read at once, and both key handlers test it beforehand. A
// press can send a character event and then a key event; a release sends no character event.
bool ProcessVSTKeyDown(int32_t character, int32_t virtualKey, YControl* control, bool down) {
    return GuardedCall("ProcessVSTKeyDown", false, [&] {
        const uint32_t modifiers = control->GetModifierKeys();
        const YPoint at = control->GetCursorPos();
        int32_t code = 0;
        bool characterHandled = false;
        // Space has no entry in the table, so it takes the character path below, where a character
        // of 0 becomes ' '.
        if (character == 0 && virtualKey != kVirtualKeySpace) {
            code = KeyCodeOfVirtualKey(virtualKey);
            if (code == 0) {
                return false;
            }
        } else if (character == 13 || character == 8) {
            code = character;
        } else {
            const int32_t c = ShiftedCharacter(character == 0 ? ' ' : character, (modifiers & YControl::kShift) != 0);
            if (down) {
                characterHandled = SendKeyEvent(control, YInputEvent::kCharacter, at, modifiers, c);
            }
            // Key codes use the capital letter, so 'a' (97) and 'A' (65) both give 65. Space gets
            // no key event: its press ends with the character event alone.
            if (c >= 'a' && c <= 'z') {
                code = c - 32;
            } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
                code = c;
            } else {
                return characterHandled;
            }
        }
        const bool keyHandled =
            SendKeyEvent(control, down ? YInputEvent::kKeyDown : YInputEvent::kKeyUp, at, modifiers, code);
        // The key event goes out even when the character was used, and either one being used
        // claims the key.
        return keyHandled || characterHandled;
    });
}

// Not a plain query: it runs the editor's creation, so the control is fetched only after it.
bool YVSTEditor::HasEditor() { return operations_ != nullptr && operations_->CreateEditor(); }

intptr_t YVSTEditor::getRect(lh::vst2::ERect** rect) {
    return GuardedCall("YAudioPluginVSTAdapter::YEditor::getRect", intptr_t(0), [&]() -> intptr_t {
        if (rect == nullptr || !HasEditor() || operations_->GetEditorControl() == nullptr) {
            return 0;
        }
        const YPoint size = HostEditorSize(*operations_->GetEditorControl());
        // The order is top, left, bottom, right: a size of 600 by 400 gives {0, 0, 400, 600}. The
        // host receives a pointer to this member, which the next call overwrites.
        rect_ = lh::vst2::ERect{0, 0, ReportedSize(size.y), ReportedSize(size.x)};
        *rect = &rect_;
        return 1;
    });
}

intptr_t YVSTEditor::open(void* window) {
    return GuardedCall("YAudioPluginVSTAdapter::YEditor::open", intptr_t(0), [&]() -> intptr_t {
        window_ = window;
        if (!HasEditor() || operations_->GetEditorControl() == nullptr) {
            return 0;
        }
        std::atomic<int32_t>& guard = adapter_.EditorResizeGuard();
        // If the guard is already held, opening goes on without it and leaves the release to its
        // holder.
        const bool tookGuard = TakeGuard(guard);
        try {
            YControl* control = operations_->GetEditorControl();
            // The window must exist before it gets the host's parent, and it is shown last, once
            // parented and sized.
            operations_->CreateEditorWindow(0);
            control->SetHostParentWindow(window, 0);
            operations_->SetEditorOpen(true);
            operations_->ResizeEditorToStoredSize(true);
            control->Show();
        } catch (...) {
            // A guard left at 1 would make every later size request return false, so the failing
            // path releases it too before passing the exception on.
            if (tookGuard) {
                ReleaseGuard(guard);
            }
            throw;
        }
        if (tookGuard) {
            ReleaseGuard(guard);
        }
        return 1;
    });
}

void YVSTEditor::close() {
    GuardedCall("YAudioPluginVSTAdapter::YEditor::close", [&] {
        window_ = nullptr;
        if (operations_ != nullptr && operations_->GetEditorControl() != nullptr) {
            operations_->SetEditorOpen(false);
        }
    });
}

void YVSTEditor::idle() {
    GuardedCall("YAudioPluginVSTAdapter::YEditor::idle", [&] {
        // The host's GUI thread: the interface's tick runs here while idle
        // time comes, rather than on the adapter's own thread.
        adapter_.Tick().OnHostIdle();
        adapter_.GetPlugin()->ProcessUpdate();
    });
}

intptr_t YVSTEditor::onKeyDown(int32_t character, int32_t virtualKey) {
    return GuardedCall("YAudioPluginVSTAdapter::YEditor::onKeyDown", intptr_t(0), [&]() -> intptr_t {
        // The control is fetched without creating an editor, so a key that comes before there is
        // one is reported as unused.
        YControl* control = operations_ != nullptr ? operations_->GetEditorControl() : nullptr;
        return control != nullptr && ProcessVSTKeyDown(character, virtualKey, control, true) ? 1 : 0;
    });
}

intptr_t YVSTEditor::onKeyUp(int32_t character, int32_t virtualKey) {
    return GuardedCall("YAudioPluginVSTAdapter::YEditor::onKeyUp", intptr_t(0), [&]() -> intptr_t {
        YControl* control = operations_ != nullptr ? operations_->GetEditorControl() : nullptr;
        return control != nullptr && ProcessVSTKeyDown(character, virtualKey, control, false) ? 1 : 0;
    });
}

bool YVSTEditor::ChangeEditorSize(int32_t width, int32_t height) {
    if (operations_ == nullptr || operations_->GetEditorControl() == nullptr || !operations_->IsEditorOpen()) {
        return false;
    }
    std::atomic<int32_t>& guard = adapter_.EditorResizeGuard();
    if (!TakeGuard(guard)) {
        return false;
    }
    // Stays false if the request throws; the guarded call keeps the exception inside, so the
    // release below still runs.
    bool resized = false;
    GuardedCall("YAudioPluginVSTAdapter::ChangeEditorSize",
                [&] { resized = adapter_.CallHost(lh::vst2::audioMasterSizeWindow, width, height) != 0; });
    ReleaseGuard(guard);
    return resized;
}
