/*
 * Tests the crossover that splits a signal into frequency bands, runs one child on each band and
 * adds up the results, both in its plain form and in its linear-phase FIR form. A fixture parses
 * the parameters, adds scaling children and binds the states, after which the tests read the
 * settled values or run signals through it. Unit children let the sum be compared with the input;
 * changing a child's gain shows what a single band contributes. Further tests cover latency,
 * reset, rebinding, joint channels, allocation and networks parsed from text.
 */
#include "dsp/reverbnet/YReverbCrossover.h"

#include "dsp/reverbnet/YReverbNetwork.h"
#include "tests/dsp/multiband/CrossoverTestSupport.h"
#include "tests/dsp/reverbnet/ReverbFamilyHarness.h"
#include "tests/dsp/reverbnet/ReverbRender.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using reverb_test::Harness;
using reverb_test::ScaleSpy;

// A crossover of the given form with `children` pass-through children,
// parsed from `parameters` (none when empty), bound at `rate`.
struct Fixture {
    // Declared ahead of the harness that is built on it, so the harness is destroyed first.
    std::unique_ptr<YReverbCrossover> xo;
    // Kept so that tests can change a band's gain after the bind and read how many samples its
    // child has seen.
    std::vector<ScaleSpy*> spies;
    std::unique_ptr<Harness> harness;
    std::vector<YReverbEngineState> states;

    // Parameters and children come before the bind, because the number of bands decides how many
    // crossover points are needed.
    Fixture(bool linearPhase, const char* parameters, int32_t children, double rate = 48000, int32_t channels = 1) {
        xo.reset(linearPhase ? new YReverbCrossoverLP : new YReverbCrossover);
        // An empty string skips the parser and leaves the defaults in place.
        if (*parameters != '\0') xo->ParseParameters(YString::FromCString(parameters));
        for (int32_t i = 0; i < children; ++i) {
            spies.push_back(new ScaleSpy(1.0f));
            xo->AddChild(spies.back());
        }
        harness = std::make_unique<Harness>(*xo, channels);
        YReverbBuildRecord record;
        record.SampleRate = rate;
        for (int32_t c = 0; c < channels; ++c) states.push_back(reverb_test::MakeState({}, {}, {}, 0, record));
        harness->BindAll(states);
    }
    std::vector<float> Run(const std::vector<float>& x, int32_t piece, bool inPlace = false) {
        std::vector<int32_t> pieces;
        // The last piece takes what is left: 5000 samples in pieces of 333 make fifteen full ones
        // and one of 5.
        for (size_t done = 0; done < x.size(); done += piece)
            pieces.push_back(static_cast<int32_t>(std::min<size_t>(piece, x.size() - done)));
        return harness->Run(0, x, pieces, inPlace);
    }
};

// n must be at least 1, as the first sample is set unconditionally.
std::vector<float> Impulse(size_t n) {
    std::vector<float> x(n, 0.0f);
    x[0] = 1;
    return x;
}

TEST(YReverbCrossover, MissingFrequenciesSpreadLogarithmicallyToTwentyKilohertz) {
    struct Case {
        bool linearPhase;
        const char* parameters;
        int32_t children;
        std::vector<double> expected;
    };
    // N bands need N - 1 points. Missing ones are spaced by equal ratios from the last given
    // point, or from 20 Hz if none is given, towards 20 kHz: four bands step by 1000^(1/4) = 5.62
    // from 20 to 112.468, and after a given 500 a single missing point is sqrt(500 * 20000) =
    // 3162.28.
    const Case cases[] = {
        {false, "", 2, {632.456}},
        {false, "24", 3, {200, 2000}},
        {false, "24", 4, {112.468, 632.456, 3556.56}},
        {false, "24;500", 3, {500, 3162.28}},
        {false, "24;;1000", 3, {20, 1000}},           // an empty field reads as 0
        {false, "24;5;50000;7", 4, {20, 20000, 20}},  // clamped, taken in the order given
        {false, "24;300;3000;9000", 2, {300}},        // the points beyond the bands wait
        {true, "24;512", 2, {632.456}},               // the second field is the FIR size
        {true, "24;512;500", 3, {500, 3162.28}},
        {false, "24;nan;-inf", 3, {20, 20}},  // no number reads as 0
    };
    for (const Case& c : cases) {
        Fixture f(c.linearPhase, c.parameters, c.children);
        // The tolerance is relative, so low and high points are held equally tightly.
        for (size_t j = 0; j < c.expected.size(); ++j)
            EXPECT_NEAR(f.xo->Frequencies[j], c.expected[j], 1e-5 * c.expected[j]) << c.parameters << " " << j;
    }
}

