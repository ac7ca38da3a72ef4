/*
 * Feeds impulses and noise through designed crossovers and compares the sum of the bands with what
 * the slope promises: the input itself for first order, a flat magnitude for second order, the
 * all-pass chain for the steeper ones. The crossover holds the coefficients and a YBandMatrix
 * holds the running filter memory, so one design can be run repeatedly from silence by passing a
 * new matrix. References come from a plain per-sample section or from the crossover's own all-pass
 * path. The remaining tests cover the matrix's storage, extraction without allocation, and the
 * limiting of points that has to precede a design at low sample rates.
 */
#include "dsp/multiband/YCrossoverAnalog.h"

#include "dsp/filters/YBiquadDesign.h"
#include "tests/dsp/multiband/CrossoverTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kRate = 48000;

std::vector<double> Impulse(int32_t n) {
    std::vector<double> x(n, 0.0);
    x[0] = 1;
    return x;
}

// Every band of the input, extracted in order in blocks of `block`, in the
// run's sample type.
template <typename Sample>
std::vector<std::vector<double>> Bands(YCrossoverAnalog& xo, const std::vector<double>& x, int32_t block) {
    // The filter memory lives in this local matrix, so each call starts from silence and the same
    // crossover can be compared at several block sizes.
    YBandMatrix matrix;
    const int32_t n = xo.GetBandCount();
    std::vector<std::vector<double>> bands(n, std::vector<double>(x.size()));
    std::vector<Sample> in(block), out(block);
    for (size_t at = 0; at < x.size(); at += block) {
        // The last block may be short: 5000 samples in blocks of 37 give 135 full blocks and a
        // rest of 5.
        const int32_t m = static_cast<int32_t>(std::min<size_t>(block, x.size() - at));
        for (int32_t i = 0; i < m; ++i) in[i] = static_cast<Sample>(x[at + i]);
        // All bands of a block are taken, from 0 up, before the input moves on, so each band's
        // memory sees the signal without gaps.
        for (int32_t b = 0; b < n; ++b) {
            xo.ProcessBand(matrix, b, in.data(), out.data(), m);
            for (int32_t i = 0; i < m; ++i) bands[b][at + i] = out[i];
        }
    }
    return bands;
}

std::vector<double> AllPassed(YCrossoverAnalog& xo, const std::vector<double>& x) {
    YBandMatrix matrix;
    // The all-pass path runs in float even when the bands ran in double, so the tolerance of a
    // comparison has to cover float rounding.
    std::vector<float> in(x.begin(), x.end()), out(x.size());
    xo.RunAllPass(matrix, 1, in.data(), out.data(), static_cast<int32_t>(x.size()));
    return {out.begin(), out.end()};
}

// One section run sample by sample from its designed coefficients.
std::vector<double> RunSection(const YBiquad& s, const std::vector<double>& x) {
    const double* c = s.coefficients;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        // Coefficients 1 and 3 weigh past outputs, 2 and 4 past inputs. The feedback terms are
        // added, so their sign is already in the stored values.
        y[i] = c[0] * x[i] + c[1] * y1 + c[2] * x1 + c[3] * y2 + c[4] * x2;
        // The older values move first; the other way round both delays would end up holding the
        // current sample.
        x2 = x1, x1 = x[i], y2 = y1, y1 = y[i];
    }
    return y;
}

