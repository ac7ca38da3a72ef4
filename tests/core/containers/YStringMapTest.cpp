/*
 * Exercises three containers that look things up by name regardless of case: a string map, a
 * sorted array of named pointers and a bucketed object table, plus a binary search over strings.
 * Buckets come into being on first use and are given up again when a container is cleared, so the
 * tests check both states. Ownership is followed through one shared counter of live objects, which
 * each ownership test compares with a value noted earlier in the same test.
 */
#include "core/containers/YStringMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

YString Text(const char* s) { return YString::FromCString(s); }

// Cuts each 16-bit unit to its low byte, which is enough for the ASCII names in these tests.
std::string Narrow(const YString& s) {
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out.push_back(static_cast<char>(s.CharAt(i)));
    return out;
}

// Never reset between tests, so a test has to compare with its own starting value and not with
// zero.
int g_objects = 0;
struct Object {
    Object() { ++g_objects; }
    virtual ~Object() { --g_objects; }
};

TEST(YStringMap, FirstInsertMakes32BucketsAndFindMakesNone) {
    YStringMap map;
    // A lookup before the first insert has no bucket to look in; it must return null without
    // creating any.
    EXPECT_EQ(map.Find(Text("gain")), nullptr);
    EXPECT_EQ(map.GetBucketCount(), 0);
    map.Insert(Text("Gain"), Text("1"));
    EXPECT_EQ(map.GetBucketCount(), 32);
    // The mask is the bucket count less one, which reaches each bucket only while the count is a
    // power of two.
    EXPECT_EQ(map.GetMask(), 31);
    // One hundred names and "Gain" make 101 entries in 32 buckets, more than three per bucket on
    // average, and still the table does not grow.
    for (int i = 0; i < 100; ++i) map.Insert(Text(("key" + std::to_string(i)).c_str()), Text("v"));
    EXPECT_EQ(map.GetBucketCount(), 32);
    EXPECT_EQ(map.GetEntryCount(), 101);
}

TEST(YStringMap, FindsByNameWithoutCase) {
    YStringMap map;
    map.Insert(Text("Reverb"), Text("Lanternhall"));
    map.Insert(Text("Delay"), Text("echo"));
    struct Case {
        const char* key;
        const char* value;
    };
    // "Delays" starts with a stored name, so it shows that a match needs the whole name.
    const Case cases[] = {{"reverb", "Lanternhall"}, {"REVERB", "Lanternhall"}, {"DELAY", "echo"}, {"Delays", nullptr}};
    for (const Case& c : cases) {
        const YString* found = map.Find(Text(c.key));
        if (c.value == nullptr) {
            EXPECT_EQ(found, nullptr) << c.key;
        } else {
            ASSERT_NE(found, nullptr) << c.key;
            EXPECT_EQ(Narrow(*found), c.value) << c.key;
        }
    }
    map.Clear();
    EXPECT_EQ(map.GetBucketCount(), 0);
    EXPECT_EQ(map.Find(Text("Reverb")), nullptr);
}

// Names in one bucket: short buckets put an equal name in front of its
// twin, long ones behind the last when the twin is last.
TEST(YNamedPointerArray, EqualNamesGoInFrontWhenShortBehindWhenLong) {
    YNamedPointerArray<Object> names;
    names.InsertSorted(Text("b"), nullptr);
    names.InsertSorted(Text("a"), nullptr);
    names.InsertSorted(Text("c"), nullptr);
    EXPECT_EQ(Narrow(names[0].name) + Narrow(names[1].name) + Narrow(names[2].name), "abc");
    // The array holds a, b, c. "B" equals "b" without case, so it takes index 1 and moves "b" to
    // 2.
    EXPECT_EQ(names.InsertSorted(Text("B"), nullptr), 1);
    EXPECT_EQ(Narrow(names[1].name), "B");

    YNamedPointerArray<Object> longer;
    // "b" comes last and has to move in at index 1, which leaves "h" at index 7.
    for (const char* n : {"a", "c", "d", "e", "f", "g", "h", "b"}) longer.InsertSorted(Text(n), nullptr);
    EXPECT_EQ(Narrow(longer[7].name), "h");
    EXPECT_EQ(longer.InsertSorted(Text("H"), nullptr), 8);  // eight held: behind the last
    EXPECT_EQ(longer.Find(Text("E")), 4);
    EXPECT_EQ(longer.Find(Text("x")), -1);
}

