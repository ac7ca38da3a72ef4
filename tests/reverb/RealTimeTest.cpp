#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#include "dsp/reverbnet/YReverbNoise.h"
#include "platform/CpuLevel.h"
#include "simd/kernels/KernelTable.h"
#include "tests/reverb/ReverbHarness.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockHolder.h"
#include "tests/support/WaitCounter.h"
#include "tests/support/Patience.h"

using lh::test::AllocationCounter;
using lh::test::ReverbHarness;
using lh::test::SetItem;

namespace {

using Buffers = std::vector<std::vector<float>>;

Buffers Noise(int32_t channels, int32_t length, uint32_t seed) {
    return lh::test::NoiseBuffers(channels, length, seed, 0.5f);
}

bool AllFinite(const Buffers& x) {
    for (const auto& channel : x) {
        for (float v : channel) {
            if (!std::isfinite(v)) return false;
        }
    }
    return true;
}

// Moves the late slot's build inputs as automation would, block k.
void Automate(YReverbModule& module, int32_t k) {
    YReverbLateSlot& slot = module.LateSlot(0);
    slot.Length.SetNormalized(0.3 + 0.01 * (k % 10));
    slot.Size.SetNormalized(0.4 + 0.02 * (k % 7));
    slot.Seed.Value().SetValue(1000 + k);
}

}  // namespace

TEST(ReverbRealTime, BlocksOfEverySizeAtEveryRateAllocateNothing) {
    struct Case {
        double rate;
        int32_t block;
    };
    const Case cases[] = {{22050.0, 1},    {22050.0, 8192}, {44100.0, 7},   {48000.0, 512},
                          {48000.0, 1025}, {96000.0, 4096}, {384000.0, 64}, {384000.0, 8192}};
    for (const Case& c : cases) {
        ReverbHarness module;
        module.Configure(c.rate, 2, 8192, false);
        const int32_t length = std::max(4 * c.block, 2048);
        Buffers in = Noise(2, length, 7), out(2, std::vector<float>(length));
        module.Run(in, out, 0, c.block);  // warm: the first block may size scratch pools
        YReverbLateSlot& slot = module.LateSlot(0);
        // Stage 0 is switched off, back on within or after its fade out,
        // off again and on again: the fades, the stage passed by and its
        // restart; the late slot's low-pass likewise and its high-pass the
        // other way round.
        const auto stageOn = [&](int32_t at) {
            return at < length / 4 || (at >= length / 4 + length / 16 && at < length / 2) || at >= 3 * length / 4;
        };
        for (int32_t at = c.block; at + c.block <= length; at += c.block) {
            SetItem(module.Equalizers[0].EnableItem, stageOn(at) ? 1.0 : 0.0);
            SetItem(slot.LowPass, stageOn(at) ? 1.0 : 0.0);
            SetItem(slot.HighPass, stageOn(at) ? 0.0 : 1.0);
            AllocationCounter counter;
            module.Run(in, out, at, c.block);
            ASSERT_EQ(counter.Count(), 0) << c.rate << " Hz, block " << c.block << " at " << at;
        }
        // A band of stage 1 switched off and on, another made a low shelf
        // and back: the blocks taking each design fade the old item out as
        // a copy and the new one in.
        constexpr int32_t kLowShelf = 6, kPeak = 0;
        for (int32_t change = 0; change < 4; ++change) {
            lh::dsp::YDynamicEq& eq = module.Equalizers[1].Equalizer;
            eq.Band(1).enabled = change % 2 == 0 ? 0 : 1;
            eq.Band(2).type = change < 2 ? kLowShelf : kPeak;
            eq.Band(2).CopyToApplied();
            eq.MarkDesignPending();
            module.MarkChanged();
            module.Run(in, out, 0, c.block);
            module.WaitForEqualizers();
            AllocationCounter counter;
            for (int32_t k = 0; k < 2; ++k) module.Run(in, out, 0, c.block);
            ASSERT_EQ(counter.Count(), 0) << c.rate << " Hz, block " << c.block << ", band change " << change;
        }
        EXPECT_TRUE(AllFinite(out)) << c.rate << " Hz, block " << c.block;
    }
}

TEST(ReverbRealTime, AutomatedBuildInputsAllocateNothingOnTheAudioThread) {
    ReverbHarness module;
    module.Configure(48000.0, 2, 8192, false);
    const int32_t block = 256, blocks = 200;
    Buffers in = Noise(2, block * blocks, 3), out(2, std::vector<float>(block * blocks));
    module.Run(in, out, 0, block);
    int32_t swaps = 0;
    const YReverbNetwork* live = module.LateSlot(0).Engine.GetLive();
    for (int32_t k = 1; k < blocks; ++k) {
        // The text item is written off the audio thread.
        module.LateSlot(0).Engine.SetAlgorithm(k % 2 != 0 ? YString::Literal("reverb") : YString::Literal("Reverb"));
        {
            AllocationCounter counter;
            Automate(module, k);
            // Lines laid out anew start afresh too, the network they replace
            // fading out beside them.
            if (k % 5 == 0) module.LateSlot(0).OrderDelay.SetNormalized(k % 10 == 0 ? 0.125 : 0.0);
            module.MarkChanged();
            module.Run(in, out, k * block, block);
            ASSERT_EQ(counter.Count(), 0) << "block " << k;
        }
        swaps += module.LateSlot(0).Engine.GetLive() != live ? 1 : 0;
        live = module.LateSlot(0).Engine.GetLive();
    }
    // On a loaded machine every build may have been overtaken by the next
    // change; once the changes stop, the last one must arrive within a
    // few blocks paced as a host would, still allocating nothing.
    const lh::test::Deadline deadline;
    for (int32_t k = 0; swaps == 0 && !deadline.Passed(); ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        AllocationCounter counter;
        module.Run(in, out, (k % blocks) * block, block);
        ASSERT_EQ(counter.Count(), 0) << "block " << k << " after the changes";
        swaps += module.LateSlot(0).Engine.GetLive() != live ? 1 : 0;
    }
    module.WaitForLateEngines();
    EXPECT_GT(swaps, 0);
    EXPECT_TRUE(AllFinite(out));
}

