#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "core/concurrency/YRWLock.h"
#include "dsp/modulation/YEnvelopeParameterSet.h"
#include "tests/plugin/parameters/TestText.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Patience.h"
#include "tests/support/WaitCounter.h"

using lh::test::Narrow;
using lh::test::Text;

namespace {

// A curve of four points over x 0..1, y -1..1: fixed ends, an undeletable
// second point and a locked third, as editors mark them.
struct CurveRig {
    explicit CurveRig(bool acm = true) {
        envelope.MinY = -1.0;
        envelope.MaxY = 1.0;
        const double xs[] = {0.0, 0.25, 0.5, 0.75, 1.0}, ys[] = {0.0, 1.0, 0.5, -1.0, 0.0};
        for (int32_t i = 0; i < 5; ++i) envelope.AddPoint(YEnvelopePoint(xs[i], ys[i], 0.0));
        envelope.Point(0).Flags |= YEnvelopePoint::kFixed;
        envelope.Point(4).Flags |= YEnvelopePoint::kFixed;
        envelope.Point(1).Flags |= YEnvelopePoint::kUndeletable;
        envelope.Point(3).Flags |= YEnvelopePoint::kLocked;
        envelope.Lock = &lock;
        set.Attach(envelope, 90000, false, acm);
        set.CopyToInline();
    }
    int32_t Index(int32_t point, int32_t component) const { return point * 4 + component; }
    YRWLock lock;
    YEnvelope envelope;
    YEnvelopeParameterSet set;
};

}  // namespace

// Four items per point for the first 32 points, named by point number and
// component, tagged with the set's tag.
TEST(CurvePointParameters, ItemsAreNamedByPointAndComponent) {
    CurveRig rig;
    ASSERT_EQ(rig.set.GetItemCount(), 128);
    const std::pair<int32_t, const char*> names[] = {{0, "Point 1 X"},
                                                     {1, "Point 1 Y"},
                                                     {2, "Point 1 curvature"},
                                                     {7, "Point 2 smoothness"},
                                                     {127, "Point 32 smoothness"}};
    for (const auto& [index, name] : names) {
        EXPECT_EQ(Narrow(rig.set.Item(index)->GetName(false)), name);
        EXPECT_EQ(Narrow(rig.set.GetItemName(index)), name);
        EXPECT_EQ(rig.set.Item(index)->GetOptionValue(), 90000);
        EXPECT_EQ(rig.set.Item(index)->GetIndex(), index);
    }
}

