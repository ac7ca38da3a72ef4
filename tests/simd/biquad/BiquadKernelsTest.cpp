#include <array>
#include <numbers>
#include <random>

#include "simd/biquad/BiquadKernels.h"
#include "simd/biquad/YBiquad.h"
#include "tests/simd/SimdTestSupport.h"
#include "tests/support/AllocationCounter.h"

using namespace simdtest;

namespace {

// A section from the audio-EQ-cookbook formulas (the design code lives with
// the filters; the kernels only need realistic coefficients).
YBiquad Section(double b0, double b1, double b2, double a0, double a1, double a2) {
    YBiquad s;
    s.coefficients[0] = b0 / a0;
    s.coefficients[1] = -a1 / a0;
    s.coefficients[2] = b1 / a0;
    s.coefficients[3] = -a2 / a0;
    s.coefficients[4] = b2 / a0;
    s.dirty = 1;
    return s;
}

YBiquad LowPass(double f, double q, double rate = 48000) {
    const double w = 2 * std::numbers::pi * f / rate, cw = std::cos(w), alpha = std::sin(w) / (2 * q);
    return Section((1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
}

YBiquad Peak(double f, double q, double db, double rate = 48000) {
    const double A = std::pow(10.0, db / 40), w = 2 * std::numbers::pi * f / rate, cw = std::cos(w),
                 alpha = std::sin(w) / (2 * q);
    return Section(1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A);
}

// Direct-form I in double, the recursion written out once per sample.
struct Reference {
    std::vector<YBiquad> sections;
    std::vector<BiquadState> states;
    explicit Reference(std::vector<YBiquad> s) : sections(std::move(s)), states(sections.size()) {}
    double Step(double x) {
        for (size_t k = 0; k < sections.size(); ++k) {
            const double* c = sections[k].coefficients;
            BiquadState& st = states[k];
            const double y = c[0] * x + c[1] * st.y1 + c[2] * st.x1 + c[3] * st.y2 + c[4] * st.x2;
            st = BiquadState{y, x, st.y1, st.x1};
            x = y;
        }
        return x;
    }
};

std::vector<YBiquad> Filters(int count) {
    std::vector<YBiquad> s;
    for (int k = 0; k < count; ++k)
        s.push_back(k % 2 ? Peak(300.0 * (k + 1), 0.7 + 0.3 * k, k % 3 ? 6.0 : -9.0)
                          : LowPass(2000.0 + 1500.0 * k, 0.6 + 0.1 * k));
    return s;
}

// One block through the float cascade of one channel (x0 into y0) or two,
// each channel on its own histories.
void RunFloatCascade(int channels, std::vector<YBiquad>& sections, std::vector<BiquadState>* states, int count,
                     const float* x0, const float* x1, float* y0, float* y1, int n) {
    if (channels == 1)
        BiquadCascadeFloat(sections.data(), states[0].data(), count, x0, y0, n, false);
    else
        BiquadCascadeFloatStereo(sections.data(), states[0].data(), states[1].data(), count, x0, x1, y0, y1, n);
}

// The cascades against the plain recursion: every section count and pairing,
// sample counts that use only the per-sample path, both paths, and several
// chunks; and blocks in a row so that histories carry over.
template <typename T>
void CheckCascades(bool indirect) {
    ForEachLevel([indirect](const Level&) {
        for (int sectionCount : {1, 2, 3, 4, 5, 8, 10, 13}) {
            for (bool pairs : {false, true}) {
                std::vector<YBiquad> sections = Filters(sectionCount);
                sections[0].pairingAllowed = 1;
                std::vector<BiquadState> states(sectionCount);
                std::vector<YBiquad*> sp;
                std::vector<BiquadState*> stp;
                for (int k = 0; k < sectionCount; ++k) sp.push_back(&sections[k]), stp.push_back(&states[k]);
                Reference ref(Filters(sectionCount));
                int seed = 1;
                for (int n : {7, 9, 600, 1, 8, 33, 256, 3}) {
                    const auto x0 = Noise<T>(n, seed++);
                    Guarded<T> x(x0), y(n);
                    if constexpr (std::is_same_v<T, float>) {
                        if (indirect)
                            BiquadCascadeFloatIndirect(sp.data(), stp.data(), sectionCount, x.data(), y.data(), n,
                                                       pairs);
                        else
                            BiquadCascadeFloat(sections.data(), states.data(), sectionCount, x.data(), y.data(), n,
                                               pairs);
                    } else {
                        if (indirect)
                            BiquadCascadeDoubleIndirect(sp.data(), stp.data(), sectionCount, x.data(), y.data(), n,
                                                        pairs);
                        else
                            BiquadCascadeDouble(sections.data(), states.data(), sectionCount, x.data(), y.data(), n,
                                                pairs);
                    }
                    for (int i = 0; i < n; ++i) {
                        const double expected = ref.Step(x0[i]);
                        const double tol = std::is_same_v<T, float> ? 2e-6 * (1 + std::fabs(expected)) : 1e-11;
                        ASSERT_NEAR(y[i], expected, tol)
                            << sectionCount << " sections, pairs " << pairs << " n " << n << " i " << i;
                    }
                    ASSERT_TRUE(y.CanariesIntact() && x.CanariesIntact());
                }
            }
        }
    });
}

TEST(BiquadCascade, FloatMatchesDirectRecursion) { CheckCascades<float>(false); }
TEST(BiquadCascade, FloatIndirectMatchesDirectRecursion) { CheckCascades<float>(true); }
TEST(BiquadCascade, DoubleMatchesDirectRecursion) { CheckCascades<double>(false); }
TEST(BiquadCascade, DoubleIndirectMatchesDirectRecursion) { CheckCascades<double>(true); }

TEST(BiquadCascade, InPlaceEqualsOutOfPlace) {
    for (int n : {5, 300}) {
        std::vector<YBiquad> a = Filters(3), b = Filters(3);
        std::vector<BiquadState> sa(3), sb(3);
        auto x = Noise<float>(n, 4);
        std::vector<float> out(n);
        BiquadCascadeFloat(a.data(), sa.data(), 3, x.data(), out.data(), n, false);
        BiquadCascadeFloat(b.data(), sb.data(), 3, x.data(), x.data(), n, false);
        EXPECT_EQ(x, out);
    }
}

TEST(BiquadCascade, NoSectionsCopiesTheInput) {
    const auto x = Noise<float>(20, 8);
    std::vector<float> y(20, 0.0f), same = x;
    BiquadCascadeFloat(nullptr, nullptr, 0, x.data(), y.data(), 20, true);
    EXPECT_EQ(y, x);
    BiquadCascadeFloat(nullptr, nullptr, 0, same.data(), same.data(), 20, true);
    EXPECT_EQ(same, x);
}

// Pairing measured slower than single sections in every build: a request
// for it changes nothing, and no pair record is made.
TEST(BiquadCascade, PairingRequestsRunSectionsSingly) {
    ForEachLevel([](const Level&) {
        std::vector<YBiquad> a = Filters(4), b = Filters(4);
        a[0].pairingAllowed = 1;
        std::vector<BiquadState> sa(4, BiquadState{0.1, 0.2, -0.1, 0.05}), sb = sa;
        const auto x = Noise<float>(100, 5);
        std::vector<float> ya(100), yb(100);
        BiquadCascadeFloat(a.data(), sa.data(), 4, x.data(), ya.data(), 100, true);
        BiquadCascadeFloat(b.data(), sb.data(), 4, x.data(), yb.data(), 100, false);
        EXPECT_EQ(ya, yb);
        EXPECT_EQ(a[0].pair, nullptr);
    });
}

// A channel pair through the same sections, each with its own histories,
// against the plain recursion per channel: section counts that fill one
// vector, several and more than one pass; blocks across the chunk size; in
// place; histories carried from block to block.
TEST(BiquadCascade, StereoMatchesTwoDirectRecursions) {
    ForEachLevel([](const Level&) {
        for (int sectionCount : {1, 2, 4, 6, 7, 10, 13}) {
            SCOPED_TRACE(sectionCount);
            std::vector<YBiquad> sections = Filters(sectionCount);
            std::vector<BiquadState> left(sectionCount), right(sectionCount);
            Reference refLeft(Filters(sectionCount)), refRight(Filters(sectionCount));
            int seed = 50;
            for (int n : {33, 1, 600, 7, 32, 300}) {
                const auto xl = Noise<float>(n, seed++), xr = Noise<float>(n, seed++);
                Guarded<float> yl(xl), yr(n);
                BiquadCascadeFloatStereo(sections.data(), left.data(), right.data(), sectionCount, yl.data(), xr.data(),
                                         yl.data(), yr.data(), n);
                for (int i = 0; i < n; ++i) {
                    const double el = refLeft.Step(xl[i]), er = refRight.Step(xr[i]);
                    ASSERT_NEAR(yl[i], el, 2e-6 * (1 + std::fabs(el))) << "n " << n << " i " << i;
                    ASSERT_NEAR(yr[i], er, 2e-6 * (1 + std::fabs(er))) << "n " << n << " i " << i;
                }
                ASSERT_TRUE(yl.CanariesIntact() && yr.CanariesIntact());
            }
        }
    });
}

// The wavefront's lag depends on the block length in the wide builds, and
// each lag steps in groups of its own size: runs of every length across
// those bounds, one after another with the histories carried, against the
// plain recursion. One vector of sections (four mono, two stereo past the
// short form's longest block, whose last chunk then crosses 32) and two
// vectors (seven mono, four stereo, crossing 80). The baseline build's short
// wavefront in two-double registers starts at a length of its own (ten mono,
// three stereo), and ten stereo run as two of them through chunks, the last
// one never shorter than they run (blocks just past a chunk). Two channels
// in passes of two and three vectors (four, five with a pass-through lane,
// six, and ten's two passes) from their shortest blocks on and around 128.
// The AVX2 build runs 32 samples through steps compiled for that length:
// every count from four sections to twelve, one and two channels, from 31
// to 33, so that the block after 32 takes the histories those steps kept.
TEST(BiquadCascade, EveryLengthAcrossTheLagBoundsMatchesTheRecursion) {
    struct Case {
        int sections, channels, shortest, longest;
    };
    std::vector<Case> cases = {{4, 1, 24, 90}, {7, 1, 60, 100}, {2, 2, 280, 300}, {4, 2, 60, 100},   {10, 1, 1, 24},
                               {4, 1, 1, 12},  {3, 2, 1, 12},   {10, 2, 1, 16},   {10, 2, 250, 266}, {4, 2, 1, 12},
                               {5, 2, 1, 14},  {6, 2, 1, 14},   {4, 2, 120, 136}, {10, 2, 120, 136}};
    for (int channels : {1, 2})
        for (int count = 4; count <= 12; ++count) cases.push_back({count, channels, 31, 33});
    ForEachLevel([&](const Level&) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.sections << " sections, " << c.channels << " channels");
            std::vector<YBiquad> sections = Filters(c.sections);
            std::vector<BiquadState> states[2] = {std::vector<BiquadState>(c.sections),
                                                  std::vector<BiquadState>(c.sections)};
            Reference ref[2] = {Reference(Filters(c.sections)), Reference(Filters(c.sections))};
            int seed = 70;
            for (int n = c.shortest; n <= c.longest; ++n) {
                const auto x0 = Noise<float>(n, seed++), x1 = Noise<float>(n, seed++);
                std::vector<float> y0(n), y1(n);
                RunFloatCascade(c.channels, sections, states, c.sections, x0.data(), x1.data(), y0.data(), y1.data(),
                                n);
                for (int i = 0; i < n; ++i)
                    for (int ch = 0; ch < c.channels; ++ch) {
                        const double expected = ref[ch].Step((ch == 0 ? x0 : x1)[i]);
                        ASSERT_NEAR((ch == 0 ? y0 : y1)[i], expected, 2e-6 * (1 + std::fabs(expected)))
                            << "n " << n << " i " << i << " channel " << ch;
                    }
            }
        }
    });
}

