// Noise and convolution noise: the noise's range and its one sequence, the
// response's length, seeds and cuts, rebuilding only on change, and the
// response of one sample.
#include "dsp/reverbnet/YReverbNetwork.h"
#include "dsp/reverbnet/YReverbNoise.h"
#include "dsp/reverbnet/YReverbRandom.h"
#include "tests/dsp/reverbnet/ReverbRender.h"
#include "tests/support/LockHolder.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(ReverbNoise, UniformInZeroToOneAndOneSequenceAcrossChannels) {
    YReverbNetwork network;
    BuildReverbNetwork(network, "noise", ReverbTestRecord(2));
    auto* noise = dynamic_cast<YReverbNoise*>(network.GetRoot());
    ASSERT_NE(noise, nullptr);
    noise->NoiseState = 99;
    const Channels y = RenderReverb(network, ReverbTestSignal(2, 1024, 1), {}, false);
    uint64_t expected = 99;
    double sum = 0;
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < 1024; ++i) {
            EXPECT_GE(y[c][i], 0.0f);
            EXPECT_LT(y[c][i], 1.0f);
            ASSERT_EQ(y[c][i], static_cast<float>(ReverbUniform(expected))) << c << " " << i;
            sum += y[c][i];
        }
    }
    EXPECT_NEAR(sum / 2048, 0.5, 0.05) << "not centred on 0";
}

YReverbConvoNoise* ConvoNoiseOf(YReverbNetwork& network) { return dynamic_cast<YReverbConvoNoise*>(network.GetRoot()); }

TEST(ReverbConvoNoise, LengthSeedsAndCutsFollowTheTextAndTheSlot) {
    struct Case {
        const char* text;
        bool highDamping;
        bool lowDamping;
        int32_t length;
        double highCut, highQ, lowCut, lowQ;
    } const cases[] = {
        {"convonoise", false, false, 24000, 100000, 100000, 0, 0},
        {"convonoise", true, true, 24000, 6000, 0.8, 150, 0.6},
        {"convonoise(0;0.1;0;2;3000)", true, false, 4800, 3000, 2, 0, 0},
        {"convonoise(0;-1;0;0;0;0;1;400)", true, true, 24000, 6000, 0.8, 400, 1},
        {"convonoise(0;0.00000001)", false, false, 1, 100000, 100000, 0, 0},  // under half a sample
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        YReverbBuildRecord record = ReverbTestRecord(2);
        record.Length = 0.5;
        record.DampHighEnabled = c.highDamping;
        record.DampLowEnabled = c.lowDamping;
        record.DampHighFrequency = 6000, record.DampHighQ = 0.8;
        record.DampLowFrequency = 150, record.DampLowQ = 0.6;
        YReverbNetwork network;
        BuildReverbNetwork(network, c.text, record);
        YReverbConvoNoise* p = ConvoNoiseOf(network);
        ASSERT_NE(p, nullptr);
        for (int32_t ch = 0; ch < 2; ++ch) {
            const YReverbNoiseResponse& r = p->Convolutions[ch]->Response;
            EXPECT_EQ(r.ResponseLength, c.length);
            EXPECT_EQ(r.HighCut, c.highCut);
            EXPECT_EQ(r.HighQ, c.highQ);
            EXPECT_EQ(r.LowCut, c.lowCut);
            EXPECT_EQ(r.LowQ, c.lowQ);
        }
        // Seeds (1 x v) and (2 x v) of each channel's own first draw.
        for (int32_t ch = 0; ch < 2; ++ch) {
            uint64_t random = ReverbChannelRandom(record, ch);
            uint32_t v = ReverbNextBits(random);
            if (v == kReverbRandomTop) v = 0;
            EXPECT_EQ(p->Convolutions[ch]->Response.NoiseSeed, static_cast<uint32_t>(ch + 1) * v);
        }
        const Channels y = RenderReverb(network, ReverbTestSignal(2, 6000, 4), {1000}, false);
        for (const auto& channel : y)
            for (float v : channel) ASSERT_TRUE(std::isfinite(v));
    }
    YReverbNetwork clamped;
    BuildReverbNetwork(clamped, "convonoise(0;100)", ReverbTestRecord(1));
    EXPECT_EQ(ConvoNoiseOf(clamped)->TailTime, 60.0);
}

