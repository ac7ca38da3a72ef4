// The FLAC writer and reader: values through the codec, checked signatures,
// refused streams and failing streams.
#include <FLAC/stream_decoder.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/io/audio/AudioTestSupport.h"

namespace {

using lh::test::BytesStream;
using lh::test::ExpectYException;
using lh::test::FixturePath;
using lh::test::ReadFileBytes;

// The integer samples of a FLAC stream as libFLAC itself decodes them.
std::vector<int32_t> DecodeWithLibFLAC(YMemoryStream& stream) {
    // The cursor that all callbacks share. It reads the stream's memory through GetData from
    // offset 0, wherever the stream's own position stands, so a test may decode here between a
    // Seek and a ReadFLAC.
    struct Source {
        const uint8_t* data;
        size_t size;
        size_t position = 0;
        std::vector<int32_t> samples;
    } source{stream.GetData(), static_cast<size_t>(stream.GetSize()), 0, {}};
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    // libFLAC passes the room in its buffer through bytes and expects the count delivered back in
    // it. A 100-byte stream gives 100 bytes and CONTINUE on the first call if they fit, then 0
    // bytes and END_OF_STREAM on the next. The lambdas capture nothing, because libFLAC takes
    // plain function pointers; their state arrives through data.
    const auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
        auto& s = *static_cast<Source*>(data);
        *bytes = std::min(*bytes, s.size - s.position);
        std::copy_n(s.data + s.position, *bytes, buffer);
        s.position += *bytes;
        return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    };
    // libFLAC hands over one array per channel. The loops interleave them frame by frame, so a
    // stereo stream yields left 0, right 0, left 1, right 1, the same layout that Fill takes.
    const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                          void* data) {
        auto& s = *static_cast<Source*>(data);
        for (uint32_t i = 0; i < frame->header.blocksize; ++i) {
            for (uint32_t c = 0; c < frame->header.channels; ++c) s.samples.push_back(buffer[c][i]);
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    // libFLAC refuses to initialise without an error callback, so one is passed even though it
    // does nothing. A decoding error therefore shows up only as samples that differ from the
    // expected list. The null seek, tell, length and eof callbacks mark the input as not seekable.
    const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    FLAC__stream_decoder_init_stream(decoder, read, nullptr, nullptr, nullptr, nullptr, write, nullptr, error, &source);
    FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_delete(decoder);
    return source.samples;
}

// Takes interleaved samples and spreads them over the channels: with 3 channels, frame 2 of
// channel 1 comes from index 2 * 3 + 1 = 7. The division rounds down, so values that do not make
// up a whole frame are left out. Setup has to come first, since it provides the channel arrays
// written below.
void Fill(YSampleBuffer& buffer, int channels, double rate, const std::vector<float>& samples) {
    const int frames = static_cast<int>(samples.size()) / channels;
    buffer.Setup(channels, rate, frames, true);
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) buffer.Channels[c][f] = samples[static_cast<size_t>(f * channels + c)];
    }
}

TEST(FlacWriter, SampleValuesAtEachDepth) {
    // The input covers both ends of the scale, values beyond them and an exact half. 0.5 * 32765
    // is 16382.5 and must come out as 16382; 0.5 * 8388605 is 4194302.5 and must come out as
    // 4194302. A depth of 32 is expected to give the same integers as 24.
    const std::vector<float> samples = {1.0f, -1.0f, 0.5f, 2.0f, -3.0f, 0.0f};
    const struct {
        int bits;
        std::vector<int32_t> want;
    } cases[] = {
        // Full scale is 32765 and 8388605; beyond it samples clip.
        {16, {32765, -32765, 16382, 32765, -32765, 0}},
        {32, {8388605, -8388605, 4194302, 8388605, -8388605, 0}},
        {24, {8388605, -8388605, 4194302, 8388605, -8388605, 0}},
    };
    for (const auto& c : cases) {
        YSampleBuffer buffer;
        Fill(buffer, 1, 44100.0, samples);
        buffer.BitsPerSample = c.bits;
        YMemoryStream stream;
        buffer.WriteFLAC(stream);
        EXPECT_EQ(DecodeWithLibFLAC(stream), c.want) << c.bits;
    }
}

