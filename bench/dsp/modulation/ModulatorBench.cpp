// The per-parameter modulator, 4 chains x 4 entries, every entry with a
// curve (a line, which the loop evaluates as one linear segment), every
// combine type, and analog drift: per sample (SumContributions) and per
// block of 64 and of 256 (SumBlock), against a bare loop in this file that
// does the same arithmetic on arrays (plain C++ at our code's flags, -O3,
// with the block length a constant). Sources read
// precomputed arrays, so every candidate sees the same values; they are
// read in place (a source that keeps its rendered block) or copied out
// through GetBlock; and the product's sources, running modulators whose block
// value is the same over the block, read through the plug-in's source list
// (in place from their kept runs, or copied). Before timing, both of our
// forms must equal the loop within 1e-12.
//
// Also a modulator block (Normal mode) handing its value to 1, 8 and 64
// links.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench/support/AlternatingRounds.h"
#include "bench/support/BenchCheck.h"
#include "core/variant/YRandom.h"
#include "dsp/modulation/YModulation.h"
#include "dsp/modulation/YModulationMatrix.h"
#include "dsp/modulation/YModulatorSources.h"
#include "tests/dsp/modulation/ModulationRig.h"

namespace {

// Sources hold this many values; blocks of 64 and 256 are timed.
constexpr int32_t kBlock = 256;
constexpr int32_t kSources = 16;
constexpr double kDepth = 0.8;
constexpr double kDrift = 0.3;
constexpr double kGlobalDrift = 0.5;
constexpr double kUnit = 1.0 / 4294967296.0 + 1.0 / 18446744073709551616.0;

// A source that renders its block into an array: read in place (as a
// source that keeps its rendered block offers), or copied out.
class ArraySource : public YModulationSource {
public:
    ArraySource(const double* values, bool inPlace) : values_(values), inPlace_(inPlace) {}
    double GetValue(const YModulationVoice&, void*, int32_t i) override { return values_[i]; }
    void GetBlock(const YModulationVoice&, void*, int32_t i, int32_t count, double* out) override {
        std::memcpy(out, values_ + i, sizeof(double) * size_t(count));
    }
    const double* PeekBlock(const YModulationVoice&, void*, int32_t i, int32_t) override {
        return inPlace_ ? values_ + i : nullptr;
    }
    YString GetName() const override { return YString::Literal("Array"); }

private:
    const double* values_;
    bool inPlace_;
};

class ArrayHost : public YModulationHost {
public:
    int32_t GetSourceCount() const override { return kSources; }
    YModulationSource* GetSource(int32_t index) const override { return sources[index].get(); }
    bool IsRunning() const override { return true; }
    double GetAnalogDrift() const override { return kGlobalDrift; }
    YModulationVoice* GetVoice(const YProcessingContext*) override { return nullptr; }

    std::vector<std::unique_ptr<ArraySource>> sources;
};

// The product's sources: sixteen running modulators on a sine shape, each
// block's value the same over the block, read through the plug-in's source
// list (in place from the run each modulator keeps, or copied).
struct ModulatorSources {
    explicit ModulatorSources(bool inPlace) : table(kLFOTableSize + 1) {
        for (int32_t i = 0; i <= kLFOTableSize; ++i) table[i] = float(std::sin(6.283185307179586 * i / kLFOTableSize));
        YLFOBlockContext context;
        context.sampleRate = 48000.0;
        std::vector<YLFO*> pointers;
        for (int32_t s = 0; s < kSources; ++s) {
            auto modulator = lh::test::EnabledModulator(rig, s, table.data(), 0.7 + 0.45 * s, 0.061 * s, context);
            modulator->ProcessBlock(context, nullptr, 480, 0);
            pointers.push_back(modulator.get());
            modulators.push_back(std::move(modulator));
        }
        list.Build(pointers.data(), kSources);
        list.SetRunning(true);
        list.SetAnalogDrift(kGlobalDrift);
        for (int32_t s = 0; s < kSources; ++s) {
            list.Source(s).SetReadInPlace(inPlace);
            const bool peeked = list.Source(s).PeekBlock(list.Voice(), nullptr, 0, kBlock) != nullptr;
            BenchCheck(peeked == inPlace, "a modulator's run is read in place only when asked");
        }
    }

