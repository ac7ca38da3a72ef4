#include "tests/simd/SimdTestSupport.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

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

constexpr int kRiseFallSlot = 179;

using lh::simd::ReleaseTimeLaw;

// A release law with its parameters and the release time it starts from.
struct Law {
    ReleaseTimeLaw law;
    lh::simd::ReleaseTimeParameters parameters;  // down, up, minimum, release, threshold, rate
    double time;
};

// The rise-and-fall run as one loop asking both ways at every sample, in
// double, the step fused where the bound build fuses it.
// With `timing`, the release changes after each due sample by its law;
// `at` is the run's first sample in the signal, and the due samples are
// those timing->due + k timing->period of the signal.
int32_t PlainRiseFall(lh::simd::RiseFallRun& run, const float* in, const float* logs, float* out, float* fallen,
                      int32_t n, bool fused, lh::simd::RiseFallRelease* timing = nullptr, int32_t at = 0) {
    const auto step = [fused](double c, double v, double rest) { return fused ? std::fma(c, v, rest) : c * v + rest; };
    double p = run.level, lambda = run.logLevel;
    bool falling = run.falling != 0, stale = run.logStale != 0;
    int32_t fell = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double x = in[i], logX = logs[i];
        if (falling && lambda < logX) {
            falling = false;
            p = std::exp(lambda);
            p = p >= 1e-30 ? p : 0.0;
        }
        if (!falling && !(p < x)) {
            falling = true;
            if (stale) lambda = std::log(p + 1e-15);
            stale = false;
        }
        if (falling) {
            lambda = step(run.release, lambda, (1.0 - run.release) * logX);
            if (lambda >= std::log(1e-30)) {
                fallen[i] = float(lambda);
                out[i] = -1.0f;
                ++fell;
            } else {
                falling = false;
                p = 0.0;
                fallen[i] = out[i] = 0.0f;
            }
        } else {
            double y = step(run.attack, p, (1.0 - run.attack) * x);
            p = y >= 1e-30 ? y : 0.0;
            stale = true;
            fallen[i] = 0.0f;
            out[i] = float(p);
        }
        const int32_t k = at + i - (timing != nullptr ? timing->due : 0);
        if (timing != nullptr && k >= 0 && k % timing->period == 0)
            run.release = lh::simd::NextReleaseCoefficient(timing->law, *timing->parameters, timing->time, run.release,
                                                           falling ? std::exp(lambda) : p);
    }
    run.level = p;
    run.logLevel = lambda;
    run.falling = falling;
    run.logStale = stale;
    return fell;
}

// Bit for bit where the build rounds as the plain form does; the fused
// builds compile their other steps contracted too, so there a few ulps.
bool Agree(double a, double b, bool fused) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b || (fused && std::fabs(a - b) <= 1e-13 * std::fabs(b));
}

