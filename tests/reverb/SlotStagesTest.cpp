#include "reverb/YReverbSlotStages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/filters/YBiquadDesign.h"
#include "platform/CpuLevel.h"
#include "simd/kernels/KernelTable.h"
#include "tests/support/AllocationCounter.h"

using namespace lh::reverb;

namespace {

using Signal = std::vector<float>;

Signal Ramp(int32_t n, float start = 1.0f) {
    Signal v(n);
    for (int32_t i = 0; i < n; ++i) v[i] = start + i;
    return v;
}

TEST(SlotStages, TenSlotPhasesFromOneSeed) {
    // Early slots 0-3, then late slots 0-5, from the same seed every time.
    const double expected[10] = {0.41715546637241624, 0.3166988173771414,  0.9845555366446627, 0.7046463044138267,
                                 0.5610427161587968,  0.16536541845774405, 0.9312872267168218, 0.9891911023271249,
                                 0.5803856336466003,  0.9496149872312357};
    for (int32_t round = 0; round < 2; ++round) {
        uint64_t seed = kSlotPhaseSeed;
        for (int32_t i = 0; i < 10; ++i) {
            YReverbSlotStages state;
            PrepareSlotStages(state, seed, 2, 48000);
            EXPECT_DOUBLE_EQ(state.LfoPhase, expected[i]) << i;
        }
    }
}

TEST(SlotStages, ModulationRingSizes) {
    const struct {
        double rate;
        int32_t unit, size;
    } cases[] = {{44100, 220, 512}, {48000, 240, 512}, {96000, 480, 1024},
                 {0, 0, 8},         {150, 0, 8},       {384000, 1920, 4096}};
    for (const auto& c : cases) {
        EXPECT_EQ(ModulationUnit(c.rate), c.unit) << c.rate;
        EXPECT_EQ(ModulationRingSize(c.unit), c.size) << c.rate;
        uint64_t seed = kSlotPhaseSeed;
        YReverbSlotStages state;
        PrepareSlotStages(state, seed, 3, c.rate);
        ASSERT_EQ(state.modulationLines.GetCount(), 3);
        EXPECT_EQ(state.modulationLines[2].size, c.size);
        EXPECT_EQ(state.modulationLines[2].base, c.size - 3);
    }
}

TEST(SlotStages, InputMixAndCrossFeed) {
    const Signal w0 = {1, 0}, w1 = {0, 1}, p0 = {10, 10}, p1 = {20, 20};
    const float* wet[] = {w0.data(), w1.data()};
    const float* prev[] = {p0.data(), p1.data()};
    const struct {
        double a, b;
        bool mixed;
        float d0, d1;  // dest of both channels at sample 0
    } cases[] = {
        {0, 0, false, 0, 0},  {0, 1, true, 0.5f, 0.5f},
        {0, 2, true, 0, 1},   {1, 0, true, 0.70710677f * 10 + 0.70710677f, 0.70710677f * 20},
        {2, 0, true, 10, 20},
    };
    for (const auto& c : cases) {
        Signal d0(2, -1), d1(2, -1);
        float* dest[] = {d0.data(), d1.data()};
        EXPECT_EQ(MixSlotInput(c.a, c.b, wet, prev, dest, 2, 2), c.mixed) << c.a << " " << c.b;
        if (!c.mixed) continue;
        EXPECT_NEAR(d0[0], c.d0, 1e-6) << c.a << " " << c.b;
        EXPECT_NEAR(d1[0], c.d1, 1e-6) << c.a << " " << c.b;
    }
    // One channel: no cross-feed, so Cross alone mixes nothing.
    Signal d(2);
    float* dest[] = {d.data()};
    EXPECT_FALSE(MixSlotInput(0, 1, wet, prev, dest, 1, 2));
    EXPECT_TRUE(MixSlotInput(2, 1, wet, prev, dest, 1, 2));
    EXPECT_EQ(d[0], 10);
}

// The mix runs in vector lanes with a per-sample tail: every processor
// level gives the bits of the baseline's, for lengths that end inside a
// lane group of each build and a channel count that leaves one channel to
// the per-sample mix.
TEST(SlotStages, InputMixGivesTheSameBitsAtEveryLevel) {
    const auto mix = [](int32_t level, int32_t channels, int32_t count) {
        EXPECT_EQ(ForceKernelLevelForTesting(level), level);
        std::vector<Signal> w(channels), p(channels), d(channels, Signal(count, -1));
        std::vector<const float*> wet, prev;
        std::vector<float*> dest;
        for (int32_t c = 0; c < channels; ++c) {
            w[c] = Ramp(count, 0.3f + c), p[c] = Ramp(count, -7.1f * (c + 1));
            for (int32_t i = 0; i < count; ++i) w[c][i] = std::sin(w[c][i]), p[c][i] = 0.77f * std::cos(p[c][i]);
            wet.push_back(w[c].data()), prev.push_back(p[c].data()), dest.push_back(d[c].data());
        }
        EXPECT_TRUE(MixSlotInput(0.9, 0.35, wet.data(), prev.data(), dest.data(), channels, count));
        return d;
    };
    for (int32_t channels : {2, 3})
        for (int32_t count : {1, 7, 16, 37, 149, 512}) {
            const std::vector<Signal> baseline = mix(kCpuLevelSse42, channels, count);
            for (int32_t level : {kCpuLevelAvx2, kCpuLevelAvx512}) {
                if (level > DetectedCpuLevel()) continue;
                const std::vector<Signal> wide = mix(level, channels, count);
                for (int32_t c = 0; c < channels; ++c)
                    EXPECT_EQ(std::memcmp(wide[c].data(), baseline[c].data(), sizeof(float) * count), 0)
                        << channels << " channels, " << count << " samples, level " << level << ", channel " << c;
            }
        }
    ForceKernelLevelForTesting(-1);
}

TEST(SlotStages, ModulatedDelayFollowsTheOscillator) {
    uint64_t seed = kSlotPhaseSeed;
    YReverbSlotStages state;
    PrepareSlotStages(state, seed, 1, 48000);
    const double phase = state.LfoPhase;
    Signal x = Ramp(2000), y(2000);
    std::vector<double> lfo(2000);
    const float* in[] = {x.data()};
    float* out[] = {y.data()};
    double depth = -1;
    EXPECT_FALSE(ModulateSlotInput(state, 0, 1, 48000, in, out, lfo.data(), 1, 2000, &depth));
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(state.LfoPhase, phase);

    // Rate 0 holds the phase: a ramp comes out late by 3 + D (1 - sin(phase)),
    // exactly, since the cubic passes straight lines through. Emptied lines
    // take the depth at once (from no modulation it would glide up).
    ClearSlotStages(state);
    ASSERT_TRUE(ModulateSlotInput(state, 1, 0, 48000, in, out, lfo.data(), 1, 2000, &depth));
    EXPECT_EQ(depth, 240);
    const double delay = 3 + 240 * (1 - std::sin(phase));
    for (int32_t i = 600; i < 2000; i += 97) EXPECT_NEAR(y[i], x[i] - delay, 1e-3) << i;
    EXPECT_EQ(state.LfoPhase, phase);

    // A rate advances the phase by the block and wraps it at 2 pi.
    ModulateSlotInput(state, 1, 48, 48000, in, out, lfo.data(), 1, 2000, &depth);
    EXPECT_NEAR(state.LfoPhase, std::fmod(phase + 2000 * 48 * 6.283185307179586 / 48000, 6.283185307179586), 1e-9);
}

// Pushes a ramp through a predelay in blocks; returns the output.
Signal Delayed(YReverbSlotStages& state, const std::vector<double>& seconds, int32_t block) {
    Signal all;
    float next = 1;
    for (double s : seconds) {
        Signal x = Ramp(block, next);
        next += block;
        float* ch[] = {x.data()};
        DelaySlotOutput(state, s, 48000, ch, 1, block);
        all.insert(all.end(), x.begin(), x.end());
    }
    return all;
}

// A depth change moves the modulated delay's read point; a step there is a
// click. With the phase held (rate 0) a ramp comes out late by exactly the
// delay, so the delay can be read sample by sample.
TEST(SlotStages, ModulationDepthChangesGlideTheDelay) {
    struct Case {
        double from, to;
        int32_t block;
    };
    const Case cases[] = {{0.25, 0.75, 32}, {0.25, 0.75, 4096}, {0.75, 0.25, 512}, {1.0, 0.0, 64},
                          {0.1, 1.0, 256},  {0.0, 0.5, 64},     {0.0, 1.0, 4096}};
    for (const Case& c : cases) {
        uint64_t seed = kSlotPhaseSeed;
        YReverbSlotStages state;
        PrepareSlotStages(state, seed, 1, 48000);
        const double phase = state.LfoPhase;
        const int32_t n = 48000;
        Signal x = Ramp(n), y(n);
        std::vector<double> lfo(size_t(c.block));
        const auto run = [&](double depth, int32_t start, int32_t end) {
            for (int32_t i = start; i < end; i += c.block) {
                const int32_t m = std::min(c.block, end - i);
                const float* in[] = {x.data() + i};
                float* out[] = {y.data() + i};
                if (!ModulateSlotInput(state, depth, 0, 48000, in, out, lfo.data(), 1, m, nullptr))
                    std::memcpy(out[0], in[0], sizeof(float) * size_t(m));
            }
        };
        run(c.from, 0, 8192);
        run(c.to, 8192, n);
        const auto delay = [&](int32_t i) { return double(x[size_t(i)]) - double(y[size_t(i)]); };
        const auto at = [&](double depth) { return depth > 0 ? 3 + 240 * depth * (1 - std::sin(phase)) : 0.0; };
        EXPECT_NEAR(delay(8191), at(c.from), 1e-2) << c.from << " to " << c.to << " at " << c.block;
        EXPECT_NEAR(delay(n - 1), at(c.to), 1e-2) << c.from << " to " << c.to << " at " << c.block;
        // From no modulation and back to it the line's three samples of base
        // delay fade in and out against the straight input; the depth glides
        // from zero over what the line heard.
        double steepest = 0;
        for (int32_t i = 8192; i < n; ++i) steepest = std::max(steepest, std::fabs(delay(i) - delay(i - 1)));
        EXPECT_LE(steepest, 2 * kModulationDepthGlide + 1e-2) << c.from << " to " << c.to << " at " << c.block;
    }
}

TEST(SlotStages, PredelayGlidesToALongerDelayOverItsLength) {
    uint64_t seed = kSlotPhaseSeed;
    YReverbSlotStages state;
    PrepareSlotStages(state, seed, 1, 48000);
    std::vector<double> seconds(10, 0.01);
    seconds.resize(30, 0.02);
    const Signal y = Delayed(state, seconds, 480);
    // Sample n is input n + 1 of the ramp: delayed by d it reads n + 1 - d.
    EXPECT_EQ(y[4799], 4800 - 480);
    EXPECT_EQ(state.outputDelays[0].GetDelay(), 960);
    for (int32_t n : {4800 + 960 + 10, 14000}) EXPECT_NEAR(y[n], n + 1 - 960, 1e-3) << n;
    // Half-way through the glide the delay is half-way too.
    EXPECT_NEAR(y[4800 + 480], 4800 + 480 + 1 - 720, 1.0);
}

// A glide's read speed that steps puts a corner into the output, heard as a
// click: the speed eases in and out. Through a ramp the output's step from
// one sample to the next is the read speed. The cases: one change longer,
// one shorter, and a value moving block by block as automation moves it
// (every block aims the glide anew).
TEST(SlotStages, PredelayEasesItsReadSpeedInAndOut) {
    struct Case {
        const char* what;
        std::vector<double> seconds;  // one a block
        int32_t block;
    };
    std::vector<double> rising(40, 0.001), risingSmall(200, 0.001);
    for (int32_t k = 0; k < 16; ++k) rising[size_t(10 + k)] = 0.001 + 0.079 * std::pow((k + 1) / 16.0, 2.0);
    for (size_t k = 26; k < rising.size(); ++k) rising[k] = 0.08;
    for (int32_t k = 0; k < 120; ++k) risingSmall[size_t(40 + k)] = 0.001 + 0.02 * (k + 1) / 120.0;
    for (size_t k = 160; k < risingSmall.size(); ++k) risingSmall[k] = 0.021;
    std::vector<double> longer(10, 0.01), shorter(10, 0.02);
    longer.resize(30, 0.02);
    shorter.resize(30, 0.002);
    const Case cases[] = {{"longer", longer, 480},
                          {"shorter", shorter, 512},
                          {"moving every block", rising, 512},
                          {"moving every short block", risingSmall, 128}};
    for (const Case& c : cases) {
        uint64_t seed = kSlotPhaseSeed;
        YReverbSlotStages state;
        PrepareSlotStages(state, seed, 1, 48000);
        const Signal y = Delayed(state, c.seconds, c.block);
        double deviation = 0, corner = 0;
        for (size_t n = size_t(10 * c.block) + 2; n < y.size(); ++n) {
            const double speed = double(y[n]) - double(y[n - 1]);
            deviation = std::max(deviation, std::fabs(speed - 1.0));
            corner = std::max(corner, std::fabs(speed - (double(y[n - 1]) - double(y[n - 2]))));
        }
        EXPECT_GT(deviation, 0.1) << c.what;
        EXPECT_LE(corner, deviation / 16 + 1e-2) << c.what << ": speed steps by " << corner << " of " << deviation;
        EXPECT_FALSE(state.outputDelays[0].IsGliding()) << c.what;
    }
}

// However a glide is aimed (longer or shorter, at delays below and above
// twice the ease, aimed anew at any point of its eases or its middle), it
// lasts exactly the new delay's samples and ends on it: through a ramp the
// output is then the input that many samples late.
TEST(SlotStages, PredelayGlideArrivesOnItsDelayAfterExactlyThatManySamples) {
    struct Case {
        int32_t first, second, aimAfter, third;  // aimAfter < 0: no second aim
    };
    std::vector<Case> cases = {{100, 3000, -1, 0},      {3000, 100, -1, 0},      {600, 5, -1, 0},
                               {5, 700, -1, 0},         {1000, 4000, 10, 300},   {1000, 4000, 200, 6},
                               {4000, 1000, 999, 1200}, {4000, 1000, 900, 9000}, {50, 2000, 1999, 10},
                               {2000, 50, 25, 2000}};
    for (int32_t d = 3; d <= 2 * YGlideDelay::kEaseSamples + 3; d += 7) {
        cases.push_back({d, 2 * d + 1, -1, 0});
        cases.push_back({2 * d + 1, d, -1, 0});
        cases.push_back({400, d, d / 2, 400 + d});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " to " << c.second << ", then after " << c.aimAfter << " to "
                                        << c.third);
        YGlideDelay line;
        line.Reserve(16384);
        ASSERT_TRUE(line.SetDelay(c.first));
        float next = 1.0f;
        const auto run = [&](int32_t n) {
            Signal x(static_cast<size_t>(n));
            for (float& v : x) v = next++;
            line.Process(x.data(), n);
            return x;
        };
        run(c.first + 10);
        ASSERT_TRUE(line.SetDelay(c.second));
        int32_t last = c.second;
        if (c.aimAfter >= 0) {
            run(c.aimAfter);
            ASSERT_TRUE(line.IsGliding());
            ASSERT_TRUE(line.SetDelay(c.third));
            last = c.third;
        }
        run(last - 1);
        EXPECT_TRUE(line.IsGliding());
        run(1);
        EXPECT_FALSE(line.IsGliding());
        const float start = next;
        const Signal y = run(64);
        for (int32_t i = 0; i < 64; ++i) ASSERT_EQ(y[size_t(i)], start + float(i) - float(last)) << "at " << i;
    }
}

