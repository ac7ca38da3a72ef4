// Sample stretching: the interpolation kernel, both resampling paths, their
// level, the caps on the new length and the reads at the channel edges.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/errors/YException.h"
#include "io/audio/AudioFileLimits.h"
#include "io/audio/YSampleBuffer.h"
#include "tests/support/AllocationCounter.h"

namespace {

// The tests resample known signals through Stretch or RenderResampled and compare the output with
// values worked out by formula. Stretch replaces a buffer's contents in place, while
// RenderResampled fills a range of an output that is already set up and returns the source
// position to continue from. FillSine gives channel 0 an amplitude of 0.25 and channel 1 one of
// 0.5, so that mixed-up channels show. It writes Frames samples per channel, so Setup has to come
// first.
void FillSine(YSampleBuffer& b, double cyclesPerFrame) {
    for (int32_t c = 0; c < b.ChannelCount; ++c)
        for (int32_t i = 0; i < b.Frames; ++i)
            b.Channels[c][i] = float((c + 1) * 0.25 * std::sin(2 * std::numbers::pi * cyclesPerFrame * i));
}

TEST(SampleStretch, KernelPassesThroughItsPoints) {
    // The kernel is not 1 at distance 0 nor 0 at the other whole distances, so even a read at an
    // exact source frame blends in its neighbours.
    const double points[][2] = {{0, 0.8314724},  {0.5, 0.6124609}, {1, 0.1586992},
                                {2, -0.1317437}, {3, 0.0943704},   {19, -0.0000056}};
    for (const auto& p : points) EXPECT_NEAR(StretchKernelValue(p[0]), p[1], 1e-6) << p[0];
    for (double d = 17; d < 19; d += 0.01) EXPECT_LT(std::fabs(StretchKernelValue(d)), 1e-4) << d;
}

// Halving a slow sine: both paths give the sine at half the length, doubled
// with keep level and unscaled without.
TEST(SampleStretch, HalvingKeepsTheWaveAndScalesOnlyWithKeepLevel) {
    for (bool highQuality : {true, false}) {
        for (bool keepLevel : {true, false}) {
            YSampleBuffer b;
            b.Setup(2, 48000, 48000, false);
            b.FileName = YString::Literal("source.wav");
            // One cycle takes 1000 frames here and 500 after halving, which is why the expected
            // sine below uses 0.002.
            FillSine(b, 0.001);
            b.Stretch(24000, highQuality, keepLevel);
            ASSERT_EQ(b.Frames, 24000);
            EXPECT_EQ(b.AllocatedFrames, 24000);
            EXPECT_FALSE(b.IsBorrowed());
            // A real stretch drops the file name, whereas the same-length call in the next test
            // keeps it.
            EXPECT_EQ(b.FileName.Length(), 0);
            const double level = keepLevel ? 2.0 : 1.0;
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t i = 100; i < 23900; i += 97) {
                    const double want = level * (c + 1) * 0.25 * std::sin(2 * std::numbers::pi * 0.002 * i);
                    ASSERT_NEAR(b.Channels[c][i], want, 2e-3 * level)
                        << "hq " << highQuality << " keep " << keepLevel << " channel " << c << " frame " << i;
                }
        }
    }
}

TEST(SampleStretch, SameLengthChangesNothingAndBadLengthsAreRefused) {
    YSampleBuffer b;
    b.Setup(1, 44100, 1000, true);
    b.FileName = YString::Literal("keep.wav");
    float* before = b.Channels[0];
    b.Stretch(1000, true, true);
    EXPECT_EQ(b.Channels[0], before);
    EXPECT_EQ(b.FileName.Length(), 8);
    // One frame above the cap, the smallest length that is too long.
    const int32_t tooLong = int32_t(kMaxAudioSamples) + 1;
    for (int32_t frames : {0, -5, tooLong}) {
        for (bool hq : {true, false}) {
            EXPECT_THROW(b.Stretch(frames, hq, false), YException) << frames;
            // A refused length must leave the buffer as it was, including its channel memory,
            // because the loop goes on using the same buffer.
            EXPECT_EQ(b.Frames, 1000);
            EXPECT_EQ(b.Channels[0], before);
        }
    }
}

