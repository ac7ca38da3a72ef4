/*
 * Keeps one shared, reference-counted GUI object for the process and runs its periodic work.
 * Acquire and Release create and delete it, and CreateWindowSystem then attaches the platform
 * side. The window system's pump calls RunTimerIfDue, which leads to OnTimer: tick handlers first,
 * then the controls queued by RequestDeferredRefresh. The GUI lock guards the object's lifetime,
 * the window lock covers a whole tick, and lock_ covers just the two refresh lists.
 */
#include "graphics/windows/YWindows.h"

#include <algorithm>

#include "core/errors/YException.h"
#include "graphics/opengl/YDrawerOpenGL.h"
#include "graphics/windows/YGpuSettings.h"
#include "graphics/windows/YWindowRules.h"
#include "graphics/windows/YX11WindowSystem.h"
#include "gui/controls/YControl.h"
#include "platform/FloatingPoint.h"

namespace {

// Guards the share count with the making and destruction of the object.
YCriticalSection& GuiLock() {
    static YCriticalSection lock;
    return lock;
}

YWindows* gTheWindows = nullptr;
int32_t gRefCount = 0;

// Every control's destructor, on any thread: a refresh it asked for must
// not reach it after it is gone. The GUI lock keeps the object alive while
// its lists are searched.
void DropRefreshesOf(YControl* control) {
    YScopedLock hold(GuiLock());
    if (gTheWindows != nullptr) gTheWindows->CancelDeferredRefresh(control);
}

}  // namespace

YWindows* YWindows::Acquire(const YString& settingsPath) {
    YScopedLock hold(GuiLock());
    if (gTheWindows == nullptr) gTheWindows = new YWindows(settingsPath);
    ++gRefCount;
    return gTheWindows;
}

void YWindows::Release() {
    YScopedLock hold(GuiLock());
    // The null test comes first, so a surplus Release returns without taking the count below zero.
    if (gTheWindows == nullptr || --gRefCount > 0) return;
    delete gTheWindows;
    gTheWindows = nullptr;
    gRefCount = 0;
}

YWindows* YWindows::Get() {
    YScopedLock hold(GuiLock());
    return gTheWindows;
}

int32_t YWindows::GetRefCount() {
    YScopedLock hold(GuiLock());
    return gRefCount;
}

YCriticalSection& YWindows::GetWindowLock() {
    static YCriticalSection lock;
    return lock;
}

YWindows::YWindows(const YString& settingsPath) {
    // The settings must be loaded before the period is worked out, since YGpuSettings::fps comes
    // from them: 40 ticks per second give 1000 / 40 = 25 ms.
    LoadGpuSettings(settingsPath.IsEmpty() ? GetGpuSettingsPath() : settingsPath);
    periodMs_ = TimerPeriodFromFps(YGpuSettings::fps);
    YControl::SetDestructionHook(DropRefreshesOf);
}

YWindows::~YWindows() {
    // The hook goes first, so control destructors no longer reach this object. The window system
    // then releases its windows' contexts before the global OpenGL state goes.
    YControl::SetDestructionHook(nullptr);
    ownedWindowSystem_.reset();
    windowSystem_ = nullptr;
    YDrawerOpenGL::ReleaseGlobalContext();
}

void YWindows::CreateWindowSystem(YWindowSystem* system) {
    if (windowSystem_ != nullptr) return;
    if (system == nullptr) {
        if (ownedWindowSystem_ == nullptr) ownedWindowSystem_ = std::make_unique<YX11WindowSystem>();
        system = ownedWindowSystem_.get();
    }
    windowSystem_ = system;
    try {
        system->Initialize(this);
    } catch (const YException&) {
        // The next start tries again from scratch.
        windowSystem_ = nullptr;
        if (system == ownedWindowSystem_.get()) ownedWindowSystem_.reset();
        throw;
    }
}

void YWindows::AddWindow(YControl* window) {
    if (!ContainsWindow(window)) windows_.push_back(window);
}

void YWindows::RemoveWindow(YControl* window) { std::erase(windows_, window); }

bool YWindows::ContainsWindow(const YControl* window) const {
    return std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

int32_t YWindows::AddTickHandler(std::function<void()> handler) {
    tickHandlers_.emplace_back(nextHandlerId_, std::move(handler));
    // Ids count up from 1 and are not reused, so a stale id removes nothing.
    return nextHandlerId_++;
}

void YWindows::RemoveTickHandler(int32_t id) {
    std::erase_if(tickHandlers_, [id](const auto& entry) { return entry.first == id; });
}

bool YWindows::RunTimerIfDue(uint64_t nowMs) {
    // A clock that went back starts the period over.
    if (ticked_ && nowMs >= lastTickMs_ && nowMs - lastTickMs_ < static_cast<uint64_t>(periodMs_)) return false;
    ticked_ = true;
    // Stored before the tick, so a message pump run from inside a handler does not start another
    // tick until a further period has passed. Missed periods are not made up: at 25 ms, a last
    // tick at 1000 and a call at 1100 give one tick, and the next is due at 1125.
    lastTickMs_ = nowMs;
    OnTimer();
    return true;
}

void YWindows::OnTimer() {
    if (IsWarningBoxOpen()) return;
    GuardedCall("YWindows::OnTimer", [&] {
        YScopedLock hold(GetWindowLock());
        lh::platform::SetDenormalsAreZero(true);
        lh::platform::SetFlushToZero(true);
        ++ticks_;
        // By id, so a handler that removes itself or another is safe.
        std::vector<int32_t> ids;
        // Handlers added during the tick are not in this list and first run on the next one.
        ids.reserve(tickHandlers_.size());
        for (const auto& entry : tickHandlers_) ids.push_back(entry.first);
        for (const int32_t id : ids) {
            auto found = std::find_if(tickHandlers_.begin(), tickHandlers_.end(),
                                      [id](const auto& entry) { return entry.first == id; });
            if (found != tickHandlers_.end()) {
                // The copy keeps the function object alive if the handler removes its own entry
                // while it runs.
                auto handler = found->second;
                handler();
            }
        }
        RunDeferredRefreshes();
    });
}

void YWindows::RequestDeferredRefresh(YControl* control) {
    YScopedLock hold(lock_);
    if (std::find(deferredRefresh_.begin(), deferredRefresh_.end(), control) == deferredRefresh_.end())
        deferredRefresh_.push_back(control);
}

// Entries of the running tick are nulled, not erased, so the index that RunDeferredRefreshes holds
// still points at the right entry.
void YWindows::CancelDeferredRefresh(YControl* control) {
    YScopedLock hold(lock_);
    std::erase(deferredRefresh_, control);
    // A refresh of the running tick may delete a control further on.
    std::replace(refreshing_.begin(), refreshing_.end(), control, static_cast<YControl*>(nullptr));
}

int32_t YWindows::GetDeferredRefreshCount() {
    YScopedLock hold(lock_);
    return static_cast<int32_t>(deferredRefresh_.size());
}

void YWindows::RunDeferredRefreshes() {
    {
        YScopedLock hold(lock_);
        refreshing_.clear();
        // After the swap, a control that asks again while it is refreshed lands in the emptied
        // list and waits for the next tick, so this loop ends.
        refreshing_.swap(deferredRefresh_);
    }
    // Each control is taken under the lock and refreshed outside it.
    for (size_t i = 0;; ++i) {
        YControl* control = nullptr;
        {
            YScopedLock hold(lock_);
            if (i >= refreshing_.size()) {
                refreshing_.clear();
                return;
            }
            control = refreshing_[i];
        }
        if (control != nullptr) control->Invalidate();
    }
}