// Poles near the unit circle (low frequencies, high Q) over twenty seconds
// of samples in blocks of 32, where every build runs its short blocks' form,
// against the recursion in long double: the forms that keep their values
// otherwise than direct form I (transposed, two samples a step) must not
// drift from it; each output within a few float roundings of the loudest.
TEST(BiquadCascade, NearUnityPolesStayWithTheRecursion) {
    struct Case {
        int sections, channels;
    };
    const Case cases[] = {{4, 1}, {10, 1}, {4, 2}, {10, 2}};
    constexpr int kSeconds = 20, kBlock = 32, kBlocks = 48000 * kSeconds / kBlock;
    ForEachLevel([&](const Level&) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.sections << " sections, " << c.channels << " channels");
            std::vector<YBiquad> sections;
            for (int k = 0; k < c.sections; ++k)
                sections.push_back(k % 2 ? Peak(25.0 + 7 * k, 8.0, k % 4 == 1 ? 6.0 : -6.0)
                                         : LowPass(18.0 + 5 * k, k == 0 ? 6.0 : 0.9));
            std::vector<BiquadState> states[2] = {std::vector<BiquadState>(c.sections),
                                                  std::vector<BiquadState>(c.sections)};
            std::vector<std::array<long double, 4>> ref[2] = {
                std::vector<std::array<long double, 4>>(c.sections),
                std::vector<std::array<long double, 4>>(c.sections)};  // y1, x1, y2, x2
            const auto step = [&](int ch, long double x) {
                for (int k = 0; k < c.sections; ++k) {
                    const double* q = sections[k].coefficients;
                    std::array<long double, 4>& h = ref[ch][k];
                    const long double y = q[0] * x + q[1] * h[0] + q[2] * h[1] + q[3] * h[2] + q[4] * h[3];
                    h = {y, x, h[0], h[1]};
                    x = y;
                }
                return x;
            };
            std::mt19937 rng(11);
            std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
            double worst = 0, largest = 0;
            std::vector<float> x[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
            std::vector<float> y[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
            for (int b = 0; b < kBlocks; ++b) {
                for (int ch = 0; ch < 2; ++ch)
                    for (float& v : x[ch]) v = noise(rng);
                RunFloatCascade(c.channels, sections, states, c.sections, x[0].data(), x[1].data(), y[0].data(),
                                y[1].data(), kBlock);
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int i = 0; i < kBlock; ++i) {
                        const double expected = double(step(ch, x[ch][i]));
                        worst = std::max(worst, std::fabs(y[ch][i] - expected));
                        largest = std::max(largest, std::fabs(expected));
                    }
            }
            EXPECT_LE(worst, 4e-7 * largest) << "loudest " << largest;
        }
    });
}

