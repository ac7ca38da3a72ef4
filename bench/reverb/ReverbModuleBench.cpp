// The reverb module with only late slot 1 on, at its defaults, 48 kHz
// stereo, blocks of 512, through the whole audio road (host interface,
// frame, sub-blocks), on one thread.
//
// The reference is Dragonfly Hall Reverb (Debian's dragonfly-reverb-vst),
// loaded by the plug-in test host's VST2 loader into this process, with a
// decay of 2 s and no early reflections, fed the same noise blocks; the
// pair is timed in alternating rounds on the thread's processor clock
// (x_module: the module's cost over Dragonfly's; at most 0.5 means at least
// twice its real-time factor). Both impulse responses' echo-density
// crossings of 0.9 are printed beside it. The module's own real-time factor
// (seconds of audio per second of processing) is measured alone too.
//
// Also measured: a silent block once the tail has faded and the module
// sleeps, against an active block; and blocks whose late build inputs
// (LengthL, SizeL, SeedL, AlgorithmL) change every block, whose slowest
// block is reported against the median steady block, both in the audio
// thread's own processor time. Engines are built on the shared pool's
// workers. Pinned to one core (taskset -c A), the workers share it with
// the road, as no host has them: a build woken by a block can preempt it
// (the thread clock leaves the build's time out, not its traffic through
// the core's caches), and the new lines it zeroes are still in that core's
// cache when they are swapped in. Pinned to two or more (taskset -c A,B),
// the road runs on the first and the workers on the others, as in a host
// whose audio thread has its own core. The same
// changes with a swap at every block, repeated on fresh modules, each kind
// of block (the swap block, the ones after it) counted by its median, give
// the swap's own cost apart from the machine's noise (whose size the steady
// run's slowest block shows).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/AlternatingRounds.h"
#include "bench/support/BenchCheck.h"
#include "bench/support/DragonflyHall.h"
#include "core/concurrency/YThreadPool.h"
#include "plugin/core/YAudioPluginInterface.h"
#include "reverb/YReverbModule.h"
#include "tools/measures/Measures.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;
// Not "kChannels": inside a plug-in class that name is the MIDI
// processor's count of MIDI channels.
constexpr int32_t kAudioChannels = 2;

YPluginCreateInfo MakeInfo() {
    YPluginCreateInfo info;
    info.typeName = YString::Literal("Reverb");
    info.category = YString::Literal("Reverb");
    return info;
}

class BenchModule : public YReverbModule {
public:
    BenchModule() : YReverbModule(MakeInfo()) { SetGUIQueue(nullptr); }
    ~BenchModule() override { ClearParameters(); }
    void Configure() {
        sampleRate_ = kRate;
        channelCount_ = kAudioChannels;
        channels_ = kAudioChannels;
        activeChannels_ = kAudioChannels;
        busStride_ = kAudioChannels;
        hostMaxBlockSize_ = kBlock;
        internalMaxBlockSize_ = kBlock;
        YPluginSetupLock lock(*this, false);
        UpdateOversamplingFactor();
        processingRate_ = sampleRate_;
        SetupOversampler(true);
        Setup_Locked();
        UpdateLatencyCompensation();
    }
    void Changed() { sharingFlags_.fetch_or(kShareParametersChanged); }
};

// With more than one processor allowed, the shared pool's workers start
// on all but the first (a thread inherits its creator's processors) and
// this thread then keeps only the first; with one, all share it.
void PlaceThreads() {
    static bool placed = false;
    if (placed) return;
    placed = true;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0 || CPU_COUNT(&allowed) < 2) return;
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t audio;
    CPU_ZERO(&audio);
    CPU_SET(first, &audio);
    cpu_set_t workers = allowed;
    CPU_CLR(first, &workers);
    pthread_setaffinity_np(pthread_self(), sizeof(workers), &workers);
    GetSharedThreadPool().Start(-1);
    pthread_setaffinity_np(pthread_self(), sizeof(audio), &audio);
    std::printf("road on processor %d, builders on the other %d allowed\n", first, CPU_COUNT(&workers));
}