TEST(YNamedPointerArray, RemoveDeletesUnlessKeptAndChecksTheIndex) {
    const int before = g_objects;
    Object* kept = new Object;
    {
        YNamedPointerArray<Object> names;
        names.InsertSorted(Text("one"), new Object);
        names.InsertSorted(Text("two"), kept);
        // False as the second argument deletes the object, so the live count falls from two above
        // the start to one.
        names.RemoveAt(names.Find(Text("one")), false, true);
        EXPECT_EQ(g_objects, before + 1);
        // True takes the entry out and leaves the object alive for its other owner.
        names.RemoveAt(names.Find(Text("two")), true, true);
        EXPECT_EQ(g_objects, before + 1);
        // Both entries are gone by now, so even index 0 is out of range.
        EXPECT_THROW(names.RemoveAt(0, false, false), YException);
        EXPECT_THROW(names.RemoveAt(-1, false, false), YException);
    }
    delete kept;
    EXPECT_EQ(g_objects, before);
}

TEST(YObjectTable, RemovalOfAnAbsentNameOnAFreshTableMakesEmptyBuckets) {
    YObjectTable<Object> table;
    // Unlike a lookup in the map, a removal sets up the buckets even when there is nothing to
    // remove.
    table.Remove(Text("nothing"), false);
    EXPECT_EQ(table.GetBucketCount(), 32);
    EXPECT_EQ(table.GetMask(), 31);
    EXPECT_EQ(table.GetEntryCount(), 0);
}

TEST(YObjectTable, AddFindAndRemoveWithOrWithoutKeeping) {
    const int before = g_objects;
    YObjectTable<Object> table;
    Object* a = new Object;
    Object* b = new Object;
    table.Add(Text("Alpha"), a);
    table.Add(Text("Beta"), b);
    EXPECT_EQ(table.Find(Text("ALPHA")), a);
    EXPECT_EQ(table.Find(Text("beta")), b);
    EXPECT_EQ(table.Find(Text("gamma")), nullptr);
    table.Remove(Text("alpha"), true);  // kept: still alive
    EXPECT_EQ(table.Find(Text("Alpha")), nullptr);
    EXPECT_EQ(g_objects, before + 2);
    table.Remove(Text("BETA"), false);  // deleted
    EXPECT_EQ(g_objects, before + 1);
    EXPECT_EQ(table.GetEntryCount(), 0);
    delete a;
}

TEST(YObjectTable, ClearLeavesTheObjectsToTheirOwners) {
    Object owned;
    // Taken after the stack object was built, so the count already includes it.
    const int before = g_objects;
    YObjectTable<Object> table;
    table.Add(Text("x"), &owned);
    // The object survives although the first argument is false; ClearBuckets with the same
    // arguments deletes.
    table.Clear(false, true);
    EXPECT_EQ(g_objects, before);
    EXPECT_EQ(table.GetBucketCount(), 0);
    EXPECT_EQ(table.Find(Text("x")), nullptr);
}

TEST(YObjectTable, ClearBucketsDeletesUnlessKeptAndIsHarmlessTwice) {
    const int before = g_objects;
    YObjectTable<Object> table;
    // Forty names fill some buckets past their four inline entries.
    for (int i = 0; i < 40; ++i) table.Add(Text(("module " + std::to_string(i)).c_str()), new Object);
    table.Add(Text("Twin"), new Object);
    table.Add(Text("TWIN"), new Object);  // an equal name is kept beside the first
    EXPECT_EQ(table.GetEntryCount(), 42);
    // Either twin may be returned, so the test asks just for a hit.
    EXPECT_NE(table.Find(Text("twin")), nullptr);
    table.ClearBuckets(false, true);
    EXPECT_EQ(g_objects, before);
    EXPECT_EQ(table.GetBucketCount(), 0);
    EXPECT_EQ(table.GetEntryCount(), 0);
    table.ClearBuckets(false, true);
    EXPECT_EQ(table.Find(Text("module 3")), nullptr);

    Object owned;
    table.Add(Text("kept"), &owned);
    // True keeps the object, which matters here because it lives on the stack and must not be
    // deleted.
    table.ClearBuckets(true, true);
    EXPECT_EQ(g_objects, before + 1);
    EXPECT_EQ(table.Find(Text("kept")), nullptr);
}

TEST(FindSorted, SearchesASortedStringArray) {
    YStringArray patterns;
    EXPECT_EQ(FindSorted(patterns, Text("wav")), -1);
    // The names are appended in sorted order because the search relies on that order and Append
    // does not create it.
    for (const char* p : {"aif", "flac", "mp3", "wav", "yaf"}) patterns.Append(Text(p));
    EXPECT_EQ(FindSorted(patterns, Text("WAV")), 3);
    EXPECT_EQ(FindSorted(patterns, Text("aif")), 0);
    EXPECT_EQ(FindSorted(patterns, Text("ogg")), -1);
}

}  // namespace
