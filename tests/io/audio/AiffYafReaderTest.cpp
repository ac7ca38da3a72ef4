// The AIFF and AIFC reader and the YAF reader, on hand-made files.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "io/audio/ExtendedFloat.h"
#include "tests/io/audio/AudioTestSupport.h"

namespace {

using lh::test::BytesStream;
using lh::test::ByteWriter;
using lh::test::ExpectYException;

// The 80-bit extended form of a positive rate.
std::vector<uint8_t> Extended(double value) {
    // Zero needs its own branch: frexp(0) gives exponent 0, which would be written as a biased
    // 16382 instead of ten zero bytes.
    if (value == 0) return std::vector<uint8_t>(10, 0);
    int exponent;
    const double mantissa = std::frexp(value, &exponent);
    // The fraction lies in [0.5, 1), so scaling by 2^64 sets the top bit, which this format stores
    // explicitly, and the result still fits 64 bits. For 44100, frexp gives 0.6729 and 16, so the
    // exponent field becomes 16 - 1 + 16383 = 0x400E and the mantissa 0xAC44000000000000.
    const auto bits = static_cast<uint64_t>(std::ldexp(static_cast<long double>(mantissa), 64));
    return ByteWriter().BE(static_cast<uint64_t>(exponent - 1 + 16383), 2).BE(bits, 8).bytes;
}

// Describes one file: a test changes the fields it cares about and Bytes() encodes them with the
// defaults of the rest. The FORM length and the frame count are written as 0, so the tests that
// decode such a file also expect the frames to come from the sound data.
struct Aiff {
    const char* form = "AIFF";
    int channels = 1;
    int bits = 16;
    std::vector<uint8_t> rate = Extended(44100);
    const char* compression = nullptr;  // AIFC type; null for an 18-byte common chunk
    std::vector<uint8_t> data;
    std::vector<uint8_t> before;  // chunks before the common chunk
    bool soundFirst = false;
    int32_t offset = 0;

