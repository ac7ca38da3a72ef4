/*
 * Drives the crossover through its common interface: Setup takes the settings and picks the kind
 * of split, BeginBlock feeds a level value where one is used, and the extract calls then deliver
 * one band at a time for a channel, a stereo pair or a group. The tests compare the bands' sum
 * with what each kind promises and check the reported latency and tail. They also check what
 * survives a second Setup, which depends on its reset argument. Running memory is kept inside the
 * crossover, so a comparison of two runs uses two instances set up alike.
 */
#include "dsp/multiband/YMultibandCrossover.h"

#include "tests/dsp/multiband/CrossoverTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

YCrossoverSettings Settings(int32_t type, int32_t slope, int32_t bands, double rate = 48000) {
    YCrossoverSettings s;
    s.type = type;
    s.slope = slope;
    s.bands = bands;
    // Five points serve up to six bands; with fewer bands the leading ones apply, so 3 bands split
    // at 100 and 400 Hz.
    const double points[] = {100, 400, 1500, 5000, 12000};
    std::copy(points, points + 5, s.points);
    s.sampleRate = rate;
    s.channels = 2;
    s.maxBlock = 8192;
    return s;
}

// The sum of every band of channel 1, extracted in blocks of `block`.
std::vector<float> BandSum(YMultibandCrossover& xo, const std::vector<float>& x, int32_t block) {
    std::vector<float> sum(x.size(), 0.0f), band(block);
    for (size_t at = 0; at < x.size(); at += block) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(block, x.size() - at));
        for (int32_t b = 0; b < xo.GetBandCount(); ++b) {
            xo.ExtractBand(1, b, x.data() + at, band.data(), n);
            for (int32_t i = 0; i < n; ++i) sum[at + i] += band[i];
        }
    }
    return sum;
}

TEST(YMultibandCrossover, TypeLatencyAndTailTable) {
    struct Case {
        int32_t type, slope, bands;
        double rate;
        int32_t effective, latency, tail;
    };
    // Setup may replace the requested type: the linear-phase analog kind at kSlope6B runs as plain
    // analog, and the unknown types 12 and 99 as serial. Where there is latency the tail is twice
    // as long, 3072 giving 6144, while the analog kind has a tail of 4096 and no latency. A single
    // band needs no filtering, so even the linear-phase kind then reports 0 for both.
    const Case cases[] = {
        {kCrossoverAnalog, kSlope24, 6, 48000, kCrossoverAnalog, 0, 4096},
        {kCrossoverAnalogLP, kSlope6B, 6, 48000, kCrossoverAnalog, 0, 4096},
        {kCrossoverAnalogLP, kSlope12, 3, 48000, kCrossoverAnalogLP, 3072, 6144},
        {kCrossoverAnalogLP, kSlope120, 3, 48000, kCrossoverAnalogLP, 12288, 24576},
        {kCrossoverLinearPhase, kSlope24, 4, 48000, kCrossoverLinearPhase, 3072, 6144},
        {kCrossoverLinearPhase, kSlope24, 4, 22050, kCrossoverLinearPhase, 1536, 3072},
        {kCrossoverHybrid, kSlope24, 4, 96000, kCrossoverHybrid, 6144, 12288},
        {kCrossoverLinearPhase, kSlope24, 1, 48000, kCrossoverLinearPhase, 0, 0},
        {kCrossoverParallel, kSlope24, 6, 48000, kCrossoverParallel, 0, 0},
        {12, kSlope24, 6, 48000, kCrossoverSerial, 0, 0},
        {99, kSlope24, 6, 48000, kCrossoverSerial, 0, 0},
        {kCrossoverLevel, kSlope24, 6, 48000, kCrossoverLevel, 0, 0},
        {kCrossoverMidSide, kSlope24, 6, 48000, kCrossoverMidSide, 0, 0},
        {kCrossoverSpectrum, kSlope24, 6, 22050, kCrossoverSpectrum, 1024, 2048},
    };
    for (const Case& c : cases) {
        YMultibandCrossover xo;
        xo.Setup(Settings(c.type, c.slope, c.bands, c.rate), true);
        EXPECT_EQ(xo.GetType(), c.effective) << c.type << " " << c.slope;
        EXPECT_EQ(xo.GetLatency(), c.latency) << c.type << " " << c.slope;
        EXPECT_EQ(xo.GetTail(), c.tail) << c.type << " " << c.slope;
    }
}

