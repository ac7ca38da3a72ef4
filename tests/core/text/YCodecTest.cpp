/*
 * Tests the codecs that turn text into bytes and back, both on whole buffers and line by line
 * through streams. An in-memory stream stands at the bottom; the helpers wrap it in read or write
 * buffers, run one codec over it and return plain vectors and strings for comparison. Small chunks
 * and buffers are chosen so that lines, characters and line breaks fall across refills. Codecs are
 * looked up by name and shared, so the tests compare their addresses.
 */
#include "core/text/YCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors/YException.h"
#include "core/text/YCodePage.h"
#include "core/text/YStream.h"
#include "tests/core/text/TextTestUtil.h"

using lh::test::Text;
using lh::test::Utf8Of;
using lh::test::Wide;

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes in memory, handed out at most `chunk` at a time so that line
// reading crosses many refills.
class ByteStream : public YStream {
public:
    // Without arguments the stream is empty and serves as a target for writing. The default chunk
    // is far larger than the test data, so it sets no limit in practice.
    explicit ByteStream(Bytes bytes = {}, int64_t chunk = 1 << 20) : bytes_(std::move(bytes)), chunk_(chunk) {}
    int64_t Read(void* buffer, int64_t size) override {
        // The smallest of the request, the chunk and the remaining bytes wins: with 7 bytes, chunk
        // 3 and a large request, successive reads give 3, 3, 1 and then 0 for the end.
        const int64_t n = std::min({size, chunk_, int64_t(bytes_.size()) - position_});
        if (n <= 0) return 0;
        std::memcpy(buffer, bytes_.data() + position_, size_t(n));
        position_ += n;
        return n;
    }
    // Output is gathered apart from the bytes to be read, so writing neither changes nor moves the
    // reading side.
    void Write(const void* data, int64_t size) override {
        const auto* p = static_cast<const uint8_t*>(data);
        written.insert(written.end(), p, p + size);
    }
    Bytes written;

private:
    Bytes bytes_;
    int64_t chunk_;
    int64_t position_ = 0;
};

// The encoder must return a buffer of its own, not a view of the text. The bytes are copied out
// before that buffer goes out of scope.
Bytes Encoded(const YCodec& codec, const YString& text, bool terminate = false) {
    YByteBuffer b = codec.Encode(text, terminate);
    EXPECT_FALSE(b.borrowed);
    return Bytes(b.data, b.data + b.size);
}

// The buffer only borrows the vector's bytes, which is enough because decoding ends before the
// caller's vector can go away.
std::u16string Decoded(const YCodec& codec, const Bytes& bytes) {
    YByteBuffer b;
    b.Borrow(bytes.data(), int64_t(bytes.size()));
    return Text(codec.Decode(b));
}

// Collects lines until ReadLine reports the end, then asks once more: the end must be reported
// again and the line left empty, not holding the last text.
std::vector<std::u16string> Lines(const YCodec& codec, const Bytes& bytes, int64_t chunk, int32_t bufferSize) {
    ByteStream stream(bytes, chunk);
    YStreamReadBuffer input(stream, bufferSize);
    std::vector<std::u16string> lines;
    YString line;
    while (codec.ReadLine(input, line)) lines.push_back(Text(line));
    EXPECT_FALSE(codec.ReadLine(input, line));
    EXPECT_TRUE(line.IsEmpty());
    return lines;
}

Bytes Written(const YCodec& codec, const YString& text, bool asLine) {
    ByteStream stream;
    {
        // Sixteen bytes are few enough that a longer text has to pass through the buffer in
        // several parts.
        YStreamWriteBuffer output(stream, 16);
        if (asLine) {
            codec.WriteLine(output, text);
        } else {
            codec.WriteText(output, text);
        }
        // Flushing pushes out what is still held in the buffer; the result is read from the stream
        // only after the buffer's scope has closed.
        output.Flush();
    }
    return stream.written;
}