// The baseline's short wavefront against the section steps it stands in
// for, block after block with a NaN, an infinity or an overload in the
// middle one: the same outputs (not finite where theirs are not), the odd
// stereo sample and the mono remainder limited as theirs, and the same
// histories, scrubbed, for the blocks after. An odd stereo block has its bad
// sample last: one before it reaches the steps' limited last sample through
// a history they have not scrubbed yet, where the wavefront has.
TEST(BiquadCascade, BaselineShortWavefrontScrubsAndLimitsAsTheSectionSteps) {
    namespace baseline = lh::simd::baseline;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        int sections, channels, block, at;
        float bad;
    };
    const Case cases[] = {{4, 1, 8, 0, nan},    {6, 1, 11, 7, inf},    {8, 1, 20, 12, -inf},  {10, 1, 13, 12, 1.0f},
                          {10, 1, 47, 30, nan}, {2, 2, 4, 3, nan},     {3, 2, 7, 6, 1.0f},    {5, 2, 40, 20, inf},
                          {7, 2, 9, 8, nan},    {10, 2, 31, 30, -inf}, {8, 2, 262, 261, nan}, {9, 2, 263, 262, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sections << " sections, " << c.channels << " channels, block of "
                                        << c.block << ", " << c.bad << " at " << c.at);
        std::vector<YBiquad> sections = Filters(c.sections);
        sections[c.sections / 2] = Section(300000, 0, 0, 1, 0, 0);  // a gain that a sample of 1 overloads
        std::vector<BiquadState> ours[2] = {std::vector<BiquadState>(c.sections), std::vector<BiquadState>(c.sections)};
        std::vector<BiquadState> steps[2] = {ours[0], ours[1]};
        const int n = c.block;
        for (int b = 0; b < 3; ++b) {
            SCOPED_TRACE(testing::Message() << "block " << b);
            std::vector<float> x[2] = {Noise<float>(n, 30 + b, -1e-3, 1e-3), Noise<float>(n, 40 + b, -1e-3, 1e-3)};
            if (b == 1) x[0][c.at] = c.bad;
            std::vector<float> y[2] = {std::vector<float>(n), std::vector<float>(n)};
            std::vector<float> z[2] = {y[0], y[1]};
            if (c.channels == 1) {
                baseline::BiquadCascadeFloat(sections.data(), ours[0].data(), c.sections, x[0].data(), y[0].data(), n,
                                             false);
                baseline::BiquadSectionCascadeFloat(sections.data(), steps[0].data(), c.sections, x[0].data(),
                                                    z[0].data(), n);
            } else {
                baseline::BiquadCascadeFloatStereo(sections.data(), ours[0].data(), ours[1].data(), c.sections,
                                                   x[0].data(), x[1].data(), y[0].data(), y[1].data(), n);
                baseline::BiquadSectionCascadeFloatStereo(sections.data(), steps[0].data(), steps[1].data(), c.sections,
                                                          x[0].data(), x[1].data(), z[0].data(), z[1].data(), n);
            }
            for (int ch = 0; ch < c.channels; ++ch) {
                for (int i = 0; i < n; ++i) {
                    if (!std::isfinite(z[ch][i])) {
                        ASSERT_FALSE(std::isfinite(y[ch][i])) << "i " << i << " channel " << ch;
                        continue;
                    }
                    ASSERT_NEAR(y[ch][i], z[ch][i], 1e-5 * (1 + std::fabs(z[ch][i]))) << "i " << i << " channel " << ch;
                }
                for (int k = 0; k < c.sections; ++k) {
                    const BiquadState &h = ours[ch][k], &e = steps[ch][k];
                    const double got[4] = {h.y1, h.x1, h.y2, h.x2}, expected[4] = {e.y1, e.x1, e.y2, e.x2};
                    for (int v = 0; v < 4; ++v)
                        ASSERT_NEAR(got[v], expected[v], 1e-9 * (1 + std::fabs(expected[v])))
                            << "section " << k << " value " << v << " channel " << ch;
                }
            }
        }
    }
}

// Direct-form I with every output limited and fed back limited, as the single
// step does it.
struct LimitedReference : Reference {
    using Reference::Reference;
    double Step(double x) {
        for (size_t k = 0; k < sections.size(); ++k) {
            const double* c = sections[k].coefficients;
            BiquadState& st = states[k];
            double y = ((c[2] * st.x1 + c[4] * st.x2) + (c[1] * st.y1 + c[3] * st.y2)) + c[0] * x;
            y = y < 100000.0 ? y : 100000.0;
            y = y > -100000.0 ? y : -100000.0;
            st = BiquadState{y, x, st.y1, st.x1};
            x = y;
        }
        return x;
    }
};

