#pragma once
// The driver of the host interface's 100 ms tick (closing quiet gestures,
// reporting latency changes, handing on what blocks left for the GUI side).
// The interface wants a GUI-thread timer, which a Linux host does not give
// a plug-in: so the host's idle calls (the editor's idle) drive the tick on
// the host's GUI thread while they come, at most once a period, and a
// thread of our own ticks every period while they do not (no editor open,
// or a host that gives no idle time). Periods are read on the interface's
// clock (ClockMilliseconds); our own thread's wait is the system's.
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/concurrency/YCriticalSection.h"
#include "core/concurrency/YThread.h"
#include "platform/Locks.h"
#include "plugin/core/YAudioPluginInterface.h"

class YHostTick {
public:
    static constexpr uint32_t kPeriodMs = YAudioPluginInterface::kTimerPeriodMs;
    // Our own thread stays quiet while the host's idle came this recently.
    static constexpr uint32_t kIdleHoldMs = 2 * kPeriodMs + kPeriodMs / 2;

    // afterTick (with context) runs on the ticking thread after each tick:
    // the adapter's own periodic work.
    explicit YHostTick(YAudioPluginInterface& host, void (*afterTick)(void*) = nullptr, void* context = nullptr)
        : host_(host), afterTick_(afterTick), context_(context) {}
    YHostTick(const YHostTick&) = delete;
    YHostTick& operator=(const YHostTick&) = delete;
    ~YHostTick() { Stop(); }

    // Starts our own ticking thread (nothing when it runs).
    // set-up thread; allocates
    void Start();
    // Stops it and waits for a tick under way. Before the interface's
    // plug-in goes. set-up thread; may wait for a tick
    void Stop();
    bool IsRunning() const { return thread_ != nullptr; }

    // The host's idle time on its GUI thread: ticks when a period has
    // passed since the last tick, and holds our own thread off.
    // GUI thread; allocates (what the tick does)
    void OnHostIdle();

    // Runs a host's set-up call with no tick under way: our own thread
    // stands in for a GUI thread, which hosts do not run beside their
    // set-up calls, and the tick reads what a set-up writes. set-up
    // thread; may wait for a tick
    template <class Call>
    void HoldTicksFor(Call&& call) {
        YScopedLock hold(tickLock_);
        call();
    }

    // Ticks run so far, by either road. Any thread
    uint64_t GetTickCount() const { return ticks_.load(std::memory_order_acquire); }

private:
    // Runs OnTimer when force or a period has passed since the last tick;
    // one tick at a time.
    void Tick(bool force);
    int32_t RunOwnThread();

    YAudioPluginInterface& host_;
    void (*afterTick_)(void*);
    void* context_;
    YCriticalSection tickLock_;
    uint32_t lastTick_ = 0;  // under tickLock_
    bool ticked_ = false;    // under tickLock_
    std::atomic<uint32_t> lastIdle_{0};
    std::atomic<bool> idleSeen_{false};
    std::atomic<uint64_t> ticks_{0};
    std::atomic<bool> stop_{false};
    lh::platform::Semaphore wake_{0, 1};
    std::unique_ptr<YThread> thread_;
};
