/*
 * Checks block kernels for filtering, strided gathering, deinterleaving, conjugate products,
 * channel power, matrix products and box averages against direct loops or small worked examples.
 * The tests run inside ForEachLevel, with lengths chosen on both sides of powers of two so that
 * full vectors and tails are both met. Inputs are noise or index values, and Guarded outputs are
 * checked for stray writes after their values. Comparisons are exact where the arithmetic is exact
 * and otherwise carry a tolerance, in places one that depends on whether the level is wide.
 */
#include "tests/simd/SimdTestSupport.h"

using namespace simdtest;

namespace {

// The kernel adds the sum of h[k] * x[j - k] to what y already holds, which is why y starts from
// noise and the reference sum starts from y0. It returns the number of taps it applied, here the
// full count, 0 included.
TEST(VectorBlocks, FirAccumulateMatchesDirectSum) {
    ForEachLevel([](const Level&) {
        for (int taps : {0, 16, 32, 48}) {
            for (int n : {0, 1, 3, 4, 7, 8, 17, 33, 384}) {
                const auto h = Noise<float>(taps, 5 + taps);
                // The buffer holds taps samples of history followed by the n samples to filter,
                // since output 0 reaches back to x[-(taps - 1)].
                const auto xs = Noise<float>(n + taps, 6 + n);
                const float* x = xs.data() + taps;  // history before x
                const auto y0 = Noise<float>(n, 7);
                Guarded<float> y(y0);
                EXPECT_EQ(VecFirAccumulate(x, y.data(), n, h.data(), taps), taps);
                for (int j = 0; j < n; ++j) {
                    double s = y0[j];
                    for (int k = 0; k < taps; ++k) s += double(h[k]) * x[j - k];
                    ASSERT_NEAR(y[j], s, 1e-5) << taps << " taps, n " << n << " j " << j;
                }
                ASSERT_TRUE(y.CanariesIntact());
            }
        }
        // taps[3] = 1 delays x by three samples, reading the history (the
        // caller keeps tapCount - 1 samples of it).
        std::vector<float> h(16, 0.0f);
        h[3] = 1.0f;
        std::vector<float> xs(12, 0.0f);
        const std::vector<float> tail{-3, -2, -1, 0, 1, 2, 3, 4};
        xs.insert(xs.end(), tail.begin(), tail.end());
        std::vector<float> y(5, 0.0f);
        // x starts at index 15, leaving exactly the 15 earlier samples that 16 taps can reach.
        // With a delay of three, y[0] is xs[12], which is -3, and y[4] is xs[16], which is 1.
        VecFirAccumulate(xs.data() + 15, y.data(), 5, h.data(), 16);
        EXPECT_EQ(y, (std::vector<float>{-3, -2, -1, 0, 1}));
    });
}

TEST(VectorBlocks, GathersEveryStride) {
    ForEachLevel([](const Level&) {
        // The largest index read is 99 * 256 = 25344, inside the 25600 elements. The values are
        // whole numbers far below 2^24, so they and their sums with 0.5 are exact in float and can
        // be compared for equality.
        std::vector<float> src(256 * 100);
        for (size_t i = 0; i < src.size(); ++i) src[i] = float(i);
        // Stride 0 is a valid case: the outputs all repeat src[0], and the adding variant adds
        // that one element throughout.
        for (int stride : {1, 2, 3, 4, 5, 8, 16, 32, 64, 128, 256, 0}) {
            for (int n : {1, 3, 7, 15, 33, 100}) {
                Guarded<float> y(n), acc(std::vector<float>(n, 0.5f));
                VecGatherStrided(y.data(), src.data(), n, stride);
                VecGatherStridedAdd(acc.data(), src.data(), n, stride);
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(y[i], float(i * stride)) << stride;
                    ASSERT_EQ(acc[i], 0.5f + float(i * stride)) << stride;
                }
                ASSERT_TRUE(y.CanariesIntact() && acc.CanariesIntact());
            }
        }
        // The vector paths read nothing past x[s (n - 1)]: the source ends right
        // there (the address sanitizer build catches a read beyond it).
        for (int stride : {2, 4, 8, 16, 256}) {
            for (int n : {1, 4, 8, 9, 16, 17, 33, 65}) {
                // The source has stride * (n - 1) + 1 elements, so for stride 4 and n = 8 it ends
                // at index 28, the last one needed. A vector load that fetched whole strides would
                // run past it.
                const std::vector<float> tight(src.begin(), src.begin() + stride * (n - 1) + 1);
                std::vector<float> out(n), sum(n, 1.0f);
                VecGatherStrided(out.data(), tight.data(), n, stride);
                VecGatherStridedAdd(sum.data(), tight.data(), n, stride);
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(out[i], float(stride * i)) << stride;
                    ASSERT_EQ(sum[i], 1.0f + float(stride * i)) << stride;
                }
            }
        }
        const float* end = src.data() + 100;
        float back[3];
        // With a negative stride the pointer names the first element read, not the lowest address,
        // so the caller must provide room below it.
        VecGatherStrided(back, end, 3, -10);
        EXPECT_EQ(std::vector<float>(back, back + 3), (std::vector<float>{100, 90, 80}));
    });
}

