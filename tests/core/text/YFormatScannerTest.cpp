/*
 * Checks how input text is matched against a pattern with numbered placeholders and read back as
 * fields or numbers. Matching happens while the scanner is constructed, so the matched count and
 * the fields are ready at once. The chained Read calls then take the fields one after another, and
 * a read that fails can lower the matched count, so the tests that check it after reading depend
 * on that order.
 */
#include "core/text/YFormatScanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors/YException.h"
#include "tests/core/text/TextTestUtil.h"

using lh::test::Utf8Of;

namespace {

std::vector<std::string> Fields(const char* pattern, const char* input) {
    YFormatScanner scan(YString::Literal(pattern), YString::Literal(input));
    std::vector<std::string> fields;
    for (int32_t i = 0; i < scan.GetFieldCount(); ++i) fields.push_back(Utf8Of(scan.GetField(i).text));
    return fields;
}

struct MatchCase {
    const char* pattern;
    const char* input;
    int32_t matched;
    std::vector<std::string> fields;
};

TEST(YFormatScanner, CapturesTheTextAtEachPlaceholder) {
    const MatchCase cases[] = {
        {"{0},{1}", "12,34", 2, {"12", "34"}},
        {"{0},{1}", "12", 1, {"12"}},
        {"{0};{1}", "-3;x", 2, {"-3", "x"}},
        {"{0} {1}", "1 \t  2", 2, {"1", "2"}},
        {"{0}:{1}", "a:b:c", 2, {"a", "b:c"}},
        {"{1}/{0}", "x/y", 2, {"y", "x"}},
        {"({0}, {1})", "(5,  6)", 2, {"5", "6"}},
        {"({0}, {1})", "[5, 6]", 0, {}},
        {"a{{b{0}", "a{b7", 1, {"7"}},
        {"v}}{0}", "v}9", 1, {"9"}},
        {"{0} {1}", "one", 1, {"one"}},
        {"{0}x", "abc", 1, {"abc"}},  // the capture runs to the end; 'x' never matches
    };
    for (const MatchCase& c : cases) {
        YFormatScanner scan(YString::Literal(c.pattern), YString::Literal(c.input));
        EXPECT_EQ(scan.GetMatchedCount(), c.matched) << c.pattern << " / " << c.input;
        std::vector<std::string> fields;
        for (int32_t i = 0; i < scan.GetFieldCount(); ++i) fields.push_back(Utf8Of(scan.GetField(i).text));
        // The field texts are compared only for a pattern that matched something. Resizing to the
        // expected length ignores extra fields, while a missing one is padded with an empty string
        // and so still fails against expected text.
        if (c.matched > 0) {
            fields.resize(c.fields.size());
            EXPECT_EQ(fields, c.fields) << c.pattern << " / " << c.input;
        }
    }
}

TEST(YFormatScanner, ReadsIntegersInOrder) {
    int32_t a = -1, b = -1;
    YFormatScanner("{0},{1}"_ys, "12,34"_ys).ReadInt(a).ReadInt(b);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 34);

    // The starting 77 shows whether the second read writes: only one field matched, so it must
    // leave its target alone.
    a = -1, b = 77;
    YFormatScanner partial("{0},{1}"_ys, "12"_ys);
    partial.ReadInt(a).ReadInt(b);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 77);  // beyond the match: left as it was
    EXPECT_EQ(partial.GetMatchedCount(), 1);
}

TEST(YFormatScanner, ReadsSignedFieldsTheFormatterWrites) {
    int32_t a = 0, b = 0;
    YFormatScanner("{0+} / {1+}"_ys, "+12 / -3"_ys).ReadInt(a).ReadInt(b);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, -3);
    int32_t c = 7;
    YFormatScanner bare("{0}"_ys, "+"_ys);
    // A sign without digits is no number: the read stores 0 over the 7 and takes the field out of
    // the matched count.
    bare.ReadInt(c);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(bare.GetMatchedCount(), 0);
}

TEST(YFormatScanner, FieldWithoutDigitsCutsTheMatch) {
    int32_t a = 0, b = 99, c = 55;
    YFormatScanner scan("{0};{1};{2}"_ys, "-3;x;4"_ys);
    // The second read finds "x", stores 0 and cuts the count from 3 to 1. The third field did
    // match "4", but now lies beyond the cut, so c keeps 55.
    scan.ReadInt(a).ReadInt(b).ReadInt(c);
    EXPECT_EQ(a, -3);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 55);
    EXPECT_EQ(scan.GetMatchedCount(), 1);
}

