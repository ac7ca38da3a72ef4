// The owner's road as the engine will drive it: every rate and block
// length, caps refused before anything is sized, builds on other threads.
#include "dsp/reverbnet/YReverbNetwork.h"

#include "core/errors/YException.h"
#include "dsp/reverbnet/YReverbBuilder.h"
#include "dsp/reverbnet/YReverbBuilds.h"
#include "dsp/reverbnet/YReverbSpectral.h"
#include "platform/CpuLevel.h"
#include "platform/FloatingPoint.h"
#include "simd/kernels/KernelTable.h"
#include "tests/dsp/reverbnet/ReverbRender.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

namespace {

const char* const kMixed = "p[cn[a;l(-3)];stfb[a;d;a];4x];v;b(0.2)[an[a]];pw[c;xb]";

std::string Narrow(const YString& s) {
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.CharAt(i));
    return out;
}

TEST(ReverbNetwork, RunsAtEveryRateAndBlockLengthWithoutAllocatingOrBlowingUp) {
    for (double rate : {22050.0, 44100.0, 96000.0, 384000.0}) {
        YReverbBuildRecord record = ReverbTestRecord(2);
        record.SampleRate = rate;
        YReverbNetwork network;
        BuildReverbNetwork(network, kMixed, record);
        Channels x = ReverbTestSignal(2, 8192, 8);
        std::vector<float*> io = {x[0].data(), x[1].data()};
        lh::test::AllocationCounter counter;
        for (int32_t n : {1, 32, 1000, 4096, 8192}) network.Process(io.data(), io.data(), n);
        EXPECT_EQ(counter.Count(), 0) << rate;
        for (const auto& channel : x) {
            for (float v : channel) ASSERT_TRUE(std::isfinite(v)) << rate;
        }
    }
}

TEST(ReverbNetwork, RefusesDelayMemoryBeyondTheCapBeforeSizingAndKeepsSilent) {
    YReverbBuildRecord record = ReverbTestRecord(2);
    record.SampleRate = 384000.0;
    YReverbNetwork network;
    // 100 lines of 60 s at 384 kHz would be 2.3 G samples.
    network.SetAlgorithm("100d(60000)"_ys, 4);
    try {
        network.Build(record);
        ADD_FAILURE() << "the cap did not hold";
    } catch (const YException& e) {
        EXPECT_EQ(Narrow(e.Message()), "Delay memory above 2^26 samples per engine cannot be accepted.");
    }
    std::vector<float> l(64, 1.0f), r(64, 1.0f);
    float* io[2] = {l.data(), r.data()};
    network.Process(io, io, 64);
    EXPECT_EQ(l, std::vector<float>(64, 0.0f));
    // One 60 s line fits.
    network.SetAlgorithm("d(60000)"_ys, 4);
    EXPECT_NO_THROW(network.Build(record));
}

TEST(ReverbNetwork, RefusesChannelCountsBeyondTheCapBeforeSizingAnything) {
    YReverbNetwork network;
    network.SetAlgorithm("c"_ys, 4);
    YReverbBuildRecord record = ReverbTestRecord(1);
    record.ChannelCount = 1000000000;
    lh::test::AllocationCounter counter;
    EXPECT_THROW(network.Build(record), YException);
    EXPECT_LT(counter.Count(), 8);  // the exception's message, no states
    record.ChannelCount = 64;
    EXPECT_NO_THROW(network.Build(record));
}

