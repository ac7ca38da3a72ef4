/*
 * Checks the engine builder against numbers worked out separately here, then the network's binding
 * on top of it. A ReverbCountingProcessor asks for a chosen number of draws, BuildReverbEngine
 * fills a state with them, and the tests compare the delays, coefficients and generator seed with
 * a small model of the rules. Later tests cover when a build reports a change, how a channel leans
 * on the one before it, and which limits throw. Most of them start from Unscaled and change only
 * the settings they are about.
 */
#include "dsp/reverbnet/YReverbBuilder.h"

#include "core/errors/YException.h"
#include "dsp/reverbnet/YReverbNetwork.h"
#include "dsp/reverbnet/YReverbPrimes.h"
#include "tests/dsp/reverbnet/ReverbCountingProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// An independent drand48 for the reference numbers.
struct Lcg {
    // Holds 48 bits, seeded directly with the value given: no shift or fixed low bits are added as
    // srand48 would do.
    uint64_t x;
    uint32_t Next() {
        // The product may wrap at 64 bits without harm, because 2^48 divides 2^64 and the
        // remainder stays the same.
        x = (x * 0x5DEECE66Dull + 0xB) % (1ull << 48);
        return static_cast<uint32_t>(x >> 16);
    }
    double Uniform() {
        const uint32_t u = Next();
        // The largest draw would give exactly 1.0, so it is turned into 0.0 and the range is 0 up
        // to but not including 1.
        return u == 0xffffffffu ? 0.0 : u / 4294967295.0;
    }
    double Symmetric() {
        const uint32_t u = Next();
        // The same rule for the signed range: the largest draw becomes -1.0, so 1.0 is never
        // returned.
        return u == 0xffffffffu ? -1.0 : u * (2.0 / 4294967295.0) - 1.0;
    }
};

bool IsPrime(int32_t v) {
    if (v < 2) return false;
    for (int32_t d = 2; d * d <= v; ++d)
        if (v % d == 0) return false;
    return true;
}

std::vector<int32_t> Delays(const YReverbEngineState& s) { return {s.DelayLengths.begin(), s.DelayLengths.end()}; }
std::vector<float> Inputs(const YReverbEngineState& s) {
    return {s.InputCoefficients.begin(), s.InputCoefficients.end()};
}

// At this rate and size a drawn prime is used as the delay without scaling or snapping, which is
// what lets the tests compare delays with ReverbPrime directly.
YReverbBuildRecord Unscaled() {
    YReverbBuildRecord r;
    r.SampleRate = 48000.0;
    r.Size = 0.475;  // scale 2 x 0.475 + 0.05 = 1
    r.Seed = 1234;
    return r;
}

// There are 1229 primes below 10000, so index 1228 is the last of them and 1229 is 10007. Snapping
// goes up to a prime as far as 10007; above that a value stays as it is, as 20000 shows, and one
// too large for 32 bits is held at INT32_MAX.
TEST(ReverbPrimes, TableAndSnappingFollowTheirRules) {
    EXPECT_EQ(ReverbPrime(0), 2);
    EXPECT_EQ(ReverbPrime(1228), 9973);
    EXPECT_EQ(ReverbPrime(1229), 10007);
    EXPECT_EQ(ReverbPrime(9999), 104729);
    const struct {
        int64_t v;
        int32_t snapped;
    } cases[] = {{-5, 2},
                 {2, 2},
                 {3, 3},
                 {4, 5},
                 {9973, 9973},
                 {9974, 10007},
                 {9990, 10007},
                 {10006, 10007},
                 {10007, 10007},
                 {20000, 20000},
                 {int64_t{1} << 40, INT32_MAX}};
    for (const auto& c : cases) EXPECT_EQ(SnapReverbDelay(c.v), c.snapped) << c.v;
    for (int32_t v = 3; v <= 9973; ++v) {
        const int32_t p = SnapReverbDelay(v);
        // A prime must come back unchanged, and anything else must move up to a prime.
        ASSERT_TRUE(IsPrime(p) && p >= v && (p == v || !IsPrime(v))) << v;
    }
}