// Outputs that reach the limits, and a NaN, in the builds that limit every
// output: the block runs as the limited recursion (a NaN step gives the upper
// bound), and the histories hold no NaN afterwards, so that the next block is
// clean. Two and three sections take the short blocks' form first, which
// must hand such a block over untouched (the right channel runs in place).
TEST(BiquadCascade, WideBuildsLimitEveryOutputAndRecover) {
    ForEachLevel([](const Level& level) {
        if (!IsWide(level)) return;
        for (int sectionCount : {5, 3, 2})
            for (int channels : {1, 2}) {
                SCOPED_TRACE(testing::Message() << sectionCount << " sections, " << channels << " channels");
                std::vector<YBiquad> sections = Filters(sectionCount);
                sections[sectionCount / 2] = Section(300000, 0, 0, 1, 0, 0);  // a gain that overloads
                std::vector<BiquadState> states[2] = {std::vector<BiquadState>(sectionCount),
                                                      std::vector<BiquadState>(sectionCount)};
                std::vector<YBiquad> refSections = sections;
                LimitedReference ref(refSections);
                std::vector<float> x = Noise<float>(96, 3, -1e-3f, 1e-3f);
                for (int i = 40; i < 60; ++i) x[i] = float(std::sin(i * 0.3));  // overloads the gain
                x[70] = std::numeric_limits<float>::quiet_NaN();
                std::vector<float> y[2] = {std::vector<float>(96), x};
                RunFloatCascade(channels, sections, states, sectionCount, x.data(), y[1].data(), y[0].data(),
                                y[1].data(), 96);
                for (int ch = 0; ch < channels; ++ch) {
                    for (int i = 0; i < 96; ++i) {
                        const double expected = ref.Step(x[i]);
                        ASSERT_LE(std::fabs(y[ch][i]), 100000.0f) << i;
                        ASSERT_NEAR(y[ch][i], expected, 2e-6 * (1 + std::fabs(expected))) << i;
                    }
                    for (const BiquadState& st : states[ch])
                        for (double v : {st.y1, st.x1, st.y2, st.x2}) EXPECT_TRUE(std::isfinite(v));
                    ref = LimitedReference(refSections);
                }
                const std::vector<float> quiet(32, 0.0f);
                std::vector<float> after(32);
                BiquadCascadeFloat(sections.data(), states[0].data(), sectionCount, quiet.data(), after.data(), 32,
                                   false);
                for (float v : after) EXPECT_TRUE(std::isfinite(v));
            }
    });
}

// Limited runs across the lag bounds: blocks of lengths on both sides of
// 32 and 80, in an order that moves the lag back and forth, each with an
// overload (and some with a NaN) so that the run is repeated limited from the
// history the last block left, whichever lag left it.
TEST(BiquadCascade, LimitedRunsAcrossTheLagBoundsKeepTheHistory) {
    ForEachLevel([](const Level& level) {
        if (!IsWide(level)) return;
        struct Case {
            int sections, channels;
        };
        for (const Case& c : {Case{4, 1}, Case{7, 1}, Case{2, 2}, Case{4, 2}, Case{5, 2}, Case{10, 2}}) {
            SCOPED_TRACE(testing::Message() << c.sections << " sections, " << c.channels << " channels");
            std::vector<YBiquad> sections = Filters(c.sections);
            sections[c.sections / 2] = Section(300000, 0, 0, 1, 0, 0);  // a gain that overloads
            std::vector<BiquadState> states[2] = {std::vector<BiquadState>(c.sections),
                                                  std::vector<BiquadState>(c.sections)};
            LimitedReference ref[2] = {LimitedReference(sections), LimitedReference(sections)};
            uint32_t seed = 90;
            for (int n : {31, 32, 33, 31, 79, 80, 81, 79, 32, 80, 31, 81}) {
                std::vector<float> x[2] = {Noise<float>(n, seed++, -1e-3f, 1e-3f),
                                           Noise<float>(n, seed++, -1e-3f, 1e-3f)};
                for (int i = n / 3; i < n / 2; ++i) x[i % 2][i] = float(std::sin(i * 0.3));
                if (n % 2 != 0) x[n % 4 == 1 ? 0 : 1][n / 2 + 2] = std::numeric_limits<float>::quiet_NaN();
                std::vector<float> y[2] = {std::vector<float>(n), std::vector<float>(n)};
                RunFloatCascade(c.channels, sections, states, c.sections, x[0].data(), x[1].data(), y[0].data(),
                                y[1].data(), n);
                for (int i = 0; i < n; ++i)
                    for (int ch = 0; ch < c.channels; ++ch) {
                        const double expected = ref[ch].Step(x[ch][i]);
                        ASSERT_NEAR(y[ch][i], expected, 2e-6 * (1 + std::fabs(expected)))
                            << "n " << n << " i " << i << " channel " << ch;
                    }
            }
        }
    });
}

// An overload in the first section that the next one takes back far below
// the limits: the output alone never shows it, so the watch must see every
// section's outputs to run the block again limited (short blocks, one and
// two channels, the first section in the first vector and the second in the
// next).
TEST(BiquadCascade, AnOverloadTakenBackInsideTheCascadeIsLimited) {
    ForEachLevel([](const Level& level) {
        if (!IsWide(level)) return;
        struct Case {
            int sections, channels;
        };
        for (const Case& c : {Case{4, 1}, Case{10, 1}, Case{4, 2}, Case{5, 2}, Case{10, 2}}) {
            SCOPED_TRACE(testing::Message() << c.sections << " sections, " << c.channels << " channels");
            std::vector<YBiquad> sections = Filters(c.sections);
            sections[0] = Section(300000, 0, 0, 1, 0, 0);
            sections[1] = Section(1e-5, 0, 0, 1, 0, 0);
            std::vector<BiquadState> states[2] = {std::vector<BiquadState>(c.sections),
                                                  std::vector<BiquadState>(c.sections)};
            LimitedReference ref[2] = {LimitedReference(sections), LimitedReference(sections)};
            uint32_t seed = 30;
            for (int n : {16, 31, 32, 33, 64, 128}) {
                std::vector<float> x[2] = {Noise<float>(n, seed++), Noise<float>(n, seed++)};
                std::vector<float> y[2] = {std::vector<float>(n), std::vector<float>(n)};
                RunFloatCascade(c.channels, sections, states, c.sections, x[0].data(), x[1].data(), y[0].data(),
                                y[1].data(), n);
                for (int i = 0; i < n; ++i)
                    for (int ch = 0; ch < c.channels; ++ch) {
                        const double expected = ref[ch].Step(x[ch][i]);
                        ASSERT_NEAR(y[ch][i], expected, 2e-6 * (1 + std::fabs(expected)))
                            << "n " << n << " i " << i << " channel " << ch;
                    }
            }
        }
    });
}

