/*
 * Checks reverb networks built from short algorithm texts, on two or three channels. One list of
 * texts feeds three tests: output against a per-channel model, output under different ways of
 * cutting the input, and allocations while processing. A separate table drives the fourth test,
 * which looks only at the state left by the build and renders nothing. The render tests compare
 * samples exactly, without a tolerance, so a change in the order of float operations can fail
 * them.
 */
#include "dsp/reverbnet/YReverbAllpass.h"
#include "dsp/reverbnet/YReverbComb.h"
#include "dsp/reverbnet/YReverbContainers.h"
#include "dsp/reverbnet/YReverbDelay.h"
#include "dsp/reverbnet/YReverbLevel.h"
#include "dsp/reverbnet/YReverbNetwork.h"
#include "dsp/reverbnet/YReverbSerialTapFB.h"
#include "dsp/reverbnet/YReverbVibrato.h"
#include "tests/dsp/reverbnet/ReverbModels.h"
#include "tests/dsp/reverbnet/ReverbRender.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Every family of this network, alone and nested, with drawn and given
// parameters; children on every path of the nested forms.
const char* const kAlgorithms[] = {
    "c",
    "cb(0.6;3)",
    "x(0)",
    "xb(-0.5;0.02)",
    "cn[a;l(-3)]",
    "cnb(0.8)[d(0.2);a]",
    "cni[a(0.5;1);a;l(-1)]",
    "xni[l(-6)]",
    "xn",
    "xnb[c]",
    "stfb[a;d(0.1);a]",
    "stfb(c)[a;c]",
    "stfb(0.5;20;0.7)[a;a;a;a]",
    "stfb[a]",
    "a",
    "a(-0.7;2)",
    "an[c;a]",
    "l(-6)",
    "l(in)",
    "lc(-0.5)",
    "v",
    "v(3;5)",
    "d(1)",
    "d",
    "d(0.001)",
    "b(0.3)[c;a]",
    "b(1)[c]",
    "st[c;a]",
    "stw(2;1)[c;a;a]",
    "p[c;a;a]",
    "pw(c)[c;a]",
    "p(c)[d(0.1);d(0.3)]",
    "4c;3a",
    "p[cn[a;a];stfb[a;a];x]",
};

// Samples per channel in the two render tests; the allocation test sizes its own buffers.
constexpr int32_t kLength = 9000;

// Returns an empty string when the samples agree, so that a failed expectation prints where they
// part. The loop runs over the length of a and indexes b unchecked, so b must be at least as long.
std::string FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        // NaN differs from itself, so two NaNs at the same index are let through explicitly. 0.0
        // and -0.0 also count as equal here.
        if (a[i] != b[i] && !(std::isnan(a[i]) && std::isnan(b[i]))) {
            return "first difference at sample " + std::to_string(i) + ": " + std::to_string(a[i]) + " vs " +
                   std::to_string(b[i]);
        }
    }
    return "";
}

TEST(ReverbFamilies, EqualTheirNaiveModelsInEveryChannel) {
    for (const char* algorithm : kAlgorithms) {
        SCOPED_TRACE(algorithm);
        YReverbNetwork network;
        BuildReverbNetwork(network, algorithm, ReverbTestRecord(2));
        const Channels x = ReverbTestSignal(2, kLength, 5);
        std::vector<std::unique_ptr<ReverbModel>> models;
        // The model receives only the built tree and a channel, so the build has to come first:
        // drawn parameters exist only after it.
        for (int32_t c = 0; c < 2; ++c) models.push_back(ReverbModelOf(network.GetRoot(), c));
        const Channels y = RenderReverb(network, x, RandomSplits(3, 64, 700), false);
        for (int32_t c = 0; c < 2; ++c) {
            // The model takes the channel's input in one run while the network got it in pieces,
            // so a dependence on piece borders shows up here too.
            const std::vector<float> expected = RunReverbModel(*models[c], x[c]);
            EXPECT_EQ(FirstDifference(y[c], expected), "") << "channel " << c;
        }
    }
}

TEST(ReverbFamilies, SplitsInPlaceAndRepeatsGiveTheSameBits) {
    for (const char* algorithm : kAlgorithms) {
        SCOPED_TRACE(algorithm);
        const Channels x = ReverbTestSignal(2, kLength, 9);
        // Rendering changes a network's state, so each render gets its own network, built from an
        // equal record.
        YReverbNetwork whole, split, inPlace, again;
        for (YReverbNetwork* n : {&whole, &split, &inPlace, &again}) {
            BuildReverbNetwork(*n, algorithm, ReverbTestRecord(2));
        }
        const Channels reference = RenderReverb(whole, x, {}, false);
        const Channels splitOut = RenderReverb(split, x, RandomSplits(11, 32, 4096), false);
        const Channels inPlaceOut = RenderReverb(inPlace, x, RandomSplits(12, 32, 4096), true);
        // The same call as the reference on another network: a difference here comes from the
        // build or the starting state, not from the splits.
        const Channels againOut = RenderReverb(again, x, {}, false);
        for (int32_t c = 0; c < 2; ++c) {
            EXPECT_EQ(FirstDifference(splitOut[c], reference[c]), "") << "split, channel " << c;
            EXPECT_EQ(FirstDifference(inPlaceOut[c], reference[c]), "") << "in place, channel " << c;
            EXPECT_EQ(FirstDifference(againOut[c], reference[c]), "") << "repeat, channel " << c;
        }
    }
}

