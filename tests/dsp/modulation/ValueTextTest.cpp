/*
 * Checks how a multi parameter turns its value into text and typed text back into a value, across
 * the value modes. Each test builds a rig, configures multi 0 and compares exact strings or
 * numbers. Bank names, step count and templates all feed the same FormatValueText call, while the
 * value item adds clamping, step reporting and the host name on top.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/dsp/modulation/ModulationRig.h"
#include "tests/plugin/parameters/TestText.h"

using lh::test::ModulationRig;
using lh::test::Narrow;
using lh::test::Text;

namespace {

void SetBanks(YMultiParameter& multi, std::initializer_list<const char*> names) {
    multi.SetMode(YMultiParameter::kBanks);
    multi.SetBankCount(int32_t(names.size()));
    int32_t i = 0;
    for (const char* name : names) {
        multi.BankNames()[i++] = Text(name);
    }
}

}  // namespace

TEST(ValueTexts, BanksShowNamesNumbersAndInterpolatedUnits) {
    struct Case {
        std::initializer_list<const char*> banks;
        int32_t valueMode;
        double x;
        const char* expected;
    };
    // Four banks span three intervals, so x = 0.5 lies at 0.5 * 3 = 1.5, midway between Warm and
    // Hard. Shown numbers count from 1, giving 2.50, and the name beside it is Hard because the
    // tie goes up. For names with units, mode 5 interpolates linearly, (100 + 1000) / 2 = 550, and
    // mode 6 geometrically, sqrt(100 * 1000) = 316.2. The unit and a leading plus sign carry over.
    const Case cases[] = {
        {{"Soft", "Warm", "Hard", "Hot"}, 4, 0.5, "50% Warm, 50% Hard"},
        {{"Soft", "Warm", "Hard", "Hot"}, 4, 1.0, "Hot"},
        {{"Soft", "Warm", "Hard", "Hot"}, 7, 0.5, "2.50"},
        {{"Soft", "Warm", "Hard", "Hot"}, 8, 0.5, "2.50 Hard"},
        {{"100 Hz", "1000 Hz"}, 5, 0.5, "550.0 Hz"},
        {{"100 Hz", "1000 Hz"}, 6, 0.5, "316.2 Hz"},
        {{"+1 dB", "+3 dB"}, 5, 0.5, "+2.00 dB"},
    };
    for (const Case& c : cases) {
        ModulationRig rig;
        YMultiParameter& multi = rig.Multi(0);
        SetBanks(multi, c.banks);
        multi.SetValueMode(c.valueMode);
        EXPECT_EQ(Narrow(multi.FormatValueText(c.x)), c.expected) << c.valueMode << " " << c.x;
    }
}

TEST(ValueTexts, TemplatesInsertTheirEntriesOrReportTheirFault) {
    struct Case {
        const char* format;
        double x;
        const char* expected;
    };
    // The part after the semicolon sets the decimals: 0.25 * 100 with 1 gives 25.0. A negative or
    // empty count acts as 0, so 0.75 rounds to 1, and an unknown word leaves the default format.
    // An unclosed brace replaces the whole text with the message, but a lone closing brace is
    // plain text.
    const Case cases[] = {
        {"{x*100;1}% of {SR;0} Hz", 0.25, "25.0% of 48000 Hz"},
        {"{x;-3} and {x;}", 0.75, "1 and 1"},
        {"{x;unknownname}", 0.25, "0.25"},
        {"abc {x", 0.25, "Missing '}'"},
        {"a } b", 0.25, "a } b"},
    };
    for (const Case& c : cases) {
        ModulationRig rig;
        YMultiParameter& multi = rig.Multi(0);
        multi.SetValueMode(9);
        multi.SetValueTemplates(Text(c.format), YString());
        EXPECT_EQ(Narrow(multi.FormatValueText(c.x)), c.expected) << c.format;
    }
}

TEST(ValueTexts, OffTextsStepsAndSignedPercents) {
    ModulationRig rig;
    YMultiParameter& multi = rig.Multi(0);
    multi.SetOffTexts(true, false, false);
    EXPECT_EQ(Narrow(multi.FormatValueText(0.0)), "Off");
    multi.SetOffTexts(false, false, false);
    multi.SetValueMode(1);
    // Mode 1 maps 0..1 to -100..+100 percent: 0.75 * 2 - 1 = +50%. Parsing inverts it, so -50
    // becomes (-0.5 + 1) / 2 = 0.25.
    EXPECT_EQ(Narrow(multi.FormatValueText(0.75)), "+50.0%");
    EXPECT_DOUBLE_EQ(multi.ParseValueText(Text("-50")), 0.25);
    multi.SetValueMode(0);
    multi.StepCountItem().Value().SetValue(5);
    // Five steps lie 0.25 apart; 0.375 * 4 = 1.5 rounds up to step 2, which is 0.5.
    EXPECT_EQ(Narrow(multi.FormatValueText(0.375)), Narrow(multi.FormatValueText(0.5)));
}

TEST(ValueTexts, TypedTextsFindBanksAndAreClampedByTheItem) {
    ModulationRig rig;
    YMultiParameter& multi = rig.Multi(0);
    SetBanks(multi, {"Soft", "Warm", "Hard", "Hot"});
    multi.SetValueMode(3);
    // A name parses to its index over the last index, here 2 / 3.
    EXPECT_DOUBLE_EQ(multi.ParseValueText(Text("Hard")), 2.0 / 3.0);
    SetBanks(multi, {"1", "2", "3", "4", "5"});
    multi.SetValueMode(7);
    // Bank numbers start at 1, so 3 of 5 becomes (3 - 1) / 4 = 0.5.
    EXPECT_DOUBLE_EQ(multi.ParseValueText(Text("3")), 0.5);
    SetBanks(multi, {"Only"});
    EXPECT_DOUBLE_EQ(multi.ParseValueText(Text("3")), 0.0) << "one bank: no span, no division";
    multi.SetMode(YMultiParameter::kNormal);
    multi.SetValueMode(9);
    // ParseValueText returns the number unclamped; only the item's ParseToNormalized limits it to
    // 0..1.
    EXPECT_DOUBLE_EQ(multi.ParseValueText(Text("7")), 7.0);
    EXPECT_DOUBLE_EQ(multi.ValueItem().ParseToNormalized(Text("7")), 1.0) << "the item keeps the range";
    multi.SetValueMode(0);
    EXPECT_DOUBLE_EQ(multi.ValueItem().ParseToNormalized(Text("5000")), 1.0);
}

TEST(ValueTexts, TheValueItemReportsStepsAndTheUsersName) {
    ModulationRig rig;
    YMultiParameter& multi = rig.Multi(0);
    YMultiParameterValueItem& item = multi.ValueItem();
    // Zero steps means the value is continuous.
    EXPECT_EQ(item.GetStepCount(), 0);
    multi.StepCountItem().Value().SetValue(5);
    multi.SetValue(0.3);
    EXPECT_EQ(item.GetStepCount(), 5);
    // The item reports the stepped value: 0.3 * 4 = 1.2 rounds to step 1, which is 0.25.
    EXPECT_DOUBLE_EQ(item.GetNormalized(), 0.25);
    multi.SetMode(YMultiParameter::kSwitch);
    // Switch mode reports two steps even though the step count item was set to 5.
    EXPECT_EQ(item.GetStepCount(), 2);
    EXPECT_FALSE(item.HasHostName());
    multi.SetMultiName(Text("Tone"));
    multi.SetGroup(Text("Filter"));
    EXPECT_EQ(Narrow(item.GetHostName(true)), "Filter -> Tone");
    EXPECT_EQ(Narrow(item.GetHostName(false)), "Tone (Filter)");
}
