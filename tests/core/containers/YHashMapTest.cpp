/*
 * Checks how YHashMap places, finds and frees its entries, and how the sorted-array helpers choose
 * an index. Map tests mostly insert heap objects whose constructor and destructor move a shared
 * counter, so ownership shows up as a number once the map is cleared, resized or destroyed. The
 * helper tests run without a map and pass in a comparison that already holds the key.
 */
#include "core/containers/YHashMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/containers/YSortedArray.h"
#include "tests/support/AllocationCounter.h"

namespace {

// The first test checks absolute totals and needs this at zero when it starts; later tests compare
// with a value they saved beforehand.
int g_alive = 0;

struct Counted {
    Counted() { ++g_alive; }
    virtual ~Counted() { --g_alive; }
};

void* Key(uintptr_t k) { return reinterpret_cast<void*>(k); }

TEST(YHashMap, FirstInsertMakes32BucketsForGood) {
    YHashMap<int32_t, Counted*> map;
    EXPECT_EQ(map.GetBucketCount(), 0);
    EXPECT_EQ(map.Find(5), nullptr);  // no buckets made by a look-up
    EXPECT_EQ(map.GetBucketCount(), 0);
    // The table does not grow with its load: 200 keys over 32 buckets leave six or seven entries
    // in each.
    for (int32_t k = 0; k < 200; ++k) map.Insert(k, new Counted);
    EXPECT_EQ(map.GetBucketCount(), 32);
    EXPECT_EQ(map.GetMask(), 31);
    EXPECT_EQ(map.GetEntryCount(), 200);
    EXPECT_EQ(g_alive, 200);
    // With these arguments the values are deleted and the buckets go too, so the count returns to
    // 0.
    map.Clear(false, true);
    EXPECT_EQ(g_alive, 0);
    EXPECT_EQ(map.GetBucketCount(), 0);
}

TEST(YHashMap, PointerKeysSpreadByTheShiftedHash) {
    YHashMap<void*, Counted*> map;
    // A new map has no buckets, so the mask must be set up before an index can be checked.
    map.SetBucketCount(32);
    struct Case {
        uintptr_t key;
        int32_t bucket;
    };
    // The index is (k ^ (k >> 7)) & 31. For 0x1234 the shift gives 0x24, the XOR 0x1210, and the
    // mask leaves 16.
    const Case cases[] = {{0x80, 1}, {0x100, 2}, {0x20, 0x20 & 31}, {0x1234, (0x1234 ^ (0x1234 >> 7)) & 31}};
    for (const Case& c : cases) EXPECT_EQ(map.BucketIndex(Key(c.key)), c.bucket) << c.key;
}

TEST(YHashMap, EntriesOfABucketStaySortedAndAreFound) {
    YHashMap<void*, Counted*> map;
    // All in bucket 0: multiples of 32 with (k >> 7) also a multiple of 32.
    const uintptr_t keys[] = {0x1000 * 5, 0x1000 * 1, 0x1000 * 9, 0x1000 * 3, 0x1000 * 7,
                              0x1000 * 2, 0x1000 * 8, 0x1000 * 4, 0x1000 * 6, 0x1000 * 10};
    std::vector<Counted*> values;
    for (uintptr_t k : keys) {
        values.push_back(new Counted);
        map.Insert(Key(k), values.back());
    }
    const auto& bucket = map.GetBucket(0);
    ASSERT_EQ(bucket.GetCount(), 10);
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(bucket[i].key, Key(0x1000 * (i + 1))) << i;
    for (size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(map.Find(Key(keys[i])), values[i]);
    // 0xB000 also falls in bucket 0, so this miss comes from searching a filled bucket, not from
    // meeting an empty one.
    EXPECT_EQ(map.Find(Key(0x1000 * 11)), nullptr);
}

TEST(YHashMap, DetachedValuesSurviveTheClear) {
    Counted kept;
    const int alive = g_alive;
    {
        YHashMap<int32_t, Counted*> map;
        map.Insert(1, &kept);
        // The first argument makes the map let go of its values. It matters here because kept
        // lives on the stack and must not be deleted, neither now nor when the map is destroyed.
        map.Clear(true, true);
    }
    EXPECT_EQ(g_alive, alive);
}

TEST(YHashMap, CharacterKeysMapToBytes) {
    YHashMap<char16_t, uint8_t> map;
    map.SetBucketCount(32);
    map.Insert(u'\u20AC', 0x80);
    map.Insert(u'\u0152', 0x8C);
    map.Insert(u'\u00A0', 0xA0);
    EXPECT_EQ(map.Find(u'\u20AC'), 0x80);
    EXPECT_EQ(map.Find(u'\u0152'), 0x8C);
    // A missing key gives 0 for a byte value, so a stored 0 could not be told from a miss.
    EXPECT_EQ(map.Find(u'x'), 0);
    // Character keys are masked without the shift: 0x20AC & 31 is 12, while the pointer formula
    // would give 13.
    EXPECT_EQ(map.BucketIndex(u'\u20AC'), 0x20AC & 31);
}

TEST(YHashMap, SmallTablesLookUpWithoutAllocating) {
    YHashMap<int32_t, Counted*> map;
    for (int32_t k = 0; k < 128; ++k) map.Insert(k, new Counted);  // four per bucket
    // Starts after the inserts, whose new calls would otherwise be counted.
    lh::test::AllocationCounter counter;
    for (int32_t k = 0; k < 128; ++k) ASSERT_NE(map.Find(k), nullptr);
    EXPECT_EQ(counter.Count(), 0);
    for (int32_t b = 0; b < 32; ++b) EXPECT_TRUE(map.GetBucket(b).IsInline());
}

TEST(YHashMap, SetBucketCountRoundsUpAndDropsClearedBuckets) {
    YHashMap<int32_t, Counted*> map;
    map.SetBucketCount(20);
    EXPECT_EQ(map.GetBucketCount(), 32);
    EXPECT_EQ(map.GetMask(), 31);
    // Taken before the insert, so equality at the end means exactly the inserted value was
    // deleted.
    const int alive = g_alive;
    map.Insert(40, new Counted);  // bucket 8
    map.SetBucketCount(4);
    EXPECT_EQ(map.GetBucketCount(), 4);
    EXPECT_EQ(map.GetMask(), 3);
    EXPECT_EQ(g_alive, alive);  // the value of a dropped bucket was deleted
}

// The insertion rule: short arrays put a new key in front of its equals,
// long ones append a key equal to the last.
TEST(SortedInsertIndex, ShortArraysScanLongOnesBisect) {
    struct Case {
        std::vector<int> data;
        int key;
        int32_t expected;
    };
    // The rule changes between seven and eight elements: key 7 goes in front of its equal at index
    // 6, key 8 goes behind its equal at index 8. Inside a long array an equal key still goes in
    // front, as 40 does at index 3.
    const Case cases[] = {
        {{}, 5, 0},
        {{1, 3, 5}, 3, 1},
        {{1, 3, 5}, 6, 3},
        {{1, 3, 5}, 0, 0},
        {{1, 2, 3, 4, 5, 6, 7}, 7, 6},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 8, 8},  // equal to the last: behind it
        {{1, 2, 3, 4, 5, 6, 7, 8}, 0, 0},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 1, 0},  // not above the first: in front
        {{10, 20, 30, 40, 50, 60, 70, 80}, 35, 3},
        {{10, 20, 30, 40, 50, 60, 70, 80}, 40, 3},
        {{10, 20, 30, 40, 50, 60, 70, 80, 90}, 85, 8},
    };
    for (const Case& c : cases) {
        const int key = c.key;
        EXPECT_EQ(SortedInsertIndex(c.data.data(), static_cast<int32_t>(c.data.size()),
                                    [key](int e) { return CompareValues(e, key); }),
                  c.expected)
            << c.data.size() << " " << key;
    }
}