// Blocks that ask the workers for new late engines and equaliser designs
// hand the tasks over without the pool's lock: they run to their end while
// a worker holds it, allocating nothing, and what they asked for arrives
// once the lock is free.
TEST(ReverbRealTime, BlocksAskingForBuildsAndDesignsNeverWaitForThePoolsLock) {
    ReverbHarness module;
    module.Configure(48000.0, 2, 8192, false);
    YReverbEqualizerStage& stage = module.Equalizers[0];
    SetItem(stage.EnableItem, 1.0);
    lh::dsp::YDynamicEqBand& band = stage.Equalizer.Band(0);
    band.enabled = 1;
    band.frequency = std::log10(400.0);
    band.gain = 3.0;
    band.CopyToApplied();
    stage.Equalizer.MarkDesignPending();
    module.MarkChanged();
    const int32_t block = 256, blocks = 8;
    Buffers in = Noise(2, block * (blocks + 2), 9), out(2, std::vector<float>(block * (blocks + 2)));
    module.Run(in, out, 0, block);
    module.WaitForLateEngines();
    module.WaitForEqualizers();
    const YReverbNetwork* before = module.LateSlot(0).Engine.GetLive();
    {
        lh::test::PoolLockHolder holder;
        AllocationCounter counter;
        for (int32_t k = 1; k <= blocks; ++k) {
            Automate(module, k);
            stage.Equalizer.MarkDesignPending();
            module.MarkChanged();
            module.Run(in, out, k * block, block);
        }
        const int64_t allocations = counter.Count();
        EXPECT_FALSE(holder.Released()) << "a block waited for the pool's lock";
        EXPECT_EQ(allocations, 0);
    }
    module.WaitForLateEngines();
    module.WaitForEqualizers();
    // A take-over comes in at a boundary a few blocks on.
    for (int32_t k = 0; k < 64 && module.LateSlot(0).Engine.GetLive() == before; ++k) {
        module.Run(in, out, (blocks + 1) * block, block);
    }
    EXPECT_NE(module.LateSlot(0).Engine.GetLive(), before) << "the last build came in";
    EXPECT_TRUE(AllFinite(out));
}

// Blocks that ask for new late engines hand each request to the builder
// without a lock the builder could hold (it may be preempted while it
// copies a request): under automation no block enters a lock that could
// wait, and the last request still ends in its network.
TEST(ReverbRealTime, BlocksAskingForBuildsEnterNoLockTheBuilderCouldHold) {
    ReverbHarness module;
    module.Configure(48000.0, 2, 8192, false);
    const int32_t block = 256, blocks = 120;
    Buffers in = Noise(2, block * (blocks + 1), 13), out(2, std::vector<float>(block * (blocks + 1)));
    module.Run(in, out, 0, block);
    module.WaitForLateEngines();
    int64_t waits = 0;
    for (int32_t k = 1; k <= blocks; ++k) {
        Automate(module, k);
        module.MarkChanged();
        lh::test::WaitCounter counter;
        module.Run(in, out, (k % blocks) * block, block);
        // The block's own hold of the plug-in's parameter lock is the
        // block road's, not the builder's.
        waits += counter.CountOutside({{&module.ParameterLock(), sizeof(YCriticalSection)}});
    }
    EXPECT_EQ(waits, 0) << "blocks entered locks that could wait";
    YReverbLateEngine& engine = module.LateSlot(0).Engine;
    module.WaitForLateEngines();
    // A far move comes in step by step, each step's build waited for.
    for (int32_t k = 0; k < 400 && !engine.IsSettledOn(module.LateSlot(0).ReadInputs(48000.0, 2)); ++k) {
        module.Run(in, out, 0, block);
        engine.WaitForRunningBuild();
    }
    EXPECT_TRUE(engine.IsSettledOn(module.LateSlot(0).ReadInputs(48000.0, 2))) << "the last request's network";
    EXPECT_TRUE(AllFinite(out));
}

TEST(ReverbRealTime, OfflineRendersRepeatExactlyUnderAutomation) {
    auto render = [] {
        ReverbHarness module;
        module.Configure(48000.0, 2, 8192, true);
        const int32_t block = 300, blocks = 40;
        Buffers in = Noise(2, block * blocks, 11), out(2, std::vector<float>(block * blocks));
        for (int32_t k = 0; k < blocks; ++k) {
            Automate(module, k);
            module.MarkChanged();
            module.Run(in, out, k * block, block);
        }
        return out;
    };
    const Buffers a = render();
    const Buffers b = render();
    ASSERT_TRUE(AllFinite(a));
    for (size_t c = 0; c < a.size(); ++c) {
        ASSERT_EQ(0, std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float))) << "channel " << c;
    }
}

TEST(ReverbBlockRoad, BuffersGivenInPlaceKeepTheirDrySignal) {
    const int32_t length = 4096, block = 512;
    ReverbHarness separate, inPlace;
    separate.Configure(48000.0, 2);
    inPlace.Configure(48000.0, 2);
    Buffers in = Noise(2, length, 5), out(2, std::vector<float>(length));
    Buffers shared = in;
    for (int32_t at = 0; at < length; at += block) {
        separate.Run(in, out, at, block);
        inPlace.Run(shared, shared, at, block);
    }
    for (size_t c = 0; c < out.size(); ++c) {
        ASSERT_EQ(0, std::memcmp(out[c].data(), shared[c].data(), length * sizeof(float))) << "channel " << c;
    }
}

TEST(ReverbBlockRoad, TheImpulseGoesThroughWorkAndLeavesHostInputsAlone) {
    ReverbHarness module;
    module.Configure(48000.0, 2);
    const int32_t length = 4800;
    Buffers in(2, std::vector<float>(length)), out(2, std::vector<float>(length));
    module.RequestImpulse();
    module.Run(in, out, 0, length);
    for (const auto& channel : in) {
        for (float v : channel) ASSERT_EQ(v, 0.0f);
    }
    double energy = 0.0;
    for (float v : out[0]) energy += double(v) * v;
    EXPECT_GT(energy, 0.01);
    // One shot: the next block of silence adds no new impulse.
    Buffers quiet(2, std::vector<float>(length));
    module.Run(in, quiet, 0, length);
    EXPECT_LT(std::fabs(quiet[0][0]), 0.5f);
}

