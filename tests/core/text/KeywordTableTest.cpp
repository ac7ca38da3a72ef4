// The keyword table: whole-word look-ups without regard to case or
// accents, over the slot hash and the chaining of colliding keywords.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/YKeywordTable.h"

namespace {

TEST(KeywordTable, HashOfTheCoreRule) {
    // h = 1 ^ ('a' * 5) ^ ('b' * 6) = 1 ^ 485 ^ 588, slot h mod n.
    const uint32_t h = 1u ^ (97u * 5u) ^ (98u * 6u);
    EXPECT_EQ(YKeywordTable::SlotOf("AB"_ys, 8, 50), h % 50u);
    EXPECT_EQ(YKeywordTable::SlotOf("abX"_ys, 2, 7), h % 7u);
    EXPECT_EQ(YKeywordTable::SlotOf(YString(), 3, 50), 1u);
    // Characters count as signed bytes: 0xE9 is -23.
    const uint32_t accent = 1u ^ static_cast<uint32_t>(-23 * 5);
    EXPECT_EQ(YKeywordTable::SlotOf(YString::FromUtf16(u"\u00e9"), 1, 50), accent % 50u);
}

TEST(KeywordTable, FindsEveryNameAtItsIndexWhateverCollides) {
    // Names sharing long prefixes and letters force collisions at every
    // prefix length, so chains are exercised.
    static const char* const names[] = {"text", "shape", "red",    "green", "blue", "Top", "Center", "Bottom",
                                        "left", "right", "centre", "tex",   "t",    "te",  "rEd2",   "bluer"};
    const YKeywordTable table(names);
    for (int32_t i = 0; i < table.GetCount(); ++i) {
        std::string upper = names[i];
        for (char& c : upper) c = static_cast<char>(toupper(c));
        EXPECT_EQ(table.Find(YString::Literal(names[i])), i) << names[i];
        EXPECT_EQ(table.Find(YString::FromCString(upper.c_str())), i) << upper;
    }
    for (const char* miss : {"", "tx", "texts", "reds", "cent", "x"}) EXPECT_EQ(table.Find(YString::Literal(miss)), -1);
    EXPECT_GE(table.GetPrefixLength(), 1);

    static const char* const one[] = {"only"};
    const YKeywordTable single(one);
    EXPECT_EQ(single.Find("ONLY"_ys), 0);
    EXPECT_EQ(single.Find("on"_ys), -1);
}

}  // namespace
