// The reverb's equalizer and dynamics stages, 48 kHz stereo, blocks of 512,
// one thread, timed in alternating rounds:
// - one equalizer stage with five static peak bands against the same
//   designed sections run by a plain biquad cascade written here (the
//   sections of a sample one after the other, double state, both channels
//   side by side, the form the compiler keeps in registers), output checked
//   equal first;
// - the stage with five dynamic bands, and the dynamics stage (gate and
//   compressor), as nanoseconds per sample and channel and as a ratio to the
//   module's road with its default late slot.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/AlternatingRounds.h"
#include "bench/support/BenchCheck.h"
#include "tests/reverb/ReverbHarness.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;
constexpr int32_t kChannels = 2;  // the reference cascade runs a pair
constexpr int32_t kBands = 5;
constexpr int32_t kRounds = 15;

using Buffers = std::vector<std::vector<float>>;

Buffers Noise(uint32_t seed) {
    Buffers x(kChannels, std::vector<float>(kBlock));
    for (auto& channel : x)
        for (float& v : channel) {
            seed = seed * 1664525u + 1013904223u;
            v = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 25);
        }
    return x;
}

// An equalizer of five peaks; with depth, each band follows its detector.
void SetUp(YReverbEqualizer& eq, double depth) {
    lh::test::SetItem(eq.DryWetItem, 1.0);
    eq.EnsureBands(kBands, true);
    for (int32_t b = 0; b < kBands; ++b) {
        lh::dsp::YDynamicEqBand& band = eq.Band(b);
        band.enabled = 1;
        band.type = 0;
        band.frequency = std::log10(120.0 * std::pow(3.0, b));
        band.gain = b % 2 == 0 ? 4.0 : -3.0;
        band.Dynamics.Depth = depth;
        band.CopyToApplied();
    }
    eq.SetFormat(kChannels, kRate);
    eq.DesignNow();
}

// The designed sections of every item, in order, as the reference runs them.
struct Cascade {
    std::vector<std::array<double, 5>> sections;
    std::vector<std::array<double, 4>> state[kChannels];

    explicit Cascade(const lh::dsp::YDynamicEqDesign& d) {
        for (int32_t i = 0; i < d.itemCount; ++i) {
            const lh::dsp::YEqSectionList& list = d.items[i]->List(0);
            for (int32_t s = 0; s < list.usedCount; ++s) {
                std::array<double, 5> c;
                for (int32_t k = 0; k < 5; ++k) c[k] = list[s].filter.coefficients[k];
                sections.push_back(c);
            }
        }
        for (auto& st : state) st.assign(sections.size(), {0, 0, 0, 0});
    }
    // In place; history y1 x1 y2 x2 beside -a1 b1 -a2 b2. Both channels
    // step through a sample together: two independent recursions in flight,
    // which the compiler may keep in the two lanes of one vector.
    void Run(float* const* x, int32_t n) {
        const size_t count = sections.size();
        std::array<double, 4>* left = state[0].data();
        std::array<double, 4>* right = state[1].data();
        float* l = x[0];
        float* r = x[1];
        for (int32_t i = 0; i < n; ++i) {
            double u = l[i], v = r[i];
            for (size_t s = 0; s < count; ++s) {
                const std::array<double, 5>& c = sections[s];
                std::array<double, 4>& g = left[s];
                std::array<double, 4>& h = right[s];
                const double yu = c[0] * u + c[1] * g[0] + c[2] * g[1] + c[3] * g[2] + c[4] * g[3];
                const double yv = c[0] * v + c[1] * h[0] + c[2] * h[1] + c[3] * h[2] + c[4] * h[3];
                g = {yu, u, g[0], g[1]};
                h = {yv, v, h[0], h[1]};
                u = yu;
                v = yv;
            }
            l[i] = float(u);
            r[i] = float(v);
        }
    }
};

double Range(const std::vector<double>& v, bool high) {
    double r = v[0];
    for (double x : v) r = high ? std::max(r, x) : std::min(r, x);
    return r;
}

