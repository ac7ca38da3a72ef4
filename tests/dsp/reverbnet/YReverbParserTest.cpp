/*
 * Feeds reverb algorithm texts to ParseReverbAlgorithm and compares the outcome with a table row
 * that gives either the shape of the tree or the exact exception message. The parser returns a raw
 * tree or null, so the tests that keep a result put it in a unique_ptr, which frees it when an
 * assertion leaves early. Separate tests cover the limits on depth and length, the passing of
 * parameter texts to processors, the keyword table with its fuzz dictionary, and failing
 * allocations. The last two exercise the helpers DropParameterField and ReadReverbInteger on their
 * own.
 */
#include "dsp/reverbnet/YReverbParser.h"

#include "core/errors/YException.h"
#include "dsp/reverbnet/ProcessorTable.h"
#include "dsp/reverbnet/YReverbComb.h"
#include "dsp/reverbnet/YReverbLevel.h"
#include "tests/dsp/reverbnet/ReverbTreeShape.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace {

// A row with both shape and error null, such as "100s", checks only that the parse succeeds. Rows
// that expect an error leave shape null, because the comparison is not reached once the parser
// throws.
struct ParseCase {
    const char* text;
    // The count that "#" stands for: "#s" with 2 gives s(s,s), and with 0 it still gives one s. It
    // falls under the same limit as a written count, so 101 is refused.
    int32_t hashCount;
    const char* shape;  // the tree (ReverbTreeShape), or "" for no tree
    const char* error;  // the exact message, or null when the parse succeeds
};

// Casts each character to a plain char, which is exact for the ASCII texts used in these tests; a
// wider character would lose its upper bits.
std::string Narrow(const YString& s) {
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.CharAt(i));
    return out;
}