TEST(ReverbConvoNoise, ResponsesAreSeededNoiseUnderTheDecayScaledToTheirPeaksEnergy) {
    // Without cuts the response is r[i] = s_i exp(-ln 1000 (i / n)^e), s_i
    // the symmetric values of the seed's sequence, scaled by
    // 1 / (max(sqrt(E) / P^2, 1) P): raw values below 1 always make it
    // P / sqrt(E), so the response keeps the energy of its raw peak.
    struct Case {
        int32_t length;
        double shape;
    } const cases[] = {{3, 0}, {1000, 0}, {1000, 1.5}, {1000, -20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " " + std::to_string(c.shape));
        YReverbNoiseResponse r;
        r.SampleRate = 48000;
        r.ResponseLength = c.length;
        r.NoiseSeed = 5;
        r.EnvelopeShape = c.shape;
        r.HighCut = 100000;
        std::vector<float> response(c.length);
        r.Generate(response.data());
        const double e = static_cast<float>(std::exp2(2 * c.shape));
        std::vector<double> raw(c.length, 0.0);
        uint64_t h = 5;
        double peak = 0, energy = 0;
        for (int32_t i = 1; i < c.length; ++i) {
            const double envelope = e >= 1e-8 ? std::exp(-6.907755278982137 * std::pow(double(i) / c.length, e))
                                              : std::pow(std::exp(-6.907755278982137 / c.length), i);
            raw[i] = static_cast<float>(ReverbSymmetric(h) * envelope);
            peak = std::max(peak, std::fabs(raw[i]));
            energy += raw[i] * raw[i];
        }
        const float g = static_cast<float>(peak / std::sqrt(energy));
        EXPECT_EQ(response[0], 0.0f);
        for (int32_t i = 1; i < c.length; ++i) EXPECT_NEAR(response[i], float(raw[i]) * g, 1e-6) << i;
    }
    // One sample: nothing but the silent first value.
    YReverbNoiseResponse one;
    one.ResponseLength = 1;
    one.HighCut = 100000;
    float sample = 7;
    one.Generate(&sample);
    EXPECT_EQ(sample, 0.0f);
}

TEST(ReverbConvoNoise, RebindingUnchangedKeepsTheTailAndResetStartsAgain) {
    YReverbBuildRecord record = ReverbTestRecord(2);
    record.Length = 0.3;
    Channels impulse(2, std::vector<float>(4000, 0.0f));
    impulse[0][0] = impulse[1][0] = 1.0f;
    const Channels silence(2, std::vector<float>(4000, 0.0f));

    YReverbNetwork continuous, rebound;
    BuildReverbNetwork(continuous, "convonoise", record);
    BuildReverbNetwork(rebound, "convonoise", record);
    const Channels a1 = RenderReverb(continuous, impulse, {}, false);
    const Channels a2 = RenderReverb(continuous, silence, {}, false);
    RenderReverb(rebound, impulse, {}, false);
    // Channel 1 only rebuilds when its settings change; here nothing does.
    YReverbEngineState& state = rebound.GetState(1);
    state.RewindCursors();
    uint64_t random = state.Random;
    state.Random = ReverbChannelRandom(record, 1);
    rebound.GetRoot()->Bind(1, state);
    state.Random = random;
    EXPECT_EQ(RenderReverb(rebound, silence, {}, false), a2) << "the tail goes on";
    EXPECT_NE(a1[0], a1[1]) << "channels have their own responses";

    // A Reset forgets the responses and the next binds build them again.
    rebound.Reset();
    EXPECT_EQ(RenderReverb(rebound, impulse, {}, false), a1);
}

