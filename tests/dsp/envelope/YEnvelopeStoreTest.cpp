/*
 * Checks how a YEnvelope is written to and read from an XML node. One method, Store, does both,
 * and the context's flags choose the direction; StoreInto and LoadFrom wrap the two cases. A plain
 * line takes a short form, a single ENVPRESET code, while other envelopes get a Point child for
 * each point. Most tests build a node by hand or by storing, load it into a fresh envelope and
 * compare the points, ranges and version.
 */
#include "core/errors/YException.h"
#include "dsp/envelope/YEnvelope.h"
#include "plugin/parameters/YStoreContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

void StoreInto(YEnvelope& e, YXmlNode& node) {
    YStoreContext context{YStoreContext::kStoring, &node};
    e.Store(context);
}

void LoadFrom(YEnvelope& e, YXmlNode& node) {
    // Without kStoring in the flags, Store reads the node instead of writing it.
    YStoreContext context{0, &node};
    e.Store(context);
}

bool Has(YXmlNode& node, const char* key) { return node.HasAttribute(YHashedString(YString::FromCString(key))); }

// GetAttribute takes no key: it returns the attribute that the HasAttribute call inside Has has
// just found. Has must therefore come directly before it.
YVariant& Get(YXmlNode& node, const char* key) {
    EXPECT_TRUE(Has(node, key)) << key;
    return node.GetAttribute();
}

void Set(YXmlNode& node, const char* key, const YVariant& value) {
    node.SetAttribute(YHashedString(YString::FromCString(key)), value);
}

YVariant Text(const char* text) { return YVariant::FromString(YString::FromCString(text)); }

// A "Point" child with the given attributes.
YXmlNode& AddPoint(YXmlNode& node, std::initializer_list<std::pair<const char*, YVariant>> attributes) {
    YXmlNode& point = *node.AddSubItem("Point"_ys);
    for (const auto& [key, value] : attributes) Set(point, key, value);
    return point;
}

// Loads one point element and returns what it gave.
YEnvelopePoint LoadPoint(std::initializer_list<std::pair<const char*, YVariant>> attributes) {
    YXmlNode node("Env"_ys);
    AddPoint(node, attributes);
    YEnvelope e;
    LoadFrom(e, node);
    EXPECT_EQ(e.GetPointCount(), 1);
    // EXPECT_EQ does not stop the test, so a wrong count falls back to a default point instead of
    // indexing a point that may not exist.
    return e.GetPointCount() == 1 ? e.Point(0) : YEnvelopePoint();
}

TEST(YEnvelopeStore, StraightLineStoresTheShortForm) {
    YEnvelope e;
    e.SetLine(0, 1);
    YXmlNode node("Env"_ys);
    StoreInto(e, node);
    EXPECT_EQ(node.GetAttributeCount(), 1);
    EXPECT_EQ(Get(node, "ENVPRESET").ToInt(), 8);
    EXPECT_EQ(node.GetChildCount(), 0);

    // The code names the ends of the range, not levels. Loaded into x 0..3 and y -1..1, the same
    // node gives a line from (0, -1) to (3, 1).
    YEnvelope wide;
    wide.MinY = -1;
    wide.MaxX = 3;
    LoadFrom(wide, node);
    ASSERT_EQ(wide.GetPointCount(), 2);
    EXPECT_EQ(wide.Point(0).x, 0);
    EXPECT_EQ(wide.Point(0).y, -1);
    EXPECT_EQ(wide.Point(1).x, 3);
    EXPECT_EQ(wide.Point(1).y, 1);
}

TEST(YEnvelopeStore, ShortFormCodes) {
    // In these cases the code is start + 4 * end, with 0 for the bottom, 1 for the middle and 2
    // for the top of the range 0..2. So 8 runs from 0 to 2, and 10 = 2 + 4 * 2 stays at 2. A start
    // of 3, as in code 3, acts like 1.
    const struct {
        int32_t code;
        double start, end;
    } cases[] = {{0, 0, 0}, {2, 2, 0}, {5, 1, 1}, {3, 1, 0}, {1, 1, 0}, {8, 0, 2}, {10, 2, 2}};
    for (const auto& c : cases) {
        YXmlNode node("Env"_ys);
        Set(node, "ENVPRESET", YVariant::FromInt(c.code));
        YEnvelope e;
        e.MaxY = 2;
        // Set beforehand to show that loading the short form puts the mode back to 0.
        e.DrawingMode = 1;
        LoadFrom(e, node);
        ASSERT_EQ(e.GetPointCount(), 2);
        EXPECT_EQ(e.Point(0).y, c.start) << c.code;
        EXPECT_EQ(e.Point(1).y, c.end) << c.code;
        EXPECT_EQ(e.DrawingMode, 0);
    }
}

