/*
 * Checks how an envelope of points is filled, sorted, repaired, thinned, scaled and copied, and
 * how its change counter moves with edits. Most tests fill an envelope from a short list, run one
 * operation, then compare positions, flags or the counter, often exactly. No envelope is shared
 * between tests, so they can run in whatever order. Where points are hard to tell apart by x,
 * their y serves as a label.
 */
#include "dsp/envelope/YEnvelope.h"

#include "core/errors/YException.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

struct PointSpec {
    double x, y;
    uint8_t flags = YEnvelopePoint::kDefaultFlags;
};

// Points keep the order listed, even when x runs backwards; the sort and update tests depend on
// that. Freeing first lets a test fill the same envelope twice.
void Fill(YEnvelope& e, const std::vector<PointSpec>& points) {
    e.FreePoints();
    for (const PointSpec& s : points) {
        YEnvelopePoint p(s.x, s.y, 0);
        p.Flags = s.flags;
        e.AddPoint(p);
    }
}

std::vector<double> Xs(const YEnvelope& e) {
    std::vector<double> xs;
    for (int32_t i = 0; i < e.GetPointCount(); ++i) xs.push_back(e.Point(i).x);
    return xs;
}

TEST(YEnvelope, NewEnvelopeHasTheDefaults) {
    YEnvelope e;
    EXPECT_EQ(e.GetPointCount(), 0);
    EXPECT_EQ(e.MinX, 0);
    EXPECT_EQ(e.MaxX, 1);
    EXPECT_EQ(e.MinY, 0);
    EXPECT_EQ(e.MaxY, 1);
    EXPECT_EQ(e.Assignable, 1);
    EXPECT_EQ(e.OwnerFlags, 0x0A);
    EXPECT_NE(e.ChangeCounter, -1) << "a draw of 0xFFFFFFFF becomes 0";
}

// An envelope with a reserve is rebuilt within it (freed, added to, copied
// into, thinned, set to a line) without allocating; beyond the reserve it
// allocates as before and keeps every point.
TEST(YEnvelope, ReservedEnvelopeRebuildsWithoutAllocating) {
    constexpr int32_t kReserve = 24;
    YEnvelope source;
    for (int32_t i = 0; i < kReserve; ++i) source.AddPoint(YEnvelopePoint(i / double(kReserve), 0.5, 0));
    YEnvelope e;
    e.ReservePoints(kReserve);
    EXPECT_EQ(e.GetReservedPoints(), kReserve);
    for (int32_t round = 0; round < 3; ++round) {
        // A new counter each round makes the first round count too, so no warm-up allocation is
        // forgiven.
        lh::test::AllocationCounter counter;
        e.FreePoints();
        // All 24 points are identical, so the next call has duplicates to drop.
        for (int32_t i = 0; i < kReserve; ++i) e.AddPoint(YEnvelopePoint(0.5, 0.5, 0));
        e.RemoveDuplicatePoints();
        e.CopyFrom(source);
        e.RemovePoint(3, false, true);
        e.SetLine(0, 1);
        EXPECT_EQ(counter.Count(), 0) << "round " << round;
    }
    for (int32_t i = 0; i < 2 * kReserve; ++i) e.AddPoint(YEnvelopePoint(0.25, 0.25, 0));
    // SetLine left 2 points, and 48 more make 50, past the reserve of 24. Index 26 checked below
    // lies beyond the reserve too.
    EXPECT_EQ(e.GetPointCount(), 2 + 2 * kReserve);
    EXPECT_EQ(e.Point(2 + kReserve).x, 0.25);
}

TEST(YEnvelope, SetLineMakesTwoFixedEndsAndAdvancesTwice) {
    YEnvelope e;
    // A range end other than 1 shows that the line runs to MaxX and not to a constant.
    e.MaxX = 2;
    e.ChangeCounter = 7;
    e.SetLine(0.2, 0.8);
    ASSERT_EQ(e.GetPointCount(), 2);
    EXPECT_EQ(e.Point(0).x, 0);
    EXPECT_EQ(e.Point(0).y, 0.2);
    EXPECT_EQ(e.Point(1).x, 2);
    EXPECT_EQ(e.Point(1).y, 0.8);
    EXPECT_EQ(e.Point(0).Flags, 0x8D);
    EXPECT_EQ(e.Point(1).Flags, 0x8D);
    EXPECT_EQ(e.ChangeCounter, 9);
    EXPECT_EQ(e.ModulatedPoints[1].x, 2) << "the modulated copies mirror the points";
}

// The version must step without signed overflow: the largest value wraps to
// the smallest, which the next step takes to 0.
TEST(YEnvelope, ChangeCounterSteps) {
    // The negative cases all go to 0 instead of one up: -5 gives 0, not -4. Going from -2 to 0
    // also keeps the counter from landing on -1.
    const struct {
        int32_t from, to;
    } cases[] = {{-5, 0}, {-2, 0}, {-1, 0}, {0, 1}, {7, 8}, {INT_MAX, INT_MIN}, {INT_MIN, 0}};
    for (const auto& c : cases) EXPECT_EQ(YEnvelope::NextChangeCounter(c.from), c.to) << c.from;
}

