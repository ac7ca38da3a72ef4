/*
 * Checks the splitting of a stream into level bands by FFT frames, together with the two parts
 * that decide the gains. YLevelSplit turns a level in dB into the gain of one band, and YDspBlock
 * turns a run of magnitudes into a weight from 0 for steady to 1 for a jump. In mode 0 the
 * splitter sorts by level, in mode 1 by how transient the signal is. Configure comes first, then
 * Reset, then one Split call per band for each block. The output lags by one frame.
 */
#include "dsp/splitters/YFFTBandSplitter.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

std::vector<float> Noise(int32_t n, uint32_t seed, float scale) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-scale, scale);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

// In dB, the gain of the upper band is sharpness * (level - threshold) - 6, limited to 0, and the
// lower band mirrors it. At the threshold both give -6 dB, or 0.501187. At sharpness 10.1 and a
// level of -21 the upper band gets -10.1 - 6 = -16.1 dB.
TEST(YLevelSplit, GainTable) {
    struct Case {
        double sharpness, level;
        int32_t band;
        double gain;
    };
    const double threshold = -20;
    const Case cases[] = {
        {1, -20, 0, 0.501187},   {1, -20, 1, 0.501187},    {1, -40, 0, 1.0},
        {1, -40, 1, 0.0501187},  {1, 0, 0, 0.0501187},     {1, 0, 1, 1.0},
        {1, -26, 0, 1.0},        {1, -14, 1, 1.0},         {1, -14, 0, 0.251189},
        {10.1, -19.406, 1, 1.0}, {10.1, -20, 1, 0.501187}, {10.1, -21, 1, std::pow(10.0, -1.594 * 10.1 / 20)},
        {0.1, 40, 1, 1.0},       {0.1, -20, 0, 0.501187},
    };
    for (const Case& c : cases) {
        YLevelSplit split;
        split.Setup(2, &threshold, c.sharpness);
        // The tolerance is relative, so the small gains are held as tightly as those near 1.
        EXPECT_NEAR(split.Gain(c.level, c.band), c.gain, 1e-3 * c.gain)
            << c.sharpness << " " << c.level << " " << c.band;
    }
    YLevelSplit one;
    // A single band has no threshold, so a null pointer is accepted and the gain is 1 at any
    // level, however low.
    one.Setup(1, nullptr, 1);
    EXPECT_EQ(one.Gain(-300, 0), 1.0);
    YLevelSplit zero;
    zero.Setup(2, &threshold, 0);  // no division by zero
    EXPECT_TRUE(std::isfinite(zero.Gain(-20, 0)));
}

TEST(YDspBlock, CurveLimitValuesAndConfiguration) {
    EXPECT_NEAR(YDspBlock::CurveLimit(0.05), 0.003915, 2e-6);
    EXPECT_NEAR(YDspBlock::CurveLimit(0.01), 0.007646, 2e-6);
    EXPECT_NEAR(YDspBlock::CurveLimit(0.1), 0.001706, 2e-6);
    YDspBlock b;
    // At 1000 Hz the window of 0.05 s makes 50 samples. The release of 0.01 s is 10 samples, which
    // gives the coefficient exp(-1/10).
    b.Configure(0.05, 0.01, 1000);
    EXPECT_EQ(b.slowAverage.GetLength(), 50);
    EXPECT_EQ(b.fastAverage.GetLength(), 50);
    EXPECT_NEAR(b.releaseCoefficient, std::exp(-0.1), 1e-12);
    EXPECT_NEAR(b.sensitivity, 1000 / 44100.0, 1e-12);
}

TEST(YDspBlock, SteadyLevelsWeighNothingAndJumpsWeighOne) {
    YDspBlock b;
    b.Configure(0.05, 0.01, 1000);
    float w = 0;
    for (int i = 0; i < 200; ++i) w = b.Step(0.1);
    EXPECT_LT(w, 1e-6f);  // rounding of the running sum only
    // Exactly 1, not merely close: a large jump must reach the upper limit of the weight.
    EXPECT_EQ(b.Step(100.0), 1.0f);
    float later = 1;
    // 200 steps outlast the 50-sample averages, so the jump has left both of them, and the release
    // has had time to fade as well.
    for (int i = 0; i < 200; ++i) later = b.Step(0.1);
    EXPECT_LT(later, 1e-3f);
}