// A view of outside memory has no guard samples: the cubic path must not
// read before or after it, whatever the step (asan checks the reads).
TEST(SampleStretch, CubicReadsStayInsideAGuardlessChannel) {
    for (int32_t frames : {1, 2, 3, 4, 5, 37, 1500}) {
        for (int32_t newFrames : {1, 3, 7, 2048, 3001}) {
            // The vector holds exactly the frames of the view, so a read of even one sample too
            // many leaves the allocation. It has to outlive the view that points into it.
            std::vector<float> outside(size_t(frames), 1.0f);
            float* pointers[1] = {outside.data()};
            YSampleBuffer view;
            view.AttachChannels(pointers, 1, frames, 0);
            YSampleBuffer out;
            out.Setup(1, 48000, newFrames, true);
            const double step = double(frames) / newFrames;
            RenderResampled(out, 0, newFrames, view, 0.0, step, 1.0f);
            for (int32_t i = 0; i < newFrames; ++i) {
                const double p = i * step;
                ASSERT_TRUE(std::isfinite(out.Channels[0][i]));
                // Positions from frames - 2 on give silence. With 5 frames stretched to 3 the
                // positions are 0, 1.67 and 3.33, so the last output is 0; with 1 or 2 frames
                // every output is.
                if (p >= frames - 2) {
                    ASSERT_EQ(out.Channels[0][i], 0.0f) << frames << " -> " << newFrames << " at " << i;
                }
            }
        }
    }
}

TEST(SampleStretch, RenderResampledContinuesAcrossPiecesAndAllocatesNothing) {
    YSampleBuffer source;
    source.Setup(2, 48000, 5000, false);
    FillSine(source, 0.003);
    YSampleBuffer whole, parts;
    whole.Setup(3, 48000, 3000, true);
    parts.Setup(3, 48000, 3000, true);
    double next;
    {
        lh::test::AllocationCounter counter;
        const double end = RenderResampled(whole, 0, 3000, source, 10.0, 1.25, 0.5f);
        // The position can be compared exactly because 1.25 has no rounding error in binary: 10 +
        // 3750 = 3760.
        EXPECT_EQ(end, 10.0 + 1.25 * 3000);
        next = RenderResampled(parts, 0, 1000, source, 10.0, 1.25, 0.5f);
        // The second piece starts at the returned position, 10 + 1.25 * 1000 = 1260. Starting
        // anywhere else would put a jump at output frame 1000.
        RenderResampled(parts, 1000, 2000, source, next, 1.25, 0.5f);
        EXPECT_EQ(counter.Count(), 0);
    }
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t i = 0; i < 3000; ++i) {
            ASSERT_NEAR(whole.Channels[c][i], parts.Channels[c][i], 1e-6) << c << " " << i;
            // The output has three channels and the source two, so output channel 2 repeats source
            // channel 0.
            const double want = 0.5 * ((c % 2) + 1) * 0.25 * std::sin(2 * std::numbers::pi * 0.003 * (10 + 1.25 * i));
            ASSERT_NEAR(whole.Channels[c][i], want, 1e-3) << c << " " << i;
        }
}

TEST(SampleStretch, SincStartsFromSilenceBeforeFrameZero) {
    YSampleBuffer b;
    b.Setup(1, 48000, 4000, true);
    for (int32_t i = 0; i < 4000; ++i) b.Channels[0][i] = 1.0f;
    b.Stretch(8000, true, false);
    // A constant that starts at frame 0: the first output sees half a kernel
    // of ones, and the middle the whole sum of the kernel's taps.
    double taps = 0;
    // Output frame 4000 falls on source frame 2000 exactly, so the taps lie at whole distances.
    for (int32_t m = -18; m <= 18; ++m) taps += StretchKernelValue(m);
    EXPECT_NEAR(b.Channels[0][4000], taps, 1e-5);
    double half = 0;
    // The tap at distance 0 counts in full, so this is slightly more than half of the whole sum.
    for (int32_t m = 0; m <= 18; ++m) half += StretchKernelValue(m);
    EXPECT_NEAR(b.Channels[0][0], half, 1e-5);
}

}  // namespace
