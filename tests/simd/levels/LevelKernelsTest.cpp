#include "tests/simd/SimdTestSupport.h"

#include <algorithm>
#include <cfloat>

using namespace simdtest;

namespace {

constexpr int kLogMagnitudeSlot = 175;

// The level in double: ln(clamp(gain |X|, floor, FLT_MAX)), a NaN clamped
// to the top, as is a bin whose squared magnitude a float cannot hold; bin
// 0 reads the real DC value alone.
double ExpectedLevel(const std::vector<float>& packed, int k, double gain, double floor) {
    const double re = packed[2 * k], im = k == 0 ? 0.0 : packed[2 * k + 1];
    const double power = re * re + im * im;
    if (std::isnan(power) || power > FLT_MAX) return std::log(double(FLT_MAX));
    return std::log(std::clamp(gain * std::sqrt(power), floor, double(FLT_MAX)));
}

// Every build, at bin counts below, at and beyond a vector and with a tail,
// over noise of several scales, with silent, tiny, huge, infinite and NaN
// bins (of either sign) placed in the vector part and in the tail.
TEST(SpectrumLogMagnitudes, EveryBuildMatchesTheDoubleLevel) {
    struct Case {
        int bins;
        double scale, gain;
    } cases[] = {{1, 1, 0.25},        {3, 1e-3, 0.25},        {16, 1e3, 1.0 / 2048},
                 {37, 1, 1.0 / 2048}, {2048, 30, 1.0 / 2048}, {2048, 1e-9, 1.0}};
    const float floor = 1e-10f;
    ForEachLevel([&](const Level& level) {
        for (const Case& c : cases) {
            std::vector<float> packed = Noise<float>(2 * c.bins, 11 + c.bins);
            for (float& v : packed) v = float(v * c.scale);
            const float special[] = {0.0f, -0.0f, 1e-30f, 3e19f, -3e19f, INFINITY, -INFINITY, NAN, -NAN, FLT_MIN / 4};
            for (int s = 0; s < 10; ++s) {
                for (int at : {2 * (3 * s + 1), 2 * c.bins - 2 - 2 * s}) {
                    if (at >= 2 && at < 2 * c.bins) packed[at] = special[s];
                }
            }
            Guarded<float> out(c.bins);
            SpectrumLogMagnitudes(out.data(), packed.data(), c.bins, float(c.gain), floor);
            for (int k = 0; k < c.bins; ++k) {
                const double expected = ExpectedLevel(packed, k, c.gain, floor);
                // The float power and the halved logarithm each round a few
                // times; the wide builds' logarithm is good to 2e-7.
                ASSERT_TRUE(Close<double>(out[k], expected, 1e-6 + FusedFloat(std::fabs(expected))))
                    << "bins " << c.bins << " scale " << c.scale << " at " << k;
            }
            EXPECT_TRUE(out.CanariesIntact()) << c.bins;
        }
        EXPECT_EQ(BoundKernelBuildOfSlot(kLogMagnitudeSlot), int(level.level >= kCpuLevelAvx512 ? 2 : IsWide(level)));
    });
}

}  // namespace
