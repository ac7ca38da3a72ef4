// The X11 window system against a real X server (Xvfb under ctest).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/errors/YException.h"
#include "graphics/draw/YDrawer.h"
#include "graphics/image/YBitmap.h"
#include "graphics/windows/YX11WindowSystem.h"
#include "gui/controls/YControl.h"

namespace {

using lh::platform::X11Display;

// A window control that paints four coloured quarters through the window
// drawer, as the control framework's paint dispatch would.
class QuarterControl : public YControl {
public:
    explicit QuarterControl(YX11WindowSystem& system) : system_(system) {}

    void PerformPaintDispatch() override {
        YDrawer* drawer = system_.GetWindowDrawer(this);
        const int32_t w = width / 2, h = height / 2;
        YRect quarters[] = {
            {0, 0, w - 1, h - 1}, {w, 0, width - 1, h - 1}, {0, h, w - 1, height - 1}, {w, h, width - 1, height - 1}};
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
    void SetUp() override {
        try {
            system_.Initialize(nullptr);
        } catch (const YException&) {
            GTEST_SKIP() << "no X display: run under xvfb-run";
        }
    }

    X11Display& Display() { return system_.GetDisplay(); }

    // A host's window on the root, mapped, as a plug-in host would give us.
    lh::platform::X11Window MakeHostWindow() {
        auto host = Display().CreateWindow(0, 200, 100, 400, 300);
        Display().Map(host);
        Display().Sync();
        return host;
    }

    YX11WindowSystem system_;
};

TEST_F(X11WindowSystemTest, TopLevelGeometryAndVisibility) {
    QuarterControl window(system_);
    system_.CreateWindow(&window, "Lanternhall"_ys, true, {0, 0}, {50, 50}, false);
    ASSERT_NE(system_.GetNativeHandle(&window), 0u);

    system_.SetRect(&window, {10, 20, 109, 219});
    YRect rect;
    system_.GetRect(rect, &window);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.Width(), 100);
    EXPECT_EQ(rect.Height(), 200);

    EXPECT_FALSE(system_.IsVisible(&window));
    system_.Show(&window);
    EXPECT_TRUE(system_.IsVisible(&window));
    system_.Hide(&window);
    EXPECT_FALSE(system_.IsVisible(&window));
    system_.DestroyWindow(&window);
    EXPECT_EQ(system_.GetNativeHandle(&window), 0u);
}

TEST_F(X11WindowSystemTest, EmbeddedWindowTakesOnlyTheSizeAndSurvivesItsParent) {
    const auto host = MakeHostWindow();
    QuarterControl window(system_);
    system_.CreateWindow(&window, "Editor"_ys, false, {300, 300}, {50, 50}, true);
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

    // The host destroys its window, and with it ours.
    Display().DestroyWindow(host);
    Display().Sync();
    system_.ProcessPendingMessages();
    EXPECT_EQ(system_.GetNativeHandle(&window), 0u);
    EXPECT_FALSE(system_.IsVisible(&window));
    system_.SetRect(&window, {0, 0, 9, 9});
    system_.Show(&window);
    system_.DestroyWindow(&window);
}

TEST_F(X11WindowSystemTest, XErrorsAreNotFatal) {
    const uint64_t before = X11Display::ErrorCount();
    Display().MoveResize(0x7FFFFF0, 0, 0, 10, 10);  // no such window
    Display().Sync();
    EXPECT_GT(X11Display::ErrorCount(), before);
}

TEST_F(X11WindowSystemTest, SoftwarePaintIsWhatTheWindowShows) {
    QuarterControl window(system_);
    window.SetSize(64, 48);
    system_.CreateWindow(&window, "Paint"_ys, true, {0, 0}, {64, 48}, false);
    system_.Show(&window);
    Display().Sync();
    system_.ProcessPendingMessages();  // the first Expose paints the whole window
    ASSERT_GE(window.paints, 1);
    EXPECT_EQ(window.repaintAlls, 1);  // the surface was made once

    system_.InvalidateRect(&window, nullptr);
    system_.UpdateNow(&window);
    Display().Sync();
    std::vector<uint32_t> shown;
    ASSERT_TRUE(Display().GetImage(system_.GetNativeHandle(&window), 0, 0, 64, 48, shown));
    YBitmap painted;
    ASSERT_TRUE(system_.CaptureImage(&window, painted));
    ASSERT_EQ(painted.GetWidth(), 64);
    for (int32_t i = 0; i < 64 * 48; ++i) ASSERT_EQ(shown[size_t(i)], painted.GetPixels()[i] & 0xFFFFFF) << i;
    EXPECT_EQ(shown[0], 0xFF0000u);
    system_.DestroyWindow(&window);
}

TEST_F(X11WindowSystemTest, PendingMessagesAreDrained) {
    QuarterControl window(system_);
    window.SetSize(32, 32);
    system_.CreateWindow(&window, "Drain"_ys, true, {0, 0}, {32, 32}, false);
    system_.Show(&window);
    system_.SetRect(&window, {5, 5, 40, 40});
    Display().Sync();
    EXPECT_GT(system_.ProcessPendingMessages(), 0);
    EXPECT_EQ(Display().Pending(), 0);
    system_.DestroyWindow(&window);
}

TEST_F(X11WindowSystemTest, ShowFromAnotherThreadWaitsForTheGuiThread) {
    QuarterControl window(system_);
    window.SetSize(32, 32);
    system_.CreateWindow(&window, "Worker"_ys, true, {0, 0}, {32, 32}, false);
    std::thread worker([&] { system_.Show(&window); });
    worker.join();
    Display().Sync();
    EXPECT_FALSE(system_.IsVisible(&window));
    EXPECT_TRUE(Display().Wait(0));  // the worker woke the GUI thread's wait
    system_.ProcessPendingMessages();
    EXPECT_TRUE(system_.IsVisible(&window));
    system_.DestroyWindow(&window);
}

TEST_F(X11WindowSystemTest, ModalLoopEndsWithItsResultAndLeavesAQuitForTheOuterLoop) {
    QuarterControl window(system_);
    system_.CreateWindow(&window, "Modal"_ys, true, {0, 0}, {32, 32}, false);
    system_.EndModalLoop(&window, 3);
    system_.EndModalLoop(&window, 5);  // the first result stays
    EXPECT_EQ(system_.RunModalLoop(&window), 3);

    QuarterControl popup(system_);
    system_.CreateWindow(&popup, "Popup"_ys, true, {0, 0}, {32, 32}, false);
    system_.QuitMessageLoop();
    EXPECT_EQ(system_.RunModalLoop(&popup), 0);
    system_.RunMessageLoop();  // returns at once: the quit was left for it
    system_.DestroyWindow(&popup);
    system_.DestroyWindow(&window);
}

}  // namespace
