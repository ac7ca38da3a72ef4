/*
 * Covers the work done on whole strings: editing in place, character filters, searching,
 * splitting, joining and conversion to a number. Strings may share a heap block or refer to
 * constant characters, so an edit must first give the string storage of its own, and several tests
 * check that the other holder is unchanged. Searches treat case and accents differently from one
 * method to the next. Most tests walk a table of inputs with expected results, with edge cases
 * beside the ordinary ones.
 */
#include "core/strings/YCharFilter.h"
#include "core/strings/YString.h"
#include "core/strings/YStringArray.h"
#include "core/strings/YTextSearch.h"
#include "tests/core/strings/YStringTestSupport.h"
#include "tests/core/text/TextTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using lh::test::Narrow;
using lh::test::Text;
using lh::test::Wide;

namespace {

std::vector<std::string> Pieces(const YStringArray& array) {
    std::vector<std::string> out;
    for (const YString& s : array) {
        out.push_back(Narrow(s));
    }
    return out;
}

}  // namespace

TEST(StringEditing, InPlaceModifiers) {
    struct Case {
        const char* name;
        // The lambdas capture nothing, so each converts to this plain function pointer.
        void (*edit)(YString&);
        std::u16string input, expected;
    };
    // The digit trims take digits and whitespace together and stop at the first other character,
    // so "Band 2a 10" loses the 10 but keeps the 2. Removing whitespace also drops the control
    // character 0x01, while removing control characters keeps tab and newline but not the carriage
    // return. MakeLower leaves accented capitals alone.
    const Case cases[] = {
        {"MakeLower", [](YString& s) { s.MakeLower(); }, u"\u00C0BC-xY", u"\u00C0bc-xy"},
        {"FoldAccents", [](YString& s) { s.FoldAccents(); }, u"\u00C0\u00E9\u00DF\u0419", u"Ae\u00DF\u0418"},
        {"TrimLeft", [](YString& s) { s.TrimLeft(); }, u" \t\r\nab c ", u"ab c "},
        {"TrimLeft all", [](YString& s) { s.TrimLeft(); }, u" \t \t", u""},
        {"TrimRight", [](YString& s) { s.TrimRight(); }, u"ab \r\n", u"ab"},
        {"TrimRight all", [](YString& s) { s.TrimRight(); }, u"   ", u""},
        {"TrimLeftDigits", [](YString& s) { s.TrimLeftDigits(); }, u" 12 Gain 3", u"Gain 3"},
        {"TrimLeftDigits keeps inner digits", [](YString& s) { s.TrimLeftDigits(); }, u"\t0x1 2", u"x1 2"},
        {"TrimLeftDigits all", [](YString& s) { s.TrimLeftDigits(); }, u" 42 ", u""},
        {"TrimRightDigits", [](YString& s) { s.TrimRightDigits(); }, u"Gain 3 ", u"Gain"},
        {"TrimRightDigits keeps inner digits", [](YString& s) { s.TrimRightDigits(); }, u"Band 2a 10\r\n", u"Band 2a"},
        {"TrimRightDigits all", [](YString& s) { s.TrimRightDigits(); }, u" 42 ", u""},
        {"RemoveWhitespace", [](YString& s) { s.RemoveWhitespace(); }, u" a b\tc\n\x01", u"abc"},
        {"RemoveControlChars", [](YString& s) { s.RemoveControlChars(); }, u"a\tb\nc\rd\x01\x1F ", u"a\tb\ncd "},
        {"KeepLettersAndDigits", [](YString& s) { s.KeepLettersAndDigits(); }, u"a-1 B_2\u00E9!", u"a1B2"},
        {"KeepCharsIf", [](YString& s) { s.KeepCharsIf(YCharFilter::DecimalNumber()); }, u"-1,5.2 dB", u"-1,5.2"},
    };
    for (const Case& c : cases) {
        YString s = Wide(c.input);
        c.edit(s);
        EXPECT_EQ(Text(s), c.expected) << c.name;
        // A literal merely refers to constant characters, so a string that was edited must have
        // moved to storage of its own.
        EXPECT_NE(s.Kind(), YStringKind::Literal) << c.name;
    }
}

TEST(StringEditing, ModifiersNeverWriteIntoSharedText) {
    YString original;
    // Blanks stand at even positions and an 'A' at odd ones, 35 of each, in text long enough for a
    // shared heap block.
    for (int i = 0; i < 70; ++i) {
        original.AppendChar(i % 2 ? u'A' : u' ');
    }
    YString copy(original);
    // The first edit has to part the copy from the shared block, or the original would turn to
    // lower case with it.
    copy.MakeLower();
    copy.RemoveWhitespace();
    EXPECT_EQ(copy.Length(), 35);
    EXPECT_EQ(original.CharAt(1), u'A');
    EXPECT_EQ(original.Length(), 70);
    // The copy has let go of the block, so the original is its sole holder again.
    EXPECT_EQ(original.RefCount(), 1);

    YString literal = "ABC"_ys;
    // The characters of a literal cannot be written to, so they are copied before they are
    // changed.
    literal.MakeLower();
    EXPECT_EQ(Text(literal), u"abc");
}