TEST(ReverbNetwork, GivesTheSameBitsWhicheverKernelBuildsAreBound) {
    // The network's arithmetic (and its one sine and square root) must not
    // follow the kernel builds, whose wide forms fuse multiply-adds, and its
    // own loops' wider builds must round as their baseline: a preset renders
    // the same on every machine.
    // Also feedback networks whose lines run damping shelves and vibratos,
    // with eight lines and with a group of eight rows and a part.
    struct Case {
        const char* algorithm;
        int32_t complexity;  // 0: the test record's
    } const cases[] = {{kMixed, 0}, {"fdn[#[fh;fl;b[a;v]]]", 8}, {"fdn[#[fh;fl;b[a;v]]]", 13}};
    const Channels x = ReverbTestSignal(2, 6000, 3);
    for (const Case& c : cases) {
        YReverbBuildRecord record = ReverbTestRecord(2);
        if (c.complexity > 0) {
            record.Complexity = c.complexity;
            record.DampLowEnabled = record.DampHighEnabled = true;
            record.DampLowGain = -3.0, record.DampHighGain = -6.0;
        }
        const auto render = [&](int32_t level) {
            ForceKernelLevelForTesting(level);
            YReverbNetwork network;
            BuildReverbNetwork(network, c.algorithm, record);
            return RenderReverb(network, x, RandomSplits(2, 16, 2000), false);
        };
        const Channels baseline = render(kCpuLevelSse42);
        for (int32_t level : {kCpuLevelAvx2, kCpuLevelAvx512}) {
            if (level > DetectedCpuLevel()) continue;
            EXPECT_EQ(render(level), baseline) << c.algorithm << ", complexity " << c.complexity << ", level " << level;
        }
    }
    ForceKernelLevelForTesting(-1);
}

TEST(ReverbNetwork, ItsLoopsFollowTheForcedProcessorLevel) {
    // The same-bits tests above run the network's own loops (allpass, read
    // points, ring reads, tiles) in each build only if a forced level
    // reaches them as it reaches the kernel slots.
    using lh::reverb::GetReverbBuildChoice;
    // A loop joins the list at its first call.
    for (const char* algorithm : {kMixed, "fdn(16)"}) {
        YReverbNetwork network;
        BuildReverbNetwork(network, algorithm, ReverbTestRecord(2));
        RenderReverb(network, ReverbTestSignal(2, 600, 3), {}, false);
    }
    ASSERT_GE(lh::reverb::GetReverbBuildChoiceCount(), 4);
    for (int32_t level : {kCpuLevelSse2, kCpuLevelSse42, kCpuLevelAvx2, kCpuLevelAvx512}) {
        if (level > DetectedCpuLevel()) continue;
        ASSERT_EQ(ForceKernelLevelForTesting(level), level);
        for (int32_t i = 0; i < lh::reverb::GetReverbBuildChoiceCount(); ++i) {
            const auto& choice = GetReverbBuildChoice(i);
            const KernelBuild wanted =
                ChooseKernelBuild(KernelBinding::ByLevel, level, choice.HasBuild(KernelBuild::Avx2),
                                  choice.HasBuild(KernelBuild::Avx512));
            EXPECT_EQ(choice.Bound(), wanted) << "loop " << i << " at level " << level;
        }
    }
    ForceKernelLevelForTesting(-1);
    for (int32_t i = 0; i < lh::reverb::GetReverbBuildChoiceCount(); ++i) {
        const auto& choice = GetReverbBuildChoice(i);
        EXPECT_EQ(choice.Bound(),
                  ChooseKernelBuild(KernelBinding::ByLevel, DetectedCpuLevel(), choice.HasBuild(KernelBuild::Avx2),
                                    choice.HasBuild(KernelBuild::Avx512)))
            << "loop " << i << " back at the machine's level";
    }
}

TEST(ReverbNetwork, ComplexityBelowOneCountsAsOne) {
    YReverbBuildRecord record = ReverbTestRecord(1);
    record.Complexity = -3;
    EXPECT_EQ(ReverbComplexity(record), 1);
    record.Complexity = 0;
    EXPECT_EQ(ReverbComplexity(record), 1);
    record.Complexity = 7;
    EXPECT_EQ(ReverbComplexity(record), 7);
}

