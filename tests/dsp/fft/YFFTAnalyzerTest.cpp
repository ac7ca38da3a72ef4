/*
 * Drives the streaming layer that cuts a sample stream into overlapping frames, hands them and
 * their spectra to virtual hooks, and in the processor turns them back into a delayed stream. The
 * tests subclass the hooks to record what arrives. Frame size and overlap are plain fields that
 * take effect in Setup or Update, so they are set before those calls and only then are samples
 * fed. Seeded noise keeps the inputs repeatable between runs.
 */
#include "dsp/fft/YFFTAnalyzer.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

std::vector<float> Noise(int32_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

// Records every hook call: the frame's first sample and its spectrum's DC.
class RecordingAnalyzer : public YFFTAnalyzer {
public:
    std::vector<float> frames, spectra;
    // Adding both end samples makes the recorded number depend on where the frame starts and where
    // it stops.
    void OnFrame(int32_t n, const float* frame) override { frames.push_back(frame[0] + frame[n - 1]); }
    void OnSpectrum(int32_t n, float* spectrum) override { spectra.push_back(spectrum[0]); }
};

TEST(YFFTAnalyzer, OverlapTable) {
    struct Case {
        int32_t n;
        double overlap;
        int32_t samples;
    };
    // The sample count is overlap times frame size, 0.875 * 1024 = 896, held between 0 and one
    // less than the frame. A ratio of 1.0 therefore gives 1023, which still advances one sample
    // per frame, and -3.0 gives 0.
    for (const Case& c :
         {Case{1024, 0.875, 896}, Case{1024, 1.0, 1023}, Case{1024, 0.0, 0}, Case{8, 0.5, 4}, Case{16, -3.0, 0}}) {
        YFFTAnalyzer a;
        a.FrameSize = c.n;
        a.Overlap = c.overlap;
        a.Setup();
        EXPECT_EQ(a.OverlapSamples, c.samples) << c.n << " " << c.overlap;
        EXPECT_DOUBLE_EQ(a.OverlapRatio, static_cast<double>(c.samples) / c.n);
    }
}

TEST(YFFTAnalyzer, CallSizesDoNotChangeTheFrames) {
    const std::vector<float> x = Noise(5000, 1);
    RecordingAnalyzer one, whole;
    for (RecordingAnalyzer* a : {&one, &whole}) {
        a->FrameSize = 256;
        a->Overlap = 0.75;
        a->Setup();
        a->Reset();
    }
    for (int32_t i = 0; i < 5000; ++i) one.Feed(&x[i], 1);
    // These calls are as long as a frame but four hops long, so one call can complete several
    // frames. The last one carries only 5000 - 19 * 256 = 136 samples.
    for (int32_t at = 0; at < 5000; at += 256) whole.Feed(&x[at], std::min(256, 5000 - at));
    EXPECT_EQ(one.frames, whole.frames);
    EXPECT_EQ(one.spectra, whole.spectra);
    // Frames of 256 every 64 samples, the first after 256.
    EXPECT_EQ(one.frames.size(), static_cast<size_t>((5000 - 256) / 64 + 1));
}

TEST(YFFTAnalyzer, SpectrumShowsATone) {
    class Peak : public YFFTAnalyzer {
    public:
        // Starts outside the valid bins, so the final check also fails if the hook never runs.
        int32_t bin = -1;
        void OnSpectrum(int32_t n, float* s) override {
            float best = 0;
            // Bins are stored as real and imaginary pairs from index 2 on; the first two slots
            // hold DC and Nyquist, so the search skips them.
            for (int32_t k = 1; k < n / 2; ++k) {
                const float m = std::hypot(s[2 * k], s[2 * k + 1]);
                if (m > best) best = m, bin = k;
            }
        }
    } a;
    a.FrameSize = 512;
    a.Overlap = 0;
    a.Setup();
    std::vector<float> x(512);
    // Exactly 40 cycles fit in the 512 samples, which puts the peak on bin 40 rather than between
    // two bins.
    for (int32_t i = 0; i < 512; ++i) x[i] = static_cast<float>(std::sin(2 * std::numbers::pi * 40 * i / 512));
    a.Feed(x.data(), 512);
    EXPECT_EQ(a.bin, 40);
}

// Overrides no hook, so spectra pass through unchanged and the output can be compared with the
// input.
class Identity : public YFFTProcessor {};

TEST(YFFTProcessor, IdentityProcessingDelaysByTheFrameSize) {
    // Covers calls of a single sample, of a length that does not divide the frame, of exactly one
    // frame and of more than a frame.
    for (int32_t callSize : {1, 100, 512, 1000}) {
        Identity p;
        p.FrameSize = 512;
        p.Overlap = 0.5;
        p.Update();
        const std::vector<float> x = Noise(6000, 2);
        std::vector<float> y(6000);
        for (int32_t at = 0; at < 6000; at += callSize)
            p.Process(x.data() + at, y.data() + at, std::min(callSize, 6000 - at));
        for (int32_t i = 0; i < 512; ++i) ASSERT_NEAR(y[i], 0.0f, 1e-6) << i;
        for (int32_t i = 512; i < 6000; ++i) ASSERT_NEAR(y[i], x[i - 512], 1e-5) << callSize << " at " << i;
    }
}

TEST(YFFTProcessor, SteadyProcessingAllocatesNothing) {
    Identity p;
    p.FrameSize = 1024;
    p.Overlap = 0.75;
    p.Update();
    const std::vector<float> x = Noise(4096, 3);
    std::vector<float> y(4096);
    p.Process(x.data(), y.data(), 4096);
    // Counting starts after one full pass, so this covers only the steady state; the next test
    // covers the first blocks.
    lh::test::AllocationCounter counter;
    for (int i = 0; i < 4; ++i) p.Process(x.data(), y.data(), 4096);
    EXPECT_EQ(counter.Count(), 0);
}

TEST(YFFTProcessor, FirstBlocksAfterSetUpAllocateNothing) {
    constexpr int32_t kMaxBlock = 300;
    const std::vector<float> x = Noise(kMaxBlock, 4);
    std::vector<float> y(kMaxBlock);
    Identity p;
    p.FrameSize = 256;
    p.Overlap = 0.5;
    p.Update();
    YFFTAnalyzer a;  // hooks that record would allocate themselves
    a.FrameSize = 256;
    a.Overlap = 0.5;
    a.Setup();
    lh::test::AllocationCounter counter;
    // Block lengths grow from 1 past the hop of 128 and the frame of 256, so frames complete at
    // many different offsets within a call.
    for (int32_t n = 1; n <= kMaxBlock; ++n) {
        p.Process(x.data(), y.data(), n);
        a.Feed(x.data(), n);
    }
    EXPECT_EQ(counter.Count(), 0);
}

TEST(YFFTProcessor, UpdateRestartsOnlyWhenTheOverlapChanges) {
    Identity p;
    p.FrameSize = 64;
    p.Overlap = 0.5;
    p.Update();
    std::vector<float> x(10, 1.0f), y(10);
    p.Process(x.data(), y.data(), 10);
    const int32_t fill = p.InputFill;
    // 0.501 * 64 is 32.064, which truncates to 32, so the restart depends on the sample count and
    // not on the ratio.
    p.Overlap = 0.501;  // still 32 overlap samples
    p.Update();
    EXPECT_EQ(p.InputFill, fill);
    p.Overlap = 0.75;
    p.Update();
    // After a restart the input counts as already filled with the overlap, 0.75 * 64 = 48 samples,
    // leaving 16 to complete the first frame.
    EXPECT_EQ(p.InputFill, 48);
}

class Collector : public YFrameCollector {
public:
    std::vector<std::pair<int32_t, int32_t>> news;
    std::vector<float> firsts;
    void OnNewSamples(void*, int32_t first, int32_t n) override { news.emplace_back(first, n); }
    void OnFrameComplete(void*) override { firsts.push_back(Channel(1, 0)[0]); }
};

TEST(YFrameCollector, CutsGroupsIntoOverlappingFrames) {
    Collector c;
    c.Configure(8, 2, 2, 2, 3);
    std::vector<std::vector<float>> ch(4, std::vector<float>(20));
    // The value encodes its origin: 205 is sample 5 of input 2.
    for (int32_t k = 0; k < 4; ++k)
        for (int32_t i = 0; i < 20; ++i) ch[k][i] = static_cast<float>(100 * k + i);
    const float* inputs[4] = {ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data()};
    c.Feed(inputs, 7);
    const float* rest[4] = {ch[0].data() + 7, ch[1].data() + 7, ch[2].data() + 7, ch[3].data() + 7};
    // The second call finishes the first frame with one sample, completes two more with five each
    // and leaves two samples waiting.
    c.Feed(rest, 13);
    // Frames complete after 8, 13 and 18 samples; group 1 channel 0 is input 2.
    ASSERT_EQ(c.news.size(), 3u);
    // New samples are reported once per completed frame, not per call, so the range 0 to 8 spans
    // both Feed calls. Later frames keep 3 old samples in front and report 5 new ones starting at
    // index 3.
    EXPECT_EQ(c.news[0], (std::pair<int32_t, int32_t>{0, 8}));
    EXPECT_EQ(c.news[1], (std::pair<int32_t, int32_t>{3, 5}));
    EXPECT_EQ(c.firsts, (std::vector<float>{200, 205, 210}));
}

}  // namespace
