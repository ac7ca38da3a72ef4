/*
 * Checks how parameter values turn a position between 0 and 1 into a number, the number into text,
 * and both back again, through to attributes in a settings tree. The value tests build a value
 * around a cell, move it by position, step, text or stored attribute, and read the result from the
 * value or from the number its cell is bound to. The expected numbers pin down the rounding,
 * clamping and end-of-range rules that the conversions share. The last tests leave values aside
 * and compare the decibel conversion and the two-lane minimum, maximum and clamp with reference
 * results, down to the bit where that matters.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "core/strings/YHashedString.h"
#include "core/text/ValueText.h"
#include "core/variant/YVariant.h"
#include "io/xml/YXmlNode.h"
#include "plugin/parameters/ValueMath.h"
#include "plugin/parameters/YValue.h"
#include "plugin/parameters/YValueKinds.h"

#include "tests/plugin/parameters/TestText.h"

using lh::test::Narrow;
using lh::test::Text;
using lh::test::TextOf;

namespace {

// Four entries stand at the positions 0, 1/3, 2/3 and 1, so an index is a position times three.
const char* const kFourEntries[] = {"Low", "Mid", "High", "Air"};

}  // namespace

// ---------------------------------------------------------------------------
// Positions and numbers

TEST(ValuePositions, ChoiceOfFourSnapsToEntries) {
    YEnumValue value(4, 0, 0, kFourEntries);
    EXPECT_TRUE(value.SetNormalized(0.5));
    EXPECT_EQ(value.Get(), 2);  // 4 x 0.5 - 0.5 = 1.5 goes to the even 2
    // An index becomes index / (count - 1), here 1 / 3. The way back multiplies by the count
    // instead: 4 x 1/3 - 0.5 = 0.83, which rounds to 1 again.
    value.SetIndex(1);
    EXPECT_DOUBLE_EQ(value.GetNormalized(), 1.0 / 3.0);
    value.SetNormalized(1.0 / 3.0);
    EXPECT_EQ(value.Get(), 1);
    EXPECT_EQ(Narrow(value.FormatNormalized(1.0)), "Air");
    // Entry texts match without regard to case, so "high" finds entry 2 of 0 to 3. A text that
    // names no entry gives position 0, the same as the first entry.
    EXPECT_DOUBLE_EQ(value.ParseToNormalized(Text("high")), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(value.ParseToNormalized(Text("none")), 0.0);
}

TEST(ValuePositions, ChoiceWithoutOrWithOneEntryStaysFinite) {
    // The starting index 3 has no entry behind it and must come out as 0, with the null table left
    // unread by the formatting.
    YEnumValue empty(0, 0, 3, nullptr);
    EXPECT_EQ(empty.Get(), 0);
    EXPECT_TRUE(empty.FormatValue().IsEmpty());
    const char* const one[] = {"Only"};
    // With one entry, count - 1 is 0, and index / (count - 1) would be 0 / 0. Position 0 is the
    // agreed answer, for the number and for a text that does match.
    YEnumValue single(1, 0, 0, one);
    EXPECT_EQ(single.GetNormalized(), 0.0);
    EXPECT_EQ(single.ParseToNormalized(Text("Only")), 0.0);
}

// Halves go up here, unlike in the choice: 10 x 0.05 = 0.5 gives 1, where rounding to even would
// give 0. 3 x 0.5 = 1.5 gives 2 under either rule, and 10 x 0.04 = 0.4 stays at 0.
TEST(ValuePositions, IntegerRoundsHalfUpFromTheRange) {
    const struct {
        int32_t max;
        double position;
        int32_t expected;
    } cases[] = {{3, 0.5, 2}, {2, 0.5, 1}, {3, 0.0, 0}, {3, 1.0, 3}, {10, 0.04, 0}, {10, 0.05, 1}};
    for (const auto& c : cases) {
        YIntValue value(YValueCell<int32_t>(0), 0, c.max);
        // This conversion takes the position as an argument, so the cell's own 0 has no part in
        // the result.
        EXPECT_EQ(value.NormalizedToValue(c.position), c.expected) << c.max << " " << c.position;
    }
}

TEST(ValuePositions, EmptyRangeHasPositionZero) {
    // Minimum and maximum are equal, so dividing by the range would give NaN or infinity. Position
    // 0 holds even for 7.0, which lies outside the range.
    YValue real(YValueCell<double>(5.0), 5.0, 5.0);
    EXPECT_EQ(real.GetNormalized(), 0.0);
    EXPECT_EQ(real.ValueToNormalized(7.0), 0.0);
    YIntValue integer(YValueCell<int32_t>(2), 2, 2);
    EXPECT_EQ(integer.GetNormalized(), 0.0);
}

TEST(ValuePositions, NotANumberNeverReachesTheNumber) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    YValue real(YValueCell<double>(0.5), 0.0, 1.0);
    // Comparisons with NaN are false, so a clamp lets it through or stops it depending on how its
    // comparisons are written.
    real.SetNormalized(nan);
    EXPECT_FALSE(std::isnan(real.Get()));
    YIntValue integer(YValueCell<int32_t>(1), 0, 3);
    // Converting NaN to an integer is undefined in C++, so it has to be caught before the cast.
    integer.SetNormalized(nan);
    EXPECT_GE(integer.Get(), 0);
    // Starting at entry 1 shows that NaN moves the choice to entry 0 and does not merely leave it
    // alone.
    YEnumValue choice(4, 0, 1, kFourEntries);
    choice.SetNormalized(nan);
    EXPECT_EQ(choice.Get(), 0);
}

TEST(ValuePositions, QuantisedPositionSnapsToSteps) {
    YValue value(YValueCell<double>(0.3), 0.0, 1.0);
    // Three steps stand at 0, 0.5 and 1, and 0.3 is nearer to 0.5 than to 0. A step count of 0
    // turns the snapping off.
    value.SetSteps(3);
    EXPECT_DOUBLE_EQ(value.GetNormalizedQuantized(), 0.5);
    value.SetSteps(0);
    EXPECT_DOUBLE_EQ(value.GetNormalizedQuantized(), 0.3);
}

TEST(ValuePositions, CellBoundToOutsideNumber) {
    double field = 0.25;
    // The cell works on a number kept elsewhere, which must live as long as the value is used. The
    // default is taken from what that number holds at construction, 0.25.
    YValue value(YValueCell<double>(&field, 0), 0.0, 1.0);
    EXPECT_EQ(value.GetDefault(), 0.25);
    value.SetNormalized(0.75);
    // The new number lands in the outside variable itself, and the change flag is raised along
    // with it.
    EXPECT_EQ(field, 0.75);
    EXPECT_TRUE(value.IsChanged());
}

// A writer of many cells stores a number with its raised flag in one move:
// the cell's number and flag change, its binding and the cells beside it
// (as items lay them out, and in a row) stay as they were.
TEST(ValuePositions, NumberAndFlagStoredTogether) {
    // These are the bits of the integer 1, not the number 1.0, whose lowest byte is 0. They let a
    // pair of doubles carry the raised flag next to the number.
    const double flag = std::bit_cast<double>(uint64_t(1));
    // Starting from both flag states shows that the store raises a lowered flag and keeps a raised
    // one, while the neighbours keep whichever they had.
    for (const uint8_t before : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(testing::Message() << "flag before " << int(before));
        YValueCell<double> cells[3];
        for (YValueCell<double>& cell : cells) {
            cell.number = 7.25;
            // Each cell points at its own number, so a store that ran on into the binding, or into
            // the next cell, would show up as a changed address.
            cell.target = &cell.number;
            cell.changed = before;
        }
        // The pair starts at the number's address and runs on over the flag behind it, so this
        // relies on the order of the cell's fields.
        StoreNumberAndFlag(&cells[1].number, YUntornPair{-0.5, flag});
        EXPECT_EQ(std::bit_cast<uint64_t>(cells[1].number), std::bit_cast<uint64_t>(-0.5));
        EXPECT_EQ(cells[1].changed, 1);
        EXPECT_EQ(cells[1].target, &cells[1].number);
        for (const int k : {0, 2}) {
            EXPECT_EQ(cells[k].number, 7.25) << "cell " << k;
            EXPECT_EQ(cells[k].changed, before) << "cell " << k;
            EXPECT_EQ(cells[k].target, &cells[k].number) << "cell " << k;
        }
    }
}

// ---------------------------------------------------------------------------
// Steps

TEST(ValueSteps, AcceleratedFineStepsOfIntegers) {
    YIntValue value(YValueCell<int32_t>(0), -100, 100);
    // The first increment is the fine step, the second the limit for a coarse one.
    value.SetIncrements(2, 20);
    // The multiplier is a quarter of the count, rounded down: 9 / 4 = 2, and two increments of 2
    // give -4. Next, 3 / 4 = 0 is raised to one increment, which leads from -4 to -2.
    value.StepFine(-9);  // m = 2: two incs
    EXPECT_EQ(value.Get(), -4);
    value.StepFine(3);  // m = 0, at least one inc
    EXPECT_EQ(value.Get(), -2);
    // A count of 0 is exempt from the minimum of one increment: nothing moves and the call says
    // so.
    EXPECT_FALSE(value.StepFine(0));
}

TEST(ValueSteps, CoarseStepIsCappedByMaxInc) {
    YValue value(YValueCell<double>(0.0), 0.0, 10.0);
    value.SetIncrements(0.1, 0.5);
    // The second argument doubles the increment that many times: 0.1 x 2^3 = 0.8, before the cap.
    value.Step(1, 3);  // 0.8 capped to 0.5
    EXPECT_DOUBLE_EQ(value.Get(), 0.5);
    // Without a shift the step is -100 x 0.1 = -10, which the range stops at 0.
    value.Step(-100, 0);
    EXPECT_DOUBLE_EQ(value.Get(), 0.0);
    // The wide range keeps the clamp at the maximum out of the way, so that the cap alone decides
    // the result.
    YIntValue integer(YValueCell<int32_t>(0), 0, 1000000);
    integer.SetIncrements(3, 1000);
    // 3 shifted by 31 does not fit 32 bits. The cap of 1000 has to apply before that, and two
    // steps of it give 2000.
    integer.Step(2, 31);  // huge shift: capped, no overflow
    EXPECT_EQ(integer.Get(), 2000);
}

TEST(ValueSteps, ChoiceStepsWalkAndStopAtEnds) {
    YEnumValue value(4, 0, 0, kFourEntries);
    value.Step(2, 0);
    EXPECT_EQ(value.Get(), 2);
    // 40 / 4 = 10 entries from entry 2 would run past the end; the walk stops at 3 and does not
    // wrap round.
    value.StepFine(40);  // m = 10
    EXPECT_EQ(value.Get(), 3);
    // 7 is past the last entry and gives false; 0 is an entry and a real move.
    EXPECT_FALSE(value.SetStep(7));
    EXPECT_TRUE(value.SetStep(0));
}

// ---------------------------------------------------------------------------
// Texts

TEST(ValueTexts, FormatMustMatchLiterally) {
    YValue value(YValueCell<double>(1.0), 0.0, 10.0);
    // The text around the placeholder has to be present as written. "2 : 1" holds readable numbers
    // but not the leading "1 : ", so it is refused, while "1 : 4.5" leaves 4.5 for the
    // placeholder.
    value.SetFormat(Text("1 : {0}"));
    EXPECT_FALSE(value.SetDisplayText(Text("2 : 1")));
    EXPECT_EQ(value.Get(), 1.0);
    EXPECT_TRUE(value.SetDisplayText(Text("1 : 4.5")));
    EXPECT_EQ(value.Get(), 4.5);
}

// One row of the round-trip table. The maker returns the base type, so the loop formats and parses
// every kind through the same interface.
struct KindCase {
    const char* name;
    std::function<std::unique_ptr<YValueBase>()> make;
    double position;
    // Null where the exact wording is not pinned and the row checks just the reading back.
    const char* text;  // FormatNormalized(position)
};

// Every kind: a position's text reads back to the same position.
TEST(ValueTexts, KindsRoundTripTheirTexts) {
    // The texts follow from the ranges: -24 + 0.75 x 48 = 12 dB; the square root of 20 x 20000 is
    // 632.5 Hz; 0.3 x 10 = 3, shown by the power of two as 2^3 = 8. The ratio is not linear:
    // halfway along 0 to 20 it stands at 5, a quarter of the range.
    const KindCase cases[] = {
        {"real", [] { return std::make_unique<YValue>(YValueCell<double>(0.0), -24.0, 24.0); }, 0.75, "+12.00 dB"},
        {"log", [] { return std::make_unique<YLogValue>(YValueCell<double>(20.0), 20.0, 20000.0); }, 0.5, "632.5 Hz"},
        {"percent", [] { return std::make_unique<YPercentValue>(YValueCell<double>(0.0), 0.0, 1.0); }, 0.25, nullptr},
        {"time", [] { return std::make_unique<YTimeValue>(YValueCell<double>(0.0), 0.0, 1.0); }, 0.5, nullptr},
        {"sqrt gain", [] { return std::make_unique<YSqrtGainValue>(YValueCell<double>(1.0), 0.0, 2.0); }, 0.5, nullptr},
        {"ratio", [] { return std::make_unique<YRatioValue>(YValueCell<double>(1.0), 0.0, 20.0); }, 0.5, "5.00 : 1"},
        {"signed", [] { return std::make_unique<YSignedValue>(YValueCell<double>(0.0), -1.0, 1.0); }, 0.75, nullptr},
        {"int", [] { return std::make_unique<YIntValue>(YValueCell<int32_t>(0), 0, 10); }, 0.3, "+3"},
        {"choice", [] { return std::make_unique<YEnumValue>(4, 0, 0, kFourEntries); }, 1.0 / 3.0, "Mid"},
        {"power of two", [] { return std::make_unique<YPowerOfTwoValue>(YValueCell<int32_t>(0), 0, 10); }, 0.3, "+8"},
    };
    for (const KindCase& c : cases) {
        const auto value = c.make();
        const YString text = value->FormatNormalized(c.position);
        if (c.text != nullptr) {
            EXPECT_EQ(Narrow(text), c.text) << c.name;
        }
        // The tolerance leaves room for the digits a text drops: 632.4555 is shown as 632.5, which
        // reads back slightly above position 0.5.
        EXPECT_NEAR(value->ParseToNormalized(text), c.position, 2e-3) << c.name << ": " << Narrow(text);
    }
}

TEST(ValueTexts, WorkedExamplesOfTheKinds) {
    YLogValue log(YValueCell<double>(20.0), 20.0, 20000.0);
    // The position is an exponent: 20 x 1000^0.5 = 632.4555. Going back is ln(1000 / 20) /
    // ln(20000 / 20), the expression in the next check.
    EXPECT_NEAR(log.NormalizedToValue(0.5), 632.455532, 1e-6);
    EXPECT_NEAR(log.ValueToNormalized(1000.0), std::log(50.0) / std::log(1000.0), 1e-12);
    EXPECT_NEAR(log.ValueToNormalized(1000.0), 0.5663, 1e-4);

    YLogValueMinOff minOff(YValueCell<double>(20.0), 20.0, 20000.0);
    EXPECT_EQ(Narrow(minOff.FormatValue()), "Off");
    // Just above the minimum the number is shown again, so "Off" belongs to the end itself and not
    // to numbers that merely look like it once rounded.
    minOff.SetValue(20.0001);
    EXPECT_EQ(Narrow(minOff.FormatValue()), Narrow(FormatFrequency(20.0001)));
    YLogValueMaxOff maxOff(YValueCell<double>(20000.0), 20.0, 20000.0);
    EXPECT_EQ(Narrow(maxOff.FormatValue()), "Off");
    // Position 1 must arrive at exactly the maximum: a result one rounding error below it would
    // show a frequency in place of "Off".
    EXPECT_EQ(Narrow(maxOff.FormatNormalized(1.0)), "Off");

    YRatioValue ratio(YValueCell<double>(4.0), 0.0, 20.0);
    EXPECT_EQ(Narrow(ratio.FormatValue()), "4.00 : 1");
    // Below 1 a number b is shown as 1 : (2 - b), so 0.5 becomes 1 : 1.50. The same rule read
    // backwards turns "1 : 3" into 2 - 3 = -1 further down.
    ratio.SetValue(0.5);
    EXPECT_EQ(Narrow(ratio.FormatValue()), "1 : 1.50");
    // The top of the range stands for an unlimited ratio and gets a word, not "20.00 : 1".
    ratio.SetValue(20.0);
    EXPECT_EQ(Narrow(ratio.FormatValue()), "Infinity");
    EXPECT_DOUBLE_EQ(ratio.ParseToNormalized(Text("1 : 3")), 0.0);  // b = -1, clamped

    YSqrtGainValue gain(YValueCell<double>(0.5), 0.0, 2.0);
    gain.SetDisplayText(Text("0"));
    EXPECT_DOUBLE_EQ(gain.Get(), 1.0);
    // The number is the square root of the gain's factor: -6 dB is a factor of 0.5012, and its
    // root is 0.7079.
    gain.SetDisplayText(Text("-6"));
    EXPECT_NEAR(gain.Get(), 0.7079, 1e-4);

    // The text holds the power while the value holds its exponent, rounded down: 1000 lies between
    // 2^9 = 512 and 2^10 = 1024 and gives 9. Zero and negative texts have no logarithm and give
    // exponent 0.
    YPowerOfTwoValue power(YValueCell<int32_t>(4), 0, 16);
    const struct {
        const char* text;
        int32_t exponent;
    } powers[] = {{"1000", 9}, {"1", 0}, {"0", 0}, {"2", 1}, {"3", 1}, {"4", 2}, {"-8", 0}};
    for (const auto& p : powers) {
        power.SetDisplayText(Text(p.text));
        EXPECT_EQ(power.Get(), p.exponent) << p.text;
    }

    YTimeValue time(YValueCell<double>(0.0), 0.0, 1.0);
    // Typed times are milliseconds while the number is in seconds, so 250 becomes 0.25.
    time.SetDisplayText(Text("250"));
    EXPECT_DOUBLE_EQ(time.Get(), 0.25);
    // The position is raised to the fourth power: 0.5^4 = 0.0625, which gives short times more of
    // the travel.
    EXPECT_EQ(Narrow(time.FormatNormalized(0.5)), Narrow(FormatTimeMs(0.0625)));

    // The two kinds have "Off" at opposite ends: the time at position 0, the quartic at position
    // 1.
    YTimeValueOff timeOff;
    EXPECT_EQ(Narrow(timeOff.FormatNormalized(0.0)), "Off");
    YQuarticValueOff quartic;
    EXPECT_EQ(Narrow(quartic.FormatNormalized(1.0)), "Off");

    YSignedValue signedValue(YValueCell<double>(0.0), -1.0, 1.0);
    // Zero is shown without a sign. It is the middle of -1 to 1, hence the centre at 0.5.
    EXPECT_EQ(Narrow(signedValue.FormatValue()), "0");
    EXPECT_DOUBLE_EQ(signedValue.GetCentreNormalized(), 0.5);
}

TEST(ValueTexts, FrequencyFromPeriod) {
    YLogValue log(YValueCell<double>(20.0), 20.0, 20000.0);
    // A period of 0.01 s is 1 / 0.01 = 100 Hz. A period of 0 has no frequency, so the call returns
    // false and the earlier 100 stays.
    EXPECT_TRUE(log.SetFromSeconds(0.01));
    EXPECT_DOUBLE_EQ(log.Get(), 100.0);
    EXPECT_FALSE(log.SetFromSeconds(0.0));
    EXPECT_DOUBLE_EQ(log.Get(), 100.0);
}

TEST(ValueTexts, ArrayConversionsMatchSingleOnes) {
    YLogValue log(YValueCell<double>(20.0), 20.0, 20000.0);
    YTimeValue time(YValueCell<double>(0.0), 0.0, 2.0);
    YRatioValue ratio(YValueCell<double>(1.0), 0.0, 20.0);
    // Three kinds with different curves, called through the base type, so that an array form which
    // left out a kind's own curve would give other numbers here.
    const YValue* values[] = {&log, &time, &ratio};
    for (const YValue* value : values) {
        double d[5] = {0.0, 0.25, 0.5, 0.75, 1.0};
        float f[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
        // The arrays are converted in place: positions go in and numbers come out of the same
        // storage.
        value->NormalizedToValues(d, 5);
        value->NormalizedToValuesFloat(f, 5);
        for (int i = 0; i < 5; ++i) {
            const double expected = value->NormalizedToValue(i * 0.25);
            // The 1 added to the expected number keeps a usable tolerance where that number is 0,
            // and lets it grow with the number elsewhere.
            EXPECT_NEAR(d[i], expected, 1e-9 * (1.0 + expected));
            EXPECT_NEAR(f[i], expected, 1e-5 * (1.0 + expected));
        }
    }
}

// ---------------------------------------------------------------------------
// Settings trees and descriptions

TEST(ValueStore, DefaultWritesNothingAndAbsentResets) {
    YValue value(YValueCell<double>(0.5), 0.0, 1.0);
    value.SetId(Text("Mix"));
    YXmlNode node(Text("Settings"));
    YStoreContext storing{YStoreContext::kStoring, &node};
    // The starting number is also the default, so there is nothing to write yet.
    value.Store(storing);
    EXPECT_EQ(node.GetAttributeCount(), 0);

    value.SetValue(0.8);
    value.Store(storing);
    EXPECT_TRUE(node.HasAttribute("Mix"_yh));
    // Moving away from the stored number first makes sure that the 0.8 below comes from the tree.
    value.SetValue(0.1);
    // The same call loads when the storing flag is not set.
    YStoreContext loading{0, &node};
    value.Store(loading);
    EXPECT_DOUBLE_EQ(value.Get(), 0.8);

    YXmlNode empty(Text("Settings"));
    YStoreContext loadingEmpty{0, &empty};
    // Because a default leaves no attribute behind, a missing attribute has to mean the default.
    // Keeping the current 0.8 instead would make a stored default impossible to restore.
    value.Store(loadingEmpty);
    EXPECT_DOUBLE_EQ(value.Get(), 0.5);
}

TEST(ValueStore, ChoiceStoresItsEntryText) {
    YEnumValue value(4, 0, 2, kFourEntries);
    value.SetId(Text("Band"));
    YXmlNode node(Text("Settings"));
    YStoreContext storing{YStoreContext::kStoring, &node};
    value.Store(storing);
    ASSERT_TRUE(node.HasAttribute("Band"_yh));
    // This getter takes no name, so it depends on the look-up just above having found the
    // attribute. What is stored is the entry's text, not its index.
    EXPECT_EQ(Narrow(node.GetAttribute().AsString()), "High");
    value.SetIndex(0);
    YStoreContext loading{0, &node};
    value.Store(loading);
    EXPECT_EQ(value.Get(), 2);
}

TEST(ValueStore, LoadAttributesPrecedence) {
    const struct {
        const char* value;
        const char* defaultValue;
        double number;
        double defaultNumber;
    } cases[] = {
        {"3", nullptr, 3.0, 3.0},  // value alone sets the default too
        {nullptr, "4", 4.0, 4.0},  // default sets both
        {"2", "4", 2.0, 4.0},      // both: each their own
    };
    for (const auto& c : cases) {
        YXmlNode element(Text("value"));
        element.SetAttribute("id"_yh, YVariant::FromString(Text("Depth")));
        element.SetAttribute("min"_yh, YVariant::FromString(Text("0")));
        element.SetAttribute("max"_yh, YVariant::FromString(Text("10")));
        // A null leaves the attribute out altogether, which is a different case from an empty
        // text.
        if (c.value != nullptr) {
            element.SetAttribute("value"_yh, YVariant::FromString(Text(c.value)));
        }
        if (c.defaultValue != nullptr) {
            element.SetAttribute("default"_yh, YVariant::FromString(Text(c.defaultValue)));
        }
        YValue value;
        value.LoadAttributes(element);
        EXPECT_EQ(value.Get(), c.number);
        EXPECT_EQ(value.GetDefault(), c.defaultNumber);
        // The id is copied into an ordinary string first, as that is what the comparison helper
        // takes.
        YString id;
        id.AssignTiny(value.GetId());
        EXPECT_EQ(Narrow(id), "Depth");
    }
}

TEST(ValueStore, DescribedStepsOutlastTheRange) {
    YXmlNode element(Text("value"));
    element.SetAttribute("max"_yh, YVariant::FromString(Text("100")));
    element.SetAttribute("inc"_yh, YVariant::FromString(Text("0.5")));
    element.SetAttribute("format"_yh, YVariant::FromString(Text("{0.1} %")));
    YValue value;
    // Setting a range derives steps from it, so the described increment has to be applied after
    // the range or it would be overwritten.
    value.LoadAttributes(element);
    // The range alone would give 0.025 and 0.25; the coarse step is never
    // finer than the fine one.
    EXPECT_DOUBLE_EQ(value.GetInc(), 0.5);
    // The derived 0.25 is raised to the fine step's 0.5.
    EXPECT_DOUBLE_EQ(value.GetMaxInc(), 0.5);
    // The format asks for one decimal: half of 0 to 100 is 50, shown as "50.0 %".
    EXPECT_EQ(Narrow(value.FormatNormalized(0.5)), "50.0 %");
}

TEST(ValueStore, IntegerAndFlagFamiliesReadTheirOwnNumbers) {
    YXmlNode element(Text("value"));
    element.SetAttribute("min"_yh, YVariant::FromDouble(1.6));  // floats go to the nearest integer
    element.SetAttribute("max"_yh, YVariant::FromString(Text("40")));
    element.SetAttribute("default"_yh, YVariant::FromString(Text("7")));
    element.SetAttribute("inc"_yh, YVariant::FromString(Text("3")));
    YIntValue integer;
    integer.LoadAttributes(element);
    // 1.6 goes to 2; cutting off the fraction would give 1.
    EXPECT_EQ(integer.GetMin(), 2);
    EXPECT_EQ(integer.GetMax(), 40);
    EXPECT_EQ(integer.Get(), 7);
    EXPECT_EQ(integer.GetInc(), 3);
    EXPECT_EQ(integer.GetMaxInc(), 10);

    YBoolValue flag(YValueCell<int8_t>(int8_t(0)));
    // The same element is read again by another kind: the minimum 1.6 and the default 7 are both
    // non-zero, so each becomes 1.
    flag.LoadAttributes(element);  // every number is a flag
    EXPECT_EQ(flag.GetMin(), 1);
    EXPECT_EQ(flag.Get(), 1);
    const struct {
        const char* text;
        int8_t expected;
    } texts[] = {{"", 0}, {"0", 0}, {"0.5", 0}, {"yes", 1}, {"1", 1}};
    YBoolValue plain(YValueCell<int8_t>(int8_t(1)));
    for (const auto& t : texts) {
        plain.SetText(Text(t.text));
        EXPECT_EQ(plain.Get(), t.expected) << t.text;
    }
    // Here the default and the number are both the raised flag, so the value counts as being at
    // its default.
    plain.SetDefault(1);
    plain.SetValue(1);
    EXPECT_TRUE(plain.IsDefault());
}

TEST(ValueStore, IntegerTextsReadBackTheirSign) {
    YIntValue value(YValueCell<int32_t>(0), -10, 10);
    EXPECT_EQ(Narrow(value.FormatNormalized(1.0)), "+10");
    // The plus sign that formatting puts in front has to be accepted on reading, or a shown text
    // could not be typed back.
    EXPECT_TRUE(value.SetDisplayText(Text("+4")));
    EXPECT_EQ(value.Get(), 4);
    EXPECT_TRUE(value.SetDisplayText(Text("-3")));
    EXPECT_EQ(value.Get(), -3);
    // A number beyond the range is clamped to 10, not refused.
    value.SetText(Text("+99"));
    EXPECT_EQ(value.Get(), 10);
}

// ---------------------------------------------------------------------------
// Gains

// A gain's factor within a few units in the last place of the library's
// exponential, and the same float, wherever a gain can stand: either side
// of the table's steps (a 32nd of an octave, 0.188 dB) and of the rounding
// between them, the ends of the gain ranges; far out, the same float; NaN
// stays NaN.
TEST(ValueGains, DecibelsGiveTheLibrarysFactor) {
    constexpr double kDecibelsToLog = 0.11512925464970228;  // ln(10) / 20
    const auto library = [&](double decibels) { return std::exp(decibels * kDecibelsToLog); };
    // An octave is a factor of two, 20 / log2(10) = 6.02 dB, and a 32nd of it is 0.188 dB. The
    // half steps in the cases are where rounding switches from one table entry to the next.
    const double step = 20.0 / (32.0 * std::log2(10.0));
    const double cases[] = {0.0,     -0.0,   1e-300,  -1e-12,     1e-12,       -6.0,        -5.0,         -5.0 + 1e-12,
                            3.0,     -2.0,   24.0,    -24.0,      12.0,        -12.0,       -144.0,       -120.0,
                            48.0,    step,   -step,   0.5 * step, -0.5 * step, 31.5 * step, -31.5 * step, 32.5 * step,
                            -100.25, 1000.0, -1000.0, 5999.0,     -5999.0,     6000.0,      -6000.0};
    for (double decibels : cases) {
        const double factor = lh::parameters::DecibelsToFactor(decibels);
        // The allowed relative error grows with the gain, since rounding the exponent's product
        // costs more the larger it is: about 1e-14 at 24 dB.
        EXPECT_NEAR(factor, library(decibels), 4e-16 * (1.0 + std::fabs(decibels)) * library(decibels)) << decibels;
        EXPECT_EQ(float(factor), float(library(decibels))) << decibels;
    }
    // Unity must be exact and not just close, so that a gain of 0 dB leaves samples unchanged.
    EXPECT_EQ(lh::parameters::DecibelsToFactor(0.0), 1.0);
    // Every millidecibel and a bit of the product's gain ranges: every entry
    // of the table, each at many fractions.
    for (double decibels = -150.0; decibels <= 50.0; decibels += 0.0010001) {
        // The odd increment does not divide the table's step, so successive gains fall at
        // different fractions between entries. The sweep covers about 200,000 gains, and the
        // ASSERT forms stop at the first one that fails.
        const double factor = lh::parameters::DecibelsToFactor(decibels);
        ASSERT_NEAR(factor, library(decibels), 4e-16 * (1.0 + std::fabs(decibels)) * library(decibels)) << decibels;
        ASSERT_EQ(float(factor), float(library(decibels))) << decibels;
    }
    // Far out, the ends' factors: the float the library's factor gives.
    const double inf = std::numeric_limits<double>::infinity();
    for (double decibels : {6000.5, -6000.5, 1e6, -1e6, inf, -inf}) {
        const double factor = lh::parameters::DecibelsToFactor(decibels);
        // Beyond 6000 dB either way the factor stays at the end's value. That end is about 1e300
        // or 1e-300, which as a float is infinity or 0, just as the library's own result is.
        EXPECT_EQ(factor, lh::parameters::DecibelsToFactor(decibels > 0.0 ? 6000.0 : -6000.0)) << decibels;
        EXPECT_EQ(float(factor), float(library(decibels))) << decibels;
    }
    // NaN fails both limit comparisons, so it must not be taken for a gain beyond an end.
    EXPECT_TRUE(std::isnan(lh::parameters::DecibelsToFactor(std::numeric_limits<double>::quiet_NaN())));
}

// Against the exact factor (the 64-bit exponential, far finer than a
// double): a few units in the last place plus what the rounding of the
// gain's product in 32nds of an octave adds, which grows with the gain. A
// table entry or the octave constant a few units off shows here, where the
// comparison with the library's own rounding lets it pass.
TEST(ValueGains, DecibelsGiveTheExactFactorWithinAFewUnits) {
    // The reference needs more digits than a double has. Where long double is no wider, compiling
    // stops here, as the bound below would then measure the reference's own rounding.
    static_assert(std::numeric_limits<long double>::digits >= 64);
    // Worked out in long double, because a double constant would bring in its own rounding error,
    // multiplied by the gain.
    const long double decibelsToLog = std::log(10.0L) / 20.0L;
    const auto check = [&](double decibels) {
        const long double exact = std::exp(decibels * decibelsToLog);
        const double error = double(std::fabs(lh::parameters::DecibelsToFactor(decibels) - exact) / exact);
        // The bound counts in units of 2^-53: 6 at 0 dB, about 6.7e-16, and 43.5 at -150 dB, about
        // 4.8e-15.
        const double bound = std::ldexp(6.0 + 0.25 * std::fabs(decibels), -53);
        return error <= bound
                   ? testing::AssertionSuccess()
                   : testing::AssertionFailure() << decibels << " dB: relative error " << error << " above " << bound;
    };
    for (double decibels = -150.0; decibels <= 50.0; decibels += 0.0010001) {
        ASSERT_TRUE(check(decibels));
    }
    // Gains outside the sweep, including both ends at 6000, where the allowance for the product's
    // rounding is at its largest.
    for (double decibels : {-6000.0, -5999.0, -1000.0, -100.25, 1000.0, 5999.0, 6000.0}) {
        EXPECT_TRUE(check(decibels));
    }
}

// The two-lane minimum, maximum and clamp choose as the one-lane forms do
// in each lane, bit for bit: NaN on either side, zeros of either sign,
// infinities, the clamp's ends, subnormals.
TEST(ValueLanes, EachLaneChoosesAsOneValueDoes) {
    using lh::parameters::LaneClamp01;
    using lh::parameters::LaneMax;
    using lh::parameters::LaneMin;
    using lh::parameters::YLinkLanes;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 1.0 - 1e-16 rounds to the largest double below 1, and 5e-324 is the smallest one above 0, so
    // both stand right beside the clamp's ends.
    const double values[] = {nan, -nan, -inf, -1.5, -1.0, -5e-324, -0.0, 0.0, 5e-324, 0.25, 1.0 - 1e-16, 1.0, 1.5, inf};
    // Compared as bits, because == holds -0.0 and 0.0 equal and finds NaN unequal to itself.
    const auto bits = [](double x) { return std::bit_cast<uint64_t>(x); };
    for (double a : values) {
        for (double b : values) {
            SCOPED_TRACE(testing::Message() << a << ", " << b);
            // Each pair in both lanes, against a neighbour lane of another pair.
            const YLinkLanes x = {a, b}, y = {b, 0.5};
            // With NaN or zeros of opposite sign the result can depend on which operand comes
            // first. The two loops bring each pair in both orders, and both forms get their
            // operands in the same order.
            const YLinkLanes min = LaneMin(x, y), max = LaneMax(x, y), clamp = LaneClamp01(x);
            EXPECT_EQ(bits(min[0]), bits(LaneMin(a, b)));
            EXPECT_EQ(bits(min[1]), bits(LaneMin(b, 0.5)));
            EXPECT_EQ(bits(max[0]), bits(LaneMax(a, b)));
            EXPECT_EQ(bits(max[1]), bits(LaneMax(b, 0.5)));
            EXPECT_EQ(bits(clamp[0]), bits(LaneClamp01(a)));
            EXPECT_EQ(bits(clamp[1]), bits(LaneClamp01(b)));
        }
    }
}
