// The output clamp over whole channels: whatever the length and wherever an
// oversized or non-finite sample sits (in the vector body or the scalar
// tail), it is clamped or zeroed and every other sample is left bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "plugin/core/YOutputClamp.h"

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