TEST(YCodec, FindsCodecsByName) {
    EXPECT_EQ(&YCodec::Find("UTF-8"_ys), &YCodec::Utf8());
    EXPECT_EQ(&YCodec::Find("Utf8"_ys), &YCodec::Utf8());
    EXPECT_EQ(&YCodec::Find("utf-16"_ys), &YCodec::Utf16());
    EXPECT_EQ(&YCodec::Find("UTF16"_ys), &YCodec::Utf16());
    // A default-constructed name selects the ASCII codec.
    EXPECT_EQ(&YCodec::Find(YString()), &YCodec::Ascii());
    EXPECT_EQ(&YCodec::Find("latin2"_ys), &YCodec::Find("LATIN2"_ys));
    EXPECT_EQ(Utf8Of(YCodec::Find("latin2"_ys).GetName()), "ISO-8859-2");
    // The codec reports its page's first name, not the alias it was asked for.
    EXPECT_EQ(Utf8Of(YCodec::Find("iso-8859-1"_ys).GetName()), "windows-1252");
    EXPECT_EQ(Utf8Of(YCodec::Find("ISO 8859-8-I"_ys).GetName()), "ISO-8859-8");
    EXPECT_EQ(Utf8Of(YCodec::Find("apple roman"_ys).GetName()), "Apple Roman");
    EXPECT_EQ(Utf8Of(YCodec::Ascii().GetName()), "ascii");
    EXPECT_EQ(Utf8Of(YCodec::Utf8().GetName()), "utf8");
    EXPECT_EQ(Utf8Of(YCodec::Utf16().GetName()), "utf16");
    for (const YCodePage& page : YCodePage::sPages) {
        for (const char* name : page.names) {
            if (name == nullptr) continue;
            // The cast is unchecked. It holds because the names come from the code page records,
            // and looking those up yields code page codecs.
            const auto& codec = static_cast<YCodePageCodec&>(YCodec::Find(YString::Literal(name)));
            EXPECT_EQ(&codec.GetPage(), &page) << name;
        }
    }
}

TEST(YCodec, UnknownNameThrows) {
    // Names are not trimmed, so "latin2 " fails although "latin2" is known. "ascii" fails too,
    // although the ASCII codec gives it as its name.
    for (const char* name : {"koi7", "latin2 ", "utf", "ascii"}) {
        try {
            YCodec::Find(YString::Literal(name));
            // Reached only when the look-up did not throw.
            ADD_FAILURE() << name;
        } catch (const YException& e) {
            EXPECT_EQ(Utf8Of(e.Message()), std::string("No codec found for encoding ") + name + ".");
            EXPECT_EQ(e.Code(), 0);
        }
    }
}

TEST(YCodec, CodePageBuffers) {
    const YCodec& cp1252 = YCodec::Find("windows-1252"_ys);
    EXPECT_EQ(Decoded(cp1252, {0x80}), u"\u20AC");
    EXPECT_EQ(Decoded(cp1252, {0x81}), u"\uFFFD");
    // Decoding stops at the first zero byte, so the 0x42 behind it is lost.
    EXPECT_EQ(Decoded(cp1252, {0x41, 0xE9, 0x00, 0x42}), u"A\u00E9");
    EXPECT_EQ(Encoded(cp1252, Wide(u"\u20AC")), Bytes{0x80});
    // A character the page lacks is dropped without a substitute, and the terminator is counted in
    // the size.
    EXPECT_EQ(Encoded(cp1252, Wide(u"a\u4E2Db"), true), (Bytes{0x61, 0x62, 0x00}));
    EXPECT_EQ(Encoded(cp1252, "\xE9"_ys), Bytes{0xE9});  // literal bytes are characters 0 to 255
    // Undefined bytes decode to U+FFFD, but the way back yields nothing, so such bytes do not
    // survive a round trip.
    EXPECT_EQ(Encoded(cp1252, Wide(u"\uFFFD")), Bytes{});
    const YCodec& koi8 = YCodec::Find("KOI8-R"_ys);
    EXPECT_EQ(Encoded(koi8, Wide(u"\u0430\u0431")), (Bytes{0xC1, 0xC2}));
    for (const YCodePage& page : YCodePage::sPages) {
        const YCodec& codec = YCodec::Find(YString::Literal(page.GetName()));
        EXPECT_EQ(Encoded(codec, Wide(u"\u4E2D")), Bytes{}) << page.GetName();
    }
}

