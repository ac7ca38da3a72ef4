/*
 * Pins down the storage rules of YArray and YOwnedPointerArray: when elements sit inline or on the
 * heap, which capacity each operation leaves, and who releases the elements. Exact capacities are
 * compared, so a change of growth policy fails here even if the contents stay right. Ownership is
 * followed through string reference counts and through a counter of live objects, and the small
 * helpers at the top turn contents and exceptions into comparable values.
 */
#include "core/containers/YArray.h"

#include "tests/support/AllocationCounter.h"

#include "tests/core/strings/YStringTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using lh::test::AllocationCounter;

using lh::test::Narrow;

namespace {

// Appends 0 to count - 1 and notes the capacity after each step. The contents are read back only
// at the end, so values lost in any of the moves are noticed. ASSERT macros cannot be used here
// because they need a function returning void.
template <typename Array>
std::vector<int32_t> CapacitiesWhileAppending(int count) {
    Array array;
    std::vector<int32_t> seen;
    for (int i = 0; i < count; ++i) {
        array.Append(i);
        seen.push_back(array.GetCapacity());
    }
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(array[i], i);
    }
    return seen;
}

// Copies the elements into a std::vector, which the test library can compare and print.
template <typename Array>
std::vector<int> Values(const Array& array) {
    return std::vector<int>(array.begin(), array.end());
}

// Fails if nothing is thrown. An exception of another type is not caught here and fails the
// calling test instead.
template <typename F>
void ExpectIndexOutOfRange(F&& f) {
    try {
        f();
        ADD_FAILURE() << "expected \"Index out of range.\"";
    } catch (const YException& e) {
        EXPECT_EQ(Narrow(e.Message()), "Index out of range.");
        EXPECT_EQ(e.Code(), 0);
    }
}

// Counts live objects so that tests see exactly which ones were deleted.
struct Tracked {
    explicit Tracked(int v) : value(v) { ++alive; }
    // Copies count as well, since each of them later runs the destructor that counts down.
    Tracked(const Tracked& other) : value(other.value) { ++alive; }
    virtual ~Tracked() { --alive; }
    int value;
    static int alive;
};
// Shared by the tests, which set it back to 0 before they begin.
int Tracked::alive = 0;

struct Record {
    int a;
    double b;
};

// Builds a fresh string on each call, so its reference count reflects only the holders created by
// the test.
YString LongText(char c) {
    YString s;
    for (int i = 0; i < 80; ++i) {
        s.AppendChar(static_cast<char16_t>(c));
    }
    return s;
}

}  // namespace

