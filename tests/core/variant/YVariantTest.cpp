/*
 * Pins down how a variant converts, compares, prints, copies and serializes its value, together
 * with the Base64 and hex text codecs and the block pool. Small helpers build variants and carry
 * them through memory streams, so most tests are tables of input and expected output. The binary
 * tests write a record, compare its bytes and read the same bytes back, checking also where the
 * reader stopped. The error cases compare exact exception messages, so rewording a message breaks
 * them.
 */
#include "core/variant/YVariant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors/YException.h"
#include "core/variant/YBlockPool.h"
#include "io/streams/YMemoryStream.h"
#include "core/text/YStream.h"
#include "io/streams/YZlibStream.h"

namespace {

YString S(const char* text) { return YString::FromCString(text); }

// Keeps the low byte of each character, so it reproduces text below U+0100 and nothing beyond:
// U+20AC would come out as the single byte 0xAC.
std::string Utf8Of(const YString& text) {
    std::string out;
    for (int32_t i = 0; i < text.Length(); ++i) {
        out.push_back(static_cast<char>(text.CharAt(i)));
    }
    return out;
}

std::string MessageOf(const YException& e) { return Utf8Of(e.Message()); }

YVariant Text(const char* text) { return YVariant::FromString(S(text)); }

YVariant Float(float f) {
    YVariant v;
    v.SetFloat(f);
    return v;
}

// Returns the exact record bytes. The write buffer is flushed and destroyed before the memory
// stream is read, so no bytes are still waiting in it.
std::vector<uint8_t> BinaryOf(const YVariant& v) {
    YMemoryStream memory;
    {
        YStreamWriteBuffer out(memory, 1024);
        v.WriteBinary(out);
        out.Flush();
    }
    return std::vector<uint8_t>(memory.GetData(), memory.GetData() + memory.GetSize());
}

// Parses one record from offset 0. The block borrows the vector's memory, which must outlive the
// read; the offset returned by ReadBinary goes to end so callers can check that the whole record
// was consumed.
YVariant ReadBack(const std::vector<uint8_t>& bytes, int64_t* end = nullptr) {
    YByteBuffer block;
    block.Borrow(bytes.data(), static_cast<int64_t>(bytes.size()));
    YVariant v;
    const int64_t after = v.ReadBinary(block, 0);
    if (end) *end = after;
    return v;
}

// Also checks on each call that the returned count equals the number of bytes that reached the
// stream.
std::string Decode(const char* text, bool expectPrefix) {
    YMemoryStream memory;
    const int64_t n = DecodeTextToStream(memory, S(text), expectPrefix);
    EXPECT_EQ(n, memory.GetSize());
    return std::string(reinterpret_cast<const char*>(memory.GetData()), static_cast<size_t>(memory.GetSize()));
}

// The stream is terminated and ended before the memory is copied, so the result is the complete
// compressed data.
std::vector<uint8_t> Deflate(const std::string& text) {
    YMemoryStream memory;
    YZlibStream zlib;
    zlib.Init(&memory, true, 100);
    zlib.Write(text.data(), static_cast<int64_t>(text.size()));
    zlib.Terminate();
    zlib.End();
    return std::vector<uint8_t>(memory.GetData(), memory.GetData() + memory.GetSize());
}

std::string Base64Of(const std::vector<uint8_t>& bytes) {
    // Whole groups need 4 characters per 3 bytes and a remainder needs one more group, so 8 spare
    // characters suffice: 17 bytes get room for 28 and use 24. The returned length then trims the
    // string.
    std::string out(bytes.size() / 3 * 4 + 8, '\0');
    out.resize(static_cast<size_t>(Base64Encode(bytes.data(), static_cast<int32_t>(bytes.size()), out.data())));
    return out;
}

TEST(YVariantConversion, TextsReadAsDecimalWithoutSkippingBlanks) {
    struct Case {
        const char* text;
        bool asBool;
        int32_t asInt;
    } cases[] = {
        {"256", true, 256}, {"-3", true, -3},   {"0", false, 0},         {"", false, 0},
        {"abc", false, 0},  {"true", false, 0}, {"12ab", true, 12},      {"-0042", true, -42},
        {" 5", false, 0},   {"+5", false, 0},   {"4294967297", true, 1},
    };
    // Parsing takes an optional minus and digits, and stops at the first other character: "12ab"
    // gives 12, while " 5" and "+5" give 0. The truth value follows the number, so "true" is
    // false. 4294967297 is 2^32 + 1, which narrows to 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text(c.text).ToBool(), c.asBool);
        EXPECT_EQ(Text(c.text).ToInt(), c.asInt);
    }
    EXPECT_EQ(Text("4294967297").ToInt64(), 4294967297LL);
    // A comma works as the decimal separator just as a point does.
    EXPECT_DOUBLE_EQ(Text("1,25").ToDouble(), 1.25);
    EXPECT_DOUBLE_EQ(Text("0.5").ToDouble(), 0.5);
}

