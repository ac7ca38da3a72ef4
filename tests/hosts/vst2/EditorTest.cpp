/*
 * Sends the editor and key requests of a VST2 host to a real adapter that has a fake editor behind
 * it. A dispatched request goes through the adapter to FakeEditor and its FakeControl, which store
 * what reaches them, and the tests compare that with the dispatcher's answer. Resizes go the other
 * way, from the adapter to MockHost, which counts them. The fixture links adapter and editor
 * before a test body runs, and tests steer the fakes by changing their fields between requests.
 */
#include <gtest/gtest.h>

#include <vector>

#include "hosts/vst2/YVSTEditor.h"
#include "tests/hosts/vst2/MockHost.h"

namespace {

namespace vst = lh::vst2;
using lh::test::MockHost;
using lh::test::MockInstance;

// A control that records the events it is given and takes those asked.
class FakeControl : public YControl {
public:
    // The returned value decides the host's answer to a key request: 1 when the control takes the
    // event, 0 when it declines.
    bool HandleInputEvent(const YInputEvent& event) override {
        events.push_back(event);
        return takes;
    }
    // Shift in the key cases comes from here, since their dispatch passes 0.0f as its last
    // argument.
    uint32_t GetModifierKeys() const override { return modifiers; }
    void SetHostParentWindow(void* parent, int32_t) override { this->parent = parent; }
    std::vector<YInputEvent> events;
    uint32_t modifiers = 0;
    bool takes = true;
    void* parent = nullptr;
};

class FakeEditor : public YEditorOperations {
public:
    bool CreateEditor() override { return exists; }
    YControl* GetEditorControl() override { return exists ? &control : nullptr; }
    void CreateEditorWindow(int32_t) override {}
    void ResizeEditorToStoredSize(bool) override {
        // A resize the plug-in asks for while the editor opens.
        resizeDuringOpen = adapter->ChangeEditorSize(800, 600);
    }
    void SetEditorOpen(bool open) override { this->open = open; }
    bool IsEditorOpen() const override { return open; }
    FakeControl control;
    bool exists = true;
    bool open = false;
    // Starts true, so that false after an open proves the nested request ran and was refused.
    bool resizeDuringOpen = true;
    // Must be set before an open request, because ResizeEditorToStoredSize calls through it.
    YAudioPluginVSTAdapter* adapter = nullptr;
};

struct EditorFixture : ::testing::Test {
    EditorFixture() : plugin(host) {
        editor.adapter = plugin.adapter;
        plugin.adapter->Editor().SetOperations(&editor);
    }
    // Declared before the plug-in: creating the adapter calls back into the current MockHost,
    // which must also outlive the closing.
    MockHost host;
    MockInstance plugin;
    FakeEditor editor;
};

TEST_F(EditorFixture, WithoutAnEditorEveryRequestAnswersZero) {
    editor.exists = false;
    vst::ERect* rect = nullptr;
    EXPECT_EQ(plugin.Dispatch(vst::effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(rect, nullptr);
    EXPECT_EQ(plugin.Dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(0x1234)), 0);
    EXPECT_EQ(plugin.Dispatch(vst::effEditKeyDown, 'a', 0), 0);
    EXPECT_FALSE(plugin.adapter->ChangeEditorSize(100, 100));
}

TEST_F(EditorFixture, RectanglesReportSmallSizesAsZeroAndBelongToOneInstance) {
    // Each side is judged alone: the width of 3 is reported as 0, while the height of 200 passes
    // unchanged.
    editor.control.width = 3;
    editor.control.height = 200;
    vst::ERect* rect = nullptr;
    ASSERT_EQ(plugin.Dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right, 0);
    EXPECT_EQ(rect->bottom, 200);
    // From here the alternative pair replaces width and height, so the same request answers 640 by
    // 480.
    editor.control.altSizeInForce = true;
    editor.control.altWidth = 640;
    editor.control.altHeight = 480;
    ASSERT_EQ(plugin.Dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right, 640);
    EXPECT_EQ(rect->bottom, 480);

    MockInstance other(host);
    FakeEditor otherEditor;
    otherEditor.control.width = 100;
    otherEditor.control.height = 50;
    other.adapter->Editor().SetOperations(&otherEditor);
    vst::ERect* otherRect = nullptr;
    ASSERT_EQ(other.Dispatch(vst::effEditGetRect, 0, 0, &otherRect), 1);
    // The host receives a pointer, so a rectangle shared between instances would let 100 by 50
    // overwrite 640 by 480.
    EXPECT_NE(otherRect, rect);
    EXPECT_EQ(rect->right, 640);  // the first instance's rectangle is untouched
}

TEST_F(EditorFixture, OpeningHoldsResizesOffAndNestedResizesAnswerZero) {
    void* window = reinterpret_cast<void*>(0x4242);
    ASSERT_EQ(plugin.Dispatch(vst::effEditOpen, 0, 0, window), 1);
    EXPECT_FALSE(editor.resizeDuringOpen);
    // The mock refuses sizes by default, so the false above could have come from it; a count of 0
    // shows that the adapter never asked.
    EXPECT_EQ(host.Count(vst::audioMasterSizeWindow), 0);
    EXPECT_EQ(editor.control.parent, window);
    EXPECT_TRUE(editor.open);

    host.acceptSize = true;
    EXPECT_TRUE(plugin.adapter->ChangeEditorSize(400, 300));
    host.acceptSize = false;
    EXPECT_FALSE(plugin.adapter->ChangeEditorSize(400, 300));  // refused: no window walk here
    plugin.adapter->EditorResizeGuard().store(1);              // a resize in progress
    host.acceptSize = true;
    EXPECT_FALSE(plugin.adapter->ChangeEditorSize(500, 300));
    // Left at 1, the guard itself would explain the refusal after closing. With it cleared and the
    // host accepting, only the closed editor does.
    plugin.adapter->EditorResizeGuard().store(0);
    // The accepted and the refused 400 by 300 reached the host; the 500 by 300 stopped at the
    // guard.
    EXPECT_EQ(host.Count(vst::audioMasterSizeWindow), 2);

    plugin.Dispatch(vst::effEditClose);
    EXPECT_FALSE(editor.open);
    EXPECT_FALSE(plugin.adapter->ChangeEditorSize(400, 300));
}

struct KeyCase {
    const char* what;
    int32_t character;
    int32_t virtualKey;
    uint32_t modifiers;
    bool down;
    // Kind 15 carries a character, 13 a key going down and 14 a key going up; the order counts in
    // the comparison.
    std::vector<std::pair<int32_t, int32_t>> events;  // kind, key
};

// The character follows Shift while the key is the upper case letter: 'Q' without Shift gives the
// character 'q', then the key 'Q'.
TEST_F(EditorFixture, KeysBecomeCharacterAndKeyEvents) {
    const KeyCase cases[] = {
        {"a letter", 'a', 0, 0, true, {{15, 'a'}, {13, 'A'}}},
        {"a letter with Shift", 'a', 0, YControl::kShift, true, {{15, 'A'}, {13, 'A'}}},
        {"Shift+2 is only the at sign", '2', 0, YControl::kShift, true, {{15, '@'}}},
        {"a digit", '7', 0, 0, true, {{15, '7'}, {13, '7'}}},
        {"upper case without Shift", 'Q', 0, 0, true, {{15, 'q'}, {13, 'Q'}}},
        {"space is a character only", 0, 7, 0, true, {{15, 32}}},
        {"return by character", 13, 0, 0, true, {{13, 13}}},
        {"escape by virtual key", 0, 6, 0, true, {{13, 27}}},
        {"page down", 0, 16, 0, true, {{13, 34}}},
        {"clear has no key", 0, 3, 0, true, {}},
        {"key up sends no character", 'a', 0, 0, false, {{14, 'A'}}},
        {"delete up", 0, 22, 0, false, {{14, 46}}},
    };
    for (const KeyCase& c : cases) {
        editor.control.events.clear();
        editor.control.modifiers = c.modifiers;
        const intptr_t used =
            plugin.Dispatch(c.down ? vst::effEditKeyDown : vst::effEditKeyUp, c.character, c.virtualKey, nullptr, 0.0f);
        std::vector<std::pair<int32_t, int32_t>> seen;
        for (const YInputEvent& e : editor.control.events) {
            seen.push_back({e.kind, e.key});
            EXPECT_EQ(e.modifiers, c.modifiers) << c.what;
            EXPECT_EQ(e.control, &editor.control) << c.what;
        }
        EXPECT_EQ(seen, c.events) << c.what;
        EXPECT_EQ(used, c.events.empty() ? 0 : 1) << c.what;
    }
    // Set after the table, whose cases expect 1 whenever an event was sent.
    editor.control.takes = false;
    EXPECT_EQ(plugin.Dispatch(vst::effEditKeyDown, 'a', 0), 0);
}

}  // namespace