// Up to the inline count the capacity equals the element count; beyond that it is the next power
// of two. With 4 inline elements a count of 3 gives 3 and a count of 5 gives 8, while with 2
// inline elements a count of 3 already gives 4.
TEST(YArray, GrowthPassesThroughInlineCountsThenPowersOfTwo) {
    EXPECT_EQ(CapacitiesWhileAppending<YArray<int>>(9), (std::vector<int32_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    EXPECT_EQ((CapacitiesWhileAppending<YArray<int, 4>>(9)), (std::vector<int32_t>{1, 2, 3, 4, 8, 8, 8, 8, 16}));
    EXPECT_EQ((CapacitiesWhileAppending<YArray<int, 2, YArrayAligned>>(5)), (std::vector<int32_t>{1, 2, 4, 4, 8}));
}

TEST(YArray, InlineElementsCostNoAllocation) {
    AllocationCounter counter;
    YArray<Record, 4> array;
    for (int i = 0; i < 4; ++i) {
        array.Append(Record{i, 0.5 * i});
    }
    EXPECT_TRUE(array.IsInline());
    array.RemoveAt(1, true);
    // Checked before the appends below: the removal left three elements, so the first append fills
    // the last inline slot and the second one has to go to the heap.
    EXPECT_EQ(counter.Count(), 0);
    array.Append(Record{7, 0});
    array.Append(Record{8, 0});
    EXPECT_FALSE(array.IsInline());
    EXPECT_EQ(array[3].a, 7);
    EXPECT_EQ(array[4].a, 8);
}

TEST(YArray, SetCapacityMovesElementsBetweenInlineAndHeap) {
    YArray<int, 2> array;
    array.Append(10);
    array.Append(20);
    ASSERT_TRUE(array.IsInline());
    // An explicit capacity is taken as given, not rounded up: 3 is one more than fits inline, so
    // the elements move to a heap block of exactly 3.
    array.SetCapacity(3);
    EXPECT_FALSE(array.IsInline());
    EXPECT_EQ(array.GetCapacity(), 3);
    EXPECT_EQ(Values(array), (std::vector<int>{10, 20}));
    array.SetCapacity(2);
    EXPECT_TRUE(array.IsInline());
    EXPECT_EQ(Values(array), (std::vector<int>{10, 20}));
    // A capacity that is no power of two is replaced by the next power of
    // two at the first append whose smeared count reaches it.
    array.SetCapacity(3);
    // The third element would fit into 3, yet the capacity becomes 4. The fourth append then needs
    // no further change.
    array.Append(30);
    EXPECT_EQ(array.GetCapacity(), 4);
    array.Append(40);
    EXPECT_EQ(array.GetCapacity(), 4);
    EXPECT_EQ(Values(array), (std::vector<int>{10, 20, 30, 40}));
}

TEST(YArray, RemoveAtABadIndexThrowsAndChangesNothing) {
    YArray<int> array;
    for (int v : {1, 2, 3}) {
        array.Append(v);
    }
    // Index 3 equals the count and is the nearest invalid one above the range. The contents and
    // capacity are compared after each throw, so the index must be checked before anything is
    // moved or shrunk.
    for (int index : {-1, 3, 100}) {
        ExpectIndexOutOfRange([&] { array.RemoveAt(index, true); });
        EXPECT_EQ(Values(array), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(array.GetCapacity(), 4);
    }
    YArray<int, 2> empty;
    ExpectIndexOutOfRange([&] { empty.RemoveAt(0); });
}

TEST(YArray, RemoveWithShrinkFollowsTheShrinkTarget) {
    YArray<int> heap;
    YArray<int, 4> withInline;
    for (int v = 0; v < 5; ++v) {
        heap.Append(v);
        withInline.Append(v);
    }
    ASSERT_EQ(heap.GetCapacity(), 8);
    // Four elements remain, and the shrink target for 4 is 4. The plain array gets a smaller heap
    // block, while the other one returns to its inline slots.
    heap.RemoveAt(0, true);
    withInline.RemoveAt(0, true);
    EXPECT_EQ(heap.GetCapacity(), 4);
    EXPECT_EQ(withInline.GetCapacity(), 4);
    EXPECT_TRUE(withInline.IsInline());
    EXPECT_EQ(Values(withInline), (std::vector<int>{1, 2, 3, 4}));

    // Without shrink the storage stays; removing the last with shrink frees.
    heap.RemoveAt(0, false);
    EXPECT_EQ(heap.GetCapacity(), 4);
    // Removes from the end, taking the count from 3 to 0; the last step must give up the block
    // altogether.
    while (heap.GetCount() > 0) {
        heap.RemoveAt(heap.GetCount() - 1, true);
    }
    EXPECT_EQ(heap.GetCapacity(), 0);
    EXPECT_EQ(heap.Data(), nullptr);
}

TEST(YArray, ShrinkTargetTable) {
    struct Case {
        int32_t count, plain, inline4;
    };
    // A count of 3 shows the difference: 4 without inline storage, but 3 when four elements fit
    // inline. From 5 on both columns use the next power of two.
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 4, 3}, {4, 4, 4}, {5, 8, 8}, {9, 16, 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(YArray<int>::ShrinkTarget(c.count), c.plain) << c.count;
        EXPECT_EQ((YArray<int, 4>::ShrinkTarget(c.count)), c.inline4) << c.count;
    }
}

// A count that falls and rises again within the capacity keeps the block:
// no allocation, the same storage, elements released and new ones zeroed.
TEST(YArray, SetCountKeepingStorageNeverGivesBackTheBlock) {
    YArray<float> numbers;
    // Reserved before the counter exists, so this allocation is not counted.
    numbers.SetCapacity(1024);
    const float* block = numbers.Data();
    {
        lh::test::AllocationCounter counter;
        // Mixes falls and rises, including 0, and ends at exactly the full capacity, which must
        // still fit without growing.
        for (int32_t n : {1024, 3, 0, 700, 1, 1024}) {
            numbers.SetCountKeepingStorage(n);
            ASSERT_EQ(numbers.GetCount(), n);
            for (int32_t i = 0; i < n; ++i) {
                numbers[i] = 1.0f;
            }
        }
        EXPECT_EQ(counter.Count(), 0);
    }
    EXPECT_EQ(numbers.Data(), block);
    EXPECT_EQ(numbers.GetCapacity(), 1024);
    // Beyond the capacity the call does grow; keeping the storage applies only to counts that fit.
    numbers.SetCountKeepingStorage(2048);
    EXPECT_EQ(numbers.GetCount(), 2048);
    const YString text = LongText('k');
    YArray<YString> strings;
    strings.AppendRepeated(4, text);
    strings.SetCountKeepingStorage(1);
    // One reference is `text` itself and the other is the single element left; the three dropped
    // elements must have released theirs.
    EXPECT_EQ(text.RefCount(), 2);
    strings.SetCountKeepingStorage(3);
    // Slots 1 and 2 held the text earlier and must come back as empty strings.
    EXPECT_EQ(strings[2].Length(), 0);
    EXPECT_EQ(strings.GetCapacity(), 4);
}

TEST(YArray, InsertAtClampsItsIndex) {
    YArray<int> array;
    for (int v : {1, 2, 3}) {
        array.Append(v);
    }
    // 100 is clamped to the count and -5 to 0, and the index actually used is returned. The
    // contents go from 1 2 3 4 to 0 1 2 3 4, and then 9 lands before the 2.
    EXPECT_EQ(array.InsertAt(100, 4), 3);
    EXPECT_EQ(array.InsertAt(-5, 0), 0);
    EXPECT_EQ(array.InsertAt(2, 9), 2);
    EXPECT_EQ(Values(array), (std::vector<int>{0, 1, 9, 2, 3, 4}));
}

TEST(YArray, AppendingAnOwnElementSurvivesGrowth) {
    YArray<YString, 2> array;
    array.Append(LongText('a'));
    array.Append("b"_ys);
    array.Append(array[0]);  // grows: the source moves with the storage
    // Three elements fit the capacity of 4, so here the source is shifted within the same block
    // instead of moving to a new one. Reading the reference after the shift would pick up the
    // wrong element.
    array.InsertAt(0, array[2]);
    ASSERT_EQ(array.GetCount(), 4);
    EXPECT_EQ(Narrow(array[0]), Narrow(LongText('a')));
    EXPECT_EQ(Narrow(array[3]), Narrow(LongText('a')));
    EXPECT_EQ(Narrow(array[2]), "b");
    // Elements 0, 1 and 3 share one text. A higher count would mean that a temporary reference was
    // leaked.
    EXPECT_EQ(array[1].RefCount(), 3);
}

TEST(YArray, StringElementsAreReleasedOnRemovalAndClear) {
    const YString text = LongText('s');
    {
        YArray<YString> array;
        for (int i = 0; i < 5; ++i) {
            array.Append(text);
        }
        // Five elements plus `text` itself. The later counts follow the same sum: removing one
        // gives 5, a copy of the four left gives 9, and clearing that copy gives 5 again.
        EXPECT_EQ(text.RefCount(), 6);
        array.RemoveAt(2, true);
        EXPECT_EQ(text.RefCount(), 5);
        YArray<YString> copy(array);
        EXPECT_EQ(text.RefCount(), 9);
        copy.Clear();
        EXPECT_EQ(text.RefCount(), 5);
        array.SetCount(1);
        EXPECT_EQ(text.RefCount(), 2);
        array.SetCount(3);
        EXPECT_EQ(array[2].Length(), 0);
        EXPECT_EQ(array.GetCapacity(), 4);
    }
    // Leaving the scope destroyed both arrays, so only the local reference remains.
    EXPECT_EQ(text.RefCount(), 1);
}

TEST(YArray, BucketsOfInlineArraysSurviveTheOuterBlockMoving) {
    YArray<YArray<int, 4>> buckets;
    for (int b = 0; b < 40; ++b) {
        // This reference is valid only until the next outer append, which may move the block.
        YArray<int, 4>& bucket = buckets.Append(YArray<int, 4>());
        // Buckets get 1 to 6 elements, so some stay inline and those with 5 or 6 own a heap block.
        // Both kinds have to survive the growth of the outer array.
        for (int i = 0; i <= b % 6; ++i) {
            bucket.Append(b * 100 + i);
        }
    }
    for (int b = 0; b < 40; ++b) {
        ASSERT_EQ(buckets[b].GetCount(), b % 6 + 1);
        for (int i = 0; i <= b % 6; ++i) {
            EXPECT_EQ(buckets[b][i], b * 100 + i);
        }
    }
    buckets.RemoveAt(0, true);
    // The former bucket 1 is now first; its elements are 100 and 101.
    EXPECT_EQ(buckets[0][1], 101);
}

TEST(YArray, AlignedBlocksAreAlignedAndKeepTheirContents) {
    YArray<float, 0, YArrayAligned> array;
    array.AppendRepeated(2, 1.5f);
    EXPECT_EQ(array.GetCapacity(), 2);
    array.AppendRepeated(1, 2.5f);
    EXPECT_EQ(array.GetCapacity(), 4);
    // Makes 33 elements, for which the next power of two is 64.
    array.AppendRepeated(30, 3.5f);
    EXPECT_EQ(array.GetCapacity(), 64);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array.Data()) % 32, 0u);
    EXPECT_EQ(array[0], 1.5f);
    EXPECT_EQ(array[2], 2.5f);
    EXPECT_EQ(array[32], 3.5f);
    // Grows within the capacity of 64, so the new elements 33 to 39 have to be zeroed without a
    // new block.
    array.SetCount(40);
    EXPECT_EQ(array[39], 0.0f);
}