TEST(FlacWriter, RoundTripThroughTheReader) {
    std::vector<float> samples;
    // 27000 values make 9000 frames of 3 channels. One sine runs on across the interleaved
    // channels, so neighbours differ by up to about 0.008, far above the tolerance below, and
    // swapped channels would be noticed.
    for (int i = 0; i < 3 * 9000; ++i) samples.push_back(static_cast<float>(0.8 * std::sin(i * 0.01)));
    YSampleBuffer buffer;
    Fill(buffer, 3, 48000.0, samples);
    buffer.BitsPerSample = 24;
    YMemoryStream stream;
    buffer.WriteFLAC(stream);
    stream.Seek(0, kSeekStart);
    YSampleBuffer back;
    back.ReadFLAC(stream, 2147483647);
    ASSERT_EQ(back.ChannelCount, 3);
    ASSERT_EQ(back.Frames, 9000);
    EXPECT_EQ(back.SampleRate, 48000.0);
    EXPECT_EQ(back.BitsPerSample, 24);
    for (int c = 0; c < 3; ++c) {
        // Steps of 97 check 93 frames per channel, from 0 to 8924. One step of the 24-bit scale is
        // 1 / 8388605, about 1.2e-7, so the tolerance allows roughly four steps.
        for (int f = 0; f < 9000; f += 97) {
            EXPECT_NEAR(back.Channels[c][f], samples[static_cast<size_t>(f * 3 + c)], 5e-7);  // 8388605 is full scale
        }
    }
}

TEST(FlacReader, SixteenBitHalfScaleIsAHalf) {
    YSampleBuffer buffer;
    // The quotient is exactly 0.5, which the 16-bit scale turns into 16382.5 and the writer stores
    // as 16382.
    Fill(buffer, 1, 44100.0, {16382.5f / 32765.0f});
    buffer.BitsPerSample = 16;
    YMemoryStream stream;
    buffer.WriteFLAC(stream);
    stream.Seek(0, kSeekStart);
    ASSERT_EQ(DecodeWithLibFLAC(stream), std::vector<int32_t>{16382});
    YSampleBuffer back;
    back.ReadFLAC(stream, 2147483647);
    // The reader's scale is not the writer's: the 16-bit value is moved up by 65536 and divided by
    // 2147483647. 16382 therefore comes back as about 0.49994 and not as 0.5. The comparison is
    // exact, so a change to either scale or to the order of the arithmetic can break it.
    EXPECT_EQ(back.Channels[0][0], static_cast<float>(16382.0 * 65536 / 2147483647));
}

// Writes through to memory but refuses to seek, so libFLAC cannot go back
// to fill in the stream information.
class NoSeekStream : public YMemoryStream {
public:
    int64_t Seek(int64_t offset, int32_t origin) override {
        if (refuse) throw YException(YString::Literal("no seeking"));
        return YMemoryStream::Seek(offset, origin);
    }
    // Set from construction, so seeking fails during the whole encode until the test switches it
    // off.
    bool refuse = true;
};

// 2000 interleaved values in 2 channels are 1000 frames. All of them must come back although the
// encoder had no chance to return to its header at the end.
TEST(FlacWriter, StreamThatCannotSeekStillGetsTheWholeEncode) {
    YSampleBuffer buffer;
    Fill(buffer, 2, 22050.0, std::vector<float>(2000, 0.25f));
    NoSeekStream stream;
    buffer.WriteFLAC(stream);
    // Needed before the rewind on the next line, which would throw otherwise.
    stream.refuse = false;
    stream.Seek(0, kSeekStart);
    YSampleBuffer back;
    back.ReadFLAC(stream, 2147483647);
    EXPECT_EQ(back.Frames, 1000);
}

TEST(FlacWriter, EncoderRefusalsNameTheStatus) {
    // Each buffer breaks a single limit, so the status in the message is certain. FLAC holds at
    // most 8 channels, and the nine samples here make one frame of 9 channels at an ordinary rate.
    YSampleBuffer nine;
    Fill(nine, 9, 44100.0, std::vector<float>(9, 0.0f));
    YMemoryStream stream;
    ExpectYException([&] { nine.WriteFLAC(stream); },
                     "Error initializing FLAC encoder.FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS", 0);
    YSampleBuffer slow;
    // The stream information stores the rate in 20 bits, at most 1048575, so 2000000 cannot be
    // written.
    Fill(slow, 1, 2000000.0, {0.0f});
    ExpectYException([&] { slow.WriteFLAC(stream); },
                     "Error initializing FLAC encoder.FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE", 0);
}

