// The feedback families (four-line networks, rings, N-line networks,
// circular rings) inside whole networks, as the late slot runs them: block
// splits, in-place buffers, repeats, allocation, the draw contract, and the
// decay time that the engine's Length promises.
#include "core/errors/YException.h"
#include "dsp/reverbnet/YReverbNetwork.h"
#include "dsp/reverbnet/YReverbParser.h"
#include "platform/CpuLevel.h"
#include "platform/FloatingPoint.h"
#include "simd/kernels/KernelTable.h"
#include "tests/dsp/reverbnet/ReverbFamilyHarness.h"
#include "tests/core/strings/YStringTestSupport.h"
#include "tests/dsp/reverbnet/ReverbRender.h"
#include "tests/support/AllocationCounter.h"
#include "tools/measures/Measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <string>

namespace {

// Holds whole feedback networks to exact results. The tests build a YReverbNetwork from an
// algorithm text and a SlotRecord, then render it in different ways and compare the samples, count
// what it allocates, or look into its per-channel state. Two tests ask the parsed processor tree
// for its costs and check that Build refuses texts above the caps, and the last suite measures the
// decay of an impulse response. A network keeps its tail between calls, so the comparisons build a
// new one for each render. The forced kernel level outlives a network and has to be undone by the
// test that sets it.
const char* const kAlgorithms[] = {
    "reverb",          "reverbd",       "reverbp[a;l(-3)]", "rpd[c]",        "fdn4",
    "fdn4d",           "xfdn4",         "xfdn4d",           "fdn",           "xfdn(16)",
    "fdn(3)[a;v;c]",   "cc[s;s;s;s]",   "xc[a;a;d(2);a]",   "ca[a;a;a;a;a]", "reverbp[cc[s;s]]",
    "4cc[a;a];fdn(2)", "p[reverb;fdn]",
};

// The slot's own ranges: delays from 5 % to 50 % of the prime range.
YReverbBuildRecord SlotRecord(int32_t channels, int32_t complexity, double length, bool damped) {
    // Fields not set below, among them Seed and SampleRate, keep what ReverbTestRecord gives them.
    YReverbBuildRecord r = ReverbTestRecord(channels);
    r.Complexity = complexity;
    r.Length = length;
    r.DelayMin = 0.05;
    r.DelayMax = 0.5;
    r.Size = 0.5;
    // With damped false the switches stay as ReverbTestRecord left them; nothing here turns them
    // off. The decay test builds on that undamped record.
    if (damped) {
        r.DampLowEnabled = r.DampHighEnabled = true;
        r.DampLowFrequency = 250, r.DampLowQ = 0.7, r.DampLowGain = -2;
        r.DampHighFrequency = 6000, r.DampHighQ = 0.7, r.DampHighGain = -4;
        r.DampHighSparse = 2;
    }
    return r;
}

// Sizes come from a, so b needs at least as many channels and samples. Values are compared as
// floats, which means that a NaN on either side gives false, even against the same NaN.
bool SameBits(const Channels& a, const Channels& b) {
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            if (a[c][i] != b[c][i]) return false;
    return true;
}

TEST(ReverbFeedbackNetworks, SplitsInPlaceAndRepeatsGiveTheSameBits) {
    // Set before the first build and kept to the end of the test, so that the four renders of a
    // text share one floating-point mode.
    lh::platform::ScopedDenormalsOff denormals;
    for (const char* algorithm : kAlgorithms) {
        SCOPED_TRACE(algorithm);
        const YReverbBuildRecord record = SlotRecord(2, 3, 1.2, true);
        const Channels x = ReverbTestSignal(2, 12000, 3);
        YReverbNetwork whole, split, inPlace, again;
        // All four get the same text and record, so a difference in their output can only come
        // from how they are rendered. Each is rendered once, because a second render would start
        // on the tail of the first.
        for (YReverbNetwork* n : {&whole, &split, &inPlace, &again}) BuildReverbNetwork(*n, algorithm, record);
        const Channels reference = RenderReverb(whole, x, {}, false);
        EXPECT_TRUE(SameBits(RenderReverb(split, x, RandomSplits(5, 40, 4096), false), reference)) << "split";
        EXPECT_TRUE(SameBits(RenderReverb(inPlace, x, RandomSplits(6, 40, 4096), true), reference)) << "in place";
        EXPECT_TRUE(SameBits(RenderReverb(again, x, {}, false), reference)) << "repeat";
        // Silent networks would pass the three comparisons above, as zeros equal zeros. The sum
        // over the second channel rules that out.
        double energy = 0;
        for (float v : reference[1]) energy += double(v) * v;
        EXPECT_GT(energy, 0) << "the network sounds";
    }
}

TEST(ReverbFeedbackNetworks, GiveTheSameBitsWhicheverKernelBuildsAreBound) {
    // The shelves, the N-line mixing and the circular stages run on the
    // kernels' baseline builds: the wide ones fuse multiply-adds, and a
    // preset must render the same on every machine.
    lh::platform::ScopedDenormalsOff denormals;
    const Channels x = ReverbTestSignal(2, 6000, 4);
    // The level is forced before the network exists, so that building and rendering both run under
    // it. A new network for each call keeps one level's tail out of the next.
    const auto render = [&](const char* algorithm, int32_t level) {
        ForceKernelLevelForTesting(level);
        YReverbNetwork network;
        BuildReverbNetwork(network, algorithm, SlotRecord(2, 4, 1, true));
        return RenderReverb(network, x, RandomSplits(3, 16, 2000), false);
    };
    for (const char* algorithm : {"reverb", "rpd[a]", "fdn(16)", "xfdn", "cc[a;a;a;a]", "ca[s;s]"}) {
        const Channels baseline = render(algorithm, kCpuLevelSse42);
        for (int32_t level : {kCpuLevelAvx2, kCpuLevelAvx512}) {
            // Code for a level that the processor lacks would stop on an illegal instruction. On a
            // machine with neither wide level, the test renders the baseline and compares nothing.
            if (level > DetectedCpuLevel()) continue;
            EXPECT_TRUE(SameBits(render(algorithm, level), baseline)) << algorithm << " level " << level;
        }
    }
    // The forced level would otherwise stay for the tests that follow. The checks above are
    // EXPECTs, which do not leave the test, so this line is reached after a mismatch too.
    ForceKernelLevelForTesting(-1);
}

TEST(ReverbFeedbackNetworks, ProcessWithoutAllocatingAtAnyBlockSize) {
    lh::platform::ScopedDenormalsOff denormals;
    for (const char* algorithm : kAlgorithms) {
        SCOPED_TRACE(algorithm);
        YReverbNetwork network;
        BuildReverbNetwork(network, algorithm, SlotRecord(2, 4, 2, true));
        // Sized for the longest block below, 8192 samples, and allocated before the counter
        // starts.
        std::vector<float> l(8192, 0.25f), r(8192, -0.25f);
        float* io[2] = {l.data(), r.data()};
        // Counting starts after the build, which may allocate; only the Process calls fall under
        // it.
        lh::test::AllocationCounter counter;
        // One network takes all lengths in turn, in place, so a change from a short block to a
        // long one must not allocate either.
        for (int32_t n : {1, 31, 1024, 1500, 8192}) network.Process(io, io, n);
        EXPECT_EQ(counter.Count(), 0);
    }
}

TEST(ReverbFeedbackNetworks, BindTakesWhatSetupCountedAndDrawsOnlyTheMatrices) {
    struct Case {
        const char* algorithm;
        int32_t networkLines;  // lines of the one N-line network, 0 for none
    } const cases[] = {
        {"reverb", 0}, {"reverbd", 0}, {"rp[a;a]", 0},  {"fdn4;xfdn4d", 0}, {"cc[a;a;a;a]", 0},
        {"fdn", 5},    {"xfdn(1)", 1}, {"fdn(64)", 64}, {"ca[s;s]", 0},     {"fdn(0)", 1},
    };
    // "fdn" names no line count and takes the record's Complexity, 5, while "fdn(0)" is held at
    // one line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.algorithm);
        const YReverbBuildRecord record = SlotRecord(3, 5, 1, false);
        YReverbNetwork network;
        BuildReverbNetwork(network, c.algorithm, record);
        for (int32_t ch = 0; ch < 3; ++ch) {
            const YReverbEngineState& state = network.GetState(ch);
            // Setup counts what each channel will need and binding advances the cursors as it
            // hands the memory out. Equality shows that binding took exactly the counted amount: a
            // cursor past its count would mean use beyond the reserved memory, one short of it a
            // miscount.
            EXPECT_EQ(state.DelayCursor, state.Counts.DelayCount) << ch;
            EXPECT_EQ(state.InputCursor, state.Counts.InputCoefficientCount) << ch;
            EXPECT_EQ(state.OutputCursor, state.Counts.OutputCoefficientCount) << ch;
            // The generator's start value for a channel. With Seed 0, channel 2 would give 2048 ^
            // 0xaaaaaaaa = 0xaaaaa2aa.
            uint64_t expected = static_cast<uint32_t>(1024 * ch) ^ static_cast<uint32_t>(record.Seed) ^ 0xaaaaaaau;
            // The matrices are drawn on channel 0 alone; the other channels must still hold their
            // start value, as must channel 0 when the text has no N-line network.
            if (ch == 0 && c.networkLines > 0) expected = reverb_test::AfterNetworkMatrices(expected, c.networkLines);
            EXPECT_EQ(state.Random, expected) << "channel " << ch;
        }
    }
}