TEST(ReverbBuilder, DrawsTheReferenceDelaysAndCoefficients) {
    // The unscaled case: delays are the primes drawn, with the uniqueness
    // search, modelled here from the rules alone.
    YReverbBuildRecord r = Unscaled();
    // Focus exponents are powers of two: -0.5 raises a delay draw to about 0.707, and 1.0 squares
    // an input draw.
    r.DelayFocusExponent = -0.5;
    r.InputFocusExponent = 1.0;
    r.DelayMin = 0.1;
    r.DelayMax = 0.6;
    ReverbCountingProcessor leaf(5, 3, 12);
    YReverbEngineState state;
    ASSERT_TRUE(BuildReverbEngine(state, leaf, r, 0, nullptr));

    Lcg delays{static_cast<uint32_t>(r.Seed)};
    // Both ends are truncated: 122.9 becomes 122 and 737.4 becomes 737, so a draw is spread over
    // 615 steps above index 122.
    const int32_t lo = static_cast<int32_t>(0.1 * 1229), hi = static_cast<int32_t>(0.6 * 1229);
    std::vector<int32_t> expected;
    for (int k = 0; k < 12; ++k) {
        // The draw is shaped, scaled and rounded to an index. If that prime was already handed
        // out, the index moves up one at a time until a free one is found, so the order of the
        // draws affects the result.
        int32_t idx =
            static_cast<int32_t>(std::nearbyint(std::pow(delays.Uniform(), std::pow(2.0, -0.5)) * (hi - lo))) + lo;
        while (k > 0 && std::find(expected.begin(), expected.end(), ReverbPrime(idx)) != expected.end()) ++idx;
        expected.push_back(ReverbPrime(idx));
    }
    EXPECT_EQ(Delays(state), expected);

    // Delays, inputs and outputs each have their own generator, started from the seed with a
    // different mask. Asking for more delays therefore doesn't shift the coefficients.
    Lcg inputs{static_cast<uint32_t>(r.Seed) ^ 0x7777777u};
    for (int k = 0; k < 5; ++k) {
        const double x = inputs.Symmetric();
        // Squaring loses the sign, so it is put back from the draw: -0.5 becomes -0.25.
        EXPECT_EQ(state.InputCoefficients[k], static_cast<float>(std::copysign(x * x, x))) << k;
    }
    Lcg outputs{static_cast<uint32_t>(r.Seed) ^ 0x3333333u};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(state.OutputCoefficients[k], static_cast<float>(outputs.Symmetric()));
    // Random starts at the seed of the channel's own generator.
    EXPECT_EQ(state.Random, (static_cast<uint32_t>(r.Seed) ^ 0xaaaaaaau));
    EXPECT_EQ(state.Counts.DelayCount, 12);
}

TEST(ReverbBuilder, SameRangeHandsOutConsecutivePrimesAndScaledDelaysSnap) {
    YReverbBuildRecord r = Unscaled();
    r.DelayMin = r.DelayMax = 0.5;
    ReverbCountingProcessor leaf(0, 0, 6);
    YReverbEngineState state;
    BuildReverbEngine(state, leaf, r, 0, nullptr);
    // With equal ends every draw lands on index 614, and only the uniqueness search separates the
    // delays, giving indexes 614 to 619.
    const int32_t first = static_cast<int32_t>(0.5 * 1229);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(state.DelayLengths[k], ReverbPrime(first + k));

    // At 96 kHz the same draw is scaled by 2 and snapped; the search then
    // compares primes with scaled delays, so it never steps and every delay
    // is the same (the documented quirk).
    r.SampleRate = 96000.0;
    YReverbEngineState scaled;
    BuildReverbEngine(scaled, leaf, r, 0, nullptr);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(scaled.DelayLengths[k], SnapReverbDelay(2 * ReverbPrime(first)));
}

TEST(ReverbBuilder, OrdersAndDealsIntoSets) {
    YReverbBuildRecord r = Unscaled();
    ReverbCountingProcessor leaf(7, 0, 7);
    YReverbEngineState random;
    BuildReverbEngine(random, leaf, r, 0, nullptr);
    std::vector<float> sorted = Inputs(random);
    // Coefficients are signed and are ordered by magnitude, so -0.2 comes before 0.5 and after
    // 0.1. The unordered build supplies the same draws to sort.
    std::stable_sort(sorted.begin(), sorted.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });

    r.InputOrder = kReverbOrderUpSets3;
    r.DelayOrder = kReverbOrderDown;
    YReverbEngineState ordered;
    BuildReverbEngine(ordered, leaf, r, 0, nullptr);
    // Seven values in three sets give two to each set. Dealing in turn puts sorted 0 and 3 in the
    // first set, 1 and 4 in the second, 2 and 5 in the third, and the one left over goes last.
    const std::vector<float> dealt = {sorted[0], sorted[3], sorted[1], sorted[4], sorted[2], sorted[5], sorted[6]};
    EXPECT_EQ(Inputs(ordered), dealt);
    std::vector<int32_t> down = Delays(random);
    // Sorting through reverse iterators leaves the largest delay first.
    std::sort(down.rbegin(), down.rend());
    EXPECT_EQ(Delays(ordered), down);
}

