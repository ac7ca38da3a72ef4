/*
 * Tests the value types behind modulation settings: YFloatValue, with its text form, change
 * reports, range and display format, and the power-of-two item, which holds an exponent but shows
 * and reads the number itself.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/modulation/YModulationValues.h"
#include "plugin/parameters/ValueMath.h"
#include "tests/plugin/parameters/TestText.h"

using lh::test::Narrow;
using lh::test::Text;

TEST(FloatValue, StoresTheFloatItHoldsWithEightDecimals) {
    struct Case {
        double set;
        const char* text;
        float back;  // what the text reads back as
    };
    const Case cases[] = {{0.3, "0.30000001", 0.3f},
                          {5e-7, "0.00000000", 0.0f},
                          {1.0, "1.00000000", 1.0f},
                          {0.125, "0.12500000", 0.125f}};
    for (const Case& c : cases) {
        YFloatValue value;
        value.SetValue(c.set);
        EXPECT_EQ(Narrow(value.GetText()), c.text) << c.set;
        YFloatValue copy;
        copy.SetText(value.GetText());
        // Compared exactly: the text must lead back to the very float listed, not to one near it.
        EXPECT_EQ(copy.Get(), c.back) << c.set;
    }
}

TEST(FloatValue, ChangesAreFloatChangesAndTheRangeHolds) {
    YFloatValue value;
    EXPECT_TRUE(value.IsChanged());
    EXPECT_TRUE(value.SetValue(0.3));
    // A double that rounds to the same float is no change.
    EXPECT_FALSE(value.SetValue(0.3 + 1e-12));
    EXPECT_FALSE(value.IsDefault());
    EXPECT_TRUE(value.ResetToDefault());
    EXPECT_TRUE(value.IsDefault());
    value.SetRange(-1.0, 1.0);
    // For the span of 2 the two steps are 1/4000 and 1/400 of it.
    EXPECT_FLOAT_EQ(value.GetInc(), 0.0005f);
    EXPECT_FLOAT_EQ(value.GetMaxInc(), 0.005f);
    value.SetValue(4.0);
    EXPECT_EQ(value.Get(), 1.0f);
    EXPECT_FALSE(value.SetValue(std::nan("")));  // no number is no change
    EXPECT_EQ(value.Get(), 1.0f);
    EXPECT_DOUBLE_EQ(value.GetNormalized(), 1.0);
    value.SetNormalized(0.75);
    // Three quarters of the way from -1 to 1 is -1 + 0.75 x 2 = 0.5.
    EXPECT_EQ(value.Get(), 0.5f);
    value.SetFormat(Text("{0.2} x"));
    EXPECT_TRUE(value.SetDisplayText(Text("0.25 x")));
    EXPECT_EQ(value.Get(), 0.25f);
}

TEST(PowerOfTwoItem, ShowsAndReadsPowersOfTwo) {
    // Holds exponent 12 in the range 8 to 14, which is position (12 - 8) / 6 = 2/3 and shows as
    // 2^12 = 4096.
    YPowerOfTwoParameterItem item(12, 8, 14);
    EXPECT_EQ(Narrow(item.FormatNormalized(2.0 / 3.0)), "4096");
    EXPECT_EQ(Narrow(item.GetValueText()), "4096");
    struct Case {
        const char* text;
        int64_t exponent;  // before the item's range
    };
    // From 2 upwards the exponent is rounded down: 5000 lies between 4096 and 8192 and gives 12.
    // The inputs 1, 0 and -8 come back unchanged.
    const Case cases[] = {{"5000", 12}, {"4096", 12}, {"2", 1}, {"3", 1}, {"4", 2},
                          {"7", 2},     {"8", 3},     {"1", 1}, {"0", 0}, {"-8", -8}};
    for (const Case& c : cases) {
        EXPECT_EQ(YPowerOfTwoParameterItem::ExponentOf(lh::parameters::ParseLeadingInteger(Text(c.text))), c.exponent)
            << c.text;
    }
    // Within the range 8 .. 14: 12 is two thirds of the way; 1 and 0 stop at 8.
    EXPECT_DOUBLE_EQ(item.ParseToNormalized(Text("5000")), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(item.ParseToNormalized(Text("1")), 0.0);
    // 100000 has exponent 16, which stops at 14, the top of the range.
    EXPECT_DOUBLE_EQ(item.ParseToNormalized(Text("100000")), 1.0);
}
