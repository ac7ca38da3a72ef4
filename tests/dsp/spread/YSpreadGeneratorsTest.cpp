/*
 * Tests two generators that widen a multichannel block in place: a side signal made from the sum
 * of the channels is added to the even channels and subtracted from the odd ones. Setup turns a
 * sample rate and frequencies into filters, bands or delays, and Process then works on the
 * caller's buffers with a separate state object that carries over from block to block. The delay
 * generator also needs ApplyDelays on that state after Setup and before Process. Input is seeded
 * noise, or a single impulse where the delays themselves are measured.
 */
#include "dsp/spread/YSpreadGenerators.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

// The seed fixes the sequence, so a failure can be repeated and channels given different seeds
// carry different signals.
std::vector<float> Noise(int32_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

// Two equal channels in the pointer-array form that Process takes. Keep an object where it was
// built: a copy's ptr would still point into the source's vectors.
struct Stereo {
    explicit Stereo(const std::vector<float>& mono) : left(mono), right(mono), ptr{left.data(), right.data()} {}
    // Members are initialised in the order of declaration, so ptr must stay below the vectors
    // whose data() it reads.
    std::vector<float> left, right;
    float* ptr[2];
};

// The second value is the change of the gain along the block; 0 holds the gain for the whole
// block.
constexpr YSpreadRamp kOne{1, 0};
constexpr YSpreadRamp kZero{0, 0};

TEST(YSpectralSpreadGenerator, MonoInputKeepsItsMid) {
    YSpectralSpreadGenerator g;
    g.Setup(48000, 30, 100, 12000, 0.3, 1.0);
    auto state = std::make_unique<YSpreadGeneratorState>();
    const std::vector<float> x = Noise(3000, 1);
    Stereo s(x);
    g.Process(*state, s.ptr, 3000, 2, kOne, kZero);
    double side = 0;
    for (int32_t i = 0; i < 3000; ++i) {
        // The left channel is x + side and the right is x - side, so their mean gives x back
        // whatever the side signal is.
        ASSERT_NEAR((s.left[i] + s.right[i]) / 2, x[i], 1e-6) << i;
        // Sums twice the side signal; a total of 100 over 3000 samples asks for a mean difference
        // of about 0.033.
        side += std::fabs(s.left[i] - s.right[i]);
    }
    EXPECT_GT(side, 100.0);  // a side signal was made
}

TEST(YSpectralSpreadGenerator, NoBandsPassTheMonoSum) {
    YSpectralSpreadGenerator g;
    g.Setup(48000, 0, 20, 20000, 0, 1.0);
    EXPECT_FALSE(g.HighPassOn);
    EXPECT_FALSE(g.LowPassOn);
    auto state = std::make_unique<YSpreadGeneratorState>();
    const std::vector<float> x = Noise(2000, 2);
    Stereo s(x);
    g.Process(*state, s.ptr, 2000, 2, kOne, kZero);
    for (int32_t i = 0; i < 2000; ++i) {
        // With no band and both filters off, the side signal is (x + x) / 2 = x, so left becomes x
        // + x and right x - x.
        ASSERT_NEAR(s.left[i], 2 * x[i], 1e-6);
        ASSERT_NEAR(s.right[i], 0.0f, 1e-6);
    }
}

// Odd channel counts, a length that is no whole number of lanes and spans
// two pieces, and a gain: each sample's side signal is the channels' sum in
// their order times 1 / count, times the gain, added to the even channels
// and subtracted from the odd ones, to the bit.
TEST(YSpectralSpreadGenerator, SideSignalIsTheScaledSumToTheBit) {
    YSpectralSpreadGenerator g;
    g.Setup(48000, 0, 20, 20000, 0, 1.0);
    // The 15 samples past the first piece are three groups of four and three single samples.
    constexpr int32_t kFrames = YSpectralSpreadGenerator::kPiece + 3 * 4 + 3;
    for (int32_t channels : {1, 2, 3, 5}) {
        for (float gain : {1.0f, 0.75f}) {
            auto state = std::make_unique<YSpreadGeneratorState>();
            std::vector<std::vector<float>> in, out;
            std::vector<float*> ptr;
            for (int32_t c = 0; c < channels; ++c) in.push_back(Noise(kFrames, 10 + c));
            // Process overwrites out, while in keeps the input from which the expected values are
            // worked out.
            out = in;
            for (auto& ch : out) ptr.push_back(ch.data());
            g.Process(*state, ptr.data(), kFrames, channels, YSpreadRamp{gain, 0}, kZero);
            const float scale = 1.0f / static_cast<float>(channels);
            for (int32_t i = 0; i < kFrames; ++i) {
                // Float addition depends on its order, so the sum starts from channel 0 itself and
                // adds the others in turn. Multiplying by the rounded 1 / 3 can likewise differ in
                // the last bit from dividing by 3.
                float sum = in[0][i];
                for (int32_t c = 1; c < channels; ++c) sum += in[c][i];
                const float side = gain * (sum * scale);
                for (int32_t c = 0; c < channels; ++c)
                    ASSERT_EQ(out[c][i], c % 2 == 0 ? in[c][i] + side : in[c][i] - side)
                        << channels << " channels, gain " << gain << ", channel " << c << ", sample " << i;
            }
        }
    }
}

TEST(YSpectralSpreadGenerator, FilterSwitchesAndBandLimits) {
    YSpectralSpreadGenerator g;
    g.Setup(44100, 10, 100, 20000, 0, 1.0);
    EXPECT_TRUE(g.HighPassOn);
    EXPECT_FALSE(g.LowPassOn);
    // Bands stay below a third of the rate: 44100 / 3 = 14700, although 20000 was asked for.
    for (int32_t i = 0; i < 10; ++i) EXPECT_LT(g.Bands[i].frequency, 14700.0);
    EXPECT_NEAR(g.Bands[0].frequency, 100.0, 1e-9);
    g.Setup(44100, 10, 20, 14999, 0, 1.0);
    EXPECT_FALSE(g.HighPassOn);
    EXPECT_TRUE(g.LowPassOn);
    // The same limit applies to the low-pass, which brings the requested 14999 down to 14700.
    EXPECT_NEAR(g.LowPass.frequency, 14700.0, 1e-9);
    g.Setup(44100, 1000, 20, 14999, 0, 1.0);
    EXPECT_EQ(g.BandCount, YSpectralSpreadGenerator::kMaxBands);
}

TEST(YSpectralSpreadGenerator, ZeroGainLeavesTheChannelsAlone) {
    YSpectralSpreadGenerator g;
    g.Setup(48000, 50, 100, 10000, 0, 1.0);
    auto state = std::make_unique<YSpreadGeneratorState>();
    std::vector<float> a = Noise(1500, 3), b = Noise(1500, 4);
    std::vector<float> a0 = a, b0 = b;
    float* ptr[2] = {a.data(), b.data()};
    // The last ramp is not zero here, which shows that it adds nothing by itself while the first
    // gain is 0.
    g.Process(*state, ptr, 1500, 2, kZero, YSpreadRamp{0.5f, 0});
    EXPECT_EQ(a, a0);
    EXPECT_EQ(b, b0);
}

TEST(YDelaySpreadGenerator, DelaysAreOnePeriodAndAtLeastOneSample) {
    YDelaySpreadGenerator g;
    g.Setup(48000, 100, 0.001, 20);
    // One period of 100 Hz is 48000 / 100 = 480 samples; the secondary share, 480 * 0.001 = 0.48,
    // is raised to one sample.
    EXPECT_EQ(g.PrimaryDelay, 480);
    EXPECT_EQ(g.SecondaryDelay, 1);
    EXPECT_FALSE(g.HighPassOn);
    g.Setup(48000, 0, 0.5, 50);  // a zero frequency is brought into range
    EXPECT_EQ(g.PrimaryDelay, 48000);
    EXPECT_TRUE(g.HighPassOn);
}

TEST(YDelaySpreadGenerator, SideSignalIsTheDelayedSumMinusTheSecondary) {
    YDelaySpreadGenerator g;
    g.Setup(48000, 1000, 0.5, 0);  // 48 and 24 samples
    YDelaySpreadState state;
    g.ApplyDelays(state);
    std::vector<float> x(200, 0.0f);
    x[0] = 0.5f;
    Stereo s(x);
    // With the shaper's mix at 0 the expected side signal is made of plain scaled copies of the
    // impulse.
    g.Shaper.mix = 0;
    g.Process(state, s.ptr, 200, 2, kOne, YSpreadRamp{0.5f, 0}, kZero);
    for (int32_t i = 0; i < 200; ++i) {
        // The secondary delay follows the primary, so its echo comes at 48 + 24 = 72, with 0.5 *
        // 0.5 = 0.25 subtracted.
        const float side = (i == 48 ? 0.5f : 0.0f) - (i == 72 ? 0.25f : 0.0f);
        ASSERT_NEAR(s.left[i] - x[i], side, 1e-6) << i;
        ASSERT_NEAR(x[i] - s.right[i], side, 1e-6) << i;
    }
}

TEST(YSpectralSpreadGenerator, NonFiniteInputCostsOnlyItsBlock) {
    YSpectralSpreadGenerator g;
    g.Setup(48000, 20, 100, 12000, 0, 1.0);
    auto state = std::make_unique<YSpreadGeneratorState>();
    std::vector<float> x = Noise(512, 6);
    x[10] = std::numeric_limits<float>::infinity();
    Stereo bad(x);
    g.Process(*state, bad.ptr, 512, 2, kOne, kZero);
    Stereo good(Noise(512, 7));
    // The state is the one that took in the infinity; a trace left in it would make this second
    // block non-finite.
    g.Process(*state, good.ptr, 512, 2, kOne, kZero);
    for (int32_t i = 0; i < 512; ++i) ASSERT_TRUE(std::isfinite(good.left[i]) && std::isfinite(good.right[i])) << i;
}

TEST(YSpreadGenerators, SteadyBlocksAllocateNothing) {
    YSpectralSpreadGenerator spectral;
    spectral.Setup(48000, 100, 50, 12000, 0, 1.0);
    auto spectralState = std::make_unique<YSpreadGeneratorState>();
    YDelaySpreadGenerator delay;
    delay.Setup(48000, 200, 0.3, 50);
    YDelaySpreadState delayState;
    delay.ApplyDelays(delayState);
    std::vector<float> x = Noise(3000, 5);
    Stereo s(x);
    // Counting starts after both Setup calls, ApplyDelays and the buffers, so their allocations
    // are left out.
    lh::test::AllocationCounter counter;
    for (int i = 0; i < 3; ++i) {
        // Ramps with a non-zero step make the gains move during the block, so changing gains are
        // covered too.
        spectral.Process(*spectralState, s.ptr, 3000, 2, YSpreadRamp{0.2f, 1e-5f}, YSpreadRamp{0.3f, 0});
        delay.Process(delayState, s.ptr, 3000, 2, kOne, YSpreadRamp{0.2f, 1e-5f}, YSpreadRamp{0.3f, 1e-4f});
    }
    EXPECT_EQ(counter.Count(), 0);
}

TEST(YDelaySpreadGenerator, PreparedDelaysFollowEveryFrequencyWithoutAllocating) {
    constexpr int32_t kMaxBlock = 300;
    for (double rate : {22050.0, 48000.0, 384000.0}) {
        YDelaySpreadGenerator g;
        YDelaySpreadState state;
        // Takes the rate but no frequency, so it has to make room for the longest delay, one
        // second at 1 Hz, before the counter starts.
        g.PrepareDelays(state, rate);
        std::vector<float> x = Noise(kMaxBlock, 8);
        Stereo s(x);
        lh::test::AllocationCounter counter;
        int32_t block = 1;
        // Jumps between the shortest and longest periods; the final 0.0 is limited to 1 Hz like
        // any frequency below the range.
        for (double f : {1000.0, 1.0, 20000.0, 3.7, 1.0, 440.0, 0.0}) {
            g.Setup(rate, f, 0.7, 50);
            g.ApplyDelays(state);
            // Block sizes grow by one per call and would return to 1 after 300, so they never
            // exceed the buffers.
            for (int i = 0; i < 40; ++i, block = block % kMaxBlock + 1)
                g.Process(state, s.ptr, block, 2, kOne, YSpreadRamp{0.5f, 0}, kZero);
            EXPECT_EQ(state.primary.GetLength(), g.PrimaryDelay) << rate << " " << f;
        }
        EXPECT_EQ(counter.Count(), 0) << rate;
    }
}

}  // namespace
