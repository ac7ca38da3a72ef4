// The X11 window system against a real X server (Xvfb under ctest).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/errors/YException.h"
#include "graphics/draw/YDrawer.h"
#include "graphics/image/YBitmap.h"
#include "graphics/opengl/YDrawerOpenGL.h"
#include "graphics/windows/YCursorImage.h"
#include "graphics/windows/YGpuSettings.h"
#include "graphics/windows/YWindows.h"
#include "graphics/windows/YX11WindowSystem.h"
#include "gui/controls/YControl.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "tests/support/MesaDriver.h"

namespace {

using lh::platform::X11Display;

// A window control that paints four coloured quarters through the window
// drawer, as the control framework's paint dispatch would.
class QuarterControl : public YControl {
public:
    // Keeps a reference, so the window system has to outlive the control.
    explicit QuarterControl(YX11WindowSystem& system) : system_(system) {}

    void PerformPaintDispatch() override {
        YDrawer* drawer = system_.GetWindowDrawer(this);
        const int32_t w = width / 2, h = height / 2;
        // Right and bottom edges are inclusive, hence the - 1: at a width of 64 the left half
        // covers 0..31 and the right half 32..63.
        YRect quarters[] = {
            {0, 0, w - 1, h - 1}, {w, 0, width - 1, h - 1}, {0, h, w - 1, height - 1}, {w, h, width - 1, height - 1}};
        // The grey of the last quarter goes up by one with each paint, 0xFF808080 and then
        // 0xFF808081, so two frames never look quite alike and a stale one can be told from the
        // latest.
        const YColor colors[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080 + paints};
        for (int32_t i = 0; i < 4; ++i) drawer->FillRectangle(&quarters[i], colors[i], YBlendMode::Copy);
        ++paints;
    }
    void RepaintAll() override { ++repaintAlls; }

    int32_t paints = 0;
    int32_t repaintAlls = 0;

private:
    YX11WindowSystem& system_;
};

class X11WindowSystemTest : public ::testing::Test {
protected:
    // Initialize throws when no display can be opened. That skips the test instead of failing it;
    // TearDown runs even so.
    void SetUp() override {
        try {
            system_.Initialize(nullptr);
        } catch (const YException&) {
            GTEST_SKIP() << "no X display: run under xvfb-run";
        }
    }
    void TearDown() override { lh::test::KeepMesaDriverLoaded(); }

    X11Display& Display() { return system_.GetDisplay(); }

    // A host's window on the root, mapped, as a plug-in host would give us.
    lh::platform::X11Window MakeHostWindow() {
        // The embedding test reads the position (200, 100) back as that of the window placed
        // inside the host.
        auto host = Display().CreateWindow(0, 200, 100, 400, 300);
        Display().Map(host);
        // Makes sure the server has dealt with the mapping before the window is used as a parent.
        Display().Sync();
        return host;
    }

    YX11WindowSystem system_;
};

TEST_F(X11WindowSystemTest, TopLevelGeometryAndVisibility) {
    QuarterControl window(system_);
    system_.CreateWindow(&window, "Lanternhall"_ys, true, {0, 0}, {50, 50}, false);
    ASSERT_NE(system_.GetNativeHandle(&window), 0u);

    // The edges are inclusive, so 10..109 is 100 wide and 20..219 is 200 high.
    system_.SetRect(&window, {10, 20, 109, 219});
    YRect rect;
    system_.GetRect(rect, &window);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.Width(), 100);
    EXPECT_EQ(rect.Height(), 200);

    // Creating a window does not show it.
    EXPECT_FALSE(system_.IsVisible(&window));
    system_.Show(&window);
    EXPECT_TRUE(system_.IsVisible(&window));
    system_.Activate(&window);
    // The focus is read back from the server, so the request to change it has to be worked through
    // first.
    Display().Sync();
    EXPECT_EQ(Display().GetFocus(), system_.GetNativeHandle(&window));
    system_.Hide(&window);
    EXPECT_FALSE(system_.IsVisible(&window));
    system_.DestroyWindow(&window);
    // The control is still alive here; a handle of 0 is how it shows that it has no window.
    EXPECT_EQ(system_.GetNativeHandle(&window), 0u);
}

