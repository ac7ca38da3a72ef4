/*
 * Checks how YString picks and changes its storage: a borrowed narrow literal, up to 59 wide
 * characters inline, or a reference-counted heap block. The tests put strings into these states,
 * copy, edit or move them, and read back Kind, RefCount, BlockSize and the text. Comparing
 * NarrowText or WideText compares addresses and so proves that storage is shared, while Text
 * compares contents. The YStringFamily tests repeat the rules for the short and tiny variants,
 * which hold 23 and 3 characters inline.
 */
#include "core/strings/YString.h"

#include "tests/support/AllocationCounter.h"

#include "tests/core/strings/YStringTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

using lh::test::AllocationCounter;

using lh::test::Text;
using lh::test::Wide;

namespace {

std::u16string Repeat(char16_t c, int n) { return std::u16string(static_cast<size_t>(n), c); }

// A heap string of `length` characters whose block is private (count 1).
YString HeapString(int length) {
    YString s;
    // Reserving more than the 59 characters that fit inline forces a block, so even an empty or
    // three-character result has kind Heap.
    s.Reserve(200);
    for (int i = 0; i < length; ++i) {
        s.AppendChar(static_cast<char16_t>('a' + i % 26));
    }
    return s;
}

}  // namespace

TEST(YString, DefaultIsTheSharedEmptyLiteral) {
    YString s;
    EXPECT_EQ(s.Kind(), YStringKind::Literal);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.NarrowText(), kYEmptyLiteral);
}

TEST(YString, BlockSizeIsSmallestPowerOfTwoHoldingHeaderTextAndTerminator) {
    struct Case {
        int32_t chars;
        int32_t bytes;
    };
    // The sizes fit 8 bytes of header plus 2 * (chars + 1) bytes of text and terminator. For 59
    // that is 8 + 120 = 128, an exact fit, while 60 needs 130 and so takes 256.
    const Case cases[] = {{0, 16},   {3, 16},   {4, 32},    {11, 32},   {12, 64},
                          {59, 128}, {60, 256}, {123, 256}, {124, 512}, {536870907, 1 << 30}};
    for (const Case& c : cases) {
        EXPECT_EQ(YString::BlockSizeFor(c.chars), c.bytes) << c.chars;
    }
    // One character more needs 2^30 + 2 bytes, and the next power of two does not fit in int32_t,
    // so the call must throw.
    EXPECT_THROW(YString::BlockSizeFor(536870908), std::bad_alloc);
}

TEST(YString, CopyOfShortHeapTextGoesInlineAndLongHeapTextSharesTheBlock) {
    YString short59 = HeapString(59);
    ASSERT_EQ(short59.Kind(), YStringKind::Heap);
    // The copy chooses its storage by length, not by the source's kind: 59 characters go inline
    // and take no reference. At 60 the copy shares the block instead.
    YString copy59(short59);
    EXPECT_EQ(copy59.Kind(), YStringKind::Inline);
    EXPECT_EQ(short59.RefCount(), 1);
    EXPECT_EQ(Text(copy59), Text(short59));

    YString long60 = HeapString(60);
    YString copy60(long60);
    EXPECT_EQ(copy60.Kind(), YStringKind::Heap);
    EXPECT_EQ(copy60.WideText(), long60.WideText());
    EXPECT_EQ(long60.RefCount(), 2);

    // A writer gets a private copy; the other sharer is untouched.
    const std::u16string before = Text(long60);
    copy60.AppendChar(u'!');
    EXPECT_EQ(Text(long60), before);
    EXPECT_EQ(Text(copy60), before + u"!");
    EXPECT_EQ(long60.RefCount(), 1);
    EXPECT_EQ(copy60.RefCount(), 1);
}

TEST(YString, LiteralStaysBorrowedUntilChanged) {
    static const char kText[] = "literal";
    YString s = YString::Literal(kText);
    YString copy(s);
    EXPECT_EQ(copy.Kind(), YStringKind::Literal);
    EXPECT_EQ(copy.NarrowText(), kText);

    copy.Append(YString());
    EXPECT_EQ(copy.Kind(), YStringKind::Literal);
    copy.Append("x"_ys);
    EXPECT_EQ(copy.Kind(), YStringKind::Inline);
    EXPECT_EQ(Text(copy), u"literalx");
    EXPECT_EQ(s.NarrowText(), kText);
}

TEST(YString, NarrowBytesWidenAsCodesUpTo255) {
    static const char kText[] = "caf\xE9";
    YString literal = YString::Literal(kText);
    // Where plain char is signed, the byte E9 is negative and widening it directly would give
    // U+FFE9. It must be taken as unsigned to come out as U+00E9.
    EXPECT_EQ(literal.CharAt(3), u'\u00E9');
    literal.MakeWritable();
    EXPECT_EQ(literal.Kind(), YStringKind::Inline);
    EXPECT_EQ(Text(literal), u"caf\u00E9");
    EXPECT_EQ(Text(YString::FromCString("\xFF")), u"\u00FF");
}

