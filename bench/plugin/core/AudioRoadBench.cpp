// The whole audio road (the adapters' audio call through the dispatcher, the
// frame and the sub-blocks) around a pass-through module, against a plain
// copy of the block, in stereo and at 8 channels. The plain rows run the
// plug-in in its default Left + Right mode, in which an 8-channel bus has
// two channels processed and the other six passed around the processing on
// the full frame; the Surround rows (BM_RoadSurround, BM_RoadAsleepSurround,
// BM_RoadSixteenEventsSurround) run it in the surround mode, in which all 8
// channels are processed (at 8 processed channels the set-up cuts a block
// into pieces of at most 512 frames, so a 4096 block is eight pieces).
// Before timing, each row checks how many channels the module was handed.
// The copy is the strongest
// fair reference: std::memcpy per channel from the road's own host input
// buffers into its own host output buffers (their placement in memory
// changes what a copy costs), warm, in the same build. Before timing, the road's output is checked equal to the
// copy's. Also: the road while the plug-in sleeps on a silent input (it
// tests the input and zeroes the output), and the road with 16 host
// automation points per block against the same road without them. Each
// pair is timed in alternating rounds; the counters give the median ratio
// and the label its range. The HostPlacement rows place the host's buffers
// deliberately (see there). The rows run in the floating-point mode a
// thread starts with (flush-to-zero and denormals-are-zero off), so every
// call switches the mode on and back; the FlushingCaller rows run the same
// pairs on a thread whose caller has both switches on already, as many
// hosts' audio threads do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <functional>
#include <vector>

#include "bench/support/AlternatingRounds.h"
#include "bench/support/BenchCheck.h"
#include "platform/FloatingPoint.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/core/YAudioPluginInterface.h"
#include "plugin/core/YOutputClamp.h"

namespace {

constexpr int32_t kEventsPerBlock = 16;
constexpr int32_t kMaxBlock = 4096;

YPluginCreateInfo MakeInfo() {
    YPluginCreateInfo info;
    info.typeName = YString::Literal("PassThrough");
    return info;
}

class PassThroughPlugin : public YAudioPlugin {
public:
    PassThroughPlugin() : YAudioPlugin(MakeInfo()) { SetGUIQueue(nullptr); }
    ~PassThroughPlugin() override { ClearParameters(); }

    void CreateParameters() override {
        YAudioPlugin::CreateParameters();
        level.Define(this, YString::Literal("Level"), YString(), YString());
        level.ChangeFlags(0, YParameterItem::kHostAutomation, 0);
    }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        processedChannels = activeChannels_;
        for (int32_t c = 0; c < activeChannels_; ++c) {
            std::memcpy(outputs[c], inputs[c], size_t(frames) * sizeof(float));
        }
    }
    // The channel layout and the set-up steps of a plain module at 48 kHz.
    void Configure(int32_t channels, int32_t mode) {
        SetChannelModeSetting(mode);
        sampleRate_ = 48000.0;
        channelCount_ = channels;
        channels_ = channels;
        activeChannels_ = channels;
        busStride_ = channels < 3 ? 2 : channels;
        hostMaxBlockSize_ = kMaxBlock;
        internalMaxBlockSize_ = kMaxBlock;
        YPluginSetupLock lock(*this, false);
        UpdateOversamplingFactor();
        processingRate_ = sampleRate_;
        SetupOversampler(true);
        Setup_Locked();
        UpdateLatencyCompensation();
    }
    void SetAsleep(bool asleep) { asleep_ = asleep ? 1 : 0; }

    YDoubleParameterItem level{YRange{0.5, 0.0, 1.0}};
    // The channels the module was last handed.
    int32_t processedChannels = 0;
};

// The channels the set-up gives the module in a mode: the plain mode
// processes at most two of a bus, the surround mode every one.
int32_t ProcessedChannels(int32_t channels, int32_t mode) {
    return mode == YAudioPlugin::kModeSurround ? channels : std::min(channels, 2);
}