    std::vector<uint8_t> Common() const {
        ByteWriter w;
        // 18 is channels 2 + frames 4 + bits 2 + rate 10. AIFC adds 4 bytes for the type and 2 for
        // the empty name, a zero length byte and its pad.
        const int length = compression != nullptr ? 24 : 18;
        w.Text("COMM").BE(static_cast<uint32_t>(length), 4).BE(static_cast<uint64_t>(channels), 2).BE(0, 4);
        w.BE(static_cast<uint64_t>(bits), 2).Raw(rate);
        if (compression != nullptr) w.Text(compression).BE(0, 2);  // empty name, padded
        return w.bytes;
    }
    std::vector<uint8_t> Sound() const {
        ByteWriter w;
        // The length covers the offset and block size words (8 bytes) and the filler that the
        // offset skips, so 8 data bytes at offset 6 give 22. No pad byte follows odd data; keep
        // the data even when soundFirst puts another chunk after it.
        w.Text("SSND").BE(data.size() + 8 + static_cast<uint32_t>(offset), 4).BE(static_cast<uint32_t>(offset), 4);
        w.BE(0, 4).Zeros(static_cast<size_t>(offset)).Raw(data);
        return w.bytes;
    }
    std::vector<uint8_t> Bytes() const {
        ByteWriter w;
        w.Text("FORM").BE(0, 4).Text(form).Raw(before);
        if (soundFirst) {
            w.Raw(Sound()).Raw(Common());
        } else {
            w.Raw(Common()).Raw(Sound());
        }
        return w.bytes;
    }
};

void Read(const Aiff& file, YSampleBuffer& buffer) {
    BytesStream stream(file.Bytes());
    buffer.ReadAIFF(stream);
}

TEST(AiffReader, ExtendedRates) {
    // 0xC00E is the exponent field of 44100 with the sign bit set; 0x7FFF with a zero mantissa is
    // infinity. 44100.4 must come back exactly, since the 53 significant bits of a double fit the
    // 64-bit mantissa.
    const struct {
        std::vector<uint8_t> bytes;
        double want;
    } cases[] = {
        {Extended(44100), 44100.0},
        {Extended(8000), 8000.0},
        {Extended(44100.4), 44100.4},
        {std::vector<uint8_t>(10, 0), 0.0},
        {ByteWriter().BE(0xC00E, 2).BE(0xAC44000000000000ull, 8).bytes, -44100.0},
        {ByteWriter().BE(0x7FFF, 2).BE(0, 8).bytes, HUGE_VAL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtendedToDouble(c.bytes.data()), c.want);
    }
}

TEST(AiffReader, RateIsRoundedToAnInteger) {
    Aiff file;
    file.rate = Extended(44100.4);
    file.data = ByteWriter().BE(0x4000, 2).bytes;
    YSampleBuffer buffer;
    Read(file, buffer);
    EXPECT_EQ(buffer.SampleRate, 44100.0);
    EXPECT_EQ(buffer.BitsPerSample, 16);
    EXPECT_FALSE(buffer.IsFloatFormat());
    // The match is exact, so the expected value multiplies by the float reciprocal; a plain
    // division by 32767 could round differently.
    EXPECT_EQ(buffer.Channels[0][0], 16384 * (1.0f / 32767.0f));
}

TEST(AiffReader, SampleCodings) {
    // Each row holds one mono sample. Integers are scaled by the largest positive value, so 0x8000
    // gives -32768 / 32767, slightly below -1, and is not clipped. The two 8-bit rows fit (value +
    // 1) / 127: -128 becomes -1 and 0 becomes 1/127. Only sowt is little-endian: its bytes FF 7F,
    // read the other way round, would give -129 instead of 32767. Only fl32 and fl64 count as
    // float formats.
    const struct {
        const char* what;
        const char* form;
        const char* compression;
        int bits;
        std::vector<uint8_t> data;
        float want;
        bool floatFormat;
    } cases[] = {
        {"AIFF 16", "AIFF", nullptr, 16, ByteWriter().BE(0x8000, 2).bytes, -1.0000305f, false},
        {"AIFC NONE 16", "AIFC", "NONE", 16, ByteWriter().BE(0x7FFF, 2).bytes, 1.0f, false},
        {"AIFC sowt 16", "AIFC", "sowt", 16, ByteWriter().LE(0x7FFF, 2).bytes, 1.0f, false},
        {"AIFC twos 24", "AIFC", "twos", 24, ByteWriter().BE(0x800000, 3).bytes, -8388608 * (1.0f / 8388607.0f), false},
        {"signed 8", "AIFF", nullptr, 8, {0x80}, -1.0f, false},
        {"signed 8 zero", "AIFF", nullptr, 8, {0x00}, 1.0f / 127.0f, false},
        {"integer 32", "AIFF", nullptr, 32, ByteWriter().BE(0x40000000, 4).bytes, 0.5f, false},
        {"fl32", "AIFC", "fl32", 32, ByteWriter().BE(0x3E800000, 4).bytes, 0.25f, true},
        {"fl64", "AIFC", "fl64", 64, ByteWriter().BE(0x3FD0000000000000ull, 8).bytes, 0.25f, true},
        {"integer 64", "AIFF", nullptr, 64, ByteWriter().BE(0xC000000000000000ull, 8).bytes, -0.5f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Aiff file;
        file.form = c.form;
        file.compression = c.compression;
        file.bits = c.bits;
        file.data = c.data;
        YSampleBuffer buffer;
        Read(file, buffer);
        // Stops before the sample is read if nothing was decoded.
        ASSERT_EQ(buffer.Frames, 1);
        EXPECT_EQ(buffer.Channels[0][0], c.want);
        EXPECT_EQ(buffer.IsFloatFormat(), c.floatFormat);
    }
}

TEST(AiffReader, LayoutsOfChunks) {
    // Two interleaved frames, left before right: (16384, -16384) and (8192, 0).
    const std::vector<uint8_t> stereo = ByteWriter().BE(0x4000, 2).BE(0xC000, 2).BE(0x2000, 2).BE(0, 2).bytes;
    // The length says 3 but 4 bytes follow. A reader that did not skip the pad byte would look for
    // the next chunk's name one byte early.
    const std::vector<uint8_t> oddName = ByteWriter().Text("NAME").BE(3, 4).Text("abc").Zeros(1).bytes;
    const struct {
        const char* what;
        bool soundFirst;
        std::vector<uint8_t> before;
        int32_t offset;
    } cases[] = {
        {"plain", false, {}, 0},
        {"sound data before the common chunk", true, {}, 0},
        {"odd chunk with its pad byte", false, oddName, 0},
        {"sound data offset", false, {}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Aiff file;
        file.channels = 2;
        file.data = stereo;
        file.soundFirst = c.soundFirst;
        file.before = c.before;
        file.offset = c.offset;
        YSampleBuffer buffer;
        Read(file, buffer);
        ASSERT_EQ(buffer.ChannelCount, 2);
        ASSERT_EQ(buffer.Frames, 2);
        // Right of frame 0 and left of frame 1 sit next to each other in the file, so mixing up
        // channels and frames swaps them and fails. With offset 6, failing to skip the filler
        // would put zeros here.
        EXPECT_EQ(buffer.Channels[1][0], -16384 * (1.0f / 32767.0f));
        EXPECT_EQ(buffer.Channels[0][1], 8192 * (1.0f / 32767.0f));
    }
}

TEST(AiffReader, BrokenFilesGiveTheirMessages) {
    const char* readError = "Could not read the required data from stream.";
    const char* notAiff = "Invalid file contents. The stream is not an AIFF standard file.";
    const char* noSamples = "Invalid file contents. Could not load AIFF samples.";
    Aiff good;
    good.data = {0, 1};
    // Changes one copy of the good file and encodes it, so a case differs from it only in what the
    // lambda sets.
    const auto with = [&](auto change) {
        Aiff file = good;
        change(file);
        return file.Bytes();
    };
    std::vector<uint8_t> noSound = ByteWriter().Text("FORM").BE(0, 4).Text("AIFF").Raw(good.Common()).bytes;
    // A common chunk of 10 bytes is too short for the 18 that its fields take.
    std::vector<uint8_t> shortCommon =
        ByteWriter().Text("FORM").BE(0, 4).Text("AIFF").Text("COMM").BE(10, 4).Zeros(10).Raw(good.Sound()).bytes;
    // As a signed 32-bit number this length is -16; a reader that skipped by it would move
    // backwards in the stream.
    std::vector<uint8_t> negativeChunk =
        ByteWriter().Text("FORM").BE(0, 4).Text("AIFF").Text("junk").BE(0xFFFFFFF0u, 4).bytes;
    std::vector<uint8_t> claimsMore = good.Bytes();
    // The sound chunk is the last 18 bytes: name, length, offset, block size and 2 data bytes. Its
    // length goes from 10 to 0x007F000A, over 8 million bytes that the stream does not hold.
    claimsMore[claimsMore.size() - 13] = 0x7F;  // the sound chunk's length, high byte
    std::vector<uint8_t> badOffset = with([](Aiff& f) { f.offset = 0; });
    // The offset becomes 0x00400000, about 4 million, in a chunk of 10 bytes.
    badOffset[badOffset.size() - 9] = 0x40;  // the offset, third byte: beyond the chunk
    // A file that ends while a header or chunk is still wanted gives the read error, so a missing
    // sound chunk looks like a cut file. Unsupported bits are the one case with code 0.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
        int code;
    } cases[] = {
        {"empty", {}, readError, 256},
        {"RIFF", ByteWriter().Text("RIFF").BE(0, 4).Text("WAVE").bytes, notAiff, 256},
        {"other form", ByteWriter().Text("FORM").BE(0, 4).Text("8SVX").bytes, notAiff, 256},
        {"cut in the form header", ByteWriter().Text("FORM").BE(0, 2).bytes, readError, 256},
        {"no sound data", noSound, readError, 256},
        {"short common chunk", shortCommon, notAiff, 256},
        {"negative chunk length", negativeChunk, notAiff, 256},
        {"no channels", with([](Aiff& f) { f.channels = 0; }), "Invalid file contents. Invalid channel count.", 256},
        {"rate 0", with([](Aiff& f) { f.rate = Extended(0); }), "Invalid file contents. Invalid sample rate.", 256},
        {"infinite rate", with([](Aiff& f) { f.rate = ByteWriter().BE(0x7FFF, 2).BE(0, 8).bytes; }),
         "Invalid file contents. Invalid sample rate.", 256},
        {"12 bits", with([](Aiff& f) { f.bits = 12; }), "Invalid source bitrate.", 0},
        {"more sound data claimed than held", claimsMore, noSamples, 256},
        {"offset beyond the chunk", badOffset, noSamples, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BytesStream stream(c.bytes);
        YSampleBuffer buffer;
        ExpectYException([&] { buffer.ReadAIFF(stream); }, c.message, c.code);
    }
}

// Encodes a 60-byte header (4 magic, 32 zeros, four 4-byte fields, 8 zeros) and then the samples.
// The counts are written as given, whatever the number of samples, so that tests can make them
// disagree.
std::vector<uint8_t> Yaf(int32_t rate, int32_t channels, int32_t frames, float gain,
                         const std::vector<int32_t>& samples, const char* magic = "YAF1") {
    ByteWriter w;
    uint32_t gainBits;
    // Copies the float's bit pattern; a cast would turn 0.5 into the integer 0.
    std::memcpy(&gainBits, &gain, 4);
    w.Text(magic).Zeros(32).LE(static_cast<uint32_t>(rate), 4).LE(static_cast<uint32_t>(channels), 4);
    w.LE(static_cast<uint32_t>(frames), 4).LE(gainBits, 4).Zeros(8);
    for (int32_t s : samples) w.LE(static_cast<uint32_t>(s), 4);
    return w.bytes;
}

TEST(YafReader, ChannelsOneAfterTheOtherScaledByTheGain) {
    // Channel 0 holds the first two samples and channel 1 the last two. Read as interleaved,
    // Channels[0][1] would be -0.25 instead of 0.
    BytesStream stream(Yaf(32000, 2, 2, 0.5f, {2147483647, 0, -1073741824, 1073741824}));
    YSampleBuffer buffer;
    buffer.ReadYAF(stream);
    ASSERT_EQ(buffer.ChannelCount, 2);
    ASSERT_EQ(buffer.Frames, 2);
    EXPECT_EQ(buffer.SampleRate, 32000.0);
    EXPECT_EQ(buffer.Gain, 0.5f);
    EXPECT_EQ(buffer.BitsPerSample, 32);
    EXPECT_EQ(buffer.Channels[0][0], 0.5f);
    EXPECT_EQ(buffer.Channels[0][1], 0.0f);
    // -1073741824 is half of full scale, and the gain of 0.5 halves it again. The samples are
    // already scaled although buffer.Gain keeps the factor.
    EXPECT_EQ(buffer.Channels[1][0], -0.25f);
}

TEST(YafReader, BrokenFilesGiveTheirMessages) {
    const char* invalid = "Invalid file contents. Invalid YAF header.";
    // 59 bytes are one short of a header. The cut file has 5 of its 2 x 3 samples. The huge count
    // needs 2 x 0x7FFFFFFF x 4 bytes, which in 32 bits would wrap to -8, so the size has to be
    // worked out in a wider type.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"short header", std::vector<uint8_t>(59, 0), "Invalid file contents. No YAF header found."},
        {"magic", Yaf(44100, 1, 1, 1.0f, {0}, "YAF2"), invalid},
        {"no frames", Yaf(44100, 1, 0, 1.0f, {}), invalid},
        {"no channels", Yaf(44100, 0, 1, 1.0f, {0}), invalid},
        {"negative rate", Yaf(-44100, 1, 1, 1.0f, {0}), invalid},
        {"too many channels", Yaf(44100, 100000, 1, 1.0f, {0}), invalid},
        {"cut short", Yaf(44100, 2, 3, 1.0f, {1, 2, 3, 4, 5}), "Invalid file contents. Could not load samples."},
        {"huge frame count", Yaf(44100, 2, 0x7FFFFFFF, 1.0f, {1, 2}), "Invalid file contents. Could not load samples."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BytesStream stream(c.bytes);
        YSampleBuffer buffer;
        ExpectYException([&] { buffer.ReadYAF(stream); }, c.message, 256);
    }
}

}  // namespace
