#include "dsp/reverbnet/YReverbFdnMatrix.h"

#include "dsp/reverbnet/YReverbMath.h"
#include "dsp/reverbnet/YReverbPrimes.h"
#include "dsp/reverbnet/YReverbRandom.h"
#include "tests/dsp/reverbnet/ReverbFamilyHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using reverb_test::FeedbackMatrixDraws;
using reverb_test::SteppedRandom;

std::vector<float> Draw(int32_t n, uint64_t& random) {
    std::vector<float> m(size_t(n) * n, 99.0f);
    DrawReverbFeedbackMatrix(m.data(), n, random);
    return m;
}

// Largest |M^T M - I| entry, in double; the Gram matrix is symmetric, so
// only its upper triangle is formed.
double OrthogonalityError(const std::vector<float>& m, int32_t n) {
    const std::vector<double> d(m.begin(), m.end());
    std::vector<double> gram(size_t(n) * n, 0.0);
    for (int32_t k = 0; k < n; ++k) {
        const double* row = &d[size_t(k) * n];
        for (int32_t i = 0; i < n; ++i) {
            const double a = row[i];
            if (a == 0) continue;
            double* g = &gram[size_t(i) * n];
            for (int32_t j = i; j < n; ++j) g[j] += a * row[j];
        }
    }
    double worst = 0;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i; j < n; ++j) worst = std::max(worst, std::fabs(gram[size_t(i) * n + j] - (i == j)));
    return worst;
}

class ReverbFdnMatrixSize : public testing::TestWithParam<int32_t> {};

TEST_P(ReverbFdnMatrixSize, IsOrthogonalAndTakesItsDrawsForEverySeed) {
    const int32_t n = GetParam();
    int kinds[2] = {0, 0};
    for (uint32_t seed = 0; seed < 1000; ++seed) {
        uint64_t random = seed * 2654435761u;
        const uint64_t before = random;
        const std::vector<float> m = Draw(n, random);
        ASSERT_LT(OrthogonalityError(m, n), 1e-6) << "seed " << seed;
        ASSERT_EQ(random, SteppedRandom(before, FeedbackMatrixDraws(before, n))) << "seed " << seed;
        uint64_t probe = before;
        ++kinds[ReverbNextBits(probe) % 2];
    }
    EXPECT_GT(kinds[0], 300);  // both kinds were exercised
    EXPECT_GT(kinds[1], 300);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReverbFdnMatrixSize,
                         testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 64, 256));

// A generator state whose first draw picks the given kind.
uint64_t SeedForKind(bool rotations, uint32_t from = 1) {
    for (uint32_t seed = from;; ++seed) {
        uint64_t probe = seed;
        if ((ReverbNextBits(probe) % 2 != 0) == rotations) return seed;
    }
}

TEST(ReverbFdnMatrix, OneLineIsMinusOneReflectedAndOneRotated) {
    for (const bool rotations : {false, true}) {
        uint64_t random = SeedForKind(rotations);
        EXPECT_EQ(Draw(1, random)[0], rotations ? 1.0f : -1.0f);
    }
}

TEST(ReverbFdnMatrix, ReflectionIsSymmetricWithUnitRows) {
    uint64_t random = SeedForKind(false);
    const std::vector<float> m = Draw(4, random);
    for (int i = 0; i < 4; ++i) {
        double row = 0;
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(m[i * 4 + j], m[j * 4 + i]);
            row += double(m[i * 4 + j]) * m[i * 4 + j];
        }
        EXPECT_NEAR(row, 1.0, 1e-6);
    }
}