// A take-over's noise convolution copies the old one's input spectra on a
// worker: until that is done the take-over counts as pending (its owner
// keeps the old network meanwhile); once nothing is, the old network can
// go, and the new one sounds as one that took over from an old network
// kept all along.
TEST(ReverbConvoNoise, ATakeOverIsPendingUntilTheOldConvolutionIsCopied) {
    YReverbBuildRecord before = ReverbTestRecord(2);
    before.DampHighEnabled = true;
    before.DampHighFrequency = 4000.0;
    before.DampHighQ = 0.7;
    YReverbBuildRecord after = before;
    after.DampHighFrequency = 2500.0;
    const Channels lead = ReverbTestSignal(2, 9000, 3);
    auto old = std::make_unique<YReverbNetwork>();
    YReverbNetwork kept, fresh, reference;
    BuildReverbNetwork(*old, "convonoise", before);
    BuildReverbNetwork(kept, "convonoise", before);
    RenderReverb(*old, lead, {500}, false);
    RenderReverb(kept, lead, {500}, false);
    BuildReverbNetwork(fresh, "convonoise", after);
    BuildReverbNetwork(reference, "convonoise", after);
    reference.TakeStateFrom(kept);
    // A budget that covers all of the copy (offline) finishes it at once.
    EXPECT_EQ(reference.CarryHistory(INT64_MAX), 0);
    {
        // No worker takes the copies meanwhile.
        lh::test::PoolLockHolder holder;
        fresh.TakeStateFrom(*old);
        EXPECT_GT(fresh.CarryHistory(0), 0) << "the copy is pending";
        // A real-time block's budget, however large, leaves it to the
        // worker rather than waiting for it.
        EXPECT_GT(fresh.CarryHistory(int64_t{1} << 30), 0);
        EXPECT_FALSE(holder.Released()) << "a block waited for the copy";
    }
    EXPECT_TRUE(lh::test::WaitUntil([&] { return fresh.CarryHistory(0) == 0; }));
    old.reset();
    const Channels x = ReverbTestSignal(2, 12000, 4);
    EXPECT_EQ(RenderReverb(fresh, x, {256}, false), RenderReverb(reference, x, {256}, false));
}

// A take-over fixed ahead lists each noise convolution channel among the
// old network's lines and leads its carry from the channel at its place:
// a worker makes the runs the swap block reads at once, and the swap
// copies them in. It sounds as a take-over that was not led.
TEST(ReverbConvoNoise, ATakeOverFixedAheadLeadsEachChannelsCarry) {
    YReverbBuildRecord before = ReverbTestRecord(2);
    YReverbBuildRecord after = before;
    after.DampHighEnabled = true;
    after.DampHighFrequency = 3000.0;
    after.DampHighQ = 0.7;
    const Channels lead = ReverbTestSignal(2, 9000, 5);
    YReverbNetwork old, kept, fresh, reference;
    BuildReverbNetwork(old, "convonoise", before);
    BuildReverbNetwork(kept, "convonoise", before);
    RenderReverb(old, lead, {500}, false);
    RenderReverb(kept, lead, {500}, false);
    BuildReverbNetwork(fresh, "convonoise", after);
    BuildReverbNetwork(reference, "convonoise", after);
    auto* noise = dynamic_cast<YReverbConvoNoise*>(fresh.GetRoot());
    auto* heard = dynamic_cast<YReverbConvoNoise*>(old.GetRoot());
    ASSERT_NE(noise, nullptr);
    ASSERT_NE(heard, nullptr);
    std::vector<YReverbLineRef> lines(size_t(old.CountLines()));
    ASSERT_EQ(lines.size(), 2u) << "a line per channel";
    const int32_t listed = old.CollectLines(lines.data(), int32_t(lines.size()));
    fresh.PlanTakeOver(lines.data(), listed, 0);
    constexpr int32_t t = YConvolution::kFirstWorkerTier;
    for (int32_t c = 0; c < 2; ++c) {
        YConvolution::CarryLead& led = noise->Convolutions[c]->State.tiers[t]->lead;
        led.Wait();
        EXPECT_EQ(led.source, heard->Convolutions[c]->State.tiers[t]) << "channel " << c << " led from elsewhere";
    }
    fresh.TakeStateFrom(old);
    reference.TakeStateFrom(kept);
    EXPECT_EQ(reference.CarryHistory(INT64_MAX), 0);
    EXPECT_TRUE(lh::test::WaitUntil([&] { return fresh.CarryHistory(0) == 0; }));
    const Channels x = ReverbTestSignal(2, 12000, 6);
    EXPECT_EQ(RenderReverb(fresh, x, {256}, false), RenderReverb(reference, x, {256}, false));
}

}  // namespace
