// The output clamp over whole channels: whatever the length and wherever an
// oversized or non-finite sample sits (in the vector body or the scalar
// tail), it is clamped or zeroed and every other sample is left bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "plugin/core/YOutputClamp.h"
#include "plugin/core/YOutputClampKernels.h"

namespace {

constexpr float kLimit = 100000.0f;

float Expected(float v) {
    if (std::isnan(v)) return 0.0f;
    return v > kLimit ? kLimit : v < -kLimit ? -kLimit : v;
}

std::vector<float> Ordinary(int32_t n) {
    std::vector<float> x(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) x[size_t(i)] = 0.3f * std::sin(0.7f * float(i)) * (i % 5 == 0 ? -1.0f : 1.0f);
    return x;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

}  // namespace

TEST(OutputClamp, EveryOffendingSampleIsCaughtWhereverItSits) {
    const float offenders[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), 100000.01f, -250000.0f};
    for (const int32_t n : {1, 7, 16, 17, 40, 64, 100}) {
        for (int32_t at = 0; at < n; ++at) {
            for (const float bad : offenders) {
                SCOPED_TRACE(testing::Message() << "length " << n << ", sample " << at << ", value " << bad);
                std::vector<float> x = Ordinary(n);
                x[size_t(at)] = bad;
                std::vector<float> expected(x.size());
                for (size_t i = 0; i < x.size(); ++i) expected[i] = Expected(x[i]);
                ClampOutputSamples(x.data(), n, kLimit);
                ASSERT_TRUE(SameBits(x, expected));
            }
        }
    }
}

TEST(OutputClamp, SamplesWithinTheLimitAreLeftAsTheyAre) {
    for (const int32_t n : {0, 3, 16, 33, 512}) {
        SCOPED_TRACE(n);
        std::vector<float> x = Ordinary(n);
        if (n > 2) {
            x[0] = kLimit;
            x[1] = -kLimit;
            x[2] = -0.0f;
        }
        const std::vector<float> before = x;
        ClampOutputSamples(x.data(), n, kLimit);
        EXPECT_TRUE(SameBits(x, before));
    }
}

// The sleep test's scan: a channel is audible exactly when some sample's
// magnitude reaches the threshold; NaN stays silent, infinity sounds, and a
// sample just below the threshold does not, wherever it sits.
TEST(SilenceScan, AnAudibleSampleIsFoundWhereverItSitsAndNaNStaysSilent) {
    using Scan = bool(const float*, int32_t, float);
    // Every build this processor runs, and the dispatched one.
    std::vector<Scan*> builds = {&AnyAudibleSample, &lh::simd::baseline::AnyAudible};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) builds.push_back(&lh::simd::avx2::AnyAudible);
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")) {
        builds.push_back(&lh::simd::avx512::AnyAudible);
    }
    constexpr float kThreshold = 1e-8f;
    const float below = std::nextafter(kThreshold, 0.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        bool audible;
    };
    const Case cases[] = {{kThreshold, true}, {-kThreshold, true}, {0.5f, true}, {-inf, true},  {inf, true},
                          {below, false},     {-below, false},     {nan, false}, {-nan, false}, {1e-40f, false}};
    for (const int32_t n : {1, 5, 16, 31, 64, 65, 200, 512}) {
        std::vector<float> quiet(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) quiet[size_t(i)] = (i % 3 == 0 ? -1.0f : 1.0f) * 1e-9f * float(i % 7);
        for (size_t b = 0; b < builds.size(); ++b) {
            ASSERT_FALSE(builds[b](quiet.data(), n, kThreshold)) << "build " << b << ", length " << n;
            for (int32_t at = 0; at < n; ++at) {
                for (const Case& c : cases) {
                    std::vector<float> x = quiet;
                    x[size_t(at)] = c.value;
                    ASSERT_EQ(builds[b](x.data(), n, kThreshold), c.audible)
                        << "build " << b << ", length " << n << ", sample " << at << ", value " << c.value;
                }
            }
        }
    }
    for (Scan* scan : builds) EXPECT_FALSE(scan(nullptr, 0, kThreshold));
}
