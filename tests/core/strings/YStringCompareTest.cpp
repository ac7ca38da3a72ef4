/*
 * Checks the three comparison families and the accent table behind them: one ignores case and
 * accents, one ignores accents alone, and the natural one also compares numbers by value. Each
 * must give the same answer for 8-bit and 16-bit text and respect an optional limit on length.
 * Hexadecimal digits and comparisons from a position inside a string are covered at the end.
 */
#include "core/strings/YStringCompare.h"

#include "core/errors/YException.h"
#include "tests/core/strings/YStringTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using lh::test::Narrow;
using lh::test::Wide;

namespace {

// A comparison may return any difference and not just -1 or 1, so tests of the order look at its
// sign.
int Sign(int32_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

}  // namespace

TEST(FoldAccentedChar, MapsToTheBaseOfTheCanonicalDecomposition) {
    struct Case {
        char16_t code, base;
    };
    // Letters such as 0x00DF, 0x00D8 and 0x0142 have no canonical decomposition and stay as they
    // are. Hangul 0xAC00 stays too, although Unicode can decompose it.
    const Case cases[] = {
        {0x00C5, 'A'},    {0x00E5, 'a'},    {0x00C0, 'A'},    {0x00C7, 'C'},    {0x0100, 'A'},
        {0x1EA0, 'A'},    {0x0386, 0x0391}, {0x03AC, 0x03B1}, {0x0419, 0x0418}, {0x0439, 0x0438},
        {0x1E9B, 0x017F}, {0xFB4E, 0x05E4}, {0x00DF, 0x00DF}, {0x00C6, 0x00C6}, {0x00E6, 0x00E6},
        {0x00D8, 0x00D8}, {0x00F8, 0x00F8}, {0x0110, 0x0110}, {0x0142, 0x0142}, {0x00BF, 0x00BF},
        {'A', 'A'},       {0xAC00, 0xAC00}, {0x1B06, 0x1B06}, {0x0344, 0x0344}, {0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FoldAccentedChar(c.code), c.base) << std::hex << int(c.code);
    }
}

TEST(FoldAccentedChar, TableIsSortedWithoutRepeatsFromC0) {
    EXPECT_EQ(kAccentFoldTable[0][0], 0x00C0);
    EXPECT_EQ(kAccentFoldTable[kAccentFoldCount - 1][0], 0xFB4E);
    for (int32_t i = 1; i < kAccentFoldCount; ++i) {
        // Strictly smaller rules out repeated codes as well as disorder, so a code has one base at
        // most.
        ASSERT_LT(kAccentFoldTable[i - 1][0], kAccentFoldTable[i][0]) << i;
    }
}

TEST(StringCompare, FamiliesFoldAsTheySay) {
    struct Case {
        std::u16string a, b;
        int noCase, noAccent, natural;
    };
    // In the first case the accent goes in every family, but ignoring accents alone leaves 'E'
    // against 'e', hence -1. The sharp s does not become "ss"; it is compared by its code 0xDF,
    // which is above 's'.
    const Case cases[] = {
        {u"\u00C9lan", u"elan", 0, -1, 0}, {u"Stra\u00DFe", u"strasse", 1, -1, 1},
        {u"abc", u"ABC", 0, 1, 0},         {u"abc", u"abd", -1, -1, -1},
        {u"ab", u"abc", -1, -1, -1},       {u"", u"", 0, 0, 0},
        {u"[", u"a", -1, -1, -1},  // '[' (91) is above 'Z' but below 'a'
    };
    for (const Case& c : cases) {
        const YString a = Wide(c.a), b = Wide(c.b);
        EXPECT_EQ(Sign(CompareNoCase(a, b)), c.noCase) << Narrow(a) << " / " << Narrow(b);
        EXPECT_EQ(Sign(CompareNoAccent(a, b)), c.noAccent) << Narrow(a) << " / " << Narrow(b);
        EXPECT_EQ(Sign(CompareNatural(a, b)), c.natural) << Narrow(a) << " / " << Narrow(b);
    }
    EXPECT_EQ(CompareNoAccent(Wide(u"\u00C9lan"), Wide(u"elan")), 'E' - 'e');
}

TEST(StringCompare, LiteralBytesEqualTheSame16BitCodesInEveryFamily) {
    // A byte above 127 must be read as unsigned; sign extension would turn 0xE9 into 0xFFE9 and
    // the two strings would differ.
    static const char kNarrow[] = "\xE9t\xE9 10";
    const YString narrow = YString::Literal(kNarrow);
    const YString wide = Wide(u"\u00E9t\u00E9 10");
    EXPECT_EQ(CompareNoCase(narrow, wide), 0);
    EXPECT_EQ(CompareNoCase(wide, narrow), 0);
    EXPECT_EQ(CompareNoAccent(narrow, wide), 0);
    EXPECT_EQ(CompareNatural(narrow, wide), 0);
    EXPECT_EQ(CompareNatural(narrow, narrow), 0);
    EXPECT_EQ(CompareNoCase(kNarrow, "ETE 10"), 0);
}

TEST(StringCompare, LimitStopsTheComparison) {
    // Three characters match without case, and the differing fourth is looked at only with a limit
    // of 4.
    EXPECT_EQ(CompareNoCase("abcX", "ABCY", 3), 0);
    EXPECT_LT(CompareNoCase("abcX", "ABCY", 4), 0);
    EXPECT_EQ(CompareNoAccent(u"xyz", u"xyQ", 2), 0);
    // The limit ends before the digits, so the two numbers play no part.
    EXPECT_EQ(CompareNatural("a 5", "a 6", 2), 0);
    EXPECT_EQ(CompareNoCase("a", "b", 0), 0);
}

TEST(StringCompare, NaturalOrderComparesNumberRunsByValue) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // A number run counts by value at the start or after a blank. In "file10" and "file9" the
    // digits follow a letter, so '1' against '9' decides and file10 comes first. Leading zeros and
    // a blank after the number do not matter. The runs of twenty and more digits exceed 64 bits,
    // so they cannot be compared through an ordinary integer.
    const Case cases[] = {
        {"track 2", "track 10", -1},
        {"2", "10", -1},
        {"10", "10", 0},
        {"x 007", "x 7", 0},
        {"a 10 b", "a 10b", 0},
        {"x 7", "x 7 y", -1},
        {"file10", "file9", -1},
        {"file 10", "file 9", 1},
        {"Take 2", "take 2", 0},
        {"v 123456789012345678901234567890", "v 123456789012345678901234567891", -1},
        {"v 99999999999999999999", "v 100000000000000000000", -1},
        {"10 b", "10 a", 1},
        {"10", "10 a", -1},
        {"10 a", "10", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(CompareNatural(c.a, c.b)), c.order) << c.a << " / " << c.b;
        // Swapping the sides must reverse the sign, which a sort depends on.
        EXPECT_EQ(Sign(CompareNatural(c.b, c.a)), -c.order) << c.b << " / " << c.a;
    }
    EXPECT_LT(CompareStringsNatural("take 9"_ys, "take 10"_ys), 0);
}