TEST(YArray, NumbersGrownFromNoStorageAreZeroOverReusedMemory) {
    // The first growth takes a block that is zero already (mapped on its own
    // when large); later growth and regrowth after freeing zero as before.
    for (int32_t count : {1, 100, 40000, 1 << 20}) {
        {
            // Fills a block of the same size with -7 and frees it, so the allocator may hand the
            // same memory out again. Values left behind would then show up as non-zero elements.
            YArray<float, 0, YArrayAligned> dirty;
            dirty.AppendRepeated(count, -7.0f);
        }
        YArray<float, 0, YArrayAligned> array;
        array.SetCount(count);
        EXPECT_EQ(array.GetCapacity(), lh::detail::ArrayPowerOfTwo(count));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(array.Data()) % 32, 0u);
        EXPECT_EQ(std::count(array.begin(), array.end(), 0.0f), count);
        std::fill(array.begin(), array.end(), 3.0f);
        // More than doubles the count: the first `count` elements keep 3 and the remaining count +
        // 1 must be zero.
        array.SetCount(2 * count + 1);
        EXPECT_EQ(array[count - 1], 3.0f);
        EXPECT_EQ(std::count(array.begin() + count, array.end(), 0.0f), count + 1);
        array.Free();
        // One element first, so that the next SetCount grows from an existing block instead of
        // from no storage.
        array.AppendRepeated(1, 2.0f);
        array.SetCount(count + 1);
        EXPECT_EQ(array[0], 2.0f);
        EXPECT_EQ(std::count(array.begin() + 1, array.end(), 0.0f), count);
    }
}