TEST(YVariantConversion, NumbersNarrowAndRoundHalfToEven) {
    // Narrowing keeps the low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(YVariant::FromInt(70000).ToInt16(), 4464);
    // Ties go to the even neighbour, so 2.5 falls to 2 while 3.5 rises to 4.
    EXPECT_EQ(YVariant::FromDouble(2.5).ToInt16(), 2);
    EXPECT_EQ(YVariant::FromDouble(3.5).ToInt(), 4);
    EXPECT_EQ(YVariant::FromDouble(5e9).ToInt64(), 5000000000LL);
    // A double too large for 32 bits gives INT32_MIN, unlike the 64-bit integer below, which keeps
    // its low half: 0x100000005 becomes 5.
    EXPECT_EQ(YVariant::FromDouble(5e9).ToInt(), INT32_MIN);
    EXPECT_EQ(YVariant::FromInt64(0x100000005LL).ToInt(), 5);
    YVariant i8;
    i8.SetInt8(-3);
    EXPECT_EQ(i8.ToInt64(), -3);
    // Truth of a double has a tolerance that lies between 1e-11 and 1e-9; smaller magnitudes count
    // as zero.
    EXPECT_TRUE(YVariant::FromDouble(1e-9).ToBool());
    EXPECT_FALSE(YVariant::FromDouble(1e-11).ToBool());
    YVariant buffer;
    buffer.SetBuffer("xy", 2, false);
    // A buffer has no numeric value: it reads as 0 and false even though it holds bytes.
    EXPECT_EQ(buffer.ToInt(), 0);
    EXPECT_FALSE(buffer.ToBool());
}

TEST(YVariantCompare, FollowsTypeRulesAndTolerance) {
    YVariant i8;
    i8.SetInt8(3);
    struct Case {
        YVariant a, b;
        int sign;
    } cases[] = {
        {YVariant::FromInt(2147483647), YVariant::FromInt(-1), 1},
        {Float(0.1f), YVariant::FromDouble(0.1), 1},
        {i8, YVariant::FromInt64(3), 0},
        {YVariant::FromInt(1), YVariant::FromDouble(1.0), 0},
        {YVariant::FromInt(1), YVariant::FromDouble(1.00000000001), 0},
        {Text("10"), YVariant::FromInt(9), -1},
        {Text("abc"), Text("abd"), -1},
        {Text("\xE9"), Text("e"), 0},
        {Text("A"), Text("a"), -1},
        {YVariant::FromInt64(-5), YVariant::FromInt64(4), -1},
    };
    // The first row would go wrong if integers were compared by a 32-bit subtraction, since
    // 2147483647 + 1 overflows. 0.1f exceeds 0.1 by about 1.5e-9 and counts as greater, while a
    // gap of 1e-11 counts as equal. "10" sorts before 9 because a text operand makes the
    // comparison textual. Byte 0xE9 equals plain e, yet A still sorts before a.
    for (const Case& c : cases) {
        const int32_t r = c.a.Compare(c.b);
        // Reduces the result to -1, 0 or 1, because the sign matters here and the magnitude does
        // not.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << Utf8Of(c.a.AsString()) << " vs " << Utf8Of(c.b.AsString());
    }
}

TEST(YVariantCompare, BuffersOrderBySizeThenBytes) {
    YVariant a, b, c, empty1, empty2;
    a.SetBuffer("ab", 2, false);
    b.SetBuffer("abc", 3, false);
    c.SetBuffer("abd", 3, false);
    // The shorter buffer comes first, and bytes decide between equal sizes.
    EXPECT_LT(a.Compare(b), 0);
    EXPECT_LT(b.Compare(c), 0);
    EXPECT_GT(c.Compare(b), 0);
    EXPECT_EQ(b.Compare(b), 0);
    // Empty buffers come from records because SetBuffer with size 0 yields an empty string
    // instead. A plain and a compressed one compare equal.
    EXPECT_EQ(ReadBack({'b', 0, 0, 0, 0}).Compare(ReadBack({'z', 0, 0, 0, 0})), 0);
}

