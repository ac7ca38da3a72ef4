#pragma once
// How long a test waits at most for another thread to reach a point (a
// build to land, a load to reach its hold), or lets a helper thread hold a
// lock its work must not wait for: far past what any passing run takes,
// however loaded the machine (a whole suite beside busy cores, sanitizer
// builds), so that only a fault reaches it. A wait that would hang the run
// ends there instead, and fails. Nothing is ever timed against it.
#include <chrono>
#include <cstdint>
#include <thread>

namespace lh::test {

inline constexpr std::chrono::seconds kPatience{120};

// Set when made; passed once kPatience has gone by.
class Deadline {
public:
    Deadline() : until_(std::chrono::steady_clock::now() + kPatience) {}
    bool Passed() const { return std::chrono::steady_clock::now() >= until_; }

private:
    std::chrono::steady_clock::time_point until_;
};

// Waits until done() holds, for kPatience at most; done()'s last answer.
// Yields at first (the other thread is mostly a step away), then sleeps,
// so that a long hold costs no core.
template <class Done>
bool WaitUntil(Done&& done) {
    const Deadline deadline;
    for (int32_t polls = 0; !done(); ++polls) {
        if (deadline.Passed()) return done();
        if (polls < 1000) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

}  // namespace lh::test