TEST(ReverbBuilder, RebuildsOnlyWhenASettingChanges) {
    // Each entry changes one field and has to move it off the value Unscaled leaves there, or the
    // last expectation fails. The tiny steps are still real changes: near 48000 a double can tell
    // apart values far closer than 1e-9. A new record field that affects the build needs an entry
    // here.
    const std::vector<std::function<void(YReverbBuildRecord&)>> changes = {
        [](auto& r) { r.ChannelsUnrelated = true; },
        [](auto& r) { r.ChannelSeedsUnrelated = true; },
        [](auto& r) { r.Nominal48k = true; },
        [](auto& r) { r.Complexity += 1; },
        [](auto& r) { r.Length += 2e-10; },
        [](auto& r) { r.SampleRate += 1e-9; },
        [](auto& r) { r.ChannelCount = 2; },
        [](auto& r) { r.Size += 1e-9; },
        [](auto& r) { r.Seed += 1; },
        [](auto& r) { r.DelayFocusExponent = 0.5; },
        [](auto& r) { r.InputFocusExponent = 0.5; },
        [](auto& r) { r.OutputFocusExponent = 0.5; },
        [](auto& r) { r.DelayWidth = 0.5; },
        [](auto& r) { r.InputWidth = 0.5; },
        [](auto& r) { r.OutputWidth = 0.5; },
        [](auto& r) { r.DelayMin = 0.5; },
        [](auto& r) { r.DelayMax = 0.5; },
        [](auto& r) { r.DelayOrder = 1; },
        [](auto& r) { r.InputOrder = 1; },
        [](auto& r) { r.OutputOrder = 1; },
        [](auto& r) { r.DampLowEnabled = true; },
        [](auto& r) { r.DampHighEnabled = true; },
        [](auto& r) { r.DampLowFrequency = 100; },
        [](auto& r) { r.DampHighFrequency = 100; },
        [](auto& r) { r.DampLowQ = 1; },
        [](auto& r) { r.DampHighQ = 1; },
        [](auto& r) { r.DampLowGain = 1; },
        [](auto& r) { r.DampHighGain = 1; },
        [](auto& r) { r.DampLowSparse = 2; },
        [](auto& r) { r.DampHighSparse = 2; },
        [](auto& r) { r.PitchShift = 0; },
    };
    ReverbCountingProcessor leaf(2, 2, 2);
    for (size_t i = 0; i < changes.size(); ++i) {
        // Record and state are fresh in each round, so one field change can't hide the effect of
        // the next. The first build reports a change and the same record again does not.
        YReverbBuildRecord r = Unscaled();
        YReverbEngineState state;
        EXPECT_TRUE(BuildReverbEngine(state, leaf, r, 0, nullptr)) << i;
        EXPECT_FALSE(BuildReverbEngine(state, leaf, r, 0, nullptr)) << i;
        YReverbBuildRecord near = r;
        // A step of 5e-11 in Length counts as equal, while the 2e-10 in the table counts as a
        // change, so the tolerance lies between them.
        near.Length += 5e-11;  // within the tolerance
        EXPECT_FALSE(BuildReverbEngine(state, leaf, near, 0, nullptr)) << i;
        changes[i](r);
        EXPECT_TRUE(BuildReverbEngine(state, leaf, r, 0, nullptr)) << "field change " << i;
    }
}

TEST(ReverbBuilder, ChannelsFollowTheWidthSettings) {
    ReverbCountingProcessor leaf(4, 4, 8);
    // The channels are built in order, as each one gets a pointer to the finished state before it,
    // and channel 0 gets null. The vector is resized before the loop so those pointers stay valid.
    const auto build = [&](YReverbBuildRecord r, std::vector<YReverbEngineState>& states) {
        states.resize(3);
        for (int32_t c = 0; c < 3; ++c) BuildReverbEngine(states[c], leaf, r, 1024 * c, c ? &states[c - 1] : nullptr);
    };
    YReverbBuildRecord r = Unscaled();
    r.ChannelCount = 3;
    std::vector<YReverbEngineState> narrow;
    build(r, narrow);
    // Unscaled leaves the widths at their defaults, and there the later channels repeat channel 0
    // in spite of their different seed offsets.
    for (int c = 1; c < 3; ++c) {
        EXPECT_EQ(Delays(narrow[c]), Delays(narrow[0]));
        EXPECT_EQ(Inputs(narrow[c]), Inputs(narrow[0]));
    }
    // At full width a channel must equal one built alone with the same offset, so the previous
    // channel no longer has any influence.
    r.DelayWidth = r.InputWidth = 1.0;
    std::vector<YReverbEngineState> wide;
    build(r, wide);
    for (int c = 1; c < 3; ++c) {
        YReverbEngineState alone;
        BuildReverbEngine(alone, leaf, r, 1024 * c, nullptr);
        EXPECT_EQ(Delays(wide[c]), Delays(alone)) << c;
        EXPECT_EQ(Inputs(wide[c]), Inputs(alone)) << c;
        EXPECT_NE(Delays(wide[c]), Delays(wide[0]));
    }
    // Partial widths pull toward the previous channel: derived delays stay
    // primes near the previous ones.
    r.DelayWidth = 0.3;
    std::vector<YReverbEngineState> pulled;
    build(r, pulled);
    for (int k = 0; k < 8; ++k) {
        // The ratio is taken delay by delay, which works because a derived delay keeps the
        // position of the one it came from.
        const double ratio = double(pulled[1].DelayLengths[k]) / pulled[0].DelayLengths[k];
        EXPECT_TRUE(ratio > 0.9 && ratio < 1.12 && IsPrime(pulled[1].DelayLengths[k])) << ratio;
    }
    // Same seed and settings: identical engines.
    std::vector<YReverbEngineState> again;
    build(r, again);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Delays(again[c]), Delays(pulled[c]));
}

