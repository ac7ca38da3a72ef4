// Real files made by sox, flac and lame (scripts/make-audio-fixtures): every
// decoded sample is compared with the source the encoder was given.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "io/audio/LoadAudioFile.h"
#include "tests/io/audio/AudioTestSupport.h"

namespace {

using lh::test::FixturePath;
using lh::test::ReadSource;

// One file to decode, the raw source it was made from, and the properties the loaded buffer must
// report.
struct FixtureCase {
    const char* file;
    const char* source;
    int channels;
    double rate;
    int bits;
    bool floatFormat;
    // A decoded sample may differ from its source by abs + rel x |source|:
    // rounding to the file's integer steps plus the readers' 1/(2^(n-1) - 1)
    // scale.
    double abs;
    // Kept apart from abs because the scale error grows with the sample: an encoder's 32768 steps
    // read back with 1/32767 make a value too large by 1/32767 of itself.
    double rel;
};

// With 8 bits, x is stored as 128x rounded and read as (value + 1) / 127. That is x + x/127 plus
// at most 1.5/127: one step of shift and half a step of rounding.
constexpr double k8Abs = 1.5 / 127, k8Rel = 1.0 / 127;
// Half a 16-bit step is about 1.53e-5 and 1/32767 about 3.05e-5; both limits sit just above.
constexpr double k16Abs = 2e-5, k16Rel = 3.1e-5;
// Half a 24-bit step is about 6e-8 and the scale error 1.2e-7; the rest leaves room for float
// rounding.
constexpr double k24Abs = 1e-7, k24Rel = 2e-7;

// Float WAV and AIFC rows allow no error at all, even through 64 bits, as a float survives
// widening to double and back. The FLAC rows report a float format with the bits of the file, and
// their small rel leaves out the 1/32767 scale error that the integer WAV and AIFF rows allow.
const FixtureCase kCases[] = {
    {"wav-u8-1ch.wav", "src-22050-1ch.f32", 1, 22050, 8, false, k8Abs, k8Rel},
    {"wav-i16-2ch.wav", "src-22050-2ch.f32", 2, 22050, 16, false, k16Abs, k16Rel},
    {"wav-i24-1ch.wav", "src-22050-1ch.f32", 1, 22050, 24, false, k24Abs, k24Rel},
    {"wavpcm-i24-1ch.wav", "src-22050-1ch.f32", 1, 22050, 24, false, k24Abs, k24Rel},
    {"wav-i32-2ch.wav", "src-22050-2ch.f32", 2, 22050, 32, false, 1e-7, 1e-7},
    {"wav-f32-1ch.wav", "src-22050-1ch.f32", 1, 22050, 32, true, 0, 0},
    {"wav-f32-2ch.wav", "src-22050-2ch.f32", 2, 22050, 32, true, 0, 0},
    {"wavext-f32-2ch.wav", "src-22050-2ch.f32", 2, 22050, 32, true, 0, 0},
    {"wav-f64-2ch.wav", "src-22050-2ch.f32", 2, 22050, 64, true, 0, 0},
    {"wav-i24-6ch.wav", "src-48000-6ch.f32", 6, 48000, 24, false, k24Abs, k24Rel},
    {"wav-f32-6ch.wav", "src-48000-6ch.f32", 6, 48000, 32, true, 0, 0},
    {"aiff-i8-1ch.aiff", "src-22050-1ch.f32", 1, 22050, 8, false, k8Abs, k8Rel},
    {"aiff-i16-2ch.aiff", "src-22050-2ch.f32", 2, 22050, 16, false, k16Abs, k16Rel},
    {"aiff-i24-1ch.aif", "src-22050-1ch.f32", 1, 22050, 24, false, k24Abs, k24Rel},
    {"aiff-i32-2ch.aiff", "src-22050-2ch.f32", 2, 22050, 32, false, 1e-7, 1e-7},
    {"aiff-i16-6ch.aiff", "src-48000-6ch.f32", 6, 48000, 16, false, k16Abs, k16Rel},
    {"aifc-i16-2ch.aifc", "src-22050-2ch.f32", 2, 22050, 16, false, k16Abs, k16Rel},
    {"aifc-f32-2ch.aifc", "src-22050-2ch.f32", 2, 22050, 32, true, 0, 0},
    {"flac-i16-2ch.flac", "src-22050-2ch.f32", 2, 22050, 16, true, k16Abs, 1e-6},
    {"flac-i24-6ch.flac", "src-48000-6ch.f32", 6, 48000, 24, true, k24Abs, 1e-6},
    {"yaf-2ch.yaf", "src-22050-2ch.f32", 2, 22050, 32, true, 1e-7, 1e-7},
};

TEST(AudioFixtures, DecodedSamplesMatchTheEncodersInput) {
    for (const FixtureCase& c : kCases) {
        SCOPED_TRACE(c.file);
        YSampleBuffer buffer;
        LoadAudioFile(buffer, YString::FromCString(FixturePath(c.file).c_str()));
        const std::vector<float> source = ReadSource(c.source);
        ASSERT_EQ(buffer.ChannelCount, c.channels);
        // The loops below index the source by the buffer's frames, so a size mismatch must end the
        // test first. That also leaves the remaining files unchecked.
        ASSERT_EQ(static_cast<size_t>(buffer.Frames) * c.channels, source.size());
        EXPECT_EQ(buffer.SampleRate, c.rate);
        EXPECT_EQ(buffer.BitsPerSample, c.bits);
        EXPECT_EQ(buffer.IsFloatFormat(), c.floatFormat);
        double worst = 0;
        for (int ch = 0; ch < c.channels; ++ch) {
            for (int f = 0; f < buffer.Frames; ++f) {
                const double want = source[static_cast<size_t>(f) * c.channels + ch];
                // Taking off the relative part here leaves one number per file to hold against
                // abs. For a 16-bit 0.5 decoded as 0.50002, 2e-5 - 1.55e-5 leaves 0.45e-5, within
                // the 2e-5 allowed.
                const double error = std::fabs(buffer.Channels[ch][f] - want) - c.rel * std::fabs(want);
                worst = std::max(worst, error);
            }
        }
        EXPECT_LE(worst, c.abs);
    }
}

// libmad has no notion of the encoder's delay, so the decoded signal is
// matched to the source at the lag where they agree best.
double BestSignalToError(const YSampleBuffer& buffer, const std::vector<float>& source, int channels) {
    const int frames = static_cast<int>(source.size()) / channels;
    // Leaves out the last 2500 source frames so that every lag compares the same number of frames.
    // The source must be longer than that: otherwise nothing is summed and the result is minus
    // infinity, which fails the caller's check.
    const int span = frames - 2500;
    double best = 0;
    for (int lag = 0; lag < 2500 && lag + span <= buffer.Frames; ++lag) {
        double signal = 0, error = 0;
        for (int ch = 0; ch < channels; ++ch) {
            for (int f = 0; f < span; ++f) {
                const double want = source[static_cast<size_t>(f) * channels + ch];
                signal += want * want;
                error += std::pow(buffer.Channels[ch][f + lag] - want, 2);
            }
        }
        // The signal sum is the same for every lag, so the best ratio belongs to the smallest
        // error. The floor keeps a perfect match from dividing by zero.
        best = std::max(best, signal / std::max(error, 1e-30));
    }
    return 10 * std::log10(best);
}

TEST(AudioFixtures, Mp3DecodesCloseToTheEncodersInput) {
    const struct {
        const char* file;
        const char* source;
        int channels;
    } cases[] = {{"mp3-1ch.mp3", "src-44100-1ch.f32", 1}, {"mp3-2ch.mp3", "src-44100-2ch.f32", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        YSampleBuffer buffer;
        LoadAudioFile(buffer, YString::FromCString(FixturePath(c.file).c_str()));
        ASSERT_EQ(buffer.ChannelCount, c.channels);
        EXPECT_EQ(buffer.SampleRate, 44100.0);
        // 20 dB is a ratio of 100: the error may hold less than a hundredth of the source's
        // energy.
        EXPECT_GT(BestSignalToError(buffer, ReadSource(c.source), c.channels), 20.0);
    }
}

TEST(AudioFixtures, Mp3ThatTurnsStereoEndsWithTwoChannels) {
    YSampleBuffer mono, stereo, joined;
    LoadAudioFile(mono, YString::FromCString(FixturePath("mp3-1ch.mp3").c_str()));
    LoadAudioFile(stereo, YString::FromCString(FixturePath("mp3-2ch.mp3").c_str()));
    LoadAudioFile(joined, YString::FromCString(FixturePath("mp3-1ch-then-2ch.mp3").c_str()));
    EXPECT_EQ(joined.ChannelCount, 2);
    // No frames may be lost or added where the channel count changes.
    EXPECT_EQ(joined.Frames, mono.Frames + stereo.Frames);
    // The mono part leaves the second channel silent.
    EXPECT_EQ(joined.Channels[1][mono.Frames / 2], 0.0f);
    // The middle of the mono part is far from the join, where MP3 frames overlap their neighbours,
    // so it must equal the mono file's own decoding exactly.
    EXPECT_EQ(joined.Channels[0][mono.Frames / 2], mono.Channels[0][mono.Frames / 2]);
}

}  // namespace
