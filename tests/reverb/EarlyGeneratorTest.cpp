#include "reverb/YEarlyGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/concurrency/YThreadPool.h"
#include "platform/CpuLevel.h"
#include "simd/kernels/KernelTable.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Patience.h"

namespace {

using Signal = std::vector<float>;

// A rate and Length whose span (80 samples) keeps the taps short and apart.
constexpr double kRate = 8000;
constexpr double kLength = 0.01;

// Four taps in an order that is not sorted by time, one level negative.
YEarlyTaps FourTaps() {
    YEarlyTaps taps;
    const double times[] = {0.1, 0.37, 0.8, 0.55};
    const double levels[] = {0.9, -0.5, 0.3, 0.7};
    for (int32_t t = 0; t < 4; ++t) {
        taps.time[0][t] = times[t];
        taps.level[0][t] = levels[t];
        taps.time[1][t] = times[3 - t] * 0.5;
        taps.level[1][t] = -levels[t];
    }
    return taps;
}

// All 64 taps spread over the span, each channel's apart, every third
// at the negative level and the rest at the positive one.
YEarlyTaps SpreadTaps(double negative, double positive) {
    YEarlyTaps taps;
    for (int32_t t = 0; t < YEarlyTaps::kCount; ++t) {
        for (int32_t c = 0; c < 2; ++c) {
            taps.time[c][t] = std::fmod(0.13 + 0.29 * t + 0.17 * c, 1.0);
            taps.level[c][t] = (t + c) % 3 == 0 ? negative : positive;
        }
    }
    return taps;
}

YEarlySettings Settings(YEarlyMode mode, double complexity = 4) {
    YEarlySettings s;
    s.mode = static_cast<int32_t>(mode);
    s.complexity = complexity;
    s.length = kLength;
    s.decay = 0;
    return s;
}

Signal Noise(int32_t n, uint32_t seed) {
    Signal x(n);
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / float(1 << 23);
    }
    return x;
}

// Runs a mono-per-channel stream through the generator in blocks of block.
struct Rendered {
    std::vector<Signal> out;
    double norm = 0;
};
Rendered Render(const YEarlySettings& s, const YEarlyTaps& taps, const std::vector<Signal>& in, int32_t block) {
    YEarlyGenerator g;
    const int32_t channels = static_cast<int32_t>(in.size());
    g.Prepare(channels, kRate, s.length);
    const int32_t n = static_cast<int32_t>(in[0].size());
    Rendered r;
    r.out.assign(channels, Signal(n));
    for (int32_t at = 0; at < n; at += block) {
        const int32_t m = std::min(block, n - at);
        std::vector<const float*> ip;
        std::vector<float*> op;
        for (int32_t c = 0; c < channels; ++c) {
            ip.push_back(in[c].data() + at);
            op.push_back(r.out[c].data() + at);
        }
        r.norm = g.Process(s, taps, ip.data(), op.data(), channels, m);
    }
    return r;
}

// --- naive models: one explicit history per line, read delay samples back --
struct Line {
    std::vector<float> h;
    int32_t d;
    float back(int32_t i) const { return i - d >= 0 ? h[i - d] : 0.0f; }
};

Signal NaiveDirect(const YEarlyTapValues& v, const Signal& x) {
    Signal y(x.size(), 0.0f);
    for (size_t i = 0; i < x.size(); ++i) {
        float acc = 0;
        for (int32_t t = 0; t < v.count; ++t) {
            const float in = int32_t(i) - v.delay[t] >= 0 ? x[i - v.delay[t]] : 0.0f;
            acc = t == 0 ? in * v.gain[0] : acc + in * v.gain[t];
        }
        y[i] = acc;
    }
    return y;
}

// Allpasses in series (Diffuser) or each fed by the input and summed (Room).
Signal NaiveAllpasses(const YEarlyTapValues& v, const Signal& x, bool parallel) {
    Signal y = parallel ? Signal(x.size(), 0.0f) : x;
    for (int32_t t = 0; t < v.count; ++t) {
        const float h = v.gain[t] * 0.5f;
        Line line{std::vector<float>(x.size()), v.delay[t]};
        for (int32_t i = 0; i < int32_t(x.size()); ++i) {
            const float w = line.back(i);
            const float in = parallel ? x[i] : y[i];
            const float vv = in - h * w;
            line.h[i] = vv;
            y[i] = parallel ? y[i] + (h * vv + w) : h * vv + w;
        }
    }
    return y;
}

Signal NaiveCombs(const YEarlyTapValues& v, const Signal& x) {
    Signal y(x.size(), 0.0f);
    for (int32_t t = 0; t < v.count; ++t) {
        const float g = v.gain[t] * 0.9f;
        Line line{std::vector<float>(x.size()), v.delay[t]};
        for (int32_t i = 0; i < int32_t(x.size()); ++i) {
            const float fed = g * line.back(i);
            line.h[i] = x[i] + fed;
            y[i] += fed;
        }
    }
    return y;
}

// Per-sample networks: what line t stores at sample i, from the values
// read at i (w) and the input; perm says which loop feeds which line.
Signal NaiveNetwork(const YEarlyTapValues& v, const Signal& x, YEarlyMode mode) {
    const int32_t n = v.count;
    std::vector<Line> lines;
    for (int32_t t = 0; t < n; ++t) lines.push_back(Line{std::vector<float>(x.size()), v.delay[t]});
    Signal y(x.size());
    for (int32_t i = 0; i < int32_t(x.size()); ++i) {
        std::vector<float> fb(n);
        if (mode == YEarlyMode::Reverb2) {
            float acc = 0;
            for (int32_t t = 0; t < n; ++t) {
                const float out = v.gain[t] * 0.9f * lines[t].back(i);
                acc += out;
                fb[t] = x[i] + out;
            }
            y[i] = acc;
            for (int32_t t = 0; t < n; ++t) lines[t].h[i] = fb[(t + n - 1) % n];
        } else {  // Canyon
            float s = x[i];
            for (int32_t t = 0; t < n; ++t) {
                const float w = lines[t].back(i);
                const float h = v.gain[t] < 0 ? -0.5f : 0.5f;
                fb[t] = s - h * w;
                s = h * fb[t] + w;
            }
            y[i] = s;
            // Rotated left by one, then first and last exchanged: line 0
            // takes loop n-1... written out for the small n of the test.
            std::vector<float> p(n);
            for (int32_t t = 0; t < n; ++t) p[t] = fb[(t + 1) % n];
            if (n >= 2) std::swap(p[0], p[n - 1]);
            for (int32_t t = 0; t < n; ++t) lines[t].h[i] = p[t];
        }
    }
    return y;
}

