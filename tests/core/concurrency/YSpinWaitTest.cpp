/*
 * Counts how often SpinUntil calls its check before it succeeds or gives up, and checks that
 * YSpinWait returns once two atomics differ.
 */
#include "core/concurrency/YSpinWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(SpinUntil, StopsAtTheFirstSuccessfulCheck) {
    int checks = 0;
    EXPECT_TRUE(SpinUntil([&checks] { return ++checks == 1; }, false));
    EXPECT_EQ(checks, 1);
    checks = 0;
    // Check 300 lies past the first 64 and within the next 256, so success is noticed inside a
    // later batch too.
    EXPECT_TRUE(SpinUntil([&checks] { return ++checks == 300; }, false));
    EXPECT_EQ(checks, 300);
}

// The schedule: 64 + 256 + 256 checks, then one yield and a last check, or
// 256 more checks when asked to keep spinning.
TEST(SpinUntil, GivesUpAfterItsSchedule) {
    struct Case {
        bool keepSpinning;
        int checks;
    };
    // The totals are 577 checks without keepSpinning and 832 with it.
    for (const Case& c : {Case{false, 64 + 256 + 256 + 1}, Case{true, 64 + 256 + 256 + 256}}) {
        int checks = 0;
        EXPECT_FALSE(SpinUntil(
            [&checks] {
                ++checks;
                return false;
            },
            c.keepSpinning));
        EXPECT_EQ(checks, c.checks) << c.keepSpinning;
    }
}

TEST(YSpinWait, ReturnsOnceTheValuesDiffer) {
    std::atomic<int32_t> watched{5};
    std::atomic<int32_t> reference{5};
    std::thread writer([&watched] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        watched.store(6);
    });
    // The loop compares again after each Wait, so the test does not rely on one call outlasting
    // the writer's 5 ms sleep.
    YSpinWait wait(watched, reference);
    while (watched.load() == reference.load()) wait.Wait(false);
    writer.join();
    reference.store(1);
    wait.Wait(true);  // already different: returns at the first check
    EXPECT_EQ(watched.load(), 6);
}

}  // namespace
