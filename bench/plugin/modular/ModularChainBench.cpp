// The modular host's road (the host's block through its frame, the steps,
// sends and aligners) around 1, 4 and 16 pass-through slots in one column,
// against the same module objects called directly one after another through
// the same block dispatcher, ping-ponging between two warm buffers: the
// strongest fair reference, since it does exactly the modules' work with no
// graph around it. "Aligned" graphs put a 64-sample latency on the first
// slot and take a second bus to the output through the mix mode, so a row
// aligner delays that bus; the reference then adds the input through a
// delay line of the same class and length, in its cheapest form: straight
// from the line's ring and the input, no copy and no pass through a buffer. Before timing, each pair runs
// the same input and the outputs are checked equal, bit for bit. Stereo,
// 48 kHz, warm buffers; the pair is timed in alternating rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/support/AlternatingRounds.h"
#include "dsp/delay/YDelayBuffer.h"
#include "plugin/core/YAudioPluginInterface.h"
#include "plugin/modular/YAudioPluginModular.h"
#include "simd/kernels/KernelTable.h"

namespace {

constexpr int32_t kMaxBlock = 1024;
constexpr int32_t kAlignLatency = 64;

YPluginCreateInfo Info() {
    YPluginCreateInfo info;
    info.typeName = YString::Literal("Lanternhall");
    return info;
}

// Copies its input; reports a latency it does not have, so that the graph
// builds aligners while the output stays comparable.
class CopyModule : public YAudioPlugin {
public:
    CopyModule(const YPluginCreateInfo& info, int32_t latency) : YAudioPlugin(info), latency_(latency) {
        SetGUIQueue(nullptr);
    }
    int32_t GetLatency() const override { return latency_; }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        for (int32_t c = 0; c < GetProcessedChannelCount(); ++c) {
            std::memcpy(outputs[c], inputs[c], sizeof(float) * size_t(frames));
        }
    }

private:
    int32_t latency_;
};

template <int Latency>
YAudioPlugin* Create(const YPluginCreateInfo& info) {
    return new CopyModule(info, Latency);
}

class BenchHost : public YAudioPluginModular {
public:
    BenchHost(int32_t slots, bool aligned) : YAudioPluginModular(Info()) {
        SetGUIQueue(nullptr);
        YModularCatalogueEntry copy;
        copy.name = copy.shortName = YString::Literal("Copy");
        copy.creator = &Create<0>;
        AddCatalogueEntry(copy);
        YModularCatalogueEntry late = copy;
        late.name = late.shortName = YString::Literal("Late");
        late.creator = &Create<kAlignLatency>;
        AddCatalogueEntry(late);
        Initialize();
        SetSampleRate(48000.0);
        SetChannelCount(2);
        SetHostMaxBlockSize(kMaxBlock);
        Setup();
        for (int32_t b = 1; b < GetBusCount(); ++b) {
            SetBusEnabled(b, aligned && b == 1);
        }
        SetInputMixMode(aligned);
        for (int32_t row = 0; row < slots; ++row) {
            const char* name = aligned && row == 0 ? "Late" : "Copy";
            CreateSlot({0, row}, *FindCatalogueEntry(YString::Literal(name)), false);
        }
        RebuildRouting(true);
    }
    ~BenchHost() override { Shutdown(); }
};

struct Pair {
    Pair(int32_t slots, bool aligned, int32_t frames)
        : host(slots, aligned),
          aligned(aligned),
          frames(frames),
          in(2, std::vector<float>(kMaxBlock)),
          out(2, std::vector<float>(kMaxBlock)),
          work(4, std::vector<float>(kMaxBlock)) {
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < kMaxBlock; ++i) {
                in[c][i] = float((i * 37 + c * 11) % 199 - 99) / 100.0f;
            }
            inPointers[c] = in[c].data();
            outPointers[c] = out[c].data();
            lines[c].Reserve(kAlignLatency);
            lines[c].SetLength(kAlignLatency);
        }
    }
    void RunModular() { YAudioPluginInterface::ProcessBlock(&host, inPointers, outPointers, frames, transport); }
    // The slots' modules in order, then the aligned bus's delay line.
    void RunDirect() {
        float* a[2] = {work[0].data(), work[1].data()};
        float* b[2] = {work[2].data(), work[3].data()};
        float** from = inPointers;
        for (int32_t i = 0; i < host.GetSlotCount(); ++i) {
            float** to = i + 1 == host.GetSlotCount() ? outPointers : (i % 2 == 0 ? a : b);
            YAudioPluginInterface::ProcessBlock(host.GetSlot(i)->module, from, to, frames, transport);
            from = to;
        }
        if (aligned) {
            // The delayed input added straight from the line's oldest
            // samples and the input, the ring then given the input's last
            // (read out first only where the oldest wrap round the ring).
            for (int32_t c = 0; c < 2; ++c) {
                const int32_t early = std::min(frames, lines[c].GetLength());
                const float* ring = lines[c].Run(0, early);
                if (ring == nullptr) {
                    lines[c].Read(0, a[c], early);
                    ring = a[c];
                }
                VecAdd(out[c].data(), ring, early);
                VecAdd(out[c].data() + early, in[c].data(), frames - early);
                lines[c].Write(in[c].data(), frames);
            }
        }
    }

    BenchHost host;
    bool aligned;
    int32_t frames;
    std::vector<std::vector<float>> in, out, work;
    float* inPointers[2];
    float* outPointers[2];
    YDelayBuffer lines[2];
    YPlaybackInfo transport;
};

// Both roads from a fresh state over the same blocks: equal outputs.
bool SameOutput(int32_t slots, bool aligned, int32_t frames) {
    Pair modular(slots, aligned, frames);
    Pair direct(slots, aligned, frames);
    for (int32_t block = 0; block < 4; ++block) {
        modular.RunModular();
        direct.RunDirect();
        for (int32_t c = 0; c < 2; ++c) {
            if (std::memcmp(modular.out[c].data(), direct.out[c].data(), sizeof(float) * size_t(frames)) != 0) {
                return false;
            }
        }
    }
    return true;
}

// The pair timed in alternating rounds: counter x_modular is the median of
// the rounds' modular time over the direct calls' time, the label its range.
void BM_ModularChain(benchmark::State& state) {
    const int32_t slots = int32_t(state.range(0));
    const int32_t frames = int32_t(state.range(1));
    const bool aligned = state.range(2) != 0;
    if (!SameOutput(slots, aligned, frames)) {
        state.SkipWithError("the modular road and the direct calls differ");
        return;
    }
    Pair modular(slots, aligned, frames);
    Pair direct(slots, aligned, frames);
    TimeCostRatio(
        state,
        [&] {
            direct.RunDirect();
            benchmark::DoNotOptimize(direct.out[0].data());
        },
        [&] {
            modular.RunModular();
            benchmark::DoNotOptimize(modular.out[0].data());
        },
        frames, 41, "modular");
    state.SetItemsProcessed(state.iterations() * frames);
}

void Arguments(benchmark::internal::Benchmark* b) {
    for (int64_t aligned : {0, 1}) {
        for (int64_t slots : {1, 4, 16}) {
            for (int64_t frames : {32, 256, 1024}) {
                b->Args({slots, frames, aligned});
            }
        }
    }
    b->ArgNames({"slots", "frames", "aligned"});
}

BENCHMARK(BM_ModularChain)->Apply(Arguments);

}  // namespace