Signal NaiveRinger(const YEarlyTapValues& v, const Signal& x) {
    Signal y(x.size());
    const float h0 = v.gain[0] * 0.5f;
    const float k0 = float(1.0 / std::sqrt(1.0 / (1.0 - double(h0) * h0) - 1.0));
    Line first{std::vector<float>(x.size()), v.delay[0]};
    for (int32_t i = 0; i < int32_t(x.size()); ++i) {
        const float u = first.back(i) * h0;
        first.h[i] = x[i] + u;
        y[i] = u * k0;
    }
    for (int32_t t = 1; t < v.count; ++t) {
        const float h = v.gain[t] * 0.5f;
        const float k = std::sqrt(1.0f - h * h);
        Line line{std::vector<float>(x.size()), v.delay[t]};
        for (int32_t i = 0; i < int32_t(x.size()); ++i) {
            const float vv = line.back(i) * h + y[i];
            line.h[i] = vv;
            y[i] = vv * k;
        }
    }
    return y;
}

Signal Naive(YEarlyMode mode, const YEarlyTapValues& v, const Signal& x) {
    switch (mode) {
        case YEarlyMode::Direct: return NaiveDirect(v, x);
        case YEarlyMode::Diffuser: return NaiveAllpasses(v, x, false);
        case YEarlyMode::Room: return NaiveAllpasses(v, x, true);
        case YEarlyMode::Reverb1: return NaiveCombs(v, x);
        case YEarlyMode::Reverb2:
        case YEarlyMode::Canyon: return NaiveNetwork(v, x, mode);
        case YEarlyMode::Ringer: return NaiveRinger(v, x);
    }
    return {};
}

// A failure shows the stretch of both signals around the first difference.
void ExpectSame(const Signal& got, const Signal& want, const std::string& name) {
    for (size_t i = 0; i < want.size(); ++i) {
        if (std::fabs(got[i] - want[i]) <= 1e-6f * (1.0f + std::fabs(want[i]))) continue;
        std::string window;
        for (size_t k = i >= 4 ? i - 4 : 0; k < std::min(want.size(), i + 4); ++k)
            window += "\n  " + std::to_string(k) + ": " + std::to_string(got[k]) + " model " + std::to_string(want[k]);
        ADD_FAILURE() << name << ": first difference at sample " << i << window;
        return;
    }
}

const char* const kModeNames[] = {"Direct", "Diffuser", "Room", "Reverb1", "Reverb2", "Canyon", "Ringer"};

TEST(YEarlyGenerator, EveryModeMatchesItsNaiveModelOnBothChannels) {
    const YEarlyTaps taps = FourTaps();
    const std::vector<Signal> in = {Noise(2000, 1), Noise(2000, 2)};
    for (int32_t m = 0; m < 7; ++m) {
        const YEarlyMode mode = static_cast<YEarlyMode>(m);
        for (double complexity : {3.0, 3.5, 4.0}) {
            const YEarlySettings s = Settings(mode, complexity);
            const Rendered run = Render(s, taps, in, 256);
            for (int32_t c = 0; c < 2; ++c) {
                YEarlyTapValues v;
                YEarlyGenerator::ComputeTaps(s, taps, c, kRate, v);
                ExpectSame(run.out[c], Naive(mode, v, in[c]),
                           std::string(kModeNames[m]) + "_c" + std::to_string(c) + "_x" +
                               std::to_string(int(complexity * 10)));
            }
        }
    }
}

// Blocks of any size give the same stream, also above the direct line's
// piece, where a line sized for 1024-sample blocks would read stale audio.
TEST(YEarlyGenerator, BlockSizesGiveTheSameStream) {
    const YEarlyTaps taps = FourTaps();
    const std::vector<Signal> in = {Noise(9000, 3)};
    for (int32_t m = 0; m < 7; ++m) {
        const YEarlySettings s = Settings(static_cast<YEarlyMode>(m));
        const Signal reference = Render(s, taps, in, 1).out[0];
        for (int32_t block : {7, 1024, 1025, 4096, 8192}) {
            const Signal got = Render(s, taps, in, block).out[0];
            ExpectSame(got, reference, std::string(kModeNames[m]) + "_block" + std::to_string(block));
        }
    }
}

// The taps' loops run in the build of the processor level and must round
// as the baseline does: a preset sounds the same on every machine. Blocks
// of 509 leave tails after the vector lanes.
TEST(YEarlyGenerator, EveryProcessorLevelGivesTheSameBits) {
    const YEarlyTaps taps = FourTaps();
    const std::vector<Signal> in = {Noise(6000, 5), Noise(6000, 6)};
    for (int32_t m = 0; m < 7; ++m) {
        const YEarlySettings s = Settings(static_cast<YEarlyMode>(m));
        const auto render = [&](int32_t level) {
            EXPECT_EQ(ForceKernelLevelForTesting(level), level);
            return Render(s, taps, in, 509).out;
        };
        const std::vector<Signal> baseline = render(kCpuLevelSse42);
        for (int32_t level : {kCpuLevelAvx2, kCpuLevelAvx512}) {
            if (level > DetectedCpuLevel()) continue;
            const std::vector<Signal> wide = render(level);
            for (size_t c = 0; c < wide.size(); ++c)
                EXPECT_EQ(std::memcmp(wide[c].data(), baseline[c].data(), wide[c].size() * sizeof(float)), 0)
                    << kModeNames[m] << " level " << level << " channel " << c;
        }
    }
    ForceKernelLevelForTesting(-1);
}

