/*
 * Checks biquad designs from the outside: Designed fills a section at 48 kHz, Response evaluates
 * its transfer function from the five stored coefficients, and the result is compared with values
 * known from filter theory. A parameterized table probes single frequencies, and the tests after
 * it cover identities between designs, which fields a design writes, refused types and extreme
 * parameters. The last three run the float cascade kernel and the state scrubber. The order and
 * signs of the coefficients must agree between the design, Response and the kernel.
 */
#include "dsp/filters/YBiquadDesign.h"

#include "core/errors/YException.h"
#include "simd/kernels/KernelTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

using namespace lh::dsp;
using Complex = std::complex<double>;

constexpr double kRate = 48000.0;

// Frequency response of a designed section at f Hz, from its stored
// coefficients b0, -a1, b1, -a2, b2.
Complex Response(const YBiquad& s, double f) {
    // z1 is z^-1 on the unit circle: 1 at DC and -1 at Nyquist, so at DC the response is just
    // (c[0] + c[2] + c[4]) / (1 - c[1] - c[3]). The stored a1 and a2 are already negated, which is
    // why both are subtracted in the denominator.
    const Complex z1 = std::polar(1.0, -2 * std::numbers::pi * f / s.sampleRate);
    const Complex z2 = z1 * z1;
    const double* c = s.coefficients;
    return (c[0] + c[2] * z1 + c[4] * z2) / (1.0 - c[1] * z1 - c[3] * z2);
}

YBiquad Designed(int32_t type, double gainDb, double f, double q) {
    YBiquad s;
    s.Design(type, gainDb, f, kRate, q);
    return s;
}

double Db(double amplitude) { return 20 * std::log10(amplitude); }

struct ResponseCase {
    const char* name;
    int32_t type;
    double gainDb, f0, q;
    double probe;      // frequency where the response is checked
    double magnitude;  // expected |H|
    double phase;      // expected arg H in radians (NaN: not checked)
};

// Marks rows whose phase is not compared, among them the nulls: where |H| is 0, the angle of the
// tiny computed residue is rounding noise. NaN equals nothing, itself included, so the test asks
// with std::isnan.
constexpr double kNoPhase = std::numeric_limits<double>::quiet_NaN();
constexpr double kSqrtHalf = 0.7071067811865476;
constexpr double kPi = std::numbers::pi;

class BiquadResponse : public testing::TestWithParam<ResponseCase> {};

TEST_P(BiquadResponse, MatchesAnalyticValue) {
    const ResponseCase& c = GetParam();
    const YBiquad s = Designed(c.type, c.gainDb, c.f0, c.q);
    const Complex h = Response(s, c.probe);
    // The fixed 1e-9 lets rows with an expected magnitude of 0 pass on rounding residue.
    EXPECT_NEAR(std::abs(h), c.magnitude, 1e-9 + 1e-9 * c.magnitude) << c.name;
    if (!std::isnan(c.phase)) {
        // Compare angles on the circle so that +pi and -pi agree.
        EXPECT_NEAR(std::abs(std::polar(1.0, std::arg(h)) - std::polar(1.0, c.phase)), 0.0, 1e-7) << c.name;
    }
    EXPECT_EQ(s.dirty, 1);
}

const double kA6 = std::pow(10.0, 6.0 / 20.0);  // +6 dB as amplitude

