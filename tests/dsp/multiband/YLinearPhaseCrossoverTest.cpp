/*
 * Designs band filters of linear phase, either directly from the points or from an analog
 * crossover's response, and streams impulses and noise through them to check latency, flatness and
 * independence from the block size. The crossover holds the filters, while a YBandBufferArray
 * holds the running queues of the bands. Prepare fits those queues to the current filters, so it
 * has to come before processing and again after a design that changes the transform size.
 */
#include "dsp/multiband/YLinearPhaseCrossover.h"

#include "tests/dsp/multiband/CrossoverTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Every band of the input through its band filter, in blocks of `block`.
std::vector<std::vector<double>> Bands(YLinearPhaseCrossover& xo, const std::vector<float>& x, int32_t block) {
    // New states for each call, so that runs with different block sizes all start from silence.
    YBandBufferArray states;
    states.Prepare(xo);
    const int32_t n = xo.GetBandCount();
    std::vector<std::vector<double>> bands(n, std::vector<double>(x.size()));
    std::vector<float> out(block);
    for (size_t at = 0; at < x.size(); at += block) {
        const int32_t m = static_cast<int32_t>(std::min<size_t>(block, x.size() - at));
        for (int32_t b = 0; b < n; ++b) {
            states.ProcessBand(xo, b, x.data() + at, out.data(), m);
            for (int32_t i = 0; i < m; ++i) bands[b][at + i] = out[i];
        }
    }
    return bands;
}

std::vector<float> Impulse(int32_t n, int32_t at = 0) {
    std::vector<float> x(n, 0.0f);
    x[at] = 1;
    return x;
}

// The comparison is strict, so of several equal peaks the first one wins.
int32_t PeakIndex(const std::vector<double>& h) {
    int32_t best = 0;
    for (size_t i = 0; i < h.size(); ++i)
        if (std::fabs(h[i]) > std::fabs(h[best])) best = static_cast<int32_t>(i);
    return best;
}

TEST(YLinearPhaseCrossover, KernelLengthsAndLatencies) {
    struct Case {
        double rate;
        int32_t slope;  // -1: Linear-phase
        int32_t length, latency;
    };
    // Latency is one and a half kernel lengths: for 2048, the symmetric kernel delays by 1024 and
    // the other 2048 equal half the transform. Length follows the rate (22050 Hz halves it, 96000
    // Hz doubles it) and grows with the steep slopes, so 120 dB/oct at 384 kHz reaches 8192 x 8 =
    // 65536.
    const Case cases[] = {
        {48000, -1, 2048, 3072},           {44100, -1, 2048, 3072},       {22050, -1, 1024, 1536},
        {96000, -1, 4096, 6144},           {48000, kSlope12, 2048, 3072}, {48000, kSlope48, 2048, 3072},
        {48000, kSlope72, 4096, 6144},     {48000, kSlope96, 4096, 6144}, {48000, kSlope120, 8192, 12288},
        {384000, kSlope120, 65536, 98304},
    };
    const double f[] = {200, 2000};
    for (const Case& c : cases) {
        YLinearPhaseCrossover xo;
        if (c.slope < 0) {
            EXPECT_EQ(YLinearPhaseCrossover::LinearPhaseLength(c.rate), c.length) << c.rate;
            xo.DesignLinearPhase(3, f, c.rate, c.length, false);
        } else {
            EXPECT_EQ(YLinearPhaseCrossover::AnalogLinearPhaseLength(c.slope, c.rate), c.length) << c.slope;
            YCrossoverAnalog analog;
            analog.Design(3, f, c.rate, c.slope);
            xo.DesignFromAnalog(analog, c.length);
        }
        EXPECT_EQ(xo.GetLatency(), c.latency) << c.rate << " " << c.slope;
        for (int32_t b = 0; b < 3; ++b) EXPECT_EQ(xo.GetFilter(b).GetFFTSize(), 2 * c.length) << b;
    }
}

TEST(YLinearPhaseCrossover, HybridNarrowsEachPointToItsOwnTransition) {
    const double f[] = {100, 1000, 10000};
    YLinearPhaseCrossover xo;
    // The effective length shrinks as the point rises: 600 / f[kHz] + 1 gives 601 at 1000 Hz and
    // 61 at 10000 Hz. At 100 Hz that would be 6001, so the kernel's own limit of 2048 / 2 + 1 =
    // 1025 holds instead.
    xo.DesignLinearPhase(4, f, 48000, 2048, true);
    // The last band is the inverted copy of the last point's low-pass.
    const int32_t expected[] = {1025, 601, 61, 61};
    for (int32_t b = 0; b < 4; ++b) EXPECT_EQ(xo.GetFilter(b).GetEffectiveLength(), expected[b]) << b;
}