// Direct taps are summed in tap order to the bit, however many there are
// (one, a group's worth, one past it, many groups) and wherever their reads
// wrap in the line: blocks of 509 and 1000 against a line a little longer
// than a piece move every tap's read across the line's end now and then.
TEST(YEarlyGenerator, DirectTapsAddUpInTapOrderToTheBit) {
    YEarlyTaps taps;
    for (int32_t t = 0; t < YEarlyTaps::kCount; ++t) {
        taps.time[0][t] = taps.time[1][t] = std::fmod(0.61803398875 * (t + 1), 1.0);
        taps.level[0][t] = taps.level[1][t] =
            (t % 3 == 0 ? -1.0 : 1.0) * (0.2 + 0.8 * std::fmod(0.7548776662 * t, 1.0));
    }
    const std::vector<Signal> in = {Noise(6000, 11)};
    for (int32_t level : {kCpuLevelSse42, kCpuLevelAvx2, kCpuLevelAvx512}) {
        if (level > DetectedCpuLevel()) continue;
        ASSERT_EQ(ForceKernelLevelForTesting(level), level);
        for (double complexity : {1.0, 8.0, 9.0, 23.0}) {
            YEarlySettings s = Settings(YEarlyMode::Direct, complexity);
            s.length = 0.1;  // 800 samples of span
            YEarlyTapValues v;
            YEarlyGenerator::ComputeTaps(s, taps, 0, kRate, v);
            const Signal want = NaiveDirect(v, in[0]);
            for (int32_t block : {509, 1000}) {
                const Signal got = Render(s, taps, in, block).out[0];
                ASSERT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(float)), 0)
                    << "level " << level << ", " << v.count << " taps, blocks of " << block;
            }
        }
    }
    ForceKernelLevelForTesting(-1);
}

TEST(YEarlyGenerator, TapValuesFollowComplexityDeformDecayAndRounding) {
    YEarlyTaps taps;
    for (int32_t t = 0; t < 64; ++t) {
        taps.time[0][t] = 0.5;
        taps.level[0][t] = 1.0;
    }
    taps.time[0][1] = 0.0;
    taps.time[0][2] = 0.0625;  // 0.0625 x 80 = 5; 0.5^4 x 80 = 5
    taps.time[1][0] = 0.25;
    const struct {
        const char* name;
        double complexity, deform, decay;
        int32_t tap;
        bool mono;
        int32_t channel;
        int32_t count, delay;
        double gain;
    } cases[] = {
        {"complexity 2.5 gives three taps, the third halved", 2.5, 0, 0, 2, false, 0, 3, 5, 0.5},
        {"a time of 0 delays one sample", 30, 0, 0, 1, false, 0, 30, 1, 1.0},
        {"complexity above 64 keeps 64 taps", 80, 0, 0, 63, false, 0, 64, 40, 1.0},
        {"deform 1 raises times to the power 1/4", 30, 1, 0, 2, false, 0, 30, 40, 1.0},
        {"deform -1 raises times to the power 4", 30, -1, 0, 0, false, 0, 30, 5, 1.0},
        {"negative decay lowers later taps", 30, 0, -20, 0, false, 0, 30, 40, std::pow(10.0, -0.5)},
        {"positive decay lowers earlier taps", 30, 0, 20, 0, false, 0, 30, 40, std::pow(10.0, -0.5)},
        {"decay within 1e-10 of 0 changes nothing", 30, 0, 1e-11, 0, false, 0, 30, 40, 1.0},
        {"channel 1 uses set 1", 30, 0, 0, 0, false, 1, 30, 20, 0.0},
        {"monophonic: channel 1 uses set 0", 30, 0, 0, 0, true, 1, 30, 40, 1.0},
        {"channel 3 uses set 1", 30, 0, 0, 0, false, 3, 30, 20, 0.0},
        {"channel 2 uses set 0", 30, 0, 0, 0, false, 2, 30, 40, 1.0},
    };
    for (const auto& c : cases) {
        YEarlySettings s;
        s.complexity = c.complexity;
        s.length = kLength;
        s.deform = c.deform;
        s.decay = c.decay;
        s.monophonic = c.mono;
        YEarlyTapValues v;
        YEarlyGenerator::ComputeTaps(s, taps, c.channel, kRate, v);
        EXPECT_EQ(v.count, c.count) << c.name;
        EXPECT_EQ(v.delay[c.tap], c.delay) << c.name;
        EXPECT_NEAR(v.gain[c.tap], c.gain, 1e-6) << c.name;
    }
    // Half-way delays round to even: 0.5 x 5 = 2.5 gives 2, 0.7 x 5 = 3.5 gives 4.
    YEarlySettings s;
    s.complexity = 2;
    s.length = 5 / kRate;
    taps.time[0][0] = 0.5;
    taps.time[0][1] = 0.7;
    YEarlyTapValues v;
    YEarlyGenerator::ComputeTaps(s, taps, 0, kRate, v);
    EXPECT_EQ(v.delay[0], 2);
    EXPECT_EQ(v.delay[1], 4);
}

TEST(YEarlyGenerator, DamagedTapValuesStayInRange) {
    YEarlyTaps taps;
    taps.time[0][0] = std::nan("");
    taps.time[0][1] = 1e300;
    taps.time[0][2] = -5;
    taps.level[0][0] = std::nan("");
    taps.level[0][1] = 7;
    YEarlySettings s;
    s.complexity = 3;
    s.length = kLength;
    s.decay = 0;
    YEarlyTapValues v;
    YEarlyGenerator::ComputeTaps(s, taps, 0, kRate, v);
    EXPECT_EQ(v.delay[0], 1);
    EXPECT_EQ(v.delay[1], 80);
    EXPECT_EQ(v.delay[2], 1);
    EXPECT_EQ(v.gain[0], 0.0f);
    EXPECT_EQ(v.gain[1], 1.0f);
}

