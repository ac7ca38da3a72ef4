// The whole audio road (the adapters' audio call through the dispatcher, the
// frame and the sub-blocks) around a pass-through module, against a plain
// copy of the block, in stereo and at 8 channels. The copy is the strongest
// fair reference: std::memcpy per channel over the same warm buffers in the
// same build. Before timing, the road's output is checked equal to the
// copy's. Also: the road while the plug-in sleeps on a silent input (it
// tests the input and zeroes the output), and the road with 16 host
// automation points per block against the same road without them. Each
// pair is timed in alternating rounds; the counters give the median ratio
// and the label its range. The rows run in the floating-point mode a
// thread starts with (flush-to-zero and denormals-are-zero off), so every
// call switches the mode on and back; the FlushingCaller rows run the same
// pairs on a thread whose caller has both switches on already, as many
// hosts' audio threads do.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/support/AlternatingRounds.h"
#include "bench/support/BenchCheck.h"
#include "platform/FloatingPoint.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/core/YAudioPluginInterface.h"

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
        for (int32_t c = 0; c < activeChannels_; ++c) {
            std::memcpy(outputs[c], inputs[c], size_t(frames) * sizeof(float));
        }
    }
    // The channel layout and the set-up steps of a plain module at 48 kHz.
    void Configure(int32_t channels) {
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
};

struct Road {
    Road(int32_t channels, int32_t frames) : channels(channels), frames(frames) {
        plugin = new PassThroughPlugin;
        host.AttachPlugin(plugin, YString::Literal("PassThrough"));
        host.SetChannelCounts(channels, channels);
        plugin->Configure(channels);
        host.ReserveBlockBuffers(kMaxBlock);
        in.assign(channels, std::vector<float>(frames));
        out.assign(channels, std::vector<float>(frames));
        reference.assign(channels, std::vector<float>(frames));
        for (int32_t c = 0; c < channels; ++c) {
            for (int32_t i = 0; i < frames; ++i) {
                in[c][i] = float(0.5 * std::sin(0.01 * (i + 977 * c)));
            }
        }
    }
    // The adapter rebuilds its pointer arrays for every call.
    void Run() {
        for (int32_t c = 0; c < channels; ++c) {
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
        host.ProcessAudio(inputs, outputs, frames);
    }
    void Copy(std::vector<std::vector<float>>& to) {
        for (int32_t c = 0; c < channels; ++c) {
            std::memcpy(to[c].data(), in[c].data(), size_t(frames) * sizeof(float));
        }
    }
    bool OutputEquals(const std::vector<std::vector<float>>& expected) const {
        for (int32_t c = 0; c < channels; ++c) {
            if (std::memcmp(out[c].data(), expected[c].data(), size_t(frames) * sizeof(float)) != 0) {
                return false;
            }
        }
        return true;
    }

    int32_t channels;
    int32_t frames;
    YAudioPluginInterface host;
    PassThroughPlugin* plugin;  // owned by host
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    std::vector<std::vector<float>> reference;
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

constexpr int kRounds = 41;

// The road's block against the plain copy's, in alternating rounds.
void TimeAgainstCopy(benchmark::State& state, Road& road, Road& copy, const char* name) {
    TimeCostRatio(
        state,
        [&] {
            copy.Copy(copy.out);
            benchmark::DoNotOptimize(copy.out[0].data());
        },
        [&] {
            road.Run();
            benchmark::DoNotOptimize(road.out[0].data());
        },
        road.frames, kRounds, name);
}

// The road against the plain copy.
void BM_Road(benchmark::State& state) {
    Road road(int32_t(state.range(0)), int32_t(state.range(1)));
    Road copy(int32_t(state.range(0)), int32_t(state.range(1)));
    road.Copy(road.reference);
    road.Run();
    BenchCheck(!road.plugin->IsAsleep(), "the input wakes the plug-in");
    BenchCheck(road.OutputEquals(road.reference), "the road passes the block as the copy does");
    TimeAgainstCopy(state, road, copy, "road");
    state.SetItemsProcessed(state.iterations() * road.frames);
}

// The sleeping road on a silent block against the plain copy of it.
void BM_RoadAsleep(benchmark::State& state) {
    Road road(int32_t(state.range(0)), int32_t(state.range(1)));
    Road copy(int32_t(state.range(0)), int32_t(state.range(1)));
    for (Road* r : {&road, &copy}) {
        for (auto& channel : r->in) {
            std::fill(channel.begin(), channel.end(), 0.0f);
        }
    }
    road.plugin->SetAsleep(true);
    road.Copy(road.reference);
    road.Run();
    BenchCheck(road.plugin->IsAsleep(), "a silent block leaves it asleep");
    BenchCheck(road.OutputEquals(road.reference), "the sleeping road outputs the silence the copy does");
    TimeAgainstCopy(state, road, copy, "asleep");
    BenchCheck(road.plugin->IsAsleep(), "the road slept through the timing");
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
// before the block, as the adapters do) against the same road without them.
void BM_RoadSixteenEvents(benchmark::State& state) {
    Road road(int32_t(state.range(0)), int32_t(state.range(1)));
    Road plain(int32_t(state.range(0)), int32_t(state.range(1)));
    const HostPoints points(road, road.plugin->FindParameterOfItem(&road.plugin->level));
    road.Copy(road.reference);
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
    BenchCheck(road.OutputEquals(road.reference), "the road passes the block as the copy does");
    BenchCheck(plain.OutputEquals(road.reference), "the event-free road passes the block as the copy does");
    int64_t block = 1;
    TimeCostRatio(
        state,
        [&] {
            plain.Run();
            benchmark::DoNotOptimize(plain.out[0].data());
        },
        [&] {
            QueueEvents(road, points, block++);
            road.Run();
            benchmark::DoNotOptimize(road.out[0].data());
        },
        road.frames, kRounds, "events");
    state.SetItemsProcessed(state.iterations() * road.frames);
}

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
BENCHMARK(BM_RoadSixteenEvents)->Args({2, 512})->Args({2, 4096});
BENCHMARK(BM_RoadFlushingCaller)->Apply(Args);
BENCHMARK(BM_RoadAsleepFlushingCaller)->Apply(Args);
BENCHMARK(BM_RoadSixteenEventsFlushingCaller)->Args({2, 512})->Args({2, 4096});