TEST_F(X11WindowSystemTest, EmbeddedWindowTakesOnlyTheSizeAndSurvivesItsParent) {
    const auto host = MakeHostWindow();
    QuarterControl window(system_);
    system_.CreateWindow(&window, "Editor"_ys, false, {300, 300}, {50, 50}, true);
    // The window is created first and only then handed to the host, before it gets its size and is
    // shown.
    system_.SetHostParent(&window, host, 0);
    system_.SetRect(&window, {10, 20, 109, 219});
    system_.Show(&window);
    YRect rect;
    system_.GetRect(rect, &window);
    EXPECT_EQ(rect.left, 200);  // where the host sits, not (10, 20)
    EXPECT_EQ(rect.top, 100);
    EXPECT_EQ(rect.Width(), 100);
    EXPECT_EQ(rect.Height(), 200);
    EXPECT_TRUE(system_.IsVisible(&window));
    YGpuSettings::enablePluginKeyboardInput = false;  // the keyboard stays with the host
    system_.Activate(&window);
    Display().Sync();
    EXPECT_NE(Display().GetFocus(), system_.GetNativeHandle(&window));

    // The host destroys its window, and with it ours.
    Display().DestroyWindow(host);
    Display().Sync();
    // The server destroys child windows along with their parent, but the window system learns of
    // it from an event, so the handle turns 0 only once the messages are processed.
    system_.ProcessPendingMessages();
    EXPECT_EQ(system_.GetNativeHandle(&window), 0u);
    EXPECT_FALSE(system_.IsVisible(&window));
    // The control no longer has a window, and these calls must simply do nothing. Getting through
    // them is the whole check.
    system_.SetRect(&window, {0, 0, 9, 9});
    system_.Show(&window);
    system_.DestroyWindow(&window);
}

TEST_F(X11WindowSystemTest, XErrorsAreNotFatal) {
    // The count covers the whole process and may not start at 0, so only its rise means something.
    const uint64_t before = X11Display::ErrorCount();
    Display().MoveResize(0x7FFFFF0, 0, 0, 10, 10);  // no such window
    // Requests are sent without waiting for an answer; the error is sure to have come back only
    // after this round trip.
    Display().Sync();
    EXPECT_GT(X11Display::ErrorCount(), before);
}

TEST_F(X11WindowSystemTest, SoftwarePaintIsWhatTheWindowShows) {
    QuarterControl window(system_);
    window.SetSize(64, 48);
    // Zero keeps OpenGL off while the window is created. The setting is put back straight
    // afterwards, so it does not reach the tests that follow.
    YGpuSettings::enable = 0;
    system_.CreateWindow(&window, "Paint"_ys, true, {0, 0}, {64, 48}, false);
    YGpuSettings::ResetToStartValues();
    system_.Show(&window);
    Display().Sync();
    system_.ProcessPendingMessages();  // the first Expose paints the whole window
    ASSERT_GE(window.paints, 1);
    EXPECT_EQ(window.repaintAlls, 1);  // the surface was made once

    system_.InvalidateRect(&window, nullptr);
    // A null rectangle marks the whole window, and UpdateNow paints it here without waiting for
    // the message pump.
    system_.UpdateNow(&window);
    Display().Sync();
    std::vector<uint32_t> shown;
    ASSERT_TRUE(Display().GetImage(system_.GetNativeHandle(&window), 0, 0, 64, 48, shown));
    YBitmap painted;
    ASSERT_TRUE(system_.CaptureImage(&window, painted));
    ASSERT_EQ(painted.GetWidth(), 64);
    // The server's pixels carry no alpha, so it is masked off the bitmap's: 0xFFFF0000 becomes
    // 0xFF0000. Since the grey quarter changes with each paint, a match also proves that both
    // images show the same frame.
    for (int32_t i = 0; i < 64 * 48; ++i) ASSERT_EQ(shown[size_t(i)], painted.GetPixels()[i] & 0xFFFFFF) << i;
    // Compares with a known colour as well, so that two equally blank images cannot pass.
    EXPECT_EQ(shown[0], 0xFF0000u);
    system_.DestroyWindow(&window);
}