// Every case of the language that needs no particular family: separators,
// counts, "#", child lists, the root rules and each message.
const ParseCase kCases[] = {
    {"", 4, "", nullptr},
    {" ;; \t\n;", 4, "", nullptr},
    {"s", 4, "s", nullptr},
    {"SERIAL", 4, "s", nullptr},
    {"s;serial", 4, "s(s,s)", nullptr},
    {"3s", 4, "s(s,s,s)", nullptr},
    {"#s", 2, "s(s,s)", nullptr},
    {"#s", 0, "s", nullptr},
    {"[s;s]s", 4, "s(s(s,s),s)", nullptr},
    {"2s[s;3s]", 4, "s(s(s,s,s,s),s(s,s,s,s))", nullptr},
    {"s;]s;s", 4, "s(s)", nullptr},
    {"s(anything(nested))[s]", 4, "s(s)", nullptr},
    {"s(unclosed[s]", 4, "s", nullptr},
    {"0s[s]", 4, "s(s(s))", nullptr},  // a count of 0 leaves its child list to the next item
    {"100s", 4, nullptr, nullptr},
    {"101s", 4, nullptr, "Count above 100 cannot be accepted."},
    {"99999999999s", 4, nullptr, "Count above 100 cannot be accepted."},
    {"#s", 101, nullptr, "Count above 100 cannot be accepted."},
    {";2s", 4, nullptr, "Incorrect algorithm - multiply without parent processor."},
    {"s;3", 4, nullptr, "Unexpected end of the algorithm."},
    {"s;(1)", 4, nullptr, "Incorrect algorithm definition at '(1)'."},
    {"s;2-x", 4, nullptr, "Incorrect algorithm definition at '-x'."},
    {"combz", 4, nullptr, "Unknown processor 'combz'."},
    {"s;s allpass", 4, nullptr, "Unknown processor 'sallpass'."},
    {"s;ThisKeywordIsLongerThanEveryFormInTheTable", 4, nullptr,
     "Unknown processor 'ThisKeywordIsLongerThanEveryFormInTheTable'."},
    {"100[100[100[s]]]", 4, nullptr, "Algorithm with more than 4096 processors cannot be accepted."},
    // With families: every keyword form, whole-word matching, child lists.
    {"comb", 4, "c", nullptr},
    {"Comb", 4, "c", nullptr},
    {"COMB", 4, "c", nullptr},
    {"comb allpass", 4, nullptr, "Unknown processor 'comballpass'."},
    {"comb;allpass", 4, "s(c,a)", nullptr},
    {"3comb", 4, "s(c,c,c)", nullptr},
    {"[comb;allpass]delay", 4, "s(s(c,a),d)", nullptr},
    {"s;2parallel[comb;allpass]", 4, "s(s,p(c,a),p(c,a))", nullptr},
    {"4[comb;allpass]", 4, "s(s(c,a),s(c,a),s(c,a),s(c,a))", nullptr},
    {"comb[allpass]", 4, nullptr, "Could not add 'allpass', parent doesn't accept subprocessors."},
    {"s;comb[AllPass]", 4, nullptr, "Could not add 'AllPass', parent doesn't accept subprocessors."},
    {"comb;]allpass", 4, "s(c)", nullptr},
    {"combz", 4, nullptr, "Unknown processor 'combz'."},
    {"comb;3", 4, nullptr, "Unexpected end of the algorithm."},
    {"comb;(1)", 4, nullptr, "Incorrect algorithm definition at '(1)'."},
    {"101comb", 4, nullptr, "Count above 100 cannot be accepted."},
    {"99999999999comb", 4, nullptr, "Count above 100 cannot be accepted."},
    {"s;cn[c;x];xnb;cnb;cni;xni;xn;cb;xb", 4, "s(s,cn(c,x),xnb,cnb,cni,xni,xn,cb,xb)", nullptr},
    {"b[st[a];stw;pw;stfb[d]];lc;l;v;an[a]", 4, "s(b(st(a),stw,pw,stfb(d)),lc,l,v,an(a))", nullptr},
    {"serialtapfb;parallelw;bypass;serialtap;serialtapw;level;levelc;combb;xcomba;xcombb;combn;combnb;xcombn;"
     "xcombnb;combni;xcombni;allpassn;vibrato;delay;parallel",
     4, "s(stfb,pw,b,st,stw,l,lc,cb,x,xb,cn,cnb,xn,xnb,cni,xni,an,v,d,p)", nullptr},
};

// A lone item is the root itself, so "s" gives s, while several items or copies are wrapped in a
// serial: "3s" gives s(s,s,s). A count repeats the child list with its processor: "2s[s;3s]" makes
// two serials, each holding one s plus three more.
TEST(ReverbParser, GivesTheTreeOrTheExactMessageForEveryCase) {
    for (const ParseCase& c : kCases) {
        // Puts the text of the row into every failure message, since all rows share the same
        // assertions.
        SCOPED_TRACE(c.text);
        try {
            // A text without items yields a null root, and ReverbTreeShape has to turn that into
            // "" for the first two rows to pass.
            std::unique_ptr<YReverbProcessor> root(ParseReverbAlgorithm(YString::FromCString(c.text), c.hashCount));
            // Reached only when nothing was thrown, so a row that names an error fails here.
            // ASSERT returns from the whole test, which leaves the remaining rows unchecked.
            ASSERT_EQ(c.error, nullptr) << "parsed without the expected error";
            if (c.shape != nullptr) {
                EXPECT_EQ(ReverbTreeShape(root.get()), c.shape);
            }
        } catch (const YException& e) {
            // An exception on a row meant to succeed stops the test and prints the message the
            // parser gave.
            ASSERT_NE(c.error, nullptr) << Narrow(e.Message());
            EXPECT_EQ(Narrow(e.Message()), c.error);
            // A parse failure carries its text alone: the code stays 0 and the context empty.
            EXPECT_EQ(e.Code(), 0);
            EXPECT_TRUE(e.Context().IsEmpty());
        }
    }
}

