/*
 * Checks YNameList, a fixed list of names that turns a text into its index by hashing a prefix and
 * following a chain of slots. The tables below supply names with shared beginnings, empty texts
 * and null entries, and a common helper looks up every findable name in several spellings. Other
 * tests look inside at the chosen prefix length, slots and links. The last ones cover allocation
 * and a first look-up made by several threads at once.
 */
#include "core/containers/YNameList.h"

#include "core/errors/YException.h"

#include "tests/core/strings/YStringTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using lh::test::Wide;

namespace {

const char* const kFollowerModes[] = {"Linear", "Squared", "Logarithmic", "Direct"};
const char* const kHorizontal[] = {"Left", "Center", "Right"};
const char* const kSmoothing[] = {"Mode 1", "Mode 2"};
// The empty name at index 0 is a real entry, which an empty text must find.
const char* const kValueUnits[] = {"",      "percents",  "volume", "panorama", "time",
                                   "phase", "frequency", "note",   "cents",    "noteandcents"};
const char* const kFonts[] = {"normal", "bold", "italic", "small", "large1", "large2", "large3", "large4"};
const char* const kFilterTypes[] = {"Peak",     "PeakAnalog", "LowShelf",  "HighShelf", "LowPass",
                                    "HighPass", "LowPass6",   "HighPass6", "BandPass",  "Notch"};
const char* const kActions[] = {"Start single", "Start", "Start forced", "Start legato",
                                "Stop single",  "Stop",  "Ignore"};
const char* const kSlopes[] = {"6dB/oct A", "6dB/oct B", "12dB/oct", "24dB/oct",
                               "48dB/oct",  "72dB/oct",  "96dB/oct", "120dB/oct"};
const char* const kAlignments[] = {"center,center", "left,center", "right,center", "yyy",
                                   "center,top",    "left,top",    "right,top",    "xxx",
                                   "center,bottom", "left,bottom", "right,bottom"};
const char* const kTempoSync[] = {"Off",   "32",   "32 T",   "16",   "16 T",   "8",     "8 T",   "4",     "4 T",
                                  "2",     "2 T",  "1",      "1 T",  "1/2",    "1/2 T", "1/4",   "1/4 T", "1/8",
                                  "1/8 T", "1/16", "1/16 T", "1/32", "1/32 T", "1/64",  "1/64 T"};
const char* const kDrawOps[] = {"None",
                                "AlphaBlend",
                                "Combine",
                                "Modulate",
                                "Screen",
                                "ModulateScreen",
                                "ScreenModulate",
                                "Color",
                                "ColorWithSaturation",
                                "ColorMulSaturation",
                                "CopyS",
                                "CopyV",
                                "Copy",
                                "Overlay",
                                "Invert",
                                "Add",
                                "Subtract",
                                "Average",
                                "Min",
                                "Max",
                                "Lighten",
                                "Darken",
                                "Difference",
                                "IncContrast",
                                "DecContrast",
                                "LightenByContrast",
                                "DarkenByContrast"};
// Sixteen entries of which the last two have no text.
const char* const kCursors[] = {"arrow",    "ibeam",  "wait",   "cross",   "uparrow", "size", "icon",  "sizenwse",
                                "sizenesw", "sizewe", "sizens", "sizeall", "no",      "hand", nullptr, nullptr};

// Changes ASCII letters only, whatever the locale: 'a' (97) becomes 'A' (65).
std::string Upper(const char* name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return out;
}

// Every name finds its own index in any case; a longer text finds nothing.
template <int N>
void ExpectEveryNameFindsItself(const YNameList<N>& list) {
    for (int32_t i = 0; i < N; ++i) {
        const char* name = list.NameAt(i);
        // NameAt gives an empty text for a null entry as well, so only a look-up tells whether
        // this entry can be found. An empty name that finds itself still goes through the checks
        // below.
        if (*name == 0 && list.Find(YString()) != i) {
            continue;  // an entry without text, or a second empty name
        }
        EXPECT_EQ(list.Find(YString::Literal(name)), i) << name;
        EXPECT_EQ(list.Find(YString::FromCString(Upper(name).c_str())), i) << name;
        // The added letter leaves the name as a prefix, so a match on the hashed part alone is not
        // enough.
        EXPECT_EQ(list.Find(YString::FromCString((std::string(name) + "x").c_str())), -1) << name;
    }
}

}  // namespace