// The expected values follow from the filter shapes. A shelf has half its decibels at its
// frequency, so the 6 dB low shelf gives 3 dB at 500 Hz. The second-order low-pass and high-pass
// have |H| = q at the corner, a quarter turn behind or ahead: q = 3 gives 3 at -pi/2. The
// first-order all-pass is -1 at DC, hence a phase of pi there.
INSTANTIATE_TEST_SUITE_P(
    Types, BiquadResponse,
    testing::Values(
        ResponseCase{"peak at centre", kPeak, 6, 1000, 2, 1000, kA6, 0},
        ResponseCase{"peak at DC", kPeak, 6, 1000, 2, 0, 1, 0},
        ResponseCase{"peak at Nyquist", kPeak, 6, 1000, 2, kRate / 2, 1, 0},
        ResponseCase{"peak cut", kPeak, -12, 3000, 0.7, 3000, std::pow(10.0, -12.0 / 20), 0},
        ResponseCase{"analog peak at centre", kPeakAnalog, 6, 1000, 2, 1000, kA6, kNoPhase},
        ResponseCase{"analog peak at DC", kPeakAnalog, 6, 1000, 2, 0, 1, 0},
        ResponseCase{"low shelf at DC", kLowShelf, 6, 500, 0.707, 0, kA6, 0},
        ResponseCase{"low shelf at Nyquist", kLowShelf, 6, 500, 0.707, kRate / 2, 1, 0},
        ResponseCase{"low shelf midpoint", kLowShelf, 6, 500, 0.707, 500, std::pow(10.0, 3.0 / 20), kNoPhase},
        ResponseCase{"high shelf at Nyquist", kHighShelf, -6, 4000, 0.707, kRate / 2, 1 / kA6, 0},
        ResponseCase{"high shelf at DC", kHighShelf, -6, 4000, 0.707, 0, 1, 0},
        ResponseCase{"low-pass at DC", kLowPass, 0, 2000, 0.707, 0, 1, 0},
        ResponseCase{"low-pass at corner", kLowPass, 0, 2000, 3, 2000, 3, -kPi / 2},
        ResponseCase{"low-pass at Nyquist", kLowPass, 0, 2000, 0.707, kRate / 2, 0, kNoPhase},
        ResponseCase{"high-pass at corner", kHighPass, 0, 200, 0.5, 200, 0.5, kPi / 2},
        ResponseCase{"high-pass at Nyquist", kHighPass, 0, 200, 0.5, kRate / 2, 1, 0},
        ResponseCase{"high-pass at DC", kHighPass, 0, 200, 0.5, 0, 0, kNoPhase},
        ResponseCase{"one-pole low-pass at DC", kLowPass6, 0, 1000, 1, 0, 1, 0},
        ResponseCase{"one-pole high-pass at Nyquist", kHighPass6, 0, 1000, 1, kRate / 2, 1, 0},
        ResponseCase{"one-pole high-pass at DC", kHighPass6, 0, 1000, 1, 0, 0, kNoPhase},
        ResponseCase{"band-pass at centre", kBandPass, 0, 5000, 4, 5000, 1, 0},
        ResponseCase{"band-pass at DC", kBandPass, 0, 5000, 4, 0, 0, kNoPhase},
        ResponseCase{"notch at centre", kNotch, 0, 5000, 4, 5000, 0, kNoPhase},
        ResponseCase{"notch at DC", kNotch, 0, 5000, 4, 0, 1, 0},
        ResponseCase{"all-pass at centre", kAllPass, 0, 1000, 1, 1000, 1, kPi},
        ResponseCase{"all-pass at DC", kAllPass, 0, 1000, 1, 0, 1, 0},
        ResponseCase{"all-pass off centre", kAllPass, 0, 1000, 1, 7000, 1, kNoPhase},
        ResponseCase{"first-order all-pass at DC", kAllPass1, 0, 1000, 1, 0, 1, kPi},
        ResponseCase{"first-order all-pass anywhere", kAllPass1, 0, 1000, 1, 3210, 1, kNoPhase},
        ResponseCase{"low-pass with zero at DC", kLowPass6Zero, 0, 800, 1, 0, 1, 0},
        ResponseCase{"bilinear low-pass at corner", kLowPass6Bilinear, 0, 1000, 1, 1000, kSqrtHalf, -kPi / 4},
        ResponseCase{"bilinear low-pass at Nyquist", kLowPass6Bilinear, 0, 1000, 1, kRate / 2, 0, kNoPhase},
        ResponseCase{"bilinear high-pass at corner", kHighPass6Bilinear, 0, 1000, 1, 1000, kSqrtHalf, kPi / 4}),
    [](const auto& info) {
        // GoogleTest needs unique names of letters, digits and underscores, so "peak at DC"
        // becomes peak_at_DC and two rows must not differ in punctuation alone.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(BiquadDesign, ZeroGainEqualizersPassTheSignal) {
    for (int32_t type : {kPeak, kPeakAnalog, kLowShelf, kHighShelf}) {
        const YBiquad s = Designed(type, 0, 1234, 0.9);
        // At 0 dB numerator and denominator coincide: b0 = 1, b1 = a1 and b2 = a2. As a1 and a2
        // are stored negated, the pairs have opposite signs here.
        EXPECT_NEAR(s.coefficients[0], 1, 1e-12) << type;
        EXPECT_NEAR(s.coefficients[2], -s.coefficients[1], 1e-12) << type;
        EXPECT_NEAR(s.coefficients[4], -s.coefficients[3], 1e-12) << type;
    }
}

TEST(BiquadDesign, AnalogPeakAtZeroGainIsThePlainPeak) {
    const YBiquad a = Designed(kPeakAnalog, 0, 1500, 1.3);
    const YBiquad b = Designed(kPeak, 0, 1500, 1.3);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.coefficients[i], b.coefficients[i]);
}