// Every build against the one-loop form over levels that
// rise, hold, fall, turn at a run's first and last sample, fall below the
// flush and sit there on silence, and meet NaN and infinite inputs; the
// signal is cut into runs of several lengths, each run going on from the
// state the last one left, starting rising, falling, rising with a stale
// logarithm, and falling below the flush. Where each run turns, flushes and counts its falling
// samples must be the same. The release follows each law in turn (the
// automatic ones move their time on, the fast one by a step a call, so a
// due sample missed or taken twice shows in the time).
TEST(LinearRiseLogFallRun, EveryBuildStepsAsTheOneLoopForm) {
    std::vector<float> in = {1e-31f, 1e-31f};  // levels below the flush, rising or turned to
    for (int i = 0; i < 40; ++i) in.push_back(0.5f + 0.4f * std::sin(0.3f * float(i)));  // turns often
    for (int i = 0; i < 20; ++i) in.push_back(0.9f);                                     // rises, then holds
    for (int i = 0; i < 300; ++i) in.push_back(0.0f);  // falls through the flush, then silence
    // A NaN or negative input leaves a NaN logarithm, which flushes the
    // level; silence after it goes on from there.
    const float odd[] = {1e-31f, 2.0f, NAN,  0.3f, INFINITY, 0.2f,  0.2f, -1.0f, 0.7f,
                         1e-20f, NAN,  0.0f, 0.0f, 0.5f,     -1.0f, 0.0f, 0.0f,  0.7f};
    for (float v : odd) in.push_back(v);
    for (int i = 0; i < 30; ++i) in.push_back(i % 3 == 0 ? 0.8f : 0.1f);
    const int32_t n = int32_t(in.size());
    std::vector<float> logs(in.size());
    for (size_t i = 0; i < in.size(); ++i) logs[i] = float(std::log(double(in[i]) + 1e-15));
    const lh::simd::RiseFallRun starts[] = {
        {0.0, 0.0, 0.1, 0.95, 0, 1},
        {0.6, std::log(0.6), 0.1, 0.95, 1, 0},
        {0.6, 0.0, 0.5, 0.999, 0, 1},
        {0.0, -80.0, 0.1, 0.5, 1, 0}};  // falling below the flush: the turn's level is 0
    ForEachLevel([&](const Level&) {
        lh::simd::RiseFallRun bind = starts[0];
        LinearRiseLogFallRun(&bind, in.data(), logs.data(), nullptr, nullptr, 0, nullptr);  // binds the build
        const bool fused = BoundKernelBuildOfSlot(kRiseFallSlot) >= 1;
        // Fixed coefficients; then a release changing every 16 samples from
        // sample 3 on, and every sample (its due sample at a run's first
        // and last sample too).
        const Law laws[] = {
            {ReleaseTimeLaw::Automatic, {-64.0, 64.0, 20.0, 2e4, 0.3, 48000.0}, 500.0},
            {ReleaseTimeLaw::AutomaticFast, {-8.0, 8.0, 20.0, 1e6, 0.3, 48000.0}, 4000.0},
            {ReleaseTimeLaw::SquareRoot, {1.0 / 0.7, 0.299, 0.001, 0.3, 0.3, 48000.0}, 0.0},
            {ReleaseTimeLaw::Proportional, {0.199 / 0.7, 0.0, 0.001, 0.2, 0.3, 48000.0}, 0.0},
            {ReleaseTimeLaw::ProportionalFromZero, {0.2, 0.0, 0.0005, 0.2, 0.0, 48000.0}, 0.0},
            {ReleaseTimeLaw::Fixed, {}, 0.0},
        };
        for (const int32_t period : {0, 16, 1}) {
            for (const Law& law : laws) {
                if (period == 0 && law.law != ReleaseTimeLaw::Fixed) continue;
                for (const lh::simd::RiseFallRun& start : starts) {
                    for (int32_t piece : {1, 2, 5, 16, 17, n}) {
                        SCOPED_TRACE(testing::Message()
                                     << "period " << period << ", law " << int32_t(law.law) << ", pieces of " << piece);
                        lh::simd::RiseFallRun ours = start, plain = start;
                        const int32_t first = period == 16 ? 3 : 0;
                        lh::simd::RiseFallRelease timing{law.law, &law.parameters, law.time, 0, period};
                        lh::simd::RiseFallRelease plainTiming = timing;
                        plainTiming.due = first;
                        // Filled with a value no sample writes, so an output left out shows.
                        std::vector<float> out(in.size(), 7.0f), fallen(in.size(), 7.0f), wantOut(out), wantFallen(out);
                        for (int32_t at = 0; at < n; at += piece) {
                            const int32_t m = std::min(piece, n - at);
                            // The run's first due sample, counted from its start.
                            const int32_t due =
                                period == 0 || at <= first ? first - at : (period - (at - first) % period) % period;
                            timing.due = due;
                            const int32_t fell =
                                LinearRiseLogFallRun(&ours, in.data() + at, logs.data() + at, out.data() + at,
                                                     fallen.data() + at, m, period > 0 ? &timing : nullptr);
                            ASSERT_EQ(fell, PlainRiseFall(plain, in.data() + at, logs.data() + at, wantOut.data() + at,
                                                          wantFallen.data() + at, m, fused,
                                                          period > 0 ? &plainTiming : nullptr, at))
                                << "at " << at;
                            ASSERT_TRUE(Agree(ours.level, plain.level, fused)) << at;
                            ASSERT_TRUE(Agree(ours.logLevel, plain.logLevel, fused)) << at;
                            ASSERT_TRUE(Agree(ours.release, plain.release, fused)) << at;
                            ASSERT_EQ(ours.falling, plain.falling) << at;
                            ASSERT_EQ(ours.logStale, plain.logStale) << at;
                            ASSERT_TRUE(Agree(timing.time, plainTiming.time, fused)) << at;
                        }
                        for (int32_t i = 0; i < n; ++i) {
                            ASSERT_TRUE(Agree(out[i], wantOut[i], fused)) << "sample " << i;
                            ASSERT_TRUE(Agree(fallen[i], wantFallen[i], fused)) << "sample " << i;
                        }
                    }
                }
            }
        }
    });
}

}  // namespace