TEST(SlotStages, ShortPredelayJumpsHoldingTheLastSample) {
    YGlideDelay d;
    ASSERT_TRUE(d.SetDelay(2));
    Signal x = Ramp(10);
    d.Process(x.data(), 10);
    ASSERT_TRUE(d.SetDelay(100));
    EXPECT_FALSE(d.IsGliding());
    Signal z(100, 0.0f);
    d.Process(z.data(), 100);
    for (float v : z) EXPECT_EQ(v, 10.0f);
}

// A predelay switched off fades to the straight signal over 10 ms, then
// passes it; switched on again it fades from the straight signal to the
// emptied line's silence: the old line content never returns.
TEST(SlotStages, PredelayBackFromZeroStartsClean) {
    uint64_t seed = kSlotPhaseSeed;
    YReverbSlotStages state;
    PrepareSlotStages(state, seed, 1, 48000);
    Delayed(state, {0.01, 0.01}, 480);
    Signal passed = Delayed(state, {0.0, 0.0}, 480);
    EXPECT_EQ(passed[480], 481);  // undelayed once faded
    Signal y(480, 1.0f);
    float* ch[] = {y.data()};
    DelaySlotOutput(state, 0.01, 48000, ch, 1, 480);
    for (float v : y) ASSERT_LE(std::fabs(v), 1.0f);
    EXPECT_EQ(y[479], 0.0f);
}