// Encode folds an accented letter to its base, so U+0101 becomes 'a'. Where there is no such
// letter the low byte remains: U+20AC gives 0xAC. Decoding takes each byte as the character of the
// same value.
TEST(YCodec, AsciiBuffers) {
    const YCodec& ascii = YCodec::Ascii();
    EXPECT_EQ(Encoded(ascii, Wide(u"\u0101")), Bytes{0x61});
    EXPECT_EQ(Encoded(ascii, Wide(u"\u20AC")), Bytes{0xAC});
    EXPECT_EQ(Encoded(ascii, "abc"_ys, true), (Bytes{'a', 'b', 'c', 0}));
    EXPECT_EQ(Decoded(ascii, {0x41, 0xFF, 0x00, 0x42}), u"A\u00FF");
    // WriteText takes the low byte without folding.
    EXPECT_EQ(Written(ascii, Wide(u"\u0101x"), false), (Bytes{0x01, 'x'}));
}

TEST(YCodec, Utf16Buffers) {
    const YCodec& utf16 = YCodec::Utf16();
    // Units are written low byte first, so U+20AC becomes AC 20, and the terminator is a whole
    // unit of two zero bytes.
    EXPECT_EQ(Encoded(utf16, Wide(u"A\u20AC"), true), (Bytes{0x41, 0x00, 0xAC, 0x20, 0x00, 0x00}));
    EXPECT_EQ(Encoded(utf16, "\xE9"_ys), (Bytes{0xE9, 0x00}));
    EXPECT_EQ(Decoded(utf16, {0x41, 0x00, 0xAC, 0x20, 0x42}), u"A\u20AC");  // an odd last byte is ignored
    EXPECT_EQ(Decoded(utf16, {0x41, 0x00, 0x00, 0x00, 0x42, 0x00}), u"A");
}

TEST(YCodec, Utf16Header) {
    // The header is FF FE. The swapped order is refused, and a stream that ends after one byte
    // raises the read error with code 256 instead.
    ByteStream good({0xFF, 0xFE, 0x41});
    EXPECT_NO_THROW(YCodec::Utf16().ReadHeader(good));
    ByteStream swapped({0xFE, 0xFF});
    try {
        YCodec::Utf16().ReadHeader(swapped);
        ADD_FAILURE() << "no exception";
    } catch (const YException& e) {
        EXPECT_EQ(Utf8Of(e.Message()), "Invalid UTF8 header.");
        EXPECT_EQ(e.Code(), 0);
    }
    ByteStream shortStream({0xFF});
    try {
        YCodec::Utf16().ReadHeader(shortStream);
        ADD_FAILURE() << "no exception";
    } catch (const YException& e) {
        EXPECT_EQ(Utf8Of(e.Message()), "Could not read the required data from stream.");
        EXPECT_EQ(e.Code(), 256);
    }
    ByteStream out;
    YCodec::Utf16().WriteHeader(out);
    EXPECT_EQ(out.written, (Bytes{0xFF, 0xFE}));
    ByteStream none({0xFE});
    // UTF-8 has no header here: a byte that could not start one is accepted, and writing adds
    // nothing, so the size below stays at the two bytes from UTF-16.
    EXPECT_NO_THROW(YCodec::Utf8().ReadHeader(none));
    YCodec::Utf8().WriteHeader(out);
    EXPECT_EQ(out.written.size(), 2u);
}

TEST(YCodec, WritesTextAndLines) {
    // The line break is written in the codec's own units: two bytes in UTF-16, one in the others.
    EXPECT_EQ(Written(YCodec::Utf16(), "x"_ys, true), (Bytes{0x78, 0x00, 0x0A, 0x00}));
    EXPECT_EQ(Written(YCodec::Utf8(), Wide(u"\u00E9"), true), (Bytes{0xC3, 0xA9, 0x0A}));
    EXPECT_EQ(Written(YCodec::Find("ISO-8859-5"_ys), Wide(u"\u0410\u4E2D!"), false), (Bytes{0xB0, '!'}));
    EXPECT_EQ(Written(YCodec::Ascii(), "ab"_ys, true), (Bytes{'a', 'b', '\n'}));
    // Longer than the write buffer.
    const std::string longText(100, 'z');
    EXPECT_EQ(Written(YCodec::Utf8(), YString::FromCString(longText.c_str()), false),
              Bytes(longText.begin(), longText.end()));
}