TEST(VectorBlocks, DeinterleaveAndConjugateProduct) {
    ForEachLevel([](const Level& level) {
        const float x[5] = {1, 2, 3, 4, 5};
        Guarded<float> even(2), odd(2);
        // The count is in floats, not pairs, and an odd last float is dropped: 5 floats give two
        // pairs and the value 5 goes nowhere.
        VecDeinterleave2(even.data(), odd.data(), x, 5);
        EXPECT_EQ(even.values(), (std::vector<float>{1, 3}));
        EXPECT_EQ(odd.values(), (std::vector<float>{2, 4}));
        EXPECT_TRUE(even.CanariesIntact() && odd.CanariesIntact());
        // One float holds no pair, so the results of the previous call must still be in place.
        VecDeinterleave2(even.data(), odd.data(), x, 1);
        EXPECT_EQ(even.values(), (std::vector<float>{1, 3}));
        for (int floats : {0, 2, 9, 16, 33, 64, 65, 131}) {
            const auto frames = Noise<float>(floats, floats);
            const int pairs = floats / 2;
            Guarded<float> e(pairs), o(pairs);
            VecDeinterleave2(e.data(), o.data(), frames.data(), floats);
            for (int i = 0; i < pairs; ++i) {
                ASSERT_EQ(e[i], frames[2 * i]) << floats;
                ASSERT_EQ(o[i], frames[2 * i + 1]) << floats;
            }
            ASSERT_TRUE(e.CanariesIntact() && o.CanariesIntact());
        }

        const float a[2] = {1, 2}, b[2] = {3, 4};
        float out[2];
        // The second operand is the conjugated one: (1 + 2i)(3 - 4i) = 11 + 2i. Conjugating the
        // first instead would turn the imaginary part into -2.
        VecComplexMultiplyConj(out, a, b, 1);
        EXPECT_EQ(out[0], 11.0f);
        EXPECT_EQ(out[1], 2.0f);
        // In place with one spectrum as every operand: the power spectrum.
        auto s = Noise<float>(18, 4);
        // The call overwrites its own operands, so the expected power needs a copy taken
        // beforehand.
        const auto s0 = s;
        VecComplexMultiplyConj(s.data(), s.data(), s.data(), 9);
        for (int i = 0; i < 9; ++i) {
            const float power = s0[2 * i] * s0[2 * i] + s0[2 * i + 1] * s0[2 * i + 1];
            // A fused multiply-add skips one rounding, so the wide build may differ slightly from
            // the plain float expression; the other builds must match it exactly.
            ASSERT_TRUE(Close(s[2 * i], power, IsWide(level) ? FusedFloat(power) : 0.0));
            // The imaginary part is the difference of two equal products and must cancel to
            // exactly zero. Fusing just one of them into the subtraction would leave the rounding
            // error of the other.
            ASSERT_EQ(s[2 * i + 1], 0.0f);
        }
    });
}

TEST(VectorBlocks, ChannelPowerSums) {
    ForEachLevel([](const Level& level) {
        const float c0[1] = {1}, c1[1] = {2}, c2[1] = {3};
        const float* three[3] = {c0, c1, c2};
        float out;
        // The squares 1, 4 and 9 add up to 14 before the scale of one third is applied.
        VecChannelPowerSumScaled(&out, three, 3, 1, 1.0f / 3.0f);
        EXPECT_NEAR(out, 14.0f / 3.0f, 1e-6);
        for (int channels : {1, 2, 3, 5}) {
            for (int n : {1, 7, 33}) {
                std::vector<std::vector<float>> data;
                std::vector<const float*> ptrs;
                for (int c = 0; c < channels; ++c) data.push_back(Noise<float>(n, 20 + c));
                for (auto& d : data) ptrs.push_back(d.data());
                Guarded<float> sum(n), scaled(n);
                VecChannelPowerSum(sum.data(), ptrs.data(), channels, n);
                VecChannelPowerSumScaled(scaled.data(), ptrs.data(), channels, n, 0.5f);
                for (int i = 0; i < n; ++i) {
                    double e = 0;
                    for (auto& d : data) e += double(d[i]) * d[i];
                    ASSERT_NEAR(sum[i], e, 1e-6) << channels;
                    ASSERT_NEAR(scaled[i], 0.5 * e, 1e-6) << channels;
                }
                ASSERT_TRUE(sum.CanariesIntact() && scaled.CanariesIntact());
                // Into channel 0's own buffer.
                VecChannelPowerSum(data[0].data(), ptrs.data(), channels, n);
                // Channel 0 is input and output at once, so its elements must be read before they
                // are overwritten. The earlier separate result serves as the reference because the
                // channel's samples are now gone, which is also why this step comes last.
                for (int i = 0; i < n; ++i) ASSERT_NEAR(data[0][i], sum[i], IsWide(level) ? 1e-6 : 0.0);
            }
        }
    });
}