// The release laws inside the kernel round as the detector's own loop
// does in every build: a rising run with an attack of 0 lands on each
// input exactly, so every due sample's level is the input's, and each
// coefficient and release time must be the bits of the laws worked apart
// (here, unfused), the wide builds' contraction notwithstanding. Inputs
// cross the threshold, pass 1 and reach infinity; the parameters include
// times under 32 samples (the library's exponential), zero, negative,
// infinite and NaN values.
TEST(LinearRiseLogFallRun, EveryBuildWorksTheReleaseLawsToTheBit) {
    std::vector<float> in;
    for (int i = 0; i < 61; ++i) in.push_back(0.001f * std::pow(1.13f, float(i)));  // 0.001 .. about 1.5
    in.push_back(30.0f);
    in.push_back(INFINITY);
    const int32_t n = int32_t(in.size());
    std::vector<float> logs(n, 0.0f), out(n), fallen(n);
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN(), kInf = INFINITY;
    const Law laws[] = {
        {ReleaseTimeLaw::Automatic, {-64.0, 64.0, 20.0, 2e4, 0.3, 48000.0}, 500.0},
        {ReleaseTimeLaw::Automatic, {-3.7, 3.7, 0.5, 40.0, 0.05, 44100.0}, 7.0},
        {ReleaseTimeLaw::Automatic, {-64.0, 64.0, 20.0, kInf, 0.3, 48000.0}, kNaN},
        {ReleaseTimeLaw::AutomaticFast, {-8.0, 8.0, 20.0, 1e6, 0.3, 48000.0}, 4000.0},
        {ReleaseTimeLaw::AutomaticFast, {-0.3, 0.7, 1.0, 35.0, 0.01, 96000.0}, 2.0},
        {ReleaseTimeLaw::SquareRoot, {1.0 / 0.7, 0.299, 0.001, 0.3, 0.3, 48000.0}, 0.0},
        {ReleaseTimeLaw::SquareRoot, {1.0 / 0.9, 0.0123, 0.0001, 0.01, 0.1, 44100.0}, 0.0},
        {ReleaseTimeLaw::SquareRoot, {-1.0, 0.3, 0.001, 0.3, 0.3, 48000.0}, 0.0},
        {ReleaseTimeLaw::Proportional, {0.199 / 0.7, 0.0, 0.001, 0.2, 0.3, 48000.0}, 0.0},
        {ReleaseTimeLaw::Proportional, {0.0317, 0.0, 0.0003, 0.2, 0.02, 192000.0}, 0.0},
        {ReleaseTimeLaw::Proportional, {kNaN, 0.0, 0.001, 0.2, 0.3, 48000.0}, 0.0},
        {ReleaseTimeLaw::ProportionalFromZero, {0.2, 0.0, 0.0005, 0.2, 0.0, 48000.0}, 0.0},
        {ReleaseTimeLaw::ProportionalFromZero, {0.0071, 0.0, 0.00013, 0.2, 0.0, 88200.0}, 0.0},
        {ReleaseTimeLaw::ProportionalFromZero, {0.2, 0.0, 0.0005, 0.2, 0.0, kInf}, 0.0},
    };
    ForEachLevel([&](const Level& level) {
        for (const Law& law : laws) {
            for (const int32_t piece : {1, n}) {
                SCOPED_TRACE(testing::Message() << level.name << ", law " << int32_t(law.law) << ", time " << law.time
                                                << ", pieces of " << piece);
                lh::simd::RiseFallRun run{0.0, 0.0, 0.0, 0.95, 0, 1};
                lh::simd::RiseFallRelease timing{law.law, &law.parameters, law.time, 0, 1};
                double release = run.release, time = law.time;
                for (int32_t at = 0; at < n; at += piece) {
                    const int32_t m = std::min(piece, n - at);
                    LinearRiseLogFallRun(&run, in.data() + at, logs.data() + at, out.data() + at, fallen.data() + at, m,
                                         &timing);
                    for (int32_t i = at; i < at + m; ++i)
                        release = lh::simd::NextReleaseCoefficient(law.law, law.parameters, time, release, in[i]);
                    ASSERT_EQ(std::memcmp(&run.release, &release, sizeof(double)), 0)
                        << "after sample " << at + m - 1 << ": " << run.release << " against " << release;
                    ASSERT_EQ(std::memcmp(&timing.time, &time, sizeof(double)), 0)
                        << "after sample " << at + m - 1 << ": " << timing.time << " against " << time;
                }
                for (int32_t i = 0; i < n; ++i) ASSERT_EQ(out[i], in[i]) << "the rise must land on the input " << i;
            }
        }
    });
}

