#include <gtest/gtest.h>

#include <cmath>

#include "plugin/parameters/YParameterEventQueue.h"

namespace {

YParameterEventQueue MakeQueue(int32_t p0, double a0, int32_t p1, double a1) {
    YParameterEventQueue q;
    q.count = 2;
    q.points[0] = {p0, a0};
    q.points[1] = {p1, a1};
    return q;
}

}  // namespace

TEST(ParameterEventQueue, TheLaw) {
    constexpr int32_t kEnd = YParameterEventQueue::kEndOfBlock;
    struct Case {
        const char* name;
        int32_t p0;
        double a0;
        int32_t p1;
        double a1;
        double expected;
    };
    const Case cases[] = {
        {"not begun", 5, 0.2, 10, 0.8, 0.2},
        {"at the start", 0, 0.0, 100, 1.0, 0.0},
        {"a quarter in", -25, 0.0, 75, 1.0, 0.25},
        {"falling", -50, 1.0, 50, 0.0, 0.5},
        {"past the end", -150, 0.0, -50, 1.0, 1.0},
        {"two points at one position", -10, 0.5, -10, 0.9, 0.9},
        {"towards the end of a block not yet known", -100, 0.0, kEnd, 1.0, 100.0 / (double(kEnd) + 100.0)},
    };
    for (const Case& c : cases) {
        const double v = MakeQueue(c.p0, c.a0, c.p1, c.a1).CurrentValue();
        EXPECT_TRUE(std::isfinite(v)) << c.name;
        EXPECT_NEAR(v, c.expected, 1e-12) << c.name;
    }
}

TEST(ParameterEventQueue, TheListRelinksNodes) {
    YParameterEventQueue nodes[3];
    YParameterEventList list;
    for (int32_t i = 0; i < 3; ++i) {
        nodes[i].index = i;
        list.Append(&nodes[i]);
    }
    list.Unlink(&nodes[1]);
    list.PushFront(&nodes[1]);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.Head(), &nodes[1]);
    EXPECT_EQ(list.Find(2), &nodes[2]);
    EXPECT_EQ(list.Find(7), nullptr);
    EXPECT_EQ(list.PopFront(), &nodes[1]);
    EXPECT_EQ(list.PopFront(), &nodes[0]);
    EXPECT_EQ(list.PopFront(), &nodes[2]);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.PopFront(), nullptr);
}