TEST(SlotStages, PredelayChangesAllocateNothing) {
    uint64_t seed = kSlotPhaseSeed;
    YReverbSlotStages state;
    PrepareSlotStages(state, seed, 2, 48000);
    Signal a(512), b(512);
    float* ch[] = {a.data(), b.data()};
    lh::test::AllocationCounter counter;
    for (double s : {0.001, 0.5, 0.0, 1.0, 0.0001, 0.3})
        for (int32_t k = 0; k < 4; ++k) DelaySlotOutput(state, s, 48000, ch, 2, 512);
    EXPECT_EQ(counter.Count(), 0);
}

TEST(SlotStages, FilterGlidesWithADesignEvery32Samples) {
    uint64_t seed = kSlotPhaseSeed;
    YReverbSlotStages state;
    PrepareSlotStages(state, seed, 1, 48000);
    Signal warm(64, 0.5f), x(128), y;
    for (int32_t i = 0; i < 128; ++i) x[i] = std::sin(i * 0.3f);
    float* ch[] = {warm.data()};
    FilterSlot(state, true, 3.0, 0.7071067811865476, 48000, ch, 1, 64);
    y = x;
    float* yc[] = {y.data()};
    FilterSlot(state, true, std::log10(2000.0), 0.7071067811865476, 48000, yc, 1, 128);

    // The same by hand: warm at 1000 Hz, then four pieces at the glide's steps.
    BiquadState memory;
    YBiquad section;
    Signal w(64, 0.5f), r = x;
    section.Design(lh::dsp::kLowPass, 0, 1000, 48000, 0.7071067811865476);
    BiquadRunFloat(&section, &memory, w.data(), w.data(), 64);
    const double hz[] = {1000, 1189.2071150027211, 1414.213562373095, 1681.7928305074292};
    for (int32_t k = 0; k < 4; ++k) {
        section.Design(lh::dsp::kLowPass, 0, hz[k], 48000, 0.7071067811865476);
        BiquadRunFloat(&section, &memory, r.data() + 32 * k, r.data() + 32 * k, 32);
    }
    for (int32_t i = 0; i < 128; ++i) EXPECT_NEAR(y[i], r[i], 1e-5) << i;
}