struct Road {
    Road(int32_t channels, int32_t frames, int32_t mode = YAudioPlugin::kModeLeftRight)
        : channels(channels), frames(frames), mode(mode) {
        plugin = new PassThroughPlugin;
        host.AttachPlugin(plugin, YString::Literal("PassThrough"));
        host.SetChannelCounts(channels, channels);
        plugin->Configure(channels, mode);
        BenchCheck(plugin->GetActiveChannelCount() == ProcessedChannels(channels, mode),
                   "the set-up processes the channels the mode gives");
        host.ReserveBlockBuffers(kMaxBlock);
        in.assign(channels, std::vector<float>(frames));
        out.assign(channels, std::vector<float>(frames));
        reference.assign(channels, std::vector<float>(frames));
        for (int32_t c = 0; c < channels; ++c) {
            for (int32_t i = 0; i < frames; ++i) {
                in[c][i] = float(0.5 * std::sin(0.01 * (i + 977 * c)));
            }
        }
        UseOwnBuffers();
    }
    // The plug-in asleep on a silent input.
    void Silence() {
        for (auto& channel : in) {
            std::fill(channel.begin(), channel.end(), 0.0f);
        }
        plugin->SetAsleep(true);
    }
    // The host's buffers: the vectors', or those a placement gives.
    void UseOwnBuffers() {
        for (int32_t c = 0; c < channels; ++c) {
            hostIn[c] = in[c].data();
            hostOut[c] = out[c].data();
        }
    }
    // The adapter rebuilds its pointer arrays for every call.
    void Run() {
        for (int32_t c = 0; c < channels; ++c) {
            inputs[c] = hostIn[c];
            outputs[c] = hostOut[c];
        }
        host.ProcessAudio(inputs, outputs, frames);
    }
    // The reference: the host's input copied into the host's output.
    void CopyHostBlock() {
        for (int32_t c = 0; c < channels; ++c) {
            std::memcpy(hostOut[c], hostIn[c], size_t(frames) * sizeof(float));
        }
    }
    void CopyInput(std::vector<std::vector<float>>& to) {
        for (int32_t c = 0; c < channels; ++c) {
            std::memcpy(to[c].data(), in[c].data(), size_t(frames) * sizeof(float));
        }
    }
    bool OutputEquals(const std::vector<std::vector<float>>& expected) const {
        for (int32_t c = 0; c < channels; ++c) {
            if (std::memcmp(hostOut[c], expected[c].data(), size_t(frames) * sizeof(float)) != 0) {
                return false;
            }
        }
        return true;
    }

    // The module was handed every channel the mode processes (before the
    // timing; a sleeping road hands it none).
    bool ProcessedAll() const { return plugin->processedChannels == ProcessedChannels(channels, mode); }

    int32_t channels;
    int32_t frames;
    int32_t mode;
    YAudioPluginInterface host;
    PassThroughPlugin* plugin;  // owned by host
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    std::vector<std::vector<float>> reference;
    float* hostIn[YAudioPlugin::kMaxBlockPointers] = {};
    float* hostOut[YAudioPlugin::kMaxBlockPointers] = {};
    float* inputs[YAudioPlugin::kMaxBlockPointers] = {};
    float* outputs[YAudioPlugin::kMaxBlockPointers] = {};
};

void Args(benchmark::internal::Benchmark* b) {
    for (const int64_t channels : {2, 8}) {
        for (const int64_t frames : {32, 512, 4096}) {
            b->Args({channels, frames});
        }
    }
}

// All 8 channels processed, in the surround mode.
void SurroundArgs(benchmark::internal::Benchmark* b) {
    for (const int64_t frames : {32, 512, 4096}) {
        b->Args({8, frames});
    }
}

constexpr int kRounds = 41;

TimedCandidate RoadCandidate(Road& road) {
    return {[&road] {
                road.Run();
                benchmark::DoNotOptimize(road.hostOut[0]);
            },
            {}};
}
TimedCandidate CopyCandidate(Road& road) {
    return {[&road] {
                road.CopyHostBlock();
                benchmark::DoNotOptimize(road.hostOut[0]);
            },
            {}};
}