// A component written from a position: x within its neighbours, y over the
// curve's range, curvature -1..1, smoothness on both sides; the marks of a
// point keep what they protect. Automation writes the copy only, the quiet
// set the point and then the copy.
TEST(CurvePointParameters, ComponentsAreWrittenWithinTheirLimits) {
    struct Case {
        const char* what;
        int32_t point, component;
        double v;
        double x, y, c, smooth;  // of the point written, after
    };
    const Case cases[] = {
        {"x", 2, 0, 0.4, 0.4, 0.5, 0.0, 0.0},
        {"x held right of its left neighbour", 2, 0, 0.0, 0.25 + 1e-10, 0.5, 0.0, 0.0},
        {"x held left of its right neighbour", 2, 0, 1.0, 0.75 - 1e-10, 0.5, 0.0, 0.0},
        {"a fixed end keeps its x", 0, 0, 0.5, 0.0, 0.0, 0.0, 0.0},
        {"y", 2, 1, 0.25, 0.5, -0.5, 0.0, 0.0},
        {"an undeletable point keeps its y", 1, 1, 0.0, 0.25, 1.0, 0.0, 0.0},
        {"an undeletable point moves its x", 1, 0, 0.3, 0.3, 1.0, 0.0, 0.0},
        {"curvature", 2, 2, 0.25, 0.5, 0.5, -0.5, 0.0},
        {"smoothness", 2, 3, 0.3, 0.5, 0.5, 0.0, 0.3},
        {"a locked point keeps everything", 3, 1, 1.0, 0.75, -1.0, 0.0, 0.0},
        {"a locked point keeps its curvature", 3, 2, 1.0, 0.75, -1.0, 0.0, 0.0},
    };
    for (const bool automated : {true, false}) {
        for (const Case& c : cases) {
            CurveRig rig;
            const YEnvelopePoint before = rig.envelope.Point(c.point);
            const int32_t counter = rig.envelope.ChangeCounter;
            const int32_t index = rig.Index(c.point, c.component);
            if (automated) {
                rig.set.SetInlineValue(index, c.v);
            } else {
                EXPECT_TRUE(rig.set.SetPointValue(index, c.v));
            }
            const YEnvelopePoint& copy = rig.envelope.ModulatedPoints[c.point];
            EXPECT_NEAR(copy.x, c.x, 1e-15) << c.what << (automated ? " (automated)" : "");
            EXPECT_DOUBLE_EQ(copy.y, c.y) << c.what;
            EXPECT_DOUBLE_EQ(copy.c, c.c) << c.what;
            EXPECT_DOUBLE_EQ(copy.SmoothX1, c.smooth) << c.what;
            EXPECT_DOUBLE_EQ(copy.SmoothX2, c.smooth) << c.what;
            EXPECT_NE(rig.envelope.ChangeCounter, counter) << c.what << ": the compile must see the change";
            const YEnvelopePoint& point = rig.envelope.Point(c.point);
            if (automated) {
                EXPECT_EQ(point.x, before.x) << c.what << ": automation leaves the point itself";
                EXPECT_EQ(point.y, before.y) << c.what;
            } else {
                EXPECT_NEAR(point.x, c.x, 1e-15) << c.what;
                EXPECT_DOUBLE_EQ(point.y, c.y) << c.what;
            }
            // Read back as positions.
            const double read = automated ? rig.set.GetInlineValue(index) : rig.set.GetPointValue(index);
            const double want[] = {c.x, (c.y + 1.0) / 2.0, c.c * 0.5 + 0.5, c.smooth};
            EXPECT_NEAR(read, want[c.component], 1e-9) << c.what;
        }
    }
}

// Texts: positions as percentages, the curvature as its raw -1..1; typed
// numbers are percentages (a comma reads as the decimal point); a point
// that does not exist reads 0 and shows nothing.
TEST(CurvePointParameters, TextsAndTypedValues) {
    CurveRig rig;
    rig.set.SetPointValue(rig.Index(2, 2), 0.25);  // curvature -0.5
    const struct {
        int32_t index;
        const char* text;
    } shown[] = {{rig.Index(1, 0), "25.0%"},
                 {rig.Index(1, 1), "100.0%"},
                 {rig.Index(2, 2), "-50.0%"},
                 {rig.Index(2, 3), "0.00%"},
                 {rig.Index(7, 0), ""}};
    for (const auto& s : shown) EXPECT_EQ(Narrow(rig.set.Item(s.index)->GetValueText()), s.text) << s.index;
    EXPECT_EQ(Narrow(rig.set.FormatValue(2, 0.25)), "-50.0%");
    EXPECT_EQ(Narrow(rig.set.FormatValue(1, 0.25)), "25.0%");
    const struct {
        int32_t index;
        const char* typed;
        double position;
    } typed[] = {{2, "-50", 0.25}, {2, "100", 1.0}, {0, "25", 0.25}, {1, "25,5", 0.255}, {3, "150", 1.5}};
    for (const auto& t : typed) {
        EXPECT_NEAR(rig.set.Item(t.index)->ParseToNormalized(Text(t.typed)), t.position, 1e-12) << t.typed;
    }
    EXPECT_EQ(rig.set.GetPointValue(rig.Index(9, 1)), 0.0);
    const YEnvelopePoint untouched = rig.envelope.ModulatedPoints[9];
    rig.set.SetInlineValue(rig.Index(9, 1), 0.9);
    EXPECT_EQ(rig.envelope.ModulatedPoints[9].y, untouched.y) << "no point, nothing written";
    EXPECT_EQ(Narrow(rig.set.GetValueText(-1)), "");
}