TEST_F(X11WindowSystemTest, OpenGLPaintIsWhatTheWindowShows) {
    QuarterControl window(system_);
    window.SetSize(64, 48);
    system_.CreateWindow(&window, "Paint"_ys, true, {0, 0}, {64, 48}, false);
    if (!system_.HasOpenGL(&window)) GTEST_SKIP() << "no OpenGL on this display";
    system_.Show(&window);
    Display().Sync();
    system_.ProcessPendingMessages();
    ASSERT_GE(window.paints, 1);
    EXPECT_GE(window.repaintAlls, 1);  // the first frame paints everything

    YBitmap painted;
    // Captured before the window is read, so a frame painted for the capture would also be the one
    // the window shows.
    ASSERT_TRUE(system_.CaptureImage(&window, painted));
    Display().Sync();
    std::vector<uint32_t> shown;
    ASSERT_TRUE(Display().GetImage(system_.GetNativeHandle(&window), 0, 0, 64, 48, shown));
    ASSERT_EQ(painted.GetWidth(), 64);
    ASSERT_EQ(painted.GetHeight(), 48);
    for (int32_t i = 0; i < 64 * 48; ++i) ASSERT_EQ(shown[size_t(i)], painted.GetPixels()[i] & 0xFFFFFF) << i;
    // Pixel 0 is the top left corner and pixel 63 the end of the first row, so red and then green
    // prove that the rows run from the top. OpenGL counts rows from the bottom, and an image left
    // upside down would start with blue.
    EXPECT_EQ(shown[0], 0xFF0000u);
    EXPECT_EQ(shown[63], 0x00FF00u);
    system_.DestroyWindow(&window);
}

TEST(X11GuiTimer, TheMessagePumpRunsTheGuiTick) {
    YWindows* windows = YWindows::Acquire("/nonexistent/GPU.xml"_ys);
    YX11WindowSystem system;
    try {
        windows->CreateWindowSystem(&system);
    } catch (const YException&) {
        // No fixture cleans up here, so the share has to be dropped by hand before the test is
        // skipped.
        YWindows::Release();
        GTEST_SKIP() << "no X display: run under xvfb-run";
    }
    EXPECT_EQ(windows->GetWindowSystem(), &system);
    int32_t ticks = 0;
    windows->AddTickHandler([&] { ++ticks; });
    // No tick has run yet, so the first pass of the pump finds the timer due.
    system.ProcessPendingMessages();
    EXPECT_EQ(ticks, 1);
    // A modal loop keeps the timer going until the window's result comes.
    QuarterControl dialog(system);
    dialog.SetSize(8, 8);
    system.CreateWindow(&dialog, "Dialog"_ys, true, {0, 0}, {8, 8}, false);
    windows->AddTickHandler([&] {
        // Handlers run in the order they were added, so the counter has already gone up when this
        // one looks at it. The pump above made tick 1; the modal loop makes 2 and 3, and the third
        // ends it with 7. If the loop held the timer up, it would never return.
        if (ticks == 3) system.EndModalLoop(&dialog, 7);
    });
    EXPECT_EQ(system.RunModalLoop(&dialog), 7);
    EXPECT_GE(ticks, 3);
    system.DestroyWindow(&dialog);
    // Drops the share while the locals that the tick handlers refer to are still alive.
    YWindows::Release();
}

TEST_F(X11WindowSystemTest, PendingMessagesAreDrained) {
    QuarterControl window(system_);
    window.SetSize(32, 32);
    system_.CreateWindow(&window, "Drain"_ys, true, {0, 0}, {32, 32}, false);
    system_.Show(&window);
    // Edges of 5..40 make the window 36 pixels wide instead of 32, so the server has a new size to
    // report as well as the showing.
    system_.SetRect(&window, {5, 5, 40, 40});
    Display().Sync();
    EXPECT_GT(system_.ProcessPendingMessages(), 0);
    // The pass must take everything that had arrived, not just the first event.
    EXPECT_EQ(Display().Pending(), 0);
    system_.DestroyWindow(&window);
}

