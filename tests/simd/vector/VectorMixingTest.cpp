/*
 * Checks mixing, combining, mid/side, pan and width kernels against formulas written out per
 * sample. Two tests are driven by tables: a case pairs a kernel call with its scalar formula or
 * its expected 2x2 matrix, and a shared loop runs the cases over several lengths. The kernels
 * overwrite their outputs, so the tests keep the starting data in separate vectors and work out
 * the expected values from those. ForEachLevel hands a test body the Level it runs under; the two
 * tests that use it to choose a tolerance demand tolerance 0 outside the wide levels.
 */
#include <functional>

#include "tests/simd/SimdTestSupport.h"

using namespace simdtest;

namespace {

// y = f(old y, a, b, i) per element, for the two-input mixes and the combine
// kernels; `terms` sizes the wide builds' fused-rounding allowance.
struct MixCase {
    const char* name;
    // One signature serves kernels with no, one or two extra inputs; a case leaves the parameters
    // it ignores unnamed. y is the output, and for the in-place and combine kernels it is also the
    // first input.
    std::function<void(float* y, const float* a, const float* b, int32_t n)> run;
    // The grouping of the operations is part of what is checked, since tolerance 0 applies outside
    // the wide levels: (b - a) * g + a and a * (1 - g) + b * g can round differently. The index i
    // lets a case look up or compute the gain of that sample.
    std::function<float(float y, float a, float b, int i)> reference;
    // Built from the sizes of the operands and not of the result, because a result near zero after
    // cancellation still carries the rounding error of its large terms. In VecLerp a = 1, b = -1
    // and a gain of 0.5 give 0, while terms gives 2.
    std::function<double(float y, float a, float b)> terms;
};

std::vector<float> Gains(int n, uint32_t seed) { return Noise<float>(n, seed, 0.0, 1.0); }

// The combine cases share one shape, (combined - y) * amount + y, so amount 0 leaves y and amount
// 1 gives the combined value. With the constant 0.25 and amount 0.5, VecCombineMaxConstant takes y
// = -0.75 to (0.25 + 0.75) * 0.5 - 0.75 = -0.25 and leaves y = 1 alone. The max and min references
// pick y when the comparison is false, which includes a NaN on either side, so swapping the
// operands would change the result for NaN.
const std::vector<MixCase>& MixCases() {
    // Static storage lets the captureless lambdas below name the tables, and keeps the pointers
    // from data() valid for as long as the cases live. The tables have 128 entries, so a length
    // above 128 in Lengths() would need larger ones.
    static const std::vector<float> ga = Gains(128, 1), gb = Gains(128, 2);
    // Ramp gains are computed in double from the index and rounded to float before the multiply.
    // In VecMix2Ramp sample 25 weighs a by 1 - 0.25 = 0.75 and b by 0.25.
    static const std::vector<MixCase> cases{
        {"VecMix2", [](float* y, const float* a, const float* b, int32_t n) { VecMix2(y, a, b, n, 0.3f, -0.6f); },
         [](float, float a, float b, int) { return b * -0.6f + a * 0.3f; },
         [](float, float a, float b) { return std::fabs(a) + std::fabs(b); }},
        {"VecCrossfade",
         [](float* y, const float* a, const float* b, int32_t n) { VecCrossfade(y, a, b, n, 0.75f, 0.25f); },
         [](float, float a, float b, int) { return b * 0.25f + a * 0.75f; },
         [](float, float a, float b) { return std::fabs(a) + std::fabs(b); }},
        {"VecMixInPlace", [](float* y, const float* a, const float*, int32_t n) { VecMixInPlace(y, a, n, 0.9f, 0.1f); },
         [](float y, float a, float, int) { return a * 0.1f + y * 0.9f; },
         [](float y, float a, float) { return std::fabs(a) + std::fabs(y); }},
        {"VecMix2Gains",
         [](float* y, const float* a, const float* b, int32_t n) { VecMix2Gains(y, a, b, n, ga.data(), gb.data()); },
         [](float, float a, float b, int i) { return gb[i] * b + ga[i] * a; },
         [](float, float a, float b) { return std::fabs(a) + std::fabs(b); }},
        {"VecMixInPlaceGains",
         [](float* y, const float* a, const float*, int32_t n) { VecMixInPlaceGains(y, a, n, ga.data(), gb.data()); },
         [](float y, float a, float, int i) { return gb[i] * a + ga[i] * y; },
         [](float y, float a, float) { return std::fabs(a) + std::fabs(y); }},
        {"VecMix2Ramp",
         [](float* y, const float* a, const float* b, int32_t n) { VecMix2Ramp(y, a, b, n, 1.0, -0.01, 0.0, 0.01); },
         [](float, float a, float b, int i) { return float(0.01 * i + 0.0) * b + float(-0.01 * i + 1.0) * a; },
         [](float, float a, float b) { return std::fabs(a) + std::fabs(b); }},
        {"VecLerp", [](float* y, const float* a, const float* b, int32_t n) { VecLerp(y, a, b, n, ga.data()); },
         [](float, float a, float b, int i) { return (b - a) * ga[i] + a; },
         [](float, float a, float b) { return std::fabs(a) + std::fabs(b); }},
        {"VecCombineAddConstant",
         [](float* y, const float*, const float*, int32_t n) { VecCombineAddConstant(y, n, 0.7f, 0.3f); },
         [](float y, float, float, int) { return y + 0.7f * 0.3f; },
         [](float y, float, float) { return std::fabs(y) + 1; }},
        {"VecCombineSubtractConstant",
         [](float* y, const float*, const float*, int32_t n) { VecCombineSubtractConstant(y, n, 0.7f, 0.3f); },
         [](float y, float, float, int) { return y - 0.7f * 0.3f; },
         [](float y, float, float) { return std::fabs(y) + 1; }},
        {"VecCombineMaxConstant",
         [](float* y, const float*, const float*, int32_t n) { VecCombineMaxConstant(y, n, 0.25f, 0.5f); },
         [](float y, float, float, int) { return ((0.25f > y ? 0.25f : y) - y) * 0.5f + y; },
         [](float y, float, float) { return std::fabs(y) + 1; }},
        {"VecCombineMinConstant",
         [](float* y, const float*, const float*, int32_t n) { VecCombineMinConstant(y, n, 0.25f, 0.5f); },
         [](float y, float, float, int) { return ((0.25f < y ? 0.25f : y) - y) * 0.5f + y; },
         [](float y, float, float) { return std::fabs(y) + 1; }},
        {"VecCombineMultiply",
         [](float* y, const float* a, const float*, int32_t n) { VecCombineMultiply(y, a, n, 0.5f); },
         [](float y, float a, float, int) { return (a * y - y) * 0.5f + y; },
         [](float y, float a, float) { return std::fabs(a * y) + std::fabs(y); }},
        {"VecCombineAdd", [](float* y, const float* a, const float*, int32_t n) { VecCombineAdd(y, a, n, 0.4f); },
         [](float y, float a, float, int) { return a * 0.4f + y; },
         [](float y, float a, float) { return std::fabs(a) + std::fabs(y); }},
        {"VecCombineSubtract",
         [](float* y, const float* a, const float*, int32_t n) { VecCombineSubtract(y, a, n, 0.4f); },
         [](float y, float a, float, int) { return y - a * 0.4f; },
         [](float y, float a, float) { return std::fabs(a) + std::fabs(y); }},
        {"VecCombineMax", [](float* y, const float* a, const float*, int32_t n) { VecCombineMax(y, a, n, 0.75f); },
         [](float y, float a, float, int) { return ((a > y ? a : y) - y) * 0.75f + y; },
         [](float y, float a, float) { return std::fabs(a) + std::fabs(y); }},
        {"VecCombineMin", [](float* y, const float* a, const float*, int32_t n) { VecCombineMin(y, a, n, 0.75f); },
         [](float y, float a, float, int) { return ((a < y ? a : y) - y) * 0.75f + y; },
         [](float y, float a, float) { return std::fabs(a) + std::fabs(y); }},
    };
    return cases;
}

TEST(VectorMixing, MatchesScalarReferenceInEveryBuild) {
    ForEachLevel([](const Level& level) {
        for (const MixCase& c : MixCases()) {
            SCOPED_TRACE(c.name);
            for (int n : Lengths()) {
                // Seeds depend on n and start from different bases, so a, b and y get different
                // seeds at a given length and a kernel that mixes up its inputs does not pass by
                // accident.
                const auto a0 = SpecialMix<float>(n, 50 + n), b0 = SpecialMix<float>(n, 60 + n);
                const auto y0 = SpecialMix<float>(n, 70 + n);
                Guarded<float> a(a0, 1), b(b0, 2), y(y0, 3);
                // From here y holds results. The reference below must read y0, since the in-place
                // and combine formulas need the old value.
                c.run(y.data(), a.data(), b.data(), n);
                for (int i = 0; i < n; ++i) {
                    // Wide levels may fuse a multiply and an add into one rounding, which changes
                    // the last bits; the allowance covers that. At the other levels the kernel has
                    // to follow the reference's own roundings.
                    const double tol = IsWide(level) ? 2 * FusedFloat(c.terms(y0[i], a0[i], b0[i])) : 0.0;
                    ASSERT_TRUE(Close(y[i], c.reference(y0[i], a0[i], b0[i], i), tol)) << "n " << n << " i " << i;
                }
                // The inputs are checked along with the output, so a write outside a or b is
                // noticed too.
                ASSERT_TRUE(a.CanariesIntact() && b.CanariesIntact() && y.CanariesIntact());
            }
        }
    });
}

// The inputs are small binary fractions, so the results are exact and plain equality works. These
// numbers pin the meaning of the amount separately from the formulas in the case table.
TEST(VectorMixing, CombineWorkedExamples) {
    const std::vector<float> x{2, -1, 0.5f}, y0{1, 1, -4};
    std::vector<float> y = y0;
    VecCombineMax(y.data(), x.data(), 3, 0.0f);
    EXPECT_EQ(y, y0);
    // Continues from y without a reset, because the amount 0 call above must have left it equal to
    // y0. The max of {2, -1, 0.5} and {1, 1, -4} is then {2, 1, 0.5}.
    VecCombineMax(y.data(), x.data(), 3, 1.0f);
    EXPECT_EQ(y, (std::vector<float>{2, 1, 0.5f}));
    y = y0;
    VecCombineMultiply(y.data(), x.data(), 3, 1.0f);
    EXPECT_EQ(y, (std::vector<float>{2, -1, -2}));
    y = y0;
    // Half way from y to x * y: (2 - 1) * 0.5 + 1 = 1.5, (-1 - 1) * 0.5 + 1 = 0 and (-2 + 4) * 0.5
    // - 4 = -3.
    VecCombineMultiply(y.data(), x.data(), 3, 0.5f);
    EXPECT_EQ(y, (std::vector<float>{1.5f, 0, -3}));
}

TEST(VectorMixing, MidSideRoundTripInPlace) {
    ForEachLevel([](const Level&) {
        for (int n : Lengths()) {
            const auto l0 = Noise<float>(n, 3 + n), r0 = Noise<float>(n, 5 + n);
            Guarded<float> l(l0), r(r0);
            // Outputs are the same buffers as the inputs, so the kernel has to load both left and
            // right before it stores either. If it stored mid first and then read left again, side
            // would come from mid.
            VecLeftRightToMidSide(l.data(), r.data(), l.data(), r.data(), n);
            for (int i = 0; i < n; ++i) {
                // Left 0.5 and right 0.25 give mid 0.375 and side 0.125; mid + side is 0.5 again
                // and mid - side is 0.25.
                ASSERT_EQ(l[i], (r0[i] + l0[i]) * 0.5f);
                ASSERT_EQ(r[i], (l0[i] - r0[i]) * 0.5f);
            }
            VecMidSideToLeftRight(l.data(), r.data(), l.data(), r.data(), n);
            for (int i = 0; i < n; ++i) {
                // The way back is compared with a tolerance because the halved sum and difference
                // were already rounded to float, so adding them may miss the original by a last
                // bit.
                ASSERT_NEAR(l[i], l0[i], 1e-7);
                ASSERT_NEAR(r[i], r0[i], 1e-7);
            }
            ASSERT_TRUE(l.CanariesIntact() && r.CanariesIntact());
        }
    });
}

// Pan, law and width: the matrices the callers rely on.
struct PanCase {
    const char* name;
    // The arguments are out1, out2, in1, in2, length, whether to add to the outputs, and optional
    // per-sample gains, where null stands for a gain of 1. Pan, gain, law and width are fixed
    // inside each lambda.
    std::function<void(float*, float*, const float*, const float*, int32_t, bool, const float*)> run;
    // Read as out1 = o1x * x + o1y * y and out2 = o2x * x + o2y * y, with the case's own gain
    // already included.
    float o1x, o1y, o2x, o2y;  // expected matrix
};

// Panning moves one side into the other and leaves the far side in place: at pan p >= 0 out1 is (1
// - p) * x and out2 is p * x + y, mirrored for negative p. The zero-step ramp cases must agree
// with the constant kernels, which ties the two families together.
TEST(VectorMixing, PannersApplyTheirMatrix) {
    // The scale is 0.5 / sqrt(w * w * 0.5 + 0.5) for width w, here about 0.7071. Two inputs
    // weighted by it have squared weights that add up to 1.
    const float c = 0.5f / std::sqrt(0.5f);  // equal-power scale at width 0
    const std::vector<PanCase> cases{
        {"centre",
         [](float* o1, float* o2, const float* x, const float* y, int32_t n, bool acc, const float* g) {
             VecStereoPan(o1, o2, x, y, n, 1.0f, 0.0f, acc, g);
         },
         1, 0, 0, 1},
        {"right",
         [](float* o1, float* o2, const float* x, const float* y, int32_t n, bool acc, const float* g) {
             VecStereoPan(o1, o2, x, y, n, 1.0f, 1.0f, acc, g);
         },
         0, 0, 1, 1},
        {"left",
         [](float* o1, float* o2, const float* x, const float* y, int32_t n, bool acc, const float* g) {
             VecStereoPan(o1, o2, x, y, n, 1.0f, -1.0f, acc, g);
         },
         1, 1, 0, 0},
        {"half right, gain 2",
         [](float* o1, float* o2, const float* x, const float* y, int32_t n, bool acc, const float* g) {
             // Gain 2 at pan 0.5 gives out1 = (1 - 0.5) * 2 * x = x and out2 = 0.5 * 2 * x + 2 * y
             // = x + 2y.
             VecStereoPan(o1, o2, x, y, n, 2.0f, 0.5f, acc, g);
         },
         1, 0, 1, 2},
        {"law 0.5 at the edge",
         [](float* o1, float* o2, const float* x, const float* y, int32_t n, bool acc, const float* g) {
             // The law scales both outputs by (law - 1) * |pan| + 1, which is 1 at the centre and
             // the law itself at the edge, here 0.5.
             VecStereoPanLaw(o1, o2, x, y, n, 1.0f, 1.0f, 0.5f, acc, g);
         },
         0, 0, 0.5f, 0.5f},
        {"law 1 is the plain pan",
         [](float* o1, float* o2, const float* x, const float* y, int32_t n, bool acc, const float* g) {
             VecStereoPanLaw(o1, o2, x, y, n, 1.0f, 0.5f, 1.0f, acc, g);
         },
         0.5f, 0, 0.5f, 1},
        {"ramp with zero steps",
         [](float* o1, float* o2, const float* x, const float* y, int32_t n, bool acc, const float* g) {
             VecStereoPanRamp(o1, o2, x, y, n, 2.0f, 0.0f, 0.5f, 0.0f, acc, g);
         },
         1, 0, 1, 2},
        {"law ramp with zero steps",
         [](float* o1, float* o2, const float* x, const float* y, int32_t n, bool acc, const float* g) {
             VecStereoPanLawRamp(o1, o2, x, y, n, 1.0f, 0.0f, -1.0f, 0.0f, 0.5f, 0.0f, acc, g);
         },
         0.5f, 0.5f, 0, 0},
        {"width 0 centred",
         [](float* o1, float* o2, const float* x, const float* y, int32_t n, bool acc, const float* g) {
             VecStereoPanWidth(o1, o2, x, y, n, 1.0f, 0.0f, 0.0f, acc, g);
         },
         c, c, c, c},
        {"width 1 panned right",
         [](float* o1, float* o2, const float* x, const float* y, int32_t n, bool acc, const float* g) {
             VecStereoPanWidth(o1, o2, x, y, n, 1.0f, 1.0f, 1.0f, acc, g);
         },
         0, 0, 1, 1},
    };
    ForEachLevel([&](const Level&) {
        // This c is the case and hides the scale c above, whose value is already stored in the
        // table.
        for (const PanCase& c : cases) {
            SCOPED_TRACE(c.name);
            // Lengths 5, 17 and 33 are not multiples of four or eight, so vector loops of those
            // widths are left with a remainder to handle.
            for (int n : {1, 5, 8, 17, 33}) {
                const auto x = Noise<float>(n, 1), y = Noise<float>(n, 2), g = Gains(n, 3), o0 = Noise<float>(n, 4);
                for (bool acc : {false, true}) {
                    for (bool gains : {false, true}) {
                        // Both outputs start with noise. A kernel that should overwrite but adds,
                        // or skips a sample, then leaves a trace of o0 in the result.
                        Guarded<float> o1(o0), o2(o0);
                        c.run(o1.data(), o2.data(), x.data(), y.data(), n, acc, gains ? g.data() : nullptr);
                        for (int i = 0; i < n; ++i) {
                            const float k = gains ? g[i] : 1.0f;
                            const double e1 = (acc ? o0[i] : 0) + k * (c.o1x * x[i] + c.o1y * y[i]);
                            const double e2 = (acc ? o0[i] : 0) + k * (c.o2x * x[i] + c.o2y * y[i]);
                            ASSERT_NEAR(o1[i], e1, 1e-6) << i;
                            ASSERT_NEAR(o2[i], e2, 1e-6) << i;
                        }
                        ASSERT_TRUE(o1.CanariesIntact() && o2.CanariesIntact());
                    }
                }
            }
        }
    });
}

TEST(VectorMixing, PanRampsFollowThePerSampleMatrix) {
    ForEachLevel([](const Level&) {
        for (int n : {1, 5, 40, 77}) {
            const auto x = Noise<float>(n, 8), y = Noise<float>(n, 9), g = Gains(n, 10), o0 = Noise<float>(n, 11);
            // The pan runs from -1 towards 1 and stops one step short. With n = 5 it takes -1,
            // -0.6, -0.2, 0.2, 0.6, crossing the centre between samples 2 and 3. Gain rises and
            // the law falls at the same time, so a kernel that advances one ramp wrongly shows up.
            const float panStep = 2.0f / float(n), gainStep = 0.01f, edgeStep = -0.005f;
            for (bool law : {false, true}) {
                std::vector<float> o1 = o0, o2 = o0;
                if (law)
                    VecStereoPanLawRamp(o1.data(), o2.data(), x.data(), y.data(), n, 0.5f, gainStep, -1.0f, panStep,
                                        0.8f, edgeStep, true, g.data());
                else
                    VecStereoPanRamp(o1.data(), o2.data(), x.data(), y.data(), n, 0.5f, gainStep, -1.0f, panStep, true,
                                     g.data());
                for (int i = 0; i < n; ++i) {
                    // Pan and gain come from the index in double, so a kernel that sums its steps
                    // in float may drift by no more than the tolerance below.
                    const double p = -1.0 + double(panStep) * i, f = 0.5 + double(gainStep) * i;
                    // At sample 1 of n = 5 the law is 0.795 and p is -0.6, so k = -0.205 * 0.6 + 1
                    // = 0.877.
                    const double k = law ? (0.8 + double(edgeStep) * i - 1.0) * std::fabs(p) + 1.0 : 1.0;
                    const double xi = double(x[i]) * g[i], yi = double(y[i]) * g[i];
                    // For that sample f is 0.51, so before k out1 gets 0.51 * xi + 0.306 * yi and
                    // out2 gets 0.4 * 0.51 * yi = 0.204 * yi. At p = 0 both branches agree, so the
                    // ramp has no jump at the centre.
                    const double e1 = p < 0 ? f * xi - p * f * yi : (1 - p) * f * xi;
                    const double e2 = p < 0 ? (1 + p) * f * yi : p * f * xi + f * yi;
                    ASSERT_NEAR(o1[i], o0[i] + k * e1, 1e-5) << n << " " << i << " law " << law;
                    ASSERT_NEAR(o2[i], o0[i] + k * e2, 1e-5) << n << " " << i << " law " << law;
                }
            }
        }
    });
}

// A moving balance at a steady gain runs by sides of the centre: ramps that
// cross it inside a vector, at its edge, end on it or stay on one side, each
// way, at unity and other gains, added or not, and in place.
TEST(VectorMixing, SteadyGainPanRampsCrossTheCentreAnywhere) {
    struct Ramp {
        float pan, panStep, gain;
    };
    // The first ramp crosses between samples 38 and 39, inside a vector of four or eight; the
    // fifth is exactly 0 at sample 16, a vector edge. The entry with -0.0 counts as the right side
    // because -0.0 < 0 is false. Longer runs take some ramps past the ends, and the formula is not
    // clamped: the fifth has p = 3.75 at sample 76, so out1 is expected to be -2.75 * x.
    const Ramp ramps[] = {{-1.0f, 2.0f / 77, 1.0f},  {1.0f, -2.0f / 77, 1.0f},  {-0.5f, 1.0f / 40, 0.5f},
                          {0.3f, -0.7f / 33, 2.0f},  {-1.0f, 1.0f / 16, 1.0f},  {0.0f, -1.0f / 64, 1.0f},
                          {-0.0f, 1.0f / 64, 0.25f}, {-0.2f, -0.8f / 77, 1.0f}, {0.4f, 0.0f, 1.0f},
                          {-0.4f, 0.0f, 0.7f}};
    ForEachLevel([&](const Level&) {
        for (const Ramp& r : ramps) {
            for (int n : {1, 5, 16, 33, 77}) {
                const auto x = Noise<float>(n, 12), y = Noise<float>(n, 13), o0 = Noise<float>(n, 14);
                // Form 0 overwrites, form 1 adds to o0, form 2 works in place.
                for (int form = 0; form < 3; ++form) {
                    const bool acc = form == 1, inPlace = form == 2;
                    // For the in-place form the outputs begin as copies of x and y and are passed
                    // as inputs too, while x and y stay untouched for the expected values.
                    std::vector<float> o1 = inPlace ? x : o0, o2 = inPlace ? y : o0;
                    VecStereoPanRamp(o1.data(), o2.data(), inPlace ? o1.data() : x.data(),
                                     inPlace ? o2.data() : y.data(), n, r.gain, 0.0f, r.pan, r.panStep, acc, nullptr);
                    for (int i = 0; i < n; ++i) {
                        const double p = double(r.pan) + double(r.panStep) * i, f = r.gain;
                        const double e1 = p < 0 ? f * x[i] - p * f * y[i] : (1 - p) * f * x[i];
                        const double e2 = p < 0 ? (1 + p) * f * y[i] : p * f * x[i] + f * y[i];
                        ASSERT_NEAR(o1[i], (acc ? o0[i] : 0.0) + e1, 1e-5) << n << " " << i << " pan " << r.pan;
                        ASSERT_NEAR(o2[i], (acc ? o0[i] : 0.0) + e2, 1e-5) << n << " " << i << " pan " << r.pan;
                    }
                }
            }
        }
    });
}

TEST(VectorMixing, StereoWidth) {
    ForEachLevel([](const Level&) {
        for (int n : {1, 7, 16, 33}) {
            const auto x = Noise<float>(n, 10), y = Noise<float>(n, 11);
            std::vector<float> o1(n), o2(n);
            // Width w weighs the own side by (1 + w) * c and the other by (1 - w) * c; c is 0.5,
            // or the equal-power scale when the last argument is true. At w = 1 and -1 that scale
            // is also 0.5, so the weights are exactly 1 and 0 and the outputs are a copy or a
            // swap.
            VecStereoWidth(o1.data(), o2.data(), x.data(), y.data(), n, 1.0f, true);
            EXPECT_EQ(o1, x);
            EXPECT_EQ(o2, y);
            VecStereoWidth(o1.data(), o2.data(), x.data(), y.data(), n, -1.0f, false);
            EXPECT_EQ(o1, y);
            EXPECT_EQ(o2, x);
            VecStereoWidth(o1.data(), o2.data(), x.data(), y.data(), n, 0.0f, false);
            for (int i = 0; i < n; ++i) ASSERT_EQ(o1[i], x[i] * 0.5f + y[i] * 0.5f);
            EXPECT_EQ(o1, o2);
            VecStereoWidth(o1.data(), o2.data(), x.data(), y.data(), n, 0.0f, true);
            for (int i = 0; i < n; ++i) ASSERT_NEAR(o1[i], 0.70710677 * (x[i] + y[i]), 1e-6);
            // In place.
            auto a = x, b = y;
            // Width 0.5 gives the weights 1.5 * 0.5 = 0.75 and 0.5 * 0.5 = 0.25. Both inputs must
            // be read before either is stored.
            VecStereoWidth(a.data(), b.data(), a.data(), b.data(), n, 0.5f, false);
            for (int i = 0; i < n; ++i) ASSERT_NEAR(a[i], 0.75 * x[i] + 0.25 * y[i], 1e-6);
        }
    });
}

TEST(VectorMixing, WidthRampPassesThroughMonoSmoothly) {
    const int n = 201;
    // With x = 1 and y = 0 the outputs are the weights themselves: o1 traces the own-side weight
    // and o2 the other.
    const std::vector<float> x(n, 1.0f), y(n, 0.0f);
    for (bool equalPower : {false, true}) {
        std::vector<float> o1(n), o2(n);
        // The width starts at -1 and rises by 0.01, so samples 0, 100 and 200 have the widths -1,
        // 0 and 1.
        VecStereoWidthRamp(o1.data(), o2.data(), x.data(), y.data(), n, -1.0, 0.01, equalPower);
        EXPECT_NEAR(o1[0], 0.0, 1e-6);
        EXPECT_NEAR(o2[0], 1.0, 1e-6);
        EXPECT_NEAR(o1[100], o2[100], 1e-6) << "mono at width 0";
        EXPECT_NEAR(o1[200], 1.0, 1e-6);
        // A linear ramp moves o1 by 0.005 a sample and the equal-power one by about 0.007 near
        // width 0, so 0.02 lets both through but catches a jump.
        for (int i = 1; i < n; ++i) ASSERT_LT(std::fabs(o1[i] - o1[i - 1]), 0.02f) << i;
    }
}

}  // namespace