TEST(YReverbCrossover, SlopeAndFirSizeAreReadAndHeldInRange) {
    struct Case {
        bool linearPhase;
        const char* parameters;
        int32_t slope, firSize;
    };
    // The slope is held to 6..120, or from 12 upwards in the linear-phase form, and the FIR size
    // to 64..8192. A field that is empty or not a number reads as 0 and so lands on the lower
    // limit, while a FIR field left out altogether keeps 512.
    const Case cases[] = {
        {false, "6", 6, 512},         {false, "3", 6, 512},      {false, "-40", 6, 512},
        {false, "x;100", 6, 512},     {false, "500", 120, 512},  {false, "23", 23, 512},
        {true, "6", 12, 512},         {true, "48;384", 48, 384}, {true, "24;10", 24, 64},
        {true, "24;99999", 24, 8192}, {true, "24;;700", 24, 64}, {true, "200;1024", 120, 1024},
    };
    for (const Case& c : cases) {
        Fixture f(c.linearPhase, c.parameters, 0);
        EXPECT_EQ(f.xo->Slope, c.slope) << c.parameters;
        EXPECT_EQ(f.xo->FirSize, c.firSize) << c.parameters;
    }
    // A slope between two settings takes the lower one: 23 selects 12 and 119 selects 96. Slope
    // itself keeps the value as given.
    const int32_t settings[][2] = {{6, kSlope6A},  {11, kSlope6A}, {12, kSlope12},  {23, kSlope12},  {24, kSlope24},
                                   {47, kSlope24}, {48, kSlope48}, {119, kSlope96}, {120, kSlope120}};
    for (const auto& s : settings) EXPECT_EQ(YReverbCrossover::SlopeSetting(s[0]), s[1]) << s[0];
}

TEST(YReverbCrossover, FirstOrderBandsOfPassThroughChildrenGiveTheInputBack) {
    const std::vector<float> x = reverb_test::ImpulseAndNoise(5000, 4);
    // 11 still selects the first-order setting. With 8 bands its three points are completed by
    // four spread ones; with 2 bands just the 100 Hz point is used.
    for (const char* parameters : {"6", "11;100;1000;5000"}) {
        for (int32_t bands : {2, 3, 8}) {
            for (bool inPlace : {false, true}) {
                Fixture f(false, parameters, bands);
                reverb_test::ExpectSameSignal(f.Run(x, 333, inPlace), x, 1e-6,
                                              std::string("cross(") + parameters + ") bands " + std::to_string(bands));
            }
        }
    }
}

TEST(YReverbCrossover, SteepBandsOfPassThroughChildrenSumFlat) {
    // Unlike the first-order bands, these are judged by the magnitude of their sum and not sample
    // by sample. 300 is held to 120.
    for (const char* parameters : {"24", "48;250", "72", "96;100;400", "120", "300"}) {
        for (int32_t bands : {2, 5, 8}) {
            Fixture f(false, parameters, bands);
            const std::vector<float> y = f.Run(Impulse(1 << 15), 1000);
            EXPECT_LT(lh::test::FlatnessDb(std::vector<double>(y.begin(), y.end()), 48000), 0.01)
                << parameters << " bands " << bands;
        }
    }
}

TEST(YReverbCrossover, SecondOrderSlopesInvertTheOddBands) {
    // A child that silences its band shows what the others give: with band
    // 1 alone left, the low end (in band 0) is gone and the middle comes
    // out inverted.
    Fixture f(false, "12;300;3000", 3);
    // The children read their gain while processing, so changing it after the bind takes effect.
    f.spies[0]->gain_ = 0;
    f.spies[2]->gain_ = 0;
    std::vector<float> tone(20000);
    // 950 Hz lies close to sqrt(300 * 3000) = 949, the middle of band 1 on a logarithmic scale.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(std::sin(2 * M_PI * 950 * i / 48000));
    const std::vector<float> y = f.Run(tone, 512);
    double correlation = 0;
    // Skips the first 10000 samples, where the filters are still settling. A negative sum of
    // products means that the band comes out inverted.
    for (size_t i = 10000; i < tone.size(); ++i) correlation += y[i] * tone[i];
    EXPECT_LT(correlation, 0.0);
    EXPECT_EQ(f.xo->GetDelayLength(0), 0);
}

TEST(YReverbCrossover, OnlyTheFirstThirtyTwoChildrenTakeABand) {
    Fixture f(false, "24", 34);
    f.Run(Impulse(300), 300);
    // Children 32 and 33 are added like the rest but never see a sample.
    for (int32_t i = 0; i < 34; ++i) EXPECT_EQ(f.spies[i]->seen[0], i < 32 ? 300 : 0) << i;
}