// Items exist while the curve is assignable or the configuration asks.
TEST(CurvePointParameters, ItemsFollowAssignability) {
    CurveRig rig(false);
    EXPECT_EQ(rig.set.GetItemCount(), 128) << "a new curve is assignable";
    rig.envelope.Assignable = 0;
    EXPECT_TRUE(rig.set.UpdateItems(true)) << "acm keeps them";
    EXPECT_EQ(rig.set.GetItemCount(), 128);
    EXPECT_TRUE(rig.set.UpdateItems(false)) << "dropped";
    EXPECT_EQ(rig.set.GetItemCount(), 0);
    EXPECT_FALSE(rig.set.UpdateItems(false));
    EXPECT_FALSE(rig.set.SetPointValue(0, 0.5)) << "no items: nothing written";
    EXPECT_EQ(rig.set.GetInlineValue(5), 0.0);
    EXPECT_FALSE(rig.set.IsAnyItemLinked([](const YParameterItem*) { return true; }));
    rig.envelope.Assignable = 1;
    EXPECT_TRUE(rig.set.UpdateItems(false));
    EXPECT_TRUE(rig.set.IsAnyItemLinked([&](const YParameterItem* item) { return item == rig.set.Item(77); }));
    EXPECT_FALSE(rig.set.IsAnyItemLinked([](const YParameterItem*) { return false; }));
}

// An automated write while another thread holds the curve (a compile, an
// editor) neither waits nor allocates: the position is kept and written at
// the tick; a render is asked for either way.
TEST(CurvePointParameters, AutomationNeverWaitsForTheCurve) {
    CurveRig rig;
    std::atomic<uint8_t> pending{0};
    rig.set.SetRenderRequest(&pending, 4);
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        rig.lock.Lock(true, true, false);
        held = true;
        // Let go after the tests' patience at the latest, so a write that
        // waits fails rather than hangs.
        lh::test::WaitUntil([&] { return release.load(); });
        rig.lock.Unlock(true);
    });
    while (!held) std::this_thread::yield();
    YEnvelopePointItem& item = *rig.set.Item(rig.Index(2, 1));
    {
        lh::test::AllocationCounter counter;
        lh::test::WaitCounter waits;
        item.SetNormalized(0.25);
        EXPECT_TRUE(item.WriteModulated(0.9));
        EXPECT_EQ(waits.Count(), 0) << "may wait for the curve";
        EXPECT_EQ(counter.Count(), 0);
    }
    EXPECT_EQ(pending.load(), 4);
    EXPECT_EQ(rig.envelope.ModulatedPoints[2].y, 0.5) << "left for the tick";
    release = true;
    holder.join();
    EXPECT_TRUE(rig.set.ApplyHeld());
    EXPECT_DOUBLE_EQ(rig.envelope.ModulatedPoints[2].y, 0.8) << "the later write wins";
    EXPECT_EQ(rig.envelope.Point(2).y, 0.5) << "the point itself stays";
    EXPECT_FALSE(rig.set.ApplyHeld()) << "nothing held twice";
    // With the curve free the write lands at once.
    item.SetNormalized(0.0);
    EXPECT_DOUBLE_EQ(rig.envelope.ModulatedPoints[2].y, -1.0);
    EXPECT_FALSE(item.WriteModulated(0.0)) << "no change";
}

// A write the tick was left (the curve was busy) is older than a write that
// lands once the curve is free, automated or the editor's: the tick must
// not put the older one back.
TEST(CurvePointParameters, AWriteThatLandsSupersedesOneLeftForTheTick) {
    for (const bool editor : {false, true}) {
        CurveRig rig;
        YEnvelopePointItem& item = *rig.set.Item(rig.Index(2, 1));
        ASSERT_TRUE(rig.lock.Lock(true, true, false));
        std::thread automation([&] { item.SetNormalized(0.25); });  // y -0.5, left for the tick
        automation.join();
        rig.lock.Unlock(true);
        EXPECT_EQ(rig.envelope.ModulatedPoints[2].y, 0.5);
        if (editor) {
            EXPECT_TRUE(item.TakeQuiet(1.0));
        } else {
            item.SetNormalized(1.0);
        }
        EXPECT_DOUBLE_EQ(rig.envelope.ModulatedPoints[2].y, 1.0);
        rig.set.ApplyHeld();
        EXPECT_DOUBLE_EQ(rig.envelope.ModulatedPoints[2].y, 1.0)
            << "the tick wrote back an older position" << (editor ? " over the editor's" : "");
        EXPECT_DOUBLE_EQ(item.GetNormalized(), 1.0);
    }
}

