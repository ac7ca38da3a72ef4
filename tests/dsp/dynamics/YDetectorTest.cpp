#include "dsp/dynamics/YDynamicsProcessor.h"
#include "dsp/dynamics/YDetectorLaws.h"

#include "platform/CpuLevel.h"
#include "plugin/parameters/YStoreContext.h"
#include "simd/kernels/KernelTable.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

// The laws as the reverb network's table writes them, one formula each.
struct LawCase {
    const char* name;
    YDetectorLaw law;
    bool logarithmic;
    // Expected new level, and lambda afterwards, for (p, x, c, lambda).
    double (*expected)(double p, double x, double c, double& lambda, double f);
};

double Cap(double k) { return std::min(k, 1.0); }
double LogTo(double k, double x, double& s) {
    s = s + Cap(k) * (std::log(x + 1e-15) - s);
    return std::exp(s);
}

const LawCase kLaws[] = {
    {"Linear", DetectorLawLinear, false, [](double p, double x, double c, double&, double) { return (p - x) * c + x; }},
    {"Sqrt", DetectorLawSqrt, false,
     [](double p, double x, double c, double&, double) {
         return std::pow((std::sqrt(p) - std::sqrt(x)) * c + std::sqrt(x), 2);
     }},
    {"Square", DetectorLawSquare, false,
     [](double p, double x, double c, double&, double) { return std::sqrt((p * p - x * x) * c + x * x); }},
    {"Log", DetectorLawLog, true,
     [](double, double x, double c, double& s, double) {
         const double l = std::log(x + 1e-15);
         s = l + (s - l) * c;
         return std::exp(s);
     }},
    {"LogAdaptiveRise", DetectorLawLogAdaptiveRise, true,
     [](double p, double x, double c, double& s, double) { return LogTo((0.9 - p + x) * (1 - c), x, s); }},
    {"LogSteepRise", DetectorLawLogSteepRise, true,
     [](double p, double x, double c, double& s, double) { return LogTo((1 - c) * ((x - p) * 4 + 0.9), x, s); }},
    {"LogAdaptiveFall", DetectorLawLogAdaptiveFall, true,
     [](double p, double x, double c, double& s, double) { return LogTo((1 - c) * (p + 0.9 - x), x, s); }},
    {"LogSteepFall", DetectorLawLogSteepFall, true,
     [](double p, double x, double c, double& s, double) {
         const double u = std::max((p - x) * 2.1 + 0.7, 0.9);
         return LogTo((1 - c) * u * u, x, s);
     }},
    {"CurveRise", DetectorLawCurveRise, false,
     [](double p, double x, double c, double&, double f) { return p + Cap((f * f + 1e-10) * (1 - c)) * (x - p); }},
    {"CurveRiseLog", DetectorLawCurveRiseLog, true,
     [](double, double x, double c, double& s, double f) { return LogTo((f * f + 1e-10) * (1 - c), x, s); }},
    {"CurveFall", DetectorLawCurveFall, false,
     [](double p, double x, double c, double&, double f) { return p - Cap((f * f + 1e-10) * (1 - c)) * (p - x); }},
    {"CurveFallLog", DetectorLawCurveFallLog, true,
     [](double, double x, double c, double& s, double f) { return LogTo((f * f + 1e-10) * (1 - c), x, s); }},
};