TEST(YVariantText, FormsByType) {
    YVariant i16;
    i16.SetInt16(-7);
    YVariant buffer;
    buffer.SetBuffer("abc", 3, false);
    struct Case {
        YVariant v;
        const char* text;
    } cases[] = {
        {i16, "-7"},
        {Float(1.0f / 3), "0.333333"},
        {YVariant::FromDouble(1.0 / 3), "0.333333333333"},
        {YVariant::FromDouble(0.5), "0.5"},
        {YVariant::FromDouble(1e-5), "1e-05"},
        {Float(0.5f), "0.500000"},
        {Float(1e-7f), "0.000000"},
        {YVariant::FromInt64(-42), "-42"},
        {Text("x y"), "x y"},
        {buffer, "$YWJj"},
    };
    // Floats print with six fixed decimals, so 0.5f gives "0.500000" and 1e-7f vanishes to
    // "0.000000". Doubles print up to twelve significant digits without trailing zeros and may use
    // an exponent. A buffer prints as '$' followed by its Base64 text.
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8Of(c.v.AsString()), c.text);
    }
}

TEST(YVariantState, ClearSetBufferAndEmptiness) {
    YVariant v;
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.GetType(), YVariantType::String);
    // A size of 0 leaves an empty string variant rather than an empty buffer, whatever the pointer
    // refers to.
    v.SetBuffer("abc", 0, false);
    EXPECT_EQ(v.GetType(), YVariantType::String);
    EXPECT_TRUE(v.IsEmpty());
    // Emptiness is not the same as being zero: an integer 0 is a value.
    EXPECT_FALSE(YVariant::FromInt(0).IsEmpty());
    v.SetBuffer("abc", 3, false);
    EXPECT_EQ(v.GetType(), YVariantType::Buffer);
    EXPECT_FALSE(v.IsEmpty());
    // Appending text to a buffer drops its bytes and starts a new string; the next append extends
    // that string. The final "hi there" shows that nothing of "abc" survives.
    v.AppendText(S("hi"));
    EXPECT_EQ(v.GetType(), YVariantType::String);
    v.AppendText(S(" there"));
    EXPECT_EQ(Utf8Of(v.AsString()), "hi there");
    v.Clear();
    EXPECT_TRUE(v.IsEmpty());
}

TEST(YVariantState, CopiesOwnTheirBytes) {
    std::string bytes = "settings";
    YVariant v;
    v.SetBuffer(bytes.data(), 8, false);
    YVariant copy(v);
    YVariant assigned;
    assigned = v;
    // Overwriting the source must not disturb the copies, which would fail if they shared its
    // memory.
    v.SetInt32(1);
    ASSERT_NE(copy.GetBuffer(), nullptr);
    EXPECT_EQ(std::memcmp(copy.GetBuffer()->data, "settings", 8), 0);
    EXPECT_EQ(std::memcmp(assigned.GetBuffer()->data, "settings", 8), 0);
    // Copy construction and assignment each made their own block, so the two addresses differ.
    EXPECT_NE(copy.GetBuffer()->data, assigned.GetBuffer()->data);
}

TEST(YVariantState, CompressedBufferInflatesOnTransfer) {
    const std::string text(10000, 'q');
    YVariant v;
    v.SetBuffer(text.data(), static_cast<int64_t>(text.size()), true);
    EXPECT_TRUE(v.IsCompressed());
    // GetBuffer exposes the stored form, so size is the compressed size and not the 10000 bytes
    // that went in.
    EXPECT_LT(v.GetBuffer()->size, 200);
    YMemoryStream out;
    EXPECT_EQ(v.WriteBufferToStream(out, false, true, INT64_MAX), 10000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetData()), 10000), text);
    YMemoryStream limited;
    // The limit counts inflated bytes: 300 is more than the stored data, which is under 200 bytes,
    // and is still reached exactly.
    EXPECT_EQ(v.WriteBufferToStream(limited, false, true, 300), 300);
}

