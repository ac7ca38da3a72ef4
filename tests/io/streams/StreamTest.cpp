// The base stream's defaults, the shared helpers and the write buffer.
#include <functional>

#include "tests/io/streams/StreamTestSupport.h"

namespace {

using lh::test::ExpectYException;
using lh::test::FakeStream;
using lh::test::Narrow;

TEST(StreamDefaults, UnsupportedServicesNameThemselves) {
    // The base class can be created directly: its services are ordinary methods that throw until a
    // derived stream overrides them.
    YStream bare;
    char byte = 0;
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { bare.GetSubStream(); }, "Service \"return substream\" is not implemented."},
        {[&] { bare.Write(&byte, 1); }, "Service \"write to stream\" is not implemented."},
        {[&] { bare.Read(&byte, 1); }, "Service \"read from stream\" is not implemented."},
        {[&] { bare.GetPosition(); }, "Service \"get stream position\" is not implemented."},
        {[&] { bare.Flush(); }, "Service \"flush stream\" is not implemented."},
        {[&] { bare.IsEnd(); }, "Service \"end of stream test\" is not implemented."},
        {[&] { bare.Truncate(); }, "Service \"truncate stream\" is not implemented."},
        {[&] { bare.GetSize(); }, "Service \"stream size detection\" is not implemented."},
    };
    for (const auto& c : cases) ExpectYException(c.call, c.message, 1);
    // Being open is the one default here that answers instead of throwing.
    EXPECT_TRUE(bare.IsOpen());
}

TEST(StreamDefaults, WriteZerosGoesOutInPiecesOfAtMost1024) {
    FakeStream sink;
    sink.WriteZeros(2500);
    EXPECT_EQ(sink.writes, (std::vector<int64_t>{1024, 1024, 452}));
    EXPECT_EQ(sink.written, std::string(2500, '\0'));
    sink.writes.clear();
    // A count of zero or less must cause no write at all, not even an empty one.
    sink.WriteZeros(0);
    sink.WriteZeros(-5);
    EXPECT_TRUE(sink.writes.empty());
}

TEST(StreamDefaults, ReadLineByteByByte) {
    struct Step {
        uint8_t status;
        const char* text;
    };
    const struct {
        const char* input;
        int64_t bufferSize;
        std::vector<Step> steps;
    } cases[] = {
        {"abcdefg\n", 5, {{kLinePartial, "abcd"}, {kLineRead, "efg"}, {kLineNoData, ""}}},
        {"x\r\n", 256, {{kLineRead, "x"}, {kLineNoData, ""}}},
        {"", 256, {{kLineNoData, ""}}},
        {"\r", 256, {{kLineNoData, ""}}},
        {"last", 256, {{kLineRead, "last"}, {kLineNoData, ""}}},
        {"a\nb", 1, {{kLinePartial, ""}}},
    };
    for (const auto& c : cases) {
        FakeStream source(c.input);
        // The steps of a row share one source, so each call continues where the last one stopped.
        // A lone CR is skipped and leaves no data, and a buffer of 1 has room for the terminator
        // only, which gives a partial, empty line.
        for (const Step& step : c.steps) {
            // The first character is set so that an expected empty text passes only if ReadLine
            // writes a terminator itself.
            char buffer[256] = {'?'};
            EXPECT_EQ(source.ReadLine(buffer, c.bufferSize), step.status) << c.input;
            EXPECT_STREQ(buffer, step.text) << c.input;
        }
    }
}

TEST(StreamDefaults, ReadLineStopsAtZeroByte) {
    // The explicit length of 5 is needed, or the string would end at the zero byte. In the base
    // ReadLine that byte ends a line just as LF does.
    FakeStream source(std::string("ab\0cd", 5));
    char buffer[16];
    EXPECT_EQ(source.ReadLine(buffer, 16), kLineRead);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(source.ReadLine(buffer, 16), kLineRead);
    EXPECT_STREQ(buffer, "cd");
}

TEST(StreamDefaults, ForwardSeekReadsAndDiscards) {
    FakeStream source(std::string(3000, 'a') + "XYZ");
    // The fake stream does not override Seek, so the base has to get to byte 3000 by reading and
    // dropping what lies before it.
    source.Seek(3000, kSeekStart);
    char c = 0;
    ASSERT_EQ(source.Read(&c, 1), 1);
    EXPECT_EQ(c, 'X');
    // The position is 3001 of 3003 after "X", so the distance is -1 + 3003 - 3001 = 1: "Y" is
    // dropped and "Z" comes next.
    source.Seek(-1, kSeekEnd);  // from the end: offset + size - position
    ASSERT_EQ(source.Read(&c, 1), 1);
    EXPECT_EQ(c, 'Z');
    // Past the end the skip stops early without failing.
    source.Seek(100, kSeekCurrent);
    EXPECT_EQ(source.Read(&c, 1), 0);
}

TEST(StreamDefaults, SeekRefusesBackwardAndBadOrigins) {
    FakeStream source("abc");
    // Skipping by reading works forwards only, so a negative distance cannot be served.
    ExpectYException([&] { source.Seek(-1, kSeekCurrent); },
                     "Service \"backward seek in a stream\" is not implemented.", 1);
    ExpectYException([&] { source.Seek(0, 5); }, "Invalid seek origin.", 2);
}