TEST(YMultibandCrossover, SpectralKindsSplitEachGroupTogether) {
    // Resolution 0.5 at 48 kHz: 2048-point analysis, its length the latency.
    for (int32_t type : {kCrossoverSpectrum, kCrossoverTonalTransient}) {
        YCrossoverSettings s = Settings(type, kSlope24, 3);
        s.channels = 4;  // two groups of two
        s.maxBlock = 512;
        YMultibandCrossover xo;
        xo.Setup(s, true);
        EXPECT_EQ(xo.GetLatency(), 2048) << type;
        EXPECT_EQ(xo.GetTail(), 4096) << type;
        const std::vector<float> l = lh::test::Noise<float>(512, 1), r = lh::test::Noise<float>(512, 2);
        std::vector<std::vector<float>> bands(6, std::vector<float>(512));
        // A group takes its two channels as arrays of pointers; the output pairs lie side by side,
        // band b using buffers 2b and 2b + 1.
        const float* in[2] = {l.data(), r.data()};
        bool finite = true, sound = false;
        lh::test::AllocationCounter counter;
        // Twelve blocks of 512 are 6144 samples. The first four only cover the latency of 2048, so
        // fewer blocks might yield nothing but silence and leave the check for sound without
        // meaning.
        for (int32_t block = 0; block < 12; ++block) {
            for (int32_t group = 0; group < 2; ++group) {
                for (int32_t b = 0; b < 3; ++b) {
                    float* out[2] = {bands[2 * b].data(), bands[2 * b + 1].data()};
                    xo.ExtractGroupBand(group, b, in, out, 512);
                }
            }
            for (const auto& band : bands)
                for (float v : band) finite = finite && std::isfinite(v), sound = sound || v != 0.0f;
        }
        EXPECT_EQ(counter.Count(), 0) << type;
        EXPECT_TRUE(finite) << type;
        EXPECT_TRUE(sound) << type;
    }
    // The analysis stays within 2^17 points at the top rate and resolution.
    YCrossoverSettings top = Settings(kCrossoverSpectrum, kSlope24, 3, 384000);
    top.spectralResolution = 7;
    YMultibandCrossover xo;
    xo.Setup(top, true);
    EXPECT_EQ(xo.GetLatency(), 65536);
}

TEST(YMultibandCrossover, BandsSumToWhatTheSplitPromises) {
    const std::vector<float> x = lh::test::Noise<float>(12000, 4);
    // Analog, 6 bands at 24 dB/oct: the all-pass chain of the input.
    YMultibandCrossover analog;
    analog.Setup(Settings(kCrossoverAnalog, kSlope24, 6), true);
    YMultibandCrossover reference;
    // A second instance with the same settings gives the reference, so neither run starts from
    // memory the other has left behind.
    reference.Setup(Settings(kCrossoverAnalog, kSlope24, 6), true);
    std::vector<float> allPassed(x.size());
    // The reference runs in one call and the bands in blocks of 128, so the comparison also covers
    // memory carried across block boundaries.
    reference.RunAllPass(1, x.data(), allPassed.data(), static_cast<int32_t>(x.size()));
    const std::vector<float> sum = BandSum(analog, x, 128);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(sum[i], allPassed[i], 1e-5) << i;
    // Parallel: every band the whole input.
    YMultibandCrossover parallel;
    parallel.Setup(Settings(kCrossoverParallel, kSlope24, 5), true);
    const std::vector<float> fivefold = BandSum(parallel, x, 500);
    // Compared exactly: a parallel band is a plain copy, and any gain or filtering on the way
    // would show.
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(fivefold[i], 5 * x[i]) << i;
    // Linear-phase: the input delayed by the latency, closely.
    YMultibandCrossover fir;
    fir.Setup(Settings(kCrossoverLinearPhase, kSlope24, 4), true);
    const std::vector<float> delayed = BandSum(fir, x, 333);
    double error = 0;
    // The first input sample comes out at index 3072, the latency, so the comparison starts there
    // and pairs output i with input i - 3072.
    for (size_t i = fir.GetLatency(); i < x.size(); ++i)
        error = std::max(error, double(std::fabs(delayed[i] - x[i - fir.GetLatency()])));
    EXPECT_LT(error, 0.02);
}