struct Road {
    Road() {
        PlaceThreads();
        module = new BenchModule;
        host.AttachPlugin(module, YString::Literal("Reverb"));
        host.SetChannelCounts(kAudioChannels, kAudioChannels);
        // Only late slot 1 runs: the first early slot, on by default, is
        // switched off.
        module->EarlySlot(0).enable.SetNormalizedQuiet(0.0);
        module->Configure();
        host.ReserveBlockBuffers(kBlock);
        in.assign(kAudioChannels, std::vector<float>(kBlock));
        out.assign(kAudioChannels, std::vector<float>(kBlock));
    }
    void Noise(uint32_t seed) {
        for (auto& channel : in) {
            for (float& v : channel) {
                seed = seed * 1664525u + 1013904223u;
                v = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 25);
            }
        }
    }
    void Silence() {
        for (auto& channel : in) std::fill(channel.begin(), channel.end(), 0.0f);
    }
    void Run() {
        for (int32_t c = 0; c < kAudioChannels; ++c) {
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
        host.ProcessAudio(inputs, outputs, kBlock);
    }
    double RunTimed() {
        const double start = ThreadSeconds();
        Run();
        return ThreadSeconds() - start;
    }
    // This thread's processor time: a block's own cost, without the time
    // the machine's other work (the builders among it) took the core away.
    static double ThreadSeconds() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
    }

    YAudioPluginInterface host;
    BenchModule* module;  // owned by host
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    float* inputs[YAudioPlugin::kMaxBlockPointers] = {};
    float* outputs[YAudioPlugin::kMaxBlockPointers] = {};
};

// The first times the echo density of a left impulse response crosses 0.9
// going up, and then falls below it again (-1 when it never does).
void PrintEchoDensity(const char* name, const std::vector<float>& response) {
    constexpr int32_t kHop = 32;
    const std::vector<double> profile = lh::measures::EchoDensityProfile(response, kRate, 0.02, kHop);
    double up = -1.0, down = -1.0;
    for (size_t i = 1; i < profile.size(); ++i) {
        if (up < 0.0 && profile[i - 1] < 0.9 && profile[i] >= 0.9) up = double(i * kHop) / kRate;
        if (up >= 0.0 && down < 0.0 && profile[i - 1] >= 0.9 && profile[i] < 0.9) down = double(i * kHop) / kRate;
    }
    const lh::measures::DecayFit t30 = lh::measures::ReverbTimeT30(response, kRate);
    std::printf("%s impulse: echo density 0.9 reached at %.4f s, left again at %.4f s; T30 %.3f s\n", name, up, down,
                t30.seconds);
}

// Four seconds of the left output for a unit impulse on both inputs, one
// block at a time.
template <class Block>
std::vector<float> ImpulseResponse(std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
                                   Block block) {
    std::vector<float> response;
    for (int32_t k = 0; k < 4 * int32_t(kRate) / kBlock; ++k) {
        for (auto& channel : in) std::fill(channel.begin(), channel.end(), 0.0f);
        if (k == 0) {
            for (auto& channel : in) channel[0] = 1.0f;
        }
        block();
        response.insert(response.end(), out[0].begin(), out[0].end());
    }
    return response;
}

void PrintEchoDensity() {
    Road road;
    road.module->SetOffline(true);
    PrintEchoDensity("reverb module", ImpulseResponse(road.in, road.out, [&] { road.Run(); }));
}