TEST(StringEditing, TranslateCharCountsAndLeavesEmptyTextAlone) {
    YString s = "a,b,,c"_ys;
    EXPECT_EQ(s.TranslateChar(',', '.'), 3);
    EXPECT_EQ(Text(s), u"a.b..c");
    YString empty;
    EXPECT_EQ(empty.TranslateChar('a', 'b'), 0);
    // With nothing to replace, the string stays a literal and no storage is set up for it.
    EXPECT_EQ(empty.Kind(), YStringKind::Literal);
}

TEST(StringEditing, ShortStringTranslatesInlineAndOnTheHeap) {
    YShortString inlineText;
    inlineText.Assign("1,5"_ys);
    EXPECT_EQ(inlineText.TranslateChar(',', '.'), 1);
    EXPECT_TRUE(inlineText.Equals(YString::FromCString("1.5")));

    // Longer than the inline room: the shared block must not change.
    YShortString shared;
    // Thirteen letters and twelve commas make 25 characters, too long for the inline room, so the
    // copy below shares a heap block.
    shared.Assign(YString::FromCString("a,b,c,d,e,f,g,h,i,j,k,l,m"));
    YShortString copy(shared);
    ASSERT_EQ(copy.Kind(), YStringKind::Heap);
    EXPECT_EQ(copy.TranslateChar(',', ';'), 12);
    EXPECT_TRUE(copy.Equals(YString::FromCString("a;b;c;d;e;f;g;h;i;j;k;l;m")));
    EXPECT_TRUE(shared.Equals(YString::FromCString("a,b,c,d,e,f,g,h,i,j,k,l,m")));

    YShortString empty;
    EXPECT_EQ(empty.TranslateChar('a', 'b'), 0);
    EXPECT_EQ(empty.Kind(), YStringKind::Literal);
}

TEST(StringEditing, DigitTrimsLeaveSharedTextAlone) {
    const YString original = YString::FromCString("  1234567890 the name that is long enough to live on the heap 0987");
    // Both copies start on the original's block and are trimmed at opposite ends, so a trim that
    // worked in place would show in the other two strings.
    YString left(original), right(original);
    left.TrimLeftDigits();
    right.TrimRightDigits();
    EXPECT_EQ(Text(left), u"the name that is long enough to live on the heap 0987");
    EXPECT_EQ(Text(right), u"  1234567890 the name that is long enough to live on the heap");
    EXPECT_EQ(Text(original), u"  1234567890 the name that is long enough to live on the heap 0987");
}

TEST(CharFilter, SharedFiltersAcceptTheirClassAndCarryTheirKind) {
    struct Case {
        const YCharFilter& filter;
        uint8_t kind;
        std::u16string accepted, rejected;
    };
    // A filter judges single characters and not the form of a number. DecimalNumber takes both
    // comma and point, so "-1,5.2" passes through it whole, but it refuses '+' and the exponent
    // letter.
    const Case cases[] = {
        {YCharFilter::AnyChar(), 23, u"a -\u00E9\x01", u""},
        {YCharFilter::LettersAndDigits(), 3, u"09AZaz", u" -_.\u00E9"},
        {YCharFilter::SignedInteger(), 2, u"-0123456789", u"+.,a "},
        {YCharFilter::DecimalNumber(), 6, u",-.0123456789", u"+ eE"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.filter.GetKind(), c.kind);
        for (char16_t ch : c.accepted) {
            EXPECT_TRUE(c.filter.Accepts(ch)) << int(c.kind) << " " << int(ch);
        }
        for (char16_t ch : c.rejected) {
            EXPECT_FALSE(c.filter.Accepts(ch)) << int(c.kind) << " " << int(ch);
        }
    }
}

