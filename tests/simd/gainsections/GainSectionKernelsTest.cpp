#include "tests/simd/SimdTestSupport.h"

#include <algorithm>

using namespace simdtest;

namespace {

constexpr int kRowsSlot = 176;
constexpr int kPeakSlot = 177;
constexpr double kLimit = 100000.0;

struct Memories {
    double v[4];  // y1, x1, y2, x2
};

// The peaking section's coefficients of one amplitude, in double.
void PeakRow(double cw, double alpha, double x, double* c) {
    const double r = 1.0 / (x + alpha);
    c[0] = (1.0 + alpha * x) * x * r;
    c[1] = 2.0 * cw * x * r;
    c[2] = -c[1];
    c[3] = -(x - alpha) * r;
    c[4] = (1.0 - alpha * x) * x * r;
}

// One channel sample by sample in double, clamped as the kernels clamp.
void ReferenceChannel(const std::vector<std::vector<double>>& rows, Memories& m, std::vector<float>& data) {
    for (size_t i = 0; i < data.size(); ++i) {
        const double x = data[i];
        double y =
            rows[0][i] * x + rows[1][i] * m.v[0] + rows[2][i] * m.v[1] + rows[3][i] * m.v[2] + rows[4][i] * m.v[3];
        if (!(std::fabs(y) <= kLimit)) y = std::isnan(y) ? -kLimit : std::clamp(y, -kLimit, kLimit);
        m.v[3] = m.v[1];
        m.v[1] = x;
        m.v[2] = m.v[0];
        m.v[0] = y;
        data[i] = float(y);
    }
}

struct Case {
    const char* name;
    int n;
    float scale;   // of the noise
    int brokenAt;  // a sample set to `broken` on the left channel, or -1
    float broken;
};

// Every build of both kernels against the double recursion of the same
// coefficients: lengths with and without an odd tail, a run that crosses
// the output limit and one with a NaN (both clamped, the other channel
// untouched), with memories carried in and out.
TEST(GainSectionKernels, EveryBuildFollowsTheDoubleRecursion) {
    const Case cases[] = {{"one", 1, 1, -1, 0},     {"odd", 37, 1, -1, 0},
                          {"long", 1500, 1, -1, 0}, {"over limit", 300, 1, 120, 3e9f},
                          {"NaN", 300, 1, 77, NAN}, {"quiet", 64, 1e-6f, -1, 0}};
    const double cw = std::cos(2 * 3.141592653589793 * 1500 / 48000), alpha = std::sin(0.19634954) / (2 * 1.2);
    ForEachLevel([&](const Level& level) {
        for (const Case& c : cases) {
            for (bool peak : {false, true}) {
                std::vector<float> a = Noise<float>(c.n, 3), b = Noise<float>(c.n, 4);
                for (float& v : a) v *= c.scale;
                for (float& v : b) v *= c.scale;
                if (c.brokenAt >= 0) a[c.brokenAt] = c.broken;
                // Amplitudes of gains between -12 and +12 dB.
                std::vector<float> amplitudes(c.n);
                for (int i = 0; i < c.n; ++i) amplitudes[i] = float(std::pow(10.0, 12 * std::sin(0.01 * i) / 40));
                std::vector<std::vector<double>> rows(5, std::vector<double>(c.n));
                for (int i = 0; i < c.n; ++i) {
                    double k[5];
                    PeakRow(cw, alpha, amplitudes[i], k);
                    for (int j = 0; j < 5; ++j) rows[j][i] = k[j];
                }
                Memories left{{0.1, -0.2, 0.05, 0.3}}, right{{-0.4, 0.2, 0.1, -0.1}};
                Memories expectLeft = left, expectRight = right;
                std::vector<float> ea = a, eb = b;
                ReferenceChannel(rows, expectLeft, ea);
                ReferenceChannel(rows, expectRight, eb);
                if (peak) {
                    PeakSectionPair(cw, alpha, amplitudes.data(), left.v, right.v, a.data(), b.data(), c.n, kLimit);
                } else {
                    const double* r[5] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(),
                                          rows[4].data()};
                    VaryingSectionPair(r, left.v, right.v, a.data(), b.data(), c.n, kLimit);
                }
                // The recursion carries rounding on; the wide build fuses.
                const double tolerance = 1e-5 * c.scale + (c.brokenAt >= 0 ? 1e-6 * kLimit : 0.0);
                for (int i = 0; i < c.n; ++i) {
                    ASSERT_TRUE(Close<double>(a[i], ea[i], tolerance)) << c.name << " peak " << peak << " left " << i;
                    ASSERT_TRUE(Close<double>(b[i], eb[i], tolerance)) << c.name << " peak " << peak << " right " << i;
                }
                for (int k = 0; k < 4; ++k) {
                    EXPECT_TRUE(Close<double>(left.v[k], expectLeft.v[k], tolerance)) << c.name << " memory " << k;
                    EXPECT_TRUE(Close<double>(right.v[k], expectRight.v[k], tolerance)) << c.name << " memory " << k;
                }
            }
        }
        EXPECT_EQ(BoundKernelBuildOfSlot(kRowsSlot), IsWide(level) ? 1 : 0);
        EXPECT_EQ(BoundKernelBuildOfSlot(kPeakSlot), IsWide(level) ? 1 : 0);
    });
}

}  // namespace