TEST(ReverbNetwork, BuildsOnOtherThreadsGiveTheSameEngine) {
    // Parse, build and bind touch no shared state: four threads at once
    // produce what one thread produces alone.
    const Channels x = ReverbTestSignal(2, 6000, 1);
    YReverbNetwork alone;
    BuildReverbNetwork(alone, kMixed, ReverbTestRecord(2));
    const Channels expected = RenderReverb(alone, x, {}, false);
    std::vector<Channels> results(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            const lh::platform::ScopedDenormalsOff flushed;  // as the main thread runs
            YReverbNetwork network;
            BuildReverbNetwork(network, kMixed, ReverbTestRecord(2));
            results[i] = RenderReverb(network, x, {}, false);
        });
    }
    for (auto& t : threads) t.join();
    for (const Channels& result : results) EXPECT_EQ(result, expected);
}

// A worker builds the networks that the audio thread swaps in: the memory
// its first blocks write (lines, fixed delays, ring path buffers, scratch)
// is mapped by the build, so those blocks take no page fault on the audio
// thread, also where the memory came untouched from the system (long lines
// and delays, deep trees).
TEST(ReverbNetwork, ANetworkBuiltOnAnotherThreadRunsItsFirstBlocksWithoutPageFaults) {
    // Sanitizers map shadow memory at first use of any address.
    if (!lh::test::CountsMalloc()) GTEST_SKIP() << "page faults are the sanitizer's";
    struct Case {
        const char* text;
        double size;
    };
    // A block may wait for a worker's part of a convolution, yielding and
    // sleeping: those calls are bound here, once, as they would be in a
    // plug-in after its first such wait (a lazily bound call faults once).
    std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Case cases[] = {{"reverb", 0.2},
                          {"reverb", 1.0},
                          {"rpd[c]", 0.6},
                          {kMixed, 0.2},
                          {"xfdn(16)", 1.0},
                          {"convonoise", 1.0},
                          {"convonoise(0;2)", 0.5},
                          {"rp[a;d;c]", 0.6},
                          {"rp[a;d;c]", 1.0},
                          {"d(900);v;d", 1.0},
                          // An Ambience text: short fixed delays in parallel branches.
                          {"2a;v(0.15);p[2cc[#a;#b[swap;fh(1.5)];b(0.3)[d(60)];b[fa]]];fh;fl", 0.3}};
    for (const Case& c : cases) {
        YReverbBuildRecord record = ReverbTestRecord(2);
        record.Size = c.size;
        const Channels x = ReverbTestSignal(2, 8 * 512, 3);
        Channels y(2, std::vector<float>(x[0].size()));
        const auto run = [&](YReverbNetwork& network) {
            for (size_t at = 0; at < x[0].size(); at += 512) {
                const float* in[2] = {x[0].data() + at, x[1].data() + at};
                float* out[2] = {y[0].data() + at, y[1].data() + at};
                network.Process(in, out, 512);
            }
        };
        // The same blocks through a first network: code, stack and buffers
        // of this thread are in place.
        YReverbNetwork warm;
        BuildReverbNetwork(warm, c.text, record);
        run(warm);
        const int64_t faults = lh::test::LeastPageFaults<YReverbNetwork>([&](YReverbNetwork& fresh) {
            std::thread([&] { BuildReverbNetwork(fresh, c.text, record); }).join();
            const int64_t before = lh::test::ThreadPageFaults();
            run(fresh);
            return lh::test::ThreadPageFaults() - before;
        });
        EXPECT_EQ(faults, 0) << c.text << ", Size " << c.size;
    }
}

// Seeds every spectral processor of the tree (containers walked), whose
// phases otherwise start from the clock.
void SeedSpectralPhases(YReverbProcessor* p) {
    if (auto* spectral = dynamic_cast<YReverbSpectral*>(p)) spectral->SeedPhases(5);
    if (auto* serial = dynamic_cast<YReverbSerial*>(p))
        for (int32_t i = 0; i < serial->GetChildCount(); ++i) SeedSpectralPhases(serial->GetChild(i));
}
void SeedSpectralPhases(YReverbNetwork& network) { SeedSpectralPhases(network.GetRoot()); }