TEST(ReverbFeedbackNetworks, RingUnitsAndNetworkLinesCountAgainstTheProcessorCap) {
    // 1 + U for a ring, 1 + N for a network, 1 for a four-line network.
    struct Case {
        const char* algorithm;
        int32_t complexity;
        int64_t units;
    } const cases[] = {{"reverb", 8, 9}, {"rp[a;a]", 3, 6}, {"fdn", 16, 17},  {"fdn(256)", 1, 257},
                       {"fdn4", 99, 1},  {"r", 0, 2},       {"cc[a;a]", 5, 3}};
    for (const Case& c : cases) {
        // The count follows the record's Complexity, not the 4 given to the parser: "fdn" with
        // Complexity 16 has 17 units. "fdn4" stays at 1 even with 99, and "r" with 0 counts as
        // complexity one, which makes 2.
        std::unique_ptr<YReverbProcessor> root(ParseReverbAlgorithm(YString::FromCString(c.algorithm), 4));
        YReverbBuildRecord record;
        record.Complexity = c.complexity;
        EXPECT_EQ(root->GetUnitCount(record), c.units) << c.algorithm;
    }
    // 17 networks of 256 lines, or a ring of 5000 units, are refused before anything is drawn.
    for (const auto& [algorithm, complexity] : {std::pair{"17fdn(256)", 4}, std::pair{"reverb", 5000}}) {
        // The networks of the first text alone come to 17 x 257 = 4369 units, the ring of the
        // second to 5001.
        YReverbNetwork network;
        network.SetAlgorithm(YString::FromCString(algorithm), complexity);
        YReverbBuildRecord record = SlotRecord(1, complexity, 1, false);
        EXPECT_THROW(network.Build(record), YException) << algorithm;
    }
}