// A loud sample at the end of a block that only the section taking it last
// overloads, and that the next one takes back far below the limits: the block
// must still run again limited, or the next section's input history keeps the
// unlimited value and the next block starts from it. Every place of the loud
// section in the lanes (the vectors drain one after another at the end), one
// and two channels, at 32 samples and either side.
TEST(BiquadCascade, AnOverloadInTheLastSampleReachesTheNextBlockLimited) {
    ForEachLevel([](const Level& level) {
        if (!IsWide(level)) return;
        for (int channels : {1, 2})
            for (int count = 2; count <= 12; ++count)
                for (int loud = 0; loud + 1 < count; ++loud)
                    for (int n : {31, 32, 33}) {
                        SCOPED_TRACE(testing::Message() << count << " sections, " << channels << " channels, loud "
                                                        << loud << ", block of " << n);
                        std::vector<YBiquad> sections(count, Section(0.9, 0.1, 0, 1, -0.2, 0));
                        sections[loud] = Section(300000, 0, 0, 1, 0, 0);
                        sections[loud + 1] = Section(1e-5, 1e-5, 1e-5, 1, 0, 0);  // weighs its input history
                        std::vector<BiquadState> states[2] = {std::vector<BiquadState>(count),
                                                              std::vector<BiquadState>(count)};
                        LimitedReference ref[2] = {LimitedReference(sections), LimitedReference(sections)};
                        for (int b = 0; b < 2; ++b) {
                            std::vector<float> x[2] = {Noise<float>(n, 20 + b, -1e-3f, 1e-3f),
                                                       Noise<float>(n, 30 + b, -1e-3f, 1e-3f)};
                            if (b == 0) x[channels - 1][n - 1] = 10.0f;
                            std::vector<float> y[2] = {std::vector<float>(n), std::vector<float>(n)};
                            RunFloatCascade(channels, sections, states, count, x[0].data(), x[1].data(), y[0].data(),
                                            y[1].data(), n);
                            for (int i = 0; i < n; ++i)
                                for (int ch = 0; ch < channels; ++ch) {
                                    const double expected = ref[ch].Step(x[ch][i]);
                                    ASSERT_NEAR(y[ch][i], expected, 2e-6 * (1 + std::fabs(expected)))
                                        << "block " << b << " i " << i << " channel " << ch;
                                }
                        }
                    }
    });
}

// One block of x through the float cascade and through each channel's
// limited reference: every output within the cascades' tolerance, or where
// one is not.
testing::AssertionResult MatchesLimitedReference(int channels, std::vector<YBiquad>& sections,
                                                 std::vector<BiquadState>* states, LimitedReference* ref,
                                                 const std::vector<float> (&x)[2], int n) {
    std::vector<float> y[2] = {std::vector<float>(n), std::vector<float>(n)};
    RunFloatCascade(channels, sections, states, int(sections.size()), x[0].data(), x[1].data(), y[0].data(),
                    y[1].data(), n);
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < channels; ++ch) {
            const double expected = ref[ch].Step(x[ch][i]);
            if (!(std::fabs(y[ch][i] - expected) <= 2e-6 * (1 + std::fabs(expected))))
                return testing::AssertionFailure()
                       << "i " << i << " channel " << ch << ": " << y[ch][i] << " against " << expected;
        }
    return testing::AssertionSuccess();
}

// One output a ten-thousandth past the limit, in a section the next one
// takes back far below it: the block must run again limited, whichever sign
// the output has, so the watch's bound must be the limit itself. Just below
// the limit nothing is limited (the same whether the block runs again or
// not). Every place of the loud section through three vectors of lanes, one
// and two channels, at 32 samples (the steps compiled for that length) and
// in longer blocks.
TEST(BiquadCascade, AnOutputJustPastTheLimitIsLimited) {
    ForEachLevel([](const Level& level) {
        if (!IsWide(level)) return;
        struct Case {
            int sections, channels;
        };
        for (const Case& c : {Case{9, 1}, Case{10, 1}, Case{12, 1}, Case{5, 2}, Case{6, 2}, Case{10, 2}})
            for (double gain : {1.0001e5, -1.0001e5, 0.9999e5, -0.9999e5})
                for (int loud = 0; loud + 1 < c.sections; ++loud)
                    for (int n : {32, 100}) {
                        SCOPED_TRACE(testing::Message()
                                     << c.sections << " sections, " << c.channels << " channels, gain " << gain
                                     << ", loud " << loud << ", block of " << n);
                        // Unit sections before the loud one, so that its output is the gain itself.
                        std::vector<YBiquad> sections(c.sections, Section(0.9, 0.1, 0, 1, -0.2, 0));
                        for (int k = 0; k < loud; ++k) sections[k] = Section(1, 0, 0, 1, 0, 0);
                        sections[loud] = Section(gain, 0, 0, 1, 0, 0);
                        sections[loud + 1] = Section(1e-5, 1e-5, 1e-5, 1, 0, 0);
                        std::vector<BiquadState> states[2] = {std::vector<BiquadState>(c.sections),
                                                              std::vector<BiquadState>(c.sections)};
                        LimitedReference ref[2] = {LimitedReference(sections), LimitedReference(sections)};
                        std::vector<float> x[2] = {std::vector<float>(n), std::vector<float>(n)};
                        x[c.channels - 1][n / 2] = 1.0f;
                        ASSERT_TRUE(MatchesLimitedReference(c.channels, sections, states, ref, x, n));
                    }
    });
}

// A NaN or an infinity in one of a block's last two samples stays in the
// first section's input history: every build resets such a value, so the
// next block starts clean. In the wide builds the bad block runs limited and
// the next one from the reference's histories with the value reset: the
// wavefront's three vector counts, one and two channels, at 32 samples and
// either side, one and two sections (which the short form hands over), and
// blocks every build runs as a wavefront. A section that weighs its newest
// input (or its two newest) by zero still takes a bad one into its output
// (zero times it is a NaN), so the block runs limited there too: as the
// first section, where the bad value stays in its input history, and as a
// later one, after sections that passed the value on.
TEST(BiquadCascade, ABadSampleAtTheBlockEndLeavesOnlyFiniteHistories) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        int sections, channels, block;
        int zeroed = 0, at = 0;  // feed-forward weights set to zero (b0, then b1) in section `at`
    };
    const Case cases[] = {{4, 1, 32},        {7, 1, 32},       {10, 1, 32},      {12, 1, 31},       {9, 1, 33},
                          {4, 2, 32},        {6, 2, 32},       {10, 2, 32},      {5, 2, 33},        {2, 1, 32},
                          {1, 2, 32},        {4, 1, 48},       {12, 1, 160},     {6, 2, 130},       {4, 1, 32, 1, 0},
                          {10, 1, 32, 2, 0}, {7, 1, 32, 2, 6}, {6, 2, 32, 1, 0}, {10, 2, 32, 2, 5}, {9, 1, 33, 2, 0}};
    ForEachLevel([&](const Level& level) {
        for (const Case& c : cases)
            for (float bad : {nan, inf, -inf})
                for (int fromEnd : {1, 2}) {
                    SCOPED_TRACE(testing::Message()
                                 << c.sections << " sections, " << c.channels << " channels, block of " << c.block
                                 << ", " << bad << " " << fromEnd << " from the end");
                    std::vector<YBiquad> sections = Filters(c.sections);
                    if (c.zeroed >= 1) sections[c.at].coefficients[0] = 0;
                    if (c.zeroed >= 2) sections[c.at].coefficients[2] = 0;
                    std::vector<YBiquad> run = sections;
                    std::vector<BiquadState> states[2] = {std::vector<BiquadState>(c.sections),
                                                          std::vector<BiquadState>(c.sections)};
                    LimitedReference ref[2] = {LimitedReference(sections), LimitedReference(sections)};
                    const int n = c.block;
                    for (int b = 0; b < 2; ++b) {
                        std::vector<float> x[2] = {Noise<float>(n, 60 + b), Noise<float>(n, 70 + b)};
                        if (b == 0) x[c.channels - 1][n - fromEnd] = bad;
                        std::vector<float> y[2] = {std::vector<float>(n), std::vector<float>(n)};
                        RunFloatCascade(c.channels, run, states, c.sections, x[0].data(), x[1].data(), y[0].data(),
                                        y[1].data(), n);
                        for (int ch = 0; ch < c.channels; ++ch) {
                            for (const BiquadState& st : states[ch])
                                for (double v : {st.y1, st.x1, st.y2, st.x2})
                                    ASSERT_TRUE(std::isfinite(v)) << "block " << b << " channel " << ch;
                            if (!IsWide(level)) continue;  // the baseline limits only an odd last sample
                            for (int i = 0; i < n; ++i) {
                                const double expected = ref[ch].Step(x[ch][i]);
                                ASSERT_NEAR(y[ch][i], expected, 2e-6 * (1 + std::fabs(expected)))
                                    << "block " << b << " i " << i << " channel " << ch;
                            }
                            for (BiquadState& st : ref[ch].states)
                                for (double* v : {&st.y1, &st.x1, &st.y2, &st.x2})
                                    if (!std::isfinite(*v)) *v = 0;
                        }
                    }
                }
    });
}

