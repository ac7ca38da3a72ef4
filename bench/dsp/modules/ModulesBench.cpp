// The companion modules on the audio thread.
//
// Stereo spread: the spectral generator with 100 bands (extremes of the
// frequency range, so its filters are the all-pass bank alone), against a
// textbook cascade of 100 direct-form-I all-pass biquads in double
// precision with the same coefficients, its side signal added to the left
// and subtracted from the right. The reference runs the cascade sample by
// sample as a textbook does; a compiler cannot vectorise the recursion.
//
// Volume and panorama and ratio on the module road, a constant gain and a
// gain changed before every block (ramped linearly across it), against a
// plain scalar gain loop (a per-sample product the compiler vectorises),
// both on stereo blocks of 512; a gain the modulation moves per sample
// (a factor per sample from decibels) for the record.
//
// Dynamics and saturator modules in ns per sample, stereo, blocks of 64
// and 512, for the record.
//
// Before timing, each comparison runs both sides on the same input and
// checks the outputs agree.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/support/BenchCheck.h"
#include "dsp/modules/YCompander.h"
#include "dsp/modules/YGainPan.h"
#include "dsp/modules/YProportion.h"
#include "dsp/modules/YWarmth.h"
#include "dsp/modules/YWidener.h"
#include "tests/dsp/modules/ModuleHarness.h"
#include "tests/dsp/modules/ModuleItems.h"

namespace {

constexpr int32_t kBands = 100;
constexpr int32_t kBlock = 512;
constexpr double kRate = 48000.0;

using lh::test::ModuleHarness;
using lh::test::SetSteady;

void FillNoise(std::vector<float>& v, uint32_t seed) {
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = 0.5f * (float(seed >> 8) / float(1u << 23) - 1.0f);
    }
}

// --- stereo spread ------------------------------------------------------------

std::unique_ptr<ModuleHarness<YWidener>> MakeSpread() {
    auto h = std::make_unique<ModuleHarness<YWidener>>(new YWidener(YPluginCreateInfo{}), kBlock, 2, kRate);
    YWidener& m = *h->module;
    SetSteady(m.SpectralMinFreq, 20.0);
    SetSteady(m.SpectralMaxFreq, 20000.0);
    m.SpectralBands.Value().SetValue(kBands);
    m.UpdateFromParameters();
    FillNoise(h->In(0, 0), 1);
    FillNoise(h->In(0, 1), 2);
    return h;
}

class TextbookSpread {
public:
    explicit TextbookSpread(const YSpectralSpreadGenerator& generator, double spread) : spread_(spread) {
        for (int32_t i = 0; i < kBands; ++i) {
            const double* c = generator.Bands[i].coefficients;
            sections_.push_back({c[0], c[2], c[4], -c[1], -c[3]});
        }
        history_.assign(size_t(kBands), {0, 0, 0, 0});
    }
    void Process(const float* l, const float* r, float* outL, float* outR, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            double x = 0.5 * (double(l[i]) + double(r[i]));
            for (int32_t s = 0; s < kBands; ++s) {
                const Section& c = sections_[size_t(s)];
                History& h = history_[size_t(s)];
                const double y = c.b0 * x + c.b1 * h.x1 + c.b2 * h.x2 - c.a1 * h.y1 - c.a2 * h.y2;
                h = {x, h.x1, y, h.y1};
                x = y;
            }
            outL[i] = float(l[i] + spread_ * x);
            outR[i] = float(r[i] - spread_ * x);
        }
    }

private:
    struct Section {
        double b0, b1, b2, a1, a2;
    };
    struct History {
        double x1, x2, y1, y2;
    };
    std::vector<Section> sections_;
    std::vector<History> history_;
    double spread_;
};

void CheckSpread() {
    static bool checked = false;
    if (checked) return;
    auto h = MakeSpread();
    TextbookSpread reference(h->module->Spectral(), h->module->SpectralSpread.Value().Get());
    std::vector<float> l(kBlock), r(kBlock);
    double worst = 0;
    for (int block = 0; block < 8; ++block) {
        h->Direct(kBlock);
        reference.Process(h->In(0, 0).data(), h->In(0, 1).data(), l.data(), r.data(), kBlock);
        for (int32_t i = 0; i < kBlock; ++i) {
            worst = std::max({worst, std::fabs(double(l[size_t(i)]) - h->out[0][size_t(i)]),
                              std::fabs(double(r[size_t(i)]) - h->out[1][size_t(i)])});
        }
    }
    BenchCheck(worst < 1e-3, "spread and the textbook cascade agree within 1e-3");
    checked = true;
}

