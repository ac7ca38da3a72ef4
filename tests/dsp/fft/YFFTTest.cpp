/*
 * Checks the in-place real transform and the window tables used with it against closed formulas
 * and the standard library. A transform object needs SetSize before it does any work, and a window
 * needs Setup or Ensure before its coefficients are read. Expected values are computed in double,
 * while most of the tables and data are float, so the tolerances allow for float rounding. Exact
 * comparisons remain where the result must hold to the last bit.
 */
#include "dsp/fft/YFFT.h"
#include "dsp/fft/YSignalWindow.h"

#include "core/errors/YException.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

TEST(YFFT, ForwardGivesThePackedSpectrumAndInverseRestoresTheInput) {
    YFFT fft;
    fft.SetSize(16);
    EXPECT_EQ(fft.Order, 4);
    std::vector<float> x(16);
    for (int i = 0; i < 16; ++i) x[i] = static_cast<float>(std::cos(2 * kPi * 3 * i / 16) + 0.25);
    std::vector<float> y = x;
    fft.Forward(y.data());
    EXPECT_NEAR(y[0], 4.0, 1e-5);  // DC: 16 * 0.25
    EXPECT_NEAR(y[1], 0.0, 1e-5);  // Nyquist
    // A cosine of amplitude 1 splits between bin 3 and its mirror, giving 16 / 2 = 8. Bin k sits
    // at 2k and 2k + 1, hence index 6.
    EXPECT_NEAR(y[6], 8.0, 1e-5);  // bin 3, real part
    EXPECT_NEAR(y[7], 0.0, 1e-5);
    fft.Inverse(y.data());
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(y[i], x[i], 1e-5);
}

TEST(YFFT, SameSizeKeepsTheWorkBufferAndANewSizeReplacesIt) {
    YFFT fft;
    fft.SetSize(64);
    std::vector<float> x(128, 1.0f);
    uint8_t* work = fft.WorkBuffer;
    ASSERT_NE(work, nullptr);
    fft.Forward(x.data());
    fft.SetSize(64);
    EXPECT_EQ(fft.WorkBuffer, work);
    fft.SetSize(128);
    // Only non-null is checked, because the allocator may hand back the old address for the new
    // buffer.
    EXPECT_NE(fft.WorkBuffer, nullptr);
    // The earlier transform of 64 overwrote the first half in place, so the ones are restored to
    // make the DC value 128.
    std::fill(x.begin(), x.end(), 1.0f);
    lh::test::AllocationCounter counter;
    fft.Forward(x.data());
    fft.Inverse(x.data());
    fft.Forward(x.data());
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_NEAR(x[0], 128.0, 1e-3);
}

// With no size set, both directions must return without touching the data or allocating.
TEST(YFFT, TransformsWithoutASizeLeaveTheDataAlone) {
    YFFT fft;
    std::vector<float> x(8, 1.0f);
    lh::test::AllocationCounter counter;
    fft.Forward(x.data());
    fft.Inverse(x.data());
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_EQ(x, std::vector<float>(8, 1.0f));
}

TEST(YFFT, UnscaledInverseMultipliesByTheSize) {
    YFFTDouble fft;
    fft.DivideInverse = false;
    fft.SetSize(8);
    std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<double> y = x;
    fft.Forward(y.data());
    fft.Inverse(y.data());
    // Without the division a round trip gains a factor of the size, so 3 comes back as 24.
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(y[i], 8 * x[i], 1e-10);
}

struct WindowCase {
    int32_t type;
    int32_t size;
    int32_t index;
    double value;
};

