/*
 * Checks how the reverb's values turn into text and how positions from 0 to 1 map to them and
 * back. Values are tested directly over a cell, or through parameter items that add a default and
 * a range. Expected texts are exact, so a change of wording or rounding fails here.
 */
#include "reverb/YReverbValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/text/ValueText.h"

namespace {

std::string Narrow(const YString& s) {
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.CharAt(i));
    return out;
}

// Up to 1 the first share rises with the second held at 100%; above 1 the second falls as 2 - v,
// so 1.5 gives 100% and 50%. FormatMix doesn't clamp: 2.5 gives -50%, and NaN prints as the lowest
// 32-bit integer.
TEST(YMixValue, TextsOfBothShares) {
    const struct {
        double v;
        const char* base;
        const char* input;
        const char* output;
    } cases[] = {
        {0, "0% wet, 100% dry", "0% prev, 100% dry", "0% out, 100% prev"},
        {0.004, "0% wet, 100% dry", "0% prev, 100% dry", "0% out, 100% prev"},
        {0.005, "0% wet, 100% dry", "0% prev, 100% dry", "0% out, 100% prev"},  // 0.5 to even
        {0.5, "50% wet, 100% dry", "50% prev, 100% dry", "50% out, 100% prev"},
        {1, "100% wet, 100% dry", "100% prev, 100% dry", "100% out, 100% prev"},
        {1.5, "100% wet, 50% dry", "100% prev, 50% dry", "100% out, 50% prev"},
        {2, "100% wet, 0% dry", "100% prev, 0% dry", "100% out, 0% prev"},
        {2.5, "100% wet, -50% dry", "100% prev, -50% dry", "100% out, -50% prev"},
        {NAN, "-2147483648% wet, -2147483648% dry", "-2147483648% prev, -2147483648% dry",
         "-2147483648% out, -2147483648% prev"},
    };
    const YValueCell<double> cell(0.0);
    const YMixValue base(cell, 0, 2);
    const YInputMixValue input(cell, 0, 2);
    const YOutputMixValue output(cell, 0, 2);
    for (const auto& c : cases) {
        EXPECT_EQ(Narrow(base.FormatMix(c.v)), c.base) << c.v;
        EXPECT_EQ(Narrow(input.FormatMix(c.v)), c.input) << c.v;
        EXPECT_EQ(Narrow(output.FormatMix(c.v)), c.output) << c.v;
    }
}

TEST(YMixValue, ItemsShowPositionsAndReadPercentages) {
    YOutputMixParameterItem item(YRange{1.0, 0.0, 2.0});
    EXPECT_EQ(Narrow(item.FormatNormalized(0.75)), "100% out, 50% prev");
    EXPECT_EQ(Narrow(item.GetValueText()), "100% out, 100% prev");
    // Typed text is the percentage of the value, not of the position: 150 means 1.5, which lies at
    // 0.75 of the range 0 to 2.
    EXPECT_DOUBLE_EQ(item.ParseToNormalized("150"_ys), 0.75);
}

TEST(YWideningValue, MonoAtTheBottomAndItsCentre) {
    YWideningParameterItem item(YRange{0.0, -1.0, 2.0});
    // The centre is where the value is 0: (0 + 1) / 3 of the way from -1 to 2.
    EXPECT_DOUBLE_EQ(item.TypedValue().GetCentrePosition(), 1.0 / 3.0);
    EXPECT_EQ(Narrow(item.FormatNormalized(0.0)), "Mono");
    // Position 1e-11 is a value just above -1, so the Mono text needs a tolerance rather than an
    // exact match.
    EXPECT_EQ(Narrow(item.FormatNormalized(1e-11)), "Mono");
    EXPECT_NE(Narrow(item.FormatNormalized(0.01)), "Mono");
    EXPECT_EQ(Narrow(item.FormatNormalized(1.0 / 3.0)), Narrow(FormatPercent(0.0)));
    item.TypedValue().SetValue(-1.0);
    EXPECT_EQ(Narrow(item.GetValueText()), "Mono");
}

// The distance from the centre is raised to the fourth power, keeping its sign: 0.75 is half-way
// up, so 0.5^4 * 0.1 = 0.00625 s.
TEST(YRightDelayValue, FineAroundZeroCoarseAtTheEnds) {
    const YRightDelayValue value(YValueCell<double>(0.0), -0.1, 0.1);
    const struct {
        double position, seconds;
    } cases[] = {{0.5, 0.0}, {0.75, 0.00625}, {1.0, 0.1}, {0.25, -0.00625}, {0.0, -0.1}};
    for (const auto& c : cases) {
        EXPECT_NEAR(value.NormalizedToValue(c.position), c.seconds, 1e-12) << c.position;
        EXPECT_NEAR(value.ValueToNormalized(c.seconds), c.position, 1e-12) << c.position;
    }
    double positions[] = {0.75, 0.25};
    value.CurveInverseArray(positions, 2);
    // The array form stays in positions: 0.5 + 0.5 * 0.5^4 = 0.53125, which a straight -0.1 to 0.1
    // scale turns into the same 0.00625 s.
    EXPECT_NEAR(positions[0], 0.53125, 1e-12);
    float floats[] = {0.75f};
    value.CurveInverseArrayFloat(floats, 1);
    EXPECT_NEAR(floats[0], 0.53125f, 1e-7);
}

}  // namespace