// A network built anew for a changed record takes over the running one's
// state: what follows is, bit for bit, what the running network gives when
// built for the record in place. Every family, changes that stretch the
// lines (Size), keep them (Length) or redraw them (Seed, delay order), ring
// blocks left pending by an odd split, shelf memories, the memories of
// filter stages and of crossover bands (in loops and after lines, where a
// filter restarted from silence steps); nothing allocated.
TEST(ReverbNetwork, ANetworkBuiltAnewTakesOverAsBindingInPlaceWould) {
    const char* const texts[] = {kMixed,
                                 "reverb",
                                 "rpd[c]",
                                 "reverbp[a;l(-3)]",
                                 "xfdn(16)",
                                 "fdn(3)[a;v;c]",
                                 "ca[a;a;a;a;a]",
                                 "xc[a;a;d(2);a]",
                                 "xfdn4d;fdn4",
                                 "d;v;d(2)",
                                 "cc[s;s;s;s]",
                                 "f(9000;lowpass);p[3cross(12;400)[cn[fl;fa];cn[fh;fa]]];fh;fl",
                                 "cross(12;8000)[cc[4[fh;fl;a];4fa];[a(0.5;10);a(0.6;23)]]",
                                 "d;crosslp(24;64;900)[cn[fam];c]",
                                 "cn[fam(2;1;3)];d;fa",
                                 "convonoise(0;0.3)",
                                 "spectral(512)",
                                 "pitch(512;3)",
                                 "d(3);transient(-0.5;0.05)",
                                 "d(3);freqshift(1000)",
                                 "d;cn[convonoise(1;0.2)];spectral(256)"};
    struct Change {
        const char* name;
        void (*apply)(YReverbBuildRecord&);
    };
    const Change changes[] = {{"Size", [](YReverbBuildRecord& r) { r.Size = 0.35; }},
                              {"Length", [](YReverbBuildRecord& r) { r.Length = 4.0; }},
                              {"Seed", [](YReverbBuildRecord& r) { r.Seed = 91; }},
                              {"DelayOrder", [](YReverbBuildRecord& r) { r.DelayOrder = kReverbOrderDownSets2; }},
                              {"DampHigh", [](YReverbBuildRecord& r) { r.DampHighGain = -9.0; }}};
    for (const char* text : texts) {
        for (const Change& change : changes) {
            for (int32_t channels : {1, 2}) {
                YReverbBuildRecord before = ReverbTestRecord(channels);
                before.DampLowEnabled = before.DampHighEnabled = true;
                before.DampLowFrequency = 200.0;
                before.DampHighFrequency = 4000.0;
                before.DampLowQ = before.DampHighQ = 0.7;
                before.DampLowGain = -3.0;
                before.DampHighGain = -6.0;
                YReverbBuildRecord after = before;
                change.apply(after);
                YReverbNetwork inPlace, old, fresh;
                BuildReverbNetwork(inPlace, text, before);
                BuildReverbNetwork(old, text, before);
                SeedSpectralPhases(inPlace);
                SeedSpectralPhases(old);
                // 3000 in pieces of 700: ring blocks stay pending at the change.
                const Channels lead = ReverbTestSignal(channels, 3000, 5);
                RenderReverb(inPlace, lead, {700}, false);
                RenderReverb(old, lead, {700}, false);
                inPlace.Build(after);
                BuildReverbNetwork(fresh, text, after);
                {
                    lh::test::AllocationCounter counter;
                    fresh.TakeStateFrom(old);
                    EXPECT_EQ(counter.Count(), 0) << text << ", " << change.name;
                }
                // Silence after the change: all that sounds is carried over.
                const Channels silence(channels, std::vector<float>(4000, 0.0f));
                const Channels expected = RenderReverb(inPlace, silence, {512}, false);
                const Channels taken = RenderReverb(fresh, silence, {512}, false);
                double energy = 0;
                for (const auto& channel : expected)
                    for (float v : channel) energy += double(v) * v;
                EXPECT_GT(energy, 0.0) << text << ", " << change.name;
                for (int32_t c = 0; c < channels; ++c)
                    ASSERT_EQ(0, std::memcmp(expected[c].data(), taken[c].data(), expected[c].size() * sizeof(float)))
                        << text << ", " << change.name << ", " << channels << " channels, channel " << c;
            }
        }
    }
}