namespace {

// The detector's two fused passes give, at every level, the bits of the
// steps they stand for: the offset added and VecLog, VecExp and the choice
// of the fallen levels; over lengths around each vector width, with
// silence, huge, infinite and NaN values, fallen logarithms about the
// flush level's, marks and kept levels side by side.
TEST(DetectorLevelPasses, EveryBuildGivesTheBitsOfTheStepsApart) {
    constexpr float kOffset = 1e-15f, kFlush = 1e-30f;
    const float levels[] = {0.0f, 0.3f, 1e-20f, 2.5f, 3e30f, INFINITY, NAN, 1e-38f, 0.75f, 1.0f};
    const float logs[] = {-69.0775528f, -69.0775604f, -2.3f, 0.0f, -88.0f, -104.0f, 5.0f, NAN, -INFINITY, 80.0f};
    ForEachLevel([&](const Level& level) {
        for (const int m : {1, 3, 4, 7, 8, 15, 16, 17, 31, 33, 64, 100, 256}) {
            std::vector<float> x(m), fallen(m);
            const std::vector<float> noise = Noise<float>(m, 5 + m);
            for (int i = 0; i < m; ++i) {
                x[i] = i % 3 == 1 ? -1.0f : (i % 5 == 0 ? levels[(i / 5) % 10] : std::fabs(noise[i]));
                fallen[i] = i % 4 == 0 ? logs[(i / 4) % 10] : -70.0f * std::fabs(noise[i]);
            }
            std::vector<float> sum(m), wantLogs(m), gotLogs(m);
            for (int i = 0; i < m; ++i) sum[i] = std::fabs(x[i]) + kOffset;
            std::vector<float> levelsIn(m);
            for (int i = 0; i < m; ++i) levelsIn[i] = std::fabs(x[i]);
            VecLog(wantLogs.data(), sum.data(), m);
            OffsetLevelLogs(levelsIn.data(), gotLogs.data(), m, kOffset);
            std::vector<float> want = x, got = x, exps(m);
            VecExp(exps.data(), fallen.data(), m);
            for (int i = 0; i < m; ++i) {
                const float kept = exps[i] >= kFlush ? exps[i] : 0.0f;
                want[i] = want[i] < 0.0f ? kept : want[i];
            }
            TakeFallenLevels(got.data(), fallen.data(), m, kFlush);
            for (int i = 0; i < m; ++i) {
                ASSERT_EQ(std::memcmp(&gotLogs[i], &wantLogs[i], sizeof(float)), 0)
                    << level.name << ", logarithm " << i << " of " << m;
                ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(float)), 0)
                    << level.name << ", level " << i << " of " << m;
            }
        }
    });
}

constexpr int kHoldTailSlot = 188;

