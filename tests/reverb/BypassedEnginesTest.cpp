// A bypassed module builds no late engine; once processed unbypassed its
// engines come in as a switched-on slot's do.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/reverb/ReverbHarness.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Patience.h"

using lh::test::AllocationCounter;
using lh::test::ReverbHarness;
using lh::test::SetItem;

namespace {

using Buffers = std::vector<std::vector<float>>;

constexpr int32_t kBlock = 512;
constexpr int32_t kLength = 24 * kBlock;

// Late slots 1 and 3 switched on, at a rate and block size a host uses.
void ConfigureSlots(ReverbHarness& module, bool bypassed, bool offline) {
    SetItem(module.LateSlot(2).Enabled, 1.0);
    module.SetBypass(bypassed ? 1 : 0);
    module.Configure(48000.0, 2, 8192, offline);
}

bool NoEngineLive(const ReverbHarness& module) {
    for (int32_t k = 0; k < YReverbModule::kLateSlotCount; ++k) {
        if (module.LateSlot(k).Engine.GetLive() != nullptr || module.LateSlot(k).Active) return false;
    }
    return true;
}

// Blocks of noise (from seed) through the module into out, from block first.
void Play(ReverbHarness& module, Buffers& out, uint32_t seed, int32_t first, int32_t blocks) {
    Buffers in = lh::test::NoiseBuffers(2, kLength, seed, 0.5f);
    for (int32_t k = first; k < first + blocks; ++k) module.Run(in, out, k * kBlock, kBlock);
}

void ExpectSameBits(const Buffers& a, const Buffers& b) {
    for (size_t c = 0; c < a.size(); ++c) {
        EXPECT_EQ(0, std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float))) << "channel " << c;
    }
}

}  // namespace

TEST(ReverbBypassedEngines, AModuleBypassedAtSetUpSoundsAsOneNeverBypassedOnceProcessedUnbypassed) {
    ReverbHarness reference;
    ConfigureSlots(reference, false, true);
    Buffers expected(2, std::vector<float>(kLength));
    Play(reference, expected, 5, 0, 24);

    ReverbHarness module;
    ConfigureSlots(module, true, true);
    EXPECT_TRUE(NoEngineLive(module));
    // A second set-up while bypassed builds nothing either.
    module.Configure(48000.0, 2, 8192, true);
    module.WaitForLateEngines();
    EXPECT_TRUE(NoEngineLive(module));
    module.SetBypass(0);
    Buffers out(2, std::vector<float>(kLength));
    Play(module, out, 5, 0, 24);
    EXPECT_TRUE(module.LateSlot(0).Active);
    EXPECT_TRUE(module.LateSlot(2).Active);
    EXPECT_FALSE(module.LateSlot(1).Active);
    ExpectSameBits(out, expected);
}

TEST(ReverbBypassedEngines, BlocksRunBypassedAskForNoEngine) {
    // The plug-in frame still processes a module while its bypass fades in;
    // parameter changes then reach the update pass too.
    ReverbHarness module;
    ConfigureSlots(module, true, true);
    Buffers out(2, std::vector<float>(kLength));
    for (int32_t k = 0; k < 6; ++k) {
        SetItem(module.LateSlot(0).Length, 0.1 + 0.1 * k);
        module.MarkChanged();
        Play(module, out, 7, k, 1);
    }
    module.WaitForLateEngines();
    Play(module, out, 7, 6, 1);
    EXPECT_TRUE(NoEngineLive(module));
}

TEST(ReverbBypassedEngines, ClearedForABypassTheEnginesRestAndComeBackBuiltAfresh) {
    // Once a bypass fade is over the frame clears the module: it then holds
    // no engine, and the next unbypassed block builds the one a clear of a
    // playing module builds.
    ReverbHarness reference;
    ConfigureSlots(reference, false, true);
    Buffers expected(2, std::vector<float>(kLength));
    Play(reference, expected, 9, 0, 8);
    reference.ClearAudioState();
    Play(reference, expected, 10, 8, 16);

    ReverbHarness module;
    ConfigureSlots(module, false, true);
    Buffers out(2, std::vector<float>(kLength));
    Play(module, out, 9, 0, 8);
    module.SetBypass(1);
    module.ClearAudioState();
    EXPECT_TRUE(NoEngineLive(module));
    // Nothing was asked for: a block that swaps in what was built finds none.
    module.WaitForLateEngines();
    Buffers scratch(2, std::vector<float>(kLength));
    Play(module, scratch, 10, 0, 1);
    EXPECT_TRUE(NoEngineLive(module));
    // Emptied again of what that block left, as the frame's clear had it.
    module.SetBypass(0);
    module.ClearAudioState();
    Play(module, out, 10, 8, 16);
    ExpectSameBits(out, expected);
}

