// The process-wide GUI object without a display: its share count, the GUI
// timer's period and tick work, and refreshes asked for from any thread.
// The pointer list source of list controls.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "graphics/windows/YGpuSettings.h"
#include "graphics/windows/YPointerListSource.h"
#include "graphics/windows/YWindows.h"
#include "gui/controls/YControl.h"
#include "tests/support/TempFolder.h"

namespace {

// A control that counts its refreshes and may delete another on its own.
class RefreshCounter : public YControl {
public:
    // Deletes the other control from inside its own refresh, so a tick has to cope with a waiting
    // control vanishing while it works through its requests.
    void Invalidate() override {
        ++refreshes;
        deletes.reset();
    }
    int32_t refreshes = 0;
    // Destroyed by the first Invalidate; left empty, it makes the reset there do nothing.
    std::unique_ptr<YControl> deletes;
};

// The GUI object of a test, with the settings file read from a folder of
// the test's own.
class WindowsModuleTest : public ::testing::Test {
protected:
    // The settings are static and outlive a test, so they are put back before and after each one.
    void SetUp() override { YGpuSettings::ResetToStartValues(); }
    // Drops as many shares as are still held. Tests that never release their own share, and tests
    // that stop half way, rely on this to leave no object to the next one.
    void TearDown() override {
        while (YWindows::Get() != nullptr) YWindows::Release();
        YGpuSettings::ResetToStartValues();
    }
    // A test that wants settings of its own writes them before calling this.
    YWindows* Acquire() { return YWindows::Acquire(SettingsPath()); }
    YString SettingsPath() const { return YString::FromCString(folder_.Join("GPU.xml").c_str()); }
    // The stream is a temporary, so the file is written out and closed when the statement ends,
    // ready for an Acquire on the next line.
    void WriteSettings(const char* text) { std::ofstream(folder_.Join("GPU.xml")) << text; }

    // Destroyed with the fixture, after TearDown has let go of the GUI object.
    lh::test::TempFolder folder_;
};

TEST_F(WindowsModuleTest, TheLastModuleToLetGoDestroysTheSharedObject) {
    YWindows* first = Acquire();
    YWindows* second = Acquire();
    // The second Acquire hands out the same object and only raises the count, so it takes two
    // releases to destroy it.
    EXPECT_EQ(first, second);
    EXPECT_EQ(YWindows::GetRefCount(), 2);
    YWindows::Release();
    EXPECT_EQ(YWindows::Get(), first);
    YWindows::Release();
    EXPECT_EQ(YWindows::Get(), nullptr);
    EXPECT_EQ(YWindows::GetRefCount(), 0);
}

TEST_F(WindowsModuleTest, TimerPeriodComesFromFpsKeptInItsRange) {
    // 1000 / 50 gives 20 ms. Zero and -5 fall back to 40 fps and so to 25 ms, and 5000 is held at
    // 1000 fps, which gives 1 ms.
    const std::pair<const char*, int32_t> cases[] = {
        {"<GPU FPS=\"0\"/>", 25}, {"<GPU FPS=\"50\"/>", 20}, {"<GPU FPS=\"-5\"/>", 25}, {"<GPU FPS=\"5000\"/>", 1}};
    for (const auto& [text, period] : cases) {
        WriteSettings(text);
        YWindows* windows = Acquire();
        EXPECT_EQ(windows->GetTimerPeriod(), period) << text;
        // Lets go of the only share, so the next row gets a new object for its own file.
        YWindows::Release();
    }
}

TEST_F(WindowsModuleTest, TheTickRunsOncePerPeriodWithItsHandlersInOrder) {
    YWindows* windows = Acquire();
    const int32_t period = windows->GetTimerPeriod();
    std::vector<int32_t> order;
    // Declared ahead of the handler because the lambda refers to it; the number is filled in
    // before the first tick can run.
    int32_t second = 0;
    windows->AddTickHandler([&] { order.push_back(1); });
    second = windows->AddTickHandler([&] {
        order.push_back(2);
        windows->RemoveTickHandler(second);  // a handler may leave during the tick
    });
    windows->AddTickHandler([&] { order.push_back(3); });
    const uint64_t start = 1000000;
    EXPECT_TRUE(windows->RunTimerIfDue(start));
    EXPECT_FALSE(windows->RunTimerIfDue(start + period - 1));
    EXPECT_TRUE(windows->RunTimerIfDue(start + period));
    EXPECT_TRUE(windows->RunTimerIfDue(5));  // a clock that went back starts over
    // The first tick runs all three handlers, and the two later ones run 1 and 3. Handler 3 still
    // has its turn in the tick in which 2 removes itself, so the removal must not upset the walk
    // over the handlers.
    EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3, 1, 3, 1, 3}));
    EXPECT_EQ(windows->GetTickCount(), 3);
}