// Checks the road's block on the host buffers in use against the copy of
// its input, awake or asleep as the road was made.
void CheckRoad(Road& road, bool asleep) {
    road.CopyInput(road.reference);
    road.Run();
    BenchCheck(road.plugin->IsAsleep() == asleep, asleep ? "a silent block leaves it asleep" : "the input wakes it");
    BenchCheck(asleep ? road.plugin->processedChannels == 0 : road.ProcessedAll(),
               asleep ? "the sleeping road hands the module nothing" : "the module processes the mode's channels");
    BenchCheck(road.OutputEquals(road.reference), "the road passes the block as the copy does");
}

// The road's block against the plain copy's on the same host buffers, in
// alternating rounds.
void TimeAgainstCopy(benchmark::State& state, Road& road, const char* name) {
    std::vector<TimedCandidate> pair{CopyCandidate(road), RoadCandidate(road)};
    TimeAlternatingRounds(state, pair, road.frames, kRounds);
    ReportCostRatio(state, pair[0], pair[1], name);
}

// The road against the plain copy, in a channel mode.
void RoadRows(benchmark::State& state, int32_t mode) {
    Road road(int32_t(state.range(0)), int32_t(state.range(1)), mode);
    CheckRoad(road, false);
    TimeAgainstCopy(state, road, "road");
    state.SetItemsProcessed(state.iterations() * road.frames);
}

// The sleeping road on a silent block against the plain copy of it.
void AsleepRows(benchmark::State& state, int32_t mode) {
    Road road(int32_t(state.range(0)), int32_t(state.range(1)), mode);
    road.Silence();
    CheckRoad(road, true);
    TimeAgainstCopy(state, road, "asleep");
    BenchCheck(road.plugin->IsAsleep(), "the road slept through the timing");
    state.SetItemsProcessed(state.iterations() * road.frames);
}

// The sleeping road on an input that is quiet but not plain zeros: a tail
// far below the sleep threshold (about -200 dB, both signs, denormals
// among it), as a host's dither or a decaying source upstream leaves it.
// The output is zeros, checked as such before timing; the reference is
// still the plain copy of the block.
void BM_RoadAsleepQuietTail(benchmark::State& state) {
    Road road(int32_t(state.range(0)), int32_t(state.range(1)));
    road.Silence();
    for (int32_t c = 0; c < road.channels; ++c) {
        for (int32_t i = 0; i < road.frames; ++i) {
            const float tail = float(1e-10 * std::sin(0.37 * (i + 131 * c)));
            road.in[c][i] = i % 5 == 3 ? tail * 1e-30f : tail;
        }
    }
    road.Run();
    BenchCheck(road.plugin->IsAsleep(), "a quiet tail leaves it asleep");
    bool zeros = true;
    for (int32_t c = 0; c < road.channels; ++c) {
        zeros = zeros && std::count(road.out[c].begin(), road.out[c].end(), 0.0f) == road.frames;
    }
    BenchCheck(zeros, "the sleeping road writes zeros");
    TimeAgainstCopy(state, road, "asleep");
    BenchCheck(road.plugin->IsAsleep(), "the road slept through the timing");
    state.SetItemsProcessed(state.iterations() * road.frames);
}

// The sleeping road with a host that reports its transport, as most do
// (here a stopped one, its position held at bar 5 at 120 BPM in 4/4): the
// record gives the position, so continuing it is integer work alone.
void BM_RoadAsleepHostTransport(benchmark::State& state) {
    Road road(int32_t(state.range(0)), int32_t(state.range(1)));
    YPlaybackInfo& transport = road.host.PlaybackInfo();
    transport.tempo = 120.0;
    transport.ppqPosition = 16.0;
    transport.barStartPosition = 16.0;
    transport.samplePosition = 384000;
    transport.flags = YPlaybackInfo::kPositionValid;
    road.Silence();
    CheckRoad(road, true);
    TimeAgainstCopy(state, road, "asleep");
    BenchCheck(road.plugin->IsAsleep(), "the road slept through the timing");
    state.SetItemsProcessed(state.iterations() * road.frames);
}