// Largest absolute difference per sample. The length comes from a, so b must hold at least as many
// samples.
double MaxDistance(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0;
    for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

template <typename Sample>
class CrossoverRun : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
// Each typed test runs once in float and once in double, so its tolerance has to hold for float.
TYPED_TEST_SUITE(CrossoverRun, SampleTypes);

TYPED_TEST(CrossoverRun, TwoLinkwitzRileyBandsSumToOneSecondOrderAllPass) {
    const double f = 1000;
    YCrossoverAnalog xo;
    xo.Design(2, &f, kRate, kSlope24);
    const std::vector<double> x = Impulse(4096);
    const auto sum = lh::test::SumOfBands(Bands<TypeParam>(xo, x, 4096));
    YBiquad ap;
    // Each band is a Butterworth section applied twice. With s normalised to the point, the sum is
    // (1 + s^4) / (s^2 + 1.414s + 1)^2, and since 1 + s^4 factors into (s^2 + 1.414s + 1)(s^2 -
    // 1.414s + 1), one second-order all-pass with Q 0.7071 remains.
    ap.Design(lh::dsp::kAllPass, 0, f, kRate, 0.7071067812);
    EXPECT_LT(MaxDistance(sum, RunSection(ap, x)), 1e-6);
}

// First-order halves add up exactly: 1/(1+s) + s/(1+s) = 1. No phase shift is left over, so the
// bands are compared with the input itself and not with an all-pass.
TYPED_TEST(CrossoverRun, FirstOrderBandsSumToTheInput) {
    const double f[] = {300, 3000};
    for (int32_t slope : {kSlope6A, kSlope6B}) {
        YCrossoverAnalog xo;
        xo.Design(3, f, kRate, slope);
        const std::vector<double> x = lh::test::Noise<double>(3000, 7);
        const auto bands = Bands<TypeParam>(xo, x, 256);
        EXPECT_LT(MaxDistance(lh::test::SumOfBands(bands), x), 1e-6) << slope;
        // The top band is the input through both high-passes.
        const auto top = RunSection(xo.GetHighPass(1).Sections[0], RunSection(xo.GetHighPass(0).Sections[0], x));
        EXPECT_LT(MaxDistance(bands[2], top), 1e-6) << slope;
    }
}

TYPED_TEST(CrossoverRun, SteepBandsSumToTheAllPassChainWhateverTheBlock) {
    // Linkwitz-Riley bands telescope to AP_0 .. AP_(n-2): the same signal
    // the crossover gives a path that bypasses the split.
    const double f[] = {80, 250, 800, 2500, 8000};
    const std::vector<double> x = lh::test::Noise<double>(5000, 3);
    // Counting up works because the slope constants are consecutive integers from kSlope24 to
    // kSlope120.
    for (int32_t slope = kSlope24; slope <= kSlope120; ++slope) {
        for (int32_t bands : {2, 4, 6}) {
            YCrossoverAnalog xo;
            // A design with n bands uses the first n - 1 points: 2 bands split at 80 Hz, 4 at 80,
            // 250 and 800 Hz.
            xo.Design(bands, f, kRate, slope);
            for (int32_t block : {1, 37, 5000}) {
                EXPECT_LT(MaxDistance(lh::test::SumOfBands(Bands<TypeParam>(xo, x, block)), AllPassed(xo, x)), 1e-5)
                    << "slope " << slope << " bands " << bands << " block " << block;
            }
        }
    }
}

// At second order the two halves are 180 degrees apart at the point, so a plain sum (1 + s^2)/(1 +
// s)^2 would cancel there. With the upper band negated it becomes (1 - s^2)/(1 + s)^2 = (1 - s)/(1
// + s), an all-pass of flat magnitude.
TEST(YCrossoverAnalog, SecondOrderBandsSumFlatWithOddBandsNegated) {
    const double f[] = {200, 2000, 8000};
    for (int32_t bands : {2, 3, 4}) {
        YCrossoverAnalog xo;
        xo.Design(bands, f, kRate, kSlope12);
        // 32768 samples are about 0.68 s at 48 kHz, long enough for the ringing of the 200 Hz
        // point to die away before the spectrum is measured.
        const auto split = Bands<double>(xo, Impulse(1 << 15), 1 << 15);
        EXPECT_LT(lh::test::FlatnessDb(lh::test::SumOfBands(split), kRate), 0.05) << bands;
        // Band 1 comes out negated: its high-pass impulse starts below 0.
        if (bands == 2) {
            EXPECT_LT(split[1][0], 0.0);
        }
    }
}

// Each half is a Butterworth filter applied twice, 3.01 dB down per pass at its point, so the band
// has gain 0.5 there: 20 log10(0.5) = -6.02 dB.
TEST(YCrossoverAnalog, LinkwitzRileyBandsAreSixDecibelsDownAtTheirPoint) {
    const double f[] = {300, 3000};
    for (int32_t slope = kSlope24; slope <= kSlope120; ++slope) {
        YCrossoverAnalog xo;
        xo.Design(3, f, kRate, slope);
        const auto bands = Bands<double>(xo, Impulse(1 << 15), 1 << 15);
        EXPECT_NEAR(lh::test::MagnitudeDb(bands[0], 300, kRate), -6.02, 0.02) << slope;
        // The middle band also carries the low-pass of the 3000 Hz point, whose loss a decade
        // below is tiny: at 24 dB/oct about 1 / (1 + 0.1^4), under 0.001 dB.
        EXPECT_NEAR(lh::test::MagnitudeDb(bands[1], 300, kRate), -6.02, 0.05) << slope;
        EXPECT_NEAR(lh::test::MagnitudeDb(bands[2], 3000, kRate), -6.02, 0.02) << slope;
    }
}

TEST(YCrossoverAnalog, ResponseLeavesOutTheAllPassSource) {
    // Band 2 of three: in processing HP_1 twice after AP_0; the response
    // has HP_1 twice only.
    const double f[] = {300, 3000};
    YCrossoverAnalog xo;
    xo.Design(3, f, kRate, kSlope24);
    std::vector<double> h = Impulse(2048);
    YBandMatrix matrix;
    // Input and output are the same buffer, so the response has to be computable in place.
    xo.ComputeBandResponse(matrix, 2, h.data(), h.data(), 2048);
    const YBiquad& hp = xo.GetHighPass(1).Sections[0];
    EXPECT_LT(MaxDistance(h, RunSection(hp, RunSection(hp, Impulse(2048)))), 1e-9);
}

TEST(YBandMatrix, SixBandsFitInsideSevenGoToTheHeapAndBack) {
    struct Case {
        int32_t bands, slots, capacity;
        bool inlineTable;
    };
    // The slot count is 4 x bands^2: 4 x 36 = 144, 4 x 49 = 196, 4 x 4 = 16. One matrix goes
    // through the rows in order, so the third row checks the way back from the heap.
    const Case cases[] = {{6, 144, 144, true}, {7, 196, 256, false}, {6, 144, 144, true}, {2, 16, 16, true}};
    YBandMatrix matrix;
    for (const Case& c : cases) {
        matrix.SetBandCount(c.bands);
        EXPECT_EQ(matrix.GetSlotCount(), c.slots) << c.bands;
        EXPECT_EQ(matrix.GetSlotCapacity(), c.capacity) << c.bands;
        EXPECT_EQ(matrix.IsInline(), c.inlineTable) << c.bands;
    }
}

TEST(YBandMatrix, ChangingTheBandCountSilencesEveryMemoryKeepingItDoesNot) {
    YBandMatrix matrix;
    matrix.SetBandCount(3);
    matrix.Slot(5)[2].y1 = 0.5;
    matrix.SetBandCount(3);
    EXPECT_EQ(matrix.Slot(5)[2].y1, 0.5);
    // The detour over 4 bands is what clears the memory; setting 3 again directly would keep it,
    // as the check above shows.
    matrix.SetBandCount(4);
    matrix.SetBandCount(3);
    EXPECT_EQ(matrix.Slot(5)[2].y1, 0.0);
}

TEST(YCrossoverAnalog, ExtractionAllocatesNothingAndStaysFiniteAtEveryRateAndBlock) {
    const double f[] = {100, 1000, 5000, 10000, 18000};
    for (double rate : {22050.0, 44100.0, 96000.0, 384000.0}) {
        double points[5];
        std::copy(f, f + 5, points);
        // At 22050 Hz the limit is 0.45 x 22050 = 9922.5 Hz, so the points at 10000 and 18000 have
        // to come down before the design.
        LimitCrossoverPoints(points, 5, rate);
        for (int32_t slope : {kSlope6A, kSlope12, kSlope120}) {
            YCrossoverAnalog xo;
            xo.Design(6, points, rate, slope);
            YBandMatrix matrix;
            matrix.SetBandCount(6);
            // Band count and scratch for the largest block are set before the counter starts, so
            // extraction has no reason to grow anything.
            matrix.ReserveScratch(8192);
            std::vector<float> x(8192), y(8192);
            std::vector<double> xd(8192), yd(8192);
            // The double input takes the value already rounded to float, so both sample types get
            // identical numbers.
            for (int32_t i = 0; i < 8192; ++i) xd[i] = x[i] = static_cast<float>(std::sin(i * 0.37));
            bool finite = true;
            lh::test::AllocationCounter counter;
            for (int32_t block : {1, 17, 512, 8192}) {
                for (int32_t b = 0; b < 6; ++b) {
                    xo.ProcessBand(matrix, b, x.data(), y.data(), block);
                    xo.ProcessBand(matrix, b, xd.data(), yd.data(), block);
                    // Results are gathered in one flag, which keeps the assertions out of the
                    // counted stretch.
                    for (int32_t i = 0; i < block; ++i) finite = finite && std::isfinite(y[i]) && std::isfinite(yd[i]);
                }
                xo.RunAllPass(matrix, 1, x.data(), y.data(), block);
            }
            EXPECT_EQ(counter.Count(), 0) << rate << " " << slope;
            EXPECT_TRUE(finite) << rate << " " << slope;
        }
    }
}

TEST(LimitCrossoverPoints, PointsAscendBelowTheRateLimit) {
    struct Case {
        double rate;
        std::vector<double> in;
    };
    // The rows cover points in order, points above the limit, unsorted and duplicate points, and
    // several crowded at the limit: at 8000 Hz it is 3600, so 3500, 3600 and 3700 must be fitted
    // below it in strict order.
    const Case cases[] = {
        {48000, {100, 1000, 10000}},
        {22050, {1000, 15000, 20000}},
        {48000, {2000, 440, 440, 30000}},
        {8000, {5, 3500, 3600, 3700}},
    };
    for (const Case& c : cases) {
        std::vector<double> f = c.in;
        LimitCrossoverPoints(f.data(), static_cast<int32_t>(f.size()), c.rate);
        for (size_t j = 0; j < f.size(); ++j) {
            EXPECT_GE(f[j], 20.0 * 0.999) << c.rate << " point " << j;
            // The smaller bound counts: at 48000 Hz it is 20000, since 0.45 x 48000 = 21600; at
            // 22050 Hz it is 9922.5.
            EXPECT_LE(f[j], std::min(20000.0, 0.45 * c.rate)) << c.rate << " point " << j;
            if (j > 0) {
                EXPECT_GT(f[j], f[j - 1]) << c.rate << " point " << j;
            }
        }
    }
    // Points already in order and in range are kept.
    std::vector<double> f = {100, 1000, 10000};
    LimitCrossoverPoints(f.data(), 3, 48000);
    EXPECT_EQ(f, (std::vector<double>{100, 1000, 10000}));
}

}  // namespace
