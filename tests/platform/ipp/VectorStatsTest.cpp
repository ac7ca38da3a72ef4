/*
 * Checks sums, dot products and extremes over arrays against known or independently computed
 * answers. Each calculation returns a Status and writes its result through a pointer, so a test
 * first asserts NoErr and then looks at the result; a failed assertion ends the test before a
 * stale value is compared. References are accumulated in double or written out by hand, and
 * rejected calls are checked through sentinel values that must survive. The tests share only the
 * two constants below.
 */
#include "platform/ipp/VectorStats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ipp = lh::platform::ipp;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Cancellation that a float running sum gets wrong: the accurate sum keeps
// the small terms.
TEST(VectorSums, AccurateSumsKeepSmallTerms) {
    // Near 1e8 floats are 8 apart, so 1e8f + 1 rounds back to 1e8f and a plain float loop would
    // end at 0 instead of 3.
    std::vector<float> f = {1e8f, 1.0f, 1.0f, 1.0f, -1e8f};
    float sum = 0;
    ASSERT_EQ(ipp::Sum_32f(f.data(), 5, &sum, ipp::Hint::Accurate), ipp::Status::NoErr);
    EXPECT_EQ(sum, 3.0f);
    // Near 1e16 doubles are 2 apart, and adding 1 is a tie that rounds back to 1e16. A plain
    // double loop would give 0, so Sum_64f must compensate too, though it takes no hint.
    std::vector<double> d = {1e16, 1.0, 1.0, -1e16};
    double dsum = 0;
    ASSERT_EQ(ipp::Sum_64f(d.data(), 4, &dsum), ipp::Status::NoErr);
    EXPECT_EQ(dsum, 2.0);
}

TEST(VectorSums, SumAndDotMatchDoubleReferenceForManyLengths) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> dist(-1, 1);
    for (int len : {1, 2, 3, 5, 8, 33, 4097}) {
        std::vector<float> a(len), b(len);
        double sum = 0, dot = 0;
        for (int i = 0; i < len; ++i) {
            a[i] = dist(rng);
            b[i] = dist(rng);
            sum += a[i];
            // The product of two floats fits a double exactly, so only the additions round in this
            // reference.
            dot += double(a[i]) * double(b[i]);
        }
        float s = 0, p = 0;
        ASSERT_EQ(ipp::Sum_32f(a.data(), len, &s, ipp::Hint::Fast), ipp::Status::NoErr);
        ASSERT_EQ(ipp::DotProd_32f(a.data(), b.data(), len, &p), ipp::Status::NoErr);
        // The added 1 keeps the bound usable when positive and negative terms nearly cancel. A sum
        // of 50 allows an error of 5.1e-6.
        EXPECT_NEAR(s, sum, 1e-7 * (1 + std::fabs(sum))) << len;
        EXPECT_NEAR(p, dot, 1e-7 * (1 + std::fabs(dot))) << len;
        const std::vector<double> a64(a.begin(), a.end()), b64(b.begin(), b.end());
        double p64 = 0;
        ASSERT_EQ(ipp::DotProd_64f(a64.data(), b64.data(), len, &p64), ipp::Status::NoErr);
        EXPECT_NEAR(p64, dot, 1e-14 * (1 + std::fabs(dot))) << len;
    }
}

TEST(VectorSums, InvalidCallsLeaveTheResult) {
    // The value 42 is a sentinel: r is passed to several failing calls, and one write by any of
    // them shows at the end.
    float v[2] = {1, 2}, r = 42;
    double dr = 42;
    EXPECT_EQ(ipp::Sum_32f(v, 0, &r, ipp::Hint::None), ipp::Status::SizeErr);
    EXPECT_EQ(ipp::Sum_32f(nullptr, 2, &r, ipp::Hint::None), ipp::Status::NullPtrErr);
    EXPECT_EQ(ipp::DotProd_32f(v, v, -3, &r), ipp::Status::SizeErr);
    EXPECT_EQ(ipp::Sum_64f(nullptr, 1, &dr), ipp::Status::NullPtrErr);
    EXPECT_EQ(ipp::Max_32f(v, 0, &r), ipp::Status::SizeErr);
    EXPECT_EQ(ipp::Max_32f(v, 2, nullptr), ipp::Status::NullPtrErr);
    EXPECT_EQ(r, 42.0f);
    EXPECT_EQ(dr, 42.0);
}