// The floors under the two roads, against the same copy on the same
// buffers: what the asleep road cannot leave out (the pass that zeroes the
// outputs while it scans the inputs), and what the awake road's
// pass-through module and the output clamp cost by themselves (the
// module's copy, then the clamp's scan of the outputs). Whatever the road
// costs beyond these is its own.
// Measured on an AVX-512 machine at stereo 512 (throwaway builds that
// return early from the asleep road, times the copy): the zeroing scan
// alone 1.03; reached from the host's call before the mode switch 1.2-1.3,
// after it 1.35-1.45; after the entry's looks, the lock and the layout
// check 1.6-1.8; the same without the lock 1.45-1.6. A lock whose
// compare-exchange was made a plain store read as the real one (within the
// noise): what the lock costs is the bookkeeping around the exchange. So
// the asleep road's 1.5 is out of reach while each block takes the lock
// and switches the mode; the plan's looks, the transport and the flags
// (from ~1.7 to ~2.1) are many steps of a few instructions each. Writing
// no zeros over outputs already zero (loads only) gained nothing. At
// stereo 4096 (throwaway rows of this floor and of the placements) the
// zeroing scan alone came to 1.44-1.54 of the copy on the road's own
// buffers, and the asleep road cost about 0.14 ns a sample on every host
// placement while the copy moved from 0.087 (pages) to 0.13 (consecutive):
// the long block's ratio is the scan's against the copy's, the road's own
// steps a few per cent of it. The copy of the asleep 4096 row moves from
// one process to the next between about 0.067 and 0.10 ns a sample with
// where the heap puts the buffers, the road staying near 0.11-0.12 (two
// rows more registered made the slow copy the usual one): its ratio sits
// near 1.6 or 1.1 accordingly, so A/B runs alternate many processes.
void BM_RoadFloor(benchmark::State& state) {
    Road road(int32_t(state.range(0)), int32_t(state.range(1)));
    const bool asleep = state.range(2) != 0;
    if (asleep) {
        road.Silence();
    }
    bool silent = true;
    const auto floor = [&road, asleep, &silent] {
        if (asleep) {
            silent = ZeroOutputsWhileScanning(road.hostIn, road.hostOut, road.channels, road.frames,
                                              YSleepMonitor::kThreshold);
        } else {
            road.CopyHostBlock();
            ClampOutputChannels(road.hostOut, road.channels, road.frames, YAudioPlugin::kSampleLimit);
        }
    };
    road.CopyInput(road.reference);
    floor();
    BenchCheck(silent, "the silent input scans as silent");
    BenchCheck(road.OutputEquals(road.reference), "the floor leaves the block as the copy does");
    std::vector<TimedCandidate> pair{CopyCandidate(road),
                                     {[&road, &floor, &silent] {
                                          floor();
                                          benchmark::DoNotOptimize(silent);
                                          benchmark::DoNotOptimize(road.hostOut[0]);
                                      },
                                      {}}};
    TimeAlternatingRounds(state, pair, road.frames, kRounds);
    BenchCheck(silent, "the input stayed silent through the timing");
    ReportCostRatio(state, pair[0], pair[1], asleep ? "zero_scan" : "copy_clamp");
    state.SetItemsProcessed(state.iterations() * road.frames);
}

// Where the host's buffers sit decides what even a plain copy costs (a
// vector that straddles two cache lines costs about two, and a load whose
// address shares its low 12 bits with a store just before it may wait on
// it), so the same road and copy run on host buffers placed four ways a
// host may place them, all in alternating rounds of one process: each
// buffer at the start of its own page ("pages", as page-aligned allocators
// give); allocated one after another as malloc places them, inputs then
// outputs, so that (in stereo) each output starts 32 bytes past its input's low bits
// and the second channel 16 bytes off a 32-byte boundary ("consecutive");
// spread over the page, the outputs half a page from the inputs ("apart");
// and every buffer 16 bytes past a page, as malloc's alignment allows
// ("off16"). Counters x_<placement>, ranges in the label.
struct HostPlacement {
    const char* name;
    int32_t inputAt, inputStep, outputAt, outputStep;  // bytes in the page
};
constexpr HostPlacement kHostPlacements[] = {
    {"pages", 0, 0, 0, 0},
    {"consecutive", 0, 2064, 32, 2064},
    {"apart", 0, 2112, 2176, 2112},
    {"off16", 16, 0, 2064, 0},
};
constexpr int kHostPlacementCount = int(sizeof kHostPlacements / sizeof kHostPlacements[0]);