TEST(BiquadDesign, AnalogPeakKeepsTheAnalogGainNearNyquist) {
    // The plain peak is forced to 1 at Nyquist; the analog-matched one keeps
    // more of the boost of a band close to Nyquist.
    const YBiquad analog = Designed(kPeakAnalog, 12, 16000, 1);
    const YBiquad plain = Designed(kPeak, 12, 16000, 1);
    EXPECT_NEAR(Db(std::abs(Response(analog, 16000))), 12, 1e-6);
    // 12 dB is an amplitude of about 3.98; more than 1.5 must remain at 24 kHz.
    EXPECT_GT(std::abs(Response(analog, kRate / 2)), 1.5);
    EXPECT_NEAR(std::abs(Response(plain, kRate / 2)), 1, 1e-9);
}

TEST(BiquadDesign, ComplementaryFirstOrderPairsSumToIdentity) {
    for (auto [lo, hi] : {std::pair{kLowPass6Zero, kHighPass6Zero}, std::pair{kLowPass6Bilinear, kHighPass6Bilinear}}) {
        const YBiquad a = Designed(lo, 0, 700, 1), b = Designed(hi, 0, 700, 1);
        // Both halves share the pole p, so their sum has the denominator 1 - p * z1. With b0
        // adding up to 1 and b1 to -p, the numerator is the same polynomial, and the sum is 1 at
        // every frequency, phase included.
        const double p = a.coefficients[1];
        EXPECT_EQ(p, b.coefficients[1]);
        EXPECT_NEAR(a.coefficients[0] + b.coefficients[0], 1, 1e-15);
        EXPECT_NEAR(a.coefficients[2] + b.coefficients[2], -p, 1e-15);
        for (double f : {0.0, 300.0, 700.0, 9000.0, 24000.0})
            EXPECT_NEAR(std::abs(Response(a, f) + Response(b, f) - 1.0), 0, 1e-12) << f;
    }
}

TEST(BiquadDesign, FirstOrderDesignsLeaveSecondOrderFieldsAlone) {
    YBiquad s;
    s.Design(kPeak, 3, 1000, kRate, 2);
    const double cw = s.cosW0, al = s.alpha, g = s.gain;
    // The gain of 9 and the 200 Hz differ from the peak's 3 and 1000, so a write to gain, cosW0 or
    // alpha would show. Only w0 follows the new frequency, and the second-order coefficients must
    // be 0 rather than leftovers of the peak.
    s.Design(kLowPass6, 9, 200, kRate, 5);
    EXPECT_EQ(s.cosW0, cw);
    EXPECT_EQ(s.alpha, al);
    EXPECT_EQ(s.gain, g);
    EXPECT_EQ(s.coefficients[3], 0);
    EXPECT_EQ(s.coefficients[4], 0);
    EXPECT_DOUBLE_EQ(s.w0, 200 * 2 * kPi / kRate);
}

TEST(BiquadDesign, InvalidTypeThrowsAfterStoringTheDesignValues) {
    for (int32_t type : {16, -1}) {
        YBiquad s;
        s.Design(kLowPass, 0, 1000, kRate, 0.7);
        const double before = s.coefficients[0];
        // Cleared so that the 1 found after the throw can only come from the failing call.
        s.dirty = 0;
        try {
            s.Design(type, 4, 2000, kRate, 2);
            FAIL() << "no exception for type " << type;
        } catch (const YException& e) {
            EXPECT_EQ(e.Message(), "Invalid filter type."_ys);
            EXPECT_EQ(e.Code(), 2);
        }
        EXPECT_EQ(s.frequency, 2000);
        EXPECT_EQ(s.q, 2);
        EXPECT_EQ(s.gain, 4);
        EXPECT_DOUBLE_EQ(s.cosW0, std::cos(2000 * 2 * kPi / kRate));
        // alpha is sin(w0) / (2 * q). For 2000 Hz and q = 2, w0 is pi/12, about 0.2618, so cosW0
        // is 0.9659 and alpha 0.0647.
        EXPECT_DOUBLE_EQ(s.alpha, std::sin(2000 * 2 * kPi / kRate) / 4);
        EXPECT_EQ(s.dirty, 1);
        // A refused type leaves the former b0 standing beside the new design values.
        EXPECT_EQ(s.coefficients[0], before);
    }
}

TEST(BiquadDesign, SecondOrderRedesignRefusesFirstOrderTypes) {
    for (int32_t type : {kLowPass6, kHighPass6, kAllPass1}) {
        YBiquad s = Designed(type, 0, 1000, 1);
        EXPECT_THROW(s.DesignSecondOrder(1.5), YException) << type;
    }
}

