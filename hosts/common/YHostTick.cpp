#include "hosts/common/YHostTick.h"

#include "core/errors/YException.h"
#include "platform/Clock.h"

namespace platform = lh::platform;

void YHostTick::Start() {
    if (thread_ != nullptr) {
        return;
    }
    stop_.store(false, std::memory_order_release);
    thread_ = std::make_unique<YThread>([this] { return RunOwnThread(); });
    thread_->Start();
}

void YHostTick::Stop() {
    if (thread_ == nullptr) {
        return;
    }
    stop_.store(true, std::memory_order_release);
    wake_.Release();
    // The thread's destructor waits for its end.
    thread_.reset();
    // A wake-up the thread did not take would cut the next run's first wait.
    wake_.Wait(0);
}

void YHostTick::OnHostIdle() {
    lastIdle_.store(host_.ClockMilliseconds(), std::memory_order_release);
    idleSeen_.store(true, std::memory_order_release);
    Tick(false);
}

void YHostTick::Tick(bool force) {
    YScopedLock hold(tickLock_);
    const uint32_t now = host_.ClockMilliseconds();
    if (!force && ticked_ && platform::MillisecondsBetween(lastTick_, now) < kPeriodMs) {
        return;
    }
    lastTick_ = now;
    ticked_ = true;
    GuardedCall("YAudioPluginInterface::OnTimer", [&] { host_.OnTimer(); });
    if (afterTick_ != nullptr) {
        GuardedCall("YHostTick::afterTick", [&] { afterTick_(context_); });
    }
    ticks_.fetch_add(1, std::memory_order_acq_rel);
}

int32_t YHostTick::RunOwnThread() {
    while (!stop_.load(std::memory_order_acquire)) {
        if (wake_.Wait(kPeriodMs)) {
            continue;  // asked to stop
        }
        // The last idle time first, then the clock: the clock read after it
        // is never behind it, so an idle call landing between the two reads
        // never looks 2^32 ms old, and a gap of any length up to the
        // clock's whole range reads as it is.
        const bool seen = idleSeen_.load(std::memory_order_acquire);
        const uint32_t lastIdle = lastIdle_.load(std::memory_order_acquire);
        const bool idling = seen && platform::MillisecondsBetween(lastIdle, host_.ClockMilliseconds()) < kIdleHoldMs;
        if (!idling) {
            Tick(true);
        }
    }
    return 0;
}