TEST(YString, RemoveCutsItsRangeAndIgnoresBadStarts) {
    struct Case {
        int32_t start, count;
        std::u16string expected;
        bool changes;
    };
    // A count running past the end is clipped, but a start below 0 or at or past the length makes
    // Remove do nothing. So {-1, 2} keeps all six characters instead of cutting the first.
    const Case cases[] = {
        {2, 100, u"ab", true},    {0, 1, u"bcdef", true},    {1, 2, u"adef", true},    {7, 1, u"abcdef", false},
        {6, 1, u"abcdef", false}, {-1, 2, u"abcdef", false}, {2, 0, u"abcdef", false}, {2, -3, u"abcdef", false},
    };
    for (const Case& c : cases) {
        YString s = "abcdef"_ys;
        s.Remove(c.start, c.count);
        EXPECT_EQ(Text(s), c.expected) << c.start << "," << c.count;
        // A literal is made writable only when something is removed.
        EXPECT_EQ(s.Kind() != YStringKind::Literal, c.changes) << c.start << "," << c.count;
    }
}

TEST(YString, MidCutsStartAndCount) {
    struct Case {
        int32_t start, count;
        std::u16string expected;
    };
    // Unlike Remove, Mid moves a negative start up to 0 and leaves the count as it is, so {-3, 2}
    // gives "ab".
    const Case cases[] = {
        {-3, 2, u"ab"}, {0, 100, u"abcdef"}, {4, 10, u"ef"}, {6, 1, u""},
        {1, 3, u"bcd"}, {9, 1, u""},         {2, 0, u""},    {0, -1, u""},
    };
    const YString s = "abcdef"_ys;
    for (const Case& c : cases) {
        EXPECT_EQ(Text(s.Mid(c.start, c.count)), c.expected) << c.start << "," << c.count;
    }
}

TEST(YString, MidOfTheWholeTextIsACopyAndAPartIsWidened) {
    static const char kText[] = "abcdef";
    const YString literal = YString::Literal(kText);
    YString whole = literal.Mid(0, 100);
    EXPECT_EQ(whole.Kind(), YStringKind::Literal);
    EXPECT_EQ(whole.NarrowText(), kText);
    EXPECT_EQ(literal.Mid(1, 2).Kind(), YStringKind::Inline);

    const YString heap = HeapString(80);
    // Start -1 becomes 0 with the count still 80, so this is the whole text and shares the block.
    // The 79-character part below gets a block of its own.
    YString heapWhole = heap.Mid(-1, 80);
    EXPECT_EQ(heapWhole.WideText(), heap.WideText());
    EXPECT_EQ(heap.RefCount(), 2);
    EXPECT_EQ(heap.Mid(1, 79).Kind(), YStringKind::Heap);
    EXPECT_EQ(heap.Mid(1, 79).RefCount(), 1);
}

TEST(YString, ReplaceRemovesThenInserts) {
    struct Case {
        int32_t start, count;
        std::u16string text, expected;
    };
    const Case cases[] = {
        {1, 2, u"XYZ", u"aXYZdef"}, {6, 0, u"!", u"abcdef!"}, {0, 0, u">", u">abcdef"},
        {0, 6, u"", u""},           {2, 100, u"--", u"ab--"}, {3, 1, u"", u"abcef"},
    };
    for (const Case& c : cases) {
        YString s = "abcdef"_ys;
        s.Replace(c.start, c.count, Wide(c.text));
        EXPECT_EQ(Text(s), c.expected) << c.start << "," << c.count;
    }
}

TEST(YString, ReplaceWithItselfInsertsItsOldText) {
    YString s = YString::FromCString("abc");
    // The old text must be kept before the removal changes it. "abc" loses its b and gets "abc" at
    // 1, giving "aabcc"; inserting the already shortened "ac" would give "aacc".
    s.Replace(1, 1, s);
    EXPECT_EQ(Text(s), u"aabcc");
}

TEST(YString, ReserveMovesInlineTextToABlockOnlyBeyond59) {
    YString s = YString::FromCString("abc");
    s.Reserve(59);
    EXPECT_EQ(s.Kind(), YStringKind::Inline);
    s.Reserve(60);
    EXPECT_EQ(s.Kind(), YStringKind::Heap);
    EXPECT_EQ(s.BlockSize(), 256);
    EXPECT_EQ(Text(s), u"abc");

    YString literal = "xyz"_ys;
    literal.Reserve(10);
    EXPECT_EQ(literal.Kind(), YStringKind::Inline);
    EXPECT_EQ(Text(literal), u"xyz");
}

