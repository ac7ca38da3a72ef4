// The lane approximations of sine, cosine, exponential, logarithm and power,
// in every build this machine runs and every group width of that build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/simd/SimdTestSupport.h"
#include "tests/simd/lanemath/LaneMathProbe.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One build at one lane count. The probe pointer doubles as the build's identity when groups are
// compared.
struct Group {
    const char* build;
    LaneProbe* probe;
    int width;
};

// Every (build, width) pair this machine can run.
std::vector<Group> RunnableGroups() {
    // The baseline needs no level check, so the list is never empty. Widths of one build stay
    // adjacent and ascending, which WidthNeverChangesAFiniteLane relies on when it compares
    // neighbours.
    std::vector<Group> groups{{"baseline", &lanemath_probe::baseline::Apply, 4}};
    const int32_t level = DetectedCpuLevel();
    if (level >= kCpuLevelAvx2)
        for (int w : {4, 8}) groups.push_back({"AVX2", &lanemath_probe::avx2::Apply, w});
    if (level >= kCpuLevelAvx512)
        for (int w : {4, 8, 16}) groups.push_back({"AVX-512", &lanemath_probe::avx512::Apply, w});
    else
        std::printf("note: this machine cannot run the AVX-512 build (level %d); its lanes are not tested\n", level);
    return groups;
}

// The function of one value, in lane `lane` of a group whose other lanes
// hold `fill`.
float Lane(const Group& g, LaneFunction f, float x, float y = 1.0f, float fill = 0.5f, int lane = 0) {
    // Sized for the widest group, 16 lanes; narrower groups use the front of the arrays.
    float in[16], ex[16], out[16];
    std::fill(in, in + 16, fill);
    std::fill(ex, ex + 16, 1.0f);
    in[lane % g.width] = x;
    ex[lane % g.width] = y;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return a float.
    EXPECT_TRUE(g.probe(f, g.width, in, ex, out));
    return out[lane % g.width];
}

// Stricter than ==: it tells -0 from +0, and NaNs match only with the same payload.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string Describe(const Group& g) { return std::string(g.build) + " x" + std::to_string(g.width); }

