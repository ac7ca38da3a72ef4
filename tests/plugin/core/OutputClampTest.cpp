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

// The clamp over a block's channels at once: an offender in any channel, at
// any start alignment of the buffers (the scan steps to aligned vectors and
// reads the ends with overlapping ones), is clamped in its own channel and
// nowhere else; a channel listed twice comes out as if listed once.
TEST(OutputClamp, EveryChannelOfABlockIsClampedAsOnItsOwn) {
    constexpr int32_t kSpare = 16;  // floats of room to shift a channel's start
    const float offenders[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                               100000.01f};
    for (const int32_t channels : {1, 2, 3}) {
        for (const int32_t n : {1, 15, 16, 17, 63, 64, 65, 100, 512}) {
            for (const int32_t shift : {0, 1, 3, 4, 8, 15}) {
                for (int32_t bad = -1; bad < channels; ++bad) {
                    std::vector<int32_t> places = {0, n / 2, n - 1};
                    if (n <= 65) {
                        places.resize(size_t(n));
                        for (int32_t i = 0; i < n; ++i) places[size_t(i)] = i;
                    }
                    for (const int32_t at : places) {
                        SCOPED_TRACE(testing::Message() << channels << " channels, length " << n << ", shift " << shift
                                                        << ", offender in " << bad << " at " << at);
                        std::vector<std::vector<float>> x(size_t(channels), std::vector<float>(size_t(n + kSpare)));
                        std::vector<float*> list;
                        for (int32_t c = 0; c < channels; ++c) {
                            const std::vector<float> plain = Ordinary(n + kSpare);
                            x[size_t(c)] = plain;
                            list.push_back(x[size_t(c)].data() + (shift + c) % kSpare);
                        }
                        const float value = offenders[size_t(at + channels) % 3];
                        if (bad >= 0) list[size_t(bad)][at] = value;
                        std::vector<std::vector<float>> expected = x;
                        for (int32_t c = 0; c < channels; ++c) {
                            float* start = expected[size_t(c)].data() + (shift + c) % kSpare;
                            for (int32_t i = 0; i < n; ++i) start[i] = Expected(start[i]);
                        }
                        ClampOutputChannels(list.data(), channels, n, kLimit);
                        for (int32_t c = 0; c < channels; ++c) {
                            ASSERT_TRUE(SameBits(x[size_t(c)], expected[size_t(c)])) << "channel " << c;
                        }
                    }
                }
            }
        }
    }
    // A channel given twice.
    std::vector<float> twice = Ordinary(40);
    twice[7] = std::numeric_limits<float>::quiet_NaN();
    twice[33] = -300000.0f;
    std::vector<float> expected(twice.size());
    for (size_t i = 0; i < twice.size(); ++i) expected[i] = Expected(twice[i]);
    float* list[] = {twice.data(), twice.data()};
    ClampOutputChannels(list, 2, 40, kLimit);
    EXPECT_TRUE(SameBits(twice, expected));
}
