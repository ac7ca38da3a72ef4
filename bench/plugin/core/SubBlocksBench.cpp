// The sub-block road of a plug-in whose own processing is a plain copy,
// against the plain copy of the same block (memcpy per channel, the
// fastest form of it): the ratio is the road's own cost per block. Cases:
// stereo "Left + Right", stereo "Mono" (input copies, mid/side encode and
// decode, the second channel passed), and 8-channel "Surround". Both sides
// run warm on the same buffers in the same build, and the road's output is
// checked equal to the input (a pass-through; the samples are multiples of
// 1/64, so mid/side round trips exactly) before timing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugin/core/YAudioPlugin.h"

namespace {

YPluginCreateInfo MakeInfo() {
    YPluginCreateInfo info;
    info.typeName = YString::Literal("Pass");
    return info;
}

class PassPlugin : public YAudioPlugin {
public:
    explicit PassPlugin(int32_t channels) : YAudioPlugin(MakeInfo()) { options_.maxChannels = channels; }
    ~PassPlugin() override { ClearParameters(); }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        for (int32_t c = 0; c < GetProcessedChannelCount(); ++c) {
            std::memcpy(outputs[c], inputs[c], size_t(frames) * sizeof(float));
        }
    }
};

struct Buffers {
    Buffers(int32_t channels, int32_t frames) : in(channels), out(channels) {
        for (int32_t c = 0; c < channels; ++c) {
            in[c].resize(size_t(frames));
            out[c].resize(size_t(frames));
            for (int32_t i = 0; i < frames; ++i) {
                in[c][i] = float((i * 7 + c * 13) % 128 - 64) / 64.0f;
            }
            inPointers.push_back(in[c].data());
            outPointers.push_back(out[c].data());
        }
    }
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPointers, outPointers;
};

void BM_PlainCopy(benchmark::State& state) {
    const auto frames = int32_t(state.range(0));
    const auto channels = int32_t(state.range(1));
    Buffers buffers(channels, frames);
    for (auto _ : state) {
        for (int32_t c = 0; c < channels; ++c) {
            std::memcpy(buffers.outPointers[c], buffers.inPointers[c], size_t(frames) * sizeof(float));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void BM_SubBlocks(benchmark::State& state) {
    const auto frames = int32_t(state.range(0));
    const auto channels = int32_t(state.range(1));
    const auto mode = int32_t(state.range(2));
    PassPlugin plugin(channels);
    plugin.Initialize();
    plugin.SetSampleRate(48000.0);
    plugin.SetChannelCount(channels);
    plugin.SetChannelModeSetting(mode);
    plugin.SetHostMaxBlockSize(frames);
    plugin.Setup();
    Buffers buffers(channels, frames);
    const auto run = [&] {
        YPluginBlockLock hold(plugin);
        plugin.UpdateProcessingFlags(frames);
        plugin.ProcessSubBlocks(buffers.inPointers.data(), buffers.outPointers.data(), frames);
    };
    run();
    for (int32_t c = 0; c < channels; ++c) {
        if (buffers.out[c] != buffers.in[c]) {
            std::fprintf(stderr, "the road changed channel %d in mode %d\n", c, mode);
            std::abort();
        }
    }
    for (auto _ : state) {
        run();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void Blocks(benchmark::internal::Benchmark* b, int32_t channels, bool withMode, int32_t mode) {
    for (const int32_t frames : {32, 512, 4096}) {
        if (withMode) {
            b->Args({frames, channels, mode});
        } else {
            b->Args({frames, channels});
        }
    }
}

}  // namespace

BENCHMARK(BM_PlainCopy)->Apply([](auto* b) {
    Blocks(b, 2, false, 0);
    Blocks(b, 8, false, 0);
});
BENCHMARK(BM_SubBlocks)->Apply([](auto* b) {
    Blocks(b, 2, true, YAudioPlugin::kModeLeftRight);
    Blocks(b, 2, true, YAudioPlugin::kModeMono);
    Blocks(b, 8, true, YAudioPlugin::kModeSurround);
});
