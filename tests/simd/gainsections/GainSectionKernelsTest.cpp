#include "tests/simd/SimdTestSupport.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace simdtest;

namespace {

constexpr int kRowsSlot = 176;
constexpr int kPeakSlot = 177;
constexpr double kLimit = 100000.0;

// The build each level binds: baseline, AVX2, AVX-512.
int BuildAt(const Level& level) { return level.level >= kCpuLevelAvx512 ? 2 : IsWide(level) ? 1 : 0; }

template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
    // Empty vectors may hold no storage, which memcmp must not be given.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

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
// untouched), also where the tail past the whole vectors holds them, with
// memories carried in and out.
TEST(GainSectionKernels, EveryBuildFollowsTheDoubleRecursion) {
    const Case cases[] = {{"one", 1, 1, -1, 0},
                          {"odd", 37, 1, -1, 0},
                          {"long", 1500, 1, -1, 0},
                          {"over limit", 300, 1, 120, 3e9f},
                          {"NaN", 300, 1, 77, NAN},
                          {"quiet", 64, 1e-6f, -1, 0},
                          {"over limit in the last of an odd tail", 38, 1, 37, 3e9f},
                          {"NaN as the only sample", 1, 1, 0, NAN}};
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
                    // It says whether it held an output: the broken runs only.
                    EXPECT_EQ(PeakSectionPair(cw, alpha, amplitudes.data(), left.v, right.v, a.data(), b.data(), c.n,
                                              kLimit, nullptr, nullptr, nullptr, 0, nullptr, 1e10f, false),
                              c.brokenAt >= 0)
                        << c.name;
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
        EXPECT_EQ(BoundKernelBuildOfSlot(kRowsSlot), BuildAt(level));
        EXPECT_EQ(BoundKernelBuildOfSlot(kPeakSlot), BuildAt(level));
    });
}

}  // namespace

namespace {

constexpr int kDetectorSlot = 178;
constexpr float kMaxPower = 1e10f;

// A float output's square as the detector counts it.
double CountedSquare(double y) {
    const float u = float(y), v = u * u;
    return v < kMaxPower ? v : (v >= kMaxPower ? kMaxPower : 0.0f);
}

// Every build against the double cascade: one section (the dynamic
// peak's), two, four and five (past the counts kept in registers), short
// and long runs, memories carried in and out, and a left channel that
// breaks (a square beyond the cap, then a NaN) while the right stays sound.
TEST(DetectorPairPower, EveryBuildFollowsTheDoubleCascade) {
    struct Case {
        int sections, n, brokenAt;
        float broken;
    } cases[] = {{1, 1, -1, 0},   {1, 300, -1, 0},    {2, 37, -1, 0},   {4, 130, -1, 0},
                 {5, 200, -1, 0}, {1, 100, 40, 1e6f}, {2, 100, 60, NAN}};
    ForEachLevel([&](const Level& level) {
        for (const Case& c : cases) {
            std::vector<double> coefficients(5 * c.sections), memories(8 * c.sections);
            for (int s = 0; s < c.sections; ++s) {
                // A stable resonator per section: poles at radius 0.9.
                const double w = 0.3 + 0.2 * s;
                const double k[5] = {0.2, 1.8 * std::cos(w), -0.1, -0.81, 0.05};
                std::copy(k, k + 5, coefficients.begin() + 5 * s);
                for (int j = 0; j < 8; ++j)
                    memories[4 * s + j % 4 + 4 * c.sections * (j / 4)] = 0.01 * (j + 1) * (s % 2 == 0 ? 1 : -1);
            }
            std::vector<float> a = Noise<float>(c.n, 5), b = Noise<float>(c.n, 6);
            if (c.brokenAt >= 0) a[c.brokenAt] = c.broken;
            std::vector<double> expectedMemories = memories;
            std::vector<double> expected(c.n, 0.0);
            for (int channel = 0; channel < 2; ++channel) {
                const std::vector<float>& x = channel == 0 ? a : b;
                for (int i = 0; i < c.n; ++i) {
                    double v = x[i];
                    for (int s = 0; s < c.sections; ++s) {
                        const double* k = coefficients.data() + 5 * s;
                        double* h = expectedMemories.data() + 4 * s + 4 * c.sections * channel;
                        const double y = k[0] * v + k[1] * h[0] + k[2] * h[1] + k[3] * h[2] + k[4] * h[3];
                        h[3] = h[1], h[1] = v, h[2] = h[0], h[0] = y;
                        v = y;
                    }
                    expected[i] += CountedSquare(v);
                }
            }
            Guarded<float> power(c.n);
            DetectorPairPower(coefficients.data(), memories.data(), memories.data() + 4 * c.sections, c.sections,
                              a.data(), b.data(), power.data(), c.n, kMaxPower);
            for (int i = 0; i < c.n; ++i) {
                // Once the left channel holds a NaN its squares count 0 on
                // both sides; the cap is exact.
                ASSERT_TRUE(Close<double>(power[i], expected[i], 1e-5 * (1 + expected[i])))
                    << c.sections << " sections, n " << c.n << " at " << i;
            }
            for (int j = 0; j < 8 * c.sections; ++j) {
                if (std::isnan(expectedMemories[j])) continue;
                EXPECT_TRUE(
                    Close<double>(memories[j], expectedMemories[j], 1e-6 * (1 + std::fabs(expectedMemories[j]))))
                    << c.sections << " sections, memory " << j;
            }
            EXPECT_TRUE(power.CanariesIntact());
        }
        EXPECT_EQ(BoundKernelBuildOfSlot(kDetectorSlot), BuildAt(level));
    });
}

}  // namespace