namespace {

// The width ramp's lanes against its per-sample formula: widths in double,
// the equal-power scale rounded to float, coefficients rounded to float.
TEST(VectorMixing, WidthRampMatchesThePerSampleFormulaInEveryBuild) {
    ForEachLevel([](const Level& level) {
        for (const bool equalPower : {false, true}) {
            for (int n : Lengths()) {
                const auto x0 = SpecialMix<float>(n, 80 + n, false), y0 = SpecialMix<float>(n, 90 + n, false);
                Guarded<float> x(x0, 1), y(y0, 2), o1(std::vector<float>(n), 3), o2(std::vector<float>(n), 4);
                // The width starts below 0 and, from n = 9 on, ends above 1, where the other
                // side's weight turns negative: width 1.2 without equal power gives the weights
                // 1.1 and -0.1. Dividing by n + 1 keeps the step finite even for n = 0.
                const double start = -0.8, step = 2.3 / (n + 1);
                VecStereoWidthRamp(o1.data(), o2.data(), x.data(), y.data(), n, start, step, equalPower);
                for (int i = 0; i < n; ++i) {
                    const double w = i * step + start;
                    // At w = -0.8 the scale is 0.5 / sqrt(0.82), about 0.552, so h0 is about 0.994
                    // and h1 about 0.110. Their squares add up to 1 but for rounding, as they do
                    // at any width with equal power.
                    const float c = equalPower ? float(0.5 / std::sqrt(w * w * 0.5 + 0.5)) : 0.5f;
                    const float h0 = float((1.0 - w) * c), h1 = float((1.0 + w) * c);
                    // Four times 2^-22 is about 1e-6 of the summed input sizes, so the allowance
                    // follows the signal level.
                    const double tol = IsWide(level) ? 4 * std::ldexp(std::fabs(x0[i]) + std::fabs(y0[i]), -22) : 0.0;
                    ASSERT_TRUE(Close(o1[i], x0[i] * h1 + y0[i] * h0, tol)) << equalPower << " n " << n << " i " << i;
                    ASSERT_TRUE(Close(o2[i], y0[i] * h1 + x0[i] * h0, tol)) << equalPower << " n " << n << " i " << i;
                }
                ASSERT_TRUE(x.CanariesIntact() && y.CanariesIntact() && o1.CanariesIntact() && o2.CanariesIntact());
                // In place gives the same.
                Guarded<float> a(x0, 5), b(y0, 6);
                // Compared with the separate-buffer output at tolerance 0 and at the same level,
                // so sharing buffers must not change the result even where the wide allowance
                // applies.
                VecStereoWidthRamp(a.data(), b.data(), a.data(), b.data(), n, start, step, equalPower);
                for (int i = 0; i < n; ++i) ASSERT_TRUE(Close(a[i], o1[i], 0.0) && Close(b[i], o2[i], 0.0)) << i;
            }
        }
    });
}

}  // namespace