// A take-over fixed some blocks ahead: while the old network still runs up
// to the boundary, the new one makes ahead the oldest values of the
// histories it will take over (ring lines trail their input by the pending
// block; lines inside a ring's feedback paths make none ahead). At the
// boundary less is left to carry than taking over without a plan leaves,
// and what follows sounds, bit for bit, as binding in place there; a
// boundary that comes elsewhere drops the plans and sounds as binding in
// place there. Planned again before every block, as the engine does, the
// lines keep what they made and make more than one plan at the start
// allows, with the same bits. Nothing allocates.
TEST(ReverbNetwork, ATakeOverPlannedAheadSoundsAsBindingInPlaceAtItsBoundary) {
    struct Case {
        const char* text;
        int32_t block, extra;
        bool madeAhead;
        bool again = false;
    };
    const Case cases[] = {{"reverb", 256, 0, true},         {"reverb", 100, 37, false},
                          {"rpd[c]", 256, 0, true},         {kMixed, 300, 0, true},
                          {kMixed, 256, 1, false},          {"xfdn(16)", 128, 0, true},
                          {"d;v;d(2)", 16, 0, true},        {"cc[s;s;s;s]", 200, 0, true},
                          {"reverb", 512, 0, true, true},   {"reverb", 100, 37, false, true},
                          {"rpd[c]", 256, 0, true, true},   {kMixed, 300, 0, true, true},
                          {"xfdn(16)", 128, 0, true, true}, {"cc[s;s;s;s]", 200, 0, true, true}};
    for (const Case& c : cases) {
        const std::string name =
            std::string(c.text) + ", block " + std::to_string(c.block) + (c.again ? ", planned again" : "");
        YReverbBuildRecord before = ReverbTestRecord(2);
        YReverbBuildRecord after = before;
        after.Size = 0.35;
        after.Seed = 17;
        YReverbNetwork inPlace, old, fresh, unplanned, once;
        BuildReverbNetwork(inPlace, c.text, before);
        BuildReverbNetwork(old, c.text, before);
        const Channels lead = ReverbTestSignal(2, 3000, 5);
        RenderReverb(inPlace, lead, {700}, false);
        RenderReverb(old, lead, {700}, false);
        BuildReverbNetwork(fresh, c.text, after);
        BuildReverbNetwork(unplanned, c.text, after);
        BuildReverbNetwork(once, c.text, after);
        std::vector<YReverbLineRef> lines(size_t(old.CountLines()));
        const int64_t ahead = 2 * c.block;
        const Channels run = ReverbTestSignal(2, int32_t(ahead + c.extra), 6);
        Channels sink(2, std::vector<float>(size_t(c.block)));
        float* out[2] = {sink[0].data(), sink[1].data()};
        int64_t made = 0, allocated = 0;
        // Planning again is compared with one plan where budgets do not
        // bound either.
        const int64_t budget = c.again ? int64_t{INT32_MAX} : 50 * c.block;
        {
            lh::test::AllocationCounter counter;
            const int32_t listed = old.CollectLines(lines.data(), int32_t(lines.size()));
            fresh.PlanTakeOver(lines.data(), listed, ahead);
            once.PlanTakeOver(lines.data(), listed, ahead);
            for (size_t at = 0; at < run[0].size(); at += size_t(c.block)) {
                if (c.again)
                    fresh.PlanTakeOver(lines.data(), old.CollectLines(lines.data(), int32_t(lines.size())),
                                       ahead - int64_t(at));
                made += fresh.MakePlanned(budget, c.block);
                once.MakePlanned(budget, c.block);
                const int32_t n = int32_t(std::min<size_t>(size_t(c.block), run[0].size() - at));
                const float* in[2] = {run[0].data() + at, run[1].data() + at};
                old.Process(in, out, n);
                inPlace.Process(in, out, n);
            }
            if (c.extra != 0) {
                fresh.DropPlans();
                once.DropPlans();
            }
            fresh.TakeStateFrom(old);
            fresh.DropPlans();
            once.TakeStateFrom(old);
            once.DropPlans();
            unplanned.TakeStateFrom(old);
            allocated = counter.Count();
        }
        EXPECT_EQ(allocated, 0) << name;
        EXPECT_GT(made, 0) << name;
        inPlace.Build(after);
        const int64_t left = fresh.CarryHistory(0), leftUnplanned = unplanned.CarryHistory(0);
        if (c.madeAhead)
            EXPECT_LT(left, leftUnplanned) << name;
        else
            EXPECT_EQ(left, leftUnplanned) << name;
        if (c.again && c.madeAhead) {
            EXPECT_LT(left, once.CarryHistory(0)) << name << ": planning again made no more";
        }
        const Channels x = ReverbTestSignal(2, 20000, 9);
        const Channels expected = RenderReverb(inPlace, x, {c.block}, false);
        const Channels got = RenderReverb(fresh, x, {c.block}, false);
        for (int32_t ch = 0; ch < 2; ++ch)
            ASSERT_EQ(0, std::memcmp(expected[ch].data(), got[ch].data(), got[ch].size() * sizeof(float)))
                << name << ", channel " << ch;
    }
}