void BM_SpreadModule100Bands(benchmark::State& st) {
    CheckSpread();
    auto h = MakeSpread();
    for (auto _ : st) {
        h->Direct(kBlock);
        benchmark::DoNotOptimize(h->out[0].data());
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
}

void BM_SpreadTextbookDirectForm1(benchmark::State& st) {
    CheckSpread();
    auto h = MakeSpread();
    TextbookSpread reference(h->module->Spectral(), h->module->SpectralSpread.Value().Get());
    for (auto _ : st) {
        reference.Process(h->In(0, 0).data(), h->In(0, 1).data(), h->out[0].data(), h->out[1].data(), kBlock);
        benchmark::DoNotOptimize(h->out[0].data());
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
}

// --- gains on the module road -------------------------------------------------

// out = in x (start + i step).
void ScalarGain(const float* in, float* out, int32_t n, float start, float step) {
    for (int32_t i = 0; i < n; ++i) {
        out[i] = in[i] * (start + float(i) * step);
    }
}

// How the gain moves: held, changed before every block (the block ramps
// linearly to it), or moved sample by sample by the host's modulation.
enum GainMotion { kConstant, kRamped, kModulated };
constexpr double kGainDb = -6.0;
constexpr double kOtherGainDb = -5.0;

float Linear(double decibels) { return float(std::pow(10.0, decibels / 20.0)); }

template <class Module>
std::unique_ptr<ModuleHarness<Module>> MakeGainModule(GainMotion motion) {
    auto h = std::make_unique<ModuleHarness<Module>>(new Module(YPluginCreateInfo{}), kBlock, 2, kRate);
    SetSteady(h->module->Gain, kGainDb);
    if (motion == kModulated) {
        // The modulation adds nothing, but the road follows it per sample.
        h->module->Gain.SetModulator(new lh::test::OffsetModulator(0.0, true));
    }
    FillNoise(h->In(0, 0), 3);
    FillNoise(h->In(0, 1), 4);
    // The ratio's side-chain is its main input: nothing routed.
    if (h->inputs.size() > 2) {
        h->inputs[2] = h->inputs[0];
        h->inputs[3] = h->inputs[1];
    }
    // The first block settles the module road's ramps.
    h->Road(kBlock);
    return h;
}

template <class Module>
void CheckGain(GainMotion motion) {
    auto h = MakeGainModule<Module>(motion);
    float start = Linear(kGainDb), step = 0.0f;
    if (motion == kRamped) {
        lh::test::Set(h->module->Gain, kOtherGainDb);
        step = (Linear(kOtherGainDb) - start) / kBlock;
    }
    BenchCheck(h->Road(kBlock) == 0, "the module road runs");
    std::vector<float> out(kBlock);
    ScalarGain(h->In(0, 0).data(), out.data(), kBlock, start, step);
    for (int32_t i = 0; i < kBlock; ++i) {
        BenchCheck(std::fabs(out[size_t(i)] - h->out[0][size_t(i)]) < 1e-5f, "module gain equals the scalar loop");
    }
}

template <class Module, GainMotion motion>
void BM_ModuleRoadGain(benchmark::State& st) {
    CheckGain<Module>(motion);
    auto h = MakeGainModule<Module>(motion);
    // A host's change reaches the processing value (the ramp's end) alone.
    const YValue& value = h->module->Gain.Value();
    const double positions[2] = {value.ValueToNormalized(kGainDb), value.ValueToNormalized(kOtherGainDb)};
    bool other = false;
    for (auto _ : st) {
        if (motion == kRamped) {
            other = !other;
            h->module->Gain.SetNormalized(positions[other ? 1 : 0]);
        }
        h->Road(kBlock);
        benchmark::DoNotOptimize(h->out[0].data());
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
}

template <GainMotion motion>
void BM_ScalarGainLoop(benchmark::State& st) {
    std::vector<float> l(kBlock), r(kBlock), outL(kBlock), outR(kBlock);
    FillNoise(l, 3);
    FillNoise(r, 4);
    const float g = Linear(kGainDb);
    const float step = motion == kConstant ? 0.0f : (Linear(kOtherGainDb) - g) / kBlock;
    for (auto _ : st) {
        ScalarGain(l.data(), outL.data(), kBlock, g, step);
        ScalarGain(r.data(), outR.data(), kBlock, g, step);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
}

// --- dynamics and saturator, for the record ----------------------------------

template <class Module>
void BM_ModuleBlock(benchmark::State& st) {
    const int32_t block = int32_t(st.range(0));
    ModuleHarness<Module> h(new Module(YPluginCreateInfo{}), block, 2, kRate);
    if constexpr (std::is_same_v<Module, YWarmth>) {
        SetSteady(h.module->Threshold, 0.5);
    }
    FillNoise(h.In(0, 0), 5);
    FillNoise(h.In(0, 1), 6);
    h.Process(block);
    for (auto _ : st) {
        h.Direct(block);
        benchmark::DoNotOptimize(h.out[0].data());
    }
    st.SetItemsProcessed(st.iterations() * block);
}

BENCHMARK(BM_SpreadModule100Bands);
BENCHMARK(BM_SpreadTextbookDirectForm1);
BENCHMARK(BM_ModuleRoadGain<YGainPan, kConstant>)->Name("BM_VolPanModuleRoad/constant");
BENCHMARK(BM_ModuleRoadGain<YGainPan, kRamped>)->Name("BM_VolPanModuleRoad/ramped");
BENCHMARK(BM_ModuleRoadGain<YGainPan, kModulated>)->Name("BM_VolPanModuleRoad/modulated");
BENCHMARK(BM_ModuleRoadGain<YProportion, kConstant>)->Name("BM_RatioModuleRoad/constant");
BENCHMARK(BM_ModuleRoadGain<YProportion, kRamped>)->Name("BM_RatioModuleRoad/ramped");
BENCHMARK(BM_ModuleRoadGain<YProportion, kModulated>)->Name("BM_RatioModuleRoad/modulated");
BENCHMARK(BM_ScalarGainLoop<kConstant>)->Name("BM_ScalarGainLoop/constant");
BENCHMARK(BM_ScalarGainLoop<kRamped>)->Name("BM_ScalarGainLoop/ramped");
BENCHMARK(BM_ModuleBlock<YCompander>)->Arg(64)->Arg(512);
BENCHMARK(BM_ModuleBlock<YWarmth>)->Arg(64)->Arg(512);

}  // namespace