// Returns a complete mono stream of 100 frames, so that nothing but its rate sets it apart from a
// stream that loads.
std::vector<uint8_t> EncodedAt(double rate) {
    YSampleBuffer buffer;
    Fill(buffer, 1, rate, std::vector<float>(100, 0.1f));
    YMemoryStream stream;
    buffer.WriteFLAC(stream);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

TEST(FlacReader, RefusedStreams) {
    std::vector<uint8_t> fixture = ReadFileBytes(FixturePath("flac-i16-2ch.flac"));
    // STREAMINFO follows "fLaC" and its 4-byte block header; its MD5
    // signature is the last 16 of its 34 bytes.
    std::vector<uint8_t> badSignature = fixture;
    // 34 - 16 = 18 is where the signature starts within the block, so this flips a bit of its
    // first byte, at file offset 26. The audio frames stay intact, and only comparing the
    // signature with the decoded samples can reveal the change.
    badSignature[8 + 18] ^= 0x01;
    std::vector<uint8_t> badFrame = fixture;
    // XOR with a nonzero mask is certain to change the byte, whatever the fixture holds there.
    badFrame[badFrame.size() - 40] ^= 0x55;
    const std::vector<uint8_t> cut(fixture.begin(), fixture.begin() + static_cast<long>(fixture.size() / 2));
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t maxFrames;
    } cases[] = {
        {"8000 Hz", EncodedAt(8000.0), 2147483647},
        {"MD5 signature mismatch", badSignature, 2147483647},
        {"corrupt frame", badFrame, 2147483647},
        {"cut in half", cut, 2147483647},
        {"frame limit below the length", fixture, 100},
        {"not FLAC", std::vector<uint8_t>(100, 7), 2147483647},
        {"empty", {}, 2147483647},
    };
    // Every case must end in the same message and code, whatever the cause, so the trace is what
    // tells the cases apart when one fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BytesStream stream(c.bytes);
        YSampleBuffer buffer;
        ExpectYException([&] { buffer.ReadFLAC(stream, c.maxFrames); }, "Could not load FLAC file.", 0);
    }
    // The control: the untouched fixture loads, so the refusals above come from the damage or the
    // limit and not from the fixture itself.
    BytesStream good(fixture);
    YSampleBuffer buffer;
    buffer.ReadFLAC(good, 2147483647);
    EXPECT_GT(buffer.Frames, 0);
}

// Fails every read after the first bytes, as a stream over a broken device
// or corrupt compressed data would.
class FailingStream : public BytesStream {
public:
    using BytesStream::BytesStream;
    // The position is checked before the read and each read is cut to 50 bytes. Sequential reads
    // reach 50, 100 and 150, since 100 is not above the limit, and the fourth throws. Without the
    // cut, one large request could take the whole file before the check ever applied.
    int64_t Read(void* buffer, int64_t size) override {
        if (GetPosition() > 100) throw YException(YString::Literal("read failed"));
        return BytesStream::Read(buffer, std::min<int64_t>(size, 50));
    }
};

// The stream's own text, "read failed", must not reach the caller; the reader reports its usual
// load error instead.
TEST(FlacReader, AStreamFailureIsALoadFailure) {
    FailingStream stream(ReadFileBytes(FixturePath("flac-i16-2ch.flac")));
    YSampleBuffer buffer;
    ExpectYException([&] { buffer.ReadFLAC(stream, 2147483647); }, "Could not load FLAC file.", 0);
}

}  // namespace

namespace {

TEST(FlacReader, JunkBehindTheLastFrameIsIgnored) {
    std::vector<uint8_t> bytes = lh::test::ReadFileBytes(lh::test::FixturePath("flac-i16-2ch.flac"));
    // 3 + 125 = 128 bytes, the fixed length of an ID3v1 tag.
    const std::string tag = "TAG" + std::string(125, 'x');  // an ID3v1 tag some tools append
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    lh::test::BytesStream stream(bytes);
    YSampleBuffer buffer;
    buffer.ReadFLAC(stream, 2147483647);
    EXPECT_EQ(buffer.ChannelCount, 2);
    EXPECT_GT(buffer.Frames, 0);
}

}  // namespace
