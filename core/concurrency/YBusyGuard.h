#pragma once
// A re-entrancy guard: a 32-bit flag taken by compare-and-swap, 0 to 1 on
// entry, and given back on every way out (an exception included). A call that
// finds the flag taken does not wait; it answers with its fallback at once,
// which ends cycles of objects that call each other.
#include <atomic>
#include <cstdint>

class YBusyGuard {
public:
    // Any thread; allocates nothing; never waits.
    // met: callers that find the flag held may add bits to it (only while
    // it is held) after writing what they leave to the holder; the holder
    // then gives it back by an exchange, which takes in every such mark and
    // what its caller wrote before, and sets *met when there was any, for a
    // look after the release.
    explicit YBusyGuard(std::atomic<int32_t>& flag, bool* met = nullptr) : flag_(flag), met_(met) {
        int32_t idle = 0;
        taken_ = flag_.compare_exchange_strong(idle, 1);
    }
    ~YBusyGuard() {
        if (taken_ && met_ != nullptr) {
            *met_ = flag_.exchange(0, std::memory_order_acq_rel) != 1;
        } else if (taken_) {
            // Only the holder moves the flag from 1, so a plain store gives
            // it back (a release: what the holder wrote is seen by the next).
            flag_.store(0, std::memory_order_release);
        }
    }
    YBusyGuard(const YBusyGuard&) = delete;
    YBusyGuard& operator=(const YBusyGuard&) = delete;
    // False when another call holds the flag.
    bool Taken() const { return taken_; }

private:
    std::atomic<int32_t>& flag_;
    bool* met_;
    bool taken_ = false;
};