namespace {

// The peaking section with the next detector heard on its output gives
// what the section and then the detector kernel give, to the bit: outputs,
// memories and powers, for detectors of one to three sections (heard in
// the same loop) and of four (heard after it), through runs that stay
// within the limit and one that goes beyond it (made again clamped).
TEST(PeakSectionPair, HearingTheNextDetectorMatchesTheTwoKernels) {
    const double cw = std::cos(2 * 3.141592653589793 * 450 / 48000), alpha = std::sin(0.0589) / (2 * 1.2);
    const double detector[20] = {0.02, 1.95, 0.0,  -0.96, -0.02, 0.3,  0.5,  0.2,  -0.4, 0.1,
                                 0.1,  0.9,  -0.3, -0.5,  0.2,   0.05, 1.80, 0.01, -0.9, -0.04};
    for (int sections : {1, 2, 3, 4}) {
        for (int brokenAt : {-1, 90}) {
            ForEachLevel([&](const Level&) {
                const int n = 200;
                std::vector<float> a = Noise<float>(n, 7), b = Noise<float>(n, 8);
                if (brokenAt >= 0) a[brokenAt] = 1e9f;
                std::vector<float> amplitudes(n);
                for (int i = 0; i < n; ++i) amplitudes[i] = float(std::pow(10.0, 9 * std::cos(0.02 * i) / 40));
                std::vector<float> a2 = a, b2 = b;
                double l1[4] = {0.1, 0.2, -0.1, 0.05}, r1[4] = {-0.2, 0.1, 0.3, -0.05};
                double l2[4], r2[4];
                std::copy(l1, l1 + 4, l2);
                std::copy(r1, r1 + 4, r2);
                std::vector<double> memories1(8 * sections, 0.01), memories2(8 * sections, 0.01);
                std::vector<float> power1(n), power2(n);
                PeakSectionPair(cw, alpha, amplitudes.data(), l1, r1, a.data(), b.data(), n, kLimit, detector,
                                memories1.data(), memories1.data() + 4 * sections, sections, power1.data(), 1e10f,
                                false);
                PeakSectionPair(cw, alpha, amplitudes.data(), l2, r2, a2.data(), b2.data(), n, kLimit, nullptr, nullptr,
                                nullptr, 0, nullptr, 1e10f, false);
                DetectorPairPower(detector, memories2.data(), memories2.data() + 4 * sections, sections, a2.data(),
                                  b2.data(), power2.data(), n, 1e10f);
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(a[i], a2[i]) << sections << " at " << i;
                    ASSERT_EQ(b[i], b2[i]) << sections << " at " << i;
                    ASSERT_EQ(std::memcmp(&power1[i], &power2[i], sizeof(float)), 0)
                        << sections << " sections, broken at " << brokenAt << ", power at " << i;
                }
                EXPECT_EQ(std::memcmp(memories1.data(), memories2.data(), memories1.size() * sizeof(double)), 0)
                    << sections << " sections, broken at " << brokenAt;
            });
        }
    }
}