// Cascades that every build runs as a wavefront, the baseline's in two-double
// vectors included (one pass whose lanes are all sections, blocks long enough):
// an overload, and a NaN, make the block run again with every output limited
// from the history the block before left, and no history keeps a NaN.
TEST(BiquadCascade, WavefrontCascadesLimitEveryOutputInEveryBuild) {
    struct Case {
        int sections, channels, block;
    };
    const Case cases[] = {{4, 1, 48}, {8, 1, 100}, {12, 1, 160}, {4, 2, 140}, {6, 2, 130}};
    ForEachLevel([&](const Level&) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.sections << " sections, " << c.channels << " channels");
            std::vector<YBiquad> sections = Filters(c.sections);
            sections[c.sections / 2] = Section(300000, 0, 0, 1, 0, 0);  // a gain that overloads
            std::vector<BiquadState> states[2] = {std::vector<BiquadState>(c.sections),
                                                  std::vector<BiquadState>(c.sections)};
            LimitedReference ref[2] = {LimitedReference(sections), LimitedReference(sections)};
            const int n = c.block;
            uint32_t seed = 40;
            for (int b = 0; b < 3; ++b) {
                SCOPED_TRACE(testing::Message() << "block " << b);
                std::vector<float> x[2] = {Noise<float>(n, seed++, -1e-3f, 1e-3f),
                                           Noise<float>(n, seed++, -1e-3f, 1e-3f)};
                if (b != 1) {  // the middle block is quiet
                    for (int i = n / 3; i < n / 2; ++i) x[(i + b) % 2][i] = float(std::sin(i * 0.3));
                    x[b / 2][n / 2 + 2] = std::numeric_limits<float>::quiet_NaN();
                }
                std::vector<float> y[2] = {std::vector<float>(n), std::vector<float>(n)};
                RunFloatCascade(c.channels, sections, states, c.sections, x[0].data(), x[1].data(), y[0].data(),
                                y[1].data(), n);
                for (int ch = 0; ch < c.channels; ++ch) {
                    for (int i = 0; i < n; ++i) {
                        const double expected = ref[ch].Step(x[ch][i]);
                        ASSERT_LE(std::fabs(y[ch][i]), 100000.0f) << "i " << i << " channel " << ch;
                        ASSERT_NEAR(y[ch][i], expected, 2e-6 * (1 + std::fabs(expected)))
                            << "i " << i << " channel " << ch;
                    }
                    for (const BiquadState& st : states[ch])
                        for (double v : {st.y1, st.x1, st.y2, st.x2}) ASSERT_TRUE(std::isfinite(v));
                }
            }
        }
    });
}

// One channel of 9 to 12 sections fills three vectors with 3 to 0 lanes
// before its first section, which the input may enter directly: every such
// place, blocks of lengths around the fill and the steps' groups carried from
// one to the next, plain and with an overload and a NaN that make the block
// run again limited. 21 to 23 sections put the same places in a second pass,
// which takes the first pass's output (and reruns limited from it).
TEST(BiquadCascade, ThreeVectorsOfOneChannelMatchTheRecursionWhereverTheFirstSectionSits) {
    struct Case {
        int sections;
        bool overload;
    };
    const Case cases[] = {{9, false}, {10, false}, {11, false}, {12, false}, {9, true}, {10, true},
                          {11, true}, {12, true},  {21, false}, {22, true},  {23, true}};
    ForEachLevel([&](const Level& level) {
        for (const Case& c : cases) {
            if (c.overload && !IsWide(level)) continue;  // the baseline limits only an odd last sample
            SCOPED_TRACE(testing::Message() << c.sections << " sections, overload " << c.overload);
            // A second pass repeats the first pass's filters (later ones would pass the Nyquist frequency).
            std::vector<YBiquad> sections = Filters(std::min(c.sections, 12));
            const std::vector<YBiquad> more = Filters(c.sections - int(sections.size()));
            sections.insert(sections.end(), more.begin(), more.end());
            if (c.overload) sections[c.sections - 3] = Section(300000, 0, 0, 1, 0, 0);
            std::vector<BiquadState> states(c.sections);
            LimitedReference ref(sections);
            uint32_t seed = 40;
            for (int n : {1, 2, 8, 9, 10, 11, 12, 13, 14, 31, 32, 33, 100, 257, 5}) {
                std::vector<float> x = Noise<float>(n, seed++, c.overload ? -1e-3f : -1.0f, c.overload ? 1e-3f : 1.0f);
                if (c.overload) {
                    for (int i = n / 3; i < n / 2; ++i) x[i] = float(std::sin(i * 0.3));
                    // Not in the last two samples: a NaN input that the history would
                    // carry into the next block is reset there, not in the reference.
                    if (n % 2 != 0 && n >= 5) x[n / 2] = std::numeric_limits<float>::quiet_NaN();
                }
                std::vector<float> y(n);
                BiquadCascadeFloat(sections.data(), states.data(), c.sections, x.data(), y.data(), n, false);
                for (int i = 0; i < n; ++i) {
                    const double expected = ref.Step(x[i]);
                    ASSERT_NEAR(y[i], expected, 2e-6 * (1 + std::fabs(expected))) << "n " << n << " i " << i;
                }
                for (const BiquadState& st : states)
                    for (double v : {st.y1, st.x1, st.y2, st.x2}) ASSERT_TRUE(std::isfinite(v)) << "n " << n;
            }
        }
    });
}