// Extremes with their first index; NaN wins so that a broken signal shows.
TEST(VectorExtremes, ValuesAndFirstIndices) {
    // Ties go to the lowest index: in {-1, -5, 2, -5, 2} the minimum is at 1, not 3, and the
    // maximum at 2, not 4. The two zeros compare equal, so index 0 wins there.
    struct Case {
        std::vector<float> v;
        float min;
        int minAt;
        float max;
        int maxAt;
        float maxAbs;
    } cases[] = {
        {{3}, 3, 0, 3, 0, 3},
        {{-1, -5, 2, -5, 2}, -5, 1, 2, 2, 5},
        {{-7, 1, 1, 6}, -7, 0, 6, 3, 7},
        {{1, -kInf, kInf, 0}, -kInf, 1, kInf, 2, kInf},
        {{1, 2, kNaN, 3, kNaN}, kNaN, 2, kNaN, 2, kNaN},
        {{0.0f, -0.0f}, 0.0f, 0, 0.0f, 0, 0.0f},
    };
    // Longer arrays, where the extremes and a NaN fall inside the blocked pass.
    std::vector<float> ramp(100);
    // The ramp stays between -0.2 and 0.16, so the -3.5 at index 41 alone decides the largest
    // magnitude.
    for (int i = 0; i < 100; ++i) ramp[i] = 0.01f * static_cast<float>(i % 37) - 0.2f;
    ramp[41] = -3.5f;
    float longMaxAbs = 0;
    ASSERT_EQ(ipp::MaxAbs_32f(ramp.data(), 100, &longMaxAbs), ipp::Status::NoErr);
    EXPECT_EQ(longMaxAbs, 3.5f);
    ASSERT_EQ(ipp::MaxAbs_32f(ramp.data(), 97, &longMaxAbs), ipp::Status::NoErr);
    EXPECT_EQ(longMaxAbs, 3.5f);
    // The NaN comes before the peak at 41, so the larger value that follows must not displace it.
    ramp[17] = kNaN;
    ASSERT_EQ(ipp::MaxAbs_32f(ramp.data(), 100, &longMaxAbs), ipp::Status::NoErr);
    EXPECT_TRUE(std::isnan(longMaxAbs));
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.v.size());
        const std::string where = "case of " + std::to_string(n) + " starting " + std::to_string(c.v[0]);
        float min = 0, max = 0, mm1 = 0, mm2 = 0, maxAbs = 0, plainMin = 0, plainMax = 0;
        // No valid index is -1, so an index left unwritten fails the comparison.
        int minAt = -1, maxAt = -1;
        ASSERT_EQ(ipp::MinIndx_32f(c.v.data(), n, &min, &minAt), ipp::Status::NoErr);
        ASSERT_EQ(ipp::MaxIndx_32f(c.v.data(), n, &max, &maxAt), ipp::Status::NoErr);
        ASSERT_EQ(ipp::MinMax_32f(c.v.data(), n, &mm1, &mm2), ipp::Status::NoErr);
        ASSERT_EQ(ipp::MaxAbs_32f(c.v.data(), n, &maxAbs), ipp::Status::NoErr);
        ASSERT_EQ(ipp::Min_32f(c.v.data(), n, &plainMin), ipp::Status::NoErr);
        ASSERT_EQ(ipp::Max_32f(c.v.data(), n, &plainMax), ipp::Status::NoErr);
        EXPECT_EQ(minAt, c.minAt) << where;
        EXPECT_EQ(maxAt, c.maxAt) << where;
        // NaN never equals itself, so this row needs isnan and must skip the equality checks
        // below. Its indices were already compared above.
        if (std::isnan(c.min)) {
            EXPECT_TRUE(std::isnan(min) && std::isnan(max) && std::isnan(mm1) && std::isnan(mm2) &&
                        std::isnan(maxAbs) && std::isnan(plainMin) && std::isnan(plainMax))
                << where;
            continue;
        }
        EXPECT_EQ(min, c.min) << where;
        EXPECT_EQ(max, c.max) << where;
        EXPECT_EQ(mm1, c.min) << where;
        EXPECT_EQ(mm2, c.max) << where;
        EXPECT_EQ(plainMin, c.min) << where;
        EXPECT_EQ(plainMax, c.max) << where;
        EXPECT_EQ(maxAbs, c.maxAbs) << where;
    }
}

}  // namespace