TEST(Base64, EncodeMatchesKnownTexts) {
    EXPECT_EQ(Base64Of({'a', 'b', 'c'}), "YWJj");
    // The bits split into 62, 63 and 60, which covers both symbols of this alphabet that are
    // neither letter nor digit: '+' for 62 and '-' for 63, where standard Base64 has '/'.
    EXPECT_EQ(Base64Of({0xFB, 0xFF}), "+-8=");
    EXPECT_EQ(Base64Of({'a'}), "YQ==");
    EXPECT_EQ(Base64Of({}), "");
}

TEST(Base64, DecodeTable) {
    struct Case {
        const char* text;
        bool expectPrefix;
        std::string bytes;
    } cases[] = {
        {"$YWJj", true, "abc"},
        {"YWJj", false, "abc"},
        {"0aFF", true, std::string("\x0a\xff", 2)},
        {"0aF", true, std::string("\x0a", 1)},
        {"$YWJ", true, "ab"},
        {"$YWJj\nYWJj", true, "abcabc"},
        {"$YWJj\r\nYWJj", true, "abc"},
        {"$YQ==YWJj", true, "a"},
        {"$YWJjY", true, "abc"},
        {"$YWJjYW\x01JjYWJj", true, "abc"},
        {"", true, ""},
        {"$+-8=", true, "\xfb\xff"},
    };
    // With a prefix expected, '$' selects Base64 and its absence selects hex, where an odd last
    // digit is dropped. An unfinished Base64 group yields its whole bytes, so "YWJ" gives "ab" and
    // a lone "Y" gives nothing. A line feed between groups is skipped, but a carriage return or
    // padding ends decoding. A foreign character inside a group discards that group and ends
    // decoding too.
    for (const Case& c : cases) {
        EXPECT_EQ(Decode(c.text, c.expectPrefix), c.bytes) << c.text;
    }
}

TEST(Base64, HexTextWithStrangerThrows) {
    try {
        // Without '$' the text is taken as hex, and 'Y' is no hex digit. The same text decodes as
        // Base64 when no prefix is expected.
        Decode("YWJj", true);
        FAIL() << "no exception";
    } catch (const YException& e) {
        EXPECT_EQ(MessageOf(e), "Invalid character to be converted to a number.");
        EXPECT_EQ(e.Code(), 0);
    }
}

TEST(Base64, StreamTextRoundTripsAcrossPieces) {
    std::vector<uint8_t> bytes(1000);
    // The factor 7 is odd, so the pattern runs through 256 different byte values before it
    // repeats.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    YMemoryStream source;
    source.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    YString text;
    // No seek follows the write, yet the text must cover the stream from its first byte.
    StreamToBase64Text(source, text, true, true);
    EXPECT_EQ(text.CharAt(0), u'$');
    // 1000 bytes make 334 groups of four characters; with the '$' that is 1337.
    EXPECT_EQ(text.Length(), 1 + (1000 + 2) / 3 * 4);
    EXPECT_EQ(Decode(Utf8Of(text).c_str(), true), std::string(bytes.begin(), bytes.end()));
}

TEST(YVariantBuffer, TextFormsWriteTheirBytes) {
    const std::string payload = "inflate me please";
    const std::string zlibText = "$" + Base64Of(Deflate(payload));
    YVariant compressedText = Text(zlibText.c_str());
    YMemoryStream inflated;
    // The text is decoded first and the resulting zlib data is then inflated, so the count is that
    // of the original payload.
    EXPECT_EQ(compressedText.WriteBufferToStream(inflated, true, true, INT64_MAX),
              static_cast<int64_t>(payload.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inflated.GetData()), payload.size()), payload);

    YVariant plainText = Text("$YWJj");
    YMemoryStream raw;
    // The arguments are the same as for the compressed text, but these bytes are no zlib data and
    // pass through as they are.
    EXPECT_EQ(plainText.WriteBufferToStream(raw, true, true, INT64_MAX), 3);
    EXPECT_EQ(std::memcmp(raw.GetData(), "abc", 3), 0);

    YMemoryStream sink;
    try {
        YVariant::FromInt(3).WriteBufferToStream(sink, false, true, 10);
        FAIL();
    } catch (const YException& e) {
        EXPECT_EQ(MessageOf(e), "Not a buffer variant.");
    }
}