TEST(StreamDefaults, WriteStringEncodesUtf8AndKeepsLiteralBytes) {
    const struct {
        YString text;
        std::string bytes;
    } cases[] = {
        {YString::FromUtf16(u"\u00e9"), "\xC3\xA9"},
        {YString::Literal("caf\xE9"), "caf\xE9"},  // a literal is written byte for byte
        {YString::FromUtf16(u"\U0001F600"), "\xF0\x9F\x98\x80"},
        {YString(), ""},
    };
    // Text built from UTF-16 is encoded, and the surrogate pair of U+1F600 becomes one four-byte
    // sequence. An empty string writes no bytes.
    for (const auto& c : cases) {
        FakeStream sink;
        sink.WriteString(c.text);
        EXPECT_EQ(sink.written, c.bytes);
    }
    FakeStream sink;
    sink.WriteLine(YString::Literal("x"));
    EXPECT_EQ(sink.written, "x\r\n");
}

TEST(StreamHelpers, CopyStreamGoesIn64KiBPiecesAndStopsAtShortRead) {
    FakeStream source(std::string(100000, 'q'));
    FakeStream target;
    // INT64_MAX stands for no limit. 100000 bytes make one full piece of 65536 and a rest of
    // 34464.
    EXPECT_EQ(CopyStream(source, target, INT64_MAX), 100000);
    EXPECT_EQ(target.writes, (std::vector<int64_t>{65536, 34464}));

    FakeStream trickle(std::string(100000, 'q'), 1000);
    FakeStream target2;
    // The first read returns 1000 bytes for a larger request, and that is taken as the end of the
    // source. A source that delivers less than asked is therefore not copied whole.
    EXPECT_EQ(CopyStream(trickle, target2, INT64_MAX), 1000);

    FakeStream limited(std::string(100, 'q'));
    FakeStream target3;
    EXPECT_EQ(CopyStream(limited, target3, 40), 40);
}

TEST(StreamHelpers, ReadStreamLineJoinsLongLines) {
    const std::string line(600, 'w');
    FakeStream source(line + "\nnext");
    YString text;
    ASSERT_TRUE(ReadStreamLine(source, text));
    EXPECT_EQ(Narrow(text), line);
    EXPECT_EQ(Narrow(ReadStreamLineOrThrow(source)), "next");
    EXPECT_FALSE(ReadStreamLine(source, text));
    // A failed read clears the text, so the previous line does not linger in it.
    EXPECT_EQ(text.Length(), 0);
    ExpectYException([&] { ReadStreamLineOrThrow(source); }, "Could not load a line from stream.", 256);
}

TEST(StreamHelpers, ReadStreamHexAndText) {
    FakeStream hex(std::string("\x00\xAB\xFF", 3));
    EXPECT_EQ(Narrow(ReadStreamHex(hex, false)), "00ABFF");
    FakeStream text(std::string("a\0b\r\n\x01\tc", 8));
    // The zero byte ends a line and comes out as LF, CR LF becomes a single LF, the control byte
    // 01 is dropped and the tab is kept.
    EXPECT_EQ(Narrow(ReadStreamText(text, false)), "a\nb\n\tc");
}

TEST(StreamHelpers, MissingDataErrors) {
    ExpectYException([] { ThrowReadError(); }, "Could not read the required data from stream.", 256);
    ExpectYException([] { ThrowNoMoreData(); }, "No more data in source stream.", 256);
}

TEST(StreamWriteBuffer, SmallWritesAreCollectedLargeOnesGoStraightThrough) {
    FakeStream sink;
    {
        YStreamWriteBuffer buffer(sink, 8);
        buffer.Write("abc", 3);
        buffer.Write("def", 3);
        EXPECT_TRUE(sink.writes.empty());
        // 6 + 3 = 9 exceeds the capacity of 8. Sending the waiting bytes first keeps the order,
        // and the new three then go out directly instead of being collected.
        buffer.Write("ghi", 3);  // does not fit: the 6 waiting bytes go first
        EXPECT_EQ(sink.writes, (std::vector<int64_t>{6, 3}));
        // This byte waits in the buffer until the end of the block, where the destructor writes it
        // as the last piece of size 1.
        buffer.WriteByte('j');
    }
    EXPECT_EQ(sink.written, "abcdefghij");
    EXPECT_EQ(sink.writes.back(), 1);
}

TEST(StreamWriteBuffer, BorrowedBufferIsUsedAndFlushReportsFailures) {
    uint8_t storage[4];
    YStream refuses;  // every write throws
    YStreamWriteBuffer buffer(refuses, storage, sizeof storage);
    // The bytes only land in the caller's storage, so the refusing stream is not noticed until
    // Flush. Code that needs to learn of a failed write has to call Flush itself.
    buffer.Write("ab", 2);
    EXPECT_EQ(storage[0], 'a');
    ExpectYException([&] { buffer.Flush(); }, "Service \"write to stream\" is not implemented.", 1);
}

}  // namespace
