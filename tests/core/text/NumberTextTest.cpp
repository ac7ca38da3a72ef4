/*
 * Checks the integer, floating-point and hexadecimal formatters by turning their results into
 * UTF-8 and comparing them with literal texts. The integer and double case tables run through both
 * the normal and the short string forms, so the two must agree. The double table is used again
 * under a decimal-comma locale, where the same texts are expected. Further tests hold down clamped
 * arguments, non-finite values and the absence of allocations.
 */
#include "core/text/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>

#include "tests/support/AllocationCounter.h"
#include "tests/core/text/TextTestUtil.h"

using lh::test::Utf8Of;

namespace {

struct IntCase {
    int64_t value;
    int32_t base;
    int8_t width;
    char16_t fill;
    const char* expected;
};

// Width covers fill and digits but not the sign, which stands before the fill: -42 at width 5
// gives "-" and then five characters, "00042" or "   42". A number longer than the width is not
// cut.
TEST(IntToText, WritesDigitsFillAndSign) {
    const IntCase cases[] = {
        {0, 10, 0, u' ', "0"},
        {255, 16, 4, u'0', "00FF"},
        {-255, 16, 0, u' ', "-FF"},
        {123, 10, 2, u'0', "123"},
        {-42, 10, 5, u'0', "-00042"},
        {-42, 10, 5, u' ', "-   42"},
        {5, 2, 8, u'0', "00000101"},
        {35, 16, 0, u' ', "23"},
        {INT64_MAX, 10, 0, u' ', "9223372036854775807"},
        // The most negative value has no positive twin in int64.
        {INT64_MIN, 10, 0, u' ', "-9223372036854775808"},
        {INT64_MIN, 16, 0, u' ', "-8000000000000000"},
        {7, 10, 3, u'\u00B7', "\u00B7\u00B77"},  // the fill is a 16-bit character
        {99999999, 10, 0, u' ', "99999999"},
        {100000000, 10, 0, u' ', "100000000"},
        {1234567890123456789, 10, 0, u' ', "1234567890123456789"},
        {UINT32_MAX, 10, 0, u' ', "4294967295"},
    };
    for (const IntCase& c : cases) {
        EXPECT_EQ(Utf8Of(IntToText(c.value, c.base, c.width, c.fill)), c.expected) << c.value;
        EXPECT_EQ(Utf8Of(IntToShortText(c.value, c.base, c.width, c.fill)), c.expected) << c.value;
    }
}

TEST(IntToText, WidthBeyondTheBufferIsCutTo62) {
    // Fill and digits share 62 characters and the sign comes on top, hence 63 with the last digit
    // at index 62. A negative width pads nothing.
    const YString text = IntToText(-7, 10, 99, u'0');
    ASSERT_EQ(text.Length(), 63);
    EXPECT_EQ(text.CharAt(0), u'-');
    EXPECT_EQ(text.CharAt(62), u'7');
    EXPECT_EQ(IntToText(1, 2, 127, u' ').Length(), 62);
    EXPECT_EQ(Utf8Of(IntToText(1, 10, -5, u'0')), "1");
}

// Base 0 is raised to 2, so 5 reads "101"; base 99 is lowered to 16, so 255 reads "FF".
TEST(IntToText, BaseOutsideTwoToSixteenIsClamped) {
    EXPECT_EQ(Utf8Of(IntToText(5, 0, 0, u' ')), "101");
    EXPECT_EQ(Utf8Of(IntToText(255, 99, 0, u' ')), "FF");
}

struct DoubleCase {
    double value;
    int8_t precision;
    const char* expected;
};

const DoubleCase kDoubleCases[] = {
    {2.5, 0, "2"},
    {3.5, 0, "4"},
    {-2.5, 0, "-2"},
    {-0.0000001, 3, "0.000"},
    {3.14159, 2, "3.14"},
    {1.0 / 3.0, 12, "0.333333333333"},
    {1234567.0, 10, "1234567"},
    {0.00001, 10, "1e-05"},
    {0.5, 4, "0.5000"},
    {1e20, 10, "1e+20"},
    {-1.5, 1, "-1.5"},
    {0.125, 2, "0.12"},
    // Beyond the 32-bit range the rounded value is still written in full.
    {3e9, 0, "3000000000"},
    {-4294967296.5, 0, "-4294967296"},
    {1e19, 0, "10000000000000000000"},
};

TEST(DoubleToText, FollowsThePrecisionCode) {
    for (const DoubleCase& c : kDoubleCases) {
        EXPECT_EQ(Utf8Of(DoubleToText(c.value, c.precision)), c.expected) << c.value << " p" << int(c.precision);
        EXPECT_EQ(Utf8Of(DoubleToShortText(c.value, c.precision)), c.expected) << c.value;
    }
    // A sign plus the 301 digits of 1e300 make 302 characters.
    const std::string huge = Utf8Of(DoubleToText(-1e300, 0));
    EXPECT_EQ(huge.size(), 302u);
    EXPECT_EQ(huge.substr(0, 6), "-10000");
}

TEST(DoubleToText, PrecisionCodesOutsideTheRangeAreClamped) {
    EXPECT_EQ(Utf8Of(DoubleToText(2.6, -3)), "3");
    EXPECT_EQ(Utf8Of(DoubleToText(0.1, 120)), Utf8Of(DoubleToText(0.1, 99)));
    // The largest double has 309 digits before the point; the point and nine decimals add ten.
    EXPECT_EQ(Utf8Of(DoubleToText(std::numeric_limits<double>::max(), 9)).size(), 309u + 10u);
}

TEST(DoubleToText, NonFiniteValuesGiveReadableTexts) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Utf8Of(DoubleToText(inf, 0)), "inf");
    EXPECT_EQ(Utf8Of(DoubleToText(-inf, 3)), "-inf");
    EXPECT_EQ(Utf8Of(DoubleToText(std::nan(""), 12)), "nan");
}

TEST(NumberText, ShortTextsStayInline) {
    // The counter must exist before the conversions, as it can only notice allocations made after
    // it.
    lh::test::AllocationCounter counter;
    const YString a = IntToText(-123456789, 10, 0, u' ');
    const YString b = DoubleToText(1.0 / 3.0, 17);
    const YShortString c = DoubleToShortText(2.25, 3);
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_EQ(b.Kind(), YStringKind::Inline);
    EXPECT_EQ(c.Kind(), YStringKind::Inline);
}

TEST(NumberText, IgnoresTheDecimalCommaOfTheCLocale) {
    // Declared before the locale is switched, so its destructor restores "C" on each way out, the
    // skip included. Otherwise later tests in this process would run with a decimal comma.
    lh::test::CLocaleRestorer restore;
    if (!lh::test::SelectCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma could be set";
    for (const DoubleCase& c : kDoubleCases) {
        EXPECT_EQ(Utf8Of(DoubleToText(c.value, c.precision)), c.expected);
    }
}

TEST(UInt64ToHexText, AlwaysSixteenDigits) {
    EXPECT_EQ(Utf8Of(UInt64ToHexText(0xABC)), "0000000000000ABC");
    EXPECT_EQ(Utf8Of(UInt64ToHexText(0)), "0000000000000000");
    EXPECT_EQ(Utf8Of(UInt64ToHexText(UINT64_MAX)), "FFFFFFFFFFFFFFFF");
}

}  // namespace