// With fewer than two bands there is nothing to split: no filter runs, the result is exact, and
// even the linear-phase form reports no latency.
TEST(YReverbCrossover, OneChildProcessesAloneAndNoChildCopies) {
    const std::vector<float> x = reverb_test::ImpulseAndNoise(700, 8);
    for (bool linearPhase : {false, true}) {
        Fixture none(linearPhase, "24", 0);
        EXPECT_EQ(none.Run(x, 700), x);
        EXPECT_EQ(none.xo->GetDelayLength(0), 0);
        Fixture one(linearPhase, "24", 1);
        one.spies[0]->gain_ = 0.5f;
        std::vector<float> half(x);
        for (float& v : half) v *= 0.5f;
        EXPECT_EQ(one.Run(x, 700), half);
        EXPECT_EQ(one.xo->GetDelayLength(0), 0);
    }
}

TEST(YReverbCrossoverLP, LatencyFollowsTheFirSizeAtTheRate) {
    struct Case {
        double rate;
        const char* parameters;
        int32_t latency;
    };
    // Each latency is 1.5 times a power of two: 512 gives 768, while 384 gives 1.5 * 256 = 384.
    // Doubling the rate to 96 kHz doubles it to 1536 samples, which is the same 16 ms.
    const Case cases[] = {
        {48000, "24;512", 768}, {44100, "24;512", 768}, {96000, "24;512", 1536},
        {48000, "24;384", 384}, {22050, "24;64", 48},   {384000, "120;8192", 98304},
    };
    for (const Case& c : cases) {
        Fixture f(true, c.parameters, 2, c.rate);
        EXPECT_EQ(f.xo->GetDelayLength(0), c.latency) << c.rate << " " << c.parameters;
    }
}

TEST(YReverbCrossoverLP, AnImpulseComesOutAtTheLatencyWhateverTheCallSize) {
    for (int32_t bands : {2, 4}) {
        std::vector<float> first;
        // The call size must not show in the output, not even in the last bit: the first size sets
        // the reference and the others are compared with it exactly.
        for (int32_t call : {1, 100, 4096}) {
            Fixture f(true, "24;512", bands);
            const int32_t latency = f.xo->GetDelayLength(0);
            const std::vector<float> y = f.Run(Impulse(8192), call);
            const auto peak =
                std::max_element(y.begin(), y.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
            EXPECT_EQ(peak - y.begin(), latency) << "bands " << bands << " call " << call;
            // The 512 taps reach 256 samples to either side of the peak, so with a latency of 768
            // the first 512 samples are exactly zero.
            for (int32_t i = 0; i < latency - 256; ++i) ASSERT_EQ(y[i], 0.0f) << i;
            if (first.empty())
                first = y;
            else
                EXPECT_EQ(y, first) << "bands " << bands << " call " << call;
            // 512 taps hold the low point of two bands (632 Hz) well; lower
            // points need longer FIRs.
            if (bands == 2) {
                EXPECT_LT(lh::test::FlatnessDb(std::vector<double>(y.begin(), y.end()), 48000), 0.05);
            }
        }
    }
}

TEST(YReverbCrossoverLP, ResetStartsAgainFromSilenceWithoutAllocating) {
    Fixture f(true, "24;512", 3);
    const std::vector<float> x = reverb_test::ImpulseAndNoise(3000, 5);
    const std::vector<float> fresh = f.Run(x, 512);
    // Allocated before the counter starts, so that the buffer is not counted.
    std::vector<float> again(x.size());
    {
        lh::test::AllocationCounter counter;
        // No bind follows, so Reset has to clear the signal memory and keep the filters. The
        // pieces of 500 differ from the 512 used before, and the output must still be identical.
        f.xo->Reset();
        for (size_t at = 0; at < x.size(); at += 500) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(500, x.size() - at));
            f.xo->ProcessChannel(0, x.data() + at, again.data() + at, n);
        }
        EXPECT_EQ(counter.Count(), 0);
    }
    EXPECT_EQ(again, fresh);
}