// Describes a stereo splitter with 512-sample frames that advance by 256. There is one threshold
// fewer than bands: three bands get -30 and -10, one band gets none.
YBandSplitSettings Settings(int32_t bands, int32_t mode) {
    YBandSplitSettings s;
    s.mode = mode;
    s.channels = 2;
    s.stride = 1;  // raised to the channel count
    s.frameSize = 512;
    s.bands = bands;
    s.sampleRate = 48000;
    s.overlap = 0.5;
    for (int32_t j = 0; j + 1 < bands; ++j) s.thresholds.Append(-30.0 + 20 * j);
    s.sharpness = 1;
    return s;
}

// Splits a stereo stream and returns the bands of the left channel.
std::vector<std::vector<float>> SplitStream(YFFTBandSplitter& splitter, const std::vector<float>& x, int32_t block) {
    const int32_t bands = splitter.Outputs;
    std::vector<std::vector<float>> out(bands, std::vector<float>(x.size()));
    // Both channels receive the same input. The right outputs overwrite one scratch block, which
    // suffices because n is at most block.
    std::vector<float> right(x.size()), dummy(block);
    for (size_t at = 0; at < x.size(); at += block) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(block, x.size() - at));
        const float* in[2] = {x.data() + at, x.data() + at};
        for (int32_t d = 0; d < bands; ++d) {
            float* o[2] = {out[d].data() + at, dummy.data()};
            // Each band is requested for the same block, in ascending order, before the stream
            // moves on.
            splitter.Split(d, in, o, n);
        }
    }
    return out;
}

TEST(YFFTBandSplitter, OneBandReproducesTheInputAfterTheFrame) {
    YFFTBandSplitter s;
    YBandSplitSettings settings = Settings(1, 0);
    s.Configure(settings);
    // Configure writes corrections back into the settings it is given, which is why they are
    // passed as a named variable.
    EXPECT_EQ(settings.stride, 2);
    s.Reset();
    const std::vector<float> x = Noise(5000, 1, 0.5f);
    const auto bands = SplitStream(s, x, 300);
    // With one band nothing is filtered out, so what remains is the pure delay of one 512-sample
    // frame: sample 512 equals input 0.
    for (int32_t i = 512; i < 5000; ++i) ASSERT_NEAR(bands[0][i], x[i - 512], 1e-5) << i;
}

TEST(YFFTBandSplitter, BandsSumBackAndSortByLevel) {
    YFFTBandSplitter s;
    YBandSplitSettings settings = Settings(2, 0);
    s.Configure(settings);
    s.Reset();
    // Quiet noise goes to band 0, loud noise to band 1.
    std::vector<float> x = Noise(8192, 2, 0.0005f);
    const std::vector<float> loud = Noise(8192, 3, 0.9f);
    x.insert(x.end(), loud.begin(), loud.end());
    const auto bands = SplitStream(s, x, 256);
    double quiet0 = 0, quiet1 = 0, loud0 = 0, loud1 = 0;
    // The sums skip 2048 samples at the start and again after the change at 8192, so start-up and
    // frames holding both levels do not count.
    for (int32_t i = 2048; i < 8192; ++i) quiet0 += bands[0][i] * bands[0][i], quiet1 += bands[1][i] * bands[1][i];
    for (int32_t i = 10240; i < 16384; ++i) loud0 += bands[0][i] * bands[0][i], loud1 += bands[1][i] * bands[1][i];
    EXPECT_GT(quiet0, 100 * quiet1);
    EXPECT_GT(loud1, 100 * loud0);
}

