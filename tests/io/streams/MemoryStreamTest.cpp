// The memory stream and the fixed-size window.
#include "io/streams/YMemoryStream.h"
#include "tests/io/streams/StreamTestSupport.h"

namespace {

using lh::test::ExpectYException;
using lh::test::FakeStream;

// Copies from the start of the buffer whatever the position is. The length comes from GetSize, so
// zero bytes are kept.
std::string Contents(YMemoryStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

TEST(MemoryStream, GrowsExactlyFirstThenByPowersOfTwo) {
    const struct {
        std::vector<int64_t> writes;
        std::vector<int64_t> capacities;
    } cases[] = {
        {{1, 1, 1}, {1, 2, 4}},
        {{1000, 1}, {1000, 1024}},
        {{5, 3, 100}, {5, 8, 128}},
    };
    // The first write allocates just what it needs; later ones round the needed size up to a power
    // of two. In the last row 5 + 3 = 8 is already such a power, and 8 + 100 = 108 becomes 128.
    for (const auto& c : cases) {
        YMemoryStream stream;
        for (size_t i = 0; i < c.writes.size(); ++i) {
            stream.Write(std::string(static_cast<size_t>(c.writes[i]), 'x').data(), c.writes[i]);
            EXPECT_EQ(stream.GetCapacity(), c.capacities[i]);
        }
    }
}

TEST(MemoryStream, SeekClampsAndWritesInsideKeepTheSize) {
    YMemoryStream stream;
    stream.Write(std::string(100, 'a').data(), 100);
    const struct {
        int64_t offset;
        int32_t origin;
        int64_t position;
    } cases[] = {
        {-5, kSeekStart, 0}, {10, kSeekEnd, 100}, {-1, kSeekEnd, 99}, {50, kSeekStart, 50}, {-60, kSeekCurrent, 0}};
    // Each row starts where the previous one ended, so the last asks for 50 - 60 = -10 and gets 0.
    // Positions past either end are clamped, never refused.
    for (const auto& c : cases) {
        EXPECT_EQ(stream.Seek(c.offset, c.origin), c.position);
        EXPECT_EQ(stream.GetPosition(), c.position);
    }
    stream.Seek(50, kSeekStart);
    stream.Write("0123456789", 10);
    EXPECT_EQ(stream.GetSize(), 100);
    // The ten digits replaced bytes 50 to 59. Taking 14 bytes from 48 shows two untouched
    // neighbours on each side.
    EXPECT_EQ(Contents(stream).substr(48, 14), "aa0123456789aa");
    ExpectYException([&] { stream.Seek(0, 3); }, "Invalid seek origin.", 2);
}

TEST(MemoryStream, ReadsAndRefusesNegativeSizes) {
    YMemoryStream stream;
    stream.Write("hello", 5);
    stream.Seek(0, kSeekStart);
    char buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, 3), 3);
    EXPECT_FALSE(stream.IsEnd());
    // Only two of the five bytes are left, so the count is short without an error, and a further
    // read gives 0.
    EXPECT_EQ(stream.Read(buffer, 8), 2);
    EXPECT_TRUE(stream.IsEnd());
    EXPECT_EQ(stream.Read(buffer, 8), 0);
    // A negative size is an error of its own and is not treated like an empty request.
    ExpectYException([&] { stream.Read(buffer, -1); }, "Trying to read a block of negative size.", 0);
    ExpectYException([&] { stream.Write(buffer, -1); }, "Trying to write a block of negative size.", 0);
    ExpectYException([&] { stream.ReadLine(buffer, -1); }, "Trying to read a string of negative size.", 0);
}

TEST(MemoryStream, ReadLineSkipsCrAndKeepsZeroBytes) {
    YMemoryStream stream;
    stream.Write("a\r\nb", 4);
    stream.Seek(0, kSeekStart);
    char buffer[256];
    EXPECT_EQ(stream.ReadLine(buffer, 256), kLineRead);
    EXPECT_STREQ(buffer, "a");
    // The last line has no LF but still counts as a full line; only the call after it reports that
    // there is no data.
    EXPECT_EQ(stream.ReadLine(buffer, 256), kLineRead);
    EXPECT_STREQ(buffer, "b");
    EXPECT_EQ(stream.GetPosition(), 4);
    EXPECT_EQ(stream.ReadLine(buffer, 256), kLineNoData);

    YMemoryStream zero;
    zero.Write("a\0b\n", 4);
    zero.Seek(0, kSeekStart);
    EXPECT_EQ(zero.ReadLine(buffer, 256), kLineRead);
    // Compared by length, since a C string comparison would stop at the zero byte. The base
    // stream's ReadLine ends the line there instead.
    EXPECT_EQ(std::string(buffer, 3), std::string("a\0b", 3));

    YMemoryStream longLine;
    longLine.Write("abcdefg\n", 8);
    longLine.Seek(0, kSeekStart);
    // Four characters and the terminator fill the buffer before the LF is found. The position
    // stays right behind them, so the next call goes on with "efg".
    EXPECT_EQ(longLine.ReadLine(buffer, 5), kLinePartial);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(longLine.GetPosition(), 4);
    EXPECT_EQ(longLine.ReadLine(buffer, 5), kLineRead);
    EXPECT_STREQ(buffer, "efg");
}

