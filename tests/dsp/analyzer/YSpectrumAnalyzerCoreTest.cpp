/*
 * Feeds sines, noise and silence through the spectrum analyzer core and checks the magnitudes and
 * display curves that come out. The order is the same throughout: SetupFFT prepares the core,
 * ConfigureCollector fits a collector to it, FeedCollector takes samples and GetSpectrum reads one
 * curve. Averaging state lives in the collector, while the magnitudes of the last frame are read
 * from the core. The tests also require that block size does not alter the curves and that feeding
 * does not allocate.
 */
#include "dsp/analyzer/YSpectrumAnalyzerCore.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

std::vector<float> Sine(double hz, double rate, int32_t n, double amplitude = 1.0) {
    std::vector<float> v(n);
    for (int32_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate));
    return v;
}

std::vector<float> Noise(int32_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

// Fixes the averaging time and leaves the curve switches at their defaults; a test that needs
// fewer curves changes them itself.
YSpectrumCollectorSettings Settings(double overlap, bool multi, bool logarithmic) {
    YSpectrumCollectorSettings s;
    s.averagingTime = 0.3;
    s.overlap = overlap;
    s.multiResolution = multi;
    s.logarithmic = logarithmic;
    return s;
}

int32_t Loudest(const std::vector<float>& v) {
    return static_cast<int32_t>(std::max_element(v.begin(), v.end()) - v.begin());
}

TEST(YSpectrumAnalyzerCore, DecimationByRate) {
    const std::vector<std::pair<double, int32_t>> cases = {{44100, 1},  {48000, 1},  {96000, 1},
                                                           {100000, 1}, {120000, 2}, {176400, 2},
                                                           {192000, 2}, {352800, 4}, {384000, 4}};
    // The factor stays 1 up to 100 kHz and is 2 at 120 kHz, so rates slightly above 96 kHz are not
    // halved.
    for (const auto& [rate, factor] : cases) EXPECT_EQ(SpectrumDecimation(rate), factor) << rate;
}

TEST(YSpectrumAnalyzerCore, WindowLengthAndKeep) {
    struct Case {
        double timeResolution;
        int32_t length;
    };
    // Resolution 0 uses the full FFT length and 1 shortens the window to 960 samples, 20 ms at 48
    // kHz. Halfway gives 1744, well below the midpoint of 2528, so the length does not change
    // linearly.
    for (const Case& c : {Case{0, 4096}, Case{1, 960}, Case{0.5, 1744}}) {
        YSpectrumAnalyzerCore core;
        core.SetupFFT(48000, 4096, 20000, c.timeResolution);
        EXPECT_EQ(core.Window.Size, c.length) << c.timeResolution;
    }
    YSpectrumAnalyzerCore core;
    core.SetupFFT(48000, 4096, 20000, 0);
    YSpectrumCollector collector;
    // The samples kept between frames are the overlap times the FFT length: 0.75 * 4096 = 3072.
    for (const auto& [overlap, keep] : std::vector<std::pair<double, int32_t>>{{0.75, 3072}, {0, 0}, {0.875, 3584}}) {
        core.ConfigureCollector(collector, Settings(overlap, false, true));
        EXPECT_EQ(collector.KeepCount, keep) << overlap;
    }
}

TEST(YSpectrumAnalyzerCore, SineReadsHalfAtItsBinAndPeaksAtItsFrequency) {
    YSpectrumAnalyzerCore core;
    core.SetupFFT(48000, 4096, 20000, 0);
    YSpectrumCollector collector;
    core.ConfigureCollector(collector, Settings(0.75, false, true));
    // Bins are 48000 / 4096 = 11.71875 Hz apart, so 984.375 Hz falls exactly on bin 84 and the
    // reading loses nothing to an offset between bins.
    const std::vector<float> sine = Sine(984.375, 48000, 4096 * 4);
    core.FeedCollector(collector, sine.data(), static_cast<int32_t>(sine.size()));
    // The last frame's magnitudes, as logarithms.
    EXPECT_NEAR(std::exp(core.MagnitudeBuffer[84]), 0.5, 1e-3);

    std::vector<float> out(kSpectrumPoints);
    core.GetSpectrum(collector, out.data(), 0, 0);
    const int32_t top = Loudest(out);
    const float* f = core.DisplayMapping.PointFrequencies.Data();
    EXPECT_LE(f[std::max(top - 1, 0)], 984.0f);
    EXPECT_GE(f[std::min(top + 1, 1023)], 984.0f);
    EXPECT_NEAR(20 * std::log10(out[top]), -6.02, 1.0);
}

TEST(YSpectrumAnalyzerCore, MultiResolutionPeaksAtItsFrequency) {
    for (double hz : {100.0, 984.375, 8000.0}) {
        YSpectrumAnalyzerCore core;
        core.SetupFFT(48000, 2048, 20000, 0);
        YSpectrumCollector collector;
        core.ConfigureCollector(collector, Settings(0.75, true, true));
        const std::vector<float> sine = Sine(hz, 48000, 48000 * 3);
        core.FeedCollector(collector, sine.data(), static_cast<int32_t>(sine.size()));
        std::vector<float> out(kSpectrumPoints);
        core.GetSpectrum(collector, out.data(), 0, 0);
        const int32_t top = Loudest(out);
        EXPECT_NEAR(core.DisplayMapping.PointFrequencies[top], hz, hz * 0.02) << hz;
        for (float v : out) ASSERT_FALSE(std::isnan(v)) << hz;
    }
}

TEST(YSpectrumAnalyzerCore, LinearAveragingShowsNoNaN) {
    for (bool multi : {false, true}) {
        YSpectrumAnalyzerCore core;
        core.SetupFFT(48000, multi ? 2048 : 4096, 20000, 0);
        YSpectrumCollector collector;
        core.ConfigureCollector(collector, Settings(0.5, multi, false));
        std::vector<float> out(kSpectrumPoints, 1.0f);
        // Before any frame, then after one of silence.
        core.GetSpectrum(collector, out.data(), 2, 0);
        for (float v : out) ASSERT_FALSE(std::isnan(v));
        const std::vector<float> silence(8192, 0.0f);
        core.FeedCollector(collector, silence.data(), 8192);
        for (int32_t curve = 0; curve < kSpectrumCurves; ++curve) {
            core.GetSpectrum(collector, out.data(), curve, 0.5);
            for (float v : out) ASSERT_FALSE(std::isnan(v)) << curve << " " << multi;
        }
    }
}

TEST(YSpectrumAnalyzerCore, MissingCurveReadsZeros) {
    YSpectrumAnalyzerCore core;
    core.SetupFFT(48000, 4096, 20000, 0);
    YSpectrumCollector collector;
    YSpectrumCollectorSettings s = Settings(0.75, true, true);
    s.curves[1] = s.curves[2] = s.curves[3] = false;
    core.ConfigureCollector(collector, s);
    const std::vector<float> noise = Noise(16384, 1);
    core.FeedCollector(collector, noise.data(), 16384);
    std::vector<float> out(kSpectrumPoints, 1.0f);
    core.GetSpectrum(collector, out.data(), 2, 0);
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

// The curves must not depend on how the host cuts the stream, also when the
// input is decimated.
TEST(YSpectrumAnalyzerCore, BlockSizesGiveIdenticalCurves) {
    for (double rate : {48000.0, 192000.0}) {
        for (bool multi : {false, true}) {
            const std::vector<float> noise = Noise(static_cast<int32_t>(rate), 7);
            std::vector<std::vector<float>> results;
            for (int32_t block : {1, 17, 4096}) {
                YSpectrumAnalyzerCore core;
                core.SetupFFT(rate, multi ? 2048 : 4096, 20000, 0);
                YSpectrumCollector collector;
                core.ConfigureCollector(collector, Settings(0.75, multi, true));
                for (size_t at = 0; at < noise.size(); at += block) {
                    const int32_t n = static_cast<int32_t>(std::min<size_t>(block, noise.size() - at));
                    core.FeedCollector(collector, noise.data() + at, n);
                }
                std::vector<float> out(kSpectrumPoints * kSpectrumCurves);
                for (int32_t k = 0; k < kSpectrumCurves; ++k)
                    core.GetSpectrum(collector, out.data() + k * kSpectrumPoints, k, 0);
                results.push_back(out);
            }
            EXPECT_EQ(results[0], results[1]) << rate << " " << multi;
            EXPECT_EQ(results[0], results[2]) << rate << " " << multi;
        }
    }
}

TEST(YSpectrumAnalyzerCore, FeedingAllocatesNothing) {
    struct Case {
        double rate;
        int32_t fftSize;
        bool multi;
        int32_t block;
    };
    for (const Case& c : {Case{22050, 256, false, 1}, Case{48000, 4096, false, 8192}, Case{48000, 2048, true, 333},
                          Case{384000, 1 << 17, false, 8192}, Case{384000, 2048, true, 20000}}) {
        YSpectrumAnalyzerCore core;
        core.SetupFFT(c.rate, c.fftSize, 20000, 0.5);
        YSpectrumCollector collector;
        core.ConfigureCollector(collector, Settings(0.75, c.multi, true));
        const std::vector<float> noise = Noise(c.block, 3);
        lh::test::AllocationCounter counter;
        for (int32_t i = 0; i < (c.fftSize * 3) / c.block + 2; ++i)
            core.FeedCollector(collector, noise.data(), c.block);
        EXPECT_EQ(counter.Count(), 0) << c.rate << " " << c.fftSize << " " << c.block;
    }
}

TEST(YSpectrumAnalyzerCore, PeakDetectionLowersAllButPeaks) {
    YSpectrumAnalyzerCore core;
    core.SetupFFT(48000, 4096, 20000, 0);
    core.PeakDetection = 1;
    YSpectrumCollector collector;
    core.ConfigureCollector(collector, Settings(0, false, false));
    std::vector<float> sine = Sine(984.375, 48000, 4096);
    core.FeedCollector(collector, sine.data(), 4096);
    EXPECT_NEAR(core.MagnitudeBuffer[84], 0.5, 1e-3);
    EXPECT_LT(core.MagnitudeBuffer[83], 0.5 * 1e-5);
    EXPECT_LT(core.MagnitudeBuffer[500], 1e-9);
}

}  // namespace
