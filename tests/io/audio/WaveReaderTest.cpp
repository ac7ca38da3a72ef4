// The WAV reader, the sample conversion table and the extra chunk list, on
// hand-made files.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "io/audio/ConvertInterleavedPCM.h"
#include "io/audio/YWaveReader.h"
#include "tests/io/audio/AudioTestSupport.h"

namespace {

using lh::test::BytesStream;
using lh::test::ByteWriter;
using lh::test::ExpectYException;
using lh::test::MakeWav;

// Byte vectors built in memory are fed to ConvertInterleavedPCM, to YSampleBuffer::ReadWAV and to
// YWaveChunkList, and the samples, flags or exceptions that come out are checked. The small
// helpers each form one piece of a file, and Join or ByteWriter strings the pieces together in
// file order. Stated lengths are separate from the bytes really written, which lets a test claim
// more than it holds. BytesStream then presents the bytes as a stream for the readers to walk.
template <typename T>
std::vector<uint8_t> BytesOf(T value, int size = sizeof(T)) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // With size 3 this keeps the first three bytes of a 32-bit value, which on a little-endian
    // machine are the low ones and so form a 24-bit sample.
    std::memcpy(bytes.data(), &value, static_cast<size_t>(size));
    return bytes;
}

// Integer samples are scaled by the largest positive value, so the most negative one lands just
// below -1: -32768 / 32767 = -1.0000305. 8-bit samples are centred on 127, so 255 gives 128 / 127
// = 1.0078740. The float flag makes no difference at 8 and 16 bits, and 64-bit floats are limited
// to -100 to 100.
TEST(ConvertInterleavedPCM, ConversionTable) {
    const struct {
        int bits;
        bool floatingPoint;
        std::vector<uint8_t> bytes;
        float want;
    } cases[] = {
        {8, false, {0}, -1.0f},
        {8, true, {255}, 1.0078740f},
        {8, false, {127}, 0.0f},
        {16, false, BytesOf<int16_t>(-32768), -1.0000305f},
        {16, true, BytesOf<int16_t>(32767), 1.0f},
        {24, false, BytesOf<int32_t>(8388607, 3), 1.0f},
        {24, false, BytesOf<int32_t>(-8388608, 3), -8388608.0f * (1.0f / 8388607.0f)},
        {32, false, BytesOf<int32_t>(2147483647), 1.0f},
        {32, false, BytesOf<int32_t>(-1073741824), -0.5f},
        {32, true, BytesOf<float>(0.3f), 0.3f},
        {64, true, BytesOf<double>(250.0), 100.0f},
        {64, true, BytesOf<double>(-1e9), -100.0f},
        {64, true, BytesOf<double>(0.25), 0.25f},
        {64, false, BytesOf<int64_t>(std::numeric_limits<int64_t>::min()), -1.0f},
    };
    for (const auto& c : cases) {
        YSampleBuffer buffer;
        // The buffer has not been set up, so the single frame expected below comes from the
        // conversion itself. The last two arguments are the channels to skip per frame and the
        // destination frame.
        ConvertInterleavedPCM(buffer, c.bytes.data(), static_cast<int32_t>(c.bytes.size()), c.bits, 1, c.floatingPoint,
                              0, 0);
        ASSERT_EQ(buffer.Frames, 1) << c.bits;
        EXPECT_EQ(buffer.Channels[0][0], c.want) << c.bits << (c.floatingPoint ? " float" : " int");
    }
}