// Positions from outside 0..1 (a host, a link's sum) keep every component
// within the curve's rectangle and its own range, first and last points
// included; a position that is no number writes nothing.
TEST(CurvePointParameters, PositionsOutsideTheRangeKeepPointsInside) {
    struct Case {
        int32_t point, component;
        double v;
        double want;  // the component afterwards
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0, 0, -0.5, 0.0},  {2, 0, 1.5, 1.0},   {1, 0, 7.0, 0.75 - 1e-10}, {0, 0, nan, 0.25},
        {1, 1, 1.5, 1.0},   {1, 1, -2.0, -1.0}, {1, 1, nan, 0.5},          {1, 2, 3.0, 1.0},
        {1, 2, -1.0, -1.0}, {1, 3, 2.0, 1.0},   {1, 3, -1.0, 0.0},         {1, 3, nan, 0.0},
    };
    for (const bool automated : {true, false}) {
        for (const Case& c : cases) {
            YEnvelope envelope;
            envelope.MinY = -1.0;
            envelope.FreePoints();
            for (const double x : {0.25, 0.5, 0.75}) envelope.AddPoint(YEnvelopePoint(x, 0.5, 0.0));
            for (int32_t i = 0; i < 3; ++i) envelope.Point(i).Flags = 0;
            YEnvelopeParameterSet set;
            set.Attach(envelope, 90000, false, true);
            set.CopyToInline();
            const int32_t index = c.point * 4 + c.component;
            if (automated) {
                set.SetInlineValue(index, c.v);
            } else {
                set.SetPointValue(index, c.v);
            }
            const YEnvelopePoint& p = automated ? envelope.ModulatedPoints[c.point] : envelope.Point(c.point);
            const double got[] = {p.x, p.y, p.c, p.SmoothX1};
            EXPECT_NEAR(got[c.component], c.want, 1e-12) << "point " << c.point << " component " << c.component
                                                         << " at " << c.v << (automated ? " (automated)" : "");
        }
    }
}

// A host reads a point item's value (its display, its automation lane) while
// the audio thread automates the point: no race (tsan), every read a
// position some write gave, and neither side waits or allocates.
TEST(CurvePointParameters, ReadingWhileAutomatingIsNoRace) {
    CurveRig rig;
    YEnvelopePointItem& item = *rig.set.Item(rig.Index(2, 1));
    std::atomic<bool> done{false};
    std::thread automation([&] {
        for (int32_t i = 0; i < 20000; ++i) item.SetNormalized((i & 1) != 0 ? 0.25 : 0.75);
        done.store(true);
    });
    int32_t strange = 0;
    while (!done.load()) {
        const double v = item.GetNormalized();
        strange += v != 0.25 && v != 0.75 ? 1 : 0;
    }
    automation.join();
    EXPECT_EQ(strange, 0);
    lh::test::AllocationCounter counter;
    EXPECT_TRUE(item.WriteModulated(0.5));
    EXPECT_DOUBLE_EQ(item.GetNormalized(), 0.5);
    EXPECT_EQ(counter.Count(), 0) << "reading on the audio thread allocates";
}

// A modulator that stands beyond the range (or gives no number) changes the
// point once at most: the next block's same position is no change, so the
// render and the change events are not owed again every block.
TEST(CurvePointParameters, AHeldPositionOutsideTheRangeIsNoChangeTwice) {
    struct Case {
        int32_t component;
        double v;
        bool first;  // whether the first write changes the point
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {1, 1.5, true},   {1, -0.5, true}, {2, 7.0, true},  {2, -3.0, true}, {3, 2.0, true},
        {3, -1.0, false}, {1, nan, false}, {2, nan, false}, {3, nan, false},
    };
    for (const Case& c : cases) {
        CurveRig rig;
        YEnvelopePointItem& item = *rig.set.Item(rig.Index(2, c.component));
        EXPECT_EQ(item.WriteModulated(c.v), c.first) << "component " << c.component << " at " << c.v;
        EXPECT_FALSE(item.WriteModulated(c.v)) << "component " << c.component << " at " << c.v << ", again";
    }
}
