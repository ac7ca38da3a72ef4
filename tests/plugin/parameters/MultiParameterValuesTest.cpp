/*
 * Checks how parameter values turn into texts and back, and how names are matched. Values and the
 * items that wrap them are driven directly, without a plug-in, and each test builds its own. The
 * text setters share one rule that several checks rely on: they return true only when the value
 * really changes. Positions run from 0 to 1 throughout.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "plugin/parameters/YMultiParameterValues.h"
#include "tests/plugin/parameters/TestText.h"

using lh::test::Narrow;
using lh::test::Text;

// A text found in the other one scores its length times 1000 for each occurrence, counted in both
// directions, less the two lengths together. "Size" lies once in "Early - Size", so it gets 4 *
// 1000 - (4 + 12).
TEST(TextMatchScore, ContainmentScoresInThousandsWordsByTheirBeginnings) {
    struct Case {
        const char* a;
        const char* b;
        int32_t score;
    };
    // Without containment the words count by the letters their beginnings share: in the last case
    // "LFO" gives 3, "2" nothing and "Rate" 4. An empty text scores 0 and does not count as
    // contained.
    const Case cases[] = {
        {"Delay", "delay", 2 * 5 * 1000 - 10},
        {"Pre delay", "Delay time", 5},       // "Pre" finds no P; "delay" all five
        {"Size", "Early - Size", 4000 - 16},  // contained once, one way
        {"aa", "aaa", 2 * 2 * 1000 + 0 - 5},  // "aa" twice in "aaa", overlapping
        {"Mix", "Decay", 0},
        {"", "Decay", 0},
        {"LFO 2 - Rate", "Rated LFOs", 3 + 0 + 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextMatchScore(Text(c.a), Text(c.b)), c.score) << c.a << " / " << c.b;
    }
}

TEST(MultiParameterStyleTable, FindsNamesWithoutCase) {
    // Find returns the style's index, or -1 for no match. The whole name has to match: a trailing
    // space is not trimmed and makes "Order big " unknown.
    EXPECT_EQ(YMultiParameterStyleTable::Find(Text("spacer")), 22);
    EXPECT_EQ(YMultiParameterStyleTable::Find(Text("XY-PAD 3")), 20);
    EXPECT_EQ(YMultiParameterStyleTable::Find(Text("Normal")), 0);
    EXPECT_EQ(YMultiParameterStyleTable::Find(Text("order BIG")), 32);
    EXPECT_EQ(YMultiParameterStyleTable::Find(Text("Knob")), -1);
    EXPECT_EQ(YMultiParameterStyleTable::Find(Text("Order big ")), -1);
}

TEST(IntValueOff, ShowsTheOffTextAtItsMinimum) {
    YIntValueOff value(YValueCell<int32_t>(0), 0, 8);
    value.SetOffText(Text("Off"));
    EXPECT_EQ(Narrow(value.FormatValue()), "Off");
    EXPECT_EQ(Narrow(value.FormatNormalized(0.0)), "Off");
    value.SetValue(3);
    EXPECT_NE(Narrow(value.FormatValue()), "Off");
    // Position 0.5 of 0 to 8 is the value 4, away from the minimum, so the number is shown.
    EXPECT_NE(Narrow(value.FormatNormalized(0.5)), "Off");

    YIntOffParameterItem item(0, 0, 4);
    item.SetOffText(Text("Off"));
    EXPECT_EQ(Narrow(item.GetValueText()), "Off");
    EXPECT_EQ(Narrow(item.FormatNormalized(0.0)), "Off");
    EXPECT_NE(Narrow(item.FormatNormalized(1.0)), "Off");

    // Defined with a default: at the default, taking host changes at once,
    // not randomised until asked.
    YIntOffParameterItem steps(0, 0, 16);
    steps.SetIntFlags(0x90);
    steps.Define(nullptr, Text("Steps"), YString(), YString(), 4);
    EXPECT_EQ(steps.Value().Get(), 4);
    EXPECT_EQ(steps.Value().GetDefault(), 4);
    // Define changes the flags it finds: 0x90 becomes 0xA0, so bit 0x10 is cleared, 0x20 is set
    // and 0x80 stays as it was.
    EXPECT_EQ(steps.GetIntFlags(), 0xA0);
    EXPECT_NE(steps.GetFlags(0) & YParameterItem::kImmediate, 0);
}

TEST(CaptionEnumValue, PositionsTextsAndAOneEntryTable) {
    YCaptionEnumValue value;
    YArray<YString> captions;
    for (const char* text : {"Sine", "Triangle", "Saw", "Square"}) {
        captions.Append(Text(text));
    }
    value.SetCaptions(captions);
    // Four captions lie at 0, 1/3, 2/3 and 1, and a position halfway gives the third one. Parsing
    // a caption returns its index over 3, and an unknown text gives position 0.
    EXPECT_EQ(Narrow(value.GetNormalizedCaption(0.5)), "Saw");
    EXPECT_DOUBLE_EQ(value.ParseToNormalized(Text("triangle")), 1.0 / 3.0);
    EXPECT_EQ(value.ParseToNormalized(Text("Noise")), 0.0);
    EXPECT_FALSE(value.SetDisplayText(Text("Noise")));
    EXPECT_TRUE(value.SetDisplayText(Text("SQUARE")));
    EXPECT_EQ(value.Get(), 3);
    EXPECT_FALSE(value.SetDisplayText(Text("Square")));  // already chosen
    EXPECT_EQ(Narrow(value.FormatValue()), "Square");
    EXPECT_EQ(Narrow(value.GetStepCaption(7)), "");

    // With one caption the index range has length zero, so dividing index by range would be 0 / 0.
    // The position must be 0, and the index 3 chosen before must come back into the new table.
    YArray<YString> one;
    one.Append(Text("Only"));
    value.SetCaptions(one);
    EXPECT_EQ(value.Get(), 0);
    const double n = value.ParseToNormalized(Text("Only"));
    EXPECT_FALSE(std::isnan(n));
    EXPECT_EQ(n, 0.0);
    EXPECT_EQ(value.GetNormalized(), 0.0);

    YCaptionEnumValue empty;
    EXPECT_EQ(Narrow(empty.FormatValue()), "");
    EXPECT_EQ(Narrow(empty.GetNormalizedCaption(0.7)), "");
}

namespace {

// Texts of a MultiParameter shown in percent, clamped to [0, 0.8].
class PercentTexts : public YMultiParameterTexts {
public:
    // The limit of 0.8 lies below the item's own maximum of 1, which shows whose clamp was used.
    // fmax returns its other operand for a NaN, so a NaN ends at 0.
    double ClampValue(double value) const override { return std::fmin(std::fmax(value, 0.0), 0.8); }
    YString FormatPosition(double position) const override {
        return YString::FromCString(std::to_string(int(std::lround(position * 100))).c_str());
    }
    double ParseText(const YString& text) const override { return text.ToDouble() / 100.0; }
};

}  // namespace

TEST(MultiParameterValue, TextsAndClampAreTheMultiParameters) {
    // The item is given only the address of the texts. They are declared first and so are
    // destroyed after it.
    PercentTexts texts;
    YMultiParameterValueItem item(YRange{0.25, 0.0, 1.0});
    item.SetTexts(&texts);
    YMultiParameterValue& value = item.TypedValue();
    EXPECT_EQ(Narrow(value.FormatValue()), "25");
    EXPECT_DOUBLE_EQ(item.ParseToNormalized(Text("40")), 0.4);
    EXPECT_TRUE(value.SetDisplayText(Text("60")));
    EXPECT_DOUBLE_EQ(value.Get(), 0.6);
    EXPECT_FALSE(value.SetDisplayText(Text("60")));
    value.SetDisplayText(Text("95"));
    EXPECT_DOUBLE_EQ(value.Get(), 0.8);  // the MultiParameter's clamp
}