TEST(ReverbFeedbackNetworks, MatrixWeightsOfAllNetworksAreCapped) {
    // One network of the largest size passes; a second one of any size, or
    // many middle-sized ones that pass the processor cap, are refused.
    struct Case {
        const char* algorithm;
        // The sum of N x N over the N-line networks: 16 of 64 lines give 16 x 4096 = 65536,
        // exactly the cap and still accepted, while 256 lines and 2 lines give 65536 + 4 = 65540.
        // Networks in parallel branches add up too, 40000 + 10000 = 50000. Rings and four-line
        // networks cost nothing.
        int64_t cost;
        bool accepted;
    } const cases[] = {{"fdn(256)", 65536, true},         {"16fdn(64)", 65536, true},
                       {"fdn(256);fdn(2)", 65540, false}, {"15fdn(256)", 983040, false},
                       {"reverb;fdn4", 0, true},          {"p[fdn(200);fdn(100)]", 50000, true}};
    for (const Case& c : cases) {
        std::unique_ptr<YReverbProcessor> root(ParseReverbAlgorithm(YString::FromCString(c.algorithm), 4));
        YReverbBuildRecord record = SlotRecord(1, 4, 1, false);
        EXPECT_EQ(root->GetMatrixCost(record), c.cost) << c.algorithm;
        YReverbNetwork network;
        network.SetAlgorithm(YString::FromCString(c.algorithm), 4);
        if (c.accepted) {
            EXPECT_NO_THROW(network.Build(record)) << c.algorithm;
        } else {
            // Caught by hand because the message matters: a refusal by another limit would throw
            // as well, but with a different text. ADD_FAILURE covers a build that goes through.
            try {
                network.Build(record);
                ADD_FAILURE() << c.algorithm << " was built";
            } catch (const YException& e) {
                EXPECT_EQ(lh::test::Narrow(e.Message()),
                          "Algorithm with more than 65536 feedback matrix weights cannot be accepted.");
            }
        }
    }
}