TEST(DetectorLaws, EachLawFollowsItsFormula) {
    YDynamicsProcessor processor;
    // Custom curves: f = 0.5 + d / 2 over the level difference d.
    for (YEnvelope* curve : {&processor.GetAttackCurve(), &processor.GetReleaseCurve()}) {
        curve->FreePoints();
        curve->AddPoint(YEnvelopePoint(0, 0.5, 0));
        curve->AddPoint(YEnvelopePoint(1, 1, 0));
        curve->Update();
    }
    processor.GetAttackSegments().Build(processor.GetAttackCurve(), false, true);
    processor.GetReleaseSegments().Build(processor.GetReleaseCurve(), false, true);
    YDetectorState state;
    state.owner = &processor;
    const struct {
        double p, x, c;
    } inputs[] = {{0.1, 0.6, 0.9}, {0.6, 0.1, 0.5}, {0.2, 0.25, 0.0}, {0.5, 0.5, 0.99}, {0.9, 0.05, 0.3}};
    for (const LawCase& law : kLaws) {
        for (const auto& in : inputs) {
            // The custom curves are read at the difference in the law's direction.
            const bool rise = std::string(law.name).find("Rise") != std::string::npos;
            const double d = rise ? in.x - in.p : in.p - in.x;
            const double f = d < 0 ? 0.5 : 0.5 + std::min(d, 1.0) / 2;
            double lambda = std::log(in.p + 1e-15), expectedLambda = lambda;
            const double y = law.law(state, in.p, in.x, in.c, std::log(in.x + 1e-15), lambda);
            const double want = law.expected(in.p, in.x, in.c, expectedLambda, f);
            EXPECT_NEAR(y, want, 1e-12 * std::max(1.0, std::fabs(want))) << law.name << " p " << in.p << " x " << in.x;
            if (law.logarithmic) {
                EXPECT_NEAR(lambda, expectedLambda, 1e-12) << law.name;
            } else {
                EXPECT_EQ(lambda, std::log(in.p + 1e-15)) << law.name << " leaves lambda";
            }
        }
    }
}

TEST(DetectorLaws, ModeTableSelectsTheLaws) {
    const struct {
        int32_t mode;
        YDetectorLaw attack, release;
        bool attackLog, releaseLog;
    } cases[] = {
        {0, DetectorLawLog, DetectorLawSquare, true, false},
        {1, DetectorLawSqrt, DetectorLawLinear, false, false},
        {2, DetectorLawLogAdaptiveRise, DetectorLawSqrt, true, false},
        {3, DetectorLawLinear, DetectorLawLog, false, true},
        {4, DetectorLawSquare, DetectorLawLogAdaptiveFall, false, true},
        {5, DetectorLawLogSteepRise, DetectorLawLogSteepFall, true, true},
        {6, DetectorLawCurveRise, DetectorLawCurveFall, false, false},
        {7, DetectorLawCurveRiseLog, DetectorLawCurveFallLog, true, true},
        {9, DetectorLawLinear, DetectorLawLog, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AttackLawOf(c.mode).law, c.attack) << c.mode;
        EXPECT_EQ(ReleaseLawOf(c.mode).law, c.release) << c.mode;
        EXPECT_EQ(AttackLawOf(c.mode).logarithmic, c.attackLog) << c.mode;
        EXPECT_EQ(ReleaseLawOf(c.mode).logarithmic, c.releaseLog) << c.mode;
    }
}

// A detector set up for one channel.
struct Detector {
    explicit Detector(const YDetectorSettings& s) {
        processor.UpdateDetector(s);
        processor.ResetDetectorState(state);
        processor.ApplyToDetectorState(state);
    }
    std::vector<float> Run(std::vector<float> power, int32_t block = 64) {
        for (size_t at = 0; at < power.size(); at += block) {
            processor.DetectLevel(state, power.data() + at, int32_t(std::min<size_t>(block, power.size() - at)));
        }
        return power;
    }
    YDynamicsProcessor processor;
    YDetectorState state;
};

YDetectorSettings Settings(double attack, double release, int32_t mode = 3) {
    YDetectorSettings s;
    s.SampleRate = 44100;
    s.Attack = attack;
    s.Release = release;
    s.AttackMode = s.ReleaseMode = mode;
    return s;
}

TEST(YDetector, LinearAttackReachesTheTimeConstant) {
    Detector d(Settings(0.010, 0.1));
    const std::vector<float> level = d.Run(std::vector<float>(441, 1.0f), 100);
    EXPECT_NEAR(level[440], 1 - std::exp(-1.0), 1e-4);
}

TEST(YDetector, WithoutSmoothingHoldOrTimesTheLevelIsTheRoot) {
    Detector d(Settings(0, 0));
    const std::vector<float> power = {0.25f, 4.f, 0.f, 1.f, 0.01f};
    const std::vector<float> level = d.Run(power);
    // The release law works on logarithms, so silence reads 1e-15.
    for (size_t i = 0; i < power.size(); ++i) EXPECT_NEAR(level[i], std::sqrt(power[i]), 1e-6) << i;
}