TEST(YEnvelopeStore, LongFormWhenTheLineIsNotPlain) {
    // Each envelope departs from the plain line in one respect, and the short form has no room for
    // either: a drawing mode of 1, or a curvature of 0.3 on the first point.
    YEnvelope drawn, curved;
    drawn.SetLine(0, 1);
    drawn.DrawingMode = 1;
    curved.SetLine(0, 1);
    curved.Point(0).c = 0.3;
    for (YEnvelope* e : {&drawn, &curved}) {
        YXmlNode node("Env"_ys);
        StoreInto(*e, node);
        EXPECT_FALSE(Has(node, "ENVPRESET"));
        EXPECT_EQ(node.GetChildCount(), 2);
        YEnvelope back;
        LoadFrom(back, node);
        EXPECT_EQ(back.GetPointCount(), 2);
        EXPECT_EQ(back.Point(0).c, e->Point(0).c);
        EXPECT_EQ(back.DrawingMode, e->DrawingMode);
    }
}

TEST(YEnvelopeStore, PointKeys) {
    YEnvelope e;
    e.AddPoint(YEnvelopePoint(0, 0, 0));
    // One point object is reused for three additions, changing c and Type between them. The
    // default type depends on c, 2 for a curved point and 1 for a straight one, and the key is
    // written only when the type differs from that.
    YEnvelopePoint point(0.5, 0.25, 0.3);
    point.Type = 2;
    e.AddPoint(point);
    point.c = 0;
    e.AddPoint(point);
    point.c = 0.3;
    point.Type = 1;
    e.AddPoint(point);
    YXmlNode node("Env"_ys);
    StoreInto(e, node);
    YXmlNode* p = node.GetFirstChild();
    EXPECT_EQ(p->GetAttributeCount(), 1) << "a default point at the origin stores only its flags";
    // Only the low byte of FlagsB holds the point's flags, so the rest is masked off.
    EXPECT_EQ(Get(*p, "FlagsB").ToInt() & 0xFF, 0x8C);
    p = p->GetNextSibling();
    EXPECT_FALSE(Has(*p, "Type")) << "type 2 is the default of a curved point";
    p = p->GetNextSibling();
    // The names count from 1, so type 2 is written as "Mode 3" and type 1 as "Mode 2".
    EXPECT_EQ(Get(*p, "Type").AsString(), "Mode 3"_ys);
    p = p->GetNextSibling();
    EXPECT_EQ(Get(*p, "Type").AsString(), "Mode 2"_ys);
}

TEST(YEnvelopeStore, LoadedPointValues) {
    // Names match whatever their case, and unknown ones fall back to the default. Numbers are
    // clamped to their range, and a decimal comma is accepted in text.
    EXPECT_EQ(LoadPoint({{"Type", Text("smooth 2")}}).Type, 7);
    EXPECT_EQ(LoadPoint({{"Type", Text("Wobble")}}).Type, 1);
    EXPECT_EQ(LoadPoint({{"c", YVariant::FromDouble(0.5)}}).Type, 2);
    EXPECT_EQ(LoadPoint({{"c", YVariant::FromDouble(1.5)}}).c, 1);
    EXPECT_EQ(LoadPoint({{"cx", YVariant::FromDouble(-3)}}).cx, -1);
    EXPECT_EQ(LoadPoint({{"x", Text("0,25")}}).x, 0.25);
    EXPECT_EQ(LoadPoint({{"SmoothingType", Text("MODE 2")}}).SmoothingType, 1);
    EXPECT_EQ(LoadPoint({{"SmoothingType", Text("Faster")}}).SmoothingType, 0);
    // Smoothing lengths beyond 1 would let segment ends run backwards.
    EXPECT_EQ(LoadPoint({{"SmoothX1", YVariant::FromDouble(7)}}).SmoothX1, 1);
    // The default flags lock the sides, so SmoothX2 shows the clamped value of SmoothX1.
    EXPECT_EQ(LoadPoint({{"SmoothX1", YVariant::FromDouble(-2)}}).SmoothX2, 0);
    // FlagsB = 0 lifts the lock, so SmoothX2 is read from its own key and clamped by itself, from
    // 3 to 1.
    const YEnvelopePoint free = LoadPoint({{"FlagsB", YVariant::FromInt(0)},
                                           {"SmoothX1", YVariant::FromDouble(0.2)},
                                           {"SmoothX2", YVariant::FromDouble(3)}});
    EXPECT_EQ(free.SmoothX2, 1);
    const YEnvelopePoint locked =
        LoadPoint({{"SmoothX1", YVariant::FromDouble(0.2)}, {"SmoothX2", YVariant::FromDouble(0.7)}});
    EXPECT_EQ(locked.SmoothX2, 0.2) << "LockSides: SmoothX1 serves both sides";
}