// Blocks and places of the NaN: in the output guard's vector lanes, in the
// samples after the last whole lane group, in a block shorter than one; in
// the guard's build of every processor level.
TEST(ReverbBlockRoad, ANetworkThatTurnsNaNIsSilencedAndRebuilt) {
    const struct { int32_t block, at; } cases[] = {{512, 10}, {509, 507}, {7, 3}};
    for (int32_t level : {kCpuLevelSse42, kCpuLevelAvx2, kCpuLevelAvx512})
        for (const auto& c : cases) {
            if (level > DetectedCpuLevel()) continue;
            SCOPED_TRACE(level);
            ASSERT_EQ(ForceKernelLevelForTesting(level), level);
            ReverbHarness module;
            module.Configure(48000.0, 2);
            const int32_t block = c.block;
            Buffers in = Noise(2, block, 9), out(2, std::vector<float>(block));
            module.Run(in, out, 0, block);
            in[0][size_t(c.at)] = std::numeric_limits<float>::quiet_NaN();
            module.Run(in, out, 0, block);
            // The wet path gave 0 where its network failed; the dry mix still
            // carries the host's NaN sample, which is the host's own.
            // A network that kept NaN in its lines would never sound clean again.
            in = Noise(2, block, 10);
            double wet = 0.0;
            for (int k = 0; k < 8 * 512 / block; ++k) {
                module.Run(in, out, 0, block);
                ASSERT_TRUE(AllFinite(out)) << "block " << block << " of " << k;
                for (int32_t i = 0; i < block; ++i) wet += std::fabs(double(out[0][i]) - 0.5 * in[0][i]);
            }
            EXPECT_TRUE(module.LateSlot(0).Active) << block;
            EXPECT_GT(wet, 1.0) << block;
        }
    ForceKernelLevelForTesting(-1);
}

TEST(ReverbModuleLife, RecordsNeverPreparedAreReleasedCleanly) {
    // Built and destroyed without a set-up: nothing allocated for audio,
    // nothing to free twice (run under the address sanitizer too).
    for (int i = 0; i < 3; ++i) {
        ReverbHarness module;
        EXPECT_FALSE(module.LateSlot(0).Active);
        EXPECT_EQ(module.LateSlot(0).Engine.GetLive(), nullptr);
    }
}

// Both equalizers with five dynamic bands each and the dynamics stage on,
// at every place in the road, steady blocks of every size and rate, and
// blocks where stage 0 is switched off and on, and where bands of stage 1
// are switched and retyped.
TEST(ReverbRealTime, EqualizersAndDynamicsAllocateNothingInSteadyBlocks) {
    struct Case {
        double rate;
        int32_t block;
        int32_t location;
        bool pre;
    };
    const Case cases[] = {{22050.0, 1, 0, true},     {44100.0, 1025, 1, true}, {48000.0, 512, 2, false},
                          {96000.0, 8192, 3, false}, {384000.0, 64, 4, true},  {384000.0, 8192, 2, true}};
    for (const Case& c : cases) {
        ReverbHarness module;
        module.Configure(c.rate, 2, 8192, false);
        SetItem(module.Dynamics.Enabled, 1.0);
        SetItem(module.Dynamics.Compressor, 1.0);
        SetItem(module.Dynamics.Pre, c.pre ? 1.0 : 0.0);
        module.Dynamics.MeterGraph.SetRunning(true);
        for (YReverbEqualizerStage& stage : module.Equalizers) {
            SetItem(stage.EnableItem, 1.0);
            stage.LocationItem.Value().SetIndex(c.location);
            stage.Analyzer.EnableWhenHidden = true;
            stage.Analyzer.BuildIfWanted();
            for (int32_t b = 0; b < 5; ++b) {
                lh::dsp::YDynamicEqBand& band = stage.Equalizer.Band(b);
                band.enabled = 1;
                band.frequency = std::log10(150.0 * (b + 1));
                band.gain = 2.0;
                band.Dynamics.Depth = -8.0;
                band.Dynamics.LinkChannels = b % 2 == 0 ? 1.0 : 0.3;
                band.CopyToApplied();
            }
            SetItem(stage.Equalizer.SaturationItem, 0.2);
            stage.Equalizer.MarkDesignPending();
        }
        YReverbLateSlot& slot = module.LateSlot(0);
        SetItem(slot.HighPass, 1.0);
        SetItem(slot.LowPass, 1.0);
        module.MarkChanged();
        const int32_t length = std::max(4 * c.block, 4096);
        Buffers in = Noise(2, length, 7), out(2, std::vector<float>(length));
        module.Run(in, out, 0, c.block);  // the update pass and the design requests
        module.WaitForEqualizers();
        module.Run(in, out, 0, c.block);  // takes the designs
        // Stage 0 is switched off, back on within or after its fade out,
        // off again and on again: the fades, the stage passed by and its
        // restart; the late slot's low-pass likewise and its high-pass the
        // other way round; stage 1 moves to another place and back alike.
        const auto stageOn = [&](int32_t at) {
            return at < length / 4 || (at >= length / 4 + length / 16 && at < length / 2) || at >= 3 * length / 4;
        };
        for (int32_t at = c.block; at + c.block <= length; at += c.block) {
            SetItem(module.Equalizers[0].EnableItem, stageOn(at) ? 1.0 : 0.0);
            SetItem(slot.LowPass, stageOn(at) ? 1.0 : 0.0);
            SetItem(slot.HighPass, stageOn(at) ? 0.0 : 1.0);
            module.Equalizers[1].LocationItem.Value().SetIndex(stageOn(at) ? c.location
                                                                           : (c.location + 2) % kEqLocationCount);
            AllocationCounter counter;
            module.Run(in, out, at, c.block);
            ASSERT_EQ(counter.Count(), 0) << c.rate << " Hz, block " << c.block << " at " << at;
        }
        EXPECT_TRUE(AllFinite(out)) << c.rate << " Hz, block " << c.block;
    }
}