// The taken-over histories come over as blocks reach them, and as a carry
// budget asks between blocks: any mix of the two sounds as binding in place
// does, and once nothing is pending the old network may change or go.
TEST(ReverbNetwork, TakenOverHistoriesComeOverAsBlocksAndBudgetsReachThem) {
    struct Case {
        const char* text;
        int32_t block;
        int64_t budget;
    };
    const Case cases[] = {{"reverb", 512, 0},         {"reverb", 37, 3000},      {"xfdn(16)", 256, 0},
                          {"cc[s;s;s;s]", 1000, 100}, {"d;v;d(2)", 64, 1 << 20}, {kMixed, 300, 5000}};
    for (const Case& c : cases) {
        YReverbBuildRecord before = ReverbTestRecord(2);
        YReverbBuildRecord after = before;
        after.Size = 0.35;
        after.Seed = 17;
        YReverbNetwork inPlace, old, fresh;
        BuildReverbNetwork(inPlace, c.text, before);
        BuildReverbNetwork(old, c.text, before);
        const Channels lead = ReverbTestSignal(2, 3000, 5);
        RenderReverb(inPlace, lead, {700}, false);
        RenderReverb(old, lead, {700}, false);
        inPlace.Build(after);
        BuildReverbNetwork(fresh, c.text, after);
        fresh.TakeStateFrom(old);
        const int64_t pendingAtSwap = fresh.CarryHistory(0);
        EXPECT_GT(pendingAtSwap, 0) << c.text;
        const Channels x = ReverbTestSignal(2, 30000, 9);
        const Channels expected = RenderReverb(inPlace, x, {c.block}, false);
        Channels got(2, std::vector<float>(x[0].size()));
        bool oldGone = false;
        for (size_t at = 0; at < x[0].size(); at += size_t(c.block)) {
            const int32_t n = int32_t(std::min<size_t>(size_t(c.block), x[0].size() - at));
            if (!oldGone && fresh.CarryHistory(c.budget) == 0) {
                // Nothing more is read from it: noise through it changes
                // every line it has.
                RenderReverb(old, ReverbTestSignal(2, 5000, 3), {1000}, false);
                oldGone = true;
            }
            lh::test::AllocationCounter counter;
            const float* in[2] = {x[0].data() + at, x[1].data() + at};
            float* out[2] = {got[0].data() + at, got[1].data() + at};
            fresh.Process(in, out, n);
            ASSERT_EQ(counter.Count(), 0) << c.text;
        }
        EXPECT_TRUE(oldGone) << c.text << ": the carry never ended";
        for (int32_t ch = 0; ch < 2; ++ch)
            ASSERT_EQ(0, std::memcmp(expected[ch].data(), got[ch].data(), got[ch].size() * sizeof(float)))
                << c.text << ", block " << c.block << ", budget " << c.budget << ", channel " << ch;
    }
}

