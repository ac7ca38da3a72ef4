// The shape mix value and its text.
#include <gtest/gtest.h>

#include <string>

#include "core/text/Utf8.h"
#include "dsp/generators/ShapeNames.h"
#include "graphics/markup/YShapeMixValue.h"

namespace {

// The length is passed on explicitly, so the encoded bytes need no terminating zero, and the
// string copies them before the buffer goes.
std::string Text(const YString& text) {
    const YByteBuffer bytes = EncodeUtf8(text, false);
    return std::string(reinterpret_cast<const char*>(bytes.data), size_t(bytes.size));
}

TEST(ShapeMix, TextsOfPositions) {
    struct Case {
        double position;
        const char* text;
    } cases[] = {
        {3.25, "75% Sine power 4, 25% Sine square"},
        {5.0, "Sine"},
        {15.0, "Mess"},
        {2.999, "Sine power 4"},  // p rounds to 100
        {14.5, "50% Noise, 50% Mess"},
        {0.0, "Exponential"},
        {-2.0, "Exponential"},
        {40.0, "Mess"},
        {0.125, "88% Exponential, 12% Triangle"},  // 12.5 rounds to even
        {10.004, "Sine 4-root"},                   // 0.4 percent: the shape alone
    };
    for (const Case& c : cases) {
        YShapeMixValue value(c.position);
        EXPECT_EQ(Text(value.GetDisplayText()), c.text) << c.position;
        EXPECT_EQ(Text(FormatShapeMix(c.position)), c.text) << c.position;
    }
}

TEST(ShapeMix, NormalisedTextsAndRange) {
    YShapeMixValue value;
    EXPECT_DOUBLE_EQ(value.Get(), YShapeMixValue::kStartPosition);
    EXPECT_EQ(Text(value.FormatNormalized(1.0)), "Mess");
    EXPECT_EQ(Text(value.FormatNormalized(0.0)), "Exponential");
    // Normalised values span the range of 0 to 15, so 3.25 / 15 leads back to position 3.25.
    EXPECT_EQ(Text(value.FormatNormalized(3.25 / 15.0)), "75% Sine power 4, 25% Sine square");
    EXPECT_DOUBLE_EQ(value.GetMin(), 0.0);
    EXPECT_DOUBLE_EQ(value.GetMax(), 15.0);
    EXPECT_DOUBLE_EQ(value.GetInc(), 0.01);
    EXPECT_DOUBLE_EQ(value.GetMaxInc(), 0.1);
    YString id;
    id.AssignTiny(value.GetId());
    EXPECT_EQ(Text(id), "value");
}

TEST(ShapeMix, StartBeyondTheRangeIsClampedButStaysTheDefault) {
    YShapeMixValue value(20.0);
    EXPECT_DOUBLE_EQ(value.Get(), 15.0);
    // The value counts as changed from the start because it was clamped to 15 while the default
    // stayed at 20.
    EXPECT_TRUE(value.IsChanged());
    EXPECT_DOUBLE_EQ(value.GetDefault(), 20.0);
    // The stored text stays the number, so settings keep the position.
    value.SetValue(3.25);
    YShapeMixValue loaded(0.0);
    // GetText and SetText carry the number; the percentages and shape names come from
    // GetDisplayText.
    loaded.SetText(value.GetText());
    EXPECT_DOUBLE_EQ(loaded.Get(), 3.25);
}

}  // namespace