TEST(YReverbCrossoverLP, ARebindKeepsTheBandsRunningUnlessTheFirChanges) {
    const std::vector<float> x = reverb_test::ImpulseAndNoise(4000, 6);
    for (bool linearPhase : {false, true}) {
        Fixture steady(linearPhase, "48;256;300;3000", 3), rebound(linearPhase, "48;256;300;3000", 3);
        const std::vector<float> whole = steady.Run(x, 500);
        std::vector<float> first(x.begin(), x.begin() + 2000), second(x.begin() + 2000, x.end());
        std::vector<float> y = rebound.Run(first, 500);
        // Binding again with unchanged settings in mid-signal must not disturb the filter memory,
        // or the second half would differ from the unbroken run.
        rebound.harness->BindAll(rebound.states);
        const std::vector<float> rest = rebound.Run(second, 500);
        y.insert(y.end(), rest.begin(), rest.end());
        EXPECT_EQ(y, whole) << linearPhase;
    }
    // Another rate: a longer FIR, and the running states start again at
    // the new latency.
    Fixture f(true, "24;512", 2);
    // Fills the filters with noise first. If any of it survived the change of rate, the peak could
    // fall somewhere other than at the impulse's own delay.
    f.Run(reverb_test::ImpulseAndNoise(3000, 7), 1000);
    f.states[0].Record.SampleRate = 96000;
    f.harness->BindAll(f.states);
    EXPECT_EQ(f.xo->GetDelayLength(0), 1536);
    const std::vector<float> y = f.Run(Impulse(4000), 1000);
    const auto peak =
        std::max_element(y.begin(), y.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(peak - y.begin(), 1536);
}

TEST(YReverbCrossover, JointPathGivesWhatTheChannelsGiveOneByOne) {
    for (bool linearPhase : {false, true}) {
        Fixture one(linearPhase, "48;256;400;4000", 3, 48000, 2);
        Fixture joint(linearPhase, "48;256;400;4000", 3, 48000, 2);
        joint.xo->JointChannels = true;
        const std::vector<std::vector<float>> x = {reverb_test::ImpulseAndNoise(2500, 1),
                                                   reverb_test::ImpulseAndNoise(2500, 2)};
        const auto y = joint.harness->RunJoint(x, {1000, 1000, 500}, true);
        // Both channels pass through the same crossover one after the other, so this also shows
        // that each keeps its own filter memory.
        for (int32_t c = 0; c < 2; ++c)
            EXPECT_EQ(y[c], one.harness->Run(c, x[c], {1000, 1000, 500})) << linearPhase << " " << c;
    }
}

TEST(YReverbCrossover, BoundCrossoversProcessWithoutAllocatingAtEveryRate) {
    for (double rate : {22050.0, 44100.0, 96000.0, 384000.0}) {
        for (bool linearPhase : {false, true}) {
            // In the plain form 1024 is the first crossover point, and the other six spread up to
            // about 13.1 kHz, above half the 22050 Hz rate. In the linear-phase form it is the FIR
            // size.
            for (const char* parameters : {"6", "12", "120;1024"}) {
                Fixture f(linearPhase, parameters, 8, rate, 2);
                EXPECT_EQ(reverb_test::AllocationsWhileProcessing(*f.xo, 2, 3), 0)
                    << rate << " " << linearPhase << " " << parameters;
                // Squaring 1e30 would overflow a float, but filtering and adding up eight bands
                // must stay finite.
                std::vector<float> loud(1024, 1e30f);
                std::vector<float> y = f.Run(loud, 1024);
                for (float v : y) ASSERT_TRUE(std::isfinite(v)) << rate << " " << parameters;
            }
        }
    }
}

TEST(YReverbCrossover, NetworksParseBothFormsAndRepeatAcrossSplits) {
    // Includes fields that are empty, negative or, like 1e999, too large for a double, as well as
    // a crossover with a single child inside a parallel group of two.
    for (const char* algorithm :
         {"cross[c;a]", "crossover(12)[a;l(-3);a]", "crosslp(48;256)[c;a]", "crossoverlp(24;128;500)[a;a;d(0.1)]",
          "p[cross(6)[a;a];crosslp[a]]", "cross(120;1e999;;-3)[a;a;a;a]", "crosslp(-1;-1;-1)[a;c]"}) {
        SCOPED_TRACE(algorithm);
        const Channels x = ReverbTestSignal(2, 6000, 9);
        YReverbNetwork whole, split;
        BuildReverbNetwork(whole, algorithm, ReverbTestRecord(2));
        // Built from an equal record, so both networks get the same draws and can differ just in
        // how the signal is split.
        BuildReverbNetwork(split, algorithm, ReverbTestRecord(2));
        const Channels reference = RenderReverb(whole, x, {}, false);
        const Channels pieces = RenderReverb(split, x, RandomSplits(4, 32, 4096), true);
        for (int32_t c = 0; c < 2; ++c) reverb_test::ExpectSameSignal(pieces[c], reference[c], 1e-5, algorithm);
    }
}

}  // namespace