TEST(YSignalWindow, CoefficientsMatchTheirFormulas) {
    // The formulas divide by size - 1, which makes both ends of a 16-point table equal. Bartlett
    // shows it: 6 / 15 and 2 - 24 / 15 are both 0.4. Lanczos is sin(x) / x without a factor of pi,
    // with x from -1 to 1, so its ends are sin(1) and the centre of 17 points is the limit 1.
    // Kaiser differs: its peak is at index 8, half the size, not at 7.5.
    const double m = 15;
    const WindowCase cases[] = {
        {kWindowRectangular, 16, 5, 1.0},
        {kWindowHamming, 16, 0, 0.53836 - 0.46164},
        {kWindowHamming, 16, 4, 0.53836 - 0.46164 * std::cos(2 * kPi * 4 / m)},
        {kWindowHann, 16, 0, 0.0},
        {kWindowHann, 16, 5, 0.5 - 0.5 * std::cos(2 * kPi * 5 / m)},
        {kWindowBlackman, 16, 3, 0.42 - 0.5 * std::cos(2 * kPi * 3 / m) + 0.08 * std::cos(4 * kPi * 3 / m)},
        {kWindowCosine, 16, 7, std::sin(kPi * 7 / m)},
        {kWindowLanczos, 16, 0, std::sin(1.0)},
        {kWindowLanczos, 16, 15, std::sin(1.0)},
        {kWindowLanczos, 17, 8, 1.0},
        {kWindowBartlett, 16, 3, 6.0 / m},
        {kWindowBartlett, 16, 12, 2 - 24.0 / m},
        {kWindowGauss, 16, 0, std::exp(-0.5 * 2.5 * 2.5)},
        {kWindowKaiser, 16, 8, 1.0},
        {kWindowKaiser, 16, 0, 1.0 / std::cyl_bessel_i(0.0, 0.1102 * 170 - 0.95874)},
    };
    for (const WindowCase& c : cases) {
        YSignalWindow w;
        w.Setup(c.size, c.type, false);
        ASSERT_EQ(w.Coefficients.GetCount(), c.size);
        // The tolerance is absolute for values up to 1 and relative above that.
        EXPECT_NEAR(w.Data()[c.index], c.value, 2e-6 * std::max(1.0, std::fabs(c.value)))
            << WindowTypeName(c.type) << " n=" << c.index;
    }
}

TEST(YSignalWindow, SumsAreKept) {
    YSignalWindow w;
    w.Setup(32, kWindowHann, false);
    double sum = 0, squares = 0;
    for (int i = 0; i < 32; ++i) sum += w.Data()[i], squares += w.Data()[i] * w.Data()[i];
    EXPECT_NEAR(w.Sum, sum, 1e-5);
    EXPECT_NEAR(w.SumOfSquares, squares, 1e-5);
    // The cosine term sums to 1 over 32 points, because the last point repeats the first, so the
    // sum is 16 - 0.5 = 15.5.
    EXPECT_NEAR(w.Sum, 15.5, 1e-5);
}

TEST(YSignalWindow, ComplementaryHalvesSumToOne) {
    YSignalWindow w;
    w.Setup(8, kWindowHann, true);
    // Compared exactly: windows overlapped by half must add up to 1 with no rounding left over.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w.Data()[i] + w.Data()[i + 4], 1.0f);
}

TEST(YSignalWindow, KaiserBelowTwentyDecibelsIsFlat) {
    YSignalWindow w;
    // The attenuation is read while the table is built, so it has to be set before Setup.
    w.KaiserAttenuation = 19.9;
    w.Setup(12, kWindowKaiser, false);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(w.Data()[i], 1.0f);
}

TEST(YSignalWindow, InvalidTypeThrowsOnlyForANonEmptyTable) {
    YSignalWindow w;
    // An empty table has no coefficient to compute, so the type is not rejected here. The calls
    // below try a type above the valid range and one below it.
    EXPECT_NO_THROW(w.Setup(0, 99, false));
    EXPECT_EQ(w.Coefficients.GetCount(), 0);
    try {
        w.Setup(4, 9, false);
        FAIL();
    } catch (const YException& e) {
        EXPECT_EQ(e.Message(), "Unknown signal window type."_ys);
        EXPECT_EQ(e.Code(), 0);
    }
    EXPECT_THROW(w.Setup(4, -1, false), YException);
}

TEST(YSignalWindow, EnsureIgnoresTheComplementaryFlag) {
    YSignalWindow w;
    w.Setup(8, kWindowHann, false);
    const float first = w.Data()[0];
    w.Ensure(8, kWindowHann, true);
    EXPECT_EQ(w.Data()[0], first);
    // The size stays at 8, so the type alone has to cause the change.
    w.Ensure(8, kWindowBlackman, false);
    EXPECT_EQ(w.Type, kWindowBlackman);
}

TEST(BesselI0, MatchesTheLibraryFunction) {
    // The largest argument is 0.1102 * 170 - 0.95874, the one the Kaiser case above divides by.
    // Results there run into the millions, so the tolerance scales with the expected value.
    for (double x : {0.0, 0.5, 1.0, 3.0, 10.0, 17.77526})
        EXPECT_NEAR(BesselI0(x), std::cyl_bessel_i(0.0, x), 2e-8 * std::cyl_bessel_i(0.0, x)) << x;
}

}  // namespace