TEST_F(WindowsModuleTest, DeferredRefreshesRunOnceAndNeverForCancelledControls) {
    YWindows* windows = Acquire();
    RefreshCounter a, b;
    auto c = std::make_unique<RefreshCounter>();
    windows->RequestDeferredRefresh(&a);
    windows->RequestDeferredRefresh(&b);
    windows->RequestDeferredRefresh(&a);  // asked twice, refreshed once
    windows->RequestDeferredRefresh(c.get());
    windows->CancelDeferredRefresh(&b);
    // Of the requests for a, b, a and c, the repeat is folded into the first and b is withdrawn,
    // which leaves a and c.
    EXPECT_EQ(windows->GetDeferredRefreshCount(), 2);
    a.deletes = std::move(c);  // a's refresh deletes c, whose turn comes later in the same tick
    windows->OnTimer();
    EXPECT_EQ(a.refreshes, 1);
    EXPECT_EQ(b.refreshes, 0);
    EXPECT_EQ(a.deletes, nullptr);
    // The first tick used up the request, so a second one must leave the count of a at 1.
    windows->OnTimer();
    EXPECT_EQ(a.refreshes, 1);
}

TEST_F(WindowsModuleTest, ControlsDestroyedOnAnyThreadBeforeTheTickAreNotRefreshed) {
    YWindows* windows = Acquire();
    RefreshCounter kept;
    // These two are queued on either side of kept, so its request has to survive the removal of
    // both neighbours.
    auto here = std::make_unique<RefreshCounter>();
    auto elsewhere = std::make_unique<RefreshCounter>();
    windows->RequestDeferredRefresh(here.get());
    windows->RequestDeferredRefresh(&kept);
    windows->RequestDeferredRefresh(elsewhere.get());
    // Nothing cancels the request here: destroying the control has to withdraw it.
    here.reset();
    // Joined at once, so the destructor on the other thread has finished before the count is read.
    std::thread([&] { elsewhere.reset(); }).join();
    EXPECT_EQ(windows->GetDeferredRefreshCount(), 1);
    windows->OnTimer();  // would call into the freed controls
    EXPECT_EQ(kept.refreshes, 1);
    // Without the GUI object a control goes quietly.
    YWindows::Release();
    // The destructor must manage without a GUI object and must not bring one into being.
    auto alone = std::make_unique<RefreshCounter>();
    alone.reset();
    EXPECT_EQ(YWindows::Get(), nullptr);
}

TEST_F(WindowsModuleTest, RefreshesMayBeAskedForFromOtherThreadsDuringTicks) {
    YWindows* windows = Acquire();
    // Sized once and never grown, because the requests hold the addresses of the elements.
    std::vector<RefreshCounter> controls(64);
    std::thread asker([&] {
        for (int32_t round = 0; round < 50; ++round)
            for (RefreshCounter& control : controls) windows->RequestDeferredRefresh(&control);
    });
    for (int32_t i = 0; i < 200; ++i) windows->OnTimer();
    asker.join();
    // Picks up requests made after the last tick of the loop, so each control is refreshed at
    // least once. How ticks and requests interleave is left open, but 50 requests can give no more
    // than 50 refreshes.
    windows->OnTimer();
    for (const RefreshCounter& control : controls) {
        EXPECT_GE(control.refreshes, 1);
        EXPECT_LE(control.refreshes, 50);
    }
}

