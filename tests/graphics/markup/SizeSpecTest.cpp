// Sizes of mark-up attributes and the fifty named sizes.
#include <gtest/gtest.h>

#include "core/text/YKeywordTable.h"
#include "graphics/markup/YSizeSpec.h"

namespace {

TEST(SizeSpec, ParsesPixelsPercentAndNames) {
    struct Case {
        const char* text;
        int32_t kind;
        int32_t value;
        // Text that begins with a digit is a number, and a percent sign right after the digits or
        // the fraction makes it a percentage. Other text, even "-5" or " 5", is looked up as a
        // name, and an unknown name gives index 0. Too large a number ends at 999999999.
        int32_t index;
    } cases[] = {
        {"", YSizeSpec::kPixels, 0, 7},
        {"50%", YSizeSpec::kPercent, 50, 7},
        {"12.5%", YSizeSpec::kPercent, 12, 7},
        {"100px", YSizeSpec::kPixels, 100, 7},
        {"5%0", YSizeSpec::kPercent, 5, 7},
        {"-5", YSizeSpec::kNamed, 33, 0},
        {" 5", YSizeSpec::kNamed, 33, 0},
        {"maxstdiconsizex", YSizeSpec::kNamed, 33, 18},
        {"MAXSTDICONSIZEY", YSizeSpec::kNamed, 33, 19},
        {"NoSuchSize", YSizeSpec::kNamed, 33, 0},
        {"99999999999999", YSizeSpec::kPixels, 999999999, 7},
    };
    for (const Case& c : cases) {
        YSizeSpec spec;
        // The fields start with values no case would produce by itself, which shows what Parse
        // leaves alone: a name keeps value 33 and a number keeps index 7.
        spec.kind = YSizeSpec::kPercent;
        spec.value = 33;
        spec.namedIndex = 7;
        spec.Parse(YString::Literal(c.text));
        EXPECT_EQ(spec.kind, c.kind) << c.text;
        EXPECT_EQ(spec.value, c.value) << c.text;
        EXPECT_EQ(spec.namedIndex, c.index) << c.text;
    }
    YSizeSpec unset;
    EXPECT_FALSE(unset.IsSet());
    unset.Parse("XSpaceInYContent"_ys);
    EXPECT_TRUE(unset.IsSet());
}

TEST(SizeSpec, EveryNamedSizeAtItsIndex) {
    const YKeywordTable& table = GetNamedSizeTable();
    ASSERT_EQ(table.GetCount(), 50);
    EXPECT_EQ(table.Find("UnitColorizeTracker"_ys), 49);
    EXPECT_EQ(table.Find("LabelSpace"_ys), 7);
    // Looking up each name must lead back to its own index, so a name listed twice would fail here
    // as well.
    for (int32_t i = 0; i < 50; ++i) EXPECT_EQ(table.Find(YString::Literal(table.GetName(i))), i) << i;
}

}  // namespace