TEST(YEarlyGenerator, NormalisingFactors) {
    YEarlyTaps taps = FourTaps();
    const std::vector<Signal> in = {Noise(300, 4), Noise(300, 5)};
    const struct {
        YEarlyMode mode;
        double complexity;
        double norm;
    } cases[] = {
        {YEarlyMode::Room, 4, 0.5},
        {YEarlyMode::Diffuser, 4, 1.0},
        {YEarlyMode::Canyon, 3, 1.0},
        {YEarlyMode::Ringer, 2.5, 1.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Render(Settings(c.mode, c.complexity), taps, in, 300).norm, c.norm);

    // One tap of level 0.5: comb gain 0.45, S = 1/(1 - 0.2025) - 1.
    YEarlyTaps one;
    one.time[0][0] = one.time[1][0] = 0.5;
    one.level[0][0] = one.level[1][0] = 0.5;
    const double norm = Render(Settings(YEarlyMode::Reverb1, 1), one, in, 300).norm;
    EXPECT_NEAR(1.0 / (norm * norm), 0.2539185, 1e-6);
    EXPECT_NEAR(norm, 1.9845, 1e-4);

    // Direct: the smallest 1 / sqrt(sum of squared gains) over the channels.
    YEarlySettings s = Settings(YEarlyMode::Direct);
    double expected = 1e300;
    for (int32_t c = 0; c < 2; ++c) {
        YEarlyTapValues v;
        YEarlyGenerator::ComputeTaps(s, taps, c, kRate, v);
        float e = 0;
        for (int32_t t = 0; t < v.count; ++t) e += v.gain[t] * v.gain[t];
        expected = std::min(expected, 1.0 / std::sqrt(double(e)));
    }
    EXPECT_DOUBLE_EQ(Render(s, taps, in, 300).norm, expected);
}

TEST(YEarlyGenerator, ModeChangeStartsFromEmptyLines) {
    const YEarlyTaps taps = FourTaps();
    YEarlyGenerator g;
    g.Prepare(1, kRate, kLength);
    Signal x = Noise(500, 6), y(500), silence(500, 0.0f);
    const float* in[] = {x.data()};
    float* out[] = {y.data()};
    g.Process(Settings(YEarlyMode::Reverb1), taps, in, out, 1, 500);
    // Same mode, silent input: the combs still ring.
    const float* quiet[] = {silence.data()};
    g.Process(Settings(YEarlyMode::Reverb1), taps, quiet, out, 1, 100);
    EXPECT_GT(*std::max_element(y.begin(), y.begin() + 100), 0.0f);
    g.Process(Settings(YEarlyMode::Reverb2), taps, quiet, out, 1, 500);
    EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](float v) { return v == 0.0f; }));
}

// A Direct tap set that moves between blocks (a host's automation of
// Deform, Complexity or Decay) fades from the old set to the new over a
// fixed time from the first block it is heard in, however short the blocks
// (a host's event cuts a block into pieces of a few frames): the taps' read
// positions jumping at once would step every tap's signal, a click on
// anything steady. Direct taps read the input alone, so each side is a
// steady render of its own; after the fade the new set plays on unchanged.
TEST(YEarlyGenerator, MovedDirectTapsFadeFromTheOldSetToTheNewOverAFixedTime) {
    const YEarlyTaps taps = FourTaps();
    const YEarlySettings before = Settings(YEarlyMode::Direct);
    struct Case {
        const char* name;
        YEarlySettings after;
    };
    std::vector<Case> cases;
    cases.push_back({"deform", before});
    cases.back().after.deform = 0.6;
    cases.push_back({"complexity", before});
    cases.back().after.complexity = 2.5;
    cases.push_back({"decay", before});
    cases.back().after.decay = -9;
    cases.push_back({"every tap gone", before});
    cases.back().after.complexity = 0;
    const std::vector<Signal> in = {Noise(6000, 11), Noise(6000, 12)};
    for (const Case& c : cases) {
        const Rendered old = Render(before, taps, in, 6000);
        const Rendered moved = Render(c.after, taps, in, 6000);
        for (const int32_t block : {1, 32, 1000, 2048}) {
            // The change comes with the block that starts at 2048.
            const int32_t change = 2048;
            YEarlyGenerator g;
            g.Prepare(2, kRate, kLength);
            const int32_t fade = g.FadeFrames();
            ASSERT_EQ(fade, int32_t(std::lround(YEarlyGenerator::kFadeSeconds * kRate)));
            std::vector<Signal> out(2, Signal(in[0].size()));
            for (int32_t at = 0; at < int32_t(in[0].size()); at += block) {
                const int32_t m = std::min(block, int32_t(in[0].size()) - at);
                const float* ip[] = {in[0].data() + at, in[1].data() + at};
                float* op[] = {out[0].data() + at, out[1].data() + at};
                g.Process(at < change ? before : c.after, taps, ip, op, 2, m);
            }
            const int32_t start = (change + block - 1) / block * block;
            for (int32_t ch = 0; ch < 2; ++ch) {
                for (int32_t i = 0; i < int32_t(in[0].size()); ++i) {
                    float want = i < start ? old.out[ch][i] : moved.out[ch][i];
                    if (i >= start && i < start + fade) {
                        const float w = YEarlyGenerator::FadeWeight(i - start + 1, fade);
                        want = old.out[ch][i] + (moved.out[ch][i] - old.out[ch][i]) * w;
                    }
                    ASSERT_NEAR(out[ch][i], want, 1e-6f)
                        << c.name << ", block " << block << ", channel " << ch << ", sample " << i;
                }
            }
        }
    }
}