TEST(StringSearch, FindNoCaseFoldsAToZOnly) {
    struct Case {
        const char* text;
        const char* pattern;
        int32_t start, found;
    };
    // The start position itself may match: "LO" is found from 3 but not from 4. A negative start
    // counts as 0, and an empty pattern is found at the start unless that lies beyond the text.
    // '[' and '{' are 32 apart just like 'A' and 'a', but must not be folded.
    const Case cases[] = {
        {"Hello", "LO", 0, 3}, {"Hello", "LO", 3, 3}, {"Hello", "LO", 4, -1},
        {"Hello", "", 2, 2},   {"Hello", "x", 0, -1}, {"Hello", "HELLO!", 0, -1},
        {"Hello", "h", -5, 0}, {"Hello", "", 6, -1},  {"[a]", "{A}", 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(YString::Literal(c.text).FindNoCase(YString::Literal(c.pattern), c.start), c.found)
            << c.text << " / " << c.pattern << " from " << c.start;
    }
    // The capital at 0 does not match, because accented letters have no case in this search.
    EXPECT_EQ(Wide(u"\u00C9t\u00E9").FindNoCase(Wide(u"\u00E9"), 0), 2);
}

TEST(StringSearch, FindLastNoCaseSearchesBackFromStart) {
    struct Case {
        const char* text;
        const char* pattern;
        int32_t start, found;
    };
    // The start is the highest position at which a match may begin, and one beyond the text is
    // allowed. From 2, "L" finds the first of the two letters; from 10 it finds the second at 3.
    const Case cases[] = {
        {"hello", "l", 10, 3}, {"hello", "L", 2, 2},   {"hello", "LL", 10, 2},
        {"hello", "h", 0, 0},  {"hello", "x", 10, -1}, {"hi", "high", 10, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(YString::Literal(c.text).FindLastNoCase(YString::Literal(c.pattern), c.start), c.found)
            << c.text << " / " << c.pattern << " from " << c.start;
    }
}

TEST(StringSearch, ReplaceCharNeverSearchesInsertedText) {
    YString s = "Banana"_ys;
    // The search goes on behind the inserted text; looking into it would find a new 'a' each time
    // and never end.
    EXPECT_EQ(s.ReplaceChar('a', "aa"_ys), 3);
    EXPECT_EQ(Text(s), u"Baanaanaa");

    YString caps = "AbA"_ys;
    // The character is matched without case, so both capitals are replaced.
    EXPECT_EQ(caps.ReplaceChar('a', "<a>"_ys), 2);
    EXPECT_EQ(Text(caps), u"<a>b<a>");

    YString self = "xyx"_ys;
    // The replacement is the string being changed, so its old text must stay readable until the
    // end: each 'x' becomes "xyx" around the 'y'.
    EXPECT_EQ(self.ReplaceChar('x', self), 2);
    EXPECT_EQ(Text(self), u"xyxyxyx");
}

TEST(TextSearch, QuickSearchFoldsAccentsInBothWidths) {
    struct Case {
        std::u16string pattern;
        bool caseSensitive;
        std::u16string text;
        int32_t start, found;
    };
    // Accents are folded in pattern and text even when case counts, so "Ecole" matches an accented
    // capital but not the small letter. A match before the start is passed over: "na" in "banana"
    // from 3 is found at 4, not at 2.
    const Case cases[] = {
        {u"CAF\u00C9", false, u"un caf\u00E9", 0, 3},
        {u"caf\u00E9", true, u"un CAF\u00C9", 0, -1},
        {u"Ab", true, u"ab Ab", 0, 3},
        {u"ab", false, u"xxABxxab", 3, 6},
        {u"", false, u"abc", 2, 2},
        {u"abc", false, u"ab", 0, -1},
        {u"na", false, u"banana", 3, 4},
        {u"\u0101", false, u"xyA", 0, 2},
        {u"cafe", false, u"CAF\u00C9", 0, 0},
        {u"Ecole", true, u"\u00C9cole", 0, 0},
        {u"Ecole", true, u"\u00E9cole", 0, -1},
        {u"lodz", false, u"\u0141\u00F3d\u017A", 0, -1},  // no decomposition: stays as it is
        {u"lodz", false, u"L\u00F3d\u017A", 0, 0},
        {u"ab", false, u"abc", 2, -1},     // beyond the last window
        {u"abc", false, u"xxabd", 0, -1},  // the last window has nothing after it
    };
    for (const Case& c : cases) {
        YTextSearch search;
        search.Init(Wide(c.pattern), c.caseSensitive);
        EXPECT_EQ(search.Find(Wide(c.text), c.start), c.found) << Narrow(Wide(c.text));
    }
    YTextSearch search;
    search.Init(Wide(u"CAF\u00C9"), false);
    // The same text as in the first case, but in 8-bit form, which must give the same position.
    static const char kLiteral[] = "un caf\xE9";
    EXPECT_EQ(search.Find(YString::Literal(kLiteral), 0), 3);
}

TEST(StringSplit, PiecesBetweenSeparators) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    // A separator closes a piece even when it is empty, but what is left after the last separator
    // is added only if it has characters. So "a," gives one piece, "a,," gives two, and a single
    // comma gives one empty piece.
    const Case cases[] = {
        {"a,b", {"a", "b"}}, {"a,,b", {"a", "", "b"}}, {",a", {"", "a"}}, {"a,", {"a"}}, {"a,,", {"a", ""}}, {"", {}},
        {",", {""}},         {"abc", {"abc"}},
    };
    for (const Case& c : cases) {
        YStringArray array;
        YString::Literal(c.text).Split(',', array);
        EXPECT_EQ(Pieces(array), c.pieces) << c.text;
    }
    YStringArray words;
    // The pieces are appended, so what the array already held stays in front.
    words.Append("keep"_ys);
    // The two blanks enclose an empty piece, while the newline at the end adds none.
    Wide(u"one\ttwo  three\n").SplitAtWhitespace(words);
    EXPECT_EQ(Pieces(words), (std::vector<std::string>{"keep", "one", "two", "", "three"}));
}

TEST(StringJoin, JoinConcatAndDash) {
    YStringArray array;
    EXPECT_EQ(JoinStrings(array, ", "_ys).Length(), 0);
    for (const char* s : {"a", "bc", "", "d"}) {
        array.Append(YString::Literal(s));
    }
    // An empty element still gets its separators, so a join keeps the number of places.
    EXPECT_EQ(Narrow(JoinStrings(array, ", "_ys)), "a, bc, , d");
    EXPECT_EQ(Narrow(ConcatStrings(array)), "abcd");

    YStringArray many;
    for (int i = 0; i < 300; ++i) {
        many.Append("0123456789"_ys);
    }
    const YString joined = JoinStrings(many, "|"_ys);
    // 300 pieces of ten characters and 299 separators: 3000 + 299.
    EXPECT_EQ(joined.Length(), 3299);
    // A piece with its separator takes 11 places, so the last of 299 separators is at 299 * 11 - 1
    // = 3288.
    EXPECT_EQ(joined.CharAt(3288), u'|');

    struct Case {
        const char* first;
        const char* second;
        const char* joined;
    };
    // A first part that already ends in a dash and a blank gets no second dash. A lone "-" lacks
    // the blank, so the full " - " follows it. If either part is empty, the other is returned
    // without a dash.
    const Case cases[] = {
        {"Band 1 - ", "Gain", "Band 1 - Gain"},
        {"-", "x", "- - x"},
        {"Band", "Gain", "Band - Gain"},
        {"", "Gain", "Gain"},
        {"Band", "", "Band"},
        {"- ", "x", "- x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(JoinWithDash(YString::Literal(c.first), YString::Literal(c.second))), c.joined);
    }
}

TEST(StringToDouble, LeadingDecimalNumber) {
    struct Case {
        const char* text;
        double value;
    };
    // Comma and point both serve as the decimal sign, and a second one ends the number, so
    // "1,000.5" is 1. An exponent without digits is ignored, as in "1e". Reading stops at the
    // first character that does not fit, which makes "0x10" zero. Values too large become infinite
    // with their sign, and those too small become zero.
    const Case cases[] = {
        {"3,25", 3.25}, {" 1e3x", 1000.0}, {"abc", 0.0},  {"-2.5e-3", -0.0025},    {"+4", 4.0},     {".5", 0.5},
        {"1e", 1.0},    {"1,000.5", 1.0},  {"", 0.0},     {"\t-7 dB", -7.0},       {"-", 0.0},      {"1e999", HUGE_VAL},
        {"12.", 12.0},  {"e5", 0.0},       {"0x10", 0.0}, {"-1.5e999", -HUGE_VAL}, {"2e-999", 0.0}, {"-2e-999", -0.0},
        {"1e-5", 1e-5},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(YString::Literal(c.text).ToDouble(), c.value) << c.text;
    }
}

TEST(StringToDouble, SameResultUnderACommaLocale) {
    // Declared before the locale is changed, so that its destructor runs on each way out,
    // including the skip.
    lh::test::CLocaleRestorer restore;
    if (!lh::test::SelectCommaLocale()) {
        GTEST_SKIP() << "no locale with a decimal comma can be had here";
    }
    // The C library's number parsing follows the locale, and under a decimal comma it would stop
    // at the point and give 3.
    EXPECT_DOUBLE_EQ("3.25"_ys.ToDouble(), 3.25);
    EXPECT_DOUBLE_EQ("3,25"_ys.ToDouble(), 3.25);
    EXPECT_DOUBLE_EQ("-1.5e3"_ys.ToDouble(), -1500.0);
    EXPECT_EQ("1.5e999"_ys.ToDouble(), HUGE_VAL);
}