TEST(YFFTBandSplitter, TonalTransientSendsClicksUpAndToneDown) {
    YFFTBandSplitter s;
    YBandSplitSettings settings = Settings(2, 1);
    settings.thresholds[0] = -20;  // weight 0.1
    // Reconsiders the weights more steeply than the default of 1, to separate tone and click
    // clearly.
    settings.sharpness = 4;
    s.Configure(settings);
    ASSERT_EQ(s.detectors.GetCount(), 2);
    // One detector per bin over half the 512-sample frame, kept separately for each of the two
    // channels.
    EXPECT_EQ(s.detectors[0].GetCount(), 256);
    s.Reset();
    // The tone of 750 Hz is exactly bin 8 of a 512-sample frame at 48 kHz (93.75 Hz per bin).
    std::vector<float> x(48000);
    for (int32_t i = 0; i < 48000; ++i)
        x[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 750 * i / 48000.0));
    for (int32_t i = 30000; i < 30008; ++i) x[i] += 0.9f;  // a click
    const auto bands = SplitStream(s, x, 512);
    double tone0 = 0, tone1 = 0, click1 = 0;
    for (int32_t i = 20000; i < 28000; ++i) tone0 += bands[0][i] * bands[0][i], tone1 += bands[1][i] * bands[1][i];
    // The range reaches well past the click's input position because the output comes 512 samples
    // later.
    for (int32_t i = 30000; i < 31500; ++i) click1 += bands[1][i] * bands[1][i];
    EXPECT_GT(tone0, 1000 * tone1);
    // tone1 was summed over 8000 samples and click1 over 1500, so the tone's energy is scaled to
    // the shorter span before comparing.
    EXPECT_GT(click1, 100 * tone1 * 1500 / 8000);
}

// A splitter retuned where it runs (a crossover point moved) keeps its
// running frames: configured again with the same settings between two
// blocks, it goes on exactly as one left alone, in both modes.
TEST(YFFTBandSplitter, ConfiguringAgainKeepsTheRunningFrames) {
    for (int32_t mode : {0, 1}) {
        YFFTBandSplitter kept, retuned;
        for (YFFTBandSplitter* s : {&kept, &retuned}) {
            YBandSplitSettings settings = Settings(3, mode);
            s->Configure(settings);
            s->Reset();
        }
        const std::vector<float> x = Noise(6144, 5, 0.5f);
        // The cut at 3000 is no multiple of the 256-sample advance, so a partly filled frame is
        // pending when the settings are applied again.
        const std::vector<float> head(x.begin(), x.begin() + 3000), tail(x.begin() + 3000, x.end());
        SplitStream(kept, head, 300);
        SplitStream(retuned, head, 300);
        YBandSplitSettings again = Settings(3, mode);
        // Deliberately without a Reset, which would drop the running frames.
        retuned.Configure(again);
        const auto expected = SplitStream(kept, tail, 300);
        const auto got = SplitStream(retuned, tail, 300);
        for (int32_t band = 0; band < 3; ++band) {
            EXPECT_EQ(got[band], expected[band]) << "mode " << mode << ", band " << band;
        }
    }
}

TEST(YFFTBandSplitter, TinyFramesLeaveNoDetectors) {
    YFFTBandSplitter s;
    YBandSplitSettings settings = Settings(2, 1);
    // Half of a one-sample frame is 0 bins. The list for each channel must still exist, only
    // empty.
    settings.frameSize = 1;
    s.Configure(settings);
    ASSERT_EQ(s.detectors.GetCount(), 2);
    EXPECT_EQ(s.detectors[0].GetCount(), 0);
}

TEST(YFFTBandSplitter, SteadySplittingAllocatesNothing) {
    YFFTBandSplitter s;
    YBandSplitSettings settings = Settings(3, 1);
    s.Configure(settings);
    s.Reset();
    const std::vector<float> x = Noise(4096, 4, 0.5f);
    // A first pass before counting, so that only the steady state is measured. The output buffers
    // are also made before the counter starts.
    SplitStream(s, x, 512);
    std::vector<float> o0(512), o1(512);
    lh::test::AllocationCounter counter;
    for (int32_t at = 0; at + 512 <= 4096; at += 512) {
        const float* in[2] = {x.data() + at, x.data() + at};
        for (int32_t d = 0; d < 3; ++d) {
            float* o[2] = {o0.data(), o1.data()};
            s.Split(d, in, o, 512);
        }
    }
    EXPECT_EQ(counter.Count(), 0);
}