TEST(YString, ShrunkHeapTextKeepsItsBlockUntilCopied) {
    YString s = HeapString(100);
    const int32_t block = s.BlockSize();
    s.Remove(3, 97);
    EXPECT_EQ(s.Kind(), YStringKind::Heap);
    EXPECT_EQ(s.BlockSize(), block);
    EXPECT_EQ(s.Length(), 3);
    EXPECT_EQ(s.CharAt(3), 0);
    YString copy(s);
    EXPECT_EQ(copy.Kind(), YStringKind::Inline);
    EXPECT_EQ(Text(copy), u"abc");
}

TEST(YString, AppendingAStringToItselfDoublesIt) {
    // The lengths lie on both sides of the inline limit, and 200 also outgrows the block, since
    // 400 characters need 810 bytes. The source then lies in the block being replaced, and must be
    // copied before that block is released.
    for (int length : {0, 3, 40, 59, 60, 200}) {
        YString s = HeapString(length);
        const std::u16string text = Text(s);
        s.Append(s);
        EXPECT_EQ(Text(s), text + text) << length;
    }
    YString literal = "ab"_ys;
    literal.Append(literal);
    EXPECT_EQ(Text(literal), u"abab");
}

TEST(YString, AppendingOwnCharactersSurvivesGrowth) {
    YString s = YString::FromCString("0123456789");
    for (int i = 0; i < 4; ++i) {
        // The pointer aims into the string's own storage. The length goes 10, 20, 40, 80, 160, so
        // the third append leaves inline storage while its source is still there.
        s.AppendChars(s.WideText(), s.Length());
    }
    EXPECT_EQ(s.Length(), 160);
    EXPECT_EQ(Text(s.Mid(150, 10)), u"0123456789");
}

TEST(YString, AssigningAStringToItselfChangesNothing) {
    YString heap = HeapString(100);
    const char16_t* text = heap.WideText();
    YString& alias = heap;
    heap = alias;
    EXPECT_EQ(heap.WideText(), text);
    EXPECT_EQ(heap.RefCount(), 1);
    EXPECT_EQ(heap.Length(), 100);

    YString inlineText = YString::FromCString("short");
    YString& inlineAlias = inlineText;
    inlineText.Assign(inlineAlias);
    EXPECT_EQ(Text(inlineText), u"short");
}

TEST(YString, MoveLeavesTheSourceEmpty) {
    YString heap = HeapString(100);
    const char16_t* text = heap.WideText();
    YString moved(std::move(heap));
    EXPECT_EQ(moved.WideText(), text);
    EXPECT_EQ(moved.RefCount(), 1);
    // The block changes hands without a change of count, so the source must let go of it, or two
    // destructors would release one reference.
    EXPECT_EQ(heap.Kind(), YStringKind::Literal);
    EXPECT_EQ(heap.Length(), 0);

    YString small = YString::FromCString("abc");
    YString target = HeapString(90);
    target = std::move(small);
    EXPECT_EQ(Text(target), u"abc");
    EXPECT_EQ(target.Kind(), YStringKind::Inline);
}

TEST(YString, RepeatedAppendsGrowByPowersOfTwo) {
    YString s;
    int reallocations = 0;
    const char16_t* last = nullptr;
    for (int i = 0; i < 5000; ++i) {
        s.AppendChar(u'x');
        if (s.Kind() == YStringKind::Heap && s.WideText() != last) {
            last = s.WideText();
            ++reallocations;
            const int32_t size = s.BlockSize();
            EXPECT_EQ(size & (size - 1), 0);
        }
    }
    // Doubling from 256 bytes at 60 characters to the 16384 bytes that 5000 characters need takes
    // 7 blocks, so the limit leaves some slack.
    EXPECT_LE(reallocations, 9);
    EXPECT_EQ(s.Length(), 5000);
}

TEST(YString, ShortCopiesAndLongCopiesDoNotAllocate) {
    const YString inline59 = HeapString(59).Mid(0, 59);
    const YString heap59 = HeapString(59);
    const YString heap1000 = Wide(Repeat(u'z', 1000));
    const YString literal = "a borrowed literal"_ys;
    AllocationCounter counter;
    {
        YString a(inline59);
        YString b(heap59);
        YString c(heap1000);
        YString d(literal);
        YString e;
        e = c;
        e = a;
        // e took a third reference with e = c and gave it up with e = a, which leaves heap1000 and
        // c.
        EXPECT_EQ(c.RefCount(), 2);
    }
    EXPECT_EQ(counter.Count(), 0);
}

