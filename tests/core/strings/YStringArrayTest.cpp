/*
 * Checks the string array with its sorted insertion, stable sorts and shrinking storage, then the
 * set that interns strings as bytes in pages, and last the two browser sorts. The sorts reorder
 * pointers or strings by a comparison in which different spellings can be equal, so the order of
 * equal elements is part of what is tested. The set must never move a copy it has handed out,
 * because callers hold plain pointers to it.
 */
#include "core/strings/YStringArray.h"

#include "tests/core/strings/YStringTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using lh::test::Narrow;
using lh::test::Wide;

namespace {

// Literal refers to the characters it is given, so the texts passed in must outlive the array;
// string constants do.
YStringArray Make(std::initializer_list<const char*> texts) {
    YStringArray array;
    for (const char* t : texts) {
        array.Append(YString::Literal(t));
    }
    return array;
}

std::vector<std::string> Pieces(const YStringArray& array) {
    std::vector<std::string> out;
    for (const YString& s : array) {
        out.push_back(Narrow(s));
    }
    return out;
}

// Stand-ins with the fields the browser's sorts read.
struct FakeNode {
    uint8_t sortByte;
    uint8_t flagByte;
    YString displayName;
};

struct FakeEntry {
    uint32_t flags;
    YString displayName;
};

}  // namespace

TEST(YStringArray, InsertSortedGoesBeforeTheFirstNotSmaller) {
    struct Case {
        std::initializer_list<const char*> array;
        const char* text;
        int32_t index;
    };
    // In short arrays an equal text goes in front, so "b" lands before "B" at 1. Long arrays
    // behave the same unless the last element is the equal one: "H" goes behind a final "h" at 8,
    // but in front of it at 7 once "i" follows.
    const Case cases[] = {
        {{"A", "B", "c"}, "b", 1},
        {{"A", "B", "c"}, "z", 3},
        {{}, "a", 0},
        {{"b"}, "A", 0},
        // More than 7 elements: the binary search.
        {{"a", "b", "c", "d", "e", "f", "g", "h"}, "zz", 8},
        {{"a", "b", "c", "d", "e", "f", "g", "h"}, "A", 0},
        {{"a", "b", "c", "d", "e", "f", "g", "h"}, "dd", 4},
        {{"a", "b", "c", "d", "e", "f", "g", "h"}, "E", 4},
        {{"a", "b", "c", "d", "e", "f", "g", "h", "i"}, "H", 7},
        {{"a", "b", "c", "d", "e", "f", "g", "h"}, "H", 8},
    };
    for (const Case& c : cases) {
        YStringArray array = Make(c.array);
        EXPECT_EQ(array.InsertSorted(YString::Literal(c.text)), c.index) << c.text;
        EXPECT_EQ(Narrow(array[c.index]), c.text);
    }
}

TEST(YStringArray, SortsAreStable) {
    // "a" and "A" compare equal, so they must stay in the order in which they were given.
    YStringArray noCase = Make({"b", "a", "B", "A"});
    noCase.SortNoCase();
    EXPECT_EQ(Pieces(noCase), (std::vector<std::string>{"a", "A", "b", "B"}));

    // Numbers compare by value, which puts 9 before 10. The three spellings of seven are equal and
    // so keep their given order.
    YStringArray natural = Make({"take 2", "take 10", "take 9", "x 007", "x 7", "x 07"});
    natural.Sort(CompareStringsNatural);
    EXPECT_EQ(Pieces(natural), (std::vector<std::string>{"take 2", "take 9", "take 10", "x 007", "x 7", "x 07"}));

    YStringArray many;
    for (int i = 2000; i > 0; --i) {
        // The temporary std::string is gone after this statement, so the text has to be copied and
        // not merely referred to.
        many.Append(YString::FromCString(("n " + std::to_string(i)).c_str()));
    }
    many.Sort(CompareStringsNatural);
    EXPECT_EQ(Narrow(many[0]), "n 1");
    EXPECT_EQ(Narrow(many[1999]), "n 2000");
}

