#include "core/text/MatchScore.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/core/text/TextTestUtil.h"

namespace {

YStringArray Words(const char* text) {
    YStringArray words;
    YString::FromCString(text).Split(u' ', words);
    return words;
}

struct Case {
    const char* words;
    const char* other;
    int32_t score;
};

TEST(MatchScore, ScoresWordLists) {
    const Case cases[] = {
        {"Band 1 Gain", "Band 1 Gain", 2147483647},
        {"Gain", "Band 1 Gain", 2147483645},
        {"low gain", "Low Gain x", 81920},  // a run of two, then a run of one
        {"Freq Low", "Frequency High", 4},  // the common beginning "Freq"
        {"", "Band 1 Gain", 2147483644},    // an empty list: 2147483647 - m
        {"Band 1 Gain", "", 2147483644},
        {"a b c", "x y", 0},          // the walk ends with the shorter list
        {"gain low", "Low Gain", 0},  // loose matches out of step count nothing
        {"Output Level", "output level x", 81920},
        {"Mix", "Max", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchScore(Words(c.words), Words(c.other)), c.score) << c.words << " / " << c.other;
    }
}

TEST(MatchScore, ExactWordsIgnoreAccentsButNotCase) {
    YStringArray accented;
    accented.Append(lh::test::Wide(u"Caf\u00E9"));
    EXPECT_EQ(MatchScore(accented, Words("Cafe")), 2147483647);
    EXPECT_EQ(MatchScore(Words("Cafe"), accented), 2147483647);
    // Different case: not found exactly, but a loose run of one.
    EXPECT_EQ(MatchScore(Words("cafe x"), Words("Cafe y")), 16384);
}

TEST(MatchScore, LongRunsStayBelowACompleteMatch) {
    std::string a, b;
    for (int i = 0; i < 400; ++i) a += "w" + std::to_string(i) + " ", b += "W" + std::to_string(i) + " ";
    b += "extra";
    const int32_t score = MatchScore(Words(a.c_str()), Words(b.c_str()));
    EXPECT_EQ(score, 2147483646);
}

}  // namespace
