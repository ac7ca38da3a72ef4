#pragma once
// Waiting on the processor for a short hand-over between threads, backing
// off in steps before giving the time slice away.
#include <atomic>
#include <cstdint>

#include "platform/Thread.h"

// Runs the back-off schedule, checking done() before each pause: 64 checks
// back to back, 256 after one spin-wait hint each, 256 after four hints;
// then either one yield of the time slice (keepSpinning false) or 256 more
// checks after sixteen hints each. True as soon as a check succeeds.
template <typename Done>
bool SpinUntil(Done&& done, bool keepSpinning) {
    constexpr int kRound = 256;
    for (int i = 0; i < 64; ++i) {
        if (done()) return true;
    }
    auto round = [&done](int hints) {
        for (int i = 0; i < kRound; ++i) {
            for (int h = 0; h < hints; ++h) lh::platform::CpuPause();
            if (done()) return true;
        }
        return false;
    };
    if (round(1) || round(4)) return true;
    if (!keepSpinning) {
        lh::platform::YieldThread();
        return done();
    }
    return round(16);
}

// Waits until done(): the back-off schedule over and over, yielding the time
// slice between schedules and, after the first eight, sleeping a
// millisecond between them, for a wait that may last as long as another
// thread's job.
template <typename Done>
void WaitUntil(Done&& done) {
    constexpr int kSpinRounds = 8;
    constexpr uint32_t kSleepMilliseconds = 1;
    for (int round = 0; !done(); ++round) {
        if (SpinUntil(done, false)) return;
        if (round >= kSpinRounds) lh::platform::SleepMilliseconds(kSleepMilliseconds);
    }
}

// Watches a value that another thread changes, until it differs from a
// reference value. Wait returns when they differ or its schedule ends; the
// caller re-tests its own condition and waits again as long as it wants.
class YSpinWait {
public:
    YSpinWait(const std::atomic<int32_t>& watched, const std::atomic<int32_t>& reference)
        : watched_(&watched), reference_(&reference) {}

    void Wait(bool keepSpinning) {
        SpinUntil(
            [this] { return watched_->load(std::memory_order_acquire) != reference_->load(std::memory_order_acquire); },
            keepSpinning);
    }

private:
    const std::atomic<int32_t>* watched_;
    const std::atomic<int32_t>* reference_;
};