TEST_F(X11WindowSystemTest, ShowFromAnotherThreadWaitsForTheGuiThread) {
    QuarterControl window(system_);
    window.SetSize(32, 32);
    system_.CreateWindow(&window, "Worker"_ys, true, {0, 0}, {32, 32}, false);
    std::thread worker([&] { system_.Show(&window); });
    // Joined before anything is checked, so the worker's request has certainly been made.
    worker.join();
    Display().Sync();
    EXPECT_FALSE(system_.IsVisible(&window));
    EXPECT_TRUE(Display().Wait(0));  // the worker woke the GUI thread's wait
    // The request is carried out here, on the GUI thread; until then the window stays hidden.
    system_.ProcessPendingMessages();
    EXPECT_TRUE(system_.IsVisible(&window));
    system_.DestroyWindow(&window);
}

TEST_F(X11WindowSystemTest, ModalLoopEndsWithItsResultAndLeavesAQuitForTheOuterLoop) {
    QuarterControl window(system_);
    system_.CreateWindow(&window, "Modal"_ys, true, {0, 0}, {32, 32}, false);
    // The result may come before the loop starts. It is kept, and RunModalLoop then returns it
    // without waiting for another.
    system_.EndModalLoop(&window, 3);
    system_.EndModalLoop(&window, 5);  // the first result stays
    EXPECT_EQ(system_.RunModalLoop(&window), 3);

    QuarterControl popup(system_);
    system_.CreateWindow(&popup, "Popup"_ys, true, {0, 0}, {32, 32}, false);
    system_.QuitMessageLoop();
    // A loop ended by the quit has no result of its own and returns 0. It must not use the quit
    // up, or RunMessageLoop below would wait for ever.
    EXPECT_EQ(system_.RunModalLoop(&popup), 0);
    system_.RunMessageLoop();  // returns at once: the quit was left for it
    system_.DestroyWindow(&popup);
    system_.DestroyWindow(&window);
}

}  // namespace

namespace {

// A window control that records the input events it receives and takes
// double clicks only when told to.
class InputControl : public YControl {
public:
    bool HandleInputEvent(const YInputEvent& event) override {
        events.push_back(event);
        // Only a double click can be turned down. Answering false makes the window system deliver
        // it again as an ordinary press.
        return event.kind != YInputEvent::kLeftDoubleClick || takeDoubleClicks;
    }

    std::vector<YInputEvent> events;
    bool takeDoubleClicks = false;
};

class X11InputTest : public X11WindowSystemTest {
protected:
    void SetUp() override {
        X11WindowSystemTest::SetUp();
        // The skip in the base SetUp returns from that function only. Without this check the
        // set-up would go on to use a window system that was never initialized.
        if (IsSkipped()) return;
        window_.SetSize(64, 64);
        system_.CreateWindow(&window_, "Input"_ys, true, {0, 0}, {64, 64}, false);
        system_.Show(&window_);
        // Clears away the events of showing the window, so that a test begins with its own input.
        system_.ProcessPendingMessages();
    }
    // Also runs after a skipped set-up, so DestroyWindow has to accept a control that never got a
    // window.
    void TearDown() override {
        system_.DestroyWindow(&window_);
        X11WindowSystemTest::TearDown();
    }

    // Key events use keySym and button events use button; the other one is passed as 0. The times
    // are made up by the tests, which space them to fall inside or outside the double-click limit.
    // A failed ASSERT leaves only this helper, not the test that called it.
    void Send(lh::platform::X11Event::Kind kind, uint32_t button, uint32_t keySym, uint32_t state, uint64_t time,
              int32_t x = 10) {
        lh::platform::X11Event event;
        event.kind = kind;
        event.window = system_.GetNativeHandle(&window_);
        event.button = button;
        event.keySym = keySym;
        event.state = state;
        event.time = time;
        event.x = x;
        event.y = 12;
        ASSERT_TRUE(Display().SendInput(event));
    }
    std::vector<int32_t> Kinds() {
        // The events travel through the server, so they must have arrived before the pump runs.
        Display().Sync();
        system_.ProcessPendingMessages();
        std::vector<int32_t> kinds;
        for (const YInputEvent& event : window_.events) kinds.push_back(event.kind);
        // Emptied on each call, so the next result holds only what was sent in between.
        window_.events.clear();
        return kinds;
    }