// Handed the amplitudes' logarithms, the peaking section takes their
// exponentials as VecExp of its level takes them: outputs, memories, the
// next detector's powers and the held answer are the bits of VecExp first
// and the section on the amplitudes, over lengths around the kernel's runs
// and the vector widths, with and without a detector heard, within and
// beyond the limit, with a NaN gain.
TEST(PeakSectionPair, TakingTheExponentialsGivesTheBitsOfVecExpFirst) {
    const double cw = std::cos(2 * 3.141592653589793 * 2500 / 48000), alpha = std::sin(0.327) / (2 * 1.1);
    const double detector[5] = {0.03, 1.9, 0.0, -0.93, -0.03};
    struct Case {
        int n, brokenAt;
        float broken;
        int nanGainAt;
    };
    const Case cases[] = {{1, -1, 0, -1},  {7, -1, 0, -1},   {17, -1, 0, -1},      {37, -1, 0, -1},   {64, -1, 0, -1},
                          {65, -1, 0, -1}, {130, -1, 0, -1}, {200, 150, 1e9f, -1}, {33, 32, NAN, -1}, {90, -1, 0, 40}};
    ForEachLevel([&](const Level& level) {
        for (const Case& c : cases) {
            for (const bool hears : {false, true}) {
                std::vector<float> logs(c.n);
                for (int i = 0; i < c.n; ++i) logs[i] = float(0.057564627 * 12 * std::sin(0.03 * i + 0.2));
                if (c.nanGainAt >= 0) logs[c.nanGainAt] = NAN;
                std::vector<float> amplitudes(c.n);
                VecExp(amplitudes.data(), logs.data(), c.n);
                struct Result {
                    std::vector<float> a, b, power;
                    std::vector<double> memories;
                    bool held;
                };
                const auto run = [&](const float* given, bool exponentials) {
                    Result r{Noise<float>(c.n, 41), Noise<float>(c.n, 42), std::vector<float>(c.n),
                             std::vector<double>{0.1, -0.2, 0.05, 0.3, -0.4, 0.2, 0.1, -0.1, 0.01, 0.02, -0.01, 0.0,
                                                 0.02, 0.0, 0.01, -0.02},
                             false};
                    if (c.brokenAt >= 0) r.a[c.brokenAt] = c.broken;
                    double* m = r.memories.data();
                    r.held =
                        PeakSectionPair(cw, alpha, given, m, m + 4, r.a.data(), r.b.data(), c.n, kLimit,
                                        hears ? detector : nullptr, hears ? m + 8 : nullptr, hears ? m + 12 : nullptr,
                                        hears ? 1 : 0, hears ? r.power.data() : nullptr, 1e10f, exponentials);
                    return r;
                };
                const Result fused = run(logs.data(), true), apart = run(amplitudes.data(), false);
                const std::string what =
                    std::string(level.name) + ", " + std::to_string(c.n) + " samples" + (hears ? ", heard" : "");
                EXPECT_TRUE(SameBits(fused.a, apart.a) && SameBits(fused.b, apart.b)) << what;
                EXPECT_TRUE(SameBits(fused.power, apart.power)) << what;
                EXPECT_TRUE(SameBits(fused.memories, apart.memories)) << what;
                EXPECT_EQ(fused.held, apart.held) << what;
            }
        }
    });
}

}  // namespace

