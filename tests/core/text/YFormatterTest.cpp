/*
 * Checks how a format string and its arguments become one text. Parsing records, per slot, where
 * the argument goes and how numbers are written; this happens in the constructor or in Parse. The
 * Add calls then fill the slots in rising order, whatever the order of the placeholders in the
 * text, and Result gives the text built so far. Most tests go through the Format helper and a
 * table of cases; those that look at slots, growth or allocations use the formatter directly.
 */
#include "core/text/YFormatter.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core/errors/YException.h"
#include "core/strings/YHashedString.h"
#include "tests/core/text/TextTestUtil.h"
#include "tests/support/AllocationCounter.h"

using lh::test::Utf8Of;

namespace {

// Gives unsigned values a type of their own in the variant, so a table entry has to say outright
// that it wants AddUnsigned rather than AddInt.
struct Unsigned {
    uint64_t value;
};
using Argument = std::variant<const char*, int64_t, Unsigned, double>;

std::string Format(const char* format, const std::vector<Argument>& args) {
    YFormatter f(YString::Literal(format));
    for (const Argument& a : args) {
        // The variant holds one alternative, so just one of these four tests succeeds and each
        // argument fills exactly one slot.
        if (auto* s = std::get_if<const char*>(&a)) f.AddString(YString::Literal(*s));
        if (auto* i = std::get_if<int64_t>(&a)) f.AddInt(*i);
        if (auto* u = std::get_if<Unsigned>(&a)) f.AddUnsigned(u->value);
        if (auto* d = std::get_if<double>(&a)) f.AddDouble(*d);
    }
    return Utf8Of(f.Result());
}

struct Case {
    const char* format;
    std::vector<Argument> args;
    const char* expected;
};

TEST(YFormatter, PlacesArgumentsByTheirPlaceholders) {
    // A slot has a single insert position, and a repeated placeholder overwrites it. That is why
    // "{0} and {0}" puts X only at the second place and leaves the first empty.
    const Case cases[] = {
        {"{1}{0}", {"a", "b"}, "ba"},
        {"{0}{1}", {"a", "b"}, "ab"},
        {"x{0}y", {"ab"}, "xaby"},
        {"{1}-{0}", {"a", "b"}, "b-a"},
        {"a{0}b{1}c", {"X"}, "aXbc"},
        {"{0} and {0}", {"X"}, " and X"},
        {"{2}{0}{1}", {"a", "b", "c"}, "cab"},
        {"{}", {"z"}, "z"},
        {"Could not find required attribute ({0}).", {"id"}, "Could not find required attribute (id)."},
        {"no placeholders", {"ignored"}, "no placeholders"},
    };
    for (const Case& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST(YFormatter, BracesEscapeAsInTheLanguage) {
    // A doubled brace writes one brace, and a single '}' outside a placeholder writes nothing. In
    // "{{{0}}}" the first two braces give '{', the third opens the placeholder, its '}' closes it
    // and the last two give '}'.
    const Case cases[] = {
        {"{{0}}", {"X"}, "{0}"},   {"a}b", {}, "ab"},   {"}}", {}, "}"},
        {"{{{0}}}", {"X"}, "{X}"}, {"end}", {}, "end"},  // a lone brace at the very end is dropped
    };
    for (const Case& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST(YFormatter, AppliesNumberOptions) {
    // The width counts digits only, with the sign in front: -42 at width 5 gives "-00042". A plus
    // is written only if the printed number is above zero, so 1e-11 at two decimals gives "0.00"
    // without one. Doubles have four decimals unless the placeholder sets a precision, and 2.5 at
    // none gives "2".
    const Case cases[] = {
        {"{0x;02}", {Unsigned{10}}, "0A"},
        {"{0;05}", {int64_t{-42}}, "-00042"},
        {"{0:04}", {int64_t{7}}, "0007"},
        {"{0+.1}%", {2.34}, "+2.3%"},
        {"{0}", {0.5}, "0.5000"},
        {"{0+}", {int64_t{5}}, "+5"},
        {"{0+}", {int64_t{0}}, "0"},
        {"{0+}", {int64_t{-5}}, "-5"},
        {"{0+}", {Unsigned{0}}, "0"},
        {"{0+}", {Unsigned{3}}, "+3"},
        {"{0 5}", {int64_t{42}}, "   42"},
        {"{005}", {"a", "b", "c", "d", "e", "f"}, "f"},  // slot 5, not a width
        {"{0.0}", {2.5}, "2"},
        {"{0.12}", {1.0 / 3.0}, "0.333333333333"},
        {"{0x}", {int64_t{-255}}, "-FF"},
        {"{0+.2}", {1e-11}, "0.00"},
        {"{0+.2}", {0.5}, "+0.50"},
        {"{0 5}", {1.5}, "1.5000"},  // width and fill are for integers only
        {"{0x02}", {Unsigned{10}}, "0A"},
        {"{0x2}", {Unsigned{10}}, "A"},  // a width needs a leading ' ' or '0'
        {"{0}", {Unsigned{UINT64_MAX}}, "18446744073709551615"},
        {"{0}", {int64_t{INT64_MIN}}, "-9223372036854775808"},
    };
    for (const Case& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

// Options of a repeated slot add up: the hex flag from {0x} stays when {0 4} adds a width of 4
// filled with blanks. So 255 comes out as two blanks and "FF", not as " 255".
TEST(YFormatter, RepeatedSlotKeepsLastOptions) { EXPECT_EQ(Format("{0x}{0 4}", {int64_t{255}}), "  FF"); }

TEST(YFormatter, InsertsAfterLongLiteralRuns) {
    const std::string prefix(300, 'p');
    // Position 300 does not fit in a byte, so this fails if insert positions are ever stored that
    // narrowly.
    const std::string format = prefix + "{0}" + std::string(10, 's');
    YFormatter f(YString::FromCString(format.c_str()));
    f.AddString("ARG"_ys);
    EXPECT_EQ(Utf8Of(f.Result()), prefix + "ARG" + std::string(10, 's'));
    EXPECT_EQ(f.GetSlot(0).insertPosition, 300);
}

TEST(YFormatter, GrowsFromInlineToHeapKeepingEverything) {
    const std::string a(40, 'a'), b(100, 'b'), c(70, 'c');
    const std::string format = "<" + a + "{1}" + b + "{0}" + c + ">";
    YFormatter f(YString::FromCString(format.c_str()));
    // Slot 0 lies behind slot 1 in the text, so the second argument is inserted in front of the
    // first. Both insertions must leave the literal runs around them whole while the text grows
    // from 212 to 298 characters.
    f.AddString(YString::FromCString(std::string(80, 'X').c_str())).AddInt(-12345);
    EXPECT_EQ(Utf8Of(f.Result()), "<" + a + "-12345" + b + std::string(80, 'X') + c + ">");
}

TEST(YFormatter, KeepsSixteenBitCharacters) {
    YFormatter f(lh::test::Wide(u"\u00E9{0}\u20AC"));
    // The second argument has no placeholder and must leave no trace in the text.
    f.AddString(lh::test::Wide(u"\u4E2D")).AddString("ignored"_ys);
    EXPECT_EQ(lh::test::Text(f.Result()), u"\u00E9\u4E2D\u20AC");
    // Literal bytes of an 8-bit format string are the characters 0 to 255.
    EXPECT_EQ(Utf8Of(YFormatter("{0}\xB0"_ys).AddInt(90).Result()), "90\u00B0");
}

TEST(YFormatter, RecordsSlotOptions) {
    // In slot 1 the blank is the fill, 3 the width and 7 the precision. Insert positions count
    // literal characters only: "ab" puts slot 1 at 2, and "abcd" puts slot 0 at 4. A slot the
    // format never names stays at -1.
    YFormatter f("ab{1x;+ 3.7}cd{0}"_ys);
    EXPECT_EQ(f.ArgumentCount(), 2);
    const YFormatter::Slot& s = f.GetSlot(1);
    EXPECT_EQ(s.insertPosition, 2);
    EXPECT_EQ(s.flags, YFormatter::kFlagHex | YFormatter::kFlagPlus);
    EXPECT_EQ(s.width, 3);
    EXPECT_EQ(s.fill, ' ');
    EXPECT_EQ(s.precision, 7);
    EXPECT_EQ(f.GetSlot(0).insertPosition, 4);
    EXPECT_EQ(f.GetSlot(5).insertPosition, -1);
}

TEST(YFormatter, UnterminatedSpecificationThrows) {
    // The formats break off after the opening brace, the index, a flag, the width and the
    // precision, so the end of the string is met in each of these parts.
    for (const char* format : {"abc{0", "abc{0x", "{", "{0 1", "x{12.3"}) {
        try {
            YFormatter f(YString::Literal(format));
            ADD_FAILURE() << format << " did not throw";
        } catch (const YException& e) {
            EXPECT_EQ(Utf8Of(e.Message()), "Formatting string ends in an argument specification.");
            EXPECT_EQ(e.Code(), 0);
        }
    }
}

// Indices outside the 32 slots, surplus arguments and wide paddings must
// never write outside the formatter.
TEST(YFormatter, IgnoresPlaceholdersOutsideTheSlotTable) {
    // A placeholder outside the table vanishes from the text and uses up no argument: in
    // "a{40}b{0}" X still goes to slot 0. An argument does use up its slot without a placeholder,
    // so "{1}" shows Y.
    const Case cases[] = {
        {"a{40}b{0}", {"X"}, "abX"},   {"a{999}b", {"X"}, "ab"},      {"a{-5}b{0}", {"X"}, "abX"},
        {"{0}", {"X", "Y", "Z"}, "X"}, {"{1}", {"X", "Y", "Z"}, "Y"},
    };
    for (const Case& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
    YFormatter f("{0}"_ys);
    for (int i = 0; i < 100; ++i) f.AddInt(i);
    EXPECT_EQ(Utf8Of(f.Result()), "0");
    // Slot 31 is the last one in the table and must still work.
    YFormatter high("{31}"_ys);
    for (int i = 0; i < 32; ++i) high.AddInt(i);
    EXPECT_EQ(Utf8Of(high.Result()), "31");
}

TEST(YFormatter, WidthsBeyondTheBufferAreCut) {
    // The number is limited to 63 characters, sign included. The padding goes between sign and
    // digits, so the text is '-', 61 blanks and '1'.
    const std::string text = Format("{0 99}", {int64_t{-1}});
    EXPECT_EQ(text.size(), 63u);
    EXPECT_EQ(text.front(), '-');
    EXPECT_EQ(text.back(), '1');
    EXPECT_EQ(Format("{0+099}", {Unsigned{1}}).size(), 63u);
}

TEST(YFormatter, ShortMessagesDoNotAllocate) {
    const YString format = "Gain {0+.2} dB on band {1} of {2}"_ys;
    // Counting starts once the format string exists and is read before Utf8Of, whose std::string
    // may allocate. Only the formatter and its result are measured.
    lh::test::AllocationCounter counter;
    YFormatter f(format);
    f.AddDouble(-3.5).AddInt(2).AddString("EQ"_ys);
    const YString result = f.Result();
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_EQ(Utf8Of(result), "Gain -3.50 dB on band 2 of EQ");
}

TEST(YFormatter, ParseStartsAgainFromDefaults) {
    YFormatter f("{0x 4}"_ys);
    f.AddInt(255);
    // Parsing again drops the old text, the hex flag and the width, and the next argument goes to
    // slot 0 once more. Otherwise 255 would not print as plain decimal.
    f.Parse("[{0}]"_ys);
    f.AddInt(255);
    EXPECT_EQ(Utf8Of(f.Result()), "[255]");
    // Its own result as an argument, and as the next format string.
    YFormatter twice("<{0}|{1}>"_ys);
    // At the time of the second call the result is "<a|>", because an unfilled slot writes
    // nothing. That text then goes in between '|' and '>'.
    twice.AddString("a"_ys).AddString(twice.Result());
    EXPECT_EQ(Utf8Of(twice.Result()), "<a|<a|>>");
    f.Parse(f.Result());
    EXPECT_EQ(Utf8Of(f.Result()), "[255]");
}

TEST(YFormatter, AddsTheTextOfHashedNames) {
    YHashedString wide(lh::test::Wide(u"Caf\u00E9 long enough for a heap block"));
    YFormatter f("Could not find required attribute ({0}) in {1}."_ys);
    f.AddHashedString("name"_yh).AddHashedString(wide);
    EXPECT_EQ(Utf8Of(f.Result()),
              "Could not find required attribute (name) in Caf\u00E9 long enough for a heap block.");
}

TEST(YFormatter, FormattedExceptionCarriesTheResult) {
    YFormatter f("No codec found for encoding {0}."_ys);
    f.AddString("koi7"_ys);
    // The exception takes the finished text as its message, so the arguments have to be added
    // before it is made.
    const YException e = YExceptionFormatted(YString(), f, 0);
    EXPECT_EQ(Utf8Of(e.Message()), "No codec found for encoding koi7.");
    EXPECT_EQ(e.Code(), 0);
}

}  // namespace