// Every build's tails are those of the scan one value at a time, to the
// bit: cycles below, at and across each build's vector (4, 8, 16) with
// their tails, equal values of either zero's sign and at infinity (a tie
// keeps the later value), runs rising and falling, and a NaN anywhere in a
// cycle, after its top or as its last value (the cycle then made one value
// at a time). Two zeros of opposite signs over lower values, d apart, meet
// first in the step that shifts by the largest power of two up to d (or in
// the carry), where only that step's tie shows which one it kept.
TEST(HoldTailMaxima, EveryBuildGivesTheTailsOfTheScanOneValueAtATime) {
    struct Case {
        std::string name;
        int w;
        std::vector<std::pair<int, float>> set;  // (position, value); a negative position counts from the end
        int shape;                               // 0 noise, 1 rising, 2 falling, 3 all equal, 4 noise below 0
    };
    std::vector<Case> cases = {
        {"one", 1, {}, 0},
        {"two", 2, {}, 0},
        {"below the scan", 8, {}, 0},
        {"four and a tail", 9, {}, 0},
        {"eight", 16, {}, 1},
        {"sixteen and one", 17, {}, 2},
        {"thirty-three", 33, {}, 0},
        {"a cycle", 97, {}, 0},
        {"a long cycle", 241, {}, 0},
        {"zeros of both signs", 40, {{3, 0.0f}, {4, -0.0f}, {20, -0.0f}, {21, 0.0f}, {-1, -0.0f}}, 3},
        {"equal tops", 50, {{5, 2.0f}, {18, 2.0f}, {33, 2.0f}}, 0},
        {"infinities", 45, {{2, INFINITY}, {30, -INFINITY}, {40, INFINITY}}, 0},
        {"a NaN in the vectors", 64, {{20, NAN}}, 0},
        {"a NaN in the tail", 35, {{1, NAN}}, 0},
        {"a NaN last", 30, {{-1, NAN}}, 0},
        {"NaNs and zeros", 70, {{10, NAN}, {11, -0.0f}, {50, NAN}}, 3},
        // A NaN just after the cycle's top: a scan passing NaN on would lose it.
        {"a NaN after the top", 64, {{19, 5.0f}, {20, NAN}}, 0},
        {"a NaN after the top at the start", 13, {{1, 5.0f}, {2, NAN}}, 0},
    };
    for (int d : {1, 2, 3, 4, 6, 8, 11, 16}) {
        const float later = d % 2 == 0 ? -0.0f : 0.0f;
        cases.push_back(
            {"zeros " + std::to_string(d) + " apart over lower values", 40, {{-3, later}, {-3 - d, -later}}, 4});
    }
    ForEachLevel([&](const Level& level) {
        for (const Case& c : cases) {
            std::vector<float> values = Noise<float>(c.w, 3 + c.w);
            for (int i = 0; i < c.w; ++i) {
                if (c.shape == 1) values[i] = float(i) * 0.25f;
                if (c.shape == 2) values[i] = float(c.w - i) * 0.25f;
                if (c.shape == 3) values[i] = 0.0f;
                if (c.shape == 4) values[i] = -1.0f - std::fabs(values[i]);
            }
            for (const auto& [at, v] : c.set) values[at < 0 ? c.w + at : at] = v;
            std::vector<float> want(c.w);
            float tail = values[c.w - 1];
            want[c.w - 1] = tail;
            for (int j = c.w - 2; j >= 0; --j) want[j] = tail = (tail < values[j] ? values[j] : tail);
            Guarded<float> got(c.w);
            HoldTailMaxima(values.data(), got.data(), c.w);
            for (int j = 0; j < c.w; ++j)
                ASSERT_EQ(std::memcmp(&got[j], &want[j], sizeof(float)), 0)
                    << level.name << ", " << c.name << " at " << j;
            EXPECT_TRUE(got.CanariesIntact()) << c.name;
        }
        EXPECT_EQ(BoundKernelBuildOfSlot(kHoldTailSlot), int(level.level >= kCpuLevelAvx512 ? 2 : IsWide(level)));
    });
}

}  // namespace