// With the dampening off, a network's energy falls 60 dB in Length: every
// line's gain is exp(length x ln(0.001) / (rate x Length)) and the mixing is
// orthogonal. The T30 of the impulse response must be within 5 % of Length.
struct DecayCase {
    const char* algorithm;
    double length;
};

class ReverbDecayTime : public testing::TestWithParam<DecayCase> {};

TEST_P(ReverbDecayTime, T30IsWithinFivePercentOfLength) {
    lh::platform::ScopedDenormalsOff denormals;
    const DecayCase c = GetParam();
    const YReverbBuildRecord record = SlotRecord(1, 8, c.length, false);
    YReverbNetwork network;
    BuildReverbNetwork(network, c.algorithm, record);
    // Rendered until the response is about 80 dB down, past the fitted range.
    const int32_t n = static_cast<int32_t>(record.SampleRate * (1.35 * c.length + 0.3));
    // A single 1 at sample 0. The length grows with the decay: Length 2 gives 1.35 x 2 + 0.3 = 3
    // s, and the fixed 0.3 s leaves room for the first echoes when Length is short.
    Channels impulse(1, std::vector<float>(size_t(n), 0.0f));
    impulse[0][0] = 1.0f;
    const Channels response = RenderReverb(network, impulse, {4096}, true);
    const lh::measures::DecayFit t30 = lh::measures::ReverbTimeT30(response[0], record.SampleRate);
    // Without a valid fit the seconds mean nothing, so the test stops before it compares them.
    ASSERT_TRUE(t30.valid);
    // The tolerance is relative: 0.025 s at Length 0.5, 1 s at Length 20.
    EXPECT_NEAR(t30.seconds, c.length, 0.05 * c.length) << c.algorithm << " Length " << c.length;
    RecordProperty("t30", std::to_string(t30.seconds));
}

// Test names may hold only letters, digits and underscores and must differ within the suite, hence
// the length in whole tenths: 0.5 becomes "reverb_5_tenths". A text with brackets, or two lengths
// that agree in their tenths, would break this.
std::string DecayName(const testing::TestParamInfo<DecayCase>& info) {
    std::string length = std::to_string(static_cast<int>(info.param.length * 10));
    return std::string(info.param.algorithm) + "_" + length + "_tenths";
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReverbDecayTime,
                         testing::Values(DecayCase{"reverb", 0.5}, DecayCase{"reverb", 1}, DecayCase{"reverb", 2},
                                         DecayCase{"reverb", 5}, DecayCase{"reverb", 10}, DecayCase{"reverb", 20},
                                         DecayCase{"fdn", 0.5}, DecayCase{"fdn", 1}, DecayCase{"fdn", 2},
                                         DecayCase{"fdn", 5}, DecayCase{"fdn", 10}, DecayCase{"fdn", 20}),
                         DecayName);

}  // namespace