TEST(YEnvelope, SortKeepsOrderWithinToleranceUnlessOnlyTheSecondIsAnEnd) {
    constexpr uint8_t kEnd = YEnvelopePoint::kDefaultFlags | YEnvelopePoint::kFixed | YEnvelopePoint::kUndeletable;
    const struct {
        uint8_t first, second;
        bool swapped;
    } cases[] = {
        {YEnvelopePoint::kDefaultFlags, YEnvelopePoint::kDefaultFlags, false},
        {YEnvelopePoint::kDefaultFlags, kEnd, true},
        {kEnd, kEnd, false},
        {kEnd, YEnvelopePoint::kDefaultFlags, false},
    };
    for (const auto& c : cases) {
        YEnvelope e;
        // The last two points differ by 1e-13 in x, with the larger one first. A strict sort would
        // swap them; here they count as equal and keep their order, unless the second alone is an
        // end. The point at 0.9 has to move from first to last in each case.
        Fill(e, {{0.9, 0}, {0.5000000000001, 1, c.first}, {0.5, 2, c.second}});
        e.SortPoints();
        EXPECT_EQ(e.Point(0).y, c.swapped ? 2 : 1) << int(c.first) << " " << int(c.second);
        EXPECT_EQ(e.Point(2).y, 0);
    }
}

TEST(YEnvelope, SortOfManyPointsIsStable) {
    YEnvelope e;
    std::vector<PointSpec> points;
    // 37 and 50 share no factor, so the 600 points fall on 50 positions, 12 on each. Since y is
    // the insertion number, a stable sort must leave y rising wherever x is equal.
    for (int i = 0; i < 600; ++i) points.push_back({double((i * 37) % 50) / 50, double(i)});
    Fill(e, points);
    e.SortPoints();
    for (int32_t i = 1; i < e.GetPointCount(); ++i) {
        const YEnvelopePoint &a = e.Point(i - 1), &b = e.Point(i);
        ASSERT_TRUE(a.x < b.x || (a.x == b.x && a.y < b.y)) << i;
    }
}

TEST(YEnvelope, UpdatePushesFreePointsAndSparesLockedOnes) {
    YEnvelope e;
    // The second point lies before its predecessor. Being free, it is the one that moves, from 0.1
    // up to 0.3.
    Fill(e, {{0.3, 0.5}, {0.1, 1.5}});
    e.Update();
    EXPECT_EQ(Xs(e), (std::vector<double>{0.3, 0.3}));
    EXPECT_EQ(e.Point(0).y, 0.5);
    EXPECT_EQ(e.Point(1).y, 1) << "y is clamped to the range";

    // A locked point may not move, so the one before it gives way and ends 1e-10 to its left.
    Fill(e, {{0.3, 0.5}, {0.1, 0.7, YEnvelopePoint::kDefaultFlags | YEnvelopePoint::kLocked}});
    e.Update();
    EXPECT_EQ(Xs(e), (std::vector<double>{0.1 - 1e-10, 0.1}));
}

TEST(YEnvelope, PinnedPointsOutOfOrderAreSorted) {
    YEnvelope e;
    const uint8_t fixed = YEnvelopePoint::kDefaultFlags | YEnvelopePoint::kFixed;
    Fill(e, {{0.8, 0, fixed}, {0.5, 0.5}, {0.2, 1, fixed}});
    e.Update();
    // The free point is pushed just left of the pinned point at 0.2, and the
    // sort puts the pinned point at 0.8 last.
    const std::vector<double> xs = Xs(e);
    EXPECT_NEAR(xs[0], 0.2, 2e-10);
    EXPECT_NEAR(xs[1], 0.2, 2e-10);
    EXPECT_EQ(xs[2], 0.8);
}

TEST(YEnvelope, RemovalRules) {
    YEnvelope e;
    e.SetLine(0, 1);
    // Valid indices are 0 and 1 here, so both calls miss by one. The count check after them shows
    // that a refused removal changes nothing.
    EXPECT_THROW(e.RemovePoint(-1, false, true), YException);
    EXPECT_THROW(e.RemovePoint(2, false, true), YException);
    EXPECT_EQ(e.GetPointCount(), 2);
    YEnvelopePoint middle(0.5, 0.5, 0);
    middle.Flags |= YEnvelopePoint::kSelected;
    e.AddPoint(middle);
    // This selects the ends as well, so the removal meets three selected points and takes only the
    // middle one. The ends stay selected.
    e.SelectAll();
    e.RemoveSelectedPoints();
    EXPECT_EQ(e.GetPointCount(), 2) << "fixed ends stay";
    EXPECT_EQ(e.CountSelectedPoints(), 2);

    // The three middle points differ by at most 5e-11 in y and count as one, leaving 3 of 5.
    Fill(e, {{0, 0}, {0.5, 0.5}, {0.5, 0.5 + 5e-11}, {0.5, 0.5}, {1, 1}});
    e.RemoveDuplicatePoints();
    EXPECT_EQ(e.GetPointCount(), 3);
}

