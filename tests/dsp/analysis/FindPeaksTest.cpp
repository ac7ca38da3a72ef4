/*
 * Checks peak picking and curve smoothing on short, hand-made curves. The peak table lists the
 * expected peak and valley indices for each curve, and the smoothing test derives the expected
 * level from the decay factors of three passes.
 */
#include "dsp/analysis/FindPeaks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct PeakCase {
    std::vector<float> curve;
    int32_t maxPeaks;
    std::vector<int32_t> peaks;
    std::vector<int32_t> valleys;
};

TEST(FindPeaks, Table) {
    const PeakCase cases[] = {
        {{0, 1, 3, 1, 0, 2, 5, 2, 0}, 10, {2, 6}, {1, 4, 9}},
        {{0, 1, 3, 3, 1, 0, 0}, 10, {}, {7}},            // a plateau is no peak
        {{0, 1, 3, 1}, 10, {}, {4}},                     // too short
        {{0, 1, 3, 1, 0, 2, 5, 2, 0}, 1, {2}, {1, 9}},   // stops at maxPeaks
        {{0, 0, 4, 0, 9, 0, 4, 0, 0}, 10, {4}, {1, 9}},  // neighbours two away count
        {{0, 1, 5, 1, 2, 1, 6, 1, 3, 7, 3, 0}, 10, {2, 6, 9}, {1, 3, 7, 12}},
    };
    // There is one more valley than peaks, and the last entry is the curve length, one past the
    // final sample. Between two peaks it is the first lowest point: in the last row, index 3 wins
    // over the equal index 5.
    for (const PeakCase& c : cases) {
        const int32_t n = static_cast<int32_t>(c.curve.size());
        std::vector<int32_t> peaks(n + 1, -1), valleys(n + 2, -1);
        const int32_t found = FindPeaks(c.curve.data(), n, peaks.data(), valleys.data(), c.maxPeaks);
        ASSERT_EQ(found, static_cast<int32_t>(c.peaks.size()));
        EXPECT_EQ(std::vector<int32_t>(peaks.begin(), peaks.begin() + found), c.peaks);
        EXPECT_EQ(std::vector<int32_t>(valleys.begin(), valleys.begin() + found + 1), c.valleys);
        // Valleys are optional; passing null must not change the number of peaks.
        EXPECT_EQ(FindPeaks(c.curve.data(), n, peaks.data(), nullptr, c.maxPeaks), found);
    }
}

TEST(SmoothCurve, ZeroStaysZeroAndConstantsAreScaled) {
    std::vector<float> zeros(300, 0.0f), out(300);
    SmoothCurve(zeros.data(), out.data(), 300, 48000);
    for (float v : out) EXPECT_EQ(v, 0.0f);

    std::vector<float> ones(300, 1.0f);
    SmoothCurve(ones.data(), out.data(), 300, 48000);
    const double b = 48000 * 0.021333333333333333 / 300;
    double gain = 1;
    for (double base : {0.7, 0.5, 0.3}) {
        const double a = std::pow(base, b);
        // a / (1 - a) is the sum of a + a^2 + a^3 and so on. The three factors multiply to about
        // 0.0007, so a constant 1 does not stay at 1.
        gain *= a / (1 - a);
    }
    // Away from the ends the curve is the constant times the passes' gains.
    EXPECT_NEAR(out[150], gain, 1e-3 * gain);
    EXPECT_LT(out[0], out[150]);
    EXPECT_LT(out[299], out[150]);
    // The input curve must be left untouched.
    EXPECT_EQ(ones[0], 1.0f);
}

}  // namespace
