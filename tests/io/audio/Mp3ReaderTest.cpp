// The MP3 reader: what counts as MPEG audio (a run of consistent frames, at
// the start or behind an ID3v2 tag), cut files, and the size cap.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "io/audio/AudioFileLimits.h"
#include "io/audio/MP3FrameChain.h"
#include "tests/io/audio/AudioTestSupport.h"

namespace {

using lh::test::BytesStream;
using lh::test::ByteWriter;
using lh::test::ExpectYException;
using lh::test::FixturePath;
using lh::test::ReadFileBytes;

std::vector<uint8_t> RandomBytes(uint32_t seed, size_t count) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

int32_t DecodedFrames(const std::vector<uint8_t>& bytes) {
    BytesStream stream(bytes);
    YSampleBuffer buffer;
    buffer.ReadMP3(stream);
    return buffer.Frames;
}

// Offsets of the frames of a fixture that starts with a frame: its headers
// differ only in the padding bit and the joint stereo mode extension.
std::vector<size_t> FrameOffsets(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> offsets;
    for (size_t i = 0; i + 3 < bytes.size(); ++i) {
        if (bytes[i] == bytes[0] && bytes[i + 1] == bytes[1] && (bytes[i + 2] | 2) == (bytes[2] | 2) &&
            (bytes[i + 3] & 0xCF) == (bytes[3] & 0xCF))
            offsets.push_back(i);
    }
    return offsets;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t begin, size_t end) {
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(begin), bytes.begin() + static_cast<long>(end));
}

TEST(Mp3Reader, UndecodableDataGivesAnEmptyBuffer) {
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>(5000, 0x55)}) {
        BytesStream stream(bytes);
        YSampleBuffer buffer;
        buffer.ReadMP3(stream);
        EXPECT_EQ(buffer.Frames, 0);
        EXPECT_EQ(buffer.SampleRate, 48000.0);
    }
}

// Noise holds frame syncs that libmad alone decodes as audio.
TEST(Mp3Reader, RandomBytesAreNoAudio) {
    for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
        EXPECT_EQ(DecodedFrames(RandomBytes(seed, size_t{1} << 20)), 0) << "seed " << seed;
    }
}

TEST(Mp3Reader, FramesLoadAtTheStartBehindATagOrBeforeATrailingTag) {
    const std::vector<uint8_t> file = ReadFileBytes(FixturePath("mp3-2ch.mp3"));
    const int32_t frames = DecodedFrames(file);
    ASSERT_GT(frames, 0);
    // An ID3v2 tag of 300 bytes (four 7-bit size bytes), one with a footer,
    // and an ID3v1 tag at the end.
    const std::vector<uint8_t> body(300, 'x');
    const std::vector<uint8_t> footer = ByteWriter().Text("3DI").Zeros(7).bytes;
    const std::vector<uint8_t> tagged = ByteWriter().Text("ID3").LE(3, 1).Zeros(2).BE(2, 4).Raw(body).Raw(file).bytes;
    const std::vector<uint8_t> withFooter =
        ByteWriter().Text("ID3").LE(4, 1).Zeros(1).LE(0x10, 1).BE(2, 4).Raw(body).Raw(footer).Raw(file).bytes;
    const std::vector<uint8_t> trailer = ByteWriter().Raw(file).Text("TAG").Zeros(125).bytes;
    for (const auto* bytes : {&tagged, &withFooter, &trailer}) {
        EXPECT_EQ(DecodedFrames(*bytes), frames);
    }
    // Noise before the first frame is skipped to the first run of frames.
    EXPECT_EQ(DecodedFrames(ByteWriter().Raw(RandomBytes(9, 5000)).Raw(file).bytes), frames);
}

