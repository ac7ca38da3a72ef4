/*
 * Drives the pitch detector directly, through its frame set-up and autocorrelation, and through an
 * analyzer that cuts a fed stream into overlapping frames. Bin range and smoothing are derived
 * values, so a changed frequency limit or smoothness takes effect through the matching update
 * call. Pitch holds the latest result in Hz, or -1 when there is none.
 */
#include "dsp/pitch/YPitchDetector.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRate = 44100;

// A tone with ten harmonics of falling level, starting at sample `offset`.
std::vector<float> Tone(double f, int32_t n, int32_t offset = 0) {
    std::vector<float> x(n);
    for (int32_t i = 0; i < n; ++i)
        for (int h = 1; h <= 10; ++h)
            x[i] += static_cast<float>(0.3 / h * std::sin(2 * kPi * f * h * (i + offset) / kRate));
    return x;
}

// Whatever Setup derives values from must be in place before this call; the stabilisation test
// sets its time first for that reason.
void Configure(YPitchAnalyzer& a, int32_t n, double overlap) {
    a.FrameSize = n;
    a.Overlap = overlap;
    a.Detector.SampleRate = kRate;
    a.Setup();
}

TEST(YPitchDetector, FrameSetUpTable) {
    YPitchDetector d;
    // The bin width is 44100 / 4096, and the hop is 4096 - 3584 = 512 samples, an eighth of a
    // frame, hence the phase advance of 2 pi / 8.
    d.SetupFrame(0.875, kRate, 4096);
    EXPECT_NEAR(d.BinWidth, 10.7666, 1e-4);
    EXPECT_EQ(d.OverlapSamples, 3584);
    EXPECT_NEAR(d.PhaseAdvance, 2 * kPi / 8, 1e-12);
    EXPECT_EQ(d.MinBin, 1);
    EXPECT_EQ(d.MaxBin, 93);
    EXPECT_EQ(d.Pitch, -1.0);
    // Both limits lie above half the sample rate, 22050 Hz, so both bins are held to the last one
    // below it, 4096 / 2 - 1 = 2047.
    d.MinFrequency = 30000;
    d.MaxFrequency = 40000;
    d.UpdateBinRange();
    EXPECT_EQ(d.MinBin, 2047);
    EXPECT_EQ(d.MaxBin, 2047);
}

TEST(YPitchDetector, SmoothingLimitFollowsTheHop) {
    YPitchDetector d;
    d.Smoothness = 0;
    d.SetupFrame(0.75, 48000, 4096);
    EXPECT_TRUE(d.SmoothingEnabled);
    EXPECT_NEAR(d.SmoothingLimit, 1024 * 0.01 / 48000, 1e-12);
    d.Smoothness = 1;
    d.UpdateSmoothing();
    EXPECT_FALSE(d.SmoothingEnabled);
}

TEST(YPitchDetector, PhaseVocoderFindsTheTrueFrequency) {
    for (double offset : {0.0, 0.25, -0.3}) {
        YPitchAnalyzer a;
        Configure(a, 1024, 0.5);
        a.Detector.MaxFrequency = 20000;  // no autocorrelation
        a.Detector.UpdateBinRange();
        const int32_t k = 40;
        // Bin 40 is centred on 40 * 44100 / 1024 = 1722.66 Hz, and an offset of 0.25 moves the
        // tone 10.77 Hz away. Over the hop of 512 samples that adds pi / 4 of phase, within the
        // half turn either way that a phase difference can tell apart.
        const double f = (k + offset) * kRate / 1024;
        std::vector<float> x(2048);
        for (int32_t i = 0; i < 2048; ++i) x[i] = static_cast<float>(std::sin(2 * kPi * f * i / kRate));
        a.Feed(x.data(), 2048);  // three frames
        EXPECT_NEAR(a.Detector.BinFrequencies[k], f, 1e-3 * kRate / 1024) << offset;
    }
}

class PitchModes : public testing::TestWithParam<int32_t> {};