TEST(SortedFind, FindsEqualElementsOrGivesMinusOne) {
    const int data[] = {2, 4, 6, 8, 10, 12, 14, 16, 18};
    for (int32_t n = 0; n <= 9; ++n) {
        for (int key = 1; key <= 19; ++key) {
            const int32_t found = SortedFind(data, n, [key](int e) { return CompareValues(e, key); });
            // The data holds 2, 4, 6 and so on, so key 6 sits at index 2 and is present only once
            // n reaches 3.
            const bool present = key % 2 == 0 && key / 2 <= n;
            EXPECT_EQ(found, present ? key / 2 - 1 : -1) << n << " " << key;
        }
    }
}

TEST(InsertSorted, NearlyEqualDoublesCountAsEqual) {
    YArray<double, 2> values;
    // The inner lambda must copy key, because the outer parameter is gone by the time the
    // comparison runs.
    auto vs = [](double key) { return [key](double e) { return CompareWithTolerance(e, key); }; };
    InsertSorted(values, 1.0, vs(1.0));
    InsertSorted(values, 2.0, vs(2.0));
    EXPECT_EQ(InsertSorted(values, 1.0 + 5e-11, vs(1.0 + 5e-11)), 0);  // in front of its equal
    EXPECT_EQ(values[0], 1.0 + 5e-11);
    // The array now holds 1.0 + 5e-11, 1.0, 2.0, so 1.5 belongs at index 2.
    EXPECT_EQ(InsertSorted(values, 1.5, vs(1.5)), 2);
}

}  // namespace