TEST(ReverbBuilder, AFirstBuildAtTheDefaultsThatDrawsNothingStillDecays) {
    // Nothing to draw and a record equal to the state's defaults: the build
    // reports no change, and the decay already matches the record.
    YReverbBuildRecord defaults;
    // The base processor asks for no values, so neither the record nor the counts differ from a
    // new state.
    YReverbProcessor leaf;
    YReverbEngineState state;
    EXPECT_FALSE(BuildReverbEngine(state, leaf, defaults, 0, nullptr));
    EXPECT_EQ(state.DecayPerSample, ReverbDecayPerSample(defaults));
}

TEST(ReverbBuilder, DecayPerSampleAndCaps) {
    YReverbBuildRecord r = Unscaled();
    r.Length = 2.0;
    // The divisor is the length in samples, 2.0 x 48000 = 96000. A length of 0 would divide by
    // zero, so the divisor is then 1, as the next check shows.
    EXPECT_EQ(ReverbDecayPerSample(r), -6.907755278982137 / 96000.0);
    r.Length = 0.0;
    EXPECT_EQ(ReverbDecayPerSample(r), -6.907755278982137);

    // The container and its 4096 children make 4097 processors in one tree, which is over the cap.
    YReverbSerial big;
    for (int i = 0; i < 4096; ++i) big.AddChild(new YReverbProcessor);
    YReverbEngineState state;
    EXPECT_THROW(BuildReverbEngine(state, big, r, 0, nullptr), YException);
    // 65 channels are refused whatever the tree holds. The leaf is as small as possible so that
    // nothing else can cause the throw.
    r.ChannelCount = 65;
    ReverbCountingProcessor leaf(0, 0, 1);
    EXPECT_THROW(BuildReverbEngine(state, leaf, r, 0, nullptr), YException);

    // Delay memory: each channel's share is reserved before anything is
    // sized, and a whole Bind starts from nothing reserved.
    r.ChannelCount = 2;
    BuildReverbEngine(state, leaf, r, 0, nullptr);
    // Leaves exactly 10 free of a share of 2^25, so the request for 11 goes over by one. The
    // refused request must not be added, which the check of DelayMemory confirms.
    state.ReserveDelayMemory((int64_t{1} << 25) - 10);
    EXPECT_THROW(state.ReserveDelayMemory(11), YException);
    EXPECT_EQ(state.DelayMemory, (int64_t{1} << 25) - 10);
    state.RewindCursors();
    EXPECT_NO_THROW(state.ReserveDelayMemory(int64_t{1} << 25));
}

TEST(ReverbNetwork, BindsEveryChannelInOrderAndReseedsForcedBinds) {
    YReverbNetwork network;
    // The raw pointer is kept after SetRoot because the test reads what Bind handed to the leaf
    // through it.
    auto* leaf = new ReverbCountingProcessor(1, 1, 2);
    network.SetRoot(leaf);
    YReverbBuildRecord r = Unscaled();
    r.ChannelCount = 2;
    r.ChannelSeedsUnrelated = true;
    EXPECT_TRUE(network.Build(r));
    // A copy and not a reference, since another Bind overwrites taken[1].
    const auto first = leaf->taken[1];
    // 1024 is the seed offset of channel 1, mixed in with the seed and the mask. Channel 0 has
    // offset 0 and would show only the last two.
    EXPECT_EQ(first.random, (1024u ^ static_cast<uint32_t>(r.Seed) ^ 0xaaaaaaau));
    EXPECT_EQ(network.GetState(1).DelayCursor, 2);
    EXPECT_FALSE(network.Build(r));
    // Build has just reported no change, so Reset is what could bind again here. The leaf clears
    // its record at each Bind, so equal delays and an equal generator mean the cursors and the
    // seed went back to their start.
    network.Reset();
    EXPECT_EQ(leaf->taken[1].delays, first.delays);
    EXPECT_EQ(leaf->taken[1].random, first.random);
}

}  // namespace