TEST(MemoryStream, TakeBufferHandsOverAnExactBlock) {
    YMemoryStream stream;
    stream.Write(std::string(600, 'z').data(), 600);
    ASSERT_EQ(stream.GetCapacity(), 600);
    // An empty write must not make the buffer grow.
    stream.Write("", 0);
    stream.Seek(0, kSeekEnd);
    stream.Write(std::string(10, 'y').data(), 10);  // capacity 1024 now
    ASSERT_EQ(stream.GetCapacity(), 1024);
    YByteBuffer taken = stream.TakeBuffer();
    // The block handed over counts the 610 bytes written, not the capacity of 1024.
    EXPECT_EQ(taken.size, 610);
    EXPECT_FALSE(taken.borrowed);
    EXPECT_EQ(taken.data[609], 'y');
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.GetCapacity(), 0);
    // TakeBuffer passed ownership on and left the stream empty, so the taker has to free the
    // block.
    taken.Free();
}

TEST(MemoryStream, AttachedBufferIsNeverChangedByWrites) {
    const char outside[] = "read-only data";
    YMemoryStream stream;
    stream.Attach(outside, 14);
    EXPECT_TRUE(stream.IsBorrowed());
    char buffer[4];
    EXPECT_EQ(stream.Read(buffer, 4), 4);
    // The read moved the position to 4, so "XY" replaces "-o" in the copy while the attached array
    // keeps its text.
    stream.Write("XY", 2);  // copies into the stream's own buffer first
    EXPECT_FALSE(stream.IsBorrowed());
    EXPECT_STREQ(outside, "read-only data");
    EXPECT_EQ(Contents(stream), "readXYnly data");
    YByteBuffer taken = stream.TakeBuffer();
    EXPECT_FALSE(taken.borrowed);
    taken.Free();

    YMemoryStream view;
    view.Attach(outside, 14);
    // Nothing was written to this stream, so no copy was made: the result still points at the
    // caller's array. It is marked as borrowed and therefore not freed here.
    YByteBuffer borrowed = view.TakeBuffer();
    EXPECT_TRUE(borrowed.borrowed);
    EXPECT_EQ(borrowed.data, reinterpret_cast<const uint8_t*>(outside));
}

TEST(MemoryStream, WritableAttachmentFillsInPlaceAndMovesOutToGrow) {
    char outside[8] = "1234567";
    YMemoryStream stream;
    // Only seven of the eight bytes are attached. The terminator lies outside, stays untouched and
    // keeps the string comparisons below valid.
    stream.AttachWritable(outside, 7);
    stream.Write("ab", 2);
    EXPECT_STREQ(outside, "ab34567");
    EXPECT_TRUE(stream.IsBorrowed());
    stream.Seek(0, kSeekEnd);
    stream.Write("!", 1);  // needs more room: the stream takes its own copy
    EXPECT_FALSE(stream.IsBorrowed());
    EXPECT_STREQ(outside, "ab34567");
    EXPECT_EQ(Contents(stream), "ab34567!");
}

TEST(SizeStream, ReadsNeverPassTheWindow) {
    FakeStream source(std::string(100, 's'));
    YSizeStream window(&source, 10, false, false);
    char buffer[64];
    EXPECT_EQ(window.Read(buffer, 64), 10);
    // The window is used up although the source has 90 bytes left, and the source must not be read
    // beyond byte 10.
    EXPECT_EQ(window.Read(buffer, 64), 0);
    EXPECT_TRUE(window.IsEnd());
    EXPECT_EQ(source.GetPosition(), 10);
    EXPECT_EQ(window.GetSubStream(), &source);
}

TEST(SizeStream, WritesWhatFitsThenRefuses) {
    FakeStream target;
    YSizeStream window(&target, 8, false, false);
    // The eight bytes that fit are written before the exception, so a caller that catches it
    // cannot assume the target is unchanged.
    ExpectYException([&] { window.Write("0123456789ab", 12); },
                     "The stream cannot be written, because its size is out of range.", 256);
    EXPECT_EQ(target.written, "01234567");
    EXPECT_EQ(window.GetPosition(), 8);
}

TEST(SizeStream, NonSeekableWindowAcceptsOnlyItsPosition) {
    FakeStream source("abc");
    YSizeStream window(&source, 3, false, false);
    ExpectYException([&] { window.Seek(3, kSeekStart); }, "Seeking operation is forbidden for the size-stream.", 256);
    // A seek that stays at the current position is allowed, which keeps this way of asking for the
    // position usable.
    EXPECT_EQ(window.Seek(0, kSeekCurrent), 0);
}

TEST(SizeStream, SeekableWindowPositionsTheSourceFromItsStart) {
    YMemoryStream source;
    source.Write("headerPAYLOADtrailer", 20);
    // The window starts wherever the source stands when it is constructed, so this seek has to
    // come first.
    source.Seek(6, kSeekStart);
    YSizeStream window(&source, 7, true, false);
    // 7 - 3 = 4 within the window is byte 10 of the source, which leaves "OAD". The later seek to
    // 100 clamps to 7, and 6 + 7 = 13 in the source.
    EXPECT_EQ(window.Seek(-3, kSeekEnd), 4);
    char buffer[8] = {};
    EXPECT_EQ(window.Read(buffer, 8), 3);
    EXPECT_STREQ(buffer, "OAD");
    EXPECT_EQ(window.Seek(100, kSeekStart), 7);
    EXPECT_EQ(source.GetPosition(), 13);
}

TEST(SizeStream, OwnedSourceIsDeletedAndMissingSourceIsClosed) {
    // The last constructor argument hands the source to the window, so it must come from new and
    // must not be deleted here.
    auto* owned = new YMemoryStream;
    { YSizeStream window(owned, 0, false, true); }  // leak checkers catch a miss
    YSizeStream empty(nullptr, 0, false, false);
    EXPECT_FALSE(empty.IsOpen());
}

}  // namespace