namespace {

// What one run of the three kernels gives: every output, memory and power.
struct GainSectionRun {
    std::vector<float> peakA, peakB, rowsA, rowsB, power, detectorPower;
    std::vector<double> memories;
};

GainSectionRun RunGainSections(int n, int brokenAt, float broken, int detectorSections) {
    const double cw = std::cos(2 * 3.141592653589793 * 700 / 48000), alpha = std::sin(0.0916) / (2 * 0.9);
    const double detector[15] = {0.02, 1.95, 0.0, -0.96, -0.02, 0.3, 0.5, 0.2, -0.4, 0.1, 0.1, 0.9, -0.3, -0.5, 0.2};
    GainSectionRun run;
    run.peakA = Noise<float>(n, 11), run.peakB = Noise<float>(n, 12);
    if (brokenAt >= 0) run.peakA[brokenAt] = broken;
    run.rowsA = run.peakA, run.rowsB = run.peakB;
    std::vector<float> amplitudes(n);
    for (int i = 0; i < n; ++i) amplitudes[i] = float(std::pow(10.0, 15 * std::sin(0.013 * i) / 40));
    std::vector<std::vector<double>> rows(5, std::vector<double>(n));
    for (int i = 0; i < n; ++i) {
        double k[5];
        PeakRow(cw, alpha, amplitudes[i], k);
        for (int j = 0; j < 5; ++j) rows[j][i] = k[j];
    }
    double peakLeft[4] = {0.1, -0.2, 0.05, 0.3}, peakRight[4] = {-0.4, 0.2, 0.1, -0.1};
    double rowsLeft[4] = {0.1, -0.2, 0.05, 0.3}, rowsRight[4] = {-0.4, 0.2, 0.1, -0.1};
    std::vector<double> heard(8 * 3, 0.02), own(8 * 3, -0.01);
    run.power.assign(n, 0.0f);
    run.detectorPower.assign(n, 0.0f);
    PeakSectionPair(cw, alpha, amplitudes.data(), peakLeft, peakRight, run.peakA.data(), run.peakB.data(), n, kLimit,
                    detectorSections > 0 ? detector : nullptr, detectorSections > 0 ? heard.data() : nullptr,
                    detectorSections > 0 ? heard.data() + 4 * detectorSections : nullptr, detectorSections,
                    detectorSections > 0 ? run.power.data() : nullptr, 1e10f, false);
    const double* r[5] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), rows[4].data()};
    VaryingSectionPair(r, rowsLeft, rowsRight, run.rowsA.data(), run.rowsB.data(), n, kLimit);
    DetectorPairPower(detector, own.data(), own.data() + 12, 3, run.peakA.data(), run.peakB.data(),
                      run.detectorPower.data(), n, 1e10f);
    run.memories.insert(run.memories.end(), peakLeft, peakLeft + 4);
    run.memories.insert(run.memories.end(), peakRight, peakRight + 4);
    run.memories.insert(run.memories.end(), rowsLeft, rowsLeft + 4);
    run.memories.insert(run.memories.end(), rowsRight, rowsRight + 4);
    run.memories.insert(run.memories.end(), heard.begin(), heard.end());
    run.memories.insert(run.memories.end(), own.begin(), own.end());
    return run;
}

// The AVX-512 build is the AVX2 body with more registers and its array
// passes eight samples a step: the equaliser must sound the same to the bit
// on either level, through short and odd runs (eights, then four, then
// single samples), a run past the limit (made again clamped, also where
// only the later four samples of a run's last eight go past it), a NaN,
// and the next detector heard in the loop or after it.
TEST(GainSectionKernels, TheAvx512BuildGivesTheAvx2Bits) {
    if (DetectedCpuLevel() < kCpuLevelAvx512) GTEST_SKIP() << "this machine cannot run the AVX-512 build";
    struct Case {
        const char* name;
        int n, brokenAt;
        float broken;
        int detectorSections;
    } cases[] = {{"one", 1, -1, 0, 1},
                 {"odd", 37, -1, 0, 1},
                 {"runs", 300, -1, 0, 0},
                 {"over limit", 200, 90, 1e9f, 1},
                 {"NaN", 130, 70, NAN, 1},
                 {"two heard", 150, -1, 0, 2},
                 {"three heard", 97, -1, 0, 3},
                 {"three heard over limit", 140, 33, 1e9f, 3},
                 {"eight and a tail", 13, -1, 0, 1},
                 {"eights", 64, -1, 0, 1},
                 {"eights, four and a tail", 71, -1, 0, 0},
                 {"NaN in an eight", 45, 41, NAN, 1},
                 {"over limit in an eight", 24, 17, 1e9f, 1},
                 {"over limit in the last eight's second half", 24, 21, 1e9f, 1}};
    for (const Case& c : cases) {
        ASSERT_EQ(ForceKernelLevelForTesting(kCpuLevelAvx2), kCpuLevelAvx2);
        const GainSectionRun avx2 = RunGainSections(c.n, c.brokenAt, c.broken, c.detectorSections);
        ASSERT_EQ(ForceKernelLevelForTesting(kCpuLevelAvx512), kCpuLevelAvx512);
        const GainSectionRun avx512 = RunGainSections(c.n, c.brokenAt, c.broken, c.detectorSections);
        EXPECT_TRUE(SameBits(avx2.peakA, avx512.peakA) && SameBits(avx2.peakB, avx512.peakB)) << c.name;
        EXPECT_TRUE(SameBits(avx2.rowsA, avx512.rowsA) && SameBits(avx2.rowsB, avx512.rowsB)) << c.name;
        EXPECT_TRUE(SameBits(avx2.power, avx512.power)) << c.name;
        EXPECT_TRUE(SameBits(avx2.detectorPower, avx512.detectorPower)) << c.name;
        EXPECT_TRUE(SameBits(avx2.memories, avx512.memories)) << c.name;
    }
    ForceKernelLevelForTesting(-1);
}

}  // namespace