// The dynamics stage's parameters moved between blocks, as automation
// moves them, and the stage switched on and off: every update pass that
// re-configures the processor, and the first block after the stage comes
// on, run in the rooms the set-up made. Each move is taken to both ends of
// its range (the longest RMS window, hold and look-ahead at the highest
// rate among them), with both sections on and the stage before and after
// the reverberation.
TEST(ReverbRealTime, DynamicsParameterMovesAndSwitchingTheStageOnAllocateNothing) {
    struct Move {
        const char* name;
        YParameterItem& (*item)(YReverbDynamics&);
    };
    const Move moves[] = {
        {"Dynamics", [](YReverbDynamics& d) -> YParameterItem& { return d.Enabled; }},
        {"DAttack", [](YReverbDynamics& d) -> YParameterItem& { return d.Attack; }},
        {"DRelease", [](YReverbDynamics& d) -> YParameterItem& { return d.Release; }},
        {"DReleaseMode", [](YReverbDynamics& d) -> YParameterItem& { return d.ReleaseMode; }},
        {"DRMSLength", [](YReverbDynamics& d) -> YParameterItem& { return d.RMSLength; }},
        {"DPeakHold", [](YReverbDynamics& d) -> YParameterItem& { return d.PeakHold; }},
        {"DLookAhead", [](YReverbDynamics& d) -> YParameterItem& { return d.LookAhead; }},
        {"DDepth", [](YReverbDynamics& d) -> YParameterItem& { return d.Depth; }},
        {"DGainIn", [](YReverbDynamics& d) -> YParameterItem& { return d.GainIn; }},
        {"DBandPassMin", [](YReverbDynamics& d) -> YParameterItem& { return d.BandPassMin; }},
        {"DBandPassMax", [](YReverbDynamics& d) -> YParameterItem& { return d.BandPassMax; }},
        {"DSideChain", [](YReverbDynamics& d) -> YParameterItem& { return d.SideChain; }},
        {"DGate", [](YReverbDynamics& d) -> YParameterItem& { return d.Gate; }},
        {"DGateThreshold", [](YReverbDynamics& d) -> YParameterItem& { return d.GateThreshold; }},
        {"DGateRatio", [](YReverbDynamics& d) -> YParameterItem& { return d.GateRatio; }},
        {"DCompressor", [](YReverbDynamics& d) -> YParameterItem& { return d.Compressor; }},
        {"DCompThreshold", [](YReverbDynamics& d) -> YParameterItem& { return d.CompThreshold; }},
        {"DComprRatio", [](YReverbDynamics& d) -> YParameterItem& { return d.CompRatio; }},
        {"DCompKnee", [](YReverbDynamics& d) -> YParameterItem& { return d.CompKnee; }},
        {"DCompRange", [](YReverbDynamics& d) -> YParameterItem& { return d.CompRange; }},
    };
    struct Case {
        double rate;
        int32_t block;
        bool pre;
    };
    const Case cases[] = {{44100.0, 256, true}, {96000.0, 1024, false}, {384000.0, 64, true}};
    // Each move's positions in turn, the last one back where it started.
    const double positions[] = {1.0, 0.0, 0.37, 1.0, 0.5};
    for (const Case& c : cases) {
        ReverbHarness module;
        module.Configure(c.rate, 2, 8192, false);
        YReverbDynamics& dynamics = module.Dynamics;
        SetItem(dynamics.Compressor, 1.0);
        SetItem(dynamics.Pre, c.pre ? 1.0 : 0.0);
        dynamics.MeterGraph.SetRunning(true);
        module.MarkChanged();
        const int32_t length = 4096;
        Buffers in = Noise(2, length, 5), out(2, std::vector<float>(length));
        module.Run(in, out, 0, c.block);  // the stage stays off: nothing of it ran yet
        ASSERT_FALSE(dynamics.IsEnabled());
        int32_t at = 0;
        for (const Move& move : moves) {
            // The stage comes on with the first move (its own switch first).
            SetItem(dynamics.Enabled, 1.0);
            for (double position : positions) {
                SetItem(move.item(dynamics), position);
                module.MarkChanged();
                at = (at + c.block) % (length - c.block);
                AllocationCounter counter;
                module.Run(in, out, at, c.block);
                ASSERT_EQ(counter.Count(), 0) << c.rate << " Hz, " << move.name << " at " << position;
            }
        }
        EXPECT_TRUE(dynamics.IsEnabled());
        EXPECT_TRUE(AllFinite(out)) << c.rate << " Hz";
    }
}

namespace {

// A late engine fed by hand, as the module drives it: each step requests
// inputs, waits for the worker, swaps and processes one block of noise.
struct HandDrivenEngine {
    // algorithm: the late network's text, or null for the engine's own.
    explicit HandDrivenEngine(const YReverbLateInputs& first, const char* algorithm = nullptr) : inputs(first) {
        if (algorithm != nullptr) engine.SetAlgorithm(YString::FromCString(algorithm));
        inputs.TextRevision = engine.GetTextRevision();
        engine.Request(inputs, true);
        engine.WaitForBuild();
        engine.SwapIn(kBlock, true);
    }
    // Asks for a build with another size and seed and waits for it.
    void Ask(int32_t change) {
        inputs.Record.Size = 0.3 + 0.05 * (change % 5);
        inputs.Record.Seed = 100 + change;
        engine.Request(inputs, false);
        engine.WaitForBuild();
    }
    // The same, then block k; returns what SwapIn says.
    bool Change(int32_t k, bool finish) {
        Ask(k);
        return Block(k, finish);
    }
    // Blocks from k on until one swaps; returns it (kBlocks for none).
    int32_t BlocksUntilSwap(int32_t k) {
        while (k < kBlocks && !Block(k, false)) ++k;
        return k;
    }
    // Block k, frames long (at most kBlock; the rest of its place in the
    // output stays silent).
    bool Block(int32_t k, bool finish, int32_t frames = kBlock) {
        // Noise, then silence: all that sounds later is the carried tail.
        const Buffers x = lh::test::NoiseBuffers(2, kBlock, uint32_t(k + 1), k < 6 ? 0.5f : 0.0f);
        const float* in[2] = {x[0].data(), x[1].data()};
        // Blocks past the output's end write over its start.
        const int32_t at = (k % kBlocks) * kBlock;
        float* out[2] = {left.data() + at, right.data() + at};
        lh::test::AllocationCounter counter;
        const bool swapped = engine.SwapIn(frames, finish);
        engine.GetLiveForBlock(frames)->Process(in, out, frames);
        EXPECT_EQ(counter.Count(), 0) << "block " << k;
        return swapped;
    }
    static constexpr int32_t kBlock = 256;
    static constexpr int32_t kBlocks = 60;
    YReverbLateEngine engine;
    YReverbLateInputs inputs;
    std::vector<float> left = std::vector<float>(kBlock * kBlocks);
    std::vector<float> right = left;
};

}  // namespace