TEST(YVariantBinary, RecordsAreByteExact) {
    YVariant text16;
    text16.SetString(YString::FromUtf16(u"\u20AC"));
    YVariant strasse;
    strasse.SetString(YString::FromUtf16(u"Stra\u00DFe"));
    YVariant buffer;
    buffer.SetBuffer("ab", 2, false);
    struct Case {
        YVariant v;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {YVariant::FromInt(300), {'2', 0x2C, 0x01}},
        {YVariant::FromInt64(5), {'1', 5}},
        {YVariant::FromInt(-129), {'2', 0x7F, 0xFF}},
        {YVariant::FromInt(70000), {'4', 0x70, 0x11, 0x01, 0x00}},
        {YVariant::FromInt64(2147483648LL), {'8', 0, 0, 0, 0x80, 0, 0, 0, 0}},
        {Float(1.0f), {'f', 0, 0, 0x80, 0x3F}},
        {YVariant::FromDouble(2.0), {'d', 0, 0, 0, 0, 0, 0, 0, 0x40}},
        {strasse, {'s', 'S', 't', 'r', 'a', 0xDF, 'e', 0}},
        {Text(""), {'s', 0}},
        {text16, {'u', 3, 0, 0, 0, 0xE2, 0x82, 0xAC}},
        {buffer, {'b', 2, 0, 0, 0, 'a', 'b'}},
    };
    // A record is a tag character followed by little-endian data: 300 is 0x012C and is stored as
    // 2C 01. Text whose characters fit one byte is written as 's' with a closing zero, so U+00DF
    // becomes DF. U+20AC does not fit and becomes 'u' with a 4-byte length of 3 and its UTF-8
    // bytes.
    for (const Case& c : cases) {
        EXPECT_EQ(BinaryOf(c.v), c.bytes) << Utf8Of(c.v.AsString());
        int64_t end = 0;
        const YVariant back = ReadBack(c.bytes, &end);
        EXPECT_EQ(end, static_cast<int64_t>(c.bytes.size()));
        // Equality is by value, since an integer may come back in a narrower type than it had.
        EXPECT_EQ(back.Compare(c.v), 0);
    }
    EXPECT_EQ(ReadBack({'1', 5}).GetType(), YVariantType::Int8);
}