// Worked cases of the single-section kernels. The baseline limits only an
// odd last sample (its two-sample steps do not limit); the wide builds limit
// every output of their four-sample steps and single steps alike.
TEST(BiquadSection, LimitsOfEachBuild) {
    ForEachLevel([](const Level& level) {
        YBiquad gain = Section(1e6, 0, 0, 1, 0, 0);
        const std::vector<float> ones(5, 1.0f);
        std::vector<float> y(5);
        BiquadState st;
        const float unlimited = IsWide(level) ? 100000.0f : 1e6f;
        BiquadRunFloat(&gain, &st, ones.data(), y.data(), 4);
        EXPECT_EQ(y[3], unlimited);
        BiquadRunFloat(&gain, &st, ones.data(), y.data(), 5);
        EXPECT_EQ(y[3], unlimited);
        EXPECT_EQ(y[4], 100000.0f);
        const double nan = std::nan("");
        double out;
        BiquadRunDouble(&gain, &st, &nan, &out, 1);
        EXPECT_EQ(out, 100000.0) << "a NaN step gives the upper bound";
        const std::vector<double> nans(8, nan);
        std::vector<double> outs(8);
        BiquadRunDouble(&gain, &st, nans.data(), outs.data(), 8);
        if (IsWide(level)) {
            for (double v : outs) EXPECT_EQ(v, 100000.0);
        }
    });
}

// The wide builds agree with the baseline on ordinary signals, block tables
// built on first use and rebuilt after a redesign.
TEST(BiquadSection, WideBuildsMatchTheBaseline) {
    const auto x = Noise<double>(103, 21);
    std::vector<std::vector<double>> outputs;
    ForEachLevel([&](const Level&) {
        YBiquad s = Peak(900, 1.5, 9);
        BiquadState st;
        std::vector<double> y(103);
        BiquadRunDouble(&s, &st, x.data(), y.data(), 50);
        s = LowPass(3000, 0.8);  // a redesign: the copy marks it dirty
        BiquadRunDouble(&s, &st, x.data() + 50, y.data() + 50, 53);
        outputs.push_back(y);
    });
    for (const auto& y : outputs)
        for (int i = 0; i < 103; ++i) ASSERT_NEAR(y[i], outputs[0][i], 1e-12) << i;
}

// The wide builds build a section's table only for runs of 8 or more; any
// count, aligned or not, in place or not, follows the plain recursion.
TEST(BiquadSection, ShortRunsKeepTheTableAndEveryLayoutAgrees) {
    ForEachLevel([](const Level& level) {
        for (int n : {1, 4, 7, 8, 13, 300, 515}) {
            SCOPED_TRACE(n);
            const auto x = Noise<double>(n, 40 + n);
            YBiquad s = Peak(2500, 1.1, -7);
            BiquadState st{0.2, -0.1, 0.05, 0.3};
            Guarded<double> aligned(n, 0), shifted(n, 1), inPlace(x, 3);
            BiquadState st2 = st, st3 = st;
            BiquadRunDouble(&s, &st, x.data(), aligned.data(), n);
            if (IsWide(level)) {
                EXPECT_EQ(s.dirty, n < 8 ? 1 : 0);
                EXPECT_EQ(s.blockCoefficients, n < 8 ? nullptr : s.blockArea);
            }
            BiquadRunDouble(&s, &st2, x.data(), shifted.data(), n);
            BiquadRunDouble(&s, &st3, inPlace.data(), inPlace.data(), n);
            Reference ref({Peak(2500, 1.1, -7)});
            ref.states[0] = BiquadState{0.2, -0.1, 0.05, 0.3};
            for (int i = 0; i < n; ++i) {
                ASSERT_NEAR(aligned[i], ref.Step(x[i]), 1e-12) << i;
                ASSERT_EQ(shifted[i], aligned[i]) << i;
                ASSERT_EQ(inPlace[i], aligned[i]) << i;
            }
            EXPECT_NEAR(st.y1, ref.states[0].y1, 1e-12);
            EXPECT_NEAR(st.y2, ref.states[0].y2, 1e-12);
            EXPECT_EQ(st.x1, ref.states[0].x1);
            EXPECT_EQ(st.x2, ref.states[0].x2);
            EXPECT_EQ(st2.y1, st.y1);
            EXPECT_EQ(st3.y1, st.y1);
            ASSERT_TRUE(aligned.CanariesIntact() && shifted.CanariesIntact() && inPlace.CanariesIntact());
        }
    });
}

TEST(BiquadSection, HistoryNeverKeepsNonFiniteValues) {
    YBiquad s = LowPass(1000, 0.7);
    BiquadState st;
    const double bad[2] = {std::numeric_limits<double>::infinity(), 1.0};
    double y[2];
    BiquadRunDouble(&s, &st, bad, y, 2);
    for (double v : {st.y1, st.x1, st.y2, st.x2}) EXPECT_TRUE(std::isfinite(v));
    const double ones[4] = {1, 1, 1, 1};
    BiquadRunDouble(&s, &st, ones, y, 2);
    EXPECT_TRUE(std::isfinite(y[0]) && std::isfinite(y[1]));
}

TEST(BiquadSection, SaturatedRunWithMixZeroIsAPlainLimitedRun) {
    YBiquad s = Peak(500, 2, 12);
    BiquadState a, b;
    const auto x = Noise<float>(64, 3, -3, 3);
    std::vector<float> ya(64), yb(64);
    EXPECT_EQ(BiquadRunFloatSaturated(&s, &a, x.data(), ya.data(), 64, 0.0), 64);
    Reference ref({Peak(500, 2, 12)});
    for (int i = 0; i < 64; ++i) ASSERT_NEAR(ya[i], ref.Step(x[i]), 1e-5);

    // Mix 1: the output is the section's; the history keeps the saturated value.
    YBiquad unity = Section(1, 0, 0, 1, 0, 0);
    const float big = 3.0f;
    float out;
    EXPECT_EQ(BiquadRunFloatSaturated(&unity, &b, &big, &out, 1, 1.0), 1);
    EXPECT_EQ(out, 3.0f);
    EXPECT_NEAR(b.y1, 0.016643047382363805 * 3 + 0.9461024711289657, 1e-15);
    const float small = -0.5f;
    BiquadRunFloatSaturated(&unity, &b, &small, &out, 1, 1.0);
    EXPECT_NEAR(b.y1, -std::tanh(0.5), 6e-4);
}