TEST(YArray, AssignTakesInlineCountOrAPowerOfTwo) {
    YArray<int, 8> small;
    for (int v = 0; v < 5; ++v) {
        small.Append(v);
    }
    YArray<int, 8> copy;
    copy.Assign(small);
    // Five elements fit into the 8 inline slots, so the copy takes exactly 5, although appending
    // them one by one may not be the only way to reach that capacity.
    EXPECT_EQ(copy.GetCapacity(), 5);
    EXPECT_EQ(Values(copy), Values(small));

    YArray<int, 0, YArrayAligned> values;
    for (int v = 0; v < 9; ++v) {
        values.Append(v);
    }
    YArray<int, 0, YArrayAligned> other;
    other = values;
    EXPECT_EQ(other.GetCapacity(), 16);
    EXPECT_EQ(Values(other), Values(values));
    // Assigning an empty array also gives up the block of 16 instead of keeping it for reuse.
    other.Assign(YArray<int, 0, YArrayAligned>());
    EXPECT_EQ(other.GetCapacity(), 0);
}

TEST(YArray, MoveTakesInlineAndHeapStorage) {
    YArray<YString, 2> small;
    small.Append(LongText('m'));
    YArray<YString, 2> moved(std::move(small));
    EXPECT_EQ(small.GetCount(), 0);
    // Inline elements cannot be handed over as a block, so they are moved one by one. A count of 1
    // shows that the source kept no reference.
    EXPECT_EQ(moved[0].RefCount(), 1);

    YArray<int> heap;
    for (int v = 0; v < 10; ++v) {
        heap.Append(v);
    }
    const int* data = heap.Data();
    YArray<int> target;
    target = std::move(heap);
    // A heap block changes hands as a whole: the address stays the same and the source is left
    // without storage.
    EXPECT_EQ(target.Data(), data);
    EXPECT_EQ(heap.Data(), nullptr);
}