TEST(YMultibandCrossover, EveryChannelThatPassesUnsplitHasItsOwnAllPassMemory) {
    // Channel 1 alone, and channel 1 taking turns with a loud channel 0:
    // the same samples.
    const std::vector<float> quiet = lh::test::Noise<float>(2048, 8), loud(2048, 10.0f);
    YMultibandCrossover alone, shared;
    alone.Setup(Settings(kCrossoverAnalog, kSlope48, 6), true);
    shared.Setup(Settings(kCrossoverAnalog, kSlope48, 6), true);
    std::vector<float> expected(2048), actual(2048), other(256);
    alone.RunAllPass(1, quiet.data(), expected.data(), 2048);
    // The channels alternate every 256 samples, so channel 1 has to find its memory as it left it,
    // while the reference runs through without a break.
    for (int32_t at = 0; at < 2048; at += 256) {
        shared.RunAllPass(0, loud.data() + at, other.data(), 256);
        shared.RunAllPass(1, quiet.data() + at, actual.data() + at, 256);
    }
    for (int32_t i = 0; i < 2048; ++i) ASSERT_NEAR(actual[i], expected[i], 1e-6) << i;
}

TEST(YMultibandCrossover, LevelBandsMeetSixDecibelsDownAtTheirPointsLevel) {
    // A point at position 0.5 (632 Hz on the 20 Hz .. 20 kHz log scale)
    // lies at 40 log10(0.5) = -12.04 dB: a level value of 0.5 reaches it.
    YCrossoverSettings s = Settings(kCrossoverLevel, kSlope24, 2);
    // This is 20 x 10^1.5, the geometric middle of 20 Hz and 20 kHz, hence position log10(632.46 /
    // 20) / 3 = 0.5.
    s.points[0] = 632.4555320336759;
    YMultibandCrossover xo;
    xo.Setup(s, true);
    const std::vector<float> ones(64, 1.0f);
    std::vector<float> low(64), high(64);
    // The first value after Setup applies at once, without a ramp: the lower band is checked at
    // the first sample and the upper at the last, and both have the same gain.
    xo.BeginBlock(0.5);
    xo.ExtractBand(0, 0, ones.data(), low.data(), 64);
    xo.ExtractBand(0, 1, ones.data(), high.data(), 64);
    // The gain is 6 dB down in the strict sense, 10^(-6/20) = 0.501187, and not the 0.5 of -6.02
    // dB.
    EXPECT_NEAR(low[0], 0.501187, 1e-4);
    EXPECT_NEAR(high[63], 0.501187, 1e-4);
    // A louder value moves the signal into the upper band across the next
    // block, from the old gain at its first sample.
    xo.BeginBlock(1.0);
    xo.ExtractBand(0, 1, ones.data(), high.data(), 64);
    EXPECT_NEAR(high[0], 0.501187, 1e-4);
    EXPECT_GT(high[63], 0.99);
    // The ramp belongs to the block, not to the call: the lower band, taken after the upper one,
    // still sees the same rise from 0.5 to 1.0.
    xo.ExtractBand(0, 0, ones.data(), low.data(), 64);
    // The lower band's gate: 1.35 dB per dB (slope 0.5) beyond its 6 dB.
    const double v = 40 * std::log10(0.5 + 0.5 * 63 / 64);
    EXPECT_NEAR(low[63], std::pow(10, (1.35 * (40 * std::log10(0.5) - v) - 6) / 20), 1e-4);
}