TEST(YStringArray, RemoveChecksTheIndexAndShrinks) {
    YStringArray array = Make({"a", "b", "c", "d", "e"});
    EXPECT_EQ(array.GetCapacity(), 8);
    // The true asks for shrinking: the four strings that remain fit into half of the former
    // capacity.
    array.Remove(0, false, true);
    EXPECT_EQ(array.GetCapacity(), 4);
    EXPECT_EQ(Pieces(array), (std::vector<std::string>{"b", "c", "d", "e"}));
    // One index below the valid range and one just past it, as four elements are left.
    for (int32_t bad : {-1, 4}) {
        try {
            array.Remove(bad);
            ADD_FAILURE() << bad;
        } catch (const YException& e) {
            EXPECT_EQ(Narrow(e.Message()), "Index out of range.");
        }
    }
    while (array.GetCount() > 0) {
        array.Remove(0, false, true);
    }
    // Removing the last element with shrinking gives up the storage altogether.
    EXPECT_EQ(array.GetCapacity(), 0);
}

TEST(YStringSet, CopiesStayValidAndPagesFillUp) {
    YStringSet set;
    static const char kLiteral[] = "literal";
    // A literal is returned as it is and takes up no page.
    EXPECT_EQ(set.Add(YString::Literal(kLiteral)), kLiteral);
    EXPECT_EQ(set.GetPageCount(), 0);

    const char* first = set.Add(Wide(u"caf\u00E9 \u0101"));
    EXPECT_STREQ(first, "caf\xE9 a");
    EXPECT_EQ(set.GetPageCount(), 1);
    // Six bytes and a terminator. The character 0x0101 was folded to a single 'a'.
    EXPECT_EQ(set.GetBytesUsedInLastPage(), 7);

    // With its terminator this takes 8192 bytes, exactly one page. Seven bytes of the first page
    // are in use, so a second one is opened.
    const YString big = Wide(std::u16string(8191, u'x'));
    const char* full = set.Add(big);
    EXPECT_EQ(set.GetPageCount(), 2);
    EXPECT_EQ(set.GetBytesUsedInLastPage(), 8192);
    EXPECT_EQ(std::string(full).size(), 8191u);
    EXPECT_STREQ(first, "caf\xE9 a");  // earlier copies do not move

    // The last page is full to the final byte, so even this short text needs a new one.
    set.Add(Wide(u"y"));
    EXPECT_EQ(set.GetPageCount(), 3);
    try {
        // One character more needs 8193 bytes, which no page can hold, so the set throws.
        set.Add(Wide(std::u16string(8192, u'x')));
        ADD_FAILURE();
    } catch (const YException& e) {
        EXPECT_EQ(Narrow(e.Message()), "YStringSet failure");
    }
}

TEST(BrowserSorts, DirectoryNodesBySortByteThenFlagThenNaturalName) {
    // Sort byte 0 comes first with "a" and "z", then "c" for its flag of 0. The rest are in
    // natural order, where "b 9" and "B 9" are equal and keep their given order.
    FakeNode nodes[] = {
        {1, 1, "b 10"_ys}, {0, 1, "z"_ys}, {1, 0, "c"_ys}, {1, 1, "b 9"_ys}, {0, 1, "a"_ys}, {1, 1, "B 9"_ys},
    };
    FakeNode* order[std::size(nodes)];
    for (size_t i = 0; i < std::size(nodes); ++i) {
        order[i] = &nodes[i];
    }
    SortDirectoryNodes(order, static_cast<int32_t>(std::size(order)));
    std::vector<std::string> names;
    for (FakeNode* n : order) {
        names.push_back(Narrow(n->displayName));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "z", "c", "b 9", "B 9", "b 10"}));
}

TEST(BrowserSorts, FilesBeforeFoldersThenNaturalName) {
    // Entries with flags 1 come last, yet the one with flags 2 sorts among those with 0, so the
    // number as a whole is not the sort key.
    FakeEntry entries[] = {{1, "song 2"_ys}, {0, "take 10"_ys}, {0, "take 9"_ys}, {1, "song 1"_ys}, {2, "a"_ys}};
    FakeEntry* order[std::size(entries)];
    for (size_t i = 0; i < std::size(entries); ++i) {
        order[i] = &entries[i];
    }
    SortFileEntries(order, static_cast<int32_t>(std::size(order)));
    std::vector<std::string> names;
    for (FakeEntry* e : order) {
        names.push_back(Narrow(e->displayName));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "take 9", "take 10", "song 1", "song 2"}));
}
