/*
 * Checks the queue that carries one parameter's automation points and the list that links such
 * queues. A point is a position in samples, counted from the current sample, and a value. The
 * current value is read off the straight line between the first two points at position 0.
 * Advancing moves the points towards and past 0, so a position below 0 has been passed. Reset
 * gives a queue its first two points, and Insert adds later ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <vector>

#include "plugin/parameters/YParameterEventQueue.h"

namespace {

YParameterEventQueue MakeQueue(int32_t p0, double a0, int32_t p1, double a1) {
    YParameterEventQueue q;
    q.Reset({p0, a0}, {p1, a1});
    return q;
}

}  // namespace

// The value is a0 + (a1 - a0) * (0 - p0) / (p1 - p0), held at a0 before the first point and at a1
// after the second. With points at -25 and 75 the ramp is 25 of 100 samples in, which gives 0.25.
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
        {"on a point, falling", 0, 0.75, 32, 0.25, 0.75},
        {"on a point, rising", 0, 0.25, 32, 0.75, 0.25},
        {"a quarter in", -25, 0.0, 75, 1.0, 0.25},
        {"falling", -50, 1.0, 50, 0.0, 0.5},
        {"past the end", -150, 0.0, -50, 1.0, 1.0},
        {"two points at one position", -10, 0.5, -10, 0.9, 0.9},
        {"towards the end of a block not yet known", -100, 0.0, kEnd, 1.0, 100.0 / (double(kEnd) + 100.0)},
    };
    for (const Case& c : cases) {
        const double v = MakeQueue(c.p0, c.a0, c.p1, c.a1).CurrentValue();
        // Two points at one position would divide zero by zero. The later point's value is
        // expected there, and a NaN would be named as such by this check.
        EXPECT_TRUE(std::isfinite(v)) << c.name;
        EXPECT_NEAR(v, c.expected, 1e-12) << c.name;
    }
}

// A ramp read on its start point, as every piece a point ends reads it:
// the bits of the law's steps with the start at 0 (D the end's position,
// T = min(D, -0.0), the product of a zero), signed zeros and values out of
// range or not finite included.
TEST(ParameterEventQueue, TheLawOnItsStartPointKeepsTheBitsOfItsSteps) {
    // With the start at 0, an end at or before 0 returns a1 as it is, without a clamp. Otherwise t
    // is -0.0, and the product is a signed zero, or NaN where a1 - a0 is not finite. From a0 =
    // -0.0 the sum stays -0.0 for a1 = 0.25 but becomes +0.0 for a1 = -0.5, so a shortcut that
    // just returned a0 would differ.
    const auto steps = [](int32_t p1, double a0, double a1) {
        const double d = double(p1) - 0.0;
        if (d <= 0.0) {
            return a1;
        }
        const double t = std::min(d, -0.0);
        const double moved = t == 0.0 ? t * (a1 - a0) : t * (a1 - a0) / d;
        return std::clamp(a0 + moved, 0.0, 1.0);
    };
    // The comparison uses bits because == takes -0.0 and 0.0 as equal and a NaN as unequal to
    // itself.
    const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    const double values[] = {-0.0, 0.0, 0.25, 1.0, 1.5, -0.5, NAN, INFINITY, -INFINITY};
    for (const int32_t p1 : {0, -3, 1, 32, YParameterEventQueue::kEndOfBlock}) {
        for (const double a0 : values) {
            for (const double a1 : values) {
                const double v = YParameterEventQueue::ValueBetween({0, a0}, {p1, a1});
                EXPECT_EQ(bits(v), bits(steps(p1, a0, a1))) << p1 << " " << a0 << " " << a1;
            }
        }
    }
}

TEST(ParameterEventQueue, TheListRelinksNodes) {
    YParameterEventQueue nodes[3];
    YParameterEventList list;
    for (int32_t i = 0; i < 3; ++i) {
        nodes[i].index = i;
        list.Append(&nodes[i]);
    }
    // Moving node 1 to the front turns the order 0, 1, 2 into 1, 0, 2, which the pops below
    // confirm. Find goes by a node's index field and not by its place in the list, and an empty
    // list pops null.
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

TEST(ParameterEventQueue, AdvancingKeepsTheRampFromTheLastPassedPoint) {
    constexpr int32_t kEnd = YParameterEventQueue::kEndOfBlock;
    // n is the number of samples to advance. Every position drops by n, including one at kEnd, and
    // points before the last passed one fall away. Moving 25 past points at 0, 10, 20 and 30
    // leaves 20 and 30 at -5 and 5. Two points remain even when all are passed, so the value can
    // still be read, and finished then turns true, also when the last point lands exactly on 0.
    struct Case {
        const char* name;
        std::vector<YParameterEventQueue::Point> points;
        int32_t n;
        std::vector<YParameterEventQueue::Point> expected;
        bool finished;
    };
    const Case cases[] = {
        {"inside the first ramp", {{0, 0.0}, {100, 1.0}, {200, 0.0}}, 25, {{-25, 0.0}, {75, 1.0}, {175, 0.0}}, false},
        {"onto the second point", {{0, 0.0}, {100, 1.0}, {200, 0.0}}, 100, {{0, 1.0}, {100, 0.0}}, false},
        {"past two points", {{0, 0.0}, {10, 1.0}, {20, 0.5}, {30, 0.25}}, 25, {{-5, 0.5}, {5, 0.25}}, false},
        {"past every point", {{0, 0.0}, {10, 1.0}, {20, 0.5}, {30, 0.25}}, 40, {{-20, 0.5}, {-10, 0.25}}, true},
        {"a two-point ramp ends", {{-50, 0.2}, {50, 0.8}}, 50, {{-100, 0.2}, {0, 0.8}}, true},
        {"a point not begun", {{5, 0.2}, {10, 0.8}}, 3, {{2, 0.2}, {7, 0.8}}, false},
        {"no samples moved on a point", {{0, 0.3}, {40, 0.6}}, 0, {{0, 0.3}, {40, 0.6}}, false},
        {"a newer point at a point's position",
         {{0, 0.0}, {10, 1.0}, {10, 0.5}, {30, 0.25}},
         10,
         {{0, 0.5}, {20, 0.25}},
         false},
        {"towards the end of a block not yet known",
         {{0, 0.2}, {kEnd, 0.8}},
         64,
         {{-64, 0.2}, {kEnd - 64, 0.8}},
         false},
    };
    for (const Case& c : cases) {
        YParameterEventQueue q;
        q.Reset(c.points[0], c.points[1]);
        // Reset has already taken the first two points, so the inserts begin with the third.
        for (size_t i = 2; i < c.points.size(); ++i) {
            q.Insert(c.points[i].position, c.points[i].value);
        }
        // The sub-blocks' one-pass step answers as the three separate
        // calls and leaves the queue where they do.
        YParameterEventQueue stepped = q;
        EXPECT_EQ(q.Advance(c.n), c.finished) << c.name;
        ASSERT_EQ(q.Count(), int32_t(c.expected.size())) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(q.At(i).position, c.expected[i].position) << c.name << " " << i;
            EXPECT_EQ(q.At(i).value, c.expected[i].value) << c.name << " " << i;
        }
        double value = -1.0;
        int32_t next = -1;
        // Step moves the queue, hands back the value after the move and gives the next position,
        // or -1 once the ramp is finished. It must agree with Advance, CurrentValue and
        // NextPosition on the other copy.
        EXPECT_EQ(stepped.Step(c.n, value, next), c.finished) << c.name;
        EXPECT_EQ(value, q.CurrentValue()) << c.name;
        EXPECT_EQ(next, c.finished ? -1 : q.NextPosition()) << c.name;
        ASSERT_EQ(stepped.Count(), q.Count()) << c.name;
        for (int32_t i = 0; i < q.Count(); ++i) {
            EXPECT_EQ(stepped.At(i).position, q.At(i).position) << c.name << " " << i;
        }
    }
}

// Passed points stay stored until the array fills: then they make room, and
// the ramp reads the same points at the same positions as before.
TEST(ParameterEventQueue, PassedPointsMakeRoomWhenTheArrayFills) {
    constexpr int32_t kPoints = YParameterEventQueue::kPointCount;
    YParameterEventQueue q;
    // The points lie on one line, position / 1000, so the expected value after 105 samples is
    // simply 0.105.
    q.Reset({0, 0.0}, {10, 0.01});
    for (int32_t i = 2; i < kPoints; ++i) {
        q.Insert(i * 10, i / 100.0);
    }
    ASSERT_EQ(q.Count(), kPoints);
    EXPECT_FALSE(q.Advance(105));  // passes the points at 0 to 100
    // Eleven points are passed, but the one at 100 stays as the start of the ramp towards 110, so
    // ten are gone from the count.
    ASSERT_EQ(q.Count(), kPoints - 10);
    EXPECT_EQ(q.At(0).position, -5);
    EXPECT_EQ(q.At(1).position, 5);
    EXPECT_NEAR(q.CurrentValue(), 0.105, 1e-12);
    for (int32_t i = kPoints; i < kPoints + 20; ++i) {
        // Positions count from the current sample, so the 105 samples already advanced are
        // subtracted to keep the new points on the old grid.
        q.Insert(i * 10 - 105, i / 100.0);
    }
    // Ten points found room; the rest replaced the last one.
    ASSERT_EQ(q.Count(), kPoints);
    EXPECT_EQ(q.At(0).position, -5);
    // Twenty inserts meet ten free places. The last ten each overwrite the final point, so the
    // newest point ends the queue while the points before it, and the ramp being read, stay.
    EXPECT_EQ(q.At(kPoints - 1).position, (kPoints + 19) * 10 - 105);
    EXPECT_EQ(q.LastValue(), (kPoints + 19) / 100.0);
    for (int32_t i = 1; i < kPoints; ++i) {
        EXPECT_LT(q.At(i - 1).position, q.At(i).position) << i;
    }
    EXPECT_NEAR(q.CurrentValue(), 0.105, 1e-12);
}