// The road's host buffers at the placement, in pages holding one buffer
// each from base on.
void PlaceHostBuffers(Road& road, const HostPlacement& at, char* base, size_t page) {
    for (int32_t c = 0; c < road.channels; ++c) {
        road.hostIn[c] = reinterpret_cast<float*>(base + page * size_t(c) + (at.inputAt + c * at.inputStep) % 4096);
        road.hostOut[c] = reinterpret_cast<float*>(base + page * size_t(road.channels + c) +
                                                   (at.outputAt + c * at.outputStep) % 4096);
    }
}

void BM_RoadHostPlacement(benchmark::State& state) {
    Road road(int32_t(state.range(0)), int32_t(state.range(1)));
    const bool asleep = state.range(2) != 0;
    if (asleep) {
        road.Silence();
    }
    const size_t bytes = size_t(road.frames) * sizeof(float);
    const size_t page = (bytes + 2 * 4096 - 1) / 4096 * 4096;  // a buffer at any place in its first page
    std::vector<char*> pools(kHostPlacementCount);
    std::vector<TimedCandidate> candidates;
    for (int p = 0; p < kHostPlacementCount; ++p) {
        const HostPlacement& at = kHostPlacements[p];
        pools[p] = static_cast<char*>(std::aligned_alloc(4096, page * size_t(2 * road.channels)));
        PlaceHostBuffers(road, at, pools[p], page);
        for (int32_t c = 0; c < road.channels; ++c) {
            std::memcpy(road.hostIn[c], road.in[c].data(), bytes);
        }
        CheckRoad(road, asleep);
        for (TimedCandidate side : {CopyCandidate(road), RoadCandidate(road)}) {
            side.run = [&road, &at, pool = pools[p], page, run = std::move(side.run)] {
                PlaceHostBuffers(road, at, pool, page);
                run();
            };
            candidates.push_back(std::move(side));
        }
    }
    TimeAlternatingRounds(state, candidates, road.frames, kRounds);
    std::string label;
    for (int p = 0; p < kHostPlacementCount; ++p) {
        std::vector<double> ratio(kRounds);
        for (int round = 0; round < kRounds; ++round) {
            ratio[round] = candidates[2 * p + 1].nsPerSample[round] / candidates[2 * p].nsPerSample[round];
        }
        const std::string name = kHostPlacements[p].name;
        state.counters["x_" + name] = Median(ratio);
        state.counters["ns_copy_" + name] = Median(candidates[2 * p].nsPerSample);
        state.counters["ns_road_" + name] = Median(candidates[2 * p + 1].nsPerSample);
        char range[96];
        std::snprintf(range, sizeof range, "%s%s x %.2f-%.2f", label.empty() ? "" : "; ", name.c_str(),
                      *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()));
        label += range;
    }
    state.SetLabel(label);
    road.UseOwnBuffers();
    for (char* pool : pools) {
        std::free(pool);
    }
    state.SetItemsProcessed(state.iterations() * road.frames);
}

// The host's points for one block: evenly spaced, alternating values,
// handed over in one call as the adapters hand over a block's points. The
// two sets a block may get are made before timing, so that the timed part
// is the plug-in's taking of them.
struct HostPoints {
    HostPoints(const Road& road, int32_t index) {
        const int32_t spacing = road.frames / kEventsPerBlock;
        for (int32_t parity = 0; parity < 2; ++parity) {
            for (int32_t k = 1; k <= kEventsPerBlock; ++k) {
                sets[parity][k - 1] = {k * spacing, index, ((parity + k) % 2 == 0) ? 0.25 : 0.75};
            }
        }
    }
    YAudioPlugin::HostValue sets[2][kEventsPerBlock];
};

void QueueEvents(Road& road, const HostPoints& points, int64_t block) {
    road.plugin->SetParametersEdited(points.sets[block % 2], kEventsPerBlock);
}