// A take-over that protects some samples' worth of the old histories: the
// old network may run on for that many samples (writing over its oldest
// values, as it does while its sound fades out) and the new one still
// sounds, bit for bit, as one that took everything over before the old one
// ran on; the rest comes over as blocks and budgets reach it. Stretched and
// squeezed lines, ring lines trailing by a pending block, lines inside the
// rings' feedback paths, plain delays; protecting a single sample, or more
// than the shortest lines hold.
TEST(ReverbNetwork, AnOldNetworkRunsOnOverWhatATakeOverProtectedAndTheNewOneSoundsTheSame) {
    struct Case {
        const char* text;
        double size;
        int32_t protect, block;
        bool leavesSome = true;
    };
    const Case cases[] = {{"reverb", 0.35, 720, 512},      {"reverb", 0.2, 720, 37},
                          {"rp[a;d;c]", 0.35, 720, 256},   {"xfdn(16)", 0.2, 1, 256},
                          {"cc[s;s;s;s]", 0.35, 720, 100}, {"d;v;d(2)", 0.35, 3000, 64, false},
                          {kMixed, 0.2, 720, 300}};
    for (const Case& c : cases) {
        const std::string name = std::string(c.text) + ", protecting " + std::to_string(c.protect);
        YReverbBuildRecord before = ReverbTestRecord(2);
        YReverbBuildRecord after = before;
        after.Size = c.size;
        after.Length = 3.0;
        YReverbNetwork old, untouched, fresh, reference;
        BuildReverbNetwork(old, c.text, before);
        BuildReverbNetwork(untouched, c.text, before);
        const Channels lead = ReverbTestSignal(2, 3000, 5);
        RenderReverb(old, lead, {700}, false);
        RenderReverb(untouched, lead, {700}, false);
        BuildReverbNetwork(fresh, c.text, after);
        BuildReverbNetwork(reference, c.text, after);
        reference.TakeStateFrom(untouched);
        reference.CarryHistory(INT64_MAX);
        fresh.TakeStateFrom(old);
        {
            lh::test::AllocationCounter counter;
            fresh.ProtectHistory(c.protect);
            EXPECT_EQ(counter.Count(), 0) << name;
        }
        if (c.leavesSome) {
            EXPECT_GT(fresh.CarryHistory(0), 0) << name << ": everything came over";
        }
        RenderReverb(old, ReverbTestSignal(2, c.protect, 3), {c.block}, false);
        const Channels x = ReverbTestSignal(2, 20000, 9);
        const Channels expected = RenderReverb(reference, x, {c.block}, false);
        Channels got(2, std::vector<float>(x[0].size()));
        for (size_t at = 0; at < x[0].size(); at += size_t(c.block)) {
            const int32_t n = int32_t(std::min<size_t>(size_t(c.block), x[0].size() - at));
            fresh.CarryHistory(int64_t{4} * n);
            const float* in[2] = {x[0].data() + at, x[1].data() + at};
            float* out[2] = {got[0].data() + at, got[1].data() + at};
            fresh.Process(in, out, n);
        }
        EXPECT_EQ(fresh.CarryHistory(0), 0) << name << ": the carry never ended";
        for (int32_t ch = 0; ch < 2; ++ch)
            ASSERT_EQ(0, std::memcmp(expected[ch].data(), got[ch].data(), got[ch].size() * sizeof(float)))
                << name << ", channel " << ch;
    }
}

}  // namespace