// In real time a swapped-in engine carries the old one's histories over
// block by block: until the next change it sounds, bit for bit, as the
// engine that took everything over at once (as offline blocks do). A build
// that would take over while the carry goes on waits for it, then comes in.
TEST(ReverbLateSwap, RealTimeCarrySoundsAsTakingEverythingAtOnceAndLaterBuildsWait) {
    ReverbHarness module;
    module.Configure(48000.0, 2, 8192, false);
    const YReverbLateInputs first = module.LateSlot(0).ReadInputs(48000.0, 2);
    HandDrivenEngine realTime(first), offline(first);
    for (int32_t k = 0; k < 8; ++k) {
        realTime.Block(k, false);
        offline.Block(k, true);
    }
    // Real time takes over a few blocks later, at a boundary fixed when the
    // build arrives; offline takes the same build at that block.
    realTime.Ask(8);
    const int32_t swap = realTime.BlocksUntilSwap(8);
    ASSERT_LE(swap, 8 + YReverbLateEngine::kLeadBlocks + YReverbLateEngine::kMaxDeferredBlocks);
    for (int32_t k = 8; k < swap; ++k) offline.Block(k, true);
    offline.Ask(8);
    EXPECT_TRUE(offline.Block(swap, true));
    realTime.Block(swap + 1, false);
    offline.Block(swap + 1, true);
    // The next change at once: offline takes it, real time waits.
    const int32_t next = swap + 2;
    EXPECT_FALSE(realTime.Change(next, false));
    EXPECT_TRUE(offline.Change(next, true));
    const size_t same = size_t(next * HandDrivenEngine::kBlock);
    ASSERT_EQ(0, std::memcmp(realTime.left.data(), offline.left.data(), same * sizeof(float)));
    ASSERT_EQ(0, std::memcmp(realTime.right.data(), offline.right.data(), same * sizeof(float)));
    int32_t swappedAt = -1;
    for (int32_t k = next + 1; k < HandDrivenEngine::kBlocks; ++k) {
        if (realTime.Block(k, false) && swappedAt < 0) swappedAt = k;
    }
    EXPECT_GT(swappedAt, next) << "the waiting build came in once the carry ended";
    // The carried tail keeps sounding through the swaps.
    for (int32_t k = 1; k < HandDrivenEngine::kBlocks; ++k) {
        double energy = 0;
        for (int32_t i = k * HandDrivenEngine::kBlock; i < (k + 1) * HandDrivenEngine::kBlock; ++i)
            energy += double(realTime.left[i]) * realTime.left[i];
        if (swappedAt < 0 || k <= swappedAt) {
            EXPECT_GT(energy, 0.0) << "block " << k;
        }
    }
}

// A real-time take-over of a noise convolution leads each channel's carry
// in the blocks before its boundary, from the old network's channel, and
// sounds bit for bit as the offline one taking the same build at that
// block, whether the swap block found the lead's runs made or made them.
TEST(ReverbLateSwap, ARealTimeNoiseConvolutionTakeOverIsLedAndSoundsAsOffline) {
    ReverbHarness module;
    module.Configure(48000.0, 2, 8192, false);
    const YReverbLateInputs first = module.LateSlot(0).ReadInputs(48000.0, 2);
    HandDrivenEngine realTime(first, "convonoise"), offline(first, "convonoise");
    for (int32_t k = 0; k < 8; ++k) {
        realTime.Block(k, false);
        offline.Block(k, true);
    }
    constexpr int32_t t = YConvolution::kFirstWorkerTier;
    auto noiseOf = [](YReverbLateEngine& engine) {
        return dynamic_cast<YReverbConvoNoise*>(engine.GetLive()->GetRoot());
    };
    YReverbConvoNoise* old = noiseOf(realTime.engine);
    ASSERT_NE(old, nullptr);
    ASSERT_EQ(old->Convolutions.GetCount(), 2);
    ASSERT_GT(old->Convolutions[0]->Plan.TierCount(), t);
    realTime.Ask(8);
    const int32_t swap = realTime.BlocksUntilSwap(8);
    ASSERT_LT(swap, HandDrivenEngine::kBlocks);
    for (int32_t k = 8; k < swap; ++k) offline.Block(k, true);
    offline.Ask(8);
    EXPECT_TRUE(offline.Block(swap, true));
    YReverbConvoNoise* fresh = noiseOf(realTime.engine);
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh, old);
    for (int32_t c = 0; c < 2; ++c)
        EXPECT_EQ(fresh->Convolutions[c]->State.tiers[t]->lead.source, old->Convolutions[c]->State.tiers[t])
            << "channel " << c << " was not led from the old network's";
    const int32_t end = std::min(HandDrivenEngine::kBlocks, swap + 24);
    for (int32_t k = swap + 1; k < end; ++k) {
        realTime.Block(k, false);
        offline.Block(k, true);
    }
    const size_t from = size_t(swap) * HandDrivenEngine::kBlock, count = size_t(end - swap) * HandDrivenEngine::kBlock;
    double energy = 0;
    for (size_t i = from; i < from + count; ++i) energy += double(realTime.left[i]) * realTime.left[i];
    EXPECT_GT(energy, 0.0) << "the tail carried is silent";
    for (size_t i = from; i < from + count; ++i) {
        ASSERT_EQ(realTime.left[i], offline.left[i]) << "left, sample " << i;
        ASSERT_EQ(realTime.right[i], offline.right[i]) << "right, sample " << i;
    }
}

// A real-time take-over comes in at a boundary fixed when the build arrives,
// its histories' oldest values made ahead in the blocks before. Taking over
// runs the old ring's pending block through the feedback paths first, so
// the boundary is one where that block will be short, a few blocks later
// at most: changes at blocks of every ring phase come in within the bound,
// at a short pending block unless the bound ran out, and sound bit for bit
// as offline taking the same build at the same block.
TEST(ReverbLateSwap, RealTimeTakeOverWaitsBrieflyForAShortPendingRingBlock) {
    ReverbHarness module;
    module.Configure(48000.0, 2, 8192, false);
    const YReverbLateInputs first = module.LateSlot(0).ReadInputs(48000.0, 2);
    int32_t waited = 0, atOnce = 0;
    for (int32_t change = 4; change < 12; ++change) {
        HandDrivenEngine realTime(first), offline(first);
        for (int32_t k = 0; k < change; ++k) {
            realTime.Block(k, false);
            offline.Block(k, true);
        }
        realTime.Ask(change);
        int32_t swap = change;
        double share = 0.0;
        const int32_t soonest = change + YReverbLateEngine::kLeadBlocks;
        const int32_t latest = soonest + YReverbLateEngine::kMaxDeferredBlocks;
        for (;; ++swap) {
            ASSERT_LE(swap, latest) << "change at block " << change;
            share = realTime.engine.GetLive()->GetPendingBlockShare();
            if (realTime.Block(swap, false)) break;
            if (swap >= soonest) {
                EXPECT_GT(share, YReverbLateEngine::kSwapBlockShare) << "block " << swap;
            }
        }
        EXPECT_GE(swap, soonest) << "change at block " << change;
        if (swap < latest) {
            EXPECT_LE(share, YReverbLateEngine::kSwapBlockShare) << "change at block " << change;
        }
        (swap > soonest ? waited : atOnce) += 1;
        for (int32_t k = change; k < swap; ++k) offline.Block(k, true);
        offline.Ask(change);
        ASSERT_TRUE(offline.Block(swap, true));
        for (int32_t k = swap + 1; k < swap + 4; ++k) {
            realTime.Block(k, false);
            offline.Block(k, true);
        }
        const size_t n = size_t((swap + 4) * HandDrivenEngine::kBlock);
        EXPECT_EQ(0, std::memcmp(realTime.left.data(), offline.left.data(), n * sizeof(float))) << change;
        EXPECT_EQ(0, std::memcmp(realTime.right.data(), offline.right.data(), n * sizeof(float))) << change;
    }
    // Both roads were taken.
    EXPECT_GT(waited, 0);
    EXPECT_GT(atOnce, 0);
}