TEST(LaneMath, WorkedValuesAndSpecialLanes) {
    struct Case {
        const char* what;
        LaneFunction f;
        float x, y;
        float expected;  // NaN: any NaN
        // Used only when expected is a number and sameBits is false. A tolerance of 0 then still
        // accepts a zero of either sign, as in the sine beyond the counter.
        double tolerance;
        bool sameBits;
    };
    const float minNormal = std::numeric_limits<float>::min();
    // 6.2831855f lies 1.7484555e-7 above 2pi, so its sine is that excess and not 0; an argument
    // reduction that drops low bits fails here. Likewise 1.5707964f lies just above pi/2, so its
    // cosine is slightly negative. The exponential's cut-offs belong to the approximation: e^87.3
    // is about 8.2e37 and would fit a float, yet infinity is expected, and e^-87.3 gives 0. The
    // logarithm treats a subnormal, here 2^-129, as zero.
    const Case cases[] = {
        {"sin 0", LaneFunction::Sin, 0.0f, 1, 0.0f, 0, true},
        {"sin -0", LaneFunction::Sin, -0.0f, 1, -0.0f, 0, true},
        {"cos 0", LaneFunction::Cos, 0.0f, 1, 1.0f, 0, true},
        {"sin of 2pi rounded", LaneFunction::Sin, 6.2831855f, 1, 1.7484555e-7f, 1e-13, false},
        {"cos of pi/2 rounded", LaneFunction::Cos, 1.5707964f, 1, -4.371139e-8f, 1e-13, false},
        {"sin beyond the octant counter", LaneFunction::Sin, 2e9f, 1, 0.0f, 0, false},
        {"cos beyond the octant counter", LaneFunction::Cos, -2e9f, 1, 1.0f, 0, false},
        {"exp 0", LaneFunction::Exp, 0.0f, 1, 1.0f, 0, true},
        {"exp 87.29 is finite", LaneFunction::Exp, 87.29f, 1, 8.120181e37f, 1e32, false},
        {"exp 87.3", LaneFunction::Exp, 87.3f, 1, kInf, 0, true},
        {"exp -87.3", LaneFunction::Exp, -87.3f, 1, 0.0f, 0, true},
        {"exp +inf", LaneFunction::Exp, kInf, 1, kInf, 0, true},
        {"exp -inf", LaneFunction::Exp, -kInf, 1, 0.0f, 0, true},
        {"log 1", LaneFunction::Log, 1.0f, 1, 0.0f, 0, true},
        {"log +0", LaneFunction::Log, 0.0f, 1, -kInf, 0, true},
        {"log -0", LaneFunction::Log, -0.0f, 1, -kInf, 0, true},
        {"log subnormal", LaneFunction::Log, minNormal / 8, 1, -kInf, 0, true},
        {"log -1", LaneFunction::Log, -1.0f, 1, kNaN, 0, false},
        {"log -inf", LaneFunction::Log, -kInf, 1, kNaN, 0, false},
        {"log +inf", LaneFunction::Log, kInf, 1, kInf, 0, true},
        {"pow 1^y", LaneFunction::Pow, 1.0f, -37.5f, 1.0f, 0, true},
        {"pow 0^2", LaneFunction::Pow, 0.0f, 2.0f, 0.0f, 0, true},
        {"pow 0.5^1", LaneFunction::Pow, 0.5f, 1.0f, 0.5f, 6e-8, false},
        {"pow of a negative base", LaneFunction::Pow, -2.0f, 2.0f, kNaN, 0, false},
    };
    for (const Group& g : RunnableGroups())
        for (const Case& c : cases)
            for (int lane : {0, g.width - 1}) {
                // The first and last lanes are tried, 0 and 3 in a group of 4, with 0.5 in the
                // others.
                const float got = Lane(g, LaneFunction(c.f), c.x, c.y, 0.5f, lane);
                const std::string where = Describe(g) + " " + c.what + " lane " + std::to_string(lane);
                if (std::isnan(c.expected))
                    EXPECT_TRUE(std::isnan(got)) << where << ": " << got;
                else if (c.sameBits)
                    EXPECT_TRUE(SameBits(got, c.expected)) << where << ": " << got;
                else
                    EXPECT_NEAR(got, c.expected, c.tolerance) << where;
            }
}

// A NaN lane keeps its NaN and leaves its neighbours alone; an infinite or
// NaN sine lane is patched to 0 only beside a finite lane beyond the counter.
TEST(LaneMath, LanesDoNotDisturbEachOther) {
    for (const Group& g : RunnableGroups()) {
        float in[16], ex[16], out[16];
        std::fill(ex, ex + 16, 1.0f);
        for (LaneFunction f : {LaneFunction::Exp, LaneFunction::Log, LaneFunction::Sin}) {
            // 0.25, 0.75 and so on up to 7.75 in 16 lanes: positive for the logarithm and well
            // inside the exponential's range, so each lane but the NaN one has a finite result.
            for (int k = 0; k < g.width; ++k) in[k] = 0.25f + 0.5f * k;
            in[1] = kNaN;
            ASSERT_TRUE(g.probe(f, g.width, in, ex, out));
            EXPECT_TRUE(std::isnan(out[1])) << Describe(g);
            for (int k = 0; k < g.width; ++k) {
                if (k != 1) {
                    // Lane() puts the same value in lane 0 among 0.5s, so equal bits show that
                    // neither the position nor the NaN neighbour matters.
                    EXPECT_TRUE(SameBits(out[k], Lane(g, f, in[k]))) << Describe(g) << " lane " << k;
                }
            }
        }
        EXPECT_TRUE(std::isnan(Lane(g, LaneFunction::Sin, kInf))) << Describe(g);
        // Same input as the line above, but the other lanes hold 3e9, beyond the counter, so the
        // infinite lane gives 0 instead of NaN.
        EXPECT_EQ(Lane(g, LaneFunction::Sin, kInf, 1, 3e9f), 0.0f) << Describe(g);
    }
}