    lh::test::ModulationRig rig{1, 0};
    std::vector<float> table;
    std::vector<std::unique_ptr<YLFO>> modulators;
    YModulatorSourceList list;
};

struct MatrixSetup {
    MatrixSetup(bool inPlace, bool product) : values(size_t(kSources) * kBlock), item(YRange{0.5, 0.0, 1.0}) {
        if (product) {
            modulators = std::make_unique<ModulatorSources>(inPlace);
        }
        for (int32_t s = 0; s < kSources; ++s) {
            for (int32_t i = 0; i < kBlock; ++i) {
                values[size_t(s) * kBlock + i] = product ? modulators->modulators[size_t(s)]->GetSourceValue()
                                                         : 0.5 + 0.45 * std::sin(0.13 * i + 0.7 * s);
            }
            host.sources.push_back(std::make_unique<ArraySource>(&values[size_t(s) * kBlock], inPlace));
        }
        YModulationHost* source = product ? static_cast<YModulationHost*>(&modulators->list) : &host;
        matrix = std::make_unique<YModulationMatrix>(source, &item);
        matrix->SetChainCount(4);
        for (int32_t c = 0; c < 4; ++c) {
            matrix->SetEntryCount(c, 4);
            matrix->SetBipolar(c, c % 2 == 1);
            for (int32_t e = 0; e < 4; ++e) {
                YModulationEntry& entry = matrix->Entry(c, e);
                entry.source = c * 4 + e;
                entry.invert = (c + e) % 3 == 0 ? 1 : 0;
                entry.combine = (c + e) % YModulationEntry::kCombineCount;
                entry.amount.Value().SetValue(e == 0 ? 0.9 - 0.4 * c : 0.3 + 0.15 * e);
                entry.CreateCurve();
                entry.curveOn = true;
                amount[c][e] = entry.amount.Value().Get();
                curveA[c][e] = entry.curve->Evaluate(0.0);
                curveB[c][e] = entry.curve->Evaluate(1.0) - curveA[c][e];
            }
        }
        matrix->Depth().Value().SetValue(kDepth);
        matrix->AnalogDrift().Value().SetValue(kDrift);
    }

    // The bare loop: the same sum on the arrays.
    template <int32_t N>
    void Reference(uint64_t& state, double* out) const {
        double sum[N] = {};
        double o[N];
        double b[N];
        for (int32_t c = 0; c < 4; ++c) {
            for (int32_t e = 0; e < 4; ++e) {
                const double* v = &values[size_t(c * 4 + e) * kBlock];
                const double inv = (c + e) % 3 == 0 ? 1.0 : 0.0;
                double* dst = e == 0 ? o : b;
                for (int32_t i = 0; i < N; ++i) {
                    dst[i] = curveA[c][e] + curveB[c][e] * (inv + (1.0 - 2.0 * inv) * v[i]);
                }
                const double w = amount[c][e];
                if (e == 0) {
                    const double scale = c % 2 == 1 ? 2.0 : 1.0;
                    const double shift = c % 2 == 1 ? -1.0 : 0.0;
                    for (int32_t i = 0; i < N; ++i) o[i] = (scale * o[i] + shift) * w;
                    continue;
                }
                switch ((c + e) % YModulationEntry::kCombineCount) {
                    case 0:
                        for (int32_t i = 0; i < N; ++i) o[i] += w * (b[i] * o[i] - o[i]);
                        break;
                    case 1:
                        for (int32_t i = 0; i < N; ++i) o[i] += w * b[i];
                        break;
                    case 2:
                        for (int32_t i = 0; i < N; ++i) o[i] -= w * b[i];
                        break;
                    case 3:
                        for (int32_t i = 0; i < N; ++i) o[i] += w * (std::max(b[i], o[i]) - o[i]);
                        break;
                    default:
                        for (int32_t i = 0; i < N; ++i) o[i] += w * (std::min(b[i], o[i]) - o[i]);
                        break;
                }
            }
            for (int32_t i = 0; i < N; ++i) sum[i] += o[i];
        }
        const double scale = kDrift * 2.0 * kGlobalDrift;
        for (int32_t i = 0; i < N; ++i) {
            state = AdvanceRandomState(state);
            const uint32_t r = RandomValueOf(state);
            const double u = r == 0xFFFFFFFFu ? 0.0 : r * kUnit;
            out[i] = sum[i] * kDepth + scale * (u - 0.5);
        }
    }