TEST(YString, SharedBlockSurvivesConcurrentCopiesAndReleases) {
    const YString shared = Wide(Repeat(u'q', 500));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                // At 500 characters each copy shares the block, so eight threads raise and lower
                // one count at once. A lost update would leave a final count other than 1 or free
                // the block early.
                YString copy(shared);
                YString second = copy;
                if (second.WideText() != shared.WideText() || second.Length() != 500) {
                    std::abort();
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(shared.RefCount(), 1);
}

TEST(YString, WritersOnManyThreadsEachGetAPrivateCopy) {
    const YString shared = Wide(Repeat(u'w', 300));
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&shared, &wrong, t] {
            for (int i = 0; i < 2000; ++i) {
                YString mine(shared);
                // The block is still shared here, so WritableText must detach first. The threads
                // write the letters a to h, never the source's w, so a write into the shared block
                // would show.
                mine.WritableText()[0] = static_cast<char16_t>(u'a' + t);
                if (mine.RefCount() != 1 || mine.CharAt(0) != u'a' + t || shared.CharAt(0) != u'w') {
                    wrong.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(shared.RefCount(), 1);
    EXPECT_EQ(Text(shared), Repeat(u'w', 300));
}

TEST(YString, SetLengthTerminatesTextWrittenInPlace) {
    YString s;
    s.Reserve(100);
    // Take the pointer after Reserve, which may move the text. Writing through it does not change
    // the length; SetLength does that and puts the terminator at index 70.
    char16_t* t = s.WritableText();
    for (int i = 0; i < 70; ++i) {
        t[i] = u'k';
    }
    s.SetLength(70);
    EXPECT_EQ(s.Length(), 70);
    EXPECT_EQ(s.CharAt(70), 0);
    EXPECT_EQ(Text(s), Repeat(u'k', 70));
}

TEST(YStringFamily, ShortStringTakesBlocksOnlyBeyond23) {
    YShortString key;
    const YString inline30 = Wide(Repeat(u'i', 30));
    // An inline source has no block to share, and 30 characters exceed the 23 that fit here, so
    // key gets a new block: 8 + 2 * 31 = 70 bytes, rounded up to 128. heap40 below already has a
    // block, which is shared.
    key.Assign(inline30);
    EXPECT_EQ(key.Kind(), YStringKind::Heap);
    EXPECT_EQ(key.RefCount(), 1);
    EXPECT_EQ(key.BlockSize(), 128);

    const YString heap40 = HeapString(40);
    YShortString shared;
    shared.Assign(heap40);
    EXPECT_EQ(shared.WideText(), heap40.WideText());
    EXPECT_EQ(heap40.RefCount(), 2);

    YShortString small;
    small.Assign(YString::FromCString("twenty-three characters"));
    EXPECT_EQ(small.Kind(), YStringKind::Inline);
    EXPECT_EQ(small.Length(), 23);

    YShortString copy;
    copy.Copy(key);
    EXPECT_EQ(copy.WideText(), key.WideText());

    // Blocks are interchangeable: the short string's block serves a YString.
    YString back;
    // The target's limit decides: 30 characters fit within a YString's 59, so they go inline
    // although the source has a block.
    back.AssignShort(key);
    EXPECT_EQ(back.Kind(), YStringKind::Inline);
    EXPECT_EQ(Text(back), Repeat(u'i', 30));
}

TEST(YStringFamily, TinyStringHoldsThreeInline) {
    YTinyString tiny;
    tiny.Assign(YString::FromCString("abc"));
    EXPECT_EQ(tiny.Kind(), YStringKind::Inline);
    tiny.Assign(YString::FromCString("abcd"));
    EXPECT_EQ(tiny.Kind(), YStringKind::Heap);
    tiny.Reserve(2);
    EXPECT_EQ(tiny.Kind(), YStringKind::Heap);

    YTinyString small;
    small.Assign("ab"_ys);
    EXPECT_EQ(small.Kind(), YStringKind::Literal);
    small.Reserve(3);
    EXPECT_EQ(small.Kind(), YStringKind::Inline);
    small.Reserve(4);
    EXPECT_EQ(small.Kind(), YStringKind::Heap);
    EXPECT_EQ(small.BlockSize(), 32);

    YString wide;
    wide.AssignTiny(tiny);
    EXPECT_EQ(wide.Kind(), YStringKind::Inline);
    EXPECT_EQ(wide.Length(), 4);
}

TEST(YString, EqualityComparesCodesAcrossWidths) {
    static const char kText[] = "caf\xE9";
    // One side holds bytes and the other 16-bit characters, so equality has to compare character
    // codes, not raw memory.
    EXPECT_TRUE(YString::Literal(kText) == Wide(u"caf\u00E9"));
    EXPECT_FALSE(YString::Literal(kText) == Wide(u"cafe"));
    EXPECT_FALSE("ab"_ys == "abc"_ys);
}