TEST(ReverbParser, CapsNestingAndTextLengthBeforeBuilding) {
    std::string deep;
    // Builds one opening bracket fewer than kReverbAlgorithmMaxDepth. The lists are left unclosed
    // on purpose, since the end of the text closes them without an error.
    for (int i = 0; i < kReverbAlgorithmMaxDepth - 1; ++i) deep += "[";
    std::unique_ptr<YReverbProcessor> ok(ParseReverbAlgorithm(YString::FromCString(deep.c_str()), 1));
    EXPECT_NE(ok, nullptr);
    // One more bracket brings the count to kReverbAlgorithmMaxDepth, the first depth that must be
    // refused.
    deep += "[";
    try {
        std::unique_ptr<YReverbProcessor> tooDeep(ParseReverbAlgorithm(YString::FromCString(deep.c_str()), 1));
        ADD_FAILURE() << "nesting beyond the cap parsed";
    } catch (const YException& e) {
        EXPECT_EQ(Narrow(e.Message()), "Algorithm nested deeper than 32 lists cannot be accepted.");
    }
    // The stack of a parse never grows with the text: a long flat text and
    // a text far beyond the cap are handled without recursion.
    std::string flat(kReverbAlgorithmMaxLength, ';');
    // A text of exactly kReverbAlgorithmMaxLength characters is still accepted; being all
    // separators, it gives no tree.
    EXPECT_EQ(ParseReverbAlgorithm(YString::FromCString(flat.c_str()), 1), nullptr);
    // One character past the limit must throw, although the text holds nothing to build.
    flat += ";";
    EXPECT_THROW(ParseReverbAlgorithm(YString::FromCString(flat.c_str()), 1), YException);
}

TEST(ReverbParser, PassesParameterTextsWithNestedParenthesesOnlyWhenNotEmpty) {
    // The first "s" takes index 0 of the root serial, so the three level processors are children 1
    // to 3.
    std::unique_ptr<YReverbProcessor> root(ParseReverbAlgorithm("s;l(a(b)c);l();lc(-0.5)"_ys, 1));
    auto* serial = dynamic_cast<YReverbSerial*>(root.get());
    ASSERT_NE(serial, nullptr);
    // "a(b)c" reads as 0 dB; an empty text leaves the gain at 1; "-0.5" is read.
    EXPECT_EQ(dynamic_cast<YReverbLevel*>(serial->GetChild(1))->Gain, 1.0f);
    EXPECT_EQ(dynamic_cast<YReverbLevel*>(serial->GetChild(2))->Gain, 1.0f);
    // The "lc" form takes its number as the gain itself, whereas "l" reads decibels. -0.5 has an
    // exact float value, so equality can be tested.
    EXPECT_EQ(dynamic_cast<YReverbLevel*>(serial->GetChild(3))->Gain, -0.5f);
    // The parentheses around 7 belong to the second field and must not end the parameter text
    // early; the comb still takes 0.5 from the first field.
    std::unique_ptr<YReverbProcessor> comb(ParseReverbAlgorithm("c(0.5;(7))"_ys, 1));
    EXPECT_EQ(dynamic_cast<YReverbNestedComb*>(comb.get())->Comb.Gain, 0.5f);
}

TEST(ReverbParser, EveryFamilyOfTheTableIsBuiltIn) {
    // A row without a creator would parse to "not available in this build":
    // every family of the language must now have its processor.
    int32_t count = 0;
    // The call writes the number of rows into count, so a row added to the table is covered
    // without a change here.
    const YReverbKeywordRow* rows = ReverbKeywordRows(count);
    for (int32_t i = 0; i < count; ++i) EXPECT_NE(rows[i].create, nullptr) << rows[i].shortForm;
}

