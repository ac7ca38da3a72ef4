#include "tests/simd/SimdTestSupport.h"

using namespace simdtest;

namespace {

constexpr int kSpectrumSlot = 166;
constexpr int kMagnitudeSlot = 172;

// The sum of products in double, the packed layout spelled out: two real
// elements, then complex pairs.
std::vector<double> ReferenceSum(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b,
                                 int n) {
    std::vector<double> sum(n, 0.0);
    for (size_t k = 0; k < a.size(); ++k) {
        sum[0] += double(a[k][0]) * b[k][0];
        sum[1] += double(a[k][1]) * b[k][1];
        for (int i = 2; i < n; i += 2) {
            sum[i] += double(a[k][i]) * b[k][i] - double(a[k][i + 1]) * b[k][i + 1];
            sum[i + 1] += double(a[k][i]) * b[k][i + 1] + double(a[k][i + 1]) * b[k][i];
        }
    }
    return sum;
}

// Every build, at the lengths of the convolution's partitions, over counts
// that cross the stretch by which the sum is built, and one that is not a
// whole number of stretches.
TEST(SpectrumProductSum, EveryBuildMatchesTheDoubleSum) {
    struct Case {
        int n, count;
    } cases[] = {{256, 1}, {256, 10}, {1024, 9}, {4096, 3}, {4096 + 6, 2}};
    ForEachLevel([&](const Level& level) {
        for (const Case& c : cases) {
            std::vector<std::vector<float>> a, b;
            std::vector<const float*> pa, pb;
            for (int k = 0; k < c.count; ++k) {
                a.push_back(Noise<float>(c.n, 10 + k));
                b.push_back(Noise<float>(c.n, 100 + k));
            }
            for (int k = 0; k < c.count; ++k) {
                pa.push_back(a[k].data());
                pb.push_back(b[k].data());
            }
            Guarded<float> sum(c.n);
            SpectrumProductSum(sum.data(), pa.data(), pb.data(), c.count, c.n);
            const std::vector<double> expected = ReferenceSum(a, b, c.n);
            // Each term rounds a few times; the wide build also fuses.
            const double tolerance = 2 * c.count * FusedFloat(2.0);
            for (int i = 0; i < c.n; ++i)
                ASSERT_TRUE(Close<double>(sum[i], expected[i], tolerance))
                    << "n " << c.n << " count " << c.count << " at " << i;
            EXPECT_TRUE(sum.CanariesIntact()) << c.n;
        }
        EXPECT_EQ(BoundKernelBuildOfSlot(kSpectrumSlot), IsWide(level) ? 1 : 0);
    });
}

// Every build, at bin counts below, at and beyond a vector and with a tail:
// the DC bin reads the real value alone, the others the complex magnitude.
TEST(SpectrumMagnitudes, EveryBuildMatchesTheDoubleMagnitude) {
    ForEachLevel([&](const Level& level) {
        for (int bins : {1, 3, 8, 16, 37, 2048}) {
            const std::vector<float> packed = Noise<float>(2 * bins, 7 + bins);
            Guarded<float> out(bins);
            SpectrumMagnitudes(out.data(), packed.data(), bins, 0.25f);
            ASSERT_TRUE(Close<double>(out[0], 0.25 * std::fabs(packed[0]), FusedFloat(1.0))) << bins;
            for (int k = 1; k < bins; ++k) {
                const double expected = 0.25 * std::hypot(double(packed[2 * k]), double(packed[2 * k + 1]));
                ASSERT_TRUE(Close<double>(out[k], expected, 4 * FusedFloat(1.0))) << "bins " << bins << " at " << k;
            }
            EXPECT_TRUE(out.CanariesIntact()) << bins;
        }
        EXPECT_EQ(BoundKernelBuildOfSlot(kMagnitudeSlot), IsWide(level) ? 1 : 0);
    });
}

}  // namespace
