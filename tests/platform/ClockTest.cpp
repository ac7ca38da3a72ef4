#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace lh::platform {
namespace {

struct Interval {
    uint32_t start;
    uint32_t now;
    uint32_t expected;
};

TEST(ClockTest, IntervalsAcrossTheWrapAreExact) {
    const Interval cases[] = {
        {1000, 2001, 1001},
        {0xFFFFFF00u, 0x00000064u, 0x164},  // 256 ms before the wrap, 100 after
        {0xFFFFFFFFu, 0u, 1},
        {5, 5, 0},
    };
    for (const Interval& c : cases)
        EXPECT_EQ(MillisecondsBetween(c.start, c.now), c.expected) << c.start << " -> " << c.now;
}

TEST(ClockTest, ClocksAdvanceTogether) {
    const uint64_t startUs = Microseconds();
    const uint32_t startMs = Milliseconds();
    uint64_t nowUs = startUs;
    while (nowUs - startUs < 20000) nowUs = Microseconds();
    const uint32_t elapsedMs = MillisecondsBetween(startMs, Milliseconds());
    // The two clocks read the same source; allow for the reads in between.
    EXPECT_GE(elapsedMs, 19u);
    EXPECT_LE(elapsedMs, (Microseconds() - startUs) / 1000 + 1);
}

}  // namespace
}  // namespace lh::platform
