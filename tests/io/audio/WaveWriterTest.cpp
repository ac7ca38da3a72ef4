#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/errors/YException.h"
#include "io/audio/LoadAudioFile.h"
#include "io/audio/SaveWAVFile.h"
#include "io/audio/YSampleBuffer.h"
#include "io/streams/YFileStream.h"
#include "tests/io/audio/AudioTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

using lh::test::TempFolder;

// Full-scale edges, values between PCM steps, a hot sample that must clip
// rather than wrap, and a ramp so that channel order and frame order show.
void FillSignal(YSampleBuffer& buffer, int32_t channels, int32_t frames, double rate) {
    buffer.Setup(channels, rate, frames, true);
    const float edges[] = {1.0f, -1.0f, 1.5f, -1.5f, 0.5f + 1e-6f, -1e-7f, 0.0f};
    for (int32_t c = 0; c < channels; ++c) {
        for (int32_t i = 0; i < frames; ++i) {
            buffer.GetChannel(c)[i] = i < 7 ? edges[(i + c) % 7] : float(std::sin(0.01 * i * (c + 1)) * 0.9);
        }
    }
}

struct RoundTripCase {
    WAVSampleFormat format;
    int32_t bits;
    int32_t channels;
    double rate;
};

class WaveWriterRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(WaveWriterRoundTrip, OurReaderGetsTheSamplesBack) {
    const RoundTripCase c = GetParam();
    TempFolder folder;
    const std::string path = folder.Join("out.wav");
    YSampleBuffer written;
    FillSignal(written, c.channels, 1001, c.rate);  // odd: 24-bit mono data needs a pad byte
    SaveWAVFile(written, FromSystemText(path), c.format);

    YSampleBuffer read;
    LoadAudioFile(read, FromSystemText(path));
    ASSERT_EQ(read.ChannelCount, c.channels);
    ASSERT_EQ(read.Frames, written.Frames);
    EXPECT_EQ(read.SampleRate, c.rate);
    EXPECT_EQ(read.BitsPerSample, c.bits);
    EXPECT_EQ(read.IsFloatFormat(), c.format == WAVSampleFormat::Float32);
    // Float is exact; PCM is within half a step (and the reader's float
    // scaling) after clipping to [-1, 1], full scale both ways.
    const bool isFloat = c.format == WAVSampleFormat::Float32;
    const double step = isFloat ? 0.0 : 1.0 / double((int64_t{1} << (c.bits - 1)) - 1);
    const double tolerance = isFloat ? 0.0 : step * 0.5 + 1.2e-7;
    for (int32_t ch = 0; ch < c.channels; ++ch) {
        for (int32_t i = 0; i < read.Frames; ++i) {
            const double want =
                std::clamp(double(written.GetChannel(ch)[i]), isFloat ? -2.0 : -1.0, isFloat ? 2.0 : 1.0);
            ASSERT_NEAR(read.GetChannel(ch)[i], want, tolerance) << "channel " << ch << " frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, WaveWriterRoundTrip,
                         testing::Values(RoundTripCase{WAVSampleFormat::Float32, 32, 2, 48000.0},
                                         RoundTripCase{WAVSampleFormat::Float32, 32, 6, 96000.0},
                                         RoundTripCase{WAVSampleFormat::PCM16, 16, 1, 44100.0},
                                         RoundTripCase{WAVSampleFormat::PCM24, 24, 1, 48000.0},
                                         RoundTripCase{WAVSampleFormat::PCM24, 24, 4, 22050.0}));

TEST(WaveWriter, NonFiniteFloatSamplesStayAsTheyAre) {
    // A render tool's output is evidence: a NaN must reach the file, not be
    // hidden by the writer.
    YSampleBuffer buffer;
    buffer.Setup(1, 48000.0, 3, true);
    buffer.GetChannel(0)[0] = std::numeric_limits<float>::quiet_NaN();
    buffer.GetChannel(0)[1] = std::numeric_limits<float>::infinity();
    const std::vector<uint8_t> bytes = FormWAVFile(buffer, WAVSampleFormat::Float32);
    float last[3];
    std::memcpy(last, bytes.data() + bytes.size() - 12, 12);
    EXPECT_TRUE(std::isnan(last[0]));
    EXPECT_TRUE(std::isinf(last[1]));
    EXPECT_EQ(last[2], 0.0f);
}

TEST(WaveWriter, FailedSaveLeavesNoFileAndTheOldOneIntact) {
    TempFolder folder;
    YSampleBuffer buffer;
    FillSignal(buffer, 2, 100, 48000.0);

    // A folder that does not exist: the reason and the path are named.
    const std::string missing = folder.Join("no/such/out.wav");
    try {
        SaveWAVFile(buffer, FromSystemText(missing), WAVSampleFormat::Float32);
        FAIL() << "saved into a missing folder";
    } catch (const YException& e) {
        EXPECT_NE(e.Message().FindNoCase(FromSystemText(missing), 0), -1);
    }

    // A buffer without channels fails before the old file is touched.
    const std::string path = folder.Join("keep.wav");
    SaveWAVFile(buffer, FromSystemText(path), WAVSampleFormat::PCM16);
    const std::vector<uint8_t> before = lh::test::ReadFileBytes(path);
    YSampleBuffer empty;
    empty.ChannelCount = 0;
    EXPECT_THROW(SaveWAVFile(empty, FromSystemText(path), WAVSampleFormat::Float32), YException);
    EXPECT_EQ(lh::test::ReadFileBytes(path), before);

    // Nothing but the kept file: no temporary left beside it.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        ++entries;
        EXPECT_EQ(entry.path().filename(), "keep.wav");
    }
    EXPECT_EQ(entries, 1);
}

}  // namespace