TEST(ReverbFamilies, ProcessWithoutAllocatingAtAnyBlockSize) {
    for (const char* algorithm : kAlgorithms) {
        SCOPED_TRACE(algorithm);
        YReverbNetwork network;
        BuildReverbNetwork(network, algorithm, ReverbTestRecord(2));
        std::vector<float> l(8192, 0.25f), r(8192, -0.25f);
        float* io[2] = {l.data(), r.data()};
        // Created after the build and the buffers, so that what they allocate stays out of the
        // count.
        lh::test::AllocationCounter counter;
        // The largest block equals the buffer size of 8192; a larger one needs larger buffers.
        // Input and output are the same arrays, so each call processes what the previous one left.
        for (int32_t n : {1, 31, 1024, 1500, 8192}) network.Process(io, io, n);
        EXPECT_EQ(counter.Count(), 0);
    }
}

// Generator steps each family takes per channel in Bind, for a table of
// trees: after Bind every cursor equals its Setup count and Random equals
// an independent generator stepped that many times.
struct DrawCase {
    const char* algorithm;
    // Differs from the other channels where something is drawn on channel 0 alone: "b[c]" has the
    // comb's 2 plus 1 for the decision, 3 in all, against 2 elsewhere.
    int32_t stepsChannel0;
    int32_t stepsOtherChannels;
    // Input coefficients Setup counts that Bind never takes (kept as the
    // families define them: the count still moves every later draw).
    int32_t inputsNotTaken = 0;
};

// Counts add up over a tree: "cn[c;a]" is 2 for the outer comb, 2 for the inner and 0 for the
// allpass. A comb's 2 steps pick the signs of its feedback and output gain, so they remain when
// the gain is given, as in "cb(0.5)".
const DrawCase kDrawCases[] = {
    {"c", 2, 2},
    {"cb(0.5)", 2, 2},
    {"x(0;4)", 2, 2},
    {"xb", 2, 2},
    {"cn[c;a]", 4, 4},
    {"stfb[a;a;a]", 5, 5},          // the comb's 2, then one per child without a tap
    {"stfb(c)[a;a]", 2, 2},         // taps from the coefficients
    {"stfb(0.5;20)[a;a;a]", 3, 3},  // two taps given
    {"a;an[a]", 0, 0},
    {"l(in);lc(0.3);l(out)", 0, 0},
    {"v", 1, 1},
    {"v(2;3)", 0, 0},
    {"d;d(5)", 0, 0},
    {"b[c]", 3, 2},  // channel 0 draws the decision after its children
    {"st[c];p[a]", 2, 2},
    {"stw[a;a;a]", 3, 3},
    {"pw(1)[a;a]", 1, 1},
    {"pw(c)[a;a]", 0, 0},
    // The crossovers draw nothing of their own: only their children's.
    {"cross[c;a;a]", 2, 2},
    {"crosslp(24;256;300)[c;c]", 4, 4},
    {"f;f(100;HighPass)", 0, 0},
    {"fl;fh", 0, 0},
    {"fl(2;3);fh(1)", 3, 3},  // drawn whether the damping is on or off
    {"fa", 2, 2, 3},
    {"fa(1000)", 1, 1, 3},
    {"fam", 3, 3, 3},
    {"fam(1;0;2;500)", 1, 1, 3},
    {"swap;mono;lrtoms;mstolr", 0, 0},
    {"widening", 1, 1},
    {"widening(2)", 0, 0},
    {"tremolo", 2, 2},
    {"tremolo(0.5)", 1, 1},
    {"tremolo(0.5;3)", 0, 0},
    {"autopan", 2, 0},
    {"freqshift", 1, 1},
    {"freqshift(100;20)", 0, 0},
    {"sat", 1, 0},
    {"sat(0.5)", 0, 0},
    {"mul[fa;widening]", 3, 3, 3},
    {"transient;noise", 0, 0},
    {"convonoise", 1, 1},
    {"pitch", 1, 1},
    {"pitch(512;3;2)", 0, 0},
    {"spectral", 0, 0},
};

TEST(ReverbFamilies, BindTakesWhatSetupCountedAndStepsTheGeneratorAsDocumented) {
    for (const DrawCase& d : kDrawCases) {
        SCOPED_TRACE(d.algorithm);
        // Three channels, so that the count for the other channels is checked on more than one.
        YReverbBuildRecord record = ReverbTestRecord(3);
        YReverbNetwork network;
        BuildReverbNetwork(network, d.algorithm, record);
        for (int32_t c = 0; c < 3; ++c) {
            const YReverbEngineState& state = network.GetState(c);
            EXPECT_EQ(state.DelayCursor, state.Counts.DelayCount) << c;
            // For "fa" the cursor stops 3 short of the count, and adding inputsNotTaken closes
            // that gap.
            EXPECT_EQ(state.InputCursor + d.inputsNotTaken, state.Counts.InputCoefficientCount) << c;
            EXPECT_EQ(state.OutputCursor, state.Counts.OutputCoefficientCount) << c;
            // The start state differs per channel through 1024 * c: 0, 1024 and 2048. The XOR is
            // done in 32 bits and then widened, so the upper bits start at zero.
            uint64_t independent = (static_cast<uint32_t>(1024 * c) ^ static_cast<uint32_t>(record.Seed) ^ 0xaaaaaaau);
            const int32_t steps = c == 0 ? d.stepsChannel0 : d.stepsOtherChannels;
            // The 48-bit linear congruential step known from java.util.Random. The product may
            // wrap at 64 bits, which leaves the low 48 bits kept by the mask correct.
            for (int32_t i = 0; i < steps; ++i) independent = (independent * 25214903917ull + 11) & ((1ull << 48) - 1);
            // Comparing the whole state catches one draw too many or too few, but not draws taken
            // in another order.
            EXPECT_EQ(network.GetState(c).Random, independent) << "channel " << c;
        }
    }
}

}  // namespace