TEST(ReverbBypassedEngines, InRealTimeTheEnginesComeInWithoutAllocatingOnTheAudioThread) {
    ReverbHarness module;
    ConfigureSlots(module, true, false);
    Buffers in = lh::test::NoiseBuffers(2, kLength, 3, 0.5f), out(2, std::vector<float>(kLength));
    module.Run(in, out, 0, kBlock);  // warm: the first block may size scratch pools
    module.SetBypass(0);
    bool built = false;
    const lh::test::Deadline deadline;
    for (int32_t k = 0; !built && !deadline.Passed(); ++k) {
        {
            AllocationCounter counter;
            module.Run(in, out, (1 + k % 23) * kBlock, kBlock);
            ASSERT_EQ(counter.Count(), 0) << "block " << k;
        }
        built = module.LateSlot(0).Active && module.LateSlot(2).Active;
        if (!built) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(built);
}

// A build asked for just before the engines rest (or a slot is switched on
// again) was made for inputs that no longer hold: once woken, the slot
// plays only the build asked for then, with the newest text, never the
// earlier one that came in meanwhile.
TEST(ReverbBypassedEngines, AWokenSlotNeverPlaysABuildAskedForBeforeItRested) {
    ReverbHarness module;
    ConfigureSlots(module, false, false);
    Buffers in = lh::test::NoiseBuffers(2, kLength, 4, 0.5f), out(2, std::vector<float>(kLength));
    module.Run(in, out, 0, kBlock);
    module.WaitForLateEngines();
    module.Run(in, out, kBlock, kBlock);
    ASSERT_TRUE(module.LateSlot(0).Active);
    const int32_t newestLines = module.LateSlot(0).Engine.GetLive()->CountLines();
    // The earlier text, asked for in a block and made while the module rests.
    module.SetLateAlgorithm(0, YString::Literal("comb(0.5)"));
    module.Run(in, out, 2 * kBlock, kBlock);
    module.SetBypass(1);
    module.ClearAudioState();
    module.WaitForLateEngines();
    module.SetLateAlgorithm(0, YString::Literal("reverb"));
    module.SetBypass(0);
    bool built = false;
    const lh::test::Deadline deadline;
    for (int32_t k = 0; !built && !deadline.Passed(); ++k) {
        module.Run(in, out, (3 + k % 20) * kBlock, kBlock);
        YReverbNetwork* live = module.LateSlot(0).Engine.GetLive();
        if (live != nullptr) {
            ASSERT_EQ(live->CountLines(), newestLines) << "block " << k;
        }
        built = module.LateSlot(0).Active;
        if (!built) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(built);
}

namespace {

// The energy of channel 0 from 0.3 s to 1 s after the first sound of an
// impulse asked for at the first of the module's real-time blocks of
// silence. While a late slot is still coming the next block waits for the
// builds asked for, as a host's blocks come in time: however slowly the
// pool builds, the tail fits in the render.
double ImpulseTailEnergy(ReverbHarness& module) {
    const int32_t length = 2 * 48000;
    Buffers in(2, std::vector<float>(length)), out(2, std::vector<float>(length));
    module.RequestImpulse();
    for (int32_t at = 0; at + kBlock <= length; at += kBlock) {
        module.Run(in, out, at, kBlock);
        if (!module.LateSlot(0).Active || !module.LateSlot(2).Active) module.WaitForLateEngines();
    }
    int32_t first = 0;
    while (first < length && out[0][size_t(first)] == 0.0f) ++first;
    double energy = 0.0;
    for (int32_t i = first + 14400; i < first + 48000 && i < length; ++i)
        energy += double(out[0][size_t(i)]) * out[0][size_t(i)];
    return energy;
}

}  // namespace

// An impulse asked for as a bypassed module comes back goes in once its late
// engines are, so its tail is that of a module that never rested.
TEST(ReverbBypassedEngines, AnImpulseAskedForAsTheEnginesWakeReachesTheirLateNetworks) {
    ReverbHarness reference;
    ConfigureSlots(reference, false, false);
    const double expected = ImpulseTailEnergy(reference);
    ASSERT_GT(expected, 0.0);
    ReverbHarness module;
    ConfigureSlots(module, true, false);
    module.SetBypass(0);
    const double energy = ImpulseTailEnergy(module);
    EXPECT_GT(energy, 0.5 * expected);
    EXPECT_LT(energy, 2.0 * expected);
}

// What changes while the engines rest (a slot switched on, a text, a Length)
// reaches the update pass of no block: the woken module still builds from
// the newest of each, as one set up with them does.
TEST(ReverbBypassedEngines, ChangesMadeWhileRestingAreBuiltWhenWoken) {
    const auto change = [](ReverbHarness& module) {
        SetItem(module.LateSlot(1).Enabled, 1.0);
        SetItem(module.LateSlot(2).Length, 0.3);
        module.SetLateAlgorithm(0, YString::Literal("comb(0.5);reverb"));
        module.MarkChanged();
    };
    ReverbHarness reference;
    change(reference);
    ConfigureSlots(reference, false, true);
    Buffers expected(2, std::vector<float>(kLength));
    Play(reference, expected, 11, 0, 24);

    ReverbHarness module;
    ConfigureSlots(module, true, true);
    Buffers scratch(2, std::vector<float>(kLength));
    Play(module, scratch, 12, 0, 2);
    change(module);
    Play(module, scratch, 12, 2, 2);
    EXPECT_TRUE(NoEngineLive(module));
    module.SetBypass(0);
    module.ClearAudioState();
    Buffers out(2, std::vector<float>(kLength));
    Play(module, out, 11, 0, 24);
    for (int32_t k = 0; k < 3; ++k) EXPECT_TRUE(module.LateSlot(k).Active) << k;
    ExpectSameBits(out, expected);
}