// Against the double-precision functions of the single-precision argument.
TEST(LaneMath, FollowTheStandardFunctions) {
    const std::vector<float> args = simdtest::Noise<float>(4096, 7, -100.0, 100.0);
    for (const Group& g : RunnableGroups()) {
        double worstSin = 0, worstExp = 0, worstLog = 0, worstPow = 0;
        for (float x : args) {
            // Widening a float to double is exact, so the difference measures the approximation
            // and not a rounded argument.
            const double s = std::sin(double(x)), c = std::cos(double(x));
            const double sinError = std::fabs(Lane(g, LaneFunction::Sin, x) - s);
            const double cosError = std::fabs(Lane(g, LaneFunction::Cos, x) - c);
            // Within 1e-7, and within two units in the last place where the
            // value is 0.5 or more.
            EXPECT_LE(sinError, std::fabs(s) >= 0.5 ? 2 * std::ldexp(1.0, -24) : 1e-7) << Describe(g) << " " << x;
            // 2^-24, about 6e-8, is the spacing of floats in [0.5, 1), so the bound there is about
            // 1.2e-7.
            EXPECT_LE(cosError, std::fabs(c) >= 0.5 ? 2 * std::ldexp(1.0, -24) : 1e-7) << Describe(g) << " " << x;
            worstSin = std::max(worstSin, sinError);
            // At most 80 in magnitude, short of 87.3, where the result turns to infinity or 0 and
            // a relative error says nothing.
            const float t = x * 0.8f;  // inside the exponential's range
            worstExp = std::max(worstExp, std::fabs(Lane(g, LaneFunction::Exp, t) / std::exp(double(t)) - 1));
            // The added 1e-30 keeps b a positive normal float even for x = 0, so its logarithm is
            // finite.
            const float b = std::fabs(x) * 1e3f + 1e-30f;
            // The divisor makes this an absolute error while |ln b| is below 1, where a relative
            // one would blow up near b = 1, and a relative error beyond.
            worstLog = std::max(worstLog, std::fabs(Lane(g, LaneFunction::Log, b) - std::log(double(b))) /
                                              std::max(1.0, std::fabs(std::log(double(b)))));
            // Base from 0.01 to about 2 and power from -4 to 4: the largest result is 0.01^-4 =
            // 1e8, far from overflow.
            const float base = std::fabs(x) / 50 + 0.01f, power = x / 25;
            worstPow = std::max(worstPow,
                                std::fabs(Lane(g, LaneFunction::Pow, base, power) / std::pow(double(base), power) - 1));
        }
        EXPECT_LE(worstExp, 4 * std::ldexp(1.0, -24)) << Describe(g);
        EXPECT_LE(worstLog, 4 * std::ldexp(1.0, -24)) << Describe(g);
        // For 0.01^-4 the product is about 18.4, where floats are 1.9e-6 apart; rounding it can
        // shift the result by a relative 9.5e-7.
        EXPECT_LE(worstPow, 1e-6) << Describe(g);  // the exponent times ln b, rounded, is magnified
        (void)worstSin;
    }
}

// One lane's result never depends on the width of its group (the logarithm's
// 16-lane groups add its terms in another order).
TEST(LaneMath, WidthNeverChangesAFiniteLane) {
    const std::vector<float> args = simdtest::Noise<float>(512, 11, -50.0, 50.0);
    const std::vector<Group> groups = RunnableGroups();
    for (LaneFunction f : {LaneFunction::Sin, LaneFunction::Cos, LaneFunction::Exp})
        for (float x : args) {
            // Each group is compared with the one before it, so 4 against 8 and 8 against 16
            // together cover all three widths.
            for (size_t k = 1; k < groups.size(); ++k) {
                // Builds are not compared with each other, as the baseline has no fused steps and
                // may round differently. With only the baseline group nothing is compared.
                if (groups[k].probe == groups[k - 1].probe) {
                    EXPECT_TRUE(SameBits(Lane(groups[k], f, x), Lane(groups[k - 1], f, x)))
                        << Describe(groups[k]) << " against x" << groups[k - 1].width << " at " << x;
                }
            }
        }
}

}  // namespace