// Splits x in blocks of every size from 1 up, for both channels and all bands.
// The right channel's outputs go to `right` (maxBlock values).
void SplitEverySize(YFFTBandSplitter& s, const std::vector<float>& x, int32_t maxBlock,
                    std::vector<std::vector<float>>& out, std::vector<float>& right) {
    size_t at = 0;
    for (int32_t n = 1; n <= maxBlock; ++n)
        for (int repeat = 0; repeat < 2; ++repeat) {  // the first block of a size, then a later one
            // Ends early when x runs out. Two blocks of each size up to maxBlock take maxBlock *
            // (maxBlock + 1) samples.
            if (at + n > x.size()) return;
            const float* in[2] = {x.data() + at, x.data() + at};
            for (int32_t d = 0; d < s.Outputs; ++d) {
                float* o[2] = {out[d].data() + at, right.data()};
                s.Split(d, in, o, n);
            }
            at += n;
        }
}

TEST(YFFTBandSplitter, NoBlockUpToTheMaximumAllocatesAndTheSplitIgnoresTheBlocking) {
    constexpr int32_t kMax = 300;
    for (int32_t mode : {0, 1}) {
        YFFTBandSplitter s, reference;
        YBandSplitSettings settings = Settings(3, mode);
        settings.maxBlockSize = kMax;
        settings.smoothingWidth = 3;
        s.Configure(settings);
        reference.Configure(settings);
        s.Reset();
        reference.Reset();
        // Exactly the 90300 samples that two blocks of each size from 1 to 300 use up, so every
        // size does run.
        const std::vector<float> x = Noise(kMax * (kMax + 1), 5, 0.5f);
        std::vector<std::vector<float>> out(3, std::vector<float>(x.size()));
        std::vector<float> right(kMax);
        {
            // The inner scope ends the count before SplitStream makes its own vectors.
            lh::test::AllocationCounter counter;
            SplitEverySize(s, x, kMax, out, right);
            EXPECT_EQ(counter.Count(), 0) << mode;
        }
        const auto expected = SplitStream(reference, x, 256);
        // Exact equality: where the blocks are cut must not affect even the rounding.
        for (int32_t d = 0; d < 3; ++d)
            for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(out[d][i], expected[d][i]) << mode << " band " << d;
        // A reset, and a new design with the same sizes, then again.
        settings.thresholds[0] = -50;
        // Configure stays outside the count; the resets and splits after it may not allocate.
        s.Configure(settings);
        lh::test::AllocationCounter counter;
        s.Reset();
        SplitEverySize(s, x, kMax, out, right);
        s.Reset();
        SplitEverySize(s, x, kMax, out, right);
        EXPECT_EQ(counter.Count(), 0) << mode;
    }
}

TEST(YFFTBandSplitter, ABlockAboveTheMaximumLeavesTheRestAndAllocatesNothing) {
    YFFTBandSplitter s;
    YBandSplitSettings settings = Settings(2, 0);
    settings.maxBlockSize = 64;
    s.Configure(settings);
    s.Reset();
    const std::vector<float> x = Noise(100, 6, 0.5f);
    // 7 marks samples that were not written.
    std::vector<float> o0(100, 7.0f), o1(100, 7.0f);
    const float* in[2] = {x.data(), x.data()};
    float* o[2] = {o0.data(), o1.data()};
    lh::test::AllocationCounter counter;
    // Only the first 64 of the 100 samples are processed; the remainder of both outputs must keep
    // its marks.
    s.Split(0, in, o, 100);
    s.Split(1, in, o, 100);
    EXPECT_EQ(counter.Count(), 0);
    for (int32_t i = 0; i < 64; ++i) ASSERT_EQ(o0[i], 0.0f) << i;  // the frame's delay
    for (int32_t i = 64; i < 100; ++i) ASSERT_EQ(o0[i], 7.0f) << i;
}

}  // namespace