TEST(YDetector, AResetStateWithoutCoefficientsJumps) {
    Detector d(Settings(0.5, 0.5));
    d.processor.ResetDetectorState(d.state);
    const std::vector<float> level = d.Run({0.25f, 1.f, 0.04f});
    EXPECT_FLOAT_EQ(level[0], 0.5f);
    EXPECT_FLOAT_EQ(level[1], 1.f);
    EXPECT_FLOAT_EQ(level[2], 0.2f);
}

TEST(YDetector, OneSampleHoldFallsBackToTheDecayingHold) {
    YDetectorSettings s = Settings(0, 0);
    s.PeakHold = 1 / 44100.0;
    Detector d(s);
    EXPECT_FALSE(d.processor.GetDetector().trueHold);
    const std::vector<float> level = d.Run({1.f, 0.f, 0.f});
    const double decay = std::exp(-1.0);
    EXPECT_FLOAT_EQ(level[1], float(std::sqrt(decay)));
    EXPECT_FLOAT_EQ(level[2], float(std::sqrt(decay * decay)));
}

std::vector<float> Noise(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<float> v(n);
    for (float& x : v) x = u(random) * u(random);
    return v;
}

// Logarithmic attack and release together take their own road (steps on
// logarithms, levels from them per chunk). It must follow the per-sample law
// in double through bursts, a silent stretch, a NaN (which zeroes the rest of
// its block only) and blocks that cut across the chunks, with the state
// carried from block to block.
TEST(YDetector, LogarithmicAttackAndReleaseFollowThePerSampleLaw) {
    YDetectorSettings s = Settings(0.002, 0.03);
    s.AttackMode = 0;   // logarithmic attack
    s.ReleaseMode = 3;  // logarithmic release
    Detector d(s);
    const double attack = d.state.attackCoefficient, release = d.state.releaseCoefficient;
    ASSERT_GT(attack, 0);
    ASSERT_GT(release, attack);
    std::vector<float> power = Noise(2000, 9);
    for (size_t i = 600; i < 1300; ++i) power[i] = 0;  // silence, then a burst
    for (size_t i = 1300; i < 1400; ++i) power[i] = 4;
    power[1750] = std::nanf("");
    constexpr int32_t kBlock = 300;
    const std::vector<float> level = d.Run(power, kBlock);
    double p = 0, lambda = 0;
    for (size_t i = 0; i < power.size(); ++i) {
        if (i % kBlock == 0) lambda = std::log(p + 1e-15);
        const double x = std::sqrt(double(power[i]));
        const double l = std::log(x + 1e-15);
        lambda = l + (lambda - l) * (p < x ? attack : release);
        const double y = std::exp(lambda);
        p = y >= 1e-30 ? y : 0;
        if (i >= 1750 && i < 1800) {
            ASSERT_EQ(level[i], 0.0f) << i;
        } else {
            ASSERT_NEAR(level[i], p, 2e-5 * p + 1e-20) << i;
        }
    }
    EXPECT_NEAR(d.state.level, p, 2e-5 * p);
}