TEST(HexDigitValue, DigitsAndBothCasesOfLetters) {
    const std::u16string digits = u"0123456789abcdefABCDEF";
    const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (size_t i = 0; i < digits.size(); ++i) {
        EXPECT_EQ(HexDigitValue(digits[i]), values[i]);
    }
    // These are mostly the direct neighbours of the three valid ranges, where a wrong bound would
    // show. The last is a digit in Unicode but not a hexadecimal one here.
    for (char16_t bad : {u'g', u'G', u' ', u'/', u':', u'@', u'`', u'\u0660'}) {
        try {
            HexDigitValue(bad);
            ADD_FAILURE() << "no throw for " << int(bad);
        } catch (const YException& e) {
            EXPECT_EQ(Narrow(e.Message()), "Invalid character to be converted to a number.");
        }
    }
}

TEST(StringCompare, MemberComparesFromPositions) {
    const YString a = "xxHello"_ys;
    const YString b = Wide(u"HELLO!");
    EXPECT_EQ(a.CompareNoCase(2, b, 0, 5), 0);
    // Case still counts in this family: "H" is equal, then 'e' is greater than 'E'.
    EXPECT_GT(a.CompareNoAccent(2, b, 0, 5), 0);
    EXPECT_LT(a.CompareNoCase(2, b, 0, 6), 0);      // a's terminator meets '!'
    EXPECT_EQ(a.CompareNoCase(100, b, 100, 5), 0);  // both start at their terminators
}
