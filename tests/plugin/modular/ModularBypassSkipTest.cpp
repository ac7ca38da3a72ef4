#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "tests/plugin/modular/ModularHost.h"
#include "tests/support/AllocationCounter.h"

using lh::test::AllocationCounter;
using lh::test::Buffers;
using lh::test::TestModularHost;

namespace lh {
namespace {

// A slot whose module is one branch of a selector (its bypass gives
// silence), or a module whose bypass passes its input through, at half
// gain, beside the host's input mixed straight into the output: bypassed,
// the branch falls silent and the input goes on alone, a pass-through
// gives its input at full gain. With DWB its slot is skipped once
// bypassed, and its bus buffer holds what the slot gave last, which with
// the skip standing is silence.
struct Branch {
    const char* module;  // "Pass", or "Late" (64 samples of latency)
    bool dwb;
    int32_t frames;
    bool silent = true;  // the module's bypass: silence, or its input
    bool muted = false;
};

constexpr double kRate = 48000.0;
constexpr int32_t kLength = 12288;  // samples of each run
constexpr int32_t kSettle = 1024;   // the start (and a late module's onset) left out

float Sine(int32_t i) { return float(0.25 * std::sin(2.0 * M_PI * 220.0 * double(i) / kRate)); }

struct Rendered {
    std::vector<float> left;
    std::vector<float> right;
    int64_t allocations = 0;
};

// Runs the branch with its Bypass as bypassed(block) says before each
// block, and its DWB as dwb(block) says; the allocations are counted from
// countFrom on.
template <typename Bypassed, typename Dwb>
Rendered RunBranchSwitching(const Branch& branch, Bypassed bypassed, Dwb dwb, int32_t countFrom) {
    TestModularHost host;
    host.Initialize();
    host.Configure(kRate, 2, branch.frames);
    host.SetInputMixMode(true);
    auto* slot = host.Add(branch.module, 0, 0);
    slot->dwb = branch.dwb ? 1 : 0;
    slot->mute = branch.muted ? 1 : 0;
    host.ModuleOf(slot).gain = 0.5f;
    slot->module->SetBypassSilent(branch.silent);
    host.RebuildRouting(true);
    Buffers buffers(1, 1, host.GetBusStride(), branch.frames);
    Rendered run;
    run.left.resize(kLength);
    run.right.resize(kLength);
    const int32_t blocks = kLength / branch.frames;
    std::unique_ptr<AllocationCounter> counter;
    for (int32_t block = 0; block < blocks; ++block) {
        if (block == countFrom) {
            counter = std::make_unique<AllocationCounter>();
        }
        slot->module->SetBypass(bypassed(block) ? 1 : 0);
        slot->dwb = dwb(block) ? 1 : 0;
        const int32_t at = block * branch.frames;
        for (int32_t i = 0; i < branch.frames; ++i) {
            buffers.In(0, 0)[i] = Sine(at + i);
            buffers.In(0, 1)[i] = -0.6f * Sine(at + i);
        }
        buffers.Run(host);
        std::copy(buffers.Out(0, 0), buffers.Out(0, 0) + branch.frames, run.left.begin() + at);
        std::copy(buffers.Out(0, 1), buffers.Out(0, 1) + branch.frames, run.right.begin() + at);
    }
    run.allocations = counter != nullptr ? counter->Count() : 0;
    counter.reset();
    host.Shutdown();
    return run;
}

// The branch with its DWB standing as branch.dwb says.
template <typename Bypassed>
Rendered RunBranch(const Branch& branch, Bypassed bypassed, int32_t countFrom) {
    return RunBranchSwitching(
        branch, bypassed, [&](int32_t) { return branch.dwb; }, countFrom);
}

double WorstSecondDifference(const Rendered& run) {
    double worst = 0.0;
    for (const std::vector<float>* channel : {&run.left, &run.right}) {
        const std::vector<float>& x = *channel;
        for (size_t i = kSettle; i + 2 < x.size(); ++i) {
            worst = std::max(worst, std::fabs(double(x[i + 2]) - 2.0 * double(x[i + 1]) + double(x[i])));
        }
    }
    return worst;
}

// Whether two runs are the same bits from sample `from` on.
bool SameBits(const Rendered& a, const Rendered& b, int32_t from) {
    const size_t bytes = sizeof(float) * size_t(kLength - from);
    return std::memcmp(a.left.data() + from, b.left.data() + from, bytes) == 0 &&
           std::memcmp(a.right.data() + from, b.right.data() + from, bytes) == 0;
}

}  // namespace

// The branch's Bypass switched at one of several moments, with DWB on or
// off, silent or passing its input, in short and long blocks, with and
// without latency: its fade out (and the slot's, where the bypass passes
// the input) runs to the end before its slot is skipped, and switched back
// on it fades in from silence, whatever it held, turning round where it
// stands when switched again mid-fade. The worst bend of the output around the
// switches stays within that of the two standing settings (a click is many
// times it), and the switching blocks allocate nothing.
TEST(ModularBypassSkip, SwitchingTheBypassOfASlotItSkipsGoesOverWithoutAClick) {
    struct Schedule {
        const char* what;
        // Bypass for block b, switched at block m; mid is a block count
        // half-way through a fade.
        bool (*bypassed)(int32_t b, int32_t m, int32_t mid);
    };
    const Schedule schedules[] = {
        {"switched on", [](int32_t b, int32_t m, int32_t) { return b >= m; }},
        {"switched off", [](int32_t b, int32_t m, int32_t) { return b < m; }},
        {"switched off, on again mid-fade", [](int32_t b, int32_t m, int32_t mid) { return b < m || b >= m + mid; }},
        {"switched on, off again mid-fade", [](int32_t b, int32_t m, int32_t mid) { return b >= m && b < m + mid; }},
        {"switched on, off again once skipped, on again mid-fade",
         [](int32_t b, int32_t m, int32_t mid) { return (b >= m && b < m + 6 * mid) || b >= m + 7 * mid; }},
    };
    struct Moments {
        int32_t frames;
        std::vector<int32_t> at;
    };
    const Moments moments[] = {{32, {40, 45, 51}}, {256, {8, 9, 11}}};
    for (const char* module : {"Pass", "Late"}) {
        for (const auto& [dwb, silent] : {std::pair{false, true}, {true, true}, {false, false}, {true, false}}) {
            for (const Moments& m : moments) {
                const Branch branch{module, dwb, m.frames, silent};
                const double standing = std::max(WorstSecondDifference(RunBranch(
                                                     branch, [](int32_t) { return false; }, -1)),
                                                 WorstSecondDifference(RunBranch(
                                                     branch, [](int32_t) { return true; }, -1)));
                ASSERT_GT(standing, 0.0);
                const int32_t mid = std::max(1200 / m.frames, 1);
                for (const Schedule& schedule : schedules) {
                    for (int32_t at : m.at) {
                        SCOPED_TRACE(::testing::Message() << module << (silent ? ", silent" : ", passing")
                                                          << (dwb ? ", DWB on, " : ", DWB off, ") << m.frames
                                                          << "-frame blocks, " << schedule.what << " at block " << at);
                        const Rendered run = RunBranch(
                            branch, [&](int32_t b) { return schedule.bypassed(b, at, mid); }, at - 1);
                        EXPECT_LE(WorstSecondDifference(run) / standing, 1.5);
                        EXPECT_EQ(run.allocations, 0);
                    }
                }
            }
        }
    }
}

// DWB switched on or off with the branch's bypass, or while that bypass
// fades in or out, early or late in its fade (the slot's own fade out to
// the skip under way, or over), or once the skip stands: the slot's
// outputs turn round from the weight they stand at, with no step, and the
// switching blocks allocate nothing. The bend stays
// within that of the standing settings, as for a switch of the bypass.
TEST(ModularBypassSkip, SwitchingDWBWhileTheBypassFadesGoesOverWithoutAClick) {
    struct Schedule {
        const char* what;
        bool bypassedBefore;  // the bypass switches the other way at block m
        bool dwbBefore;       // DWB switches the other way at block m + k
    };
    const Schedule schedules[] = {
        {"bypass on, DWB on", false, false},
        {"bypass on, DWB off", false, true},
        {"bypass off, DWB on", true, false},
        {"bypass off, DWB off", true, true},
    };
    struct Moments {
        int32_t frames;
        int32_t m;
        // Blocks after m: with it, early and late in its 2400-sample fade,
        // and after it.
        std::vector<int32_t> k;
    };
    const Moments moments[] = {{32, 64, {0, 4, 12, 40, 70, 100}}, {512, 4, {0, 1, 4, 6}}};
    for (const char* module : {"Pass", "Late"}) {
        for (const bool silent : {true, false}) {
            for (const Moments& m : moments) {
                double standing = 0.0;
                for (const bool dwb : {false, true}) {
                    for (const bool bypassed : {false, true}) {
                        standing = std::max(standing, WorstSecondDifference(RunBranch(
                                                          Branch{module, dwb, m.frames, silent},
                                                          [&](int32_t) { return bypassed; }, -1)));
                    }
                }
                ASSERT_GT(standing, 0.0);
                for (const Schedule& schedule : schedules) {
                    for (const int32_t k : m.k) {
                        SCOPED_TRACE(::testing::Message()
                                     << module << (silent ? ", silent, " : ", passing, ") << m.frames
                                     << "-frame blocks, " << schedule.what << " " << k << " blocks later");
                        const Rendered run = RunBranchSwitching(
                            Branch{module, schedule.dwbBefore, m.frames, silent},
                            [&](int32_t b) { return (b < m.m) == schedule.bypassedBefore; },
                            [&](int32_t b) { return (b < m.m + k) == schedule.dwbBefore; }, m.m - 1);
                        EXPECT_LE(WorstSecondDifference(run) / standing, 1.5);
                        EXPECT_EQ(run.allocations, 0);
                    }
                }
            }
        }
    }
}

// A slot standing bypassed with DWB gives what the slot muted gives, bit
// for bit: from its first block on, and once a switch to bypass has faded
// out and the skip stands, whatever its module's bypass gives. A slot
// never bypassed gives the same bits with DWB as without.
TEST(ModularBypassSkip, ASkipStandingGivesWhatTheSlotMutedGives) {
    constexpr int32_t kSwitchAt = 4;
    for (const char* module : {"Pass", "Late"}) {
        for (const bool silent : {true, false}) {
            for (const int32_t frames : {32, 256}) {
                SCOPED_TRACE(::testing::Message()
                             << module << (silent ? ", silent, " : ", passing, ") << frames << "-frame blocks");
                const auto never = [](int32_t) { return false; };
                const Rendered muted = RunBranch(Branch{module, false, frames, silent, true}, never, -1);
                const Rendered standing = RunBranch(
                    Branch{module, true, frames, silent}, [](int32_t) { return true; }, -1);
                EXPECT_TRUE(SameBits(standing, muted, 0));
                // Long after the switch: its fades, and a latency, are over.
                const Rendered switched = RunBranch(
                    Branch{module, true, frames, silent}, [](int32_t b) { return b >= kSwitchAt; }, -1);
                EXPECT_TRUE(SameBits(switched, muted, kLength / 2));
                EXPECT_TRUE(SameBits(RunBranch(Branch{module, true, frames, silent}, never, -1),
                                     RunBranch(Branch{module, false, frames, silent}, never, -1), 0));
            }
        }
    }
}

// A module standing bypassed with DWB is never run, from its first block
// on, and its slot's meters stay where they were; one switched to bypass
// runs only through its fade and one block of the bypass alone. Switched
// back on it starts from nothing: an echo's line (or a late module's),
// full of the loud input from before the skip, gives none of it out over
// the silence after.
TEST(ModularBypassSkip, ASlotSkipsAModuleStandingBypassedAndItComesBackEmpty) {
    struct Case {
        const char* module;
        int32_t frames;
    };
    const Case cases[] = {{"Pass", 32}, {"Pass", 256}, {"Late", 32}, {"Late", 256}, {"Held", 32}, {"Held", 256}};
    constexpr int32_t kFadeSamples = 2400;
    using Slot = YAudioPluginModular::Processor;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.module << ", " << c.frames << "-frame blocks");
        TestModularHost host;
        host.Initialize();
        host.Configure(kRate, 2, c.frames);
        Slot* switched = host.Add(c.module, 0, 0);
        Slot* standing = host.Add(c.module, 1, 0);
        switched->dwb = 1;
        standing->dwb = 1;
        standing->module->SetBypass(1);
        host.RebuildRouting(true);
        host.SharedState().bytes[1] = 1;  // an open editor: the meters run
        Buffers buffers(1, 1, host.GetBusStride(), c.frames);
        const double meter = standing->MeterItem(Slot::kMeterOut).GetMeterLevel();
        bool silent = true;
        const auto run = [&](int32_t blocks, float level) {
            for (int32_t block = 0; block < blocks; ++block) {
                for (auto& channel : buffers.in) {
                    std::fill(channel.begin(), channel.end(), level);
                }
                buffers.Run(host);
                for (float* out : buffers.outPointers) {
                    silent = silent && std::all_of(out, out + c.frames, [](float x) { return x == 0.0f; });
                }
            }
        };
        run(4, 1.0f);
        EXPECT_EQ(host.ModuleOf(standing).runs, 0);
        EXPECT_EQ(host.ModuleOf(switched).runs, 4);

        switched->module->SetBypass(1);
        // The fade's last block (its single-precision steps may end it a
        // sample early), then one of the bypass alone.
        const int32_t fadeBlocks = (kFadeSamples + c.frames - 1) / c.frames;
        run(fadeBlocks + 2, 1.0f);
        const int32_t ran = host.ModuleOf(switched).runs - 4;
        EXPECT_GE(ran, (kFadeSamples - 1) / c.frames + 1);
        EXPECT_LE(ran, fadeBlocks + 1);
        run(20, 1.0f);
        EXPECT_EQ(host.ModuleOf(switched).runs, 4 + ran);
        EXPECT_EQ(host.ModuleOf(standing).runs, 0);
        EXPECT_EQ(standing->MeterItem(Slot::kMeterOut).GetMeterLevel(), meter);

        switched->module->SetBypass(0);
        silent = true;
        run(8, 0.0f);
        EXPECT_EQ(host.ModuleOf(switched).runs, 4 + ran + 8);
        EXPECT_TRUE(silent) << "what it held came back";
        host.SharedState().bytes[1] = 0;
        host.Shutdown();
    }
}

}  // namespace lh