// The default laws (linear attack, logarithmic release) with an RMS
// window and an exact hold take their own road: window, root and hold in
// one pass, then the level or its logarithm stepped alone. It must follow
// the per-sample chain written out plainly in double, through noise,
// silence and a burst, for blocks that cut the chunks and the
// sixteen-sample release period anywhere: with the programme-dependent
// "Opto" release, whose time is due every sixteen samples, and with a fixed
// release time, which skips the due samples' work; the count of samples
// toward the next due one carries on either way.
TEST(YDetector, DefaultLawsWithWindowHoldFollowThePerSampleChainForOptoAndFixedReleases) {
    for (int32_t mode : {int32_t(kReleaseOpto), int32_t(kReleaseManual)}) {
        SCOPED_TRACE(mode);
        YDetectorSettings s = Settings(0.002, 0.03);
        s.RMSLength = 0.001;  // 44 samples
        s.PeakHold = 0.0005;  // a window of 23 samples
        s.Threshold = 0;
        s.ReleaseTimeMode = mode;
        std::vector<float> power = Noise(3000, 11);
        for (size_t i = 900; i < 1700; ++i) power[i] = 0;
        for (size_t i = 1700; i < 1800; ++i) power[i] = 4;
        for (int32_t block : {1, 7, 300, 1000}) {
            Detector d(s);
            const YDynamicsProcessor::DetectorCore& core = d.processor.GetDetector();
            ASSERT_TRUE(core.trueHold);
            double release = d.state.releaseCoefficient;  // 0 for Opto until its first due sample
            const std::vector<float> level = d.Run(power, block);
            const double attack = d.state.attackCoefficient;
            YDetectorState counter;
            double p = 0, lambda = std::log(1e-15);
            for (size_t i = 0; i < power.size(); ++i) {
                double held = 0;
                for (size_t j = i >= 22 ? i - 22 : 0; j <= i; ++j) {
                    double sum = 0;
                    for (size_t k = j >= 43 ? j - 43 : 0; k <= j; ++k) sum += power[k];
                    held = std::max(held, std::sqrt(sum / 44));
                }
                double y;
                if (p < held) {
                    y = held + attack * (p - held);
                    lambda = std::log(y + 1e-15);
                } else {
                    const double l = std::log(held + 1e-15);
                    lambda = l + release * (lambda - l);
                    y = std::exp(lambda);
                }
                y = y >= 1e-30 ? y : 0;
                release = core.releaseTimeFunction(core.releaseParameters, counter, release, y);
                p = y;
                ASSERT_NEAR(level[i], p, 1e-4 * p + 1e-8) << "block " << block << " sample " << i;
            }
            EXPECT_NEAR(d.state.level, p, 1e-4 * p) << block;
            EXPECT_EQ(d.state.releaseTimeCounter, counter.releaseTimeCounter) << block;
        }
    }
}

// A fall that runs over a block's end goes on from the logarithm it
// reached, so the levels do not depend on where the host cuts its blocks;
// a level set from outside between blocks is taken as set.
TEST(YDetector, DefaultLawsGiveTheSameLevelsForAnyBlockSize) {
    YDetectorSettings s = Settings(0.002, 0.03);
    s.RMSLength = 0.001;
    s.PeakHold = 0.0005;
    s.Threshold = 0;
    s.ReleaseTimeMode = kReleaseOpto;
    std::vector<float> power = Noise(3000, 5);
    for (size_t i = 600; i < 2400; ++i) power[i] *= 0.001f;  // a long fall
    // Each build of the rise-and-fall kernel (the AVX2 one fuses its steps,
    // so the two agree to rounding).
    std::vector<float> first;
    for (int32_t cpu : {kCpuLevelSse2, kCpuLevelAvx2}) {
        if (ForceKernelLevelForTesting(cpu) != cpu) continue;  // a build this machine cannot run
        Detector whole(s);
        const std::vector<float> want = whole.Run(power, int32_t(power.size()));
        for (int32_t block : {1, 7, 32, 256}) {
            Detector d(s);
            const std::vector<float> level = d.Run(power, block);
            for (size_t i = 0; i < power.size(); ++i)
                ASSERT_EQ(level[i], want[i]) << "level " << cpu << " block " << block << " sample " << i;
        }
        if (first.empty()) first = want;
        for (size_t i = 0; i < power.size(); ++i) ASSERT_NEAR(want[i], first[i], 1e-5 * first[i]) << cpu << " " << i;
    }
    ForceKernelLevelForTesting(-1);

    // Falling at the first block's end; then the level is set from outside.
    const std::vector<float> head(power.begin(), power.begin() + 700);
    const std::vector<float> tail(power.begin() + 700, power.end());
    Detector moved(s), fresh(s);
    moved.Run(head, 700);
    fresh.Run(head, 700);
    ASSERT_LT(double(tail[0]), moved.state.level) << "the fixture must end the first block falling";
    moved.state.level = fresh.state.level = 0.5;
    fresh.state.fallingLevel = -1.0;
    const std::vector<float> a = moved.Run(tail, 64), b = fresh.Run(tail, 64);
    EXPECT_GT(a[0], 0.4f);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
}

TEST(YDetector, TrueHoldIsTheWindowMaximum) {
    YDetectorSettings s = Settings(0, 0);
    s.PeakHold = 20 / 44100.0;
    s.TrueHold = true;
    Detector d(s);
    ASSERT_TRUE(d.processor.GetDetector().trueHold);
    const std::vector<float> power = Noise(3000, 5);
    for (int32_t block : {1, 7, 64, 1000}) {
        d.processor.ResetDetectorState(d.state);
        d.processor.ApplyToDetectorState(d.state);
        const std::vector<float> level = d.Run(power, block);
        for (size_t i = 0; i < power.size(); ++i) {
            float m = 0;
            for (size_t j = i >= 20 ? i - 20 : 0; j <= i; ++j) m = std::max(m, std::sqrt(power[j]));
            ASSERT_EQ(level[i], m) << "block " << block << " sample " << i;
        }
    }
}

