/*
 * Runs the double array kernels at each runnable build level and compares them with scalar
 * formulas or worked values. Kernels that map one input to one output share a table, and a single
 * loop drives it over lengths, in place and out of place. The ramp, pair and swap kernels take
 * other arguments, so they have tests of their own.
 */
#include <functional>

#include "tests/simd/SimdTestSupport.h"

using namespace simdtest;

namespace {

struct UnaryCase {
    const char* name;
    std::function<void(double* y, const double* x, int32_t n)> run;
    // Takes the original input, kept apart in x0, because an in-place run has overwritten x by the
    // time of the comparison.
    std::function<double(double)> reference;
    bool fused;  // a wide build may fuse a product and a sum
};

const std::vector<UnaryCase>& UnaryCases() {
    // The clamp cases pin two choices: a NaN gives the upper bound, and with lo 2 above hi 1 the
    // result is lo, as min(x, 1) is at most 1 and the max with 2 comes last.
    static const std::vector<UnaryCase> cases{
        {"VecNegateDouble",
         [](double* y, const double* x, int32_t n) {
             if (n > 0) std::copy(x, x + n, y);
             VecNegateDouble(y, n);
         },
         [](double x) { return -x; }, false},
        {"VecClampDouble", [](double* y, const double* x, int32_t n) { VecClampDouble(y, x, n, 0.0, 1.0); },
         [](double x) { return std::isnan(x) ? 1.0 : std::max(std::min(x, 1.0), 0.0); }, false},
        {"VecClampDouble lo above hi", [](double* y, const double* x, int32_t n) { VecClampDouble(y, x, n, 2.0, 1.0); },
         [](double) { return 2.0; }, false},
        {"VecOffsetScaleDouble", [](double* y, const double* x, int32_t n) { VecOffsetScaleDouble(y, x, n, 1.0, 0.5); },
         [](double x) { return (x + 1.0) * 0.5; }, false},
        {"VecScaleOffsetDouble",
         [](double* y, const double* x, int32_t n) { VecScaleOffsetDouble(y, x, n, 3.5, -1.0); },
         [](double x) { return x * 3.5 + -1.0; }, true},
        {"VecCubeDouble", [](double* y, const double* x, int32_t n) { VecCubeDouble(y, x, n); },
         [](double x) { return (x * x) * x; }, false},
        {"VecFourthPowerDouble", [](double* y, const double* x, int32_t n) { VecFourthPowerDouble(y, x, n); },
         [](double x) { return (x * x) * (x * x); }, false},
    };
    return cases;
}

TEST(DoubleArrays, MatchScalarReferenceInEveryBuild) {
    ForEachLevel([](const Level& level) {
        for (const UnaryCase& c : UnaryCases()) {
            SCOPED_TRACE(c.name);
            for (int n : Lengths()) {
                for (bool inPlace : {false, true}) {
                    // Special values sit at indices 1, 4, 7 and so on; the NaN is number 13 from
                    // zero, at index 40, so only lengths from 63 up reach it.
                    const auto x0 = SpecialMix<double>(n, 3 + n);
                    // Offsets 1 and 3 put the buffers 8 and 24 bytes past a 64-byte boundary, so
                    // source and destination are misaligned differently.
                    Guarded<double> x(x0, 1), y(n, 3);
                    double* out = inPlace ? x.data() : y.data();
                    c.run(out, x.data(), n);
                    for (int i = 0; i < n; ++i) {
                        const double expected = c.reference(x0[i]);
                        // The magnitude is written for the one fused case, scale 3.5 and offset
                        // -1: x = 2 gives 8 and a tolerance near 3.6e-15. Another fused case with
                        // larger constants needs its own bound. Elsewhere the tolerance is zero.
                        const double tol = IsWide(level) && c.fused ? FusedDouble(std::fabs(x0[i] * 3.5) + 1.0) : 0.0;
                        ASSERT_TRUE(Close(out[i], expected, tol)) << "n " << n << " i " << i;
                    }
                    ASSERT_TRUE(x.CanariesIntact() && y.CanariesIntact());
                }
            }
        }
    });
}

TEST(DoubleArrays, NegateFlipsOnlyTheSignBit) {
    ForEachLevel([](const Level&) {
        auto x = SpecialMix<double>(37, 5);
        // Subtracting from zero would leave +0.0 here; only a sign flip gives -0.0. The table test
        // cannot tell, since Close accepts zeros of either sign as equal.
        x[0] = 0.0;
        const auto before = x;
        VecNegateDouble(x.data(), 37);
        EXPECT_TRUE(std::signbit(x[0]));
        VecNegateDouble(x.data(), 37);
        EXPECT_EQ(std::memcmp(x.data(), before.data(), sizeof(double) * 37), 0);
    });
}

TEST(DoubleArrays, RampFill) {
    ForEachLevel([](const Level& level) {
        for (int n : Lengths()) {
            Guarded<double> y(n);
            const double next = VecRampFillDouble(y.data(), n, -1.5, 0.1);
            EXPECT_NEAR(next, n > 0 ? -1.5 + n * 0.1 : -1.5, 1e-14);
            // The reference multiplies by the index instead of adding up steps. The tolerance
            // follows the size of the terms, not of the result, because they cancel near i = 15
            // (1.5 - 1.5).
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE(Close(y[i], double(i) * 0.1 + -1.5, IsWide(level) ? FusedDouble(1.5 + i * 0.1) : 0.0));
            ASSERT_TRUE(y.CanariesIntact());
        }
        // An empty ramp returns its start value and writes nothing.
        double none[1] = {7};
        EXPECT_EQ(VecRampFillDouble(none, 0, 4.0, 1.0), 4.0);
        EXPECT_EQ(none[0], 7.0);
    });
}

TEST(DoubleArrays, PairKernels) {
    ForEachLevel([](const Level&) {
        const std::vector<double> in{3, 4, 0, 0, 1e-6, 0, 1, 0, 0, 1, -2, 0};
        std::vector<double> out(12);
        EXPECT_EQ(VecNormalizePairsDouble(out.data(), in.data(), 6), 12);
        // The squared length is floored at 1e-10, so the zero pair stays zero, and (1e-6, 0) is
        // multiplied by 1e5 to give 0.1 instead of 1.
        const std::vector<double> normal{0.6, 0.8, 0, 0, 0.1, 0, 1, 0, 0, 1, -1, 0};
        for (int i = 0; i < 12; ++i) EXPECT_NEAR(out[i], normal[i], 1e-12) << i;
        EXPECT_EQ(VecRotatePairsDouble(out.data(), in.data(), 6), 12);
        // Each pair (a, b) becomes (-b, a). A zero b yields -0.0, which compares equal to 0.0,
        // hence the separate sign check.
        const std::vector<double> rotated{-4, 3, -0.0, 0, -0.0, 1e-6, -0.0, 1, -1, 0, -0.0, -2};
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(out[i], rotated[i]) << i;
            EXPECT_EQ(std::signbit(out[i]), std::signbit(rotated[i])) << i;
        }
        // Every length, in place, against the scalar rule.
        for (int pairs : {0, 1, 2, 3, 5, 9, 17}) {
            const auto x0 = Noise<double>(2 * pairs, 40 + pairs, -3, 3);
            Guarded<double> x(x0), r(x0);
            VecNormalizePairsDouble(x.data(), x.data(), pairs);
            VecRotatePairsDouble(r.data(), r.data(), pairs);
            for (int p = 0; p < pairs; ++p) {
                const double a = x0[2 * p], b = x0[2 * p + 1], g = 1.0 / std::sqrt(std::max(a * a + b * b, 1e-10));
                ASSERT_NEAR(x[2 * p], a * g, 1e-15);
                ASSERT_NEAR(x[2 * p + 1], b * g, 1e-15);
                ASSERT_EQ(r[2 * p], -b);
                ASSERT_EQ(r[2 * p + 1], a);
            }
            ASSERT_TRUE(x.CanariesIntact() && r.CanariesIntact());
        }
    });
}

TEST(DoubleArrays, SwapExchangesBits) {
    ForEachLevel([](const Level&) {
        for (int n : Lengths()) {
            const auto a0 = SpecialMix<double>(n, 1), b0 = SpecialMix<double>(n, 2);
            Guarded<double> a(a0), b(b0);
            VecSwapDouble(a.data(), b.data(), n);
            // An empty vector may have a null data pointer, which memcmp must not be given.
            if (n == 0) continue;
            // Bytes are compared because a NaN never equals itself.
            ASSERT_EQ(std::memcmp(a.data(), b0.data(), sizeof(double) * n), 0);
            ASSERT_EQ(std::memcmp(b.data(), a0.data(), sizeof(double) * n), 0);
            ASSERT_TRUE(a.CanariesIntact() && b.CanariesIntact());
        }
    });
}

}  // namespace
