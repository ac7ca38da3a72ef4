/*
 * Checks the byte buffers that strings hand out and the rule for who owns their memory. A buffer
 * borrows the string's characters when they already have the wanted width, and otherwise holds a
 * converted copy. Freeing, resizing and moving must respect that difference.
 */
#include "core/strings/YByteBuffer.h"
#include "core/strings/YStringArray.h"
#include "core/strings/YString.h"
#include "tests/core/strings/YStringTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using lh::test::Wide;

namespace {

std::vector<int> Bytes(const YByteBuffer& b) { return std::vector<int>(b.data, b.data + b.size); }

}  // namespace

TEST(NarrowBuffer, LiteralIsBorrowedAndWideTextCopied) {
    // A named array gives the test an address to compare, which proves that the buffer points at
    // the literal itself.
    static const char kEmpty[] = "";
    // True counts the terminating zero, so empty text has size 1; with false, one character gives
    // one byte.
    YByteBuffer empty = YString::Literal(kEmpty).ToNarrowBuffer(true);
    EXPECT_TRUE(empty.borrowed);
    EXPECT_EQ(empty.size, 1);
    EXPECT_EQ(reinterpret_cast<const char*>(empty.data), kEmpty);

    YString inlineEmpty = "x"_ys;
    // Removing the sole character leaves empty text of inline kind, whose 16-bit storage cannot be
    // borrowed as bytes.
    inlineEmpty.Remove(0, 1);
    ASSERT_EQ(inlineEmpty.Kind(), YStringKind::Inline);
    YByteBuffer zero = inlineEmpty.ToNarrowBuffer(true);
    EXPECT_FALSE(zero.borrowed);
    EXPECT_EQ(Bytes(zero), std::vector<int>{0});
}

TEST(NarrowBuffer, CodesAbove255FoldThenKeepTheirLowByte) {
    struct Case {
        char16_t code;
        int byte;
    };
    // 0x0101 folds to 'a', which is 0x61. 0x20AC has no base letter and is cut to 0xAC. 0x00E9
    // already fits into a byte and keeps its accent.
    const Case cases[] = {{0x0101, 0x61}, {0x20AC, 0xAC}, {0x00E9, 0xE9}, {0x1EA0, 0x41}, {'z', 'z'}};
    for (const Case& c : cases) {
        std::u16string text(1, c.code);
        YByteBuffer b = Wide(text).ToNarrowBuffer(false);
        EXPECT_EQ(Bytes(b), std::vector<int>{c.byte}) << std::hex << int(c.code);
        // Interned ids take the same bytes.
        YStringSet set;
        EXPECT_EQ(int(uint8_t(set.Add(Wide(text))[0])), c.byte) << std::hex << int(c.code);
    }
}

TEST(WideBuffer, SixteenBitTextIsBorrowedAndLiteralWidened) {
    const YString inlineText = Wide(u"ab");
    YByteBuffer borrowed = inlineText.ToWideBuffer(true);
    EXPECT_TRUE(borrowed.borrowed);
    // Two characters and the terminator take three units of two bytes.
    EXPECT_EQ(borrowed.size, 6);
    EXPECT_EQ(reinterpret_cast<const char16_t*>(borrowed.data), inlineText.WideText());
    // Freeing a borrowed buffer must leave the string's own characters alone, as the next check
    // shows.
    borrowed.Free();
    EXPECT_EQ(inlineText.CharAt(1), u'b');

    static const char kLiteral[] = "\xFC!";
    YByteBuffer widened = YString::Literal(kLiteral).ToWideBuffer(true);
    EXPECT_FALSE(widened.borrowed);
    ASSERT_EQ(widened.size, 6);
    const auto* units = reinterpret_cast<const char16_t*>(widened.data);
    EXPECT_EQ(units[0], u'\u00FC');
    EXPECT_EQ(units[1], u'!');
    EXPECT_EQ(units[2], 0);
}

TEST(ByteBuffer, ResizeCopiesBorrowedBytesAndFreeIsIdempotent) {
    static const uint8_t kBytes[] = {1, 2, 3};
    YByteBuffer b;
    b.Borrow(kBytes, 3);
    // Growing moves the borrowed bytes into memory of the buffer's own, because the constant
    // source cannot be extended.
    b.Resize(5);
    EXPECT_FALSE(b.borrowed);
    EXPECT_NE(b.data, kBytes);
    EXPECT_EQ(b.data[2], 3);
    b.Resize(2);
    EXPECT_EQ(Bytes(b), (std::vector<int>{1, 2}));
    YByteBuffer moved(std::move(b));
    // The source gives up its pointer, so the block has a single owner to free it.
    EXPECT_EQ(b.data, nullptr);
    moved.Free();
    moved.Free();
    EXPECT_EQ(moved.size, 0);
}