    std::vector<double> values;
    YDoubleParameterItem item;
    ArrayHost host;
    std::unique_ptr<ModulatorSources> modulators;
    std::unique_ptr<YModulationMatrix> matrix;
    double amount[4][4];
    double curveA[4][4];
    double curveB[4][4];
};

template <int32_t N, bool InPlace, bool Product = false>
void BM_ParameterModulator(benchmark::State& state) {
    MatrixSetup setup(InPlace, Product);
    double ref[N];
    double block[N];
    double sample[N];
    uint64_t refState = 99;
    YModulationVoice blockVoice{99};
    YModulationVoice sampleVoice{99};
    setup.Reference<N>(refState, ref);
    setup.matrix->SumBlock(blockVoice, 0, N, block);
    for (int32_t i = 0; i < N; ++i) sample[i] = setup.matrix->SumContributions(sampleVoice, i);
    for (int32_t i = 0; i < N; ++i) {
        BenchCheck(std::fabs(block[i] - ref[i]) < 1e-12, "block form equals the loop");
        BenchCheck(std::fabs(sample[i] - ref[i]) < 1e-12, "per-sample form equals the loop");
    }
    std::vector<TimedCandidate> candidates(3);
    candidates[0].run = [&] {
        setup.Reference<N>(refState, ref);
        benchmark::DoNotOptimize(ref);
    };
    candidates[1].run = [&] {
        for (int32_t i = 0; i < N; ++i) sample[i] = setup.matrix->SumContributions(sampleVoice, i);
        benchmark::DoNotOptimize(sample);
    };
    candidates[2].run = [&] {
        setup.matrix->SumBlock(blockVoice, 0, N, block);
        benchmark::DoNotOptimize(block);
    };
    for (auto _ : state) candidates.back().run();
    TimeOnThreadClock(candidates, N, 31, 200);
    const double loop = Median(candidates[0].nsPerSample);
    const double perSample = Median(candidates[1].nsPerSample);
    const double perBlock = Median(candidates[2].nsPerSample);
    std::vector<double> blockOverLoop, sampleOverBlock;
    for (size_t r = 0; r < candidates[0].nsPerSample.size(); ++r) {
        blockOverLoop.push_back(candidates[2].nsPerSample[r] / candidates[0].nsPerSample[r]);
        sampleOverBlock.push_back(candidates[1].nsPerSample[r] / candidates[2].nsPerSample[r]);
    }
    state.counters["ns_loop"] = loop;
    state.counters["ns_per_sample_calls"] = perSample;
    state.counters["ns_block"] = perBlock;
    state.counters["block_over_loop"] = Median(blockOverLoop);
    state.counters["sample_calls_over_block"] = Median(sampleOverBlock);
    char label[160];
    std::snprintf(label, sizeof label, "block/loop %.2f..%.2f, sample/block %.2f..%.2f",
                  *std::min_element(blockOverLoop.begin(), blockOverLoop.end()),
                  *std::max_element(blockOverLoop.begin(), blockOverLoop.end()),
                  *std::min_element(sampleOverBlock.begin(), sampleOverBlock.end()),
                  *std::max_element(sampleOverBlock.begin(), sampleOverBlock.end()));
    state.SetLabel(label);
}
// The sources read in place, then copied out through GetBlock.
BENCHMARK_TEMPLATE(BM_ParameterModulator, 64, true)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ParameterModulator, 256, true)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ParameterModulator, 64, false)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ParameterModulator, 256, false)->Iterations(1)->Unit(benchmark::kMicrosecond);
// The product's sources (modulators through the plug-in's source list):
// read in place from their kept runs, then copied.
BENCHMARK_TEMPLATE(BM_ParameterModulator, 64, true, true)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ParameterModulator, 256, true, true)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ParameterModulator, 64, false, true)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ParameterModulator, 256, false, true)->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_ModulatorBlock(benchmark::State& state) {
    const int32_t links = int32_t(state.range(0));
    lh::test::ModulationRig rig(links, 0);
    YLFO lfo(&rig);
    std::vector<float> table(kLFOTableSize + 1);
    for (int32_t i = 0; i <= kLFOTableSize; ++i) table[i] = std::sin(6.283185307179586 * i / kLFOTableSize);
    lfo.SetShapeTable(table.data());
    lfo.SetFrequency(3.0);
    YLFOBlockContext context;
    context.sampleRate = 48000.0;
    lfo.Setup(context);
    for (int32_t p = 0; p < links; ++p) {
        YLinkTarget* link = lfo.NewLink();
        link->SetParameterName(YString::FromCString(("P" + std::to_string(p + 1)).c_str()));
        link->ResolveTarget();
        link->SetRangeMode(YLinkTarget::kCentred);
        lfo.AddLink(link);
    }
    lfo.ProcessBlock(context, nullptr, 128, 0);
    BenchCheck(std::fabs(rig.Target(0) - (0.5 + 0.5 * lfo.GetLastValue())) < 1e-6, "the first target takes the value");
    for (auto _ : state) {
        lfo.ProcessBlock(context, nullptr, 128, 0);
    }
    state.counters["ns_per_link"] = benchmark::Counter(double(state.iterations()) * links,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModulatorBlock)->Arg(1)->Arg(8)->Arg(64);

}  // namespace