// Each integer takes the narrowest record that holds it: the rows sit on both
// sides of every edge, so a bound that is off by one moves one of them into
// the wrong record (or reads it back with the wrong sign).
TEST(YVariantBinary, IntegerRecordsAtTheirEdges) {
    const struct {
        int64_t value;
        std::vector<uint8_t> bytes;
        YVariantType type;
    } cases[] = {
        {0, {'1', 0x00}, YVariantType::Int8},
        {-1, {'1', 0xFF}, YVariantType::Int8},
        {-128, {'1', 0x80}, YVariantType::Int8},
        {127, {'1', 0x7F}, YVariantType::Int8},
        {-129, {'2', 0x7F, 0xFF}, YVariantType::Int16},
        {128, {'2', 0x80, 0x00}, YVariantType::Int16},
        {-32768, {'2', 0x00, 0x80}, YVariantType::Int16},
        {32767, {'2', 0xFF, 0x7F}, YVariantType::Int16},
        {-32769, {'4', 0xFF, 0x7F, 0xFF, 0xFF}, YVariantType::Int32},
        {32768, {'4', 0x00, 0x80, 0x00, 0x00}, YVariantType::Int32},
        {INT32_MIN, {'4', 0x00, 0x00, 0x00, 0x80}, YVariantType::Int32},
        {INT32_MAX, {'4', 0xFF, 0xFF, 0xFF, 0x7F}, YVariantType::Int32},
        {int64_t{INT32_MIN} - 1, {'8', 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF}, YVariantType::Int64},
        {int64_t{INT32_MAX} + 1, {'8', 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}, YVariantType::Int64},
        {INT64_MIN, {'8', 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, YVariantType::Int64},
        {INT64_MAX, {'8', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, YVariantType::Int64},
    };
    for (const auto& c : cases) {
        // Each value starts as a 64-bit variant, so the record width follows from the value and
        // not from the type.
        EXPECT_EQ(BinaryOf(YVariant::FromInt64(c.value)), c.bytes) << c.value;
        int64_t end = 0;
        const YVariant back = ReadBack(c.bytes, &end);
        EXPECT_EQ(end, static_cast<int64_t>(c.bytes.size())) << c.value;
        EXPECT_EQ(back.GetType(), c.type) << c.value;
        // Reading must extend the sign: the single byte 0xFF has to return as -1 and not as 255.
        EXPECT_EQ(back.ToInt64(), c.value) << c.value;
    }
}

TEST(YVariantBinary, TextWithZeroCharacterStaysOneRecord) {
    YVariant v;
    // The explicit length keeps the embedded zero, where a terminated read would stop after the
    // first character.
    v.SetString(YString::FromUtf16(u"a\0b", 3));
    const std::vector<uint8_t> bytes = BinaryOf(v);
    // An 's' record ends at its first zero and would leave the rest of the text to be read as the
    // next record. The length-prefixed form avoids this.
    ASSERT_EQ(bytes[0], 'u');
    int64_t end = 0;
    ReadBack(bytes, &end);
    EXPECT_EQ(end, static_cast<int64_t>(bytes.size()));
}

TEST(YVariantBinary, CompressedBufferKeepsItsFlag) {
    YVariant v;
    v.SetBuffer("zzzzzzzzzzzz", 12, true);
    const std::vector<uint8_t> bytes = BinaryOf(v);
    // The tag 'z' is what carries the compressed flag through the record; the layout has no
    // separate field for it.
    EXPECT_EQ(bytes[0], 'z');
    const YVariant back = ReadBack(bytes);
    EXPECT_TRUE(back.IsCompressed());
    EXPECT_EQ(back.Compare(v), 0);
}

TEST(YVariantBinary, MalformedRecordsThrow) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {{'b', 9, 0, 0, 0, 'a'}, "Data range not available."},
        {{'b', 0xFF, 0xFF, 0xFF, 0xFF}, "Data range not available."},
        {{'B', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "Data range not available."},
        {{'u', 5, 0, 0, 0, 'a'}, "Data range not available."},
        {{'u', 0xFF, 0xFF, 0xFF, 0xFF}, "Data range not available."},
        {{'4', 1, 2}, "Data range not available."},
        {{'d'}, "Data range not available."},
        {{'s', 'a', 'b'}, "Not a terminated string for GetStringLength."},
        {{'s'}, "Invalid buffer GetStringLength call."},
        {{'!'}, "Unknown variant type."},
        {{'x', 0}, "Unknown variant type."},
    };
    // The rows claim more data than is left, lack a terminator or use a tag the reader does not
    // know. 'B' carries an 8-byte size; with its largest value, adding the size to an offset would
    // overflow, so the range check must not depend on that sum.
    for (const Case& c : cases) {
        try {
            ReadBack(c.bytes);
            // ADD_FAILURE lets the remaining rows run, whereas FAIL would leave the test here.
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const YException& e) {
            EXPECT_EQ(MessageOf(e), c.message);
            EXPECT_EQ(e.Code(), 0);
        }
    }
}

TEST(YBlockPool, CarvesWholeChunksAndReusesLastFreedFirst) {
    YBlockPool pool(24, 4096);
    // The count is smaller than the plain quotient 4096 / 24 = 170, so it must not be replaced by
    // that division.
    EXPECT_EQ(pool.BlocksPerChunk(), 162);
    std::vector<void*> blocks;
    for (int i = 0; i < 162; ++i) blocks.push_back(pool.Allocate());
    EXPECT_EQ(pool.ChunkCount(), 1);
    const auto* first = static_cast<uint8_t*>(blocks.front());
    const auto* last = static_cast<uint8_t*>(blocks.back());
    // Blocks of a fresh chunk are handed out in ascending order without gaps, so the first and the
    // 162nd lie 161 strides apart.
    EXPECT_EQ(last - first, 161 * 24);
    // The 163rd block no longer fits and brings in the second chunk.
    blocks.push_back(pool.Allocate());
    EXPECT_EQ(pool.ChunkCount(), 2);
    pool.Free(blocks[3]);
    pool.Free(blocks[7]);
    // Freed blocks return in last-in, first-out order: block 7 was freed last and comes back
    // first.
    EXPECT_EQ(pool.Allocate(), blocks[7]);
    EXPECT_EQ(pool.Allocate(), blocks[3]);
    YBlockPool nodes(160, 1048576);
    EXPECT_EQ(nodes.BlocksPerChunk(), 6545);
}

}  // namespace
