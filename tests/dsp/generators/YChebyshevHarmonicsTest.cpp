/*
 * Feeds sines and constants through YChebyshevHarmonics and compares the result with closed
 * formulas. The input is multiplied by c0, and c1 scales the fundamental; c2 to c5 each weight a
 * Chebyshev polynomial of the driven input, which turns a full-scale sine into a single harmonic.
 * Process works in place on the caller's buffer, so a test that needs the input afterwards keeps a
 * copy.
 */
#include "dsp/generators/YChebyshevHarmonics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

// One period is 64 samples, which the expected formulas rely on when they use 2 * kPi * i / 64 as
// the phase.
std::vector<float> Sine(int32_t n, double amplitude) {
    std::vector<float> v(n);
    for (int32_t i = 0; i < n; ++i) v[i] = static_cast<float>(amplitude * std::sin(2 * kPi * i / 64.0));
    return v;
}

struct HarmonicCase {
    const char* name;
    double c2, c3, c4, c5;
    // Expected output for x = sin(wt), as a function of wt.
    double (*expected)(double);
};

TEST(YChebyshevHarmonics, EachWeightAddsItsHarmonic) {
    const HarmonicCase cases[] = {
        {"2nd", 0.5, 0, 0, 0, [](double p) { return std::sin(p) + 0.5 * (1 - std::cos(2 * p)); }},
        {"3rd", 0, 0.5, 0, 0, [](double p) { return std::sin(p) - 0.5 * std::sin(3 * p); }},
        {"4th", 0, 0, 0.5, 0, [](double p) { return std::sin(p) + 0.5 * (std::cos(4 * p) - 1); }},
        {"5th only", 0, 0, 0, 0.5, [](double p) { return std::sin(p) + 0.5 * std::sin(5 * p); }},
        {"all", 0.1, 0.2, 0.3, 0.4,
         [](double p) {
             // For x = sin(p), T2 is -cos(2p), T3 is -sin(3p), T4 is cos(4p) and T5 is sin(5p).
             // The even terms are shifted by a constant so that an input of 0 gives 0.
             return std::sin(p) + 0.1 * (1 - std::cos(2 * p)) - 0.2 * std::sin(3 * p) + 0.3 * (std::cos(4 * p) - 1) +
                    0.4 * std::sin(5 * p);
         }},
    };
    for (const HarmonicCase& c : cases) {
        YChebyshevHarmonics h;
        h.c2 = c.c2, h.c3 = c.c3, h.c4 = c.c4, h.c5 = c.c5;
        std::vector<float> x = Sine(2100, 1.0);  // crosses a piece boundary
        h.Process(x.data(), 2100);
        for (int32_t i = 0; i < 2100; ++i)
            ASSERT_NEAR(x[i], c.expected(2 * kPi * i / 64.0), 1e-5) << c.name << " " << i;
    }
}

TEST(YChebyshevHarmonics, SilenceAndPlainGain) {
    YChebyshevHarmonics none;
    none.c1 = 0;
    std::vector<float> x = Sine(64, 3.0);
    none.Process(x.data(), 64);
    for (float v : x) EXPECT_EQ(v, 0.0f);

    YChebyshevHarmonics gain;
    gain.c0 = 2;
    gain.c1 = 1.5;
    x = Sine(64, 3.0);
    const std::vector<float> in = x;
    gain.Process(x.data(), 64);
    for (int32_t i = 0; i < 64; ++i) EXPECT_FLOAT_EQ(x[i], in[i] * 3.0f);  // unclamped

    YChebyshevHarmonics all;
    all.c2 = all.c3 = all.c4 = all.c5 = 0.7;
    std::vector<float> zeros(100, 0.0f);
    all.Process(zeros.data(), 100);
    // T2(0) is -1 and T4(0) is 1, so silence would come out as an offset without those constants.
    for (float v : zeros) EXPECT_EQ(v, 0.0f);
}

TEST(YChebyshevHarmonics, DrivenInputIsClampedOnlyForTheHarmonics) {
    YChebyshevHarmonics h;
    h.c0 = 4;
    // Unclamped, T3(2) would be 4 * 8 - 3 * 2 = 26 and would swamp the fundamental.
    h.c3 = 1;
    float x = 0.5f;  // driven to 2: fundamental 2, T3(1) = 1
    h.Process(&x, 1);
    EXPECT_FLOAT_EQ(x, 3.0f);
}

}  // namespace