TEST(ReverbParser, TheFuzzDictionaryHoldsEveryKeywordOfTheTable) {
    std::ifstream file(std::filesystem::path(LH_FUZZ_FOLDER) / "reverb_algorithm.dict");
    ASSERT_TRUE(file.good());
    std::set<std::string> entries;
    for (std::string line; std::getline(file, line);) {
        // An entry is what stands between the first and the last quote of a line: a line holding
        // just "comb" in quotes has them at 0 and 5, and the four characters from 1 are kept.
        const size_t open = line.find('"'), close = line.rfind('"');
        // Skips blank lines, comment lines and lines without two quotes; a single quote makes
        // close equal to open. The test for an empty line has to come before line[0] is read.
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
        entries.insert(line.substr(open + 1, close - open - 1));
    }
    int32_t count = 0;
    const YReverbKeywordRow* rows = ReverbKeywordRows(count);
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_TRUE(entries.count(rows[i].shortForm)) << rows[i].shortForm;
        // The long form is optional in a row, and a null pointer must not reach the lookup.
        if (rows[i].longForm != nullptr) {
            EXPECT_TRUE(entries.count(rows[i].longForm)) << rows[i].longForm;
        }
    }
}

TEST(ReverbParser, AFailedParseLeavesNothingBehindEvenWhenAllocationsFail) {
    // Every allocation of a nested parse failing in turn: each attempt ends
    // in an exception or a whole tree, and sanitizer builds see no leak.
    const int64_t runs = lh::test::ForEachAllocationFailure([](int64_t) {
        // Both kinds of exception are swallowed inside the callback so that the next attempt can
        // run with a later allocation failing.
        try {
            // The count of 2 repeats the bracketed list, and each copy holds one s and three s(s).
            // The parameter text "x" adds nothing to the shape but gives the parser one more text
            // to handle.
            std::unique_ptr<YReverbProcessor> root(ParseReverbAlgorithm("2[s;3s[s]];s(x)"_ys, 1));
            EXPECT_EQ(ReverbTreeShape(root.get()), "s(s(s,s(s),s(s),s(s)),s(s,s(s),s(s),s(s)),s)");
        } catch (const std::bad_alloc&) {
        } catch (const YException&) {
        }
    });
    // Guards against a run in which hardly any failure was injected, which would pass without
    // testing anything.
    EXPECT_GT(runs, 10);
}

// The field is cut from the text in place, together with its semicolon. Without a semicolon the
// text stays as it was, so "0.5" remains "0.5".
TEST(DropParameterField, CutsOneFieldAndTellsWhetherAnotherFollows) {
    struct Case {
        const char* text;
        const char* after;
        // The expected return value: true when no further field follows. "0.5;" counts as last
        // because nothing is left after the cut, while ";;x" leaves ";x" and gives false.
        bool last;
    } const cases[] = {
        {"0.5;20", "20", false}, {"0.5;", "", true}, {"0.5", "0.5", true}, {";;x", ";x", false}, {"", "", true},
    };
    for (const Case& c : cases) {
        YString text = YString::FromCString(c.text);
        EXPECT_EQ(DropParameterField(text), c.last) << c.text;
        EXPECT_EQ(Narrow(text), c.after) << c.text;
    }
}

// With the range 1 to 256, "300;2" stops at the semicolon and 300 becomes 256. "2147483648" is one
// above the largest int32_t; if it wrapped to a negative number the clamp would give 1, not the
// expected 256.
TEST(ReadReverbInteger, SaturatesDigitRunsAndClamps) {
    struct Case {
        const char* text;
        bool found;
        int32_t value;
    } const cases[] = {
        {"16", true, 16},
        {"-3", true, 1},
        {"99999999999999", true, 256},
        {"-99999999999", true, 1},
        {"x", false, 7},
        {"-", false, 7},
        {"", false, 7},
        {"300;2", true, 256},
        {"0012", true, 12},
        {"2147483648", true, 256},
    };
    for (const Case& c : cases) {
        // 7 lies inside the range and is no row's parsed result, so finding it afterwards shows
        // that a text without digits left the value alone.
        int32_t value = 7;
        EXPECT_EQ(ReadReverbInteger(YString::FromCString(c.text), 1, 256, value), c.found) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

}  // namespace