TEST(SlotStages, FilterCutOffIsCappedBelowNyquist) {
    uint64_t seed = kSlotPhaseSeed;
    YReverbSlotStages state, reference;
    PrepareSlotStages(state, seed, 1, 32000);
    PrepareSlotStages(reference, seed, 1, 32000);
    Signal x(256), y(256);
    for (int32_t i = 0; i < 256; ++i) x[i] = y[i] = (i % 7) - 3.0f;
    float* a[] = {x.data()};
    float* b[] = {y.data()};
    FilterSlot(state, true, 4.301029995663981, 0.7071067811865476, 32000, a, 1, 256);
    FilterSlot(reference, true, std::log10(15968.0), 0.7071067811865476, 32000, b, 1, 256);
    for (int32_t i = 0; i < 256; ++i) EXPECT_NEAR(x[i], y[i], 1e-4) << i;
}

// Both filters through one call give, to the bit, the high-pass and then
// the low-pass run alone, at every kernel level: steady values (the
// channels side by side), either one gliding, one of them off, one to three
// channels, blocks too short for the four-sample steps, over several blocks
// so the histories carry on.
TEST(SlotStages, BothFiltersInOnePassGiveTheBitsOfEachInTurn) {
    struct Case {
        int32_t channels, block;
        bool highOn, lowOn;
        double highFrom, lowFrom;  // log10 Hz of the first block; later blocks steady at 2.2 / 3.7
    };
    const Case cases[] = {
        {2, 512, true, true, 2.2, 3.7}, {1, 77, true, true, 2.2, 3.7},  {3, 130, true, true, 2.2, 3.7},
        {2, 5, true, true, 2.2, 3.7},   {2, 512, true, true, 2.5, 3.7}, {2, 512, true, true, 2.2, 3.4},
        {2, 64, false, true, 2.2, 3.7}, {2, 64, true, false, 2.2, 3.7}, {3, 130, true, true, 2.5, 3.4},
    };
    for (int32_t level : {kCpuLevelSse42, kCpuLevelAvx2, kCpuLevelAvx512}) {
        if (ForceKernelLevelForTesting(level) != level) continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << "level " << level << ", " << c.channels << " channels, block " << c.block << ", on "
                         << c.highOn << c.lowOn << ", from " << c.highFrom << "/" << c.lowFrom);
            uint64_t seed = kSlotPhaseSeed, seedAgain = kSlotPhaseSeed;
            YReverbSlotStages both, apart;
            PrepareSlotStages(both, seed, c.channels, 48000);
            PrepareSlotStages(apart, seedAgain, c.channels, 48000);
            std::vector<Signal> x(c.channels), y(c.channels);
            for (int32_t ch = 0; ch < c.channels; ++ch) {
                x[ch].resize(4 * c.block);
                for (int32_t i = 0; i < 4 * c.block; ++i) x[ch][i] = std::sin(i * (0.3f + 0.1f * ch)) + 0.01f * (i % 5);
                y[ch] = x[ch];
            }
            for (int32_t k = 0; k < 4; ++k) {
                const double high = k == 0 ? c.highFrom : 2.2, low = k == 0 ? c.lowFrom : 3.7;
                std::vector<float*> a, b;
                for (int32_t ch = 0; ch < c.channels; ++ch) {
                    a.push_back(x[ch].data() + k * c.block);
                    b.push_back(y[ch].data() + k * c.block);
                }
                FilterSlotPasses(both, {c.highOn, high, 0.7}, {c.lowOn, low, 0.9}, 48000, a.data(), c.channels,
                                 c.block);
                if (c.highOn) FilterSlot(apart, false, high, 0.7, 48000, b.data(), c.channels, c.block);
                if (c.lowOn) FilterSlot(apart, true, low, 0.9, 48000, b.data(), c.channels, c.block);
            }
            for (int32_t ch = 0; ch < c.channels; ++ch)
                for (int32_t i = 0; i < 4 * c.block; ++i)
                    ASSERT_EQ(std::memcmp(&x[ch][i], &y[ch][i], sizeof(float)), 0) << "channel " << ch << ", " << i;
        }
    }
    ForceKernelLevelForTesting(-1);
}

}  // namespace