TEST(YNameList, WorkedExampleChoosesPrefixThreeAndChainsDirectBehindLinear) {
    struct Case {
        int32_t length;
        uint32_t homes[4];
    };
    // Lengths 1 and 2 spread the four names over only two home slots, while length 3 reaches
    // three: 1, 3 and 2, with Direct sharing slot 1 with Linear. That is why the list settles on
    // 3.
    const Case cases[] = {{1, {1, 2, 1, 1}}, {2, {3, 0, 3, 3}}, {3, {1, 3, 2, 1}}};
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(YNameListTable::Hash(kFollowerModes[i], c.length) % 4, c.homes[i]) << c.length << " " << i;
        }
    }
    const YNameList list(kFollowerModes);
    EXPECT_EQ(list.PrefixLength(), 3);
    // Linear, Squared and Logarithmic sit in their home slots 1, 3 and 2. Direct finds slot 1
    // taken and goes to the free slot 0, which slot 1 links to. A link of 4, the size of the list,
    // ends a chain.
    const int32_t slots[] = {3, 0, 2, 1};
    const int32_t next[] = {4, 0, 4, 4};
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(list.SlotAt(s), slots[s]) << s;
        EXPECT_EQ(list.NextAt(s), next[s]) << s;
    }
}

TEST(YNameList, LookupsIgnoreCaseAndAccentsOnlyWhereTheHashAllows) {
    const YNameList follower(kFollowerModes);
    const YNameList horizontal(kHorizontal);
    struct Case {
        // The size is part of the list's type, so there is one pointer per size; each case sets
        // exactly one of them.
        const YNameList<4>* four;
        const YNameList<3>* three;
        std::u16string text;
        int32_t index;
    };
    const Case cases[] = {
        {&follower, nullptr, u"LINEAR", 0},
        {&follower, nullptr, u"Direct", 3},
        {&follower, nullptr, u"Linear 2", -1},
        {&follower, nullptr, u"Lin\u00E9ar", 0},
        {&follower, nullptr, u"Li\u00F1ear", -1},
        {&follower, nullptr, u"D\u00EDrect", 3},
        {&follower, nullptr, u"", -1},
        {&follower, nullptr, u"Squared ", -1},
        {nullptr, &horizontal, u"RIGHT", 2},
        {nullptr, &horizontal, u"right", 2},
        {nullptr, &horizontal, u"Right", 2},
        {nullptr, &horizontal, u"Centre", -1},
        {nullptr, &horizontal, u"Up", -1},
        {nullptr, &horizontal, u"center", 1},
    };
    for (const Case& c : cases) {
        const int32_t found = c.four != nullptr ? c.four->Find(Wide(c.text)) : c.three->Find(Wide(c.text));
        EXPECT_EQ(found, c.index) << lh::test::Narrow(Wide(c.text));
    }
    EXPECT_EQ(horizontal.PrefixLength(), 1);
    EXPECT_EQ(follower.Find("linear"_ys), 0);
}

TEST(YNameList, NamesSharingTheirFirstCharacterShareAChain) {
    const YNameList list(kSmoothing);
    EXPECT_EQ(list.PrefixLength(), 1);
    EXPECT_EQ(list.SlotAt(0), 0);
    EXPECT_EQ(list.SlotAt(1), 1);
    // Both names have the same home slot, so slot 0 links to slot 1, and 2 marks the end. A search
    // for the second name compares the first, then follows the link.
    EXPECT_EQ(list.NextAt(0), 1);
    EXPECT_EQ(list.NextAt(1), 2);
    EXPECT_EQ(list.Find("mode 2"_ys), 1);
}

TEST(YNameList, EmptyTextFindsAnEmptyName) {
    const YNameList units(kValueUnits);
    EXPECT_EQ(units.Find(YString()), 0);
    // An empty entry in the list does not disturb the look-up of ordinary names.
    EXPECT_EQ(units.Find("Cents"_ys), 8);
}

