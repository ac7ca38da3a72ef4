/*
 * Checks that MergeSort orders elements, keeps ties in input order and leaves the result in the
 * caller's storage. Each test hands it a different order object, some treating unequal values as
 * ties, so that stability becomes visible. Others count allocations around the call to find where
 * scratch memory moves from the stack to the heap, and the last one sorts a YArray through
 * SortArray.
 */
#include "core/containers/YMergeSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/containers/YArray.h"
#include "tests/support/AllocationCounter.h"

namespace {

TEST(MergeSort, NoneOrOneElementChangesNothingAndAllocatesNothing) {
    lh::test::AllocationCounter counter;
    int32_t one[] = {7};
    MergeSort(one, 1, SortAscending{});
    MergeSort(static_cast<int32_t*>(nullptr), 0, SortAscending{});
    EXPECT_EQ(one[0], 7);
    EXPECT_EQ(counter.Count(), 0);
}

TEST(MergeSort, NearlyEqualDoublesKeepTheirOrder) {
    struct Case {
        std::vector<double> input;
        std::vector<double> expected;
    };
    // Values 5e-11 apart are ties and keep their input order, even where the larger comes first,
    // as in the second row. A gap of 2e-10 is a real difference, so the last row is reordered.
    const Case cases[] = {
        {{1.0, 0.5, 1.0 + 5e-11}, {0.5, 1.0, 1.0 + 5e-11}},
        {{1.0 + 5e-11, 0.5, 1.0}, {0.5, 1.0 + 5e-11, 1.0}},
        {{3.0, 2.0, 1.0}, {1.0, 2.0, 3.0}},
        {{2.0, 2.0 + 2e-10, 2.0}, {2.0, 2.0, 2.0 + 2e-10}},
    };
    for (const Case& c : cases) {
        std::vector<double> v = c.input;
        MergeSort(v.data(), static_cast<int32_t>(v.size()), SortAscendingWithTolerance{});
        ASSERT_EQ(v.size(), c.expected.size());
        // Compared exactly, since a tolerant check could not tell the two near-equal values apart.
        for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], c.expected[i]) << i;
    }
}

TEST(MergeSort, MagnitudeOrdersCompareAbsoluteValues) {
    // -3 and 3 tie by magnitude, so -3 stays in front because it came first.
    float desc[] = {-3.0f, 2.0f, 3.0f};
    MergeSort(desc, 3, SortByMagnitudeDescending{});
    EXPECT_EQ(desc[0], -3.0f);
    EXPECT_EQ(desc[1], 3.0f);
    EXPECT_EQ(desc[2], 2.0f);

    float asc[] = {-3.0f, 2.0f, 3.0f, -1.0f};
    MergeSort(asc, 4, SortByMagnitudeAscending{});
    EXPECT_EQ(asc[0], -1.0f);
    EXPECT_EQ(asc[1], 2.0f);
    EXPECT_EQ(asc[2], -3.0f);
    EXPECT_EQ(asc[3], 3.0f);
}

// Twelve elements take one merge pass, which ends in the scratch: the
// result is copied back into the caller's storage.
TEST(MergeSort, ResultInScratchIsCopiedBack) {
    int32_t v[] = {12, 3, 11, 1, 10, 2, 9, 4, 8, 5, 7, 6};
    int32_t* before = v;
    MergeSort(v, 12, SortAscending{});
    EXPECT_EQ(before, v);
    for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(v[i], i + 1);
}

TEST(MergeSort, RecordsSortByTheirLeadingDoubleStably) {
    // The order object is told no member name, so key has to stay the first member. The padding
    // brings the record to 48 bytes.
    struct Record {
        double key;
        int32_t id;
        char pad[36];
    };
    static_assert(sizeof(Record) == 48);
    std::vector<Record> v = {{2.0, 0, {}}, {1.0, 1, {}}, {2.0, 2, {}}, {0.5, 3, {}}, {1.0, 4, {}}};
    MergeSort(v.data(), 5, SortByLeadingDouble{});
    const int32_t ids[] = {3, 1, 4, 0, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i].id, ids[i]);
    // 4266 records take 204768 bytes and one more would pass 204800. The limits for double and
    // float checked below are likewise the largest counts that stay under 204800 bytes.
    EXPECT_EQ(MergeSortStackLimit<Record>(), 4266);
}