TEST(YDetector, FloorAndLimit) {
    YDetectorSettings s = Settings(0, 0);
    s.LimitLevel = true;
    Detector limited(s);
    EXPECT_EQ(limited.Run({9.f, 0.25f}), (std::vector<float>{1.f, 0.5f}));
    s.FloorLevel = 0.6;
    Detector floored(s);
    EXPECT_EQ(floored.Run({9.f, 0.25f}), (std::vector<float>{3.f, 0.6f})) << "the floor switches the limit off";
}

TEST(YDetector, ProgrammeDependentReleaseWaitsSixteenSamples) {
    for (int32_t mode : {kReleaseLinear1, kReleaseLinear2, kReleaseOpto}) {
        YDetectorSettings s = Settings(0.001, 0.2);
        s.ReleaseTimeMode = mode;
        s.ReleaseMin = 0.05;
        Detector d(s);
        d.Run(std::vector<float>(15, 0.5f));
        EXPECT_EQ(d.state.releaseCoefficient, 0) << mode;
        d.Run({0.5f});
        EXPECT_GT(d.state.releaseCoefficient, 0) << mode;
    }
}

// Settings applied again to a running state, as an owner does at every
// parameter move, leave its level where it goes: in every release-time mode
// the trace is the one of a detector never touched, at block lengths on and
// off the sixteen-sample period.
TEST(YDetector, SettingsAppliedToARunningStateLeaveItsTraceAlone) {
    const std::vector<float> power = Noise(4000, 13);
    for (int32_t mode = 0; mode < kReleaseTimeModeCount; ++mode) {
        for (int32_t block : {5, 64}) {
            YDetectorSettings s = Settings(0.001, 0.05);
            s.ReleaseTimeMode = mode;
            s.ReleaseMin = 0.005;
            s.Threshold = 0.2;
            Detector untouched(s), applied(s);
            const std::vector<float> expected = untouched.Run(power, block);
            std::vector<float> got = power;
            for (size_t at = 0; at < got.size(); at += size_t(block)) {
                applied.processor.UpdateDetector(s);
                applied.processor.ApplyToDetectorState(applied.state);
                applied.processor.DetectLevel(applied.state, got.data() + at,
                                              int32_t(std::min<size_t>(size_t(block), got.size() - at)));
            }
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i], expected[i]) << "mode " << mode << ", block " << block << ", sample " << i;
            }
        }
    }
}

// A running state switched into an automatic release mode goes on from the
// release it had; a state just reset starts from a release time of 0.
TEST(YDetector, AutomaticReleaseTakesOverTheReleaseInForce) {
    YDetectorSettings s = Settings(0.001, 0.05);
    Detector d(s);
    d.Run(Noise(1000, 3));
    const double coefficient = d.state.releaseCoefficient;
    ASSERT_GT(coefficient, 0);
    for (int32_t mode : {kReleaseAutomatic, kReleaseAutomaticFast}) {
        YDetectorState running = d.state;
        YDetectorSettings automatic = s;
        automatic.ReleaseTimeMode = mode;
        d.processor.UpdateDetector(automatic);
        d.processor.ApplyToDetectorState(running);
        EXPECT_NEAR(running.releaseTimeSamples, 0.05 * 44100, 1e-6) << mode;
        EXPECT_EQ(running.releaseCoefficient, coefficient) << mode;
        YDetectorState fresh;
        d.processor.ResetDetectorState(fresh);
        d.processor.ApplyToDetectorState(fresh);
        EXPECT_EQ(fresh.releaseTimeSamples, 0) << mode;
        d.processor.UpdateDetector(s);
    }
}