TEST(ConvertInterleavedPCM, SkipsChannelsAndWritesAtAFrame) {
    // Three 16-bit channels per frame, the last one skipped.
    const std::vector<int16_t> samples = {100, 200, 999, 300, 400, 999};
    YSampleBuffer buffer;
    buffer.Resize(2, 4);
    buffer.Setup(2, 48000.0, 4, true);
    // A source frame is three samples of two bytes, so 12 bytes make two frames. They go to frames
    // 2 and 3: 100 and 300 in channel 0, 200 and 400 in channel 1, while 999 is passed over.
    ConvertInterleavedPCM(buffer, reinterpret_cast<const uint8_t*>(samples.data()), 12, 16, 2, false, 1, 2);
    EXPECT_EQ(buffer.Frames, 4);
    // Frames ahead of the destination keep what they held.
    EXPECT_EQ(buffer.Channels[0][1], 0.0f);
    // The expected value multiplies by the reciprocal rather than dividing, because the comparison
    // is exact and the two can differ in the last bit.
    EXPECT_EQ(buffer.Channels[0][2], 100 * (1.0f / 32767.0f));
    EXPECT_EQ(buffer.Channels[1][3], 400 * (1.0f / 32767.0f));
    // Frames that do not fit behind the destination frame are dropped.
    ConvertInterleavedPCM(buffer, reinterpret_cast<const uint8_t*>(samples.data()), 12, 16, 2, false, 1, 3);
    EXPECT_EQ(buffer.Channels[1][3], 200 * (1.0f / 32767.0f));
}

// 48 bits is a whole number of bytes and is refused all the same, so the width has to be one of
// the supported ones and not merely a multiple of 8.
TEST(ConvertInterleavedPCM, RefusesOtherWidths) {
    YSampleBuffer buffer;
    const uint8_t bytes[8] = {};
    for (int bits : {0, 4, 12, 20, 48}) {
        ExpectYException([&] { ConvertInterleavedPCM(buffer, bytes, 8, bits, 1, false, 0, 0); },
                         "Invalid source bitrate.", 0);
    }
}

