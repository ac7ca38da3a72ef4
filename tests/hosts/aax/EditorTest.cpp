/*
 * Follows the plug-in's editor through its AAX GUI: the contents are made, a host container
 * receives the window, and gestures and size requests travel back from the adapter to that
 * container. Fakes stand in for the control, the editor operations and the container, and keep
 * what they were told. The fixture joins adapter and GUI with SetEffectParameters; after that a
 * test hands over the container with SetViewContainer, before which size requests are refused.
 * Destroying the GUI cuts the path again.
 */
#include <gtest/gtest.h>

#include "gui/controls/YControl.h"
#include "tests/hosts/aax/TestHost.h"

namespace {

using namespace lh::test;

// Keeps the parent window and whether it was shown, without touching a real window. The sizes that
// the tests set are members of YControl.
class FakeControl : public YControl {
public:
    void SetHostParentWindow(void* p, int32_t) override { parent = p; }
    void Show() override { shown = true; }
    void* parent = nullptr;
    bool shown = false;
};

class FakeEditor : public YEditorOperations {
public:
    bool CreateEditor() override {
        // Counted because the GUI may be asked for its contents repeatedly but must make the
        // editor only once.
        ++creates;
        return true;
    }
    YControl* GetEditorControl() override { return &control; }
    void CreateEditorWindow(int32_t) override { ++windows; }
    void ResizeEditorToStoredSize(bool) override {}
    void SetEditorOpen(bool o) override { open = o; }
    bool IsEditorOpen() const override { return open; }
    FakeControl control;
    int32_t creates = 0;
    int32_t windows = 0;
    bool open = false;
};

// The stand-in with eight host parameters.
class EightParameterPlugin : public YStandInPlugin {
public:
    explicit EightParameterPlugin(const YPluginCreationContext& context) : YStandInPlugin(context) {}
    // The items in extra_ are destroyed before the base class destructor runs, so the parameters
    // that refer to them have to be cleared here, while they still exist.
    ~EightParameterPlugin() override { ClearParameters(); }
    void CreateParameters() override {
        // The base class defines its three parameters first, so the extra ones take the indices 3
        // to 7.
        YStandInPlugin::CreateParameters();
        for (int32_t i = 0; i < 5; ++i) {
            // Literal texts are kept by pointer: they must outlive the plug-in.
            static constexpr const char* kNames[5] = {"Extra 0", "Extra 1", "Extra 2", "Extra 3", "Extra 4"};
            const YString name = YString::Literal(kNames[i]);
            extra_[i].Define(this, name, name, YString());
            extra_[i].ChangeFlags(0, YParameterItem::kHostAutomation, 0);
        }
    }

private:
    YDoubleParameterItem extra_[5] = {
        YDoubleParameterItem(YRange{0.5, 0.0, 1.0}), YDoubleParameterItem(YRange{0.5, 0.0, 1.0}),
        YDoubleParameterItem(YRange{0.5, 0.0, 1.0}), YDoubleParameterItem(YRange{0.5, 0.0, 1.0}),
        YDoubleParameterItem(YRange{0.5, 0.0, 1.0})};
};

YAudioPlugin* MakeEightParameterPlugin(const YPluginCreationContext& context) {
    return new EightParameterPlugin(context);
}

struct AaxEditor : AaxInstance {
    void SetUp() override {
        AaxInstance::SetUp();
        Make(&MakeEightParameterPlugin);
        adapter->SetEditorOperations(&editor);
        gui.reset(YAAXDispatchCreateGUI("Lanternhall"));
        ASSERT_NE(gui, nullptr);
        // Joining comes last, when the adapter has its editor operations and the GUI is known to
        // exist.
        gui->SetEffectParameters(adapter);
    }
    void Gesture(int32_t index, int32_t kind) {
        YParameterGesturePayload gesture;
        gesture.kind = kind;
        adapter->TouchAutomation(index, gesture);
    }
    FakeEditor editor;
    TestViewContainer container;
};

TEST_F(AaxEditor, TheViewSizeNeedsContentsAndFollowsTheAlternativeSize) {
    aax::Point size;
    // Until the contents are made there is no size to report, hence the error.
    EXPECT_EQ(gui->GetViewSize(&size), aax::kErrorNullObject);
    gui->CreateViewContents();
    gui->CreateViewContents();
    EXPECT_EQ(editor.creates, 1);
    editor.control.width = 300;
    editor.control.height = 200;
    ASSERT_EQ(gui->GetViewSize(&size), aax::kSuccess);
    EXPECT_EQ(size.horz, 300.0f);
    EXPECT_EQ(size.vert, 200.0f);
    // While this flag is set the alternative size is the answer, although width and height still
    // hold 300 and 200.
    editor.control.altSizeInForce = true;
    editor.control.altWidth = 640;
    editor.control.altHeight = 120;
    ASSERT_EQ(gui->GetViewSize(&size), aax::kSuccess);
    EXPECT_EQ(size.horz, 640.0f);
    EXPECT_EQ(size.vert, 120.0f);
}

TEST_F(AaxEditor, OnlyAWindowHandleContainerEmbedsTheEditor) {
    // Any type other than kViewTypeWindowHandle offers no window to embed into, so the control
    // must get no parent and the editor must stay closed.
    container.type = 1;
    gui->SetViewContainer(&container);
    EXPECT_EQ(editor.control.parent, nullptr);
    EXPECT_FALSE(editor.open);
    EXPECT_EQ(editor.windows, 0);
    gui->ClearViewContainer();

    container.type = aax::kViewTypeWindowHandle;
    gui->SetViewContainer(&container);
    EXPECT_EQ(editor.control.parent, container.view);
    EXPECT_TRUE(editor.open);
    EXPECT_TRUE(editor.control.shown);
    // This is the total over both containers: the editor is made once, not once for each attempt.
    EXPECT_EQ(editor.creates, 1);
    gui->ClearViewContainer();
    EXPECT_FALSE(editor.open);
}

TEST_F(AaxEditor, GesturesReachTheContainerAsMouseDownAndUp) {
    // The container's own modifiers must survive. Kinds 0 and 3 pass 0x40 on unchanged, while 1,
    // 2, 4 and 5 add 0x10 and give 0x50. Kinds 0 to 2 are mouse down, 3 to 5 mouse up.
    container.modifiers = 0x40;
    gui->SetViewContainer(&container);
    struct Case {
        int32_t kind;
        const char* event;
    };
    const Case cases[] = {{0, "down 7 0x40"}, {1, "down 7 0x50"}, {2, "down 7 0x50"},
                          {3, "up 7 0x40"},   {4, "up 7 0x50"},   {5, "up 7 0x50"}};
    for (const Case& c : cases) {
        container.events.clear();
        Gesture(7, c.kind);
        ASSERT_EQ(container.events.size(), 1u) << c.kind;
        EXPECT_EQ(container.events[0], c.event);
    }
    container.events.clear();
    // Index 8 is one past the last of the eight parameters, -1 lies before the first, and kind 6
    // is one past the last kind in the table; none of them may cause an event.
    Gesture(8, 0);
    Gesture(-1, 0);
    Gesture(2, 6);
    EXPECT_TRUE(container.events.empty());
}

TEST_F(AaxEditor, EditorSizeRequestsAnswerWhetherTheHostTookThem) {
    EXPECT_FALSE(adapter->ChangeEditorSize(400, 300));
    gui->SetViewContainer(&container);
    EXPECT_TRUE(adapter->ChangeEditorSize(400, 300));
    ASSERT_EQ(container.sizes.size(), 1u);
    EXPECT_EQ(container.sizes[0].horz, 400.0f);
    EXPECT_EQ(container.sizes[0].vert, 300.0f);
    container.acceptSize = false;
    EXPECT_FALSE(adapter->ChangeEditorSize(500, 300));
    // A resize already under way holds off another.
    container.acceptSize = true;
    // The container accepts sizes again by now, so only the guard can be the reason for the
    // refusal.
    adapter->EditorResizeGuard().store(1);
    EXPECT_FALSE(adapter->ChangeEditorSize(600, 300));
    adapter->EditorResizeGuard().store(0);
    // The two are the accepted 400 and the refused 500. The request for 600 stopped at the guard
    // and never reached the container.
    EXPECT_EQ(container.sizes.size(), 2u);
}

TEST_F(AaxEditor, ADestroyedGUINoLongerReachesTheContainer) {
    gui->SetViewContainer(&container);
    // The GUI must take itself out of the adapter when it is destroyed. Otherwise the calls below
    // would go through a pointer to a deleted object.
    gui.reset();
    EXPECT_EQ(adapter->GetGUI(), nullptr);
    Gesture(1, 0);
    EXPECT_FALSE(adapter->ChangeEditorSize(400, 300));
    EXPECT_TRUE(container.events.empty());
}

TEST_F(AaxEditor, WithoutAnEditorNothingIsEmbedded) {
    // The operations are taken away after the GUI was joined to the adapter, so both have to cope
    // with their absence at each call: no size, no event and no resize.
    adapter->SetEditorOperations(nullptr);
    gui->SetViewContainer(&container);
    aax::Point size;
    EXPECT_EQ(gui->GetViewSize(&size), aax::kErrorNullObject);
    Gesture(1, 0);
    EXPECT_TRUE(container.events.empty());
    EXPECT_FALSE(adapter->ChangeEditorSize(400, 300));
}

}  // namespace