// The road with 16 host automation points per block (queued by the host
// before the block, as the adapters do) against the same road without them,
// both in one channel mode.
void SixteenEventsRows(benchmark::State& state, int32_t mode) {
    Road road(int32_t(state.range(0)), int32_t(state.range(1)), mode);
    Road plain(int32_t(state.range(0)), int32_t(state.range(1)), mode);
    const HostPoints points(road, road.plugin->FindParameterOfItem(&road.plugin->level));
    road.CopyInput(road.reference);
    QueueEvents(road, points, 0);
    road.Run();
    plain.Run();
    if (road.plugin->GetParameterEventQueueCount() != 0) {
        // The sub-blocks consume the points; a build whose road only
        // stands in for them cannot be measured.
        state.SkipWithError("the sub-block road does not apply parameter events in this build");
        return;
    }
    BenchCheck(road.plugin->level.GetTargetNormalized() == 0.25, "the block ends at the last point");
    BenchCheck(road.ProcessedAll() && plain.ProcessedAll(), "the module processes the mode's channels");
    BenchCheck(road.OutputEquals(road.reference), "the road passes the block as the copy does");
    BenchCheck(plain.OutputEquals(road.reference), "the event-free road passes the block as the copy does");
    int64_t block = 1;
    TimeCostRatio(
        state,
        [&] {
            plain.Run();
            benchmark::DoNotOptimize(plain.hostOut[0]);
        },
        [&] {
            QueueEvents(road, points, block++);
            road.Run();
            benchmark::DoNotOptimize(road.hostOut[0]);
        },
        road.frames, kRounds, "events");
    state.SetItemsProcessed(state.iterations() * road.frames);
}

void BM_Road(benchmark::State& state) { RoadRows(state, YAudioPlugin::kModeLeftRight); }
void BM_RoadAsleep(benchmark::State& state) { AsleepRows(state, YAudioPlugin::kModeLeftRight); }
void BM_RoadSixteenEvents(benchmark::State& state) { SixteenEventsRows(state, YAudioPlugin::kModeLeftRight); }
void BM_RoadSurround(benchmark::State& state) { RoadRows(state, YAudioPlugin::kModeSurround); }
void BM_RoadAsleepSurround(benchmark::State& state) { AsleepRows(state, YAudioPlugin::kModeSurround); }
void BM_RoadSixteenEventsSurround(benchmark::State& state) { SixteenEventsRows(state, YAudioPlugin::kModeSurround); }

// The caller's thread with flush-to-zero and denormals-are-zero on for the
// benchmark, both sides alike; its own mode comes back afterwards.
template <void (*kRows)(benchmark::State&)>
void InFlushingCaller(benchmark::State& state) {
    const lh::platform::FloatState callers = lh::platform::SaveFloatState();
    lh::platform::SetDenormalsAreZero(true);
    lh::platform::SetFlushToZero(true);
    kRows(state);
    lh::platform::RestoreFloatState(callers);
}

void BM_RoadFlushingCaller(benchmark::State& state) { InFlushingCaller<BM_Road>(state); }
void BM_RoadAsleepFlushingCaller(benchmark::State& state) { InFlushingCaller<BM_RoadAsleep>(state); }
void BM_RoadSixteenEventsFlushingCaller(benchmark::State& state) { InFlushingCaller<BM_RoadSixteenEvents>(state); }

}  // namespace

BENCHMARK(BM_Road)->Apply(Args);
BENCHMARK(BM_RoadAsleep)->Apply(Args);
BENCHMARK(BM_RoadAsleepHostTransport)->Apply(Args);
BENCHMARK(BM_RoadAsleepQuietTail)->Args({2, 512})->Args({2, 4096})->Args({8, 512});
BENCHMARK(BM_RoadSixteenEvents)->Apply(Args);
BENCHMARK(BM_RoadSurround)->Apply(SurroundArgs);
BENCHMARK(BM_RoadAsleepSurround)->Apply(SurroundArgs);
BENCHMARK(BM_RoadSixteenEventsSurround)->Apply(SurroundArgs);
BENCHMARK(BM_RoadFloor)->Args({2, 512, 0})->Args({2, 512, 1})->Args({8, 512, 0})->Args({8, 512, 1});
BENCHMARK(BM_RoadHostPlacement)->Args({2, 512, 0})->Args({2, 512, 1})->Args({8, 512, 0});
BENCHMARK(BM_RoadFlushingCaller)->Apply(Args);
BENCHMARK(BM_RoadAsleepFlushingCaller)->Apply(Args);
BENCHMARK(BM_RoadSixteenEventsFlushingCaller)->Apply(Args);