// The samples are copied in the machine's own byte order, which matches the WAV format on a
// little-endian machine.
std::vector<uint8_t> Int16Data(const std::vector<int16_t>& values) {
    std::vector<uint8_t> bytes(values.size() * 2);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

TEST(WaveReader, OddChunkBeforeDataIsSkippedWithItsPadByte) {
    // The stated length is 3 but four bytes follow it. A reader that skipped just three would take
    // the pad byte as the start of the next identifier and miss the data chunk.
    const std::vector<uint8_t> odd = ByteWriter().Text("note").LE(3, 4).Text("abc").LE(0, 1).bytes;
    BytesStream stream(MakeWav(1, 1, 44100, 16, Int16Data({16384, -16384}), odd));
    YSampleBuffer buffer;
    buffer.ReadWAV(stream);
    ASSERT_EQ(buffer.Frames, 2);
    EXPECT_EQ(buffer.SampleRate, 44100.0);
    EXPECT_EQ(buffer.Channels[0][1], -16384 * (1.0f / 32767.0f));
    EXPECT_FALSE(buffer.IsFloatFormat());
}

// Both files have the same tag and 32-bit samples, so the sub-format alone tells them apart.
// Mixing them up would show: the bytes of 0.5f read as an integer give about 0.492, and those of
// 1073741824 read as a float give 2.0.
TEST(WaveReader, ExtensiblePcmAndFloatFollowTheSubFormat) {
    for (int sub : {1, 3}) {
        ByteWriter w;
        w.Text("RIFF").LE(0, 4).Text("WAVE").Text("fmt ").LE(40, 4).LE(0xFFFE, 2).LE(1, 2).LE(48000, 4);
        // The extension is 22 bytes: valid bits, channel mask and a 16-byte sub-format, of which
        // the first two bytes carry the code. The rest is left zero and the file must still load.
        w.LE(192000, 4).LE(4, 2).LE(32, 2).LE(22, 2).LE(32, 2).LE(4, 4).LE(static_cast<uint64_t>(sub), 2).Zeros(14);
        w.Text("data").LE(4, 4);
        w.Raw(sub == 3 ? BytesOf<float>(0.5f) : BytesOf<int32_t>(1073741824));
        BytesStream stream(w.bytes);
        YSampleBuffer buffer;
        buffer.ReadWAV(stream);
        ASSERT_EQ(buffer.Frames, 1);
        EXPECT_NEAR(buffer.Channels[0][0], 0.5f, 1e-7) << sub;
        EXPECT_EQ(buffer.IsFloatFormat(), sub == 3);
    }
}

struct BadWave {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
    // In the table below, 256 goes with faults in the file's structure and 0 with an unsupported
    // sample width.
    int code;
};

// The RIFF size is left at 0, and files built on such a header still load, so the reader does not
// depend on it.
std::vector<uint8_t> Header() { return ByteWriter().Text("RIFF").LE(0, 4).Text("WAVE").bytes; }

// The body is 16 bytes whatever length is stated, so a wrong length can be tested by itself. A
// negative length wraps when cast, so -20 is stored as 0xFFFFFFEC. Byte rate and block size stay
// 0.
std::vector<uint8_t> FormatChunk(int length, int tag, int channels, uint32_t rate, int bits) {
    return ByteWriter()
        .Text("fmt ")
        .LE(static_cast<uint32_t>(length), 4)
        .LE(static_cast<uint64_t>(tag), 2)
        .LE(static_cast<uint64_t>(channels), 2)
        .LE(rate, 4)
        .LE(0, 4)
        .LE(0, 2)
        .LE(static_cast<uint64_t>(bits), 2)
        .bytes;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The length field and the number of zero bytes behind it are independent, so that a chunk can
// promise more than it delivers.
std::vector<uint8_t> DataChunk(uint32_t length, size_t actual) {
    return ByteWriter().Text("data").LE(length, 4).Zeros(actual).bytes;
}

TEST(WaveReader, BrokenFilesGiveTheirMessages) {
    const std::vector<uint8_t> fmt16 = FormatChunk(16, 1, 2, 44100, 16);
    // Each entry is meant to carry one fault, so the format faults are followed by a usable data
    // chunk. Lengths and channel counts are taken as signed: 0xFFFFFFF0 is -16, 0xFFFFFFFD is -3
    // and 0xFFFF channels are -1. Skipping a chunk that reaches past the end is not an error of
    // its own; the walk just ends without a data chunk.
    const BadWave cases[] = {
        {"empty", {}, "Invalid file contents. No WAVe header found.", 256},
        {"RF64", ByteWriter().Text("RF64").LE(0, 4).Text("WAVE").bytes,
         "Invalid file contents. The stream is not a RIFF standard file.", 256},
        {"not WAVE", ByteWriter().Text("RIFF").LE(0, 4).Text("AVI ").bytes, "Invalid file contents. Note a WAVe file.",
         256},
        {"short format", Join({Header(), ByteWriter().Text("fmt ").LE(16, 4).Zeros(3).bytes}),
         "Invalid file contents. No format chunk found.", 256},
        {"format length below 16", Join({Header(), FormatChunk(8, 1, 2, 44100, 16), DataChunk(4, 4)}),
         "Invalid file contents. Invalid WAVe file format tag contents.", 256},
        {"negative format length", Join({Header(), FormatChunk(-20, 1, 2, 44100, 16), DataChunk(4, 4)}),
         "Invalid file contents. Invalid WAVe file format tag contents.", 256},
        {"ADPCM", Join({Header(), FormatChunk(16, 2, 2, 44100, 16), DataChunk(4, 4)}),
         "Invalid file contents. Invalid WAVe file format tag contents.", 256},
        {"no channels", Join({Header(), FormatChunk(16, 1, 0, 44100, 16), DataChunk(4, 4)}),
         "Invalid file contents. Invalid channel count.", 256},
        {"negative channels", Join({Header(), FormatChunk(16, 1, 0xFFFF, 44100, 16), DataChunk(4, 4)}),
         "Invalid file contents. Invalid channel count.", 256},
        {"too many channels", Join({Header(), FormatChunk(16, 1, 5000, 44100, 16), DataChunk(4, 4)}),
         "Invalid file contents. Invalid channel count.", 256},
        {"rate 0", Join({Header(), FormatChunk(16, 1, 2, 0, 16), DataChunk(4, 4)}),
         "Invalid file contents. Invalid sample rate.", 256},
        {"absurd rate", Join({Header(), FormatChunk(16, 1, 2, 0xFFFFFFFF, 16), DataChunk(4, 4)}),
         "Invalid file contents. Invalid sample rate.", 256},
        {"12 bits", Join({Header(), FormatChunk(16, 1, 2, 44100, 12), DataChunk(4, 4)}), "Invalid source bitrate.", 0},
        {"0 bits", Join({Header(), FormatChunk(16, 1, 2, 44100, 0), DataChunk(4, 4)}), "Invalid source bitrate.", 0},
        {"data before format", Join({Header(), DataChunk(4, 4), fmt16}),
         "Invalid file contents. No format chunk found.", 256},
        {"data length 0", Join({Header(), fmt16, DataChunk(0, 0)}), "Invalid file contents. Invalid data chunk length.",
         256},
        {"negative data length", Join({Header(), fmt16, DataChunk(0xFFFFFFF0u, 4)}),
         "Invalid file contents. Invalid data chunk length.", 256},
        {"short data length", Join({Header(), fmt16, ByteWriter().Text("data").LE(4, 2).bytes}),
         "Invalid file contents. No data chunk length found.", 256},
        {"more data claimed than held", Join({Header(), fmt16, DataChunk(1000000, 8)}),
         "Invalid file contents. Could not load WAV samples.", 256},
        {"huge data claimed", Join({Header(), fmt16, DataChunk(0x7FFFFFFF, 8)}),
         "Invalid file contents. Could not load WAV samples.", 256},
        {"unknown length below -2", Join({Header(), ByteWriter().Text("junk").LE(0xFFFFFFFDu, 4).bytes}),
         "Invalid file contents. Invalid unknown chunk length.", 256},
        {"short unknown length", Join({Header(), ByteWriter().Text("junk").LE(1, 3).bytes}),
         "Invalid file contents. No unknown chunk length found.", 256},
        {"short identifier", Join({Header(), fmt16, ByteWriter().Text("da").bytes}),
         "Invalid file contents. No chunk identifier found.", 256},
        {"no data chunk", Join({Header(), fmt16}), "Invalid file contents. No data chunk found.", 256},
        {"chunk beyond the end", Join({Header(), fmt16, ByteWriter().Text("junk").LE(0x7FFFFFF0, 4).bytes}),
         "Invalid file contents. No data chunk found.", 256},
        {"header only", Header(), "Invalid file contents. No data chunk found.", 256},
    };
    for (const BadWave& c : cases) {
        SCOPED_TRACE(c.what);
        BytesStream stream(c.bytes);
        // A new buffer for each case keeps one failed read from influencing the next.
        YSampleBuffer buffer;
        ExpectYException([&] { buffer.ReadWAV(stream); }, c.message, c.code);
    }
}

// Two bytes of data are less than the four of a 16-bit stereo frame, so the count rounds down to
// 0. This loads without an exception, unlike a data length of 0.
TEST(WaveReader, DataShorterThanOneFrameGivesNoFrames) {
    BytesStream stream(MakeWav(1, 2, 44100, 16, Int16Data({7})));
    YSampleBuffer buffer;
    buffer.ReadWAV(stream);
    EXPECT_EQ(buffer.Frames, 0);
}

// The stated length of 60 is nine header values and one loop of six values, four bytes each: 36 +
// 24. The loop record is written even when the count says 0, so the test without loops proves that
// the count decides and not the chunk's size.
std::vector<uint8_t> SamplerChunk(uint32_t loops) {
    ByteWriter w;
    w.Text("smpl").LE(60, 4);
    for (uint32_t v : {1u, 2u, 22675u, 60u, 0u, 0u, 0u, loops, 0u}) w.LE(v, 4);
    for (uint32_t v : {7u, 0u, 100u, 200u, 0u, 3u}) w.LE(v, 4);
    return w.bytes;
}

TEST(WaveChunkList, KeepsSamplerInstrumentAndOtherChunks) {
    const std::vector<uint8_t> inst = ByteWriter()
                                          .Text("inst")
                                          .LE(7, 4)
                                          .LE(0x3C, 1)
                                          .LE(0, 1)
                                          .LE(0, 1)
                                          .LE(0, 1)
                                          .LE(0x7F, 1)
                                          .LE(1, 1)
                                          .LE(0x7F, 1)
                                          .Zeros(1)
                                          .bytes;
    // Chunks behind an odd-length data chunk (8-bit mono) are still found.
    ByteWriter w;
    // The data chunk holds three bytes and a pad byte, so the walk has to round up to find the
    // sampler chunk behind it.
    w.Raw(Header()).Raw(FormatChunk(16, 1, 1, 8000, 8)).Text("data").LE(3, 4).LE(0x808080, 3).Zeros(1);
    w.Raw(SamplerChunk(1)).Raw(inst).Text("cue ").LE(4, 4).LE(0, 4);
    BytesStream stream(w.bytes);
    YWaveChunkList list;
    list.Read(stream);
    EXPECT_TRUE(list.HasSampler);
    EXPECT_TRUE(list.HasLoop);
    EXPECT_TRUE(list.HasInstrument);
    // The note is the fourth 32-bit value, hence offset 12. It and the loop points are below 256,
    // so their lowest byte is enough to check them.
    EXPECT_EQ(list.Sampler[12], 60);  // MIDI unity note
    EXPECT_EQ(list.Loop[8], 100);     // loop start
    EXPECT_EQ(list.Loop[12], 200);    // loop end
    EXPECT_EQ(list.Instrument[0], 0x3C);
    EXPECT_EQ(list.Instrument[4], 0x7F);
    // The format and data chunks are not among the kept items.
    ASSERT_EQ(list.Items.GetCount(), 3);
    // A record holds the identifier, the even length, then the data.
    EXPECT_EQ(std::memcmp(list.Items[1].Data(), "inst", 4), 0);
    // The identifier and the length take four bytes each, and the 7 data bytes are padded to 8,
    // which makes 16.
    EXPECT_EQ(list.Items[1].GetCount(), 16);
    EXPECT_EQ(list.Items[1][4], 8);
    // The stream is left at the data chunk's length.
    EXPECT_EQ(stream.GetPosition(), 40);
}

TEST(WaveChunkList, SamplerWithoutLoopsHasNoLoop) {
    // There is neither a format nor a data chunk here, and the list reads the file without
    // complaint.
    BytesStream stream(Join({Header(), SamplerChunk(0)}));
    YWaveChunkList list;
    list.Read(stream);
    EXPECT_TRUE(list.HasSampler);
    EXPECT_FALSE(list.HasLoop);
}

TEST(WaveChunkList, AHugeChunkEndsTheWalk) {
    ByteWriter w;
    // All 2 MiB of the chunk are really present, so the sampler chunk behind it could be reached.
    // That it is not found shows that the walk stops at the big chunk instead of skipping it, and
    // does so without an exception.
    w.Raw(Header()).Text("LIST").LE(2 << 20, 4).Zeros(2 << 20).Raw(SamplerChunk(1));
    BytesStream stream(w.bytes);
    YWaveChunkList list;
    list.Read(stream);
    EXPECT_FALSE(list.HasSampler);
    EXPECT_EQ(list.Items.GetCount(), 0);
}

TEST(WaveChunkList, NegativeLengthIsBroken) {
    // The length reads as -1. Unlike an oversized chunk, which ends the walk quietly, this one
    // throws.
    BytesStream stream(Join({Header(), ByteWriter().Text("junk").LE(0xFFFFFFFFu, 4).bytes}));
    YWaveChunkList list;
    ExpectYException([&] { list.Read(stream); }, "Invalid file contents. The file format seems to be broken.", 256);
}

}  // namespace

namespace {

// A header followed by a stated size far beyond what is ever read: the
// reader must refuse before it allocates for the claimed samples.
class HugeClaimStream : public BytesStream {
public:
    using BytesStream::BytesStream;
    // With a terabyte reported, the claimed data length appears to fit the stream, so only the cap
    // on samples is left to refuse it.
    int64_t GetSize() override { return int64_t{1} << 40; }
};

TEST(WaveReader, SampleCountAboveTheCapIsRefusedBeforeAllocating) {
    // In 8-bit mono each byte is one sample, so the claim amounts to 2147483632 samples, although
    // only 16 bytes follow.
    const std::vector<uint8_t> bytes = Join({Header(), FormatChunk(16, 1, 1, 44100, 8), DataChunk(0x7FFFFFF0, 16)});
    HugeClaimStream stream(bytes);
    YSampleBuffer buffer;
    ExpectYException([&] { buffer.ReadWAV(stream); }, "Invalid file contents. Too many samples.", 256);
    // No channels means that the refusal came before any sample memory was set up.
    EXPECT_EQ(buffer.Channels.GetCount(), 0);
}

}  // namespace