TEST(YOwnedPointerArray, RemoveDeletesUnlessKept) {
    Tracked::alive = 0;
    {
        YOwnedPointerArray<Tracked> array;
        for (int v = 0; v < 4; ++v) {
            array.Append(new Tracked(v));
        }
        // Fetched before the removal, because afterwards the array no longer knows the object and
        // the test has to delete it.
        Tracked* kept = array[1];
        // The last argument, false, keeps the object alive; the call with only an index further
        // down deletes it.
        array.RemoveAt(1, true, false);
        EXPECT_EQ(Tracked::alive, 4);
        EXPECT_EQ(array[1]->value, 2);
        delete kept;
        array.RemoveAt(0);
        EXPECT_EQ(Tracked::alive, 2);
        // Two elements are left, so index 2 is out of range, and the throw must come before any
        // object is deleted.
        ExpectIndexOutOfRange([&] { array.RemoveAt(2); });
        EXPECT_EQ(Tracked::alive, 2);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(YOwnedPointerArray, TruncateNeverGrowsAndFreesAtZero) {
    Tracked::alive = 0;
    YOwnedPointerArray<Tracked> array;
    for (int v = 0; v < 4; ++v) {
        array.Append(new Tracked(v));
    }
    array.Truncate(10);
    EXPECT_EQ(array.GetCount(), 4);
    // Deletes one object but leaves the capacity at 4; storage is given up only when the count
    // reaches 0.
    array.Truncate(3);
    EXPECT_EQ(Tracked::alive, 3);
    EXPECT_EQ(array.GetCapacity(), 4);
    // A negative count acts like 0: the remaining objects are deleted and the block is freed.
    array.Truncate(-1);
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_EQ(array.GetCapacity(), 0);
}

TEST(YOwnedPointerArray, ClearWithDetachLeavesObjectsAlive) {
    Tracked::alive = 0;
    // These live on the stack and must never be deleted by the array. The array would delete what
    // it still holds when it is destroyed, so it has to be detached from them first.
    Tracked a(1), b(2);
    YOwnedPointerArray<Tracked, 2> array;
    array.Append(&a);
    array.Append(&b);
    array.Clear(true, true);
    EXPECT_EQ(Tracked::alive, 2);
    EXPECT_EQ(array.GetCount(), 0);
}

TEST(YOwnedPointerArray, AssignCopiesEachRecord) {
    YOwnedPointerArray<Record, 8> records;
    for (int i = 0; i < 3; ++i) {
        records.Append(new Record{i, i * 1.5});
    }
    YOwnedPointerArray<Record, 8> copy;
    // Gives the target an element of its own, so Assign has to replace existing contents and not
    // just fill an empty array.
    copy.Append(new Record{99, 0});
    copy.Assign(records);
    ASSERT_EQ(copy.GetCount(), 3);
    EXPECT_EQ(copy.GetCapacity(), 3);
    for (int i = 0; i < 3; ++i) {
        // Each array must own separate objects; with shared pointers both destructors would delete
        // the same records.
        EXPECT_NE(copy[i], records[i]);
        EXPECT_EQ(copy[i]->a, i);
        EXPECT_EQ(copy[i]->b, i * 1.5);
    }
}
