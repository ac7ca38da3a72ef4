#include "core/text/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/text/TextTestUtil.h"
#include "tests/support/AllocationCounter.h"

using lh::test::Text;
using lh::test::Wide;

namespace {

std::u16string Decode(const std::vector<uint8_t>& bytes) {
    YByteBuffer buffer;
    buffer.Borrow(bytes.data(), int64_t(bytes.size()));
    return Text(DecodeUtf8(buffer));
}

std::vector<uint8_t> Encode(const YString& text, bool terminate = false) {
    YByteBuffer buffer = EncodeUtf8(text, terminate);
    EXPECT_FALSE(buffer.borrowed);
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.size);
}

struct DecodeCase {
    std::vector<uint8_t> bytes;
    std::u16string text;
};

TEST(DecodeUtf8, DecodesWellFormedText) {
    const DecodeCase cases[] = {
        {{0xC3, 0xA9}, u"\u00E9"},
        {{0xEF, 0xBB, 0xBF, 0x41}, u"A"},  // the byte-order mark is dropped
        {{0x41, 0xEF, 0xBB, 0xBF, 0x42}, u"AB"},
        {{0xF0, 0x9F, 0x98, 0x80}, u"\xD83D\xDE00"},
        {{0x41, 0x00, 0x42}, u"A"},
        {{0xE2, 0x82, 0xAC}, u"\u20AC"},
        {{0xF4, 0x8F, 0xBF, 0xBF}, u"\xDBFF\xDFFF"},  // U+10FFFF, the last code point
        {{0xDF, 0xBF}, u"\u07FF"},
        {{0xEF, 0xBF, 0xBF}, u"\uFFFF"},
        {{}, u""},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(Decode(c.bytes), c.text);
}

TEST(DecodeUtf8, TurnsBrokenInputIntoU0001) {
    const DecodeCase cases[] = {
        {{0xC3, 0x41}, u"\u0001"},  // the breaking byte is dropped
        {{0xC3, 0x41, 0x42}, u"\u0001B"},
        {{0x80, 0x41}, u"A"},        // a stray continuation byte is skipped
        {{0xFF, 0xFE, 0x41}, u"A"},  // so are bytes that start nothing
        {{0x41, 0xE2, 0x82}, u"A"},  // cut off by the end: nothing
        {{0x41, 0xE2, 0x82, 0x00, 0x42}, u"A"},
        // Overlong forms would let a NUL or a slash in by the back door.
        {{0xC0, 0x80, 0x41}, u"\u0001A"},
        {{0xC1, 0xBF}, u"\u0001"},
        {{0xE0, 0x80, 0xAF}, u"\u0001"},
        {{0xF0, 0x8F, 0xBF, 0xBF}, u"\u0001"},
        // Beyond U+10FFFF there is no UTF-16 form.
        {{0xF4, 0x90, 0x80, 0x80}, u"\u0001"},
        {{0xF7, 0xBF, 0xBF, 0xBF, 0x41}, u"\u0001A"},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(Decode(c.bytes), c.text);
}

TEST(DecodeUtf8, NegativeSizeGivesEmptyText) {
    const uint8_t bytes[] = {0x41, 0x42};
    YByteBuffer buffer;
    buffer.Borrow(bytes, -1);
    EXPECT_TRUE(DecodeUtf8(buffer).IsEmpty());
}

TEST(DecodeUtf8, LongAsciiRunsAndMixedTextAgree) {
    // Runs long enough for the block path, with multi-byte characters at
    // every offset around the block edges.
    for (int offset = 0; offset < 40; ++offset) {
        std::vector<uint8_t> bytes(offset, 'a');
        std::u16string expected(offset, u'a');
        bytes.insert(bytes.end(), {0xC3, 0xA9});
        expected += u'\u00E9';
        bytes.insert(bytes.end(), 33, 'b');
        expected.append(33, u'b');
        EXPECT_EQ(Decode(bytes), expected) << offset;
    }
    for (int length = 0; length < 70; ++length) {
        std::vector<uint8_t> ascii(length);
        std::u16string expected;
        for (int k = 0; k < length; ++k) ascii[k] = uint8_t('!' + k), expected += char16_t(u'!' + k);
        EXPECT_EQ(Decode(ascii), expected) << length;
    }
    std::vector<uint8_t> withZero(40, 'x');
    withZero[21] = 0;
    EXPECT_EQ(Decode(withZero), std::u16string(21, u'x'));
}

// The block and run paths of the bulk decoder must agree with the plain
// state machine byte by byte, on any input.
std::u16string DecodeByteByByte(const std::vector<uint8_t>& bytes) {
    YUtf8Decoder decoder;
    std::u16string text;
    for (uint8_t b : bytes) {
        if (b == 0) break;
        char16_t units[2];
        const int n = decoder.Feed(b, units);
        text.append(units, units + n);
    }
    return text;
}

TEST(DecodeUtf8, FastPathsAgreeWithTheStateMachine) {
    const uint8_t alphabet[] = {'a',  'Z',  ' ',  0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xC2, 0xC3, 0xDF, 0xE0,
                                0xE1, 0xED, 0xEF, 0xBB, 0xF0, 0xF4, 0xF5, 0xF8, 0xFF, 0x90, 0xA0, 0x8F};
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    auto next = [&state] { return state = state * 6364136223846793005ULL + 1442695040888963407ULL; };
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes(next() % 80);
        for (uint8_t& b : bytes) {
            const uint64_t r = next() >> 33;
            // Mostly ASCII letters, so that the block path gets long runs.
            b = r % 4 == 0 ? alphabet[(r >> 2) % std::size(alphabet)] : uint8_t('a' + (r >> 2) % 26);
        }
        ASSERT_EQ(Decode(bytes), DecodeByteByByte(bytes)) << "round " << round;
    }
}

TEST(EncodeUtf8, EncodesAndDropsLoneSurrogates) {
    struct Case {
        std::u16string text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {u"\xD83D\xDE00"
         u"a",
         {0xF0, 0x9F, 0x98, 0x80, 0x61}},
        {u"\xDC00", {}},
        {u"\xD800"
         u"a",
         {}},
        {u"\xD800\xD800\xDC00", {}},
        {u"\u00E9", {0xC3, 0xA9}},
        {u"\u20AC", {0xE2, 0x82, 0xAC}},
        {u"\u07FF\u0800", {0xDF, 0xBF, 0xE0, 0xA0, 0x80}},
        {u"\xDBFF\xDFFF", {0xF4, 0x8F, 0xBF, 0xBF}},
        // Plane-16 codes U+10FE01 to U+10FEFF carry one raw byte each.
        {u"\xDBFF\xDE41", {0x41}},
        {u"\xDBFF\xDEFF", {0xFF}},
        {u"\xDBFF\xDE00", {0xF4, 0x8F, 0xB8, 0x80}},
    };
    for (const Case& c : cases) EXPECT_EQ(Encode(Wide(c.text)), c.bytes);
}

// The block forms of the encoder (ASCII, two-byte, mixed) must give the
// bytes of the unit-by-unit path that texts shorter than a block take, with
// every kind of character and pair straddling the block edges.
TEST(EncodeUtf8, BlockFormsAgreeWithUnitByUnitEncoding) {
    const std::u16string characters[] = {u"a",      u"~",      u"\u0080", u"\u00E9",       u"\u0430",
                                         u"\u07FF", u"\u0800", u"\u20AC", u"\uFFFF",       u"\xD83D\xDE00",
                                         u"\xDC00", u" ",      u"\u044F", u"\xDBFF\xDE41", u"\x7F"};
    uint64_t state = 0x2545F4914F6CDD1DULL;
    auto next = [&state] { return state = state * 6364136223846793005ULL + 1442695040888963407ULL; };
    for (int round = 0; round < 3000; ++round) {
        // Runs of one kind, so that whole blocks of each form occur.
        std::u16string text;
        std::vector<uint8_t> expected;
        const int runs = int(next() >> 60) + 1;
        for (int r = 0; r < runs; ++r) {
            const uint64_t pick = next() >> 33;
            const std::u16string& c = characters[pick % std::size(characters)];
            const std::u16string& other = characters[(pick >> 8) % std::size(characters)];
            const int length = int((pick >> 16) % 40);
            const std::vector<uint8_t> one = Encode(Wide(c)), two = Encode(Wide(other));
            for (int k = 0; k < length; ++k) {
                const bool mix = (pick >> (20 + k % 12)) & (k % 7 == 0);
                text += mix ? other : c;
                expected.insert(expected.end(), mix ? two.begin() : one.begin(), mix ? two.end() : one.end());
            }
        }
        ASSERT_EQ(Encode(Wide(text)), expected) << "round " << round;
    }
}

TEST(EncodeUtf8, LiteralBytesAreTheirOwnCharacters) {
    EXPECT_EQ(Encode("\xE9"_ys), (std::vector<uint8_t>{0xC3, 0xA9}));
    EXPECT_EQ(Encode("a\xFF"_ys), (std::vector<uint8_t>{0x61, 0xC3, 0xBF}));
}

TEST(EncodeUtf8, TerminateAddsOneCountedZero) {
    EXPECT_EQ(Encode("ab"_ys, true), (std::vector<uint8_t>{0x61, 0x62, 0x00}));
    EXPECT_EQ(Encode(YString(), true), (std::vector<uint8_t>{0x00}));
    EXPECT_EQ(Encode(YString(), false), (std::vector<uint8_t>{}));
}

TEST(Utf8, RoundTripsEveryScalarValue) {
    std::u16string all;
    for (uint32_t c = 1; c < 0x10000; ++c) {
        if ((c < 0xD800 || c > 0xDFFF) && c != 0xFEFF) all += char16_t(c);
    }
    for (uint32_t c = 0x10000; c < 0x110000; c += 0x3F) {
        if (c >= 0x10FE01 && c <= 0x10FEFF) continue;
        all += char16_t(0xD800 + ((c - 0x10000) >> 10));
        all += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    YByteBuffer bytes = EncodeUtf8(Wide(all), false);
    EXPECT_EQ(Text(DecodeUtf8(bytes)), all);
}

TEST(Utf8, ShortTextsDecodeWithoutAllocating) {
    const uint8_t bytes[] = "short text \xC3\xA9 under sixty characters";
    YByteBuffer buffer;
    buffer.Borrow(bytes, sizeof bytes - 1);
    lh::test::AllocationCounter counter;
    const YString text = DecodeUtf8(buffer);
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_EQ(text.Length(), int32_t(sizeof bytes - 2));
}

}  // namespace