TEST(YNameList, EveryNameOfEveryListFindsItsIndex) {
    ExpectEveryNameFindsItself(YNameList(kFollowerModes));
    ExpectEveryNameFindsItself(YNameList(kHorizontal));
    ExpectEveryNameFindsItself(YNameList(kSmoothing));
    ExpectEveryNameFindsItself(YNameList(kValueUnits));
    ExpectEveryNameFindsItself(YNameList(kFonts));
    ExpectEveryNameFindsItself(YNameList(kFilterTypes));
    ExpectEveryNameFindsItself(YNameList(kActions));
    ExpectEveryNameFindsItself(YNameList(kSlopes));
    ExpectEveryNameFindsItself(YNameList(kAlignments));
    ExpectEveryNameFindsItself(YNameList(kTempoSync));
    ExpectEveryNameFindsItself(YNameList(kDrawOps));
}

TEST(YNameList, LongListsOfSimilarNamesStayCorrect) {
    // Static, because the name pointers refer to characters owned by these strings.
    static std::vector<std::string> texts;
    static const char* names[241];
    for (int i = 0; i < 241; ++i) {
        texts.push_back("Item " + std::to_string(i));
    }
    // The pointers are taken only after all strings are in place. A growing vector moves its
    // strings, and a short string may keep its characters inside the object, so earlier pointers
    // could dangle.
    for (int i = 0; i < 241; ++i) {
        names[i] = texts[static_cast<size_t>(i)].c_str();
    }
    // Gives the array the same const element type as the tables above, with its length still part
    // of the type.
    const char* const(&array)[241] = names;
    const YNameList list(array);
    ExpectEveryNameFindsItself(list);
}

TEST(YNameList, NameAtRejectsIndexesOutsideTheList) {
    const YNameList list(kHorizontal);
    EXPECT_STREQ(list.NameAt(2), "Right");
    // The nearest invalid index on each side of a list of three.
    for (int32_t bad : {-1, 3}) {
        try {
            list.NameAt(bad);
            // Reached only if NameAt returned instead of throwing.
            ADD_FAILURE() << bad;
        } catch (const YException& e) {
            EXPECT_EQ(lh::test::Narrow(e.Message()), "Index out of range.");
        }
    }
}

TEST(YNameList, EntriesWithoutTextNeverMatch) {
    const YNameList cursors(kCursors);
    ExpectEveryNameFindsItself(cursors);
    // A null entry is not an empty name: this text finds nothing here, though NameAt shows both
    // kinds as "".
    EXPECT_EQ(cursors.Find(YString()), -1);
    EXPECT_STREQ(cursors.NameAt(15), "");
}

TEST(YNameList, EqualNamesAndEmptyNamesBuild) {
    const char* const twins[] = {"Same", "same", "SAME"};
    const YNameList list(twins);
    // The names differ only in case, so they count as equal and the first index wins.
    EXPECT_EQ(list.Find("same"_ys), 0);
    const char* const empties[] = {"", ""};
    const YNameList blank(empties);
    EXPECT_EQ(blank.PrefixLength(), 1);
    EXPECT_EQ(blank.Find(YString()), 0);  // both home at slot 1, which index 0 holds
    EXPECT_EQ(blank.Find("x"_ys), -1);
}

TEST(YNameList, BuiltListFindsWithoutAllocating) {
    const YNameList list(kFilterTypes);
    // Run before counting starts, so that anything a first look-up sets up is already in place.
    list.Find(YString());
    // Built ahead of the counter, since making the text may allocate. The literal further down is
    // made while counting and must not.
    const YString wide = Wide(u"HIGHPASS6");
    lh::test::AllocationCounter counter;
    EXPECT_EQ(list.Find(wide), 7);
    EXPECT_EQ(list.Find("notch"_ys), 9);
    EXPECT_EQ(counter.Count(), 0);
}

TEST(YNameList, FirstFindFromManyThreadsAtOnce) {
    const YNameList list(kFonts);
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is copied because the loop changes it while the threads run; the rest is shared by
        // reference and outlives them through the joins.
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            // Holds every thread until all eight have arrived, so their first look-ups are likely
            // to overlap.
            while (ready.load() < 8) {
            }
            const int32_t index = t % 8;
            if (list.Find(YString::Literal(kFonts[index])) != index) {
                // Errors are only counted here and checked after the joins.
                wrong.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}