// Matrices are n by n, stored row by row, and element (i, j) is row i of a times column j of b.
TEST(VectorBlocks, MatrixMultiply) {
    ForEachLevel([](const Level&) {
        for (int n : {1, 3, 4, 5, 9, 17}) {
            const auto a = Noise<float>(n * n, 30 + n), b = Noise<float>(n * n, 40 + n);
            Guarded<float> c(n * n);
            VecMatrixMultiply(c.data(), a.data(), b.data(), n);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    double s = 0;
                    for (int k = 0; k < n; ++k) s += double(a[i * n + k]) * b[k * n + j];
                    ASSERT_NEAR(c[i * n + j], s, 1e-5) << n;
                }
            std::vector<float> identity(n * n, 0.0f);
            for (int i = 0; i < n; ++i) identity[i * n + i] = 1.0f;
            // Multiplying by 1 and adding zeros is exact, so b must come back equal. As c still
            // holds the previous product, this also shows that the kernel overwrites its output
            // and does not add to it.
            VecMatrixMultiply(c.data(), identity.data(), b.data(), n);
            EXPECT_EQ(c.values(), b);
            EXPECT_TRUE(c.CanariesIntact());
        }
    });
}

// Box average: worked examples, then against a direct window sum.
TEST(VectorBlocks, BoxAverage) {
    ForEachLevel([](const Level&) {
        struct Case {
            std::vector<float> x;
            int width;
            std::vector<float> expected;
        };
        // The divisor is the full width even where the window hangs over an end, so averages
        // shrink there. For {2, 2, 2, 2} with width 4 the window runs from i - 2 to i + 1: the
        // first output sees two values, 4 / 4 = 1, and the second sees three, 6 / 4 = 1.5.
        const Case cases[] = {
            {{0, 3, 0, 0, 6}, 3, {1, 1, 1, 2, 2}},
            {{1, 0, 0, 0}, 5, {0.2f, 0.2f, 0.2f, 0}},
            {{4, -2, 7}, 1, {4, -2, 7}},
            {{2, 2, 2, 2}, 4, {1, 1.5f, 2, 1.5f}},
        };
        for (const Case& c : cases) {
            std::vector<float> y(c.x.size());
            VecBoxAverage(y.data(), c.x.data(), int(c.x.size()), c.width, false);
            for (size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(y[i], c.expected[i], 1e-6) << c.width << " " << i;
        }
        for (int width : {1, 2, 3, 8, 31}) {
            for (int n : {1, 5, 30, 100}) {
                const auto x = Noise<float>(n, 50 + width);
                Guarded<float> y(n), clamped(n);
                VecBoxAverage(y.data(), x.data(), n, width, false);
                VecBoxAverage(clamped.data(), x.data(), n, width, true);
                // For an even width the extra element lies before i: width 8 covers i - 4 to i +
                // 3. For an odd width the window is centred, so width 3 covers i - 1 to i + 1.
                const int lead = width / 2, reach = width - lead;
                for (int i = 0; i < n; ++i) {
                    double s = 0;
                    // Elements outside the data count as zero. Width 31 with n = 1 or 5 has a
                    // window that overhangs both ends at once.
                    for (int k = i - lead; k < i + reach; ++k)
                        if (k >= 0 && k < n) s += x[k];
                    ASSERT_NEAR(y[i], s / width, 1e-6) << width << " " << n << " " << i;
                    // The last argument set to true clamps the finished average at zero, not the
                    // inputs, so it must equal the unclamped result wherever that is not negative.
                    ASSERT_EQ(clamped[i], y[i] < 0 ? 0.0f : y[i]);
                }
                ASSERT_TRUE(y.CanariesIntact() && clamped.CanariesIntact());
            }
        }
    });
}

}  // namespace