TEST(YEnvelopeStore, LegacyFlagKeys) {
    // The three keys lead to different flags: Flags adds 0x80 to its value, fixed adds 0x01 to
    // 0x0C, and no key at all leaves 0x0C, not the 0x8C of a newly made point. FlagsB wins over
    // Flags and keeps its low byte, 0xC3 of 0x1C3.
    EXPECT_EQ(LoadPoint({{"Flags", YVariant::FromInt(1)}}).Flags, 0x81);
    EXPECT_EQ(LoadPoint({{"fixed", YVariant::FromInt(1)}}).Flags, 0x0D);
    EXPECT_EQ(LoadPoint({}).Flags, 0x0C);
    EXPECT_EQ(LoadPoint({{"FlagsB", YVariant::FromInt(0x1C3)}, {"Flags", YVariant::FromInt(1)}}).Flags, 0xC3);
}

// Storing reads the envelope only: with LockSides the written form leaves
// SmoothX2 out, but the point keeps its own value.
TEST(YEnvelopeStore, StoringChangesNothingInThePoints) {
    YEnvelope e;
    YEnvelopePoint p(0.5, 0.5, 0);
    p.SmoothX1 = 0.2;
    p.SmoothX2 = 0.6;
    e.AddPoint(p);
    YXmlNode node("Env"_ys);
    StoreInto(e, node);
    EXPECT_EQ(e.Point(0).SmoothX2, 0.6);
    // Nothing is lost in the file: with the lock set, loading takes SmoothX1 for both sides.
    EXPECT_FALSE(Has(*node.GetFirstChild(), "SmoothX2"));
    EXPECT_EQ(Get(*node.GetFirstChild(), "SmoothX1").ToDouble(), 0.2);
}

TEST(YEnvelopeStore, StoringTwiceReplacesThePoints) {
    YEnvelope e;
    e.AddPoint(YEnvelopePoint(0.2, 0.3, 0));
    e.AddPoint(YEnvelopePoint(0.7, 0.4, 0));
    YXmlNode node("Env"_ys);
    StoreInto(e, node);
    StoreInto(e, node);
    EXPECT_EQ(node.GetChildCount(), 2);
    // Going from points to the short form must also remove the old Point children, or the node
    // would hold both forms at once.
    e.SetLine(0, 1);
    StoreInto(e, node);
    EXPECT_EQ(node.GetChildCount(), 0);
    YEnvelope back;
    LoadFrom(back, node);
    EXPECT_EQ(back.GetPointCount(), 2);
}

TEST(YEnvelopeStore, RangesTravelWhenTheOwnerAsks) {
    YEnvelope e;
    e.OwnerFlags |= YEnvelope::kStoreRanges;
    e.MinX = -2;
    e.MaxY = 10;
    e.SetLine(0, 10);
    YXmlNode node("Env"_ys);
    StoreInto(e, node);
    EXPECT_EQ(Get(node, "MinX").ToDouble(), -2);
    EXPECT_EQ(Get(node, "MaxY").ToDouble(), 10);
    // MaxX still has its default of 1, and only bounds that differ are written.
    EXPECT_FALSE(Has(node, "MaxX"));
    YEnvelope back;
    back.OwnerFlags |= YEnvelope::kStoreRanges;
    LoadFrom(back, node);
    EXPECT_EQ(back.MinX, -2);
    EXPECT_EQ(back.MaxY, 10);
    // 10 lies outside the default range 0..1, so the loaded bounds have to be in place before the
    // points are.
    EXPECT_EQ(back.Point(1).y, 10);
}