// Complexity moved in a tap mode up from four taps to nine and back while
// the taps that join still rise: the move back waits for the fade to end
// and fades them out again, and once both fades are through the first four
// taps play on as if nothing had moved (the modes whose first taps take
// nothing from the later ones; the ring and the canyon rewire with the
// count). No block allocates.
TEST(YEarlyGenerator, TapsJoiningAndLeavingWithComplexityEndWhereTheCountStands) {
    const YEarlyTaps taps = SpreadTaps(-0.6, 0.8);
    const std::vector<Signal> in = {Noise(6000, 21), Noise(6000, 22)};
    constexpr int32_t kUp = 1024;
    for (const YEarlyMode mode : {YEarlyMode::Diffuser, YEarlyMode::Room, YEarlyMode::Reverb1, YEarlyMode::Ringer}) {
        const YEarlySettings four = Settings(mode, 4), nine = Settings(mode, 9);
        const Rendered steady = Render(four, taps, in, 6000);
        for (const int32_t block : {1, 32, 1000}) {
            YEarlyGenerator g;
            g.Prepare(2, kRate, kLength);
            const int32_t fade = g.FadeFrames();
            // Up with the first block from kUp on, back with the first
            // block from half the fade on; the fade back starts with the
            // first block after the fade up.
            const int32_t up = (kUp + block - 1) / block * block;
            const int32_t back = std::max(up + block, (up + fade / 2 + block - 1) / block * block);
            const int32_t settled = std::max(back, (up + fade + block - 1) / block * block) + fade;
            std::vector<Signal> out(2, Signal(in[0].size()));
            for (int32_t at = 0; at < int32_t(in[0].size()); at += block) {
                const int32_t m = std::min(block, int32_t(in[0].size()) - at);
                const float* ip[] = {in[0].data() + at, in[1].data() + at};
                float* op[] = {out[0].data() + at, out[1].data() + at};
                lh::test::AllocationCounter counter;
                g.Process(at >= up && at < back ? nine : four, taps, ip, op, 2, m);
                EXPECT_EQ(counter.Count(), 0) << "block at " << at;
            }
            for (int32_t ch = 0; ch < 2; ++ch) {
                for (int32_t i = 0; i < int32_t(in[0].size()); ++i) {
                    if (i >= up && i < settled) continue;
                    ASSERT_NEAR(out[ch][i], steady.out[ch][i], 1e-5f)
                        << int(mode) << ", block " << block << ", channel " << ch << ", sample " << i;
                }
            }
        }
    }
}

// A fade weighs each side at the level of the set it plays: the second of
// two fades (nine taps back to four, long after four went up to nine) sounds
// as the same fade in a generator that played nine taps from the start, once
// the first fade's sound has died away in the lines, sample for sample
// through the fade. The modes whose level follows the taps (the count, or
// the gains); a fade taking the sets' levels of the fade before would weigh
// the two sides the wrong way round.
TEST(YEarlyGenerator, ALaterFadeWeighsTheSetsItFadesBetween) {
    const YEarlyTaps taps = SpreadTaps(-0.4, 0.5);
    constexpr int32_t kTotal = 8000, kUp = 1000, kBack = 6000;
    const std::vector<Signal> in = {Noise(kTotal, 41), Noise(kTotal, 42)};
    for (const YEarlyMode mode : {YEarlyMode::Room, YEarlyMode::Reverb1, YEarlyMode::Reverb2}) {
        for (const int32_t block : {1, 32, 1000}) {
            std::vector<Signal> out[2];
            for (const bool nineFirst : {false, true}) {
                YEarlyGenerator g;
                g.Prepare(2, kRate, kLength);
                out[nineFirst].assign(2, Signal(kTotal));
                for (int32_t at = 0; at < kTotal; at += block) {
                    const bool nine = at < kBack && (nineFirst || at >= kUp);
                    const int32_t m = std::min(block, kTotal - at);
                    const float* ip[] = {in[0].data() + at, in[1].data() + at};
                    float* op[] = {out[nineFirst][0].data() + at, out[nineFirst][1].data() + at};
                    g.Process(Settings(mode, nine ? 9 : 4), taps, ip, op, 2, m);
                }
            }
            for (int32_t ch = 0; ch < 2; ++ch) {
                for (int32_t i = kBack; i < kTotal; ++i) {
                    ASSERT_NEAR(out[0][ch][i], out[1][ch][i], 1e-5f)
                        << kModeNames[int(mode)] << ", block " << block << ", channel " << ch << ", sample " << i;
                }
            }
        }
    }
}

// Taps that join read nothing of what their lines held before: a tap line
// left by taps that played earlier sounds as one that never played. Two
// generators play the same moves, one after all 64 taps played, the other
// after one tap alone (whose first tap plays the same either way, in the
// modes whose first tap takes nothing from the later ones); once the first
// fade down is through, both give the same bits. The moves: all taps join,
// turn back within the fade (leaving before anything they took comes
// round), join again, and Length moves down and up while the lines still
// hold their old sound; the Length up reaches further back than any delay
// at the join.
TEST(YEarlyGenerator, JoiningTapsReadNothingTheirLinesHeldBefore) {
    YEarlyTaps taps;
    for (int32_t t = 0; t < YEarlyTaps::kCount; ++t) {
        for (int32_t c = 0; c < 2; ++c) {
            taps.time[c][t] = std::fmod(0.07 + 0.61 * t + 0.23 * c, 1.0) * 0.98 + 0.02;
            taps.level[c][t] = (t + c) % 3 == 0 ? -0.7 : 0.75;
        }
    }
    constexpr double kLong = 0.5;
    constexpr int32_t kTotal = 12000, kDown = 2000, kCompared = 2400;
    const std::vector<Signal> in = {Noise(kTotal, 31), Noise(kTotal, 32)};
    // From sample `at` on (rounded up to a block): Complexity and Length.
    struct Step {
        int32_t at;
        double complexity, length;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"join_back_rejoin_length_down_up",
         {{kDown, 1, kLong},
          {4000, 64, kLong},
          {4040, 1, kLong},
          {4400, 64, kLong},
          {4600, 64, 0.4},
          {5000, 64, kLong}}},
        {"join_short_then_length_up", {{kDown, 1, kLong}, {4000, 64, 0.2}, {4300, 64, kLong}, {6000, 20, kLong}}},
        {"partial_join_then_more", {{kDown, 1, kLong}, {4000, 7.5, 0.3}, {4100, 64, 0.45}, {4700, 3, kLong}}},
    };
    for (const YEarlyMode mode :
         {YEarlyMode::Diffuser, YEarlyMode::Room, YEarlyMode::Reverb1, YEarlyMode::Canyon, YEarlyMode::Ringer}) {
        for (const Case& k : cases) {
            for (const int32_t block : {1, 32, 1000}) {
                std::vector<Signal> out[2];
                for (int32_t played : {0, 1}) {
                    YEarlyGenerator g;
                    g.Prepare(2, kRate, kLong);
                    YEarlySettings s = Settings(mode, played ? 64 : 1);
                    s.length = kLong;
                    out[played].assign(2, Signal(kTotal));
                    size_t next = 0;
                    for (int32_t at = 0; at < kTotal; at += block) {
                        for (; next < k.steps.size() && k.steps[next].at <= at; ++next) {
                            s.complexity = k.steps[next].complexity;
                            s.length = k.steps[next].length;
                        }
                        const int32_t m = std::min(block, kTotal - at);
                        const float* ip[] = {in[0].data() + at, in[1].data() + at};
                        float* op[] = {out[played][0].data() + at, out[played][1].data() + at};
                        g.Process(s, taps, ip, op, 2, m);
                    }
                }
                for (int32_t ch = 0; ch < 2; ++ch) {
                    for (int32_t i = kCompared; i < kTotal; ++i) {
                        ASSERT_EQ(out[1][ch][i], out[0][ch][i]) << kModeNames[int(mode)] << ", " << k.name << ", block "
                                                                << block << ", channel " << ch << ", sample " << i;
                    }
                }
            }
        }
    }
}