TEST(MergeSort, CallerComparisonDecidesAndTiesKeepTheirOrder) {
    struct Named {
        char name;
        int32_t id;
    };
    // Case-insensitive by name: 'b', 'A', 'a' gives 'A', 'a', 'b'.
    Named v[] = {{'b', 0}, {'A', 1}, {'a', 2}};
    // A three-way result: negative, zero or positive. 'A' and 'a' give zero, so ids 1 and 2 keep
    // their order.
    auto compare = [](const Named& l, const Named& r) { return std::tolower(l.name) - std::tolower(r.name); };
    MergeSort(v, 3, SortByCompare{compare});
    EXPECT_EQ(v[0].id, 1);
    EXPECT_EQ(v[1].id, 2);
    EXPECT_EQ(v[2].id, 0);
}

TEST(MergeSort, StackScratchUpToTheLimitThenHeap) {
    EXPECT_EQ(MergeSortStackLimit<double>(), 25599);
    EXPECT_EQ(MergeSortStackLimit<float>(), 51199);
    std::mt19937 rng(7);
    // One size on each side of the limit for double: the first must not allocate, the second
    // allocates once.
    for (int32_t n : {25599, 25600}) {
        std::vector<double> v(n);
        for (double& d : v) d = std::uniform_real_distribution<double>(0, 1000)(rng);
        std::vector<double> expected = v;
        // This sorts by plain <, so the two results agree only while no generated values lie close
        // enough to count as ties for the tolerant order.
        std::stable_sort(expected.begin(), expected.end());
        int64_t allocations;
        {
            // The inner scope keeps the counter to the sort alone, leaving out the vectors and the
            // checks.
            lh::test::AllocationCounter counter;
            MergeSort(v.data(), n, SortAscendingWithTolerance{});
            allocations = counter.Count();
        }
        EXPECT_EQ(allocations, n == 25599 ? 0 : 1) << n;
        EXPECT_EQ(v, expected) << n;
    }
}

// Against std::stable_sort on keys with many ties, where stability shows.
TEST(MergeSort, MatchesStableSortOnManySizes) {
    struct Item {
        int32_t key;
        int32_t order;
    };
    std::mt19937 rng(11);
    for (int32_t n : {2, 3, 5, 8, 17, 64, 100, 1000, 4097}) {
        std::vector<Item> v(n);
        // Only ten different keys, so ties are plentiful; order records the starting position and
        // exposes any swap among them.
        for (int32_t i = 0; i < n; ++i) v[i] = {static_cast<int32_t>(rng() % 10), i};
        std::vector<Item> expected = v;
        std::stable_sort(expected.begin(), expected.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
        // MergeSort's order object answers whether the left element must go behind the right one,
        // the reverse of the predicate given to std::stable_sort. Ties must answer false, or equal
        // elements would change places.
        MergeSort(v.data(), n, [](const Item& l, const Item& r) { return r.key < l.key; });
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(v[i].key, expected[i].key) << n << " " << i;
            ASSERT_EQ(v[i].order, expected[i].order) << n << " " << i;
        }
    }
}

TEST(SortArray, SortsAnInlineArrayInPlace) {
    YArray<int32_t, 4> array;
    for (int32_t v : {4, 2, 3, 1}) array.Append(v);
    // Taken before the sort to show that the elements end up in the same inline storage, not in a
    // new block.
    const int32_t* storage = array.Data();
    SortArray(array, SortAscending{});
    EXPECT_EQ(array.Data(), storage);
    EXPECT_TRUE(array.IsInline());
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(array[i], i + 1);
}

}  // namespace