// An envelope preset stored in ranges of its own lands in ours; equal stored
// bounds leave that axis alone instead of dividing by zero.
TEST(YEnvelopeStore, RangeRemapping) {
    const struct {
        double storedMinY, storedMaxY, expectedY;
    } cases[] = {{0, 10, 1}, {3, 3, 2}, {10, 0, 1}};  // y 5; equal bounds: kept, then clamped
    for (const auto& c : cases) {
        YXmlNode root("Preset"_ys);
        root.SetModeBits(0x01);
        YXmlNode& node = *root.AddSubItem("Env"_ys);
        Set(node, "MinY", YVariant::FromDouble(c.storedMinY));
        Set(node, "MaxY", YVariant::FromDouble(c.storedMaxY));
        Set(node, "MaxX", YVariant::FromDouble(2));
        AddPoint(node, {{"x", YVariant::FromDouble(1)}, {"y", YVariant::FromDouble(5)}});
        YEnvelope e;
        e.MaxY = 2;
        LoadFrom(e, node);
        ASSERT_EQ(e.GetPointCount(), 1);
        EXPECT_EQ(e.Point(0).x, 0.5);
        EXPECT_EQ(e.Point(0).y, c.expectedY) << c.storedMinY << ".." << c.storedMaxY;
        EXPECT_TRUE(std::isfinite(e.Point(0).y));
    }
}

// A refused load leaves every point and setting as it was.
TEST(YEnvelopeStore, RefusedLoadsLeaveTheEnvelopeUntouched) {
    YXmlNode notANumber("Env"_ys), infinite("Env"_ys), tooMany("Env"_ys);
    // The drawing mode and a good point come before the bad one, so a load that wrote as it read
    // would already have changed the envelope when it throws.
    Set(notANumber, "DrawingMode", YVariant::FromInt(1));
    AddPoint(notANumber, {{"x", YVariant::FromDouble(0.5)}});
    AddPoint(notANumber, {{"y", YVariant::FromDouble(NAN)}});
    AddPoint(infinite, {{"x", YVariant::FromDouble(INFINITY)}});
    // The loop includes kMaxPoints itself, which makes exactly one point too many.
    for (int32_t i = 0; i <= YEnvelope::kMaxPoints; ++i) AddPoint(tooMany, {{"x", YVariant::FromDouble(0.1)}});
    for (YXmlNode* node : {&notANumber, &infinite, &tooMany}) {
        YEnvelope e;
        e.SetLine(0.25, 0.75);
        const int32_t counter = e.ChangeCounter;
        EXPECT_THROW(LoadFrom(e, *node), YException);
        ASSERT_EQ(e.GetPointCount(), 2);
        EXPECT_EQ(e.Point(0).y, 0.25);
        EXPECT_EQ(e.DrawingMode, 0);
        // An unchanged version means that lists compiled earlier stay current.
        EXPECT_EQ(e.ChangeCounter, counter);
    }
}

TEST(YEnvelopeStore, CoincidingPointsAreMergedUnlessPublished) {
    YXmlNode node("Env"_ys);
    for (double y : {0.5, 0.5, 0.5}) AddPoint(node, {{"x", YVariant::FromDouble(0.3)}, {"y", YVariant::FromDouble(y)}});
    // 0x8D contains the fixed bit 0x01, unlike the flags of the three points before it. Those
    // three merge into one, which leaves two.
    AddPoint(node,
             {{"x", YVariant::FromDouble(0.3)}, {"y", YVariant::FromDouble(0.5)}, {"FlagsB", YVariant::FromInt(0x8D)}});
    YEnvelope e;
    LoadFrom(e, node);
    EXPECT_EQ(e.GetPointCount(), 2) << "a fixed point is not merged into a free one";
    YEnvelope published;
    // Merging would shift the index of later points, so with kPointParameters all four stay.
    published.OwnerFlags |= YEnvelope::kPointParameters;
    LoadFrom(published, node);
    EXPECT_EQ(published.GetPointCount(), 4);
}

TEST(YEnvelopeStore, LoadAdvancesTheVersion) {
    YEnvelope e;
    e.SetLine(0, 1);
    YXmlNode node("Env"_ys);
    StoreInto(e, node);
    // The node describes the very same line, yet loading must still give a new version, so that
    // compiled lists are built again.
    const int32_t before = e.ChangeCounter;
    LoadFrom(e, node);
    EXPECT_NE(e.ChangeCounter, before);
}

}  // namespace