TEST(BiquadSection, OnePole) {
    ForEachLevel([](const Level&) {
        EXPECT_EQ(OnePoleRunFloat(nullptr, nullptr, 0, 0.5, 0.5, 0.25), 0.25);
        const std::vector<float> x{1, 0, 0, 2, 0};
        std::vector<float> y(5);
        const double last = OnePoleRunFloat(y.data(), x.data(), 5, 0.5, 0.5, 0.0);
        const std::vector<float> expected{0.5f, 0.25f, 0.125f, 1.0625f, 0.53125f};
        EXPECT_EQ(y, expected);
        EXPECT_EQ(last, 0.53125);
    });
}

// The block tables must reproduce four steps of the recursion.
TEST(BiquadBlockTables, SectionTableUnrollsFourSteps) {
    YBiquad s = Peak(3000, 1.3, 8);
    BiquadMakeBlockCoefficients(&s);
    ASSERT_EQ(s.blockCoefficients, s.blockArea);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s.blockCoefficients) % 32, 0u);
    EXPECT_EQ(s.dirty, 0);
    const double* c = s.coefficients;
    const double x[6] = {0.3, -0.7, 0.2, 0.9, -0.4, 0.6};  // x[n-2] .. x[n+3]
    const double yPrev2 = 0.25, yPrev1 = -0.5;
    double yy[6] = {yPrev2, yPrev1};
    for (int j = 0; j < 4; ++j)
        yy[j + 2] = c[0] * x[j + 2] + c[2] * x[j + 1] + c[4] * x[j] + c[1] * yy[j + 1] + c[3] * yy[j];
    const double* t = s.blockCoefficients;
    for (int j = 0; j < 4; ++j) {
        double v = t[j] * yPrev2 + t[4 + j] * yPrev1;
        for (int k = 0; k < 4; ++k) v += t[4 * (2 + k) + j] * (c[0] * x[k + 2] + c[2] * x[k + 1] + c[4] * x[k]);
        EXPECT_NEAR(v, yy[j + 2], 1e-12) << j;
    }
}

TEST(BiquadBlockTables, PairProductAndMatrix) {
    YBiquad a = LowPass(800, 0.9), b = Peak(5000, 0.5, -4);
    BiquadPair pair;
    BiquadMakePair(&pair, &a, &b);
    EXPECT_EQ(pair.stale, 1);
    // The fourth-order section equals the two sections in series.
    Reference ref({a, b});
    double history[8] = {};
    const auto x = Noise<double>(50, 12);
    for (double v : x) {
        std::vector<double> one{v};
        FourthOrderRunInPlace(&pair, history, one.data(), 1);
        ASSERT_NEAR(one[0], ref.Step(v), 1e-12);
    }
    FourthOrderMakeBlockCoefficients(&pair);
    EXPECT_EQ(pair.stale, 0);
    ASSERT_EQ(pair.blockMatrix, pair.blockMatrixArea);
    EXPECT_EQ(pair.blockMatrix[4 * 7 + 3], pair.numerator[0]) << "x[n+3] weighs B0 in y[n+3]";
    EXPECT_EQ(pair.blockMatrix[4 * 8 + 0], pair.feedback[0]);
    EXPECT_NEAR(pair.blockMatrix[4 * 8 + 1], pair.feedback[0] * pair.feedback[0] + pair.feedback[1], 1e-15);
    // Four outputs from the matrix equal four steps from the same history.
    double h[8] = {0.1, -0.2, 0.3, 0.05, 0.4, -0.1, 0.2, 0.3};
    const double in[4] = {0.5, -0.25, 0.75, 0.1};
    double rows[12] = {h[0], h[1], h[2], h[3], in[0], in[1], in[2], in[3], h[4], h[5], h[6], h[7]};
    double data[4] = {in[0], in[1], in[2], in[3]};
    FourthOrderRunInPlace(&pair, h, data, 4);
    for (int j = 0; j < 4; ++j) {
        double v = 0;
        for (int r = 0; r < 12; ++r) v += pair.blockMatrix[4 * r + j] * rows[r];
        EXPECT_NEAR(v, data[j], 1e-12) << j;
    }
}

TEST(YBiquadRecord, CopiesOwnTheirStorage) {
    YBiquad a = LowPass(1000, 0.7);
    BiquadMakeBlockCoefficients(&a);
    YBiquad next = LowPass(2000, 0.7);
    a.GetPairBlockCoefficients(&next, nullptr, nullptr);
    YBiquad b = a;
    EXPECT_EQ(b.blockCoefficients, nullptr);
    EXPECT_EQ(b.pair, nullptr);
    EXPECT_EQ(b.dirty, 1);
    EXPECT_EQ(b.coefficients[0], a.coefficients[0]);
}

TEST(YBiquadRecord, MovesKeepTheirTablesAndPair) {
    std::vector<YBiquad> sections;
    sections.push_back(LowPass(1000, 0.7));
    sections.push_back(LowPass(2000, 0.7));
    std::vector<BiquadState> states(2);
    BiquadPair* pair = sections[0].GetPairBlockCoefficients(&sections[1], &states[0], &states[1]);
    ASSERT_NE(pair, nullptr);
    const auto x = Noise<float>(64, 9);
    std::vector<float> y(64), expected(64);
    BiquadCascadeFloat(sections.data(), states.data(), 2, x.data(), y.data(), 32, false);
    sections.reserve(100);  // relocates both sections
    EXPECT_EQ(sections[0].pair, pair);
    EXPECT_EQ(sections[0].blockCoefficients, sections[0].blockArea);
    // The histories carry on: the run continues as if nothing had moved.
    std::vector<YBiquad> fresh{LowPass(1000, 0.7), LowPass(2000, 0.7)};
    std::vector<BiquadState> freshStates(2);
    BiquadCascadeFloat(fresh.data(), freshStates.data(), 2, x.data(), expected.data(), 64, false);
    BiquadCascadeFloat(sections.data(), states.data(), 2, x.data() + 32, y.data() + 32, 32, false);
    for (int i = 32; i < 64; ++i) EXPECT_NEAR(y[i], expected[i], 1e-6) << i;
}

}  // namespace

namespace {

// Steady processing allocates nothing: once a cascade's pair records exist,
// blocks of any length run from stack buffers only, in every build.
TEST(BiquadCascade, SteadyBlocksAllocateNothing) {
    ForEachLevel([](const Level&) {
        std::vector<YBiquad> sections = Filters(5);
        sections[0].pairingAllowed = 1;
        std::vector<BiquadState> states(5);
        const auto x = Noise<float>(3000, 6);
        std::vector<float> y(3000);
        BiquadCascadeFloat(sections.data(), states.data(), 5, x.data(), y.data(), 3000, true);  // builds the pairs
        lh::test::AllocationCounter counter;
        for (int n : {1, 7, 64, 1000, 3000})
            BiquadCascadeFloat(sections.data(), states.data(), 5, x.data(), y.data(), n, true);
        EXPECT_EQ(counter.Count(), 0);
    });
}

}  // namespace