// When the host's block length changes while a take-over waits for its
// boundary, and no block ends there, the build comes in at the last
// boundary before it (what was made ahead is made again) and still sounds
// bit for bit as offline taking it at that block.
TEST(ReverbLateSwap, RealTimeTakeOverWhoseBoundaryNoBlockEndsAtComesInBeforeIt) {
    ReverbHarness module;
    module.Configure(48000.0, 2, 8192, false);
    const YReverbLateInputs first = module.LateSlot(0).ReadInputs(48000.0, 2);
    constexpr int32_t kBlock = HandDrivenEngine::kBlock;
    // The lead starts with a whole block; a short one then moves every later
    // boundary off the grid of whole blocks the lead was fixed on.
    const auto frames = [](int32_t k) { return k == 9 ? kBlock / 2 - 27 : kBlock; };
    HandDrivenEngine realTime(first), offline(first);
    for (int32_t k = 0; k < 8; ++k) {
        realTime.Block(k, false);
        offline.Block(k, true);
    }
    realTime.Ask(8);
    int32_t swap = 8;
    while (swap < HandDrivenEngine::kBlocks && !realTime.Block(swap, false, frames(swap))) ++swap;
    const int64_t lead = int64_t{YReverbLateEngine::kLeadBlocks + YReverbLateEngine::kMaxDeferredBlocks} * kBlock;
    ASSERT_LE(swap, 8 + 1 + lead / kBlock) << "the build came in before the latest boundary it could have had";
    for (int32_t k = 8; k < swap; ++k) offline.Block(k, true, frames(k));
    offline.Ask(8);
    ASSERT_TRUE(offline.Block(swap, true, frames(swap)));
    for (int32_t k = swap + 1; k < swap + 6; ++k) {
        realTime.Block(k, false);
        offline.Block(k, true);
    }
    const size_t n = size_t((swap + 6) * kBlock);
    EXPECT_EQ(0, std::memcmp(realTime.left.data(), offline.left.data(), n * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(realTime.right.data(), offline.right.data(), n * sizeof(float)));
}

// An offline block (or a set-up) that comes exactly at a real-time
// take-over's boundary takes the build there and, as every offline swap
// does, carries all of its histories over at once; a real-time block there
// leaves some to carry.
TEST(ReverbLateSwap, AnOfflineBlockAtATakeOversBoundaryCarriesEverything) {
    ReverbHarness module;
    module.Configure(48000.0, 2, 8192, false);
    const YReverbLateInputs first = module.LateSlot(0).ReadInputs(48000.0, 2);
    HandDrivenEngine probe(first);
    for (int32_t k = 0; k < 8; ++k) probe.Block(k, false);
    probe.Ask(8);
    const int32_t swap = probe.BlocksUntilSwap(8);
    ASSERT_LT(swap, HandDrivenEngine::kBlocks);
    for (const bool finish : {false, true}) {
        HandDrivenEngine e(first);
        for (int32_t k = 0; k < 8; ++k) e.Block(k, false);
        e.Ask(8);
        for (int32_t k = 8; k < swap; ++k) ASSERT_FALSE(e.Block(k, false)) << "block " << k;
        ASSERT_TRUE(e.engine.SwapIn(HandDrivenEngine::kBlock, finish));
        const int64_t left = e.engine.GetLive()->CarryHistory(0);
        if (finish)
            EXPECT_EQ(left, 0);
        else
            EXPECT_GT(left, 0);
    }
}

// Requests made faster than networks can be swapped in are coalesced: the
// builder is woken only while the live network can take a build, later
// requests replace the one held back, and the newest is built once the
// live network is free. However the requests fall (one or two a block,
// blocks paced by the builder or not, builds taking over or starting
// afresh), the slot ends on the network of the last request, the audio
// thread's side allocates nothing (no build runs there), and requests that
// take over cost far fewer builds than requests.
TEST(ReverbLateSwap, ABurstOfRequestsEndsOnTheLastOnesNetworkWithFewerBuilds) {
    struct Case {
        bool newParse;     // every request a new text (starts from empty lines)
        bool paced;        // each block waits for the build the builder runs
        int32_t perBlock;  // requests between two blocks
    };
    const Case cases[] = {{false, true, 1}, {false, false, 1}, {false, true, 2}, {false, false, 2},
                          {true, true, 1},  {true, false, 1},  {true, false, 2}};
    constexpr int32_t kRequests = 24;
    ReverbHarness module;
    module.Configure(48000.0, 2, 8192, false);
    const YReverbLateInputs first = module.LateSlot(0).ReadInputs(48000.0, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "new parse " << c.newParse << ", paced " << c.paced << ", " << c.perBlock
                                        << " a block");
        HandDrivenEngine e(first);
        int32_t k = 0;
        for (; k < 8; ++k) e.Block(k, false);
        const uint64_t buildsBefore = e.engine.GetBuildCount();
        // What the blocks sound, summed as they are made (the output keeps
        // only the last kBlocks blocks).
        double energy = 0.0;
        const auto block = [&e, &energy](int32_t index) {
            e.Block(index, false);
            const size_t at = size_t(index % HandDrivenEngine::kBlocks) * HandDrivenEngine::kBlock;
            for (size_t i = at; i < at + HandDrivenEngine::kBlock; ++i) energy += double(e.left[i]) * e.left[i];
        };
        for (int32_t n = 0; n < kRequests; ++k) {
            for (int32_t r = 0; r < c.perBlock; ++r, ++n) {
                if (c.newParse) {
                    // The text is written off the audio thread; a change of
                    // letter case parses anew.
                    e.engine.SetAlgorithm(n % 2 == 0 ? YString::Literal("Reverb") : YString::Literal("reverb"));
                    e.inputs.TextRevision = e.engine.GetTextRevision();
                }
                e.inputs.Record.Size = 0.3 + 0.01 * (n % 17);
                e.inputs.Record.Seed = 500 + n;
                lh::test::AllocationCounter counter;
                EXPECT_TRUE(e.engine.Request(e.inputs, false));
                EXPECT_EQ(counter.Count(), 0) << "request " << n;
            }
            block(k);
            if (c.paced) e.engine.WaitForRunningBuild();
        }
        // Blocks go on, as a host's would, until the last request is live.
        const lh::test::Deadline deadline;
        for (; !deadline.Passed() && !e.engine.IsSettledOn(e.inputs); ++k) {
            if (c.paced)
                e.engine.WaitForRunningBuild();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(250));
            block(k);
        }
        ASSERT_TRUE(e.engine.IsSettledOn(e.inputs));
        const uint64_t builds = e.engine.GetBuildCount() - buildsBefore;
        EXPECT_GE(builds, 1u);
        if (!c.newParse) {
            // A take-over leads up to its boundary for a few blocks.
            EXPECT_LE(builds, uint64_t{kRequests} / 2);
        } else {
            EXPECT_LE(builds, uint64_t{kRequests});
        }
        // A take-over keeps the tail of the noise fed before the requests
        // sounding. A new parse starts from empty lines, which the silence
        // fed since leaves silent: how much of the old tail sounds first
        // depends on when the first build comes.
        if (!c.newParse) {
            EXPECT_GT(energy, 0.0);
        }
    }
}