    InputControl window_;
};

using Event = lh::platform::X11Event;

TEST_F(X11InputTest, ButtonsWheelAndKeysBecomeFrameworkEvents) {
    constexpr uint32_t kControl = 0x4, kShift = 0x1, kRightButton = 0x400;
    Send(Event::kButtonPress, 3, 0, kControl | kShift | kRightButton, 1000);
    Send(Event::kButtonRelease, 3, 0, 0, 1010);
    Send(Event::kButtonPress, 5, 0, 0, 1020);
    Send(Event::kKeyPress, 0, 0xFF53, kControl, 1030);  // Right arrow
    Display().Sync();
    system_.ProcessPendingMessages();
    // Four events sent and four received: the release and the wheel press add nothing more, and an
    // arrow key types no character.
    ASSERT_EQ(window_.events.size(), 4u);
    EXPECT_EQ(window_.events[0].kind, YInputEvent::kRightDown);
    // Control gives 0x10, as the key event below shows by itself; Shift and the right button make
    // up the other 0x44.
    EXPECT_EQ(window_.events[0].modifiers, 0x54u);
    EXPECT_EQ(window_.events[0].x, 10);
    EXPECT_EQ(window_.events[1].kind, YInputEvent::kRightUp);
    EXPECT_EQ(window_.events[2].kind, YInputEvent::kWheel);
    // Button 5 is a wheel step down, not a press, and arrives as a single event.
    EXPECT_EQ(window_.events[2].value, -120);
    EXPECT_EQ(window_.events[2].x, 10);  // the window's own coordinates, not the screen's
    EXPECT_EQ(window_.events[2].y, 12);
    EXPECT_EQ(window_.events[3].kind, YInputEvent::kKeyDown);
    EXPECT_EQ(window_.events[3].key, 0x27);
    EXPECT_EQ(window_.events[3].modifiers, 0x10u);
}

TEST_F(X11InputTest, KeyPressesTypeTheirCharacters) {
    constexpr uint32_t kShift = 0x1, kControl = 0x4;
    struct Case {
        uint32_t keySym, state;
        int32_t character;  // 0: no character event
    };
    // Control turns a letter into its place in the alphabet, so 'a' types 1. The arrow key types
    // nothing, yet its release is still reported.
    const Case cases[] = {{'a', 0, 'a'},      {'a', kShift, 'A'}, {0xFF0D, 0, 13},
                          {'a', kControl, 1}, {0xFF53, 0, 0},     {'7', 0, '7'}};
    for (const Case& c : cases) {
        Send(Event::kKeyPress, 0, c.keySym, c.state, 2000);
        Send(Event::kKeyRelease, 0, c.keySym, c.state, 2001);
        Display().Sync();
        system_.ProcessPendingMessages();
        std::vector<int32_t> characters;
        for (const YInputEvent& event : window_.events)
            if (event.kind == YInputEvent::kCharacter) characters.push_back(event.key);
        // Compares the whole list, so a character typed twice fails just as a missing one does.
        EXPECT_EQ(characters, c.character != 0 ? std::vector<int32_t>{c.character} : std::vector<int32_t>{})
            << std::hex << c.keySym;
        ASSERT_FALSE(window_.events.empty());
        EXPECT_EQ(window_.events.back().kind, YInputEvent::kKeyUp);
        // The list keeps growing until it is cleared, and the next row must not see these events.
        window_.events.clear();
    }
}

TEST_F(X11InputTest, TheWindowReportsThePointerLeavingOncePerRequest) {
    Send(Event::kLeave, 0, 0, 0, 0);
    EXPECT_TRUE(Kinds().empty());  // nobody asked
    // A request is good for one report: the first of the two crossings below uses it up and the
    // second stays silent.
    system_.TrackMouseLeave(&window_, true);
    Send(Event::kLeave, 0, 0, 0, 0);
    Send(Event::kLeave, 0, 0, 0, 0);
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{YInputEvent::kMouseLeave}));
    system_.TrackMouseLeave(&window_, true);
    // Built by hand because Send cannot set normalCrossing. The request just made is still open,
    // so silence here can only come from that flag.
    lh::platform::X11Event grab;
    grab.kind = Event::kLeave;
    grab.window = system_.GetNativeHandle(&window_);
    grab.normalCrossing = false;  // a grab's crossing is not the pointer leaving
    ASSERT_TRUE(Display().SendInput(grab));
    EXPECT_TRUE(Kinds().empty());
    int32_t capabilities = 0;
    system_.GetCapabilities(capabilities);
    EXPECT_NE(capabilities & YWindowSystem::kReportsMouseLeave, 0);
}