TEST_F(WindowsModuleTest, TheWindowListKeepsTheOpeningOrder) {
    YWindows* windows = Acquire();
    YControl a, b;
    windows->AddWindow(&a);
    windows->AddWindow(&b);
    // Adding a window again neither moves nor doubles it, so the single removal below takes it out
    // for good.
    windows->AddWindow(&a);
    EXPECT_EQ(windows->GetWindows(), (std::vector<YControl*>{&a, &b}));
    windows->RemoveWindow(&a);
    EXPECT_FALSE(windows->ContainsWindow(&a));
    EXPECT_TRUE(windows->ContainsWindow(&b));
}

// An item that tells when it is destroyed.
class NamedItem : public YListItem {
public:
    // The counter is only pointed to, so it has to outlive the item.
    NamedItem(char name, int32_t* deaths) : name(name), deaths_(deaths) {}
    ~NamedItem() override { ++*deaths_; }
    char name;

private:
    int32_t* deaths_;
};

std::string Names(const YPointerListSource& source) {
    std::string names;
    // The cast is unchecked: the list may hold nothing but NamedItem objects, and no null.
    for (int32_t i = 0; i < source.GetCount(); ++i) names += static_cast<NamedItem*>(source.GetItem(i))->name;
    return names;
}

TEST(PointerListSource, RelocatesOneEntryWithClampedIndexes) {
    struct Case {
        int32_t from, to;
        const char* result;
    };
    // Both indexes are clamped to 0..3, and the target is the place in the list after the entry
    // was taken out. For {-5, 2}, a leaves "bcd" and goes in at 2, giving "bcad"; for {9, 1}, d
    // leaves "abc" and goes in at 1, giving "adbc".
    const Case cases[] = {{0, 99, "bcda"}, {3, 0, "dabc"}, {1, 1, "abcd"}, {-5, 2, "bcad"}, {9, 1, "adbc"}};
    for (const Case& c : cases) {
        // Declared before the source, which destroys its items on the way out and so still writes
        // to the counter.
        int32_t deaths = 0;
        YPointerListSource source;
        for (const char name : std::string("abcd")) source.GetItems()->Append(new NamedItem(name, &deaths));
        EXPECT_TRUE(source.RelocateItem(c.from, c.to));
        EXPECT_EQ(Names(source), c.result) << c.from << " -> " << c.to;
    }
}

TEST(PointerListSource, LooksUpAndOwnsOnlyWhenAskedTo) {
    int32_t deaths = 0;
    NamedItem kept('k', &deaths);
    {
        // Without a list the source acts as an empty one, and relocating still reports success.
        YPointerListSource none(nullptr, true);
        EXPECT_EQ(none.GetCount(), 0);
        EXPECT_EQ(none.IndexOf(&kept), -1);
        EXPECT_TRUE(none.RelocateItem(0, 1));
    }
    YListItemArray shared;
    shared.Append(&kept);
    {
        // The item lives on the stack, so a source told not to own its list must leave it alone.
        YPointerListSource borrowing(&shared, false);
        EXPECT_EQ(borrowing.IndexOf(&kept), 0);
    }
    EXPECT_EQ(deaths, 0);
    {
        YPointerListSource owning;
        owning.GetItems()->Append(new NamedItem('a', &deaths));
        owning.GetItems()->Append(nullptr);
        owning.GetItems()->Append(new NamedItem('b', &deaths));
        // A null entry can be looked up like any other; it is not taken for a missing item.
        EXPECT_EQ(owning.IndexOf(nullptr), 1);
    }
    // Two deaths for three entries: the null one is passed over.
    EXPECT_EQ(deaths, 2);
}

}  // namespace