// In real time a build lands some blocks after it is asked for, and each
// take-over binds its record in place: a Size or Length moved far between
// two builds stepped the running sound. A far move comes in as a row of
// take-overs, each within a step of the one before, ending on the values;
// longer blocks take longer steps.
TEST(ReverbLateSwap, AFarMoveInRealTimeComesInStepByStep) {
    // minSteps: fewer steps would mean the move came in whole where the
    // walk has room for steps; far moves must still arrive within the
    // walk's step count.
    struct Case {
        double sizeFrom, sizeTo, lengthFrom, lengthTo;
        int32_t block, minSteps;
    };
    const Case cases[] = {
        {0.15, 0.45, 0.35, 0.35, 512, 10}, {0.45, 0.15, 0.35, 0.35, 128, 10}, {0.3, 0.3, 0.35, 0.55, 512, 10},
        {0.3, 0.3, 0.55, 0.3, 512, 10},    {0.15, 0.45, 0.3, 0.5, 4096, 2},   {0.1, 0.9, 0.35, 0.35, 512, 10},
        {0.3, 0.3, 0.05, 1.0, 512, 10},    {0.1, 0.9, 0.05, 1.0, 2048, 3},    {0.1, 0.9, 0.05, 1.0, 8192, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Size " << c.sizeFrom << " to " << c.sizeTo << ", Length " << c.lengthFrom
                                        << " to " << c.lengthTo << ", block " << c.block);
        ReverbHarness module;
        module.Configure(48000.0, 2, c.block, false);
        YReverbLateSlot& slot = module.LateSlot(0);
        Buffers in = Noise(2, c.block, 5), out(2, std::vector<float>(size_t(c.block)));
        const auto settle = [&] {
            for (int32_t k = 0; k < 400 && !slot.Engine.IsSettledOn(slot.ReadInputs(48000.0, 2)); ++k) {
                module.Run(in, out, 0, c.block);
                slot.Engine.WaitForRunningBuild();
            }
            ASSERT_TRUE(slot.Engine.IsSettledOn(slot.ReadInputs(48000.0, 2)));
        };
        SetItem(slot.Size, c.sizeFrom);
        SetItem(slot.Length, c.lengthFrom);
        module.MarkChanged();
        settle();
        YReverbLateInputs last = *slot.Engine.GetLiveInputs();
        SetItem(slot.Size, c.sizeTo);
        SetItem(slot.Length, c.lengthTo);
        module.MarkChanged();
        const YReverbLateInputs target = slot.ReadInputs(48000.0, 2);
        const double reach = std::clamp(c.block / YReverbModule::kStepBlock, 1.0, YReverbModule::kMaxStepReach);
        const int32_t allowed = YReverbModule::WalkSteps(48000.0, c.block);
        const double sizeStride = std::max(YReverbLateEngine::kSizeStride * reach,
                                           std::fabs(target.Record.Size - last.Record.Size) / allowed);
        const double factor = std::max(
            std::pow(YReverbLateEngine::kLengthStride, reach),
            std::pow(std::max(target.Record.Length / last.Record.Length, last.Record.Length / target.Record.Length),
                     1.0 / allowed));
        int32_t steps = 0;
        for (int32_t k = 0; k < 400 && !slot.Engine.IsSettledOn(slot.ReadInputs(48000.0, 2)); ++k) {
            AllocationCounter counter;
            module.Run(in, out, 0, c.block);
            EXPECT_EQ(counter.Count(), 0);
            slot.Engine.WaitForRunningBuild();
            const YReverbLateInputs& live = *slot.Engine.GetLiveInputs();
            if (SameLateInputs(live, last)) continue;
            ++steps;
            EXPECT_LE(std::fabs(live.Record.Size - last.Record.Size), sizeStride * (1 + 1e-9) + 1e-12);
            const double ratio = live.Record.Length / last.Record.Length;
            EXPECT_LE(std::max(ratio, 1 / ratio), factor * (1 + 1e-9));
            last = live;
        }
        EXPECT_TRUE(slot.Engine.IsSettledOn(slot.ReadInputs(48000.0, 2)));
        EXPECT_GE(steps, c.minSteps);
        EXPECT_LE(steps, allowed + 1);
    }
}