// The release time each function finds on its sixteenth call.
TEST(YDetector, ReleaseTimeFunctions) {
    YReleaseTimeParameters r;
    r.threshold = 0.3;
    r.release = 0.2;
    r.minimumRelease = 0.05;
    r.downStep = 2;
    r.upStep = 0.1;
    r.sampleRate = 1000;
    const auto after16 = [&](YReleaseTimeFunction f, double y, double startTime) {
        YDetectorState st;
        st.releaseTimeSamples = startTime;
        double c = 0.5;
        for (int i = 0; i < 16; ++i) c = f(r, st, c, y);
        return c;
    };
    const auto coefficient = [](double samples) { return std::exp(-1 / samples); };
    EXPECT_DOUBLE_EQ(after16(ReleaseTimeSquareRoot, 0.8, 0), coefficient((0.05 + 0.1 * std::sqrt(0.5 * 2)) * 1000));
    EXPECT_DOUBLE_EQ(after16(ReleaseTimeSquareRoot, 0.2, 0), coefficient(0.05 * 1000));
    EXPECT_DOUBLE_EQ(after16(ReleaseTimeProportional, 0.8, 0), coefficient((0.05 + 0.5 * 2) * 1000));
    EXPECT_DOUBLE_EQ(after16(ReleaseTimeProportionalFromZero, 0.4, 0), coefficient((0.4 * 2 + 0.05) * 1000));
    EXPECT_DOUBLE_EQ(after16(ReleaseTimeAutomatic, 0.8, 0.1), coefficient(0.1 + 0.5 * 0.1));
    EXPECT_DOUBLE_EQ(after16(ReleaseTimeAutomaticFast, 0.1, 0.5), coefficient(0.5 + 2));
    EXPECT_EQ(after16(ReleaseTimeFixed, 0.8, 0), 0.5);
}

// A time in samples gives exp(-1 / t) to within an ulp of the exact value:
// through the library below 32 samples, through the short series above,
// and finely over the times just past that switch, where the series' last
// terms still count; a time of next to nothing gives 0.
TEST(YDetector, ReleaseCoefficientIsTheExponentialToAnUlp) {
    YReleaseTimeParameters r;
    r.threshold = 1;  // a level below it moves the time by the down step, 0
    const auto coefficientOf = [&](double samples) {
        YDetectorState st;
        st.releaseTimeSamples = samples;
        double c = 0.5;
        for (int i = 0; i < 16; ++i) c = ReleaseTimeAutomaticFast(r, st, c, 0.0);
        return c;
    };
    std::vector<double> times = {1, 2.5, 10, 31.5, 31.999, 32, 32.001, 50, 441, 1323, 44100, 1e7, 1e12};
    for (double t = 32; t < 2048; t *= 1.002) times.push_back(t);
    for (double t : times) {
        const long double want = std::exp(-1.0L / static_cast<long double>(t));
        const double ulp = std::nextafter(static_cast<double>(want), 2.0) - static_cast<double>(want);
        ASSERT_LE(std::fabs(static_cast<long double>(coefficientOf(t)) - want), static_cast<long double>(ulp))
            << "time " << t;
    }
    EXPECT_EQ(coefficientOf(1e-11), 0.0);
}

// Any rate, any block, a loud burst then silence: levels stay finite, never
// denormal, and the steady work allocates nothing.
TEST(YDetector, LongSilenceStaysCleanWithoutAllocating) {
    for (double rate : {22050.0, 44100.0, 384000.0}) {
        for (int32_t mode = 0; mode < 6; ++mode) {
            YDetectorSettings s = Settings(0.002, 0.05, mode);
            s.SampleRate = rate;
            s.RMSLength = 0.003;
            s.ReleaseTimeMode = mode % 6;
            Detector d(s);
            for (int32_t block : {1, 8192}) {
                std::vector<float> buffer(static_cast<size_t>(block));
                lh::test::AllocationCounter counter;
                for (int32_t round = 0; round < (block == 1 ? 3000 : 60); ++round) {
                    std::fill(buffer.begin(), buffer.end(), round < 2 ? 4.f : 0.f);
                    d.processor.DetectLevel(d.state, buffer.data(), block);
                    for (float v : buffer) {
                        ASSERT_TRUE(std::isfinite(v)) << rate << " " << mode;
                        ASSERT_TRUE(v == 0 || std::fabs(v) >= 1e-30f) << rate << " mode " << mode << " " << v;
                    }
                }
                EXPECT_EQ(counter.Count(), 0);
            }
        }
    }
}