namespace {

// A value set on one channel's sample.
struct SetSample {
    int sample, channel;
    float value;
};

// Inputs of a detector section that passes them through (b0 = 1), so the
// power step sees them as they are.
struct PowerCase {
    const char* name;
    int n;
    std::vector<SetSample> set;
};

// Samples in runs of at most `piece` through one kernel, memories carried.
template <class Run>
void InPieces(int n, int piece, Run run) {
    for (int at = 0; at < n; at += piece) run(at, std::min(piece, n - at));
}

// A power is each channel's float square held to the cap (a NaN to 0),
// then left plus right, whether the step makes four samples at once or two
// or one: every build gives the same bits for a run in one piece and in
// pieces of two (the two-sample step only) or three (two and one), for
// squares below, at and beyond the cap, a NaN, infinities, a denormal and
// -0 on either side, odd tails, and the peaking section that hears the
// next detector in its loop.
TEST(DetectorPairPower, PowersAreTheSameBitsHoweverARunIsSplit) {
    const float cap = std::sqrt(kMaxPower);  // 1e5: its square is the cap itself
    const PowerCase cases[] = {
        {"noise", 203, {}},
        {"at and beyond the cap",
         64,
         {{4, 0, cap}, {4, 1, cap}, {9, 1, -cap}, {12, 0, 2 * cap}, {17, 0, 99999.0f}, {22, 1, -3e9f}, {40, 0, cap}}},
        {"NaN left", 29, {{10, 0, NAN}}},
        {"NaN right", 31, {{13, 1, NAN}, {14, 0, 5e5f}}},
        {"infinities", 45, {{20, 0, INFINITY}, {27, 1, -INFINITY}}},
        {"denormal and -0", 18, {{2, 0, 1e-40f}, {5, 1, -0.0f}, {5, 0, -0.0f}, {8, 1, -1e-42f}}},
        {"one", 1, {}},
        {"two", 2, {{1, 1, 3.0f}}},
        {"three", 3, {{0, 0, cap}}},
        {"seven", 7, {{6, 0, NAN}}},
    };
    const double through[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
    ForEachLevel([&](const Level&) {
        for (const PowerCase& c : cases) {
            std::vector<float> a = Noise<float>(c.n, 21), b = Noise<float>(c.n, 22);
            for (float& v : a) v *= 300.0f;
            for (const SetSample& set : c.set) (set.channel == 0 ? a : b)[set.sample] = set.value;
            std::vector<float> whole(c.n);
            std::vector<double> wholeMemories(8, 0.0);
            DetectorPairPower(through, wholeMemories.data(), wholeMemories.data() + 4, 1, a.data(), b.data(),
                              whole.data(), c.n, kMaxPower);
            for (int piece : {2, 3}) {
                std::vector<float> split(c.n);
                std::vector<double> memories(8, 0.0);
                InPieces(c.n, piece, [&](int at, int m) {
                    DetectorPairPower(through, memories.data(), memories.data() + 4, 1, a.data() + at, b.data() + at,
                                      split.data() + at, m, kMaxPower);
                });
                EXPECT_TRUE(SameBits(whole, split)) << c.name << ", pieces of " << piece;
            }
        }
        // The section hearing a one-section detector makes the powers in
        // its own loop: the same bits in one run and in pieces of two.
        const double cw = std::cos(2 * 3.141592653589793 * 900 / 48000), alpha = std::sin(0.1178) / (2 * 0.8);
        const double detector[5] = {0.02, 1.95, 0.0, -0.96, -0.02};
        for (const int n : {1, 7, 64, 131}) {
            const std::vector<float> a = Noise<float>(n, 31), b = Noise<float>(n, 32);
            std::vector<float> amplitudes(n);
            for (int i = 0; i < n; ++i) amplitudes[i] = float(std::pow(10.0, 9 * std::sin(0.05 * i) / 40));
            struct Result {
                std::vector<float> a, b, power;
                std::vector<double> memories;
            };
            const auto run = [&](int piece) {
                Result r{a, b, std::vector<float>(n), std::vector<double>(8 + 8, 0.0)};
                InPieces(n, piece, [&](int at, int m) {
                    PeakSectionPair(cw, alpha, amplitudes.data() + at, r.memories.data(), r.memories.data() + 4,
                                    r.a.data() + at, r.b.data() + at, m, kLimit, detector, r.memories.data() + 8,
                                    r.memories.data() + 12, 1, r.power.data() + at, kMaxPower, false);
                });
                return r;
            };
            const Result whole = run(n), split = run(2);
            EXPECT_TRUE(SameBits(whole.a, split.a) && SameBits(whole.b, split.b)) << n;
            EXPECT_TRUE(SameBits(whole.power, split.power)) << n;
            EXPECT_TRUE(SameBits(whole.memories, split.memories)) << n;
        }
    });
}

}  // namespace

namespace {

// With a detector that passes its input through, every power is known to
// the bit: each float square held to the cap (a NaN to 0), left plus right.
// Every build, at every length around the four-, two- and one-sample steps
// and the runs the detector lays out, with inputs and output at each float
// position: the awkward values (squares that are denormal, at and beyond
// the cap, -0) in every lane, a NaN and an infinity late in a run (the
// recursion then holds that channel non-finite), and nothing written
// outside the output.
TEST(DetectorPairPower, APassingDetectorGivesTheHeldSquaresAtEveryLengthAndPosition) {
    const double through[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
    const float cap = std::sqrt(kMaxPower);
    std::vector<int> lengths = Lengths();
    for (int n : {127, 128, 129, 130, 131}) lengths.push_back(n);
    ForEachLevel([&](const Level&) {
        for (const int n : lengths) {
            for (const bool broken : {false, true}) {
                std::vector<float> left = SpecialMix<float>(n, 41, false), right = Noise<float>(n, 42, -3e5, 3e5);
                for (int i = 0; i < n; ++i) {
                    if (i % 5 == 2) right[i] = i % 2 == 0 ? cap : -cap;
                    if (i % 7 == 3) right[i] = 1e-21f;  // its square is denormal
                }
                if (broken && n > 5) {
                    left[n - 3] = NAN;
                    right[n - 2] = INFINITY;
                }
                // The detector's own arithmetic in double, then the count.
                std::vector<float> expected(n);
                double h[2][4] = {};
                for (int i = 0; i < n; ++i) {
                    float q[2];
                    for (int c = 0; c < 2; ++c) {
                        double* m = h[c];
                        const double v = c == 0 ? left[i] : right[i];
                        const double y =
                            (((through[0] * v + through[2] * m[1]) + through[4] * m[3]) + through[3] * m[2]) +
                            through[1] * m[0];
                        m[3] = m[1], m[1] = v, m[2] = m[0], m[0] = y;
                        q[c] = float(CountedSquare(y));
                    }
                    expected[i] = q[0] + q[1];
                }
                for (int offset = 0; offset < 4; ++offset) {
                    Guarded<float> a(left, offset), b(right, (offset + 1) % 4), power(n, (offset + 3) % 4);
                    std::vector<double> memories(8, 0.0);
                    DetectorPairPower(through, memories.data(), memories.data() + 4, 1, a.data(), b.data(),
                                      power.data(), n, kMaxPower);
                    EXPECT_TRUE(SameBits(power.values(), expected))
                        << "n " << n << (broken ? " broken" : "") << " offset " << offset;
                    EXPECT_TRUE(power.CanariesIntact()) << "n " << n << " offset " << offset;
                    EXPECT_TRUE(a.CanariesIntact() && b.CanariesIntact()) << "n " << n << " offset " << offset;
                }
            }
        }
    });
}

}  // namespace