// A line ends at a line feed or a zero, and a carriage return before the line feed is dropped.
// Text after the last break still counts as a line; a lone carriage return gives one empty line,
// an empty stream none. The first UTF-16 case starts with a zero byte inside U+0100, so the end
// must be tested on whole units.
TEST(YCodec, ReadsLinesInEveryCodec) {
    struct Case {
        const char* codec;
        Bytes bytes;
        std::vector<std::u16string> lines;
    } cases[] = {
        {"utf16", {0x00, 0x01, 0x41, 0x00, 0x0D, 0x00, 0x0A, 0x00}, {u"\u0100A"}},
        {"utf16", {0x61, 0x00, 0x00, 0x00, 0x62, 0x00}, {u"a", u"b"}},
        {"", {'a', 'b', 'c'}, {u"abc"}},
        {"", {'a', '\r', '\n', '\n', 'b', 0, 'c', 0xE9}, {u"a", u"", u"b", u"c\u00E9"}},
        {"utf8", {0xEF, 0xBB, 0xBF, 'h', 0xC3, 0xA9, '\n', 0xE2, 0x82, 0xAC}, {u"h\u00E9", u"\u20AC"}},
        {"utf8", {'a', 0xC3, '\n', 'b'}, {u"a\u0001", u"b"}},  // a broken sequence keeps its line break
        {"windows-1251", {0xC0, 0x0D, 0x0A, 0xE0}, {u"\u0410", u"\u0430"}},
        {"", {'\r'}, {u""}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        const YCodec& codec = YCodec::Find(YString::Literal(c.codec));
        // Each case runs under six pairs of chunk and buffer size. One-byte chunks and three-byte
        // buffers split two-byte units and multi-byte characters, and the lines must still be the
        // same.
        for (int64_t chunk : {int64_t(1), int64_t(3), int64_t(1000)}) {
            for (int32_t bufferSize : {3, 1024}) {
                EXPECT_EQ(Lines(codec, c.bytes, chunk, bufferSize), c.lines)
                    << c.codec << " chunk " << chunk << " buffer " << bufferSize;
            }
        }
    }
}

// The first line is far longer than the 64-byte buffer, so it must be pieced together over many
// refills. The second uses two-byte characters, which chunks of 7 bytes can split.
TEST(YCodec, ReadsLongLines) {
    Bytes bytes;
    std::u16string first, second;
    for (int i = 0; i < 1000; ++i) {
        bytes.push_back(uint8_t('a' + i % 26));
        first += char16_t(u'a' + i % 26);
    }
    bytes.push_back('\n');
    for (int i = 0; i < 300; ++i) bytes.insert(bytes.end(), {0xD0, 0x96}), second += u'\u0416';
    EXPECT_EQ(Lines(YCodec::Utf8(), bytes, 7, 64), (std::vector<std::u16string>{first, second}));
}

TEST(YCodec, ReadsThroughABorrowedBuffer) {
    ByteStream stream({'o', 'n', 'e', '\n', 't', 'w', 'o'}, 2);
    // Declared outside the inner scope so that it outlives the reader and can still be examined
    // after the reader is destroyed.
    uint8_t bytes[4];
    YString line;
    {
        YStreamReadBuffer input(stream, bytes, 4);
        EXPECT_TRUE(input.borrowed);
        ASSERT_TRUE(YCodec::Ascii().ReadLine(input, line));
        EXPECT_EQ(Utf8Of(line), "one");
        ASSERT_TRUE(YCodec::Ascii().ReadLine(input, line));
        EXPECT_EQ(Utf8Of(line), "two");
        EXPECT_FALSE(YCodec::Ascii().ReadLine(input, line));
    }
    EXPECT_EQ(bytes[0], 'o');  // the caller's buffer held the last refill and was not freed
}

TEST(YCodec, TextsRoundTripThroughEveryCodec) {
    // The accented letters and the euro sign all exist in windows-1252, so the code page loses
    // nothing either.
    const YString text = Wide(u"Hall \u00E9t\u00E9 \u20AC 42");
    EXPECT_EQ(Decoded(YCodec::Utf8(), Encoded(YCodec::Utf8(), text)), Text(text));
    EXPECT_EQ(Decoded(YCodec::Utf16(), Encoded(YCodec::Utf16(), text)), Text(text));
    EXPECT_EQ(Decoded(YCodec::Find("CP1252"_ys), Encoded(YCodec::Find("CP1252"_ys), text)), Text(text));
}

}  // namespace