// Whatever comes while a far real-time move walks toward its values (the
// values moving back, on or elsewhere, a new text, Complexity or Panic, the
// module cleared, the slot switched off and on, blocks of another length,
// the host leaving the module unprocessed while builds land), the slot ends
// on the network of the values it holds last.
TEST(ReverbLateSwap, AFarMoveInRealTimeEndsOnTheValuesWhateverComesWhileItWalks) {
    enum Event { kNone, kBack, kFurther, kText, kComplexity, kPanic, kClear, kSwitch, kShortBlocks, kUnprocessed };
    const struct {
        const char* what;
        Event event;
    } cases[] = {{"nothing", kNone},
                 {"moved back", kBack},
                 {"moved on", kFurther},
                 {"new text", kText},
                 {"Complexity", kComplexity},
                 {"Panic", kPanic},
                 {"cleared", kClear},
                 {"switched off and on", kSwitch},
                 {"short blocks", kShortBlocks},
                 {"left unprocessed", kUnprocessed}};
    const int32_t block = 512;
    for (const auto& c : cases) {
        for (const int32_t after : {1, 3, 8}) {
            SCOPED_TRACE(testing::Message() << c.what << " after " << after << " blocks");
            ReverbHarness module;
            module.Configure(48000.0, 2, block, false);
            YReverbLateSlot& slot = module.LateSlot(0);
            Buffers in = Noise(2, block, 5), out(2, std::vector<float>(size_t(block)));
            int32_t frames = block;
            const auto settled = [&] { return slot.Engine.IsSettledOn(slot.ReadInputs(48000.0, 2)); };
            const auto run = [&](int32_t blocks) {
                for (int32_t k = 0; k < blocks && !settled(); ++k) {
                    module.Run(in, out, 0, frames);
                    slot.Engine.WaitForRunningBuild();
                }
            };
            SetItem(slot.Size, 0.3);
            SetItem(slot.Length, 0.3);
            module.MarkChanged();
            run(400);
            ASSERT_TRUE(settled());
            SetItem(slot.Size, 0.6);
            SetItem(slot.Length, 0.45);
            module.MarkChanged();
            run(after);
            ASSERT_FALSE(settled());
            switch (c.event) {
                case kNone: break;
                case kBack:
                    SetItem(slot.Size, 0.3);
                    SetItem(slot.Length, 0.3);
                    break;
                case kFurther:
                    SetItem(slot.Size, 0.8);
                    SetItem(slot.Length, 0.2);
                    break;
                case kText: module.SetLateAlgorithm(0, slot.Engine.GetAlgorithm()); break;
                case kComplexity: slot.Complexity.Value().SetValue(4); break;
                case kPanic: slot.Panic.Value().SetValue(slot.Panic.Value().Get() + 1); break;
                case kClear: module.ClearAudioState(); break;
                case kSwitch:
                    SetItem(slot.Enabled, 0.0);
                    module.MarkChanged();
                    module.Run(in, out, 0, frames);
                    SetItem(slot.Enabled, 1.0);
                    break;
                case kShortBlocks: frames = 64; break;
                case kUnprocessed:
                    for (int32_t k = 0; k < 4; ++k) slot.Engine.WaitForRunningBuild();
                    break;
            }
            module.MarkChanged();
            run(8000);
            EXPECT_TRUE(settled());
            EXPECT_TRUE(AllFinite(out));
        }
    }
}

// However a bypass falls among requests held back for a take-over (the
// module cleared for it or not, parameters moving while it lasts), a
// module processed unbypassed again in real time ends on the network of
// its last request, allocating nothing on the audio thread.
TEST(ReverbLateSwap, RequestsHeldBackAcrossABypassEndOnTheLastOnesNetwork) {
    struct Case {
        bool cleared;          // the frame clears the module once bypassed
        bool changesBypassed;  // parameters move while it is bypassed
        int32_t busyBlocks;    // blocks of changes before the bypass
    };
    const Case cases[] = {{false, false, 3}, {false, true, 4}, {true, false, 3}, {true, true, 4}, {true, true, 1}};
    constexpr int32_t kBlock = 512;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cleared " << c.cleared << ", changes while bypassed " << c.changesBypassed
                                        << ", " << c.busyBlocks << " busy blocks");
        ReverbHarness module;
        module.Configure(48000.0, 2, 8192, false);
        Buffers in = lh::test::NoiseBuffers(2, kBlock, 11, 0.5f), out(2, std::vector<float>(kBlock));
        module.Run(in, out, 0, kBlock);
        int32_t change = 0;
        const auto changeAndRun = [&] {
            SetItem(module.LateSlot(0).Size, 0.3 + 0.01 * (change % 23));
            SetItem(module.LateSlot(0).Length, 0.2 + 0.01 * (change % 19));
            ++change;
            module.MarkChanged();
            AllocationCounter counter;
            module.Run(in, out, 0, kBlock);
            EXPECT_EQ(counter.Count(), 0) << "change " << change;
        };
        // Requests every block: take-overs lead up to their boundaries and
        // the newest request waits for them.
        for (int32_t k = 0; k < c.busyBlocks; ++k) {
            changeAndRun();
            module.LateSlot(0).Engine.WaitForRunningBuild();
        }
        // The last request is still on its way (held back, or built and
        // not yet taken).
        EXPECT_FALSE(module.LateSlot(0).Engine.IsSettledOn(module.LateSlot(0).ReadInputs(48000.0, 2)));
        module.SetBypass(1);
        if (c.cleared) module.ClearAudioState();
        for (int32_t k = 0; k < 4; ++k) {
            if (c.changesBypassed) {
                changeAndRun();
            } else {
                module.Run(in, out, 0, kBlock);
            }
        }
        module.SetBypass(0);
        changeAndRun();
        bool settled = false;
        const lh::test::Deadline deadline;
        for (int32_t k = 0; !settled && !deadline.Passed(); ++k) {
            AllocationCounter counter;
            module.Run(in, out, 0, kBlock);
            EXPECT_EQ(counter.Count(), 0) << "block " << k;
            settled = module.LateSlot(0).Engine.IsSettledOn(module.LateSlot(0).ReadInputs(48000.0, 2));
            if (!settled) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        EXPECT_TRUE(settled);
        EXPECT_TRUE(module.LateSlot(0).Active);
    }
}

// A module can go at any point of a swap cycle: with a build running, a
// request held back behind a take-over, a build waiting to be taken, or its
// builder lingering after the last build. It frees everything (the address
// sanitizer's leak check) and touches nothing freed.
TEST(ReverbLateSwap, AModuleGoesCleanlyAtAnyPointOfASwapCycle) {
    constexpr int32_t kBlock = 512;
    for (int32_t blocks = 0; blocks < 12; ++blocks) {
        for (const bool waitAtEnd : {false, true}) {
            SCOPED_TRACE(testing::Message() << blocks << " blocks, waiting at the end " << waitAtEnd);
            auto module = std::make_unique<ReverbHarness>();
            module->Configure(48000.0, 2, 8192, false);
            Buffers in = lh::test::NoiseBuffers(2, kBlock, 13, 0.5f), out(2, std::vector<float>(kBlock));
            for (int32_t k = 0; k < blocks; ++k) {
                SetItem(module->LateSlot(0).Size, 0.3 + 0.02 * k);
                module->MarkChanged();
                module->Run(in, out, 0, kBlock);
                if (k % 3 == 1) module->LateSlot(0).Engine.WaitForRunningBuild();
            }
            if (waitAtEnd) module->LateSlot(0).Engine.WaitForRunningBuild();
            module.reset();
        }
    }
}