TEST(YLinearPhaseCrossover, BandsSumToTheInputDelayedAndFlat) {
    const double f[] = {200, 2000, 8000};
    struct Case {
        const char* name;
        int32_t bands;
        int32_t slope;  // -1 Linear-phase, -2 Hybrid
    };
    const Case cases[] = {{"linear-phase 3", 3, -1},     {"linear-phase 4", 4, -1},
                          {"hybrid 3", 3, -2},           {"analog LP 24", 3, kSlope24},
                          {"analog LP 12", 4, kSlope12}, {"analog LP 120", 3, kSlope120}};
    for (const Case& c : cases) {
        YLinearPhaseCrossover xo;
        if (c.slope < 0) {
            xo.DesignLinearPhase(c.bands, f, 48000, 2048, c.slope == -2);
        } else {
            // The analog crossover ends with this block while the filters are used below, so the
            // design must leave nothing that points back into it.
            YCrossoverAnalog analog;
            analog.Design(c.bands, f, 48000, c.slope);
            xo.DesignFromAnalog(analog, YLinearPhaseCrossover::AnalogLinearPhaseLength(c.slope, 48000));
        }
        const int32_t latency = xo.GetLatency();
        // The impulse sits at sample 0, so the summed response is centred on the latency; twice
        // the latency plus 4096 samples leaves room for both of its sides.
        const auto sum = lh::test::SumOfBands(Bands(xo, Impulse(latency * 2 + 4096), 512));
        EXPECT_EQ(PeakIndex(sum), latency) << c.name;
        // Phase is linear: the response is symmetric about the latency.
        double asymmetry = 0;
        // A third of the latency is half the kernel: for 3072 the loop compares offsets 1 to 1023,
        // the reach of a 2048 kernel on either side of its centre.
        for (int32_t k = 1; k < latency / 3; ++k)
            asymmetry = std::max(asymmetry, std::fabs(sum[latency + k] - sum[latency - k]));
        EXPECT_LT(asymmetry, 1e-5) << c.name;
        EXPECT_LT(lh::test::FlatnessDb(sum, 48000), 0.05) << c.name;
    }
}

TEST(YLinearPhaseCrossover, OutputDoesNotDependOnHowTheBlockIsSplit) {
    const double f[] = {300, 3000};
    YLinearPhaseCrossover xo;
    xo.DesignLinearPhase(3, f, 48000, 512, false);
    // Half the transform, 512 here. The block sizes below are chosen around it: single samples, an
    // odd size, one sample short of it and three times it.
    const int32_t d = xo.GetFilter(0).GetFFTSize() / 2;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> x(6 * d);
    for (float& v : x) v = u(rng);
    const auto whole = Bands(xo, x, static_cast<int32_t>(x.size()));
    // The comparison is exact, so the transforms must fall on the same input positions whatever
    // the block size; a shifted one would already differ in rounding.
    for (int32_t block : {1, 17, d - 1, 3 * d}) EXPECT_EQ(Bands(xo, x, block), whole) << block;
}

TEST(YBandBufferArray, RedesignWithAnotherSizeReprimesTheStatesWithoutAReset) {
    // Analog LP from 48 to 120 dB/oct: the band filters' transform grows
    // fourfold while the states stay in use.
    const double f[] = {500};
    YCrossoverAnalog analog;
    analog.Design(2, f, 48000, kSlope48);
    YLinearPhaseCrossover xo;
    xo.DesignFromAnalog(analog, YLinearPhaseCrossover::AnalogLinearPhaseLength(kSlope48, 48000));
    YBandBufferArray states;
    states.Prepare(xo);
    std::vector<float> x(1000, 0.25f), y(1000);
    // Fills the queues with a constant 0.25, so that anything surviving the redesign would show up
    // in the sum checked at the end.
    for (int32_t b = 0; b < 2; ++b) states.ProcessBand(xo, b, x.data(), y.data(), 1000);

    analog.Design(2, f, 48000, kSlope120);
    xo.DesignFromAnalog(analog, YLinearPhaseCrossover::AnalogLinearPhaseLength(kSlope120, 48000));
    // Before the states are prepared again, a block gives silence rather
    // than reading past what the queues hold.
    states.ProcessBand(xo, 0, x.data(), y.data(), 1000);
    for (float v : y) ASSERT_EQ(v, 0.0f);

    // Prepare alone has to fit the queues to the larger transform and drop their old content; no
    // Reset is called here.
    states.Prepare(xo);
    const int32_t latency = xo.GetLatency();
    // The kernel is now 8192 long and the latency 12288, so the impulse needs that many samples,
    // plus some beyond, before its peak comes out.
    std::vector<float> impulse = Impulse(latency + 1000);
    std::vector<double> sum(impulse.size(), 0.0);
    std::vector<float> out(impulse.size());
    for (int32_t b = 0; b < 2; ++b) {
        states.ProcessBand(xo, b, impulse.data(), out.data(), static_cast<int32_t>(impulse.size()));
        for (size_t i = 0; i < out.size(); ++i) sum[i] += out[i];
    }
    EXPECT_EQ(PeakIndex(sum), latency);
    EXPECT_NEAR(sum[latency], 1.0, 0.05);
}

TEST(YBandBufferArray, PreparedStatesAllocateNothingForAnyBlock) {
    // The highest point, 9500 Hz, stays below 0.45 x 22050 = 9922.5, so the same points can be
    // designed at all three rates without limiting them first.
    const double f[] = {100, 1000, 5000, 9000, 9500};
    for (double rate : {22050.0, 48000.0, 384000.0}) {
        YCrossoverAnalog analog;
        analog.Design(6, f, rate, kSlope24);
        YLinearPhaseCrossover xo;
        xo.DesignFromAnalog(analog, YLinearPhaseCrossover::AnalogLinearPhaseLength(kSlope24, rate));
        YBandBufferArray states;
        // Buffers are sized here, before the counter starts; after this neither a single sample
        // nor 8192 at once may allocate.
        states.Prepare(xo);
        std::vector<float> x(8192, 0.5f), y(8192);
        bool finite = true;
        lh::test::AllocationCounter counter;
        for (int32_t block : {1, 100, 8192})
            for (int32_t b = 0; b < 6; ++b) {
                states.ProcessBand(xo, b, x.data(), y.data(), block);
                for (int32_t i = 0; i < block; ++i) finite = finite && std::isfinite(y[i]);
            }
        // Reset falls within the counted stretch too, so it has to clear the states in the memory
        // they already have.
        states.Reset();
        EXPECT_EQ(counter.Count(), 0) << rate;
        EXPECT_TRUE(finite) << rate;
    }
}

}  // namespace