TEST(BiquadDesign, SecondOrderRedesignMatchesAFullDesign) {
    YBiquad s = Designed(kPeak, 0, 2500, 1.5);
    // The argument is the square root of the gain's amplitude, 10^(dB/40): for 9 dB about 1.679,
    // whose square 2.818 is 10^(9/20). Frequency and q come from the earlier Design call, so that
    // call must come first.
    s.DesignSecondOrder(std::pow(10.0, 9.0 / 40));
    const YBiquad full = Designed(kPeak, 9, 2500, 1.5);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(s.coefficients[i], full.coefficients[i], 1e-14);
    EXPECT_EQ(s.gain, 0);  // the stored gain is left alone
}

TEST(BiquadDesign, OutOfRangeValuesStillGiveFiniteCoefficients) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double gain, f, rate, q;
    };
    for (const Case& c :
         {Case{0, 1000, kRate, 0}, Case{0, 1000, kRate, -3}, Case{nan, 1000, kRate, 1}, Case{6, nan, kRate, 1},
          Case{6, 1e9, kRate, 1}, Case{6, -50, kRate, 1}, Case{6, 1000, 0, 1}, Case{inf, 1000, kRate, inf}}) {
        // Each case runs through types 0 to 15, the range between the refused -1 and 16. A q of 0
        // would divide by zero in alpha and a rate of 0 in w0, and a NaN coefficient would turn
        // the filter's recursive history into NaN.
        for (int32_t type = 0; type <= 15; ++type) {
            YBiquad s;
            s.Design(type, c.gain, c.f, c.rate, c.q);
            for (double v : s.coefficients) EXPECT_TRUE(std::isfinite(v)) << type << " f " << c.f << " q " << c.q;
        }
    }
}

TEST(BiquadDesign, CascadeKernelFollowsTheDesignedResponse) {
    // A sine through the designed section comes out with |H| and arg H.
    YBiquad s = Designed(kLowPass, 0, 3000, 2);
    BiquadState state;
    const double f = 2500;
    const int n = 4800;
    std::vector<float> in(n), out(n);
    for (int i = 0; i < n; ++i) in[i] = static_cast<float>(std::sin(2 * kPi * f * i / kRate));
    BiquadCascadeFloat(&s, &state, 1, in.data(), out.data(), n, false);
    const Complex h = Response(s, f);
    // Only the last 100 samples are compared: the filter starts from a fresh state, and the
    // steady-state formula holds once the start-up transient has decayed.
    for (int i = n - 100; i < n; ++i)
        EXPECT_NEAR(out[i], std::abs(h) * std::sin(2 * kPi * f * i / kRate + std::arg(h)), 1e-4);
}

TEST(BiquadDesign, NonFiniteInputRecoversAfterTheStateIsReset) {
    YBiquad s = Designed(kPeak, 6, 1000, 1);
    BiquadState state;
    float in[64] = {}, out[64];
    in[3] = std::numeric_limits<float>::infinity();
    BiquadCascadeFloat(&s, &state, 1, in, out, 64, false);
    // An infinity that enters the feedback history can turn into NaN through inf - inf, and finite
    // input cannot bring it back. Replacing the state is enough; the section needs no redesign.
    state = BiquadState{};
    in[3] = 1;
    BiquadCascadeFloat(&s, &state, 1, in, out, 64, false);
    for (float v : out) EXPECT_TRUE(std::isfinite(v));
}

TEST(BiquadDesign, ScrubbingClearsOnlyPoisonedHistories) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double top = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    // The extremes of the finite range stay: only inf and NaN poison.
    BiquadState states[4] = {
        {nan, 0.1, 0.2, 0.3}, {0.5, 0.25, -0.5, 1.0}, {0.1, 0.2, 0.3, -inf}, {top, -top, tiny, -0.0}};
    // One bad value condemns all four of its state: the first holds NaN in y1, the third -inf in
    // x2, and their finite neighbours go to 0 too. The last state would be lost to a check that
    // squares its values, since the largest double squared overflows to infinity.
    ScrubBiquadStates(states, 4);
    for (double v : {states[0].y1, states[0].x1, states[0].y2, states[0].x2}) EXPECT_EQ(v, 0);
    EXPECT_EQ(states[1].y1, 0.5);
    EXPECT_EQ(states[1].x2, 1.0);
    for (double v : {states[2].y1, states[2].x1, states[2].y2, states[2].x2}) EXPECT_EQ(v, 0);
    EXPECT_EQ(states[3].y1, top);
    EXPECT_EQ(states[3].x1, -top);
    EXPECT_EQ(states[3].y2, tiny);
}

}  // namespace
