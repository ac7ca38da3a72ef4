// A stereo block through the sub-block cutting of the processing road with
// 16 host automation points per block against the same road without events.
// Both run the same gain module (a per-piece linear gain ramp, the loop a
// compiler vectorises) on warm buffers in the same build; the ratio of the
// two is the cost of sample-accurate automation. The outputs of both are
// checked before timing: without events the block is the input times the
// gain; with events each block ends exactly at the last automated value.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/support/BenchCheck.h"
#include "plugin/core/YAudioPlugin.h"

namespace {

// Not "kChannels": inside a plug-in class that name is the MIDI
// processor's count of MIDI channels.
constexpr int32_t kAudioChannels = 2;
constexpr int32_t kEventsPerBlock = 16;
constexpr int32_t kModulationBlock = 256;

YPluginCreateInfo MakeInfo() {
    YPluginCreateInfo info;
    info.typeName = YString::Literal("Gain");
    return info;
}

class GainPlugin : public YAudioPlugin {
public:
    GainPlugin() : YAudioPlugin(MakeInfo()) {}
    ~GainPlugin() override { ClearParameters(); }

    void CreateParameters() override {
        YAudioPlugin::CreateParameters();
        gain.Define(this, YString::Literal("Gain"), YString(), YString());
        gain.ChangeFlags(0, YParameterItem::kHostAutomation, 0);
    }
    void Wake() { asleep_ = 0; }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        double start = 0.0;
        double step = 0.0;
        gain.GetBlockRamp(frames, start, step, 1.0);
        for (int32_t c = 0; c < kAudioChannels; ++c) {
            const float* in = inputs[c];
            float* out = outputs[c];
            const auto s = float(start);
            const auto d = float(step);
            for (int32_t i = 0; i < frames; ++i) {
                out[i] = in[i] * (s + float(i) * d);
            }
        }
    }

    YSqrtGainParameterItem gain{YRange{1.0, 0.0, 1.0}};
};

// The road's cutting of a block at parameter events, as the sub-block step
// does it (MIDI aside).
void RunBlock(GainPlugin& plugin, float** in, float** out, int32_t frames, int32_t subBlockLimit) {
    YPluginBlockLock hold(plugin);
    int32_t limit = subBlockLimit;
    int32_t len = std::max(1, plugin.InterpolationPrepare(frames, limit, kModulationBlock));
    if (len >= frames) {
        plugin.InterpolationProcess(frames, frames);
        plugin.ProcessBasicPlugin(in, out, frames);
        plugin.InterpolationFinish();
        return;
    }
    float* inputs[kAudioChannels] = {in[0], in[1]};
    float* outputs[kAudioChannels] = {out[0], out[1]};
    for (int32_t remaining = frames;;) {
        len = std::max(1, std::min(len, remaining));
        const int32_t next = plugin.InterpolationProcess(len, limit);
        plugin.ProcessBasicPlugin(inputs, outputs, len);
        remaining -= len;
        if (remaining == 0) {
            break;
        }
        for (int32_t c = 0; c < kAudioChannels; ++c) {
            inputs[c] += len;
            outputs[c] += len;
        }
        len = next;
    }
    plugin.InterpolationFinish();
}

// The host's points for one block: evenly spaced, alternating values.
void QueueEvents(GainPlugin& plugin, int32_t index, int32_t frames, int64_t block) {
    const int32_t spacing = frames / kEventsPerBlock;
    for (int32_t k = 1; k <= kEventsPerBlock; ++k) {
        const double value = ((block + k) % 2 == 0) ? 0.25 : 0.75;
        plugin.SetParameterEdited(k * spacing, index, value);
    }
}

struct Road {
    explicit Road(int32_t frames) : buffers(size_t(2 * kAudioChannels * frames)) {
        plugin.Initialize();
        plugin.Wake();
        index = plugin.FindParameterOfItem(&plugin.gain);
        for (size_t i = 0; i < buffers.size(); ++i) {
            buffers[i] = float(std::sin(double(i) * 0.01));
        }
        for (int32_t c = 0; c < kAudioChannels; ++c) {
            in[c] = buffers.data() + size_t(c * frames);
            out[c] = buffers.data() + size_t((kAudioChannels + c) * frames);
        }
    }
    GainPlugin plugin;
    int32_t index = -1;
    std::vector<float> buffers;
    float* in[kAudioChannels];
    float* out[kAudioChannels];
};

void BM_EventFree(benchmark::State& state) {
    const auto frames = int32_t(state.range(0));
    Road road(frames);
    RunBlock(road.plugin, road.in, road.out, frames, frames);  // the gain ramps up from 0 once
    RunBlock(road.plugin, road.in, road.out, frames, frames);
    BenchCheck(road.out[1][frames - 1] == road.in[1][frames - 1], "the gain of 1 passes the block");
    for (auto _ : state) {
        RunBlock(road.plugin, road.in, road.out, frames, frames);
        benchmark::DoNotOptimize(road.out[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void BM_SixteenEvents(benchmark::State& state) {
    const auto frames = int32_t(state.range(0));
    Road road(frames);
    RunBlock(road.plugin, road.in, road.out, frames, frames);
    QueueEvents(road.plugin, road.index, frames, 0);
    RunBlock(road.plugin, road.in, road.out, frames, frames);
    BenchCheck(road.plugin.GetParameterEventQueueCount() == 0, "every ramp ends inside its block");
    BenchCheck(road.plugin.gain.GetTargetNormalized() == 0.25, "the block ends at the last point");
    int64_t block = 1;
    for (auto _ : state) {
        QueueEvents(road.plugin, road.index, frames, block++);
        RunBlock(road.plugin, road.in, road.out, frames, frames);
        benchmark::DoNotOptimize(road.out[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

}  // namespace

BENCHMARK(BM_EventFree)->Arg(512)->Arg(4096);
BENCHMARK(BM_SixteenEvents)->Arg(512)->Arg(4096);
