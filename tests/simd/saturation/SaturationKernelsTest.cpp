// The saturation kernels and their selector, in every build this machine
// runs (forced levels), against a double-precision reference of the curves.
#include <gtest/gtest.h>

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/FloatingPoint.h"
#include "tests/simd/SimdTestSupport.h"
#include "tests/support/AllocationCounter.h"

namespace {

using simdtest::ForEachLevel;
using simdtest::Level;

enum Column { kAntiAliased, kPlain, kFolded, kThreshold, kThresholdFolded };
constexpr const char* kColumnNames[] = {"anti-aliased", "plain", "folded", "threshold", "threshold-folded"};
constexpr const char* kFamilyNames[] = {"sine", "cubic", "parabolic", "rational", "tanh", "pade", "arctan"};
// The shape type that reaches each family first.
constexpr int32_t kTypeOfFamily[] = {0, 1, 2, 3, 4, 5, 6};

SaturationKernel* Select(int family, Column column) {
    return SelectSaturationKernel(column == kAntiAliased, column == kThreshold || column == kThresholdFolded,
                                  column == kFolded || column == kThresholdFolded, kTypeOfFamily[family]);
}

std::string Name(int family, Column column) { return std::string(kFamilyNames[family]) + " " + kColumnNames[column]; }

// The curve of each family in double precision, on the curve argument.
double CurveOf(int family, double u) {
    switch (family) {
        case 0: return std::sin(u);
        case 1: return u - 0.15000000596046448 * u * u - 0.15000000596046448 * u * u * u;
        case 2: return 1 - (u - 1) * (u - 1);
        case 3: return u / (u * u + 1);
        case 4: return std::tanh(u);
        case 5: return u * (u * u + 27) / (9 * u * u + 27);
        default: return std::atan(u);
    }
}

// What the waveshaper stores for a shape (its scales and gains), in double
// and rounded to float field by field as it does.
ShaperKernelParams ParamsFor(int family, double threshold, bool normalise, bool antiAliased, float mix = 1,
                             float even = 0) {
    static const float kPairs[7][2] = {
        {1.5707964f, 0.63661975f}, {1.1941919f, 0.83738637f}, {1, 0.5f}, {1, 1}, {3.1415927f, 0.31830987f},
        {3, 0.33333334f},          {6.2831855f, 0.15915494f}};
    ShaperKernelParams p{};
    p.Mix = mix;
    p.EvenHarmonics = even;
    p.ShapeType = kTypeOfFamily[family];
    p.Threshold = float(threshold);
    float g = 1, oneMinus = 1;
    p.FoldGain = 1;
    if (threshold > 1e-8) {
        g = threshold >= 0.9999999999 ? 1.0f : float(1.0 / (1.0 - threshold));
        oneMinus = float(1.0 - threshold);
        p.FoldGain = std::min(g, 100000.0f);
    }
    p.InputScale = g * (family == 3 ? 1.0f : kPairs[family][0]);
    p.CurveScale = oneMinus * (family == 3 ? 1.0f : kPairs[family][1]);
    const double t = threshold > 1e-8 ? double(p.Threshold) : 0.0;
    const double end = family == 3 ? (1 - t) / (std::pow(p.InputScale * (1 - t), 2) + 1)
                                   : p.CurveScale * CurveOf(family, p.InputScale * (1 - t));
    p.ShapeEndValue = float(end);
    p.OutputGain = normalise ? float(1 / (t + p.ShapeEndValue)) : 1.0f;
    p.SaturationLevel = normalise ? 1.0f : float(t + p.ShapeEndValue);
    if (antiAliased) p.OutputGain *= p.CurveScale;
    return p;
}

double FoldOf(double v) {
    const double r = v - 2 * std::floor(v / 2);
    return r <= 1 ? r : 2 - r;
}

// The shaped value of a plain-family kernel in double precision.
double ShapedReference(int family, Column column, const ShaperKernelParams& p, double x) {
    const double a = std::fabs(x), t = p.Threshold, is = p.InputScale, cs = p.CurveScale, og = p.OutputGain;
    auto scaled = [&](double v) { return family == 3 ? v / (std::pow(is * v, 2) + 1) : cs * CurveOf(family, is * v); };
    double c;
    switch (column) {
        case kPlain: c = a < 1 ? scaled(a) * og : p.SaturationLevel; break;
        case kFolded: c = scaled(FoldOf(a)) * og; break;
        case kThreshold: c = a < t ? a * og : a < 1 ? (scaled(a - t) + t) * og : p.SaturationLevel; break;
        default: c = a < t ? a * og : (scaled(FoldOf((a - t) * p.FoldGain) * (1 - t)) + t) * og; break;
    }
    return x < 0 ? -c : c;
}

double OutputReference(const ShaperKernelParams& p, double x, double s, bool alwaysEven) {
    const double m = std::min(std::fabs(s - x), std::fabs(s));
    const double even = alwaysEven || double(p.EvenHarmonics) > 1e-8 ? double(p.EvenHarmonics) : 0.0;
    return x + p.Mix * ((s - x) + even * m * m);
}

// The anti-aliased kernels' method in double precision (a held input takes
// the curve at the midpoint of its step).
struct AntiAliasReference {
    int family;
    double previous = 0, integral = 0, quotient = 0;