TEST(Mp3Reader, AFileShorterThanARunNeedsThreeFrames) {
    const std::vector<uint8_t> file = ReadFileBytes(FixturePath("mp3-2ch.mp3"));
    const std::vector<size_t> offsets = FrameOffsets(file);
    ASSERT_GT(offsets.size(), size_t{kMP3ChainFrames});
    const std::vector<uint8_t> three = Slice(file, 0, offsets[3]);
    const struct {
        std::vector<uint8_t> bytes;
        int64_t start;
        const char* what;
    } cases[] = {
        {three, 0, "three whole frames"},
        {ByteWriter().Raw(three).Text("TAG").Zeros(125).bytes, 0, "three frames and an ID3v1 tag"},
        {ByteWriter().Raw(three).Zeros(3).bytes, 0, "three frames and less than a header"},
        {Slice(file, 0, offsets[2] + 100), 0, "two frames and a cut one"},
        {Slice(file, 0, offsets[kMP3ChainFrames - 1] + 4), 0, "a run whose last frame is only a header"},
        {Slice(file, 0, offsets[2]), -1, "two whole frames"},
        {ByteWriter().Raw(Slice(file, 0, offsets[2])).Zeros(1).bytes, -1, "two frames and a stray byte"},
        {Slice(file, 0, offsets[1] + 100), -1, "a frame and a cut one"},
        {Slice(file, offsets[1], offsets[1] + 3), -1, "less than a header"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindMP3FrameChain(c.bytes.data(), static_cast<int64_t>(c.bytes.size())), c.start) << c.what;
    }
    EXPECT_GT(DecodedFrames(three), 0);
}

// Headers that break a run: another sample rate, layer or version, or
// lengths that point past the next header.
TEST(Mp3Reader, FramesOfAnotherKindBreakTheRun) {
    const std::vector<uint8_t> file = ReadFileBytes(FixturePath("mp3-2ch.mp3"));
    const std::vector<size_t> offsets = FrameOffsets(file);
    ASSERT_GE(offsets.size(), size_t{kMP3ChainFrames});
    const size_t third = offsets[2];
    const struct {
        int byte;
        uint8_t xorMask;
        const char* what;
    } cases[] = {
        {2, 0x04, "sample rate"}, {1, 0x02, "layer"},      {1, 0x08, "version"},    {2, 0x10, "bitrate (length)"},
        {0, 0x01, "sync"},        {2, 0x60, "bitrate 15"}, {3, 0x02, "emphasis 2"},
    };
    for (const auto& c : cases) {
        // Only the first run is damaged: every later frame starts a new run.
        std::vector<uint8_t> bytes = Slice(file, 0, offsets[kMP3ChainFrames]);
        bytes[third + static_cast<size_t>(c.byte)] ^= c.xorMask;
        EXPECT_EQ(FindMP3FrameChain(bytes.data(), static_cast<int64_t>(bytes.size())), -1) << c.what;
    }
}

TEST(Mp3Reader, ACutFileKeepsTheFramesBeforeTheCut) {
    const std::vector<uint8_t> whole = ReadFileBytes(FixturePath("mp3-2ch.mp3"));
    BytesStream full(whole);
    YSampleBuffer all;
    all.ReadMP3(full);
    BytesStream half(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
    YSampleBuffer part;
    part.ReadMP3(half);
    EXPECT_EQ(part.ChannelCount, 2);
    EXPECT_GT(part.Frames, 0);
    EXPECT_LT(part.Frames, all.Frames);
}

// A stream that says it holds more than the cap and must never be read.
class OversizedStream : public BytesStream {
public:
    OversizedStream() : BytesStream(ReadFileBytes(FixturePath("mp3-2ch.mp3"))) {}
    int64_t GetSize() override { return kMaxCompressedAudioBytes + 1; }
    int64_t Read(void* buffer, int64_t size) override {
        ++reads;
        return BytesStream::Read(buffer, size);
    }
    int reads = 0;
};

TEST(Mp3Reader, AFileAboveTheCapIsRefusedBeforeItIsRead) {
    OversizedStream stream;
    YSampleBuffer buffer;
    ExpectYException([&] { buffer.ReadMP3(stream); }, "Invalid file contents. The file is too large.", 256);
    EXPECT_EQ(stream.reads, 0);
}

}  // namespace