TEST_F(X11InputTest, CursorsWarpAndCaptureWorkWithoutErrors) {
    // X errors are counted and not thrown, so the count is what shows that one of the calls below
    // went wrong.
    const uint64_t errors = X11Display::ErrorCount();
    for (int32_t kind = 0; kind < 16; ++kind) system_.SetCursor(&window_, nullptr, kind);
    YCursorImage image;
    image.bitmap.SetSize({8, 8});
    image.bitmap.Fill(0x80FF0000);
    image.hotspotX = 3;
    system_.SetCursor(&window_, &image, 20);
    YImageBackendObject* built = nullptr;
    // The native cursor is kept in one of the slots of the image's bitmap, found by its tag.
    for (int32_t i = 0; i < YImageBase::kSlotCount; ++i)
        if (image.bitmap.GetSlot(i).key == YCursorImage::kNativeCursorTag) built = image.bitmap.GetSlot(i).object;
    ASSERT_NE(built, nullptr);
    system_.SetCursor(&window_, &image, 20);  // built once, then reused
    // A cursor built a second time could take another slot, so the slots with the tag are counted
    // and must come to one.
    int32_t owners = 0;
    for (int32_t i = 0; i < YImageBase::kSlotCount; ++i)
        owners += image.bitmap.GetSlot(i).key == YCursorImage::kNativeCursorTag ? 1 : 0;
    EXPECT_EQ(owners, 1);

    EXPECT_TRUE(system_.WarpCursor(&window_, {20, 30}));
    YPoint at;
    system_.GetCursorPos(at, &window_);
    // Both calls work in the window's own coordinates, so the point comes back as it was given,
    // wherever the window sits on the screen.
    EXPECT_EQ(at.x, 20);
    EXPECT_EQ(at.y, 30);
    EXPECT_TRUE(Kinds().empty());  // the warp reports no movement
    system_.SetCapture(&window_, true);
    system_.SetCapture(&window_, false);
    // Brings in errors from the last requests before the count is compared.
    Display().Sync();
    EXPECT_EQ(X11Display::ErrorCount(), errors);
}

TEST_F(X11InputTest, DoubleClicksAreMadeFromTwoPresses) {
    Send(Event::kButtonPress, 1, 0, 0, 5000);
    // 300 ms later and 3 px to the right, inside the limits of 500 ms and 4 px.
    Send(Event::kButtonPress, 1, 0, 0, 5300, 13);
    // Unhandled, the double click comes again as a press.
    EXPECT_EQ(Kinds(),
              (std::vector<int32_t>{YInputEvent::kLeftDown, YInputEvent::kLeftDoubleClick, YInputEvent::kLeftDown}));
    window_.takeDoubleClicks = true;
    Send(Event::kButtonPress, 1, 0, 0, 6000);
    // 600 ms after the press before it, so no double click; it counts as a first press instead,
    // and the one at 6700 completes the pair.
    Send(Event::kButtonPress, 1, 0, 0, 6600);  // too late
    Send(Event::kButtonPress, 1, 0, 0, 6700);
    EXPECT_EQ(Kinds(),
              (std::vector<int32_t>{YInputEvent::kLeftDown, YInputEvent::kLeftDown, YInputEvent::kLeftDoubleClick}));
}