TEST(ReverbFdnMatrix, TwoLinesRotateByTheDrawnAngle) {
    uint64_t random = SeedForKind(true);
    const uint64_t before = random;
    const std::vector<float> m = Draw(2, random);
    // The sixth draw is the angle (kind, then two starts and two steps).
    uint64_t angleState = SteppedRandom(before, 5);
    const uint32_t u = ReverbNextBits(angleState);
    const float angle = float(u * 1.4629180796077717e-09);
    const float c = float(ReverbCosine(angle)), s = float(ReverbSine(angle));
    // Rows and columns may be swapped by the walks: each row holds c and s
    // up to sign, and the diagonal pair or the other pair holds both cosines.
    for (int i = 0; i < 2; ++i) {
        const float a = std::fabs(m[i * 2]), b = std::fabs(m[i * 2 + 1]);
        EXPECT_TRUE((a == std::fabs(c) && b == std::fabs(s)) || (b == std::fabs(c) && a == std::fabs(s)))
            << a << " " << b;
    }
    EXPECT_TRUE((m[0] == c && m[3] == c) || (m[1] == c && m[2] == c));
    EXPECT_NEAR(std::fabs(double(m[0]) * m[3] - double(m[1]) * m[2]), 1.0, 1e-6);
}

TEST(ReverbFdnMatrix, SameStateGivesSameMatrixAndSameStateAfter) {
    for (const int32_t n : {3, 16, 64}) {
        uint64_t a = 12345, b = 12345;
        EXPECT_EQ(Draw(n, a), Draw(n, b));
        EXPECT_EQ(a, b);
    }
}

// A walk whose drawn step is the walk's own prime would stand still. Find
// states that draw exactly that step for the rows (second draw) or the
// columns (fourth draw): the matrix must still be orthogonal, with the
// draw count unchanged.
TEST(ReverbFdnMatrix, AStepThatIsAMultipleOfThePrimeStillGivesAPermutation) {
    struct Case {
        int32_t n;
        int32_t stepDraw;  // draws after the kind: 2 the row step, 4 the column step
    };
    for (const Case c : {Case{4, 2}, Case{4, 4}, Case{2, 2}, Case{13, 4}}) {
        const int32_t prime = SnapReverbDelay(c.n);
        uint32_t seed = 0;
        for (;; ++seed) {
            uint64_t probe = seed;
            if (ReverbNextBits(probe) % 2 == 0) continue;
            probe = SteppedRandom(probe, c.stepDraw - 1);
            if (ReverbPrime(int32_t(ReverbNextBits(probe) % kReverbPrimeCount)) == prime) break;
        }
        uint64_t random = seed;
        const std::vector<float> m = Draw(c.n, random);
        EXPECT_LT(OrthogonalityError(m, c.n), 1e-6) << "n " << c.n << " seed " << seed;
        EXPECT_EQ(random, SteppedRandom(seed, 5 + c.n / 2)) << "n " << c.n;
    }
}

TEST(ReverbMath, SineAndReciprocalRootAreAccurate) {
    for (double x = -100; x <= 100; x += 0.0137) {
        ASSERT_NEAR(ReverbSine(x), std::sin(x), 1e-14) << x;
        ASSERT_NEAR(ReverbCosine(x), std::cos(x), 1e-14) << x;
    }
    // The sweeps' single-precision sine, over the phases a grid segment of
    // the fastest sweep reaches (1024 steps of 20 kHz at 48 kHz): within one
    // float step of the exact sine of the same float.
    for (float x = -50.0f; x <= 3000.0f; x += 0.00731f) {
        ASSERT_NEAR(ReverbSweepSine(x), std::sin(double(x)), 1.2e-7) << x;
    }
    for (const float x : {0.0f, -0.0f, 1.5707964f, 3.1415927f, 4.712389f, 6.2831855f}) {
        EXPECT_NEAR(ReverbSweepSine(x), std::sin(double(x)), 1.2e-7) << x;
    }
    for (const float s : {1e-5f, 0.25f, 1.0f, 2.0f, 3.7f, 1e6f}) {
        const double exact = 1 / std::sqrt(double(s));
        EXPECT_NEAR(ReverbReciprocalSqrt(s), exact, exact * 2.5e-7) << s;
    }
}

}  // namespace