TEST(YFormatScanner, ReadInt64CountsAnEmptyFieldAsRead) {
    int64_t a = 5, b = 5;
    YFormatScanner scan("{0};{1}"_ys, ";7"_ys);
    // The empty text before ';' gives 0 and stays counted, unlike the "x" that cuts the match for
    // ReadInt.
    scan.ReadInt64(a).ReadInt64(b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(scan.GetMatchedCount(), 2);
}

TEST(YFormatScanner, HexadecimalFields) {
    struct Case {
        const char* input;
        int32_t value;
    } cases[] = {{"ff", 255}, {"-1F", -31}, {"7fffffff", 0x7FFFFFFF}, {"10g", 16}};
    // Digits of either case are accepted, and reading stops at the first character that is no hex
    // digit, so "10g" gives 16.
    for (const Case& c : cases) {
        int32_t v = 0;
        YFormatScanner("{0x}"_ys, YString::Literal(c.input)).ReadInt(v);
        EXPECT_EQ(v, c.value) << c.input;
    }
}

TEST(YFormatScanner, NarrowReadersWrap) {
    int16_t s = 0;
    int8_t ch = 0;
    int32_t i = 0;
    // Values too large for the target keep their low bits: 70000 becomes 4464, 300 becomes 44, and
    // 4294967297, which is 2^32 + 1, becomes 1.
    YFormatScanner("{0} {1} {2}"_ys, "70000 300 4294967297"_ys).ReadShort(s).ReadChar(ch).ReadInt(i);
    EXPECT_EQ(s, int16_t(70000 - 65536));
    EXPECT_EQ(ch, int8_t(300 - 256));
    EXPECT_EQ(i, 1);
}

TEST(YFormatScanner, ReadsDecimalNumbersWithEitherSeparator) {
    double d = 0, e = 0;
    float f = 0;
    YFormatScanner("{0};{1};{2}"_ys, "3,25;-1.5e2;abc"_ys).ReadDouble(d).ReadFloat(f).ReadDouble(e);
    EXPECT_DOUBLE_EQ(d, 3.25);
    EXPECT_FLOAT_EQ(f, -150.0f);
    EXPECT_DOUBLE_EQ(e, 0.0);
}

TEST(YFormatScanner, UnterminatedPlaceholderThrowsOnlyWhenReached) {
    try {
        YFormatScanner scan("{0"_ys, "12"_ys);
        ADD_FAILURE() << "no exception";
    } catch (const YException& e) {
        EXPECT_EQ(Utf8Of(e.Message()), "Formatting string ends in an argument specification.");
        EXPECT_EQ(e.Code(), 0);
    }
    // With no input the scan ends before it gets to the open placeholder, so nothing is thrown. In
    // the next line the literal 'a' matches first and the scan does get there.
    EXPECT_NO_THROW(YFormatScanner("{0"_ys, YString()));
    EXPECT_THROW(YFormatScanner("a{0x"_ys, "a1"_ys), YException);
}

// Indices outside the 32 fields are matched over but store nothing.
TEST(YFormatScanner, PlaceholdersOutsideTheFieldTableStoreNothing) {
    EXPECT_EQ(Fields("{40},{0}", "a,b"), (std::vector<std::string>{"b"}));
    // "a" and "b" are consumed by the two indices without a field. Storing "c" in field 1 makes
    // the field count 2, with field 0 left empty.
    EXPECT_EQ(Fields("{999}:{-3}:{1}", "a:b:c"), (std::vector<std::string>{"", "c"}));
    std::string pattern, input;
    for (int i = 0; i < 40; ++i) pattern += "{" + std::to_string(i) + "},", input += "1,";
    YFormatScanner scan(YString::FromCString(pattern.c_str()), YString::FromCString(input.c_str()));
    EXPECT_EQ(scan.GetMatchedCount(), 40);
    EXPECT_EQ(scan.GetFieldCount(), 32);
    int32_t v = 0, sum = 0;
    for (int i = 0; i < 40; ++i) {
        // Clearing v makes a read that stores nothing add 0. The 32 stored fields add 1 each, so
        // the 40 reads sum to 32.
        v = 0;
        scan.ReadInt(v);
        sum += v;
    }
    EXPECT_EQ(sum, 32);
}

}  // namespace