TEST_P(PitchModes, FindsTheFundamentalOfAHarmonicTone) {
    for (double f : {110.0, 220.0, 329.6}) {
        YPitchAnalyzer a;
        Configure(a, 4096, 0.5);
        a.Detector.DetectionMode = GetParam();
        a.Detector.HarmonicCount = 8;
        a.Detector.UpdateBinRange();
        const std::vector<float> x = Tone(f, 4096 * 4);
        a.Feed(x.data(), static_cast<int32_t>(x.size()));
        // One percent of 110 Hz is 1.1 Hz, about a tenth of the 10.77 Hz bin width, so naming the
        // nearest bin is not enough.
        EXPECT_NEAR(a.Detector.Pitch, f, 0.01 * f) << "mode " << GetParam() << " f " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PitchModes, testing::Values(0, 1, 2));

TEST(YPitchDetector, UnknownModeAndSilenceReportNothing) {
    for (int32_t mode : {3, -1}) {
        YPitchAnalyzer a;
        Configure(a, 2048, 0.5);
        a.Detector.DetectionMode = mode;
        const std::vector<float> x = Tone(220, 8192);
        a.Feed(x.data(), 8192);
        EXPECT_EQ(a.Detector.Pitch, -1.0) << mode;
    }
    YPitchAnalyzer quiet;
    Configure(quiet, 2048, 0.5);
    std::vector<float> zeros(8192, 0.0f);
    quiet.Feed(zeros.data(), 8192);
    EXPECT_EQ(quiet.Detector.Pitch, -1.0);
}

TEST(YPitchDetector, AutocorrelationEdgeCases) {
    YPitchDetector d;
    YFFT fft;
    int32_t hint = 7;
    std::vector<float> zeros(512, 0.0f);
    EXPECT_EQ(d.Autocorrelate(512, zeros.data(), hint, fft), -1);
    // The hint is an output as well: the 7 passed in is replaced even when no period is found.
    EXPECT_EQ(hint, -1);
    std::vector<float> ones(512, 1.0f);  // never turns negative
    // With no negative stretch to end the peak around lag 0, the result is the last lag, 512 - 1.
    EXPECT_EQ(d.Autocorrelate(512, ones.data(), hint, fft), 511);
    EXPECT_EQ(hint, 1);
    std::vector<float> sine(1024);
    for (int32_t i = 0; i < 1024; ++i) sine[i] = static_cast<float>(std::sin(2 * kPi * i / 64));
    // A period of 64 samples fits 1024 / 64 = 16 times into the frame, which is the hint.
    EXPECT_EQ(d.Autocorrelate(1024, sine.data(), hint, fft), 64);
    EXPECT_EQ(hint, 16);
}

TEST(YPitchDetector, StabilisationWaitsBeforeAcceptingAJump) {
    YPitchAnalyzer a;
    // Without overlap the hop equals the frame, so this time is exactly three hops.
    a.Detector.StabilizationTime = 3 * 2048 / kRate;  // three frames
    Configure(a, 2048, 0);
    EXPECT_EQ(a.Detector.StabilizationFrames, 3);
    a.Detector.DetectionMode = 2;
    a.Detector.UpdateBinRange();
    int32_t t = 0;
    auto feed = [&](double f, int frames) {
        for (int i = 0; i < frames; ++i, t += 2048) {
            // The running offset t keeps the phase continuous from one frame of a tone to the
            // next.
            const std::vector<float> x = Tone(f, 2048, t);
            a.Feed(x.data(), 2048);
        }
    };
    feed(220, 12);
    ASSERT_NEAR(a.Detector.Pitch, 220, 3);
    // Two frames are one short of the three required, so the old pitch must hold; the six that
    // follow outlast the wait.
    feed(440, 2);
    EXPECT_NEAR(a.Detector.Pitch, 220, 3);
    feed(440, 6);
    EXPECT_NEAR(a.Detector.Pitch, 440, 5);
}

TEST(YPitchDetector, SteadyAnalysisAllocatesNothing) {
    YPitchAnalyzer a;
    Configure(a, 2048, 0.75);
    a.Detector.HarmonicCount = 8;
    const std::vector<float> x = Tone(196, 16384);
    a.Feed(x.data(), 4096);
    lh::test::AllocationCounter counter;
    a.Feed(x.data() + 4096, 12288);
    EXPECT_EQ(counter.Count(), 0);
}

TEST(YPitchDetector, FirstFramesAfterSetUpAndResetAllocateNothing) {
    constexpr int32_t kMaxBlock = 300;
    // Blocks of 1 to 300 samples use 300 * 301 / 2 = 45150 samples per pass, half of what is made
    // here.
    const std::vector<float> x = Tone(196, kMaxBlock * (kMaxBlock + 1));
    for (int32_t frame : {256, 2048}) {
        YPitchAnalyzer a;
        Configure(a, frame, 0.5);
        lh::test::AllocationCounter counter;
        for (int pass = 0; pass < 2; ++pass) {
            size_t at = 0;
            for (int32_t n = 1; n <= kMaxBlock; at += n, ++n) a.Feed(x.data() + at, n);
            a.Reset();
        }
        EXPECT_EQ(counter.Count(), 0) << frame;
        // Reset has also run after the last pass, so this check relies on Reset leaving Pitch as
        // it was.
        EXPECT_GT(a.Detector.Pitch, 0) << frame;  // the frames were analysed
    }
}

TEST(YPitchDetector, PreparedAutocorrelationAllocatesNothingAndMatchesTheUnprepared) {
    std::vector<float> sine(1024);
    for (int32_t i = 0; i < 1024; ++i) sine[i] = static_cast<float>(std::sin(2 * kPi * i / 64) + 0.1 * i / 1024);
    YPitchDetector lazy, prepared;
    YFFT lazyFFT, preparedFFT;
    int32_t lazyHint = 0, hint = 0;
    const int32_t expected = lazy.Autocorrelate(1024, sine.data(), lazyHint, lazyFFT);
    prepared.PrepareAutocorrelation(1024, preparedFFT);
    lh::test::AllocationCounter counter;
    EXPECT_EQ(prepared.Autocorrelate(1024, sine.data(), hint, preparedFFT), expected);
    // Both calls at 1000 run under the counter, so the lazy detector too must manage with the
    // storage from its 1024-sample call.
    EXPECT_EQ(prepared.Autocorrelate(1000, sine.data(), hint, preparedFFT),
              lazy.Autocorrelate(1000, sine.data(), lazyHint, lazyFFT));
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_EQ(hint, lazyHint);
}

}  // namespace