void BM_ReverbModuleSteady(benchmark::State& state) {
    static bool printed = false;
    if (!printed) {
        PrintEchoDensity();
        printed = true;
    }
    Road road;
    road.Noise(1);
    road.Run();
    BenchCheck(road.module->LateSlot(0).Active && !road.module->EarlySlot(0).enable.IsOn(), "only late slot 1 runs");
    for (auto _ : state) {
        road.Run();
        benchmark::DoNotOptimize(road.out[0].data());
        benchmark::ClobberMemory();
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(double(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
}

void BM_ReverbModuleAsleep(benchmark::State& state) {
    Road road;
    road.Noise(2);
    road.Run();
    road.Silence();
    // The tail fades and the plug-in core's silence countdown runs out.
    for (int32_t k = 0; k < 60 * int32_t(kRate) / kBlock && !road.module->IsAsleep(); ++k) {
        road.Run();
    }
    BenchCheck(road.module->IsAsleep(), "the module sleeps once its tail faded");
    for (auto _ : state) {
        road.Run();
        benchmark::DoNotOptimize(road.out[0].data());
        benchmark::ClobberMemory();
    }
    BenchCheck(road.module->IsAsleep(), "silence keeps it asleep");
    state.counters["realtime_factor"] =
        benchmark::Counter(double(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
}

// Dragonfly Hall Reverb with a decay of 2 s and no early reflections, the
// rest at its defaults, started at 48 kHz with blocks of 512.
bool OpenDragonfly(DragonflyHall& dragonfly) {
    // Decay runs from 0.1 s to 10 s.
    constexpr float kDecayTwoSeconds = float((2.0 - 0.1) / (10.0 - 0.1));
    if (!dragonfly.Load(kBlock) || !dragonfly.Set("Decay", kDecayTwoSeconds) || !dragonfly.Set("Early Level", 0.0f)) {
        return false;
    }
    dragonfly.Start(kRate);
    return true;
}

// The module against Dragonfly on the same noise blocks, alternating.
void BM_ReverbModuleAgainstDragonfly(benchmark::State& state) {
    DragonflyHall dragonfly;
    if (!OpenDragonfly(dragonfly)) {
        state.SkipWithError("Dragonfly Hall Reverb (dragonfly-reverb-vst) is not installed or not as expected");
        return;
    }
    static bool printed = false;
    if (!printed) {
        PrintEchoDensity("Dragonfly Hall Reverb",
                         ImpulseResponse(dragonfly.in, dragonfly.out, [&] { dragonfly.Run(); }));
        printed = true;
    }
    Road road;
    road.Noise(1);
    for (int32_t c = 0; c < kAudioChannels; ++c) dragonfly.in[size_t(c)] = road.in[size_t(c)];
    road.Run();
    BenchCheck(road.module->LateSlot(0).Active && !road.module->EarlySlot(0).enable.IsOn(), "only late slot 1 runs");
    TimeCostRatio(
        state, [&] { dragonfly.Run(); }, [&] { road.Run(); }, kBlock, 41, "module");
    const double moduleSeconds = state.counters["ns_module"] * 1e-9 * kBlock;
    const double dragonflySeconds = state.counters["ns_reference"] * 1e-9 * kBlock;
    state.counters["realtime_factor_module"] = kBlock / kRate / moduleSeconds;
    state.counters["realtime_factor_dragonfly"] = kBlock / kRate / dragonflySeconds;
}

// Page faults this thread took so far: memory a worker made but did not
// touch costs the audio thread a fault at first use.
int64_t ThreadPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return int64_t(usage.ru_minflt) + int64_t(usage.ru_majflt);
}

double Median(std::vector<double> x) {
    std::sort(x.begin(), x.end());
    return x[x.size() / 2];
}

// Block k with Length, Size and Seed moved as a host automates them (the
// changes and the block timed together), in seconds of the thread's clock.
double AutomatedBlock(Road& road, YReverbLateSlot& slot, int64_t k) {
    const double start = Road::ThreadSeconds();
    slot.Length.SetNormalized(0.30 + 0.001 * double(k % 50));
    slot.Size.SetNormalized(0.40 + 0.002 * double(k % 30));
    slot.Seed.Value().SetValue(int32_t(1000 + k));
    road.module->Changed();
    road.Run();
    return Road::ThreadSeconds() - start;
}

void BM_ReverbModuleAutomated(benchmark::State& state) {
    Road road;
    road.Noise(3);
    YReverbLateSlot& slot = road.module->LateSlot(0);
    std::vector<double> steady, automated;
    for (int32_t k = 0; k < 400; ++k) {
        steady.push_back(road.RunTimed());
    }
    int64_t k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The text is written off the audio thread, as an editor does.
        slot.Engine.SetAlgorithm(k % 2 == 0 ? YString::Literal("Reverb") : YString::Literal("reverb"));
        state.ResumeTiming();
        automated.push_back(AutomatedBlock(road, slot, k));
        ++k;
    }
    const double median = Median(steady);
    // How often a block runs over 1.5 times the steady median: an engine
    // built for a new build record takes the old engine's delay histories
    // over, stretched to the new lengths, as its blocks reach them, so the
    // swap and the few blocks after it cost more than a steady one.
    state.counters["automated_share_over_1.5x"] =
        double(std::count_if(automated.begin(), automated.end(), [&](double t) { return t > 1.5 * median; })) /
        double(automated.size());
    const double slowest = *std::max_element(automated.begin(), automated.end());
    state.counters["steady_median_us"] = median * 1e6;
    state.counters["automated_median_us"] = Median(automated) * 1e6;
    state.counters["automated_slowest_us"] = slowest * 1e6;
    state.counters["slowest_over_steady"] = slowest / median;
    // On a shared machine a single preempted block says little: the steady
    // run's own slowest block and the automated 99th percentile beside it.
    std::sort(automated.begin(), automated.end());
    state.counters["automated_p99_over_steady"] = automated[automated.size() * 99 / 100] / median;
    state.counters["steady_slowest_over_median"] = *std::max_element(steady.begin(), steady.end()) / median;
}

// The swap's own cost without the machine's noise: every block swaps in the
// engine built for the block before, or for a later one (the benchmark waits
// for a running build between blocks, outside the timing; requests made
// while a take-over leads up to its boundary or carries are held back and
// the newest is built once it ends), and
// the run is repeated on fresh modules. The builder runs beside the road,
// so where the swaps fall differs between repetitions: blocks are grouped
// by what they do (the swap block, the first, second ... block after it,
// the settled ones), and each kind counts by the median of all its
// occurrences, which a preempted or disturbed block does not move. The
// slowest kind against the median steady block is the figure; its 90th
// percentile beside it. With range(0) 1 the text changes every block too
// (every build a new parse, starting from empty lines); with 0 only Length,
// Size and Seed change (every build takes the running histories over).
void BM_ReverbModuleSwapEveryBlock(benchmark::State& state) {
    const bool text = state.range(0) != 0;
    constexpr int32_t kRepetitions = 7;
    constexpr int32_t kSteadyBlocks = 200;
    constexpr int32_t kSwapBlocks = 200;
    // Kind k < kKinds - 1: k blocks after a swap; the last, all later ones.
    constexpr int32_t kKinds = 9;
    std::vector<double> steady;
    std::vector<std::vector<double>> kinds(kKinds);
    int64_t swaps = 0;
    int64_t faults = 0, blocks = 0;
    uint64_t builds = 0;
    for (auto _ : state) {
        for (int32_t rep = 0; rep < kRepetitions; ++rep) {
            Road road;
            road.Noise(3);
            YReverbLateSlot& slot = road.module->LateSlot(0);
            for (int32_t k = 0; k < kSteadyBlocks; ++k) steady.push_back(road.RunTimed());
            int32_t since = kKinds - 1;
            for (int32_t k = 0; k < kSwapBlocks; ++k) {
                if (text)
                    slot.Engine.SetAlgorithm(k % 2 == 0 ? YString::Literal("Reverb") : YString::Literal("reverb"));
                const YReverbNetwork* before = slot.Engine.GetLive();
                // Live networks seen to change (a new one can reuse the old
                // address, so a few swaps may go unseen).
                const int64_t faultsBefore = ThreadPageFaults();
                const double seconds = AutomatedBlock(road, slot, k);
                faults += ThreadPageFaults() - faultsBefore;
                ++blocks;
                if (slot.Engine.GetLive() != before) {
                    since = 0;
                    ++swaps;
                }
                kinds[size_t(since)].push_back(seconds);
                since = std::min(since + 1, kKinds - 1);
                // The build the builder runs is ready before the next block;
                // a request held back until the live network can take a
                // build stays held, as a host's next block would find it.
                slot.Engine.WaitForRunningBuild();
            }
            builds += slot.Engine.GetBuildCount();
        }
    }
    const double median = Median(steady);
    double slowest = 0.0, slowestHigh = 0.0;
    int32_t slowestKind = -1;
    for (int32_t k = 0; k < kKinds; ++k) {
        if (kinds[size_t(k)].size() < 5) continue;
        const double m = Median(kinds[size_t(k)]) / median;
        if (m > slowest) {
            slowest = m;
            slowestKind = k;
            std::vector<double> sorted = kinds[size_t(k)];
            std::sort(sorted.begin(), sorted.end());
            slowestHigh = sorted[sorted.size() * 9 / 10] / median;
        }
    }
    state.counters["steady_median_us"] = median * 1e6;
    // Each kind's median against the steady one, to see where the cost goes.
    for (int32_t k = 0; k < kKinds; ++k)
        if (kinds[size_t(k)].size() >= 5)
            state.counters["kind" + std::to_string(k) + "_over_steady"] = Median(kinds[size_t(k)]) / median;
    state.counters["swap_block_over_steady"] = kinds[0].empty() ? 0.0 : Median(kinds[0]) / median;
    state.counters["next_block_over_steady"] = kinds[1].empty() ? 0.0 : Median(kinds[1]) / median;
    state.counters["slowest_kind_over_steady"] = slowest;
    state.counters["slowest_kind_p90_over_steady"] = slowestHigh;
    // 0 the swap block, 1 the block after it, ...; kKinds - 1 the settled ones.
    state.counters["slowest_kind"] = slowestKind;
    state.counters["swaps_per_repetition"] = double(swaps) / kRepetitions;
    state.counters["builds_per_repetition"] = double(builds) / kRepetitions;
    state.counters["page_faults_per_block"] = blocks > 0 ? double(faults) / double(blocks) : 0.0;
}

}  // namespace

BENCHMARK(BM_ReverbModuleSteady)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReverbModuleAgainstDragonfly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReverbModuleAsleep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReverbModuleAutomated)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_ReverbModuleSwapEveryBlock)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(1);
