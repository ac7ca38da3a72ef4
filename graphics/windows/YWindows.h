#pragma once
// The process-wide GUI object that every plug-in module of the process
// shares: it owns the window system, the list of open windows, the GUI
// timer with its tick work, and the controls waiting for a refresh from
// other threads. The first Acquire makes it (reading "GPU.xml" first), the
// last Release destroys it together with the process's OpenGL state.
//
// There is no timer thread or hidden window: the window system's
// ProcessPendingMessages, which the host drives, runs the tick whenever a
// timer period has passed.
//
// GUI thread, except Acquire and Release (any thread, under the GUI lock)
// and RequestDeferredRefresh / CancelDeferredRefresh (any thread).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/concurrency/YCriticalSection.h"
#include "core/strings/YString.h"

class YControl;
class YWindowSystem;

class YWindows {
public:
    // Raises the share of the process's object, making it first; its
    // construction reads the GUI settings file at settingsPath (the
    // vendor's per-user "GPU.xml" when empty).
    static YWindows* Acquire(const YString& settingsPath = YString());
    // Lowers the share; the last release destroys the object.
    static void Release();
    // The object while any module holds a share, else null.
    static YWindows* Get();
    static int32_t GetRefCount();
    // Held for a whole tick and by the window system while it dispatches.
    static YCriticalSection& GetWindowLock();

    // Uses system (not owned), or a window system of our own when null;
    // runs its Initialize. Nothing when one is set already. A failing
    // Initialize leaves none set and passes its YException on.
    void CreateWindowSystem(YWindowSystem* system);
    YWindowSystem* GetWindowSystem() const { return windowSystem_; }

    // The open window controls in the order they opened.
    void AddWindow(YControl* window);
    void RemoveWindow(YControl* window);
    bool ContainsWindow(const YControl* window) const;
    const std::vector<YControl*>& GetWindows() const { return windows_; }

    // Work run by every tick, in the order added; the id removes it.
    int32_t AddTickHandler(std::function<void()> handler);
    void RemoveTickHandler(int32_t id);
    // Milliseconds between ticks, from "FPS" kept in 1..1000.
    int32_t GetTimerPeriod() const { return periodMs_; }
    // Runs the tick when a period has passed since the last one; true when
    // it ran. Called by the window system's message pump.
    bool RunTimerIfDue(uint64_t nowMs);
    // The tick: handlers, then the deferred refreshes. Does nothing while a
    // warning box is open; never throws.
    void OnTimer();
    int64_t GetTickCount() const { return ticks_; }

    // Any thread: the control is refreshed (Invalidate) on the next tick,
    // once however often it was asked.
    void RequestDeferredRefresh(YControl* control);
    // Any thread, also during a tick: the control is not refreshed any more
    // (its destructor calls this while the object lives).
    void CancelDeferredRefresh(YControl* control);
    // Controls waiting for the next tick's refresh.
    int32_t GetDeferredRefreshCount();

    // -1 while no modal dialog runs; dialogs save and restore it.
    int32_t modalState = -1;
    // Window sizes are rounded up to a multiple of this when above 1.
    int32_t sizeGranularity = 1;

private:
    explicit YWindows(const YString& settingsPath);
    ~YWindows();
    void RunDeferredRefreshes();

    YWindowSystem* windowSystem_ = nullptr;
    std::unique_ptr<YWindowSystem> ownedWindowSystem_;
    std::vector<YControl*> windows_;
    std::vector<std::pair<int32_t, std::function<void()>>> tickHandlers_;
    int32_t nextHandlerId_ = 1;
    int32_t periodMs_ = 25;
    uint64_t lastTickMs_ = 0;
    bool ticked_ = false;
    int64_t ticks_ = 0;
    // Guards both refresh lists: appends come from any thread.
    YCriticalSection lock_;
    std::vector<YControl*> deferredRefresh_;
    std::vector<YControl*> refreshing_;  // the tick's own list, drained in order
};
