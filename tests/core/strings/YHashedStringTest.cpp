/*
 * Checks string keys that carry a hash of their text, so that names differing just in the case of
 * A to Z give equal keys. The hash must agree between 8-bit and 16-bit text and between compile
 * time and run time. The last test follows when a key shares a string's heap block and when it
 * makes its own.
 */
#include "core/strings/YHashedString.h"

#include "tests/core/strings/YStringTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using lh::test::Wide;

TEST(YHashedString, HashValuesFoldAToZOnly) {
    struct Case {
        std::u16string text;
        uint32_t hash;
    };
    const Case cases[] = {
        {u"name", 0xE6E17F14}, {u"Name", 0xE6E17F14}, {u"NAME", 0xE6E17F14},
        {u"a", 0xCA2E9442},    {u"A", 0xCA2E9442},    {u"", 0},
    };
    for (const Case& c : cases) {
        YHashedString key(Wide(c.text));
        EXPECT_EQ(key.Hash(), c.hash);
    }
    // Evaluated by the compiler, so the hash must stay usable in constant expressions for both
    // character widths. The length of 4 leaves out the terminator.
    static_assert(HashName("name", 4) == 0xE6E17F14);
    static_assert(HashName(u"NAME", 4) == 0xE6E17F14);
}

TEST(YHashedString, ConstantKeysCarryTheBuiltHash) {
    const YHashedString key = "name"_yh;
    EXPECT_EQ(key.Hash(), 0xE6E17F14u);
    EXPECT_EQ(key.Text().Kind(), YStringKind::Literal);
    EXPECT_EQ(key.Text().Length(), 4);
    EXPECT_EQ(key, YHashedString(Wide(u"NaMe")));
}

TEST(YHashedString, EqualityNeedsHashAndText) {
    struct Case {
        std::u16string a, b;
        bool equal;
    };
    const Case cases[] = {
        {u"Value", u"VALUE", true}, {u"Value", u"Valu\u00E9", false},  // CompareNoCase alone would call these equal
        {u"", u"", true},           {u"\u00C9", u"\u00E9", false},     // only A-Z have a case
        {u"a", u"b", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(YHashedString(Wide(c.a)).Compare(YHashedString(Wide(c.b))) == 0, c.equal);
    }
}

TEST(YHashedString, EightBitAndSixteenBitTextHashTheSame) {
    // Named so that the last check can show that the key still points at these characters.
    static const char kCafe[] = "caf\xE9";
    YHashedString narrow;
    narrow.FromText(kCafe);
    const YHashedString wide(Wide(u"caf\u00E9"));
    EXPECT_EQ(narrow.Hash(), wide.Hash());
    EXPECT_EQ(narrow.Compare(wide), 0);
    EXPECT_EQ(narrow.Text().NarrowText(), kCafe);
}

TEST(YHashedString, ShortStringStorageRules) {
    YString heap40;
    heap40.Reserve(100);
    for (int i = 0; i < 40; ++i) {
        heap40.AppendChar(u'h');
    }
    YHashedString shared(heap40);
    EXPECT_EQ(shared.Text().WideText(), heap40.WideText());
    // The string and the key each count once on the shared block.
    EXPECT_EQ(heap40.RefCount(), 2);

    const YString inline30 = Wide(std::u16string(30, u'i'));
    YHashedString copied(inline30);
    EXPECT_EQ(copied.Text().Kind(), YStringKind::Heap);
    // A count of 1 shows a new block that belongs to the key alone.
    EXPECT_EQ(copied.Text().RefCount(), 1);

    YHashedString again;
    // This source text is already on the heap, so the second key joins its block.
    again.Set(copied.Text());
    EXPECT_EQ(copied.Text().RefCount(), 2);
    EXPECT_EQ(again.Hash(), copied.Hash());
}