TEST(YMultibandCrossover, StereoSplitsSumBackToLeftAndRight) {
    const std::vector<float> l = lh::test::Noise<float>(500, 5), r = lh::test::Noise<float>(500, 6);
    for (int32_t type : {kCrossoverPanorama, kCrossoverMidSide}) {
        YMultibandCrossover xo;
        xo.Setup(Settings(type, kSlope24, 4), true);
        std::vector<float> sumL(500, 0.0f), sumR(500, 0.0f), bl(500), br(500), other(500);
        for (int32_t b = 0; b < 4; ++b) {
            // Both sides go in together because the share of a band depends on the pair; each side
            // is then summed on its own and has to give back its own input.
            xo.ExtractStereoBand(b, l.data(), r.data(), bl.data(), br.data(), 500);
            for (int32_t i = 0; i < 500; ++i) sumL[i] += bl[i], sumR[i] += br[i];
        }
        for (int32_t i = 0; i < 500; ++i) {
            ASSERT_NEAR(sumL[i], l[i], 1e-5) << type << " " << i;
            ASSERT_NEAR(sumR[i], r[i], 1e-5) << type << " " << i;
        }
        // A third channel takes an even share in every band.
        xo.ExtractBand(2, 1, l.data(), other.data(), 500);
        // With four bands the even share is a quarter, so the bands of such a channel still add up
        // to its input.
        EXPECT_FLOAT_EQ(other[7], l[7] / 4);
    }
}

TEST(YMultibandCrossover, MovingAPointKeepsTheRunningStateUnlessReset) {
    for (int32_t type : {kCrossoverAnalog, kCrossoverAnalogLP}) {
        for (bool reset : {false, true}) {
            YMultibandCrossover xo;
            YCrossoverSettings s = Settings(type, kSlope48, 3);
            xo.Setup(s, true);
            // The result is not needed; the noise is only there to fill the filter memory and
            // queues before the point moves.
            BandSum(xo, lh::test::Noise<float>(8000, 1), 512);
            s.points[0] = 150;
            xo.Setup(s, reset);
            // With silence going in, whatever comes out stems from memory of the noise: ringing
            // filters in the analog case, samples still queued within the latency in the
            // linear-phase one.
            const std::vector<float> after = BandSum(xo, std::vector<float>(512, 0.0f), 512);
            double energy = 0;
            for (float v : after) energy += v * v;
            if (reset) {
                // Exactly zero is a fair demand, since cleared filters fed with zeros only
                // multiply and add zeros.
                EXPECT_EQ(energy, 0.0) << type;
            } else {
                EXPECT_GT(energy, 0.0) << type;
            }
        }
    }
}

TEST(YMultibandCrossover, ExtractionAllocatesNothingAndStaysFiniteAtEveryRate) {
    for (double rate : {22050.0, 48000.0, 384000.0}) {
        for (int32_t type :
             {kCrossoverAnalog, kCrossoverAnalogLP, kCrossoverLinearPhase, kCrossoverHybrid, kCrossoverLevel,
              kCrossoverPanorama, kCrossoverMidSide, kCrossoverParallel, kCrossoverSerial}) {
            YMultibandCrossover xo;
            YCrossoverSettings s = Settings(type, kSlope120, 6, rate);
            s.points[4] = 20000;  // above 0.45 x 22050: held below it
            xo.Setup(s, true);
            std::vector<float> x = lh::test::Noise<float>(8192, 2), y(8192);
            bool finite = true;
            lh::test::AllocationCounter counter;
            // The first value would apply as a constant; the second makes the level split ramp
            // from 0.3 to 0.7 during the extraction below.
            xo.BeginBlock(0.3);
            xo.BeginBlock(0.7);
            for (int32_t block : {1, 100, 8192})
                for (int32_t b = 0; b < 6; ++b) {
                    xo.ExtractBand(0, b, x.data(), y.data(), block);
                    for (int32_t i = 0; i < block; ++i) finite = finite && std::isfinite(y[i]);
                }
            // Called for each of the kinds, so the path for unsplit channels also has to work
            // where the split has no all-pass filters of the analog sort.
            xo.RunAllPass(1, x.data(), y.data(), 8192);
            EXPECT_EQ(counter.Count(), 0) << rate << " " << type;
            EXPECT_TRUE(finite) << rate << " " << type;
        }
    }
}

}  // namespace