void BM_ReverbStages(benchmark::State& state) {
    const Buffers source = Noise(5);
    Buffers a = source, b = source, c = source, d = source;
    float* pa[kChannels] = {a[0].data(), a[1].data()};
    float* pb[kChannels] = {b[0].data(), b[1].data()};
    float* pc[kChannels] = {c[0].data(), c[1].data()};
    float* pd[kChannels] = {d[0].data(), d[1].data()};

    YReverbEqualizer staticEq;
    SetUp(staticEq, 0.0);
    BenchCheck(staticEq.GetLatestDesign() != nullptr && staticEq.GetLatestDesign()->itemCount == kBands &&
                   !staticEq.IsDynamicsActive(),
               "five static bands");
    Cascade reference(*staticEq.GetLatestDesign());
    // Equal output first, over a few blocks from silent memories.
    for (int32_t k = 0; k < 4; ++k) {
        Buffers x = Noise(100 + k), y = x;
        float* px[kChannels] = {x[0].data(), x[1].data()};
        float* py[kChannels] = {y[0].data(), y[1].data()};
        staticEq.Process(nullptr, px, kBlock, kChannels);
        reference.Run(py, kBlock);
        for (int32_t ch = 0; ch < kChannels; ++ch)
            for (int32_t i = 0; i < kBlock; ++i)
                BenchCheck(std::fabs(x[ch][i] - y[ch][i]) <= 1e-5f * (1.0f + std::fabs(y[ch][i])),
                           "the equalizer's static bands equal the plain cascade");
    }

    YReverbEqualizer dynamicEq;
    SetUp(dynamicEq, -9.0);
    BenchCheck(dynamicEq.IsDynamicsActive(), "five dynamic bands");

    lh::test::ReverbHarness module;
    module.Configure(kRate, kChannels, kBlock, false);
    YReverbDynamics& dynamics = module.Dynamics;
    lh::test::SetItem(dynamics.Enabled, 1.0);
    lh::test::SetItem(dynamics.Compressor, 1.0);
    dynamics.Configure(kRate);
    lh::test::ReverbHarness road;
    road.Configure(kRate, kChannels, kBlock, false);
    Buffers in = source, out(kChannels, std::vector<float>(kBlock));
    road.Run(in, out, 0, kBlock);
    road.WaitForLateEngines();
    road.Run(in, out, 0, kBlock);
    BenchCheck(road.LateSlot(0).Active, "the default late slot runs");

    // Each candidate restores its input so levels stay steady.
    std::vector<TimedCandidate> candidates = {
        {[&] {
             for (int32_t ch = 0; ch < kChannels; ++ch) std::copy(source[ch].begin(), source[ch].end(), b[ch].begin());
             reference.Run(pb, kBlock);
         },
         {}},
        {[&] {
             for (int32_t ch = 0; ch < kChannels; ++ch) std::copy(source[ch].begin(), source[ch].end(), a[ch].begin());
             staticEq.Process(nullptr, pa, kBlock, kChannels);
         },
         {}},
        {[&] {
             for (int32_t ch = 0; ch < kChannels; ++ch) std::copy(source[ch].begin(), source[ch].end(), c[ch].begin());
             dynamicEq.Process(nullptr, pc, kBlock, kChannels);
         },
         {}},
        {[&] {
             for (int32_t ch = 0; ch < kChannels; ++ch) std::copy(source[ch].begin(), source[ch].end(), d[ch].begin());
             dynamics.Process(pd, pd, nullptr, pd, kBlock, kChannels);
         },
         {}},
        {[&] { road.Run(in, out, 0, kBlock); }, {}},
    };
    TimeAlternatingRounds(state, candidates, kBlock * kChannels, kRounds);
    const char* names[] = {"cascade", "eq_static", "eq_dynamic", "dynamics", "late_slot"};
    std::string label;
    for (size_t k = 0; k < candidates.size(); ++k)
        state.counters[std::string("ns_") + names[k]] = Median(candidates[k].nsPerSample);
    const auto ratio = [&](size_t over, size_t base, const char* name) {
        std::vector<double> r(kRounds);
        for (int32_t i = 0; i < kRounds; ++i) r[i] = candidates[over].nsPerSample[i] / candidates[base].nsPerSample[i];
        state.counters[name] = Median(r);
        char text[96];
        std::snprintf(text, sizeof(text), "%s %.3f..%.3f ", name, Range(r, false), Range(r, true));
        label += text;
    };
    ratio(1, 0, "x_static_vs_cascade");
    ratio(2, 4, "x_dynamic_vs_late");
    ratio(3, 4, "x_dynamics_vs_late");
    state.SetLabel(label);
}

}  // namespace

BENCHMARK(BM_ReverbStages)->Unit(benchmark::kMicrosecond)->Iterations(50);