    static constexpr double kScale[7] = {1.5707963267948966, 1.1941918983186133, 1, 1, 3.141592653589793, 3,
                                         6.283185307179586};
    double Clamped(double u) const {
        const double k = kScale[family];
        const double a = std::min(std::fabs(u), k);
        return std::copysign(family == 2 ? 2 * a - a * a : CurveOf(family, a), u);
    }
    // The antiderivative of the clamped curve, by its closed forms.
    double Integral(double u) const {
        const double k = kScale[family], a = std::fabs(u), e = std::min(a, k);
        double f;
        switch (family) {
            case 0: f = 1 - std::cos(e); break;
            case 1: f = e * e * (0.5 - 0.05 * e - 0.0375 * e * e); break;
            case 2: f = e * e - e * e * e / 3; break;
            case 3: f = 0.5 * std::log1p(e * e); break;
            case 4: f = std::log(std::cosh(e)); break;
            case 5: f = e * e / 18 + 4.0 / 3.0 * std::log1p(e * e / 3); break;
            default: f = e * std::atan(e) - 0.5 * std::log1p(e * e); break;
        }
        return f + (a - e) * Clamped(k);
    }
    double Step(float x) {
        const double u = double(x) * kScale[family], f = Integral(u);
        if (std::fabs(u - previous) > 1e-10)
            quotient = (f - integral) / (u - previous);
        else
            quotient = Clamped(0.5 * (u + previous));
        previous = u;
        integral = f;
        return quotient;
    }
};

// Runs a kernel of the bound build on a copy of x.
std::vector<float> RunKernel(SaturationKernel* kernel, const ShaperKernelParams& p, const std::vector<float>& x,
                             YWaveShaperState* state = nullptr) {
    YWaveShaperState scratch;
    std::vector<float> y(x.size());
    kernel(&p, state ? state : &scratch, x.data(), y.data(), int32_t(x.size()));
    return y;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const int32_t kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};

TEST(SaturationSelector, TableInEveryBuild) {
    ForEachLevel([](const Level& level) {
        for (int32_t type : {-1, 9, 100, std::numeric_limits<int32_t>::min()})
            for (int flags = 0; flags < 8; ++flags)
                EXPECT_EQ(SelectSaturationKernel(flags & 1, flags & 2, flags & 4, type), nullptr) << type;
        std::vector<SaturationKernel*> seen;
        for (int32_t type : kTypes) {
            SaturationKernel* aa = SelectSaturationKernel(true, false, false, type);
            for (int flags = 0; flags < 4; ++flags)
                EXPECT_EQ(SelectSaturationKernel(true, flags & 1, flags & 2, type), aa) << "anti-aliasing wins";
            for (int flags = 0; flags < 4; ++flags) {
                SaturationKernel* k = SelectSaturationKernel(false, flags & 1, flags & 2, type);
                ASSERT_NE(k, nullptr);
                if (type == 7 || type == 8)
                    EXPECT_EQ(k, SelectSaturationKernel(false, flags & 1, flags & 2, type == 7 ? 1 : 6));
                else
                    seen.push_back(k);
            }
            if (type < 7) seen.push_back(aa);
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "35 different kernels";
        // Each build returns its own kernels; the AVX-512 build shares the
        // AVX2 build's anti-aliased sine and rational kernels.
        using Build = SaturationKernel*;
        const Build plain[] = {&lh::simd::baseline::SineShaperPlain, &lh::simd::avx2::SineShaperPlain,
                               &lh::simd::avx512::SineShaperPlain};
        const int build = level.level >= kCpuLevelAvx512 ? 2 : level.level >= kCpuLevelAvx2 ? 1 : 0;
        EXPECT_EQ(SelectSaturationKernel(false, false, false, 0), plain[build]);
        EXPECT_EQ(BoundKernelBuildOfSlot(152), build);
        if (build == 2) {
            EXPECT_EQ(SelectSaturationKernel(true, false, false, 0), &lh::simd::avx2::SineShaperAntiAliased);
            EXPECT_EQ(SelectSaturationKernel(true, false, false, 3), &lh::simd::avx2::RationalShaperAntiAliased);
            EXPECT_EQ(SelectSaturationKernel(true, false, false, 4), &lh::simd::avx512::TanhShaperAntiAliased);
        }
    });
}

// Every sample of a block of held values, so each lands in lane groups and
// in the tail alike.
TEST(SaturationKernels, WorkedNumbers) {
    struct Case {
        int family;
        Column column;
        double threshold;
        float x, expected;
    };
    const Case cases[] = {
        {0, kPlain, 0, 0.25f, 0.3826835f},
        {0, kPlain, 0, 0.5f, 0.7071068f},
        {0, kPlain, 0, 0.9f, 0.9876884f},
        {0, kPlain, 0, -0.5f, -0.7071068f},
        {0, kFolded, 0, 1.25f, 0.9238795f},
        {0, kFolded, 0, 0.75f, 0.9238795f},
        {0, kFolded, 0, 2.0f, 0.0f},
        {0, kFolded, 0, 2.5f, 0.7071068f},
        {0, kThreshold, 0.5, 0.25f, 0.3055077f},
        {0, kThreshold, 0.5, 0.75f, 0.8860690f},
        {0, kThreshold, 0.5, 0.999f, 0.9999980f},
        {0, kThresholdFolded, 0.5, 1.5f, 0.61101544f},
        {0, kThresholdFolded, 0.5, 1.25f, 0.8860690f},
        {1, kPlain, 0, 0.25f, 0.3879385f},
        {1, kPlain, 0, 0.5f, 0.7059454f},
        {1, kPlain, 0, 0.9f, 0.9868281f},
        {1, kFolded, 0, 1.25f, 0.9209796f},
        {1, kThreshold, 0.5, 0.75f, 0.8889338f},
        {2, kPlain, 0, 0.5f, 0.75f},
        {3, kPlain, 0, 0.1f, 0.1980198f},
        {3, kPlain, 0, 0.5f, 0.8f},
        {3, kFolded, 0, -2.75f, -0.96f},
        {3, kThreshold, 0.5, 0.75f, 0.9333333f},
        {4, kPlain, 0, 0.5f, 0.9205842f},
        {5, kPlain, 0, 1.0f / 3, 0.7777778f},
        {5, kPlain, 0, 0.5f, 0.9285714f},
        {5, kPlain, 0, 0.9f, 0.9997085f},
        {6, kPlain, 0, 0.25f, 0.7104810f},
        {6, kPlain, 0, 0.5f, 0.8936011f},
    };
    ForEachLevel([&](const Level&) {
        for (const Case& c : cases) {
            const ShaperKernelParams p = ParamsFor(c.family, c.threshold, true, false);
            for (float y : RunKernel(Select(c.family, c.column), p, std::vector<float>(37, c.x)))
                EXPECT_NEAR(y, c.expected, 8 * std::ldexp(1.0, -24)) << Name(c.family, c.column) << " at " << c.x;
        }
        // The saturation branch is exact.
        for (int family = 0; family < 7; ++family)
            for (float x : {1.0f, 1.5f, -3.0f, 7.0f})
                for (float y :
                     RunKernel(Select(family, kPlain), ParamsFor(family, 0, true, false), std::vector<float>(13, x)))
                    EXPECT_EQ(y, std::copysign(1.0f, x)) << kFamilyNames[family] << " at " << x;
    });
    // The anti-aliased kernels from an all-zero state: the mean of the curve
    // over the first step (OutputGain 1 shows the quotient itself).
    const float firstMean[7] = {0.3729232f, 0.27273884f, 0.41666667f, 0.22314355f, 0.5856618f, 0.5807696f, 0.8828883f};
    ForEachLevel([&](const Level&) {
        for (int family = 0; family < 7; ++family) {
            ShaperKernelParams p = ParamsFor(family, 0, true, true);
            p.OutputGain = 1;
            EXPECT_NEAR(RunKernel(Select(family, kAntiAliased), p, {0.5f})[0], firstMean[family], 1e-7)
                << kFamilyNames[family];
        }
    });
}

// Which samples a build puts into which lane group, and which into the tail.
int PathOf(const Level& level, int count, int i) {
    const int wide = level.level >= kCpuLevelAvx512 ? 16 : level.level >= kCpuLevelAvx2 ? 8 : 4;
    int start = 0;
    for (; count - start >= wide; start += wide)
        if (i < start + wide) return wide;
    for (int width = wide / 2; width >= 4; width /= 2)
        if (count - start >= width) {
            if (i < start + width) return width;
            start += width;
        }
    return 1;
}

TEST(SaturationKernels, EverySampleTakesItsPath) {
    const std::vector<float> x = simdtest::Noise<float>(257, 3, -0.99, 0.99);
    ForEachLevel([&](const Level& level) {
        for (int family : {0, 3, 4, 5, 6})
            for (Column column : {kPlain, kThreshold}) {
                const ShaperKernelParams p = ParamsFor(family, column == kThreshold ? 0.2 : 0, true, false);
                SaturationKernel* kernel = Select(family, column);
                // Each value alone in a group of each width, and alone in the tail.
                auto alone = [&](float v, int width) { return RunKernel(kernel, p, std::vector<float>(width, v))[0]; };
                int distinguished = 0;
                for (int count = 0; count <= 33 || count == 257; count = count == 33 ? 257 : count + 1) {
                    const std::vector<float> in(x.begin(), x.begin() + count);
                    const std::vector<float> out = RunKernel(kernel, p, in);
                    for (int i = 0; i < count; ++i) {
                        const int path = PathOf(level, count, i);
                        const float expected = alone(in[i], path);
                        EXPECT_TRUE(SameBits(out[i], expected))
                            << Name(family, column) << " count " << count << " sample " << i << " path " << path;
                        if (path != 1 && !SameBits(expected, alone(in[i], 1))) ++distinguished;
                    }
                }
                if (family == 3 || family == 5) {
                    EXPECT_GT(distinguished, 0) << Name(family, column) << ": lanes and tail never differ";
                }
            }
    });
}

// The sine kernels take a shorter lane path when every kept argument is
// positive. Negating both InputScale and CurveScale negates the argument and
// the curve's factor, so the result is the same to the bit, through the
// general path.
TEST(SaturationKernels, SineWithNegatedScalesIsTheSame) {
    const std::vector<float> x = simdtest::Noise<float>(77, 9, -2.5, 2.5);
    ForEachLevel([&](const Level&) {
        for (Column column : {kPlain, kFolded, kThreshold, kThresholdFolded}) {
            const ShaperKernelParams p = ParamsFor(0, column >= kThreshold ? 0.3 : 0, true, false, 0.9f, 0.2f);
            ShaperKernelParams negated = p;
            negated.InputScale = -p.InputScale;
            negated.CurveScale = -p.CurveScale;
            const std::vector<float> y = RunKernel(Select(0, column), p, x);
            const std::vector<float> z = RunKernel(Select(0, column), negated, x);
            for (size_t i = 0; i < x.size(); ++i) EXPECT_TRUE(SameBits(y[i], z[i])) << Name(0, column) << " at " << i;
        }
    });
}

// The sine's lane groups take a short polynomial while every kept argument
// stays within 1.6, the octant reduction beyond: argument scales on both
// sides of that bound, and of both signs, follow the double reference.
TEST(SaturationKernels, SineFollowsTheReferenceForEveryArgumentScale) {
    const std::vector<float> x = simdtest::Noise<float>(203, 11, -3.0, 3.0);
    ForEachLevel([&](const Level&) {
        for (Column column : {kPlain, kFolded, kThreshold, kThresholdFolded})
            for (float scale : {1.6f, 1.62f, 4.5f, -1.5f, -1.62f, -4.5f}) {
                const double threshold = column >= kThreshold ? 0.3 : 0;
                ShaperKernelParams p = ParamsFor(0, threshold, true, false, 0.8f, 0.2f);
                // The threshold variants reach (1 - T) times InputScale.
                p.InputScale = column >= kThreshold ? scale / float(1 - threshold) : scale;
                const std::vector<float> y = RunKernel(Select(0, column), p, x);
                double worst = 0;
                for (size_t i = 0; i < x.size(); ++i) {
                    const double expected = OutputReference(p, x[i], ShapedReference(0, column, p, x[i]), false);
                    worst = std::max(worst, std::fabs(y[i] - expected) / (1 + std::fabs(expected)));
                }
                EXPECT_LE(worst, 3e-6) << Name(0, column) << " argument scale " << scale;
            }
    });
}

// The contract shared by every kernel: nothing written for counts of 0 or
// less (the state untouched), Mix 0 returns the input, in place equals out
// of place, and anti-aliased blocks chain exactly through the state.
TEST(SaturationKernels, ContractOfEveryKernel) {
    const std::vector<float> x = simdtest::Noise<float>(128, 5, -2.5, 2.5);
    ForEachLevel([&](const Level&) {
        for (int family = 0; family < 7; ++family)
            for (Column column : {kAntiAliased, kPlain, kFolded, kThreshold, kThresholdFolded}) {
                SaturationKernel* kernel = Select(family, column);
                const std::string name = Name(family, column);
                ShaperKernelParams p =
                    ParamsFor(family, column >= kThreshold ? 0.3 : 0, true, column == kAntiAliased, 0.6f, 0.4f);
                for (int32_t count : {0, -5}) {
                    simdtest::Guarded<float> out(std::vector<float>(4, 7.0f));
                    YWaveShaperState state{0.5, 0.25, 0.125};
                    kernel(&p, &state, x.data(), out.data(), count);
                    EXPECT_TRUE(out.CanariesIntact()) << name;
                    EXPECT_EQ(out.values(), std::vector<float>(4, 7.0f)) << name << ": wrote with count " << count;
                    EXPECT_EQ(state.LastArgument, 0.5) << name;
                    EXPECT_EQ(state.LastQuotient, 0.125) << name;
                }
                for (int count : {1, 3, 5, 13, 31, 128}) {
                    const std::vector<float> in(x.begin(), x.begin() + count);
                    simdtest::Guarded<float> out(count);
                    YWaveShaperState separate, inPlace;
                    kernel(&p, &separate, in.data(), out.data(), count);
                    EXPECT_TRUE(out.CanariesIntact()) << name << " count " << count;
                    std::vector<float> same = in;
                    kernel(&p, &inPlace, same.data(), same.data(), count);
                    for (int i = 0; i < count; ++i) EXPECT_TRUE(SameBits(same[i], out[i])) << name << " in place " << i;
                }
                ShaperKernelParams dry = p;
                dry.Mix = 0;
                const std::vector<float> passed = RunKernel(kernel, dry, x);
                for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(passed[i], x[i]) << name << " Mix 0 at " << i;
                if (column == kAntiAliased) {
                    YWaveShaperState whole, halves;
                    const std::vector<float> once = RunKernel(kernel, p, x, &whole);
                    std::vector<float> twice(128);
                    kernel(&p, &halves, x.data(), twice.data(), 64);
                    kernel(&p, &halves, x.data() + 64, twice.data() + 64, 64);
                    for (int i = 0; i < 128; ++i) EXPECT_TRUE(SameBits(once[i], twice[i])) << name << " at " << i;
                    EXPECT_EQ(std::memcmp(&whole, &halves, sizeof whole), 0) << name;
                }
            }
    });
}

// Every kernel in every build against the double-precision reference, over
// several shaper settings.
TEST(SaturationKernels, FollowTheReference) {
    struct Setting {
        double threshold;
        bool normalise;
        float mix, even;
    };
    const Setting settings[] = {{0, true, 1, 0}, {0, false, 0.7f, 0.4f}, {0.3, true, 1, 0.25f}, {0.9, false, 0.5f, 0}};
    const std::vector<float> x = simdtest::Noise<float>(203, 9, -3.0, 3.0);
    ForEachLevel([&](const Level&) {
        for (int family = 0; family < 7; ++family)
            for (Column column : {kAntiAliased, kPlain, kFolded, kThreshold, kThresholdFolded})
                for (const Setting& s : settings) {
                    const bool aa = column == kAntiAliased;
                    if ((aa || column == kPlain || column == kFolded) != (s.threshold == 0)) continue;
                    const ShaperKernelParams p = ParamsFor(family, s.threshold, s.normalise, aa, s.mix, s.even);
                    const std::vector<float> y = RunKernel(Select(family, column), p, x);
                    AntiAliasReference reference{family};
                    double worst = 0;
                    for (size_t i = 0; i < x.size(); ++i) {
                        const double shaped = aa ? float(reference.Step(x[i])) * double(p.OutputGain)
                                                 : ShapedReference(family, column, p, x[i]);
                        const double expected = OutputReference(p, x[i], shaped, aa);
                        worst = std::max(worst, std::fabs(y[i] - expected) / (1 + std::fabs(expected)));
                    }
                    EXPECT_LE(worst, 3e-6)
                        << Name(family, column) << " threshold " << s.threshold << " normalise " << s.normalise;
                }
    });
}

// The even-harmonics term: the plain family leaves it out up to 1e-8 (the
// float nearest 1e-8 is below it), the anti-aliased kernels apply any value.
TEST(SaturationKernels, EvenHarmonicsEdge) {
    const float justBelow = 1e-8f, justAbove = std::nextafter(1e-8f, 1.0f);
    ASSERT_LT(double(justBelow), 1e-8);
    ForEachLevel([&](const Level&) {
        for (int family = 0; family < 7; ++family)
            for (Column column : {kPlain, kAntiAliased}) {
                // A large gain makes the term visible: it is EvenHarmonics
                // times the square of the shaped value.
                ShaperKernelParams p = ParamsFor(family, 0, true, column == kAntiAliased);
                p.OutputGain = 1e6f;
                const std::vector<float> x(21, 0.4f);
                p.EvenHarmonics = 0;
                const std::vector<float> none = RunKernel(Select(family, column), p, x);
                p.EvenHarmonics = justBelow;
                const std::vector<float> below = RunKernel(Select(family, column), p, x);
                p.EvenHarmonics = justAbove;
                const std::vector<float> above = RunKernel(Select(family, column), p, x);
                p.EvenHarmonics = -justAbove;
                const std::vector<float> negative = RunKernel(Select(family, column), p, x);
                for (size_t i = 1; i < x.size(); ++i) {
                    const std::string where = Name(family, column) + " sample " + std::to_string(i);
                    if (column == kPlain)
                        EXPECT_TRUE(SameBits(below[i], none[i])) << where;
                    else
                        EXPECT_GT(below[i], none[i]) << where;
                    EXPECT_GT(above[i], none[i] * (1 + 1e-4)) << where;
                    if (column == kAntiAliased) {
                        EXPECT_LT(negative[i], none[i]) << where;
                    }
                }
            }
    });
}

// Faults the kernels mend.
TEST(SaturationKernels, HeldInputSettlesToTheCurve) {
    ForEachLevel([&](const Level&) {
        for (int family = 0; family < 7; ++family) {
            const ShaperKernelParams p = ParamsFor(family, 0, true, true);
            // A jump to silence: the step's mean once, then exactly 0, no DC.
            std::vector<float> x(40, 0.0f);
            x[0] = 0.5f;
            const std::vector<float> y = RunKernel(Select(family, kAntiAliased), p, x);
            EXPECT_NE(y[1], 0.0f) << kFamilyNames[family];
            for (size_t i = 2; i < y.size(); ++i) EXPECT_EQ(y[i], 0.0f) << kFamilyNames[family] << " sample " << i;
            // A held value settles to the plain curve's value there.
            const std::vector<float> held = RunKernel(Select(family, kAntiAliased), p, std::vector<float>(8, 0.5f));
            const float plain = RunKernel(Select(family, kPlain), ParamsFor(family, 0, true, false), {0.5f})[0];
            EXPECT_NEAR(held[7], plain, 2e-6) << kFamilyNames[family];
        }
    });
}

// The anti-aliased kernels work a block in passes over lane groups; each
// sample must still come out as it does alone. The input mixes runs that
// move, runs that hold (alone, across group edges and through a whole
// group), samples beyond |x| = 1 and a NaN, whose step keeps the quotient.
TEST(SaturationKernels, AntiAliasedBlocksEqualSingleSamples) {
    std::vector<float> x = simdtest::Noise<float>(203, 11, -1.6, 1.6);
    for (int i : {5, 6, 17, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 63, 64, 65, 130}) x[size_t(i)] = x[size_t(i) - 1];
    x[90] = std::numeric_limits<float>::quiet_NaN();
    for (int i = 150; i < 170; ++i) x[size_t(i)] = 0.0f;
    ForEachLevel([&](const Level&) {
        for (int family = 0; family < 7; ++family) {
            SaturationKernel* kernel = Select(family, kAntiAliased);
            const ShaperKernelParams p = ParamsFor(family, 0, true, true, 0.7f, 0.3f);
            YWaveShaperState whole{0.1, 0.2, 0.3}, single = whole;
            const std::vector<float> block = RunKernel(kernel, p, x, &whole);
            for (size_t i = 0; i < x.size(); ++i) {
                float y = 0;
                kernel(&p, &single, &x[i], &y, 1);
                EXPECT_TRUE(SameBits(block[i], y)) << kFamilyNames[family] << " sample " << i;
            }
            EXPECT_EQ(std::memcmp(&whole, &single, sizeof whole), 0) << kFamilyNames[family];
        }
    });
}

TEST(SaturationKernels, PadeAntiderivativeIsZeroAtZero) {
    ForEachLevel([&](const Level&) {
        const ShaperKernelParams p = ParamsFor(5, 0, true, true);
        for (float x : {4e-11f, -4e-11f, 1e-9f, 1e-8f}) {
            YWaveShaperState fresh;
            const float y = RunKernel(Select(5, kAntiAliased), p, {x}, &fresh)[0];
            EXPECT_LT(std::fabs(y), 1e-7) << x;
            EXPECT_EQ(std::signbit(y), std::signbit(x)) << x;
        }
        // The line beyond |x| = 1 continues the closed form without a step:
        // two inputs astride 1 give the curve's end slope, 1.
        const float y = RunKernel(Select(5, kAntiAliased), p, {1.0f, std::nextafter(1.0f, 2.0f)})[1];
        EXPECT_NEAR(y, 1.0f * p.OutputGain, 1e-6);
    });
}

TEST(SaturationKernels, FoldStaysInRangeForHugeArguments) {
    const std::vector<float> huge{2147483648.0f, 2147483904.0f, 3e9f, -3e9f, 16777216.0f, 33554436.0f, 1e20f, 3.4e38f};
    ForEachLevel([&](const Level&) {
        for (int family = 0; family < 7; ++family) {
            // Folded: every float from 2^24 on is an even integer, folded to 0.
            std::vector<float> x;
            for (int k = 0; k < 3; ++k) x.insert(x.end(), huge.begin(), huge.end());
            for (float y : RunKernel(Select(family, kFolded), ParamsFor(family, 0, true, false), x))
                EXPECT_EQ(y, 0.0f) << kFamilyNames[family];
            // Threshold and fold with the capped fold gain: (a - T) G passes
            // 2^31 for inputs of about 21475, and stays on the curve.
            const ShaperKernelParams p = ParamsFor(family, 0.999995, true, false);
            const float lowest = p.Threshold * p.OutputGain;
            // (The single samples mix as (s - x) + x, exact to 0.002 here.)
            for (float y : RunKernel(Select(family, kThresholdFolded), p, std::vector<float>(29, 30000.0f)))
                EXPECT_TRUE(y >= lowest - 0.01f && y <= 1.01f) << kFamilyNames[family] << ": " << y;
        }
    });
}

// The audio-thread promises: no allocation, any count, finite in gives
// finite out, with flush-to-zero and denormals-are-zero on and off.
TEST(SaturationKernels, RealTimePromises) {
    std::vector<float> x = simdtest::Noise<float>(8192, 13, -4.0, 4.0);
    const float extremes[] = {3.4e38f, -3.4e38f, 1e-40f, -1e-45f, 0.0f, -0.0f, 1e-30f, 21475.0f, 1.0f, -1.0f};
    for (size_t i = 0; i < x.size(); i += 7) x[i] = extremes[(i / 7) % 10];
    std::vector<float> y(x.size());
    using namespace lh::platform;
    const FloatState saved = SaveFloatState();
    ForEachLevel([&](const Level&) {
        for (bool flush : {false, true}) {
            SetFlushToZero(flush);
            SetDenormalsAreZero(flush);
            for (int family = 0; family < 7; ++family)
                for (Column column : {kAntiAliased, kPlain, kFolded, kThreshold, kThresholdFolded}) {
                    SaturationKernel* kernel = Select(family, column);
                    const ShaperKernelParams p =
                        ParamsFor(family, column >= kThreshold ? 0.999 : 0, true, column == kAntiAliased, 0.8f, 0.3f);
                    YWaveShaperState state;
                    int64_t allocations = 0;
                    for (int32_t count : {1, 2, 3, 4, 7, 8, 15, 16, 17, 255, 1000, 4096, 8192}) {
                        lh::test::AllocationCounter counter;
                        kernel(&p, &state, x.data(), y.data(), count);
                        allocations += counter.Count();
                        for (int32_t i = 0; i < count; ++i)
                            ASSERT_TRUE(std::isfinite(y[i]))
                                << Name(family, column) << " at " << x[i] << " gave " << y[i]
                                << (flush ? " with" : " without") << " flush-to-zero";
                    }
                    EXPECT_EQ(allocations, 0) << Name(family, column);
                }
        }
    });
    RestoreFloatState(saved);
}

}  // namespace