// Hosts set up more than once before they play: the same set-up again keeps
// the lines, yet sounds as a fresh generator whatever ran before it.
TEST(YEarlyGenerator, TheSameSetUpAgainSoundsAsAFreshOne) {
    const YEarlyTaps taps = FourTaps();
    Signal x = Noise(700, 11), want(700), got(700);
    const float* in[] = {x.data()};
    for (int32_t m = 0; m < 7; ++m) {
        const YEarlySettings s = Settings(static_cast<YEarlyMode>(m));
        YEarlyGenerator fresh;
        fresh.Prepare(1, kRate, kLength);
        float* wantOut[] = {want.data()};
        fresh.Process(s, taps, in, wantOut, 1, 700);
        for (bool played : {false, true}) {
            YEarlyGenerator g;
            g.Prepare(1, kRate, kLength);
            float* out[] = {got.data()};
            // Lines left ringing, at lengths the mode set, then set up again.
            if (played) g.Process(s, taps, in, out, 1, 700);
            g.Prepare(1, kRate, kLength);
            g.Process(s, taps, in, out, 1, 700);
            ExpectSame(got, want, std::string(kModeNames[m]) + (played ? "_played" : "_unplayed"));
        }
    }
}

TEST(YEarlyGenerator, ProcessingAllocatesNothingOnceLinesAreSized) {
    const YEarlyTaps taps = FourTaps();
    YEarlyGenerator g;
    g.Prepare(2, kRate, kLength);
    Signal a = Noise(4096, 7), b = Noise(4096, 8), ya(4096), yb(4096);
    const float* in[] = {a.data(), b.data()};
    float* out[] = {ya.data(), yb.data()};
    lh::test::AllocationCounter counter;
    for (int32_t m = 0; m < 7; ++m) {
        YEarlySettings s = Settings(static_cast<YEarlyMode>(m), 64);
        for (double deform : {-1.0, 0.0, 1.0}) {
            s.deform = deform;
            g.Process(s, taps, in, out, 2, 4096);
        }
    }
    EXPECT_EQ(counter.Count(), 0);
}

}  // namespace

namespace {

// Complexity from a damaged state can reach 0: no taps, no stale reads.
TEST(YEarlyGenerator, NoTapsPassOrSilence) {
    const YEarlyTaps taps = FourTaps();
    const std::vector<Signal> in = {Noise(600, 9)};
    for (int32_t m = 0; m < 7; ++m) {
        const YEarlyMode mode = static_cast<YEarlyMode>(m);
        const Signal got = Render(Settings(mode, 0), taps, in, 600).out[0];
        const bool passes = mode == YEarlyMode::Diffuser || mode == YEarlyMode::Canyon;
        ExpectSame(got, passes ? in[0] : Signal(600, 0.0f), std::string(kModeNames[m]) + "_none");
    }
}

}  // namespace