TEST(YDetectorSettings, StoreWalk) {
    YDetectorSettings s;
    s.Reset();
    YXmlNode node("Detector"_ys);
    YStoreContext storing{YStoreContext::kStoring, &node};
    s.Store(storing);
    EXPECT_EQ(node.GetAttributeCount(), 1) << "only TrueHold differs from its load default";
    EXPECT_TRUE(node.HasAttribute(YHashedString("TrueHold"_ys)));

    YXmlNode empty("Detector"_ys);
    YStoreContext loading{0, &empty};
    YDetectorSettings loaded;
    loaded.Store(loading);
    EXPECT_FALSE(loaded.TrueHold);
    EXPECT_TRUE(loaded.TrueRMS);
    EXPECT_EQ(loaded.AttackMode, 3);

    s.ReleaseTimeMode = kReleaseOpto;
    s.AttackMode = 7;
    s.Attack = 0.02;
    YXmlNode named("Detector"_ys);
    YStoreContext storingNamed{YStoreContext::kStoring, &named};
    s.Store(storingNamed);
    EXPECT_EQ(named.GetAttributeText(YHashedString("AttackMode"_ys), YString()), "Custom (logarithmic)"_ys);
    YDetectorSettings back;
    YStoreContext loadingNamed{0, &named};
    back.Store(loadingNamed);
    EXPECT_EQ(back.ReleaseTimeMode, kReleaseOpto);
    EXPECT_EQ(back.AttackMode, 7);
    EXPECT_EQ(back.Attack, 0.02);
}

// Trees are outside input: values that size buffers are limited before use,
// unknown names fall back.
TEST(YDetectorSettings, LoadedValuesAreLimited) {
    YXmlNode node("Detector"_ys);
    node.SetAttribute(YHashedString("RMSLength"_ys), YVariant::FromDouble(1e9));
    node.SetAttribute(YHashedString("PeakHold"_ys), YVariant::FromDouble(-3));
    node.SetAttribute(YHashedString("Release"_ys), YVariant::FromDouble(INFINITY));
    node.SetAttribute(YHashedString("Attack"_ys), YVariant::FromDouble(NAN));
    node.SetAttribute(YHashedString("ReleaseTimeMode"_ys), YVariant::FromString("automatic FAST"_ys));
    node.SetAttribute(YHashedString("AttackMode"_ys), YVariant::FromString("Warp"_ys));
    node.SetAttribute(YHashedString("ReleaseMode"_ys), YVariant::FromString(""_ys));
    YStoreContext loading{0, &node};
    YDetectorSettings s;
    s.Store(loading);
    EXPECT_EQ(s.RMSLength, YDetectorSettings::kMaxWindowSeconds);
    EXPECT_EQ(s.PeakHold, 0);
    EXPECT_EQ(s.Release, 0.01);
    EXPECT_EQ(s.Attack, 0.001);
    EXPECT_EQ(s.ReleaseTimeMode, kReleaseAutomaticFast);
    EXPECT_EQ(s.AttackMode, 3);
    EXPECT_EQ(s.ReleaseMode, 3);
    s.SampleRate = 384000;
    s.PeakHold = YDetectorSettings::kMaxWindowSeconds;
    s.TrueHold = true;
    Detector d(s);
    EXPECT_LE(d.state.movingAverage.GetLength(), YMovingAverage::kMaxLength);
    EXPECT_LE(int64_t(d.state.slidingMaximum.windowLength), int64_t(YSlidingMaximum::kMaxLength));
}

// A processor not yet given settings steps its default laws (the linear
// rise with the logarithmic fall, neither limited nor floored) on the road
// those laws take: the roads are chosen with the laws, also before any
// settings choose them.
TEST(YDetector, AFreshProcessorTakesTheRoadsOfItsDefaultParts) {
    YDynamicsProcessor p;
    const YDynamicsProcessor::DetectorCore& d = p.GetDetector();
    EXPECT_EQ(d.linearRiseLogFall, d.attack.law == DetectorLawLinear && d.release.law == DetectorLawLog && !d.limit &&
                                       !(d.floorLevel > 1e-5));
    EXPECT_EQ(d.rootMaximum, d.trueHold && d.windowRMS && !d.smoothingOff);
}

}  // namespace