// The result is the last point at or before x: 0.2 gives 0 and 0.5 gives 1. Before the first point
// it is -1, and from the last point on it is the point count, 3, which is not a valid index. An
// empty envelope gives 0 by the same rule.
TEST(YEnvelope, FindPointIndex) {
    YEnvelope e;
    Fill(e, {{0, 0}, {0.5, 0}, {1, 0}});
    const struct {
        double x;
        int32_t index;
    } cases[] = {{-0.1, -1}, {0.2, 0}, {0.5, 1}, {1, 3}, {2, 3}};
    for (const auto& c : cases) EXPECT_EQ(e.FindPointIndex(c.x), c.index) << c.x;
    YEnvelope empty;
    EXPECT_EQ(empty.FindPointIndex(0.5), 0);
}

TEST(YEnvelope, FitY) {
    YEnvelope e;
    Fill(e, {{0, 0.2}, {1, 0.4}});
    e.FitY(false);
    EXPECT_NEAR(e.Point(0).y, 0, 1e-15);
    EXPECT_NEAR(e.Point(1).y, 1, 1e-15);
    // A flat envelope has no height to stretch to the range, so its points stay at 0.3.
    Fill(e, {{0, 0.3}, {1, 0.3}});
    e.FitY(false);
    EXPECT_EQ(e.Point(1).y, 0.3);
}

TEST(YEnvelope, ScaleAndOffsetMoveRangesOnRequest) {
    YEnvelope e;
    e.SetLine(0, 1);
    const int32_t before = e.ChangeCounter;
    // The true flag takes the range along, so MaxX becomes 2. The false flag below moves the
    // points alone: the end goes to x = 2 + 1 = 3 and y = 1 + 0.5 = 1.5, outside the range.
    e.ScaleX(2, true);
    e.Offset(1, 0.5, false);
    EXPECT_EQ(e.MaxX, 2);
    EXPECT_EQ(e.MaxY, 1);
    EXPECT_EQ(e.Point(1).x, 3);
    EXPECT_EQ(e.Point(1).y, 1.5);
    EXPECT_EQ(e.ChangeCounter, YEnvelope::NextChangeCounter(YEnvelope::NextChangeCounter(before)));
}

TEST(YEnvelope, CopyFromCopiesPointsAndResetsOwnerBits) {
    YEnvelope a;
    a.MaxY = 4;
    a.SetLine(1, 3);
    a.Assignable = 0;
    a.OwnerFlags = 0x05;
    YEnvelope b;
    // The result 0xF4 mixes both sides: the upper four bits are those of b, bit 2 comes from a's
    // 0x05, and bit 0 ends clear although both had it set.
    b.OwnerFlags = 0xF1;
    b.CopyFrom(a);
    ASSERT_EQ(b.GetPointCount(), 2);
    EXPECT_NE(&b.Point(0), &a.Point(0));
    EXPECT_EQ(b.Point(1).y, 3);
    EXPECT_EQ(b.MaxY, 4);
    EXPECT_EQ(b.Assignable, 1);
    EXPECT_EQ(b.OwnerFlags, 0xF4);
}

TEST(YEnvelopePoint, ResetAndCopyShape) {
    YEnvelopePoint p(0.1, 0.2, 0.5);
    p.Flags = 0xFF;
    p.Type = 9;
    p.SmoothX1 = 0.3;
    p.ResetShape();
    // Only bit 0x40 is cleared; the other flags and the position outlast a shape reset.
    EXPECT_EQ(p.Flags, 0xBF);
    EXPECT_EQ(p.Type, 1);
    EXPECT_EQ(p.c, 0);
    EXPECT_EQ(p.SmoothX1, 0);
    EXPECT_EQ(p.x, 0.1);

    YEnvelopePoint q;
    // The target keeps its own kFixed and gains kLockSides, but the selection of the source does
    // not come along.
    q.Flags = YEnvelopePoint::kFixed;
    YEnvelopePoint shape;
    shape.Type = 7;
    shape.SmoothingType = 1;
    shape.Flags = YEnvelopePoint::kLockSides | YEnvelopePoint::kSelected;
    q.CopyShape(shape);
    EXPECT_EQ(q.Type, 7);
    EXPECT_EQ(q.SmoothingType, 1);
    EXPECT_EQ(q.Flags, YEnvelopePoint::kFixed | YEnvelopePoint::kLockSides);
}

}  // namespace