namespace {

// A pool task that holds the pool's queue lock: a worker asks whether it
// is ready while holding that lock, and it answers only once let go.
class QueueLockHolder : public YTask {
public:
    bool IsReady() override {
        held_.store(true);
        while (!letGo_.load()) std::this_thread::yield();
        return false;
    }
    bool Held() const { return held_.load(); }
    void LetGo() { letGo_.store(true); }

private:
    std::atomic<bool> held_{false}, letGo_{false};
};

// The audio thread asks for longer lines and the tap lines while a worker
// holds the pool's queue lock: the request returns without waiting for the
// lock and allocates nothing, and the lines still arrive once it is free,
// with nobody but the generator's own relay waking the worker.
TEST(YEarlyGenerator, RequestingLinesNeverWaitsForThePoolsQueueLock) {
    GetSharedThreadPool().Start(-1);
    YEarlyGenerator g;
    g.Prepare(2, kRate, kLength, true, false);  // Direct: no tap lines
    ASSERT_FALSE(g.HasLines(static_cast<int32_t>(YEarlyMode::Room)));
    QueueLockHolder holder;
    GetSharedThreadPool().Add(&holder);
    while (!holder.Held()) std::this_thread::yield();

    std::atomic<bool> returned{false}, watchdogLetGo{false};
    std::thread watchdog([&] {
        // Only a request that waits for the lock is still out after this.
        if (!lh::test::WaitUntil([&] { return returned.load(); })) {
            watchdogLetGo.store(true);
            holder.LetGo();
        }
    });
    {
        lh::test::AllocationCounter counter;
        g.RequestLines(0.5, true);
        returned.store(true);
        EXPECT_EQ(counter.Count(), 0);
    }
    watchdog.join();
    EXPECT_FALSE(watchdogLetGo.load()) << "the request waited for the queue lock";
    holder.LetGo();

    for (const lh::test::Deadline deadline;
         !deadline.Passed() && !g.HasLines(static_cast<int32_t>(YEarlyMode::Room));) {
        g.SwapInLines();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(g.HasLines(static_cast<int32_t>(YEarlyMode::Room)));
    EXPECT_EQ(g.GetPreparedSpan(), static_cast<int32_t>(0.5 * kRate * YEarlyGenerator::kLengthHeadroom));
    GetSharedThreadPool().Cancel(&holder, 1000);
    g.FreeRetiredLines();
}

// Waits (for the tests' patience at most) until g has swapped in the tap
// lines its request asked for; true when they came.
bool AwaitTapLines(YEarlyGenerator& g) {
    for (const lh::test::Deadline deadline;
         !deadline.Passed() && !g.HasLines(static_cast<int32_t>(YEarlyMode::Room));) {
        g.SwapInLines();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    g.FreeRetiredLines();
    return g.HasLines(static_cast<int32_t>(YEarlyMode::Room));
}

// A generator, set up for Direct, whose request for the tap lines is in
// flight through the relay.
std::unique_ptr<YEarlyGenerator> RequestingGenerator() {
    auto g = std::make_unique<YEarlyGenerator>();
    g->Prepare(2, kRate, kLength, true, false);
    g->RequestLines(0.05, true);
    return g;
}

// The relay thread runs exactly while a generator lives: destroying one of
// two keeps it serving the other, the last one ends it, and a generator
// made after that starts a new one that serves it. Generators are destroyed
// with their wakes still in flight (on the heap, so a wake reaching a
// destroyed one is a use after free under the address sanitiser).
TEST(YEarlyGenerator, RelayRunsWhileAGeneratorLives) {
    GetSharedThreadPool().Start(-1);
    ASSERT_EQ(YEarlyGenerator::GetLiveRelayCount(), 0);
    for (int32_t round = 0; round < 3; ++round) {
        auto first = RequestingGenerator();
        EXPECT_EQ(YEarlyGenerator::GetLiveRelayCount(), 1);
        auto second = std::make_unique<YEarlyGenerator>();
        second->Prepare(2, kRate, kLength, true, false);
        first.reset();
        EXPECT_EQ(YEarlyGenerator::GetLiveRelayCount(), 1);
        second->RequestLines(0.05, true);
        EXPECT_TRUE(AwaitTapLines(*second)) << "round " << round;
        second.reset();
        EXPECT_EQ(YEarlyGenerator::GetLiveRelayCount(), 0) << "round " << round;
    }
}

// Two threads make and destroy generators with requests in flight, so the
// relay is stopped and started again and again while the other thread's
// generator comes or goes: never more than one relay runs, and none is
// left once both are done.
TEST(YEarlyGenerator, RelayFollowsGeneratorsMadeAndDestroyedOnTwoThreads) {
    GetSharedThreadPool().Start(-1);
    ASSERT_EQ(YEarlyGenerator::GetLiveRelayCount(), 0);
    std::atomic<int32_t> running{2}, mostRelays{0};
    auto churn = [&] {
        for (int32_t i = 0; i < 200; ++i) {
            auto g = RequestingGenerator();
            if (i % 4 == 0) g->RequestLines(0.09, true);  // a second wake, for longer lines
        }
        running.fetch_sub(1);
    };
    std::thread a(churn), b(churn);
    while (running.load() > 0) {
        const int32_t relays = YEarlyGenerator::GetLiveRelayCount();
        if (relays > mostRelays.load()) mostRelays.store(relays);
        std::this_thread::yield();
    }
    a.join();
    b.join();
    EXPECT_LE(mostRelays.load(), 1);
    EXPECT_EQ(YEarlyGenerator::GetLiveRelayCount(), 0);
}

}  // namespace

namespace {

// Lines a worker made longer carry on as lines set up that long from the
// start: every mode, also after a mode change emptied the lines, sounds bit
// for bit the same across the swap, and Direct (whose line always holds the
// longest Length) also while Length then rises. The tap modes' lines kept
// only their old span of history, which their taps reach past as it comes.
TEST(YEarlyGenerator, LongerLinesSwappedInSoundAsLinesSetUpThatLong) {
    GetSharedThreadPool().Start(-1);
    constexpr double kFullRate = 48000, kShort = 0.05, kLong = 0.6;
    constexpr int32_t kBlock = 700;
    YEarlyTaps taps = FourTaps();
    for (int32_t s = 0; s < 2; ++s)
        for (int32_t t = 4; t < 12; ++t) {
            taps.time[s][t] = (t + 0.3 * s) / 13.0;
            taps.level[s][t] = t % 3 == 0 ? -0.45 : 0.5;
        }
    const Signal a = Noise(kBlock, 21), b = Noise(kBlock, 22);
    const float* in[] = {a.data(), b.data()};
    for (int32_t first = 0; first < 7; ++first)
        for (int32_t m = 0; m < 7; ++m) {
            if (first != m && first != 0 && m != 0) continue;  // each mode, and each after Direct or before it
            const std::string name = std::string(kModeNames[first]) + " then " + kModeNames[m];
            YEarlyGenerator grown, roomy;
            grown.Prepare(2, kFullRate, kShort);
            roomy.Prepare(2, kFullRate, kLong);
            YEarlySettings s = Settings(static_cast<YEarlyMode>(first), 12);
            s.length = kShort;
            for (int32_t k = 0; k < 12; ++k) {
                if (k == 3) s.mode = m;
                if (k == 6) {
                    grown.RequestLines(kLong, true);
                    grown.WaitForLines();
                    grown.SwapInLines();
                    ASSERT_GE(grown.GetPreparedSpan(), int32_t(kLong * kFullRate)) << name;
                }
                if (k >= 9) s.length = kShort + (kLong - kShort) * (k - 8) / 3.0;
                Signal g0(kBlock), g1(kBlock), r0(kBlock), r1(kBlock);
                float* go[] = {g0.data(), g1.data()};
                float* ro[] = {r0.data(), r1.data()};
                EXPECT_EQ(grown.Process(s, taps, in, go, 2, kBlock), roomy.Process(s, taps, in, ro, 2, kBlock));
                if (k >= 9 && m != 0) continue;
                ASSERT_EQ(0, std::memcmp(g0.data(), r0.data(), sizeof(float) * kBlock)) << name << ", block " << k;
                ASSERT_EQ(0, std::memcmp(g1.data(), r1.data(), sizeof(float) * kBlock)) << name << ", block " << k;
            }
            grown.FreeRetiredLines();
        }
}

// Lines the worker makes (longer ones, the first tap lines, the lines of a
// slot switched on) reach the audio thread mapped: swapping them in and the
// blocks after it, which move the histories over and then grow the lines
// up to the new Length, take no page fault on the audio thread, also where
// the memory came untouched from the system.
TEST(YEarlyGenerator, LinesAWorkerMadeRunWithoutPageFaults) {
    // Sanitizers map shadow memory at first use of any address.
    if (!lh::test::CountsMalloc()) GTEST_SKIP() << "page faults are the sanitizer's";
    GetSharedThreadPool().Start(-1);
    constexpr double kFullRate = 48000;
    constexpr int32_t kBlock = 512;
    struct Case {
        const char* name;
        bool reserve, taps;  // the set-up's
        double from, to;     // Length set up, then asked for
        YEarlyMode mode;
    };
    const Case cases[] = {
        {"longer lines", true, true, 0.05, 0.8, YEarlyMode::Room},
        {"longer lines, combs", true, true, 0.1, 1.0, YEarlyMode::Reverb2},
        {"first tap lines", true, false, 0.3, 0.3, YEarlyMode::Canyon},
        {"first tap lines, longer", true, false, 0.05, 0.9, YEarlyMode::Ringer},
        {"slot switched on", false, true, 0.2, 0.6, YEarlyMode::Diffuser},
        {"slot switched on, direct", false, false, 0.2, 1.0, YEarlyMode::Direct},
    };
    YEarlyTaps taps;
    for (int32_t s = 0; s < 2; ++s)
        for (int32_t t = 0; t < YEarlyTaps::kCount; ++t) {
            taps.time[s][t] = (t + 1.0 + 0.5 * s) / (YEarlyTaps::kCount + 1.0);
            taps.level[s][t] = (t % 2 == 0 ? 0.6 : -0.4) / (1.0 + 0.1 * t);
        }
    const Signal a = Noise(kBlock, 11), b = Noise(kBlock, 12);
    Signal ya(kBlock), yb(kBlock);
    const float* in[] = {a.data(), b.data()};
    float* out[] = {ya.data(), yb.data()};
    for (const Case& c : cases) {
        YEarlySettings settings;
        settings.mode = static_cast<int32_t>(c.mode);
        settings.complexity = YEarlyTaps::kCount;
        settings.decay = -6;
        // Length sweeps from the set-up's to the asked one over the blocks.
        const auto run = [&](YEarlyGenerator& g, int32_t blocks) {
            for (int32_t i = 0; i < blocks; ++i) {
                settings.length = c.from + (c.to - c.from) * (i + 1) / blocks;
                g.Process(settings, taps, in, out, 2, kBlock);
            }
        };
        // A slot set up and playing a few blocks at its Length (memory the
        // set-up left to these blocks is theirs), then asking for lines.
        const auto request = [&](YEarlyGenerator& g) {
            g.Prepare(2, kFullRate, c.from, c.reserve, c.taps);
            settings.length = c.from;
            for (int32_t i = 0; i < 4; ++i) g.Process(settings, taps, in, out, 2, kBlock);
            g.RequestLines(c.to, YEarlyGenerator::NeedsTapLines(settings.mode));
            g.WaitForLines();
        };
        // The same road once first: code and stack of this thread are in
        // place.
        YEarlyGenerator warm;
        request(warm);
        warm.SwapInLines();
        run(warm, 8);
        const int64_t faults = lh::test::LeastPageFaults<YEarlyGenerator>([&](YEarlyGenerator& g) {
            request(g);
            const int64_t before = lh::test::ThreadPageFaults();
            g.SwapInLines();
            run(g, 8);
            const int64_t taken = lh::test::ThreadPageFaults() - before;
            EXPECT_TRUE(g.HasLines(settings.mode)) << c.name;
            return taken;
        });
        EXPECT_EQ(faults, 0) << c.name;
        warm.FreeRetiredLines();
    }
}

// A mode change empties the lines on the audio thread: only the ones the
// mode played wrote, and only their lengths, so lines reserved for a long
// Length but played short are not filled (megabytes) nor faulted in there.
TEST(YEarlyGenerator, AModeChangeTakesNoPageFaultOnLinesReservedLong) {
    if (!lh::test::CountsMalloc()) GTEST_SKIP() << "page faults are the sanitizer's";
    constexpr int32_t kBlock = 512;
    const Signal a = Noise(kBlock, 31), b = Noise(kBlock, 32);
    Signal ya(kBlock), yb(kBlock);
    const float* in[] = {a.data(), b.data()};
    float* out[] = {ya.data(), yb.data()};
    YEarlyTaps taps;
    for (int32_t s = 0; s < 2; ++s)
        for (int32_t t = 0; t < YEarlyTaps::kCount; ++t) {
            taps.time[s][t] = (t + 1.0) / (YEarlyTaps::kCount + 1.0);
            taps.level[s][t] = 0.5;
        }
    for (double reserved : {0.3, 1.0}) {
        const int64_t faults = lh::test::LeastPageFaults<YEarlyGenerator>([&](YEarlyGenerator& g) {
            g.Prepare(2, 48000, reserved);
            YEarlySettings s = Settings(YEarlyMode::Direct, YEarlyTaps::kCount);
            s.length = 0.05;
            const auto play = [&](YEarlyMode mode) {
                s.mode = static_cast<int32_t>(mode);
                for (int32_t i = 0; i < 3; ++i) g.Process(s, taps, in, out, 2, kBlock);
            };
            // Each mode once first: the lines it plays are written.
            play(YEarlyMode::Direct);
            play(YEarlyMode::Room);
            const int64_t before = lh::test::ThreadPageFaults();
            for (YEarlyMode mode : {YEarlyMode::Direct, YEarlyMode::Reverb1, YEarlyMode::Canyon, YEarlyMode::Direct})
                play(mode);
            return lh::test::ThreadPageFaults() - before;
        });
        EXPECT_EQ(faults, 0) << "lines reserved for " << reserved << " s";
    }
}

}  // namespace