TEST_F(X11InputTest, HidingAWindowBlocksClicksBriefly) {
    // The block is not tied to the window that was hidden: the click goes to window_ and must
    // still be swallowed.
    InputControl popup;
    system_.CreateWindow(&popup, "Popup"_ys, true, {0, 0}, {16, 16}, false);
    system_.Show(&popup);
    // Read before Hide, so the time measured below is never shorter than the age of the block. If
    // it is under the limit, the block was still in force when the click was handled.
    const uint32_t hidden = lh::platform::Milliseconds();
    system_.Hide(&popup);
    Send(Event::kButtonPress, 1, 0, 0, 7000);  // the click that closed the popup
    const std::vector<int32_t> kinds = Kinds();
    // Done before the check that may skip, so the popup's window is gone on either way out.
    system_.DestroyWindow(&popup);
    if (lh::platform::Milliseconds() - hidden >= kClickBlockMs) GTEST_SKIP() << "the machine was too slow to click";
    EXPECT_TRUE(kinds.empty());
}

}  // namespace

namespace {

// A window system whose OpenGL set-up always fails, as on a machine without
// a usable driver.
class NoOpenGLWindowSystem : public YX11WindowSystem {
protected:
    // Fails the same way on a machine with a working driver. The text set here has to turn up
    // again in the warning.
    bool InitializeOpenGL(YDrawerOpenGL&, YNativeWindow, std::string& error) override {
        error = "no driver";
        return false;
    }
};

// At file level because the hook's lambda captures nothing and so cannot reach a local.
std::vector<std::string> gWarnings;

TEST(X11OpenGLSetUp, AFailureWarnsOnceAndWindowsPaintInSoftware) {
    NoOpenGLWindowSystem system;
    try {
        system.Initialize(nullptr);
    } catch (const YException&) {
        GTEST_SKIP() << "no X display: run under xvfb-run";
    }
    gWarnings.clear();
    const auto previousHook = lh::platform::SetWarningHook([](std::string_view text) { gWarnings.emplace_back(text); });
    // Set to on, so that the 0 found later must come from the failed set-up.
    YGpuSettings::enable = 2;

    QuarterControl first(system), second(system);
    first.SetSize(16, 16);
    system.CreateWindow(&first, "First"_ys, true, {0, 0}, {16, 16}, false);
    // The failure of the first window has already turned the setting off, so this one must not
    // bring a second warning.
    system.CreateWindow(&second, "Second"_ys, true, {0, 0}, {16, 16}, false);
    lh::platform::SetWarningHook(previousHook);

    EXPECT_EQ(YGpuSettings::enable, 0);
    ASSERT_EQ(gWarnings.size(), 1u);
    EXPECT_NE(gWarnings[0].find("out of GPU resources"), std::string::npos);
    EXPECT_NE(gWarnings[0].find("Information: no driver"), std::string::npos);
    EXPECT_FALSE(system.HasOpenGL(&first));

    system.Show(&first);
    // Even after the failed set-up, the window must still reach its paint dispatch.
    system.InvalidateRect(&first, nullptr);
    system.UpdateNow(&first);
    EXPECT_GE(first.paints, 1);
    // The failure left OpenGL turned off for the whole process; later tests expect the start
    // value.
    YGpuSettings::ResetToStartValues();
}

TEST_F(X11WindowSystemTest, WindowsGetAnOpenGLContextWhileOpenGLIsOn) {
    std::string error;
    // Asked first, so that a display without OpenGL skips the test instead of failing it.
    if (!lh::platform::X11GlContext::ChooseVisual(Display(), error)) GTEST_SKIP() << error;
    QuarterControl window(system_), software(system_);
    // Relies on the start value of the setting, which leaves OpenGL on.
    system_.CreateWindow(&window, "GL"_ys, true, {0, 0}, {16, 16}, false);
    EXPECT_TRUE(system_.HasOpenGL(&window));
    // Affects the second window, which is created after the change.
    YGpuSettings::enable = 0;
    system_.CreateWindow(&software, "Software"_ys, true, {0, 0}, {16, 16}, false);
    EXPECT_FALSE(system_.HasOpenGL(&software));
    YGpuSettings::ResetToStartValues();
    system_.DestroyWindow(&window);
    system_.DestroyWindow(&software);
}

}  // namespace
