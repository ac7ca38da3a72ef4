// The whole product with its built-in default configuration, 48 kHz
// stereo noise in blocks of 512, through the host adapter's audio road,
// once per "Mode" (the engine the selector passes), on one thread.
//
// The reference is Dragonfly Hall Reverb (Debian's dragonfly-reverb-vst) at
// its own defaults, loaded by the plug-in test host's VST2 loader into this
// process, as the test host's render runs it, fed the same noise blocks.
// The pair is timed in alternating rounds on the thread's processor clock:
// x_product is the product's cost over Dragonfly's (at most 0.5 means at
// least twice as fast; at most 1 means at least as fast).
//
// Before timing, each Mode is checked to leave exactly its own engine
// un-bypassed, so a figure is never taken of the wrong engine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/support/AlternatingRounds.h"
#include "bench/support/BenchCheck.h"
#include "bench/support/DragonflyHall.h"
#include "tests/support/ProductRoad.h"

namespace {

using lh::test::kModeCount;
using lh::test::kModeEngines;

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;
constexpr int32_t kAudioChannels = 2;
// Blocks run after a Mode change before timing: the bypass fades of the
// engines that leave have finished by then.
constexpr int32_t kSettleBlocks = 32;
constexpr int kRounds = 15;
constexpr int kBlocksPerRound = 94;  // about one second

// One Mode of the product against Dragonfly on the same noise blocks.
void BM_ProductModeAgainstDragonfly(benchmark::State& state) {
    const int32_t bank = int32_t(state.range(0));
    // Dragonfly at its own defaults, as the test host's render runs it.
    DragonflyHall dragonfly;
    if (!dragonfly.Load(kBlock)) {
        state.SkipWithError("Dragonfly Hall Reverb (dragonfly-reverb-vst) is not installed or not as expected");
        return;
    }
    dragonfly.Start(kRate);
    lh::test::ProductRoad product(kRate, kBlock);
    BenchCheck(product.reverb != nullptr, "the product holds the nested host \"Reverb\"");
    // The test host's render noise: uniform, peak 1/4.
    product.FillNoise(1, 0.25f);
    for (int32_t c = 0; c < kAudioChannels; ++c) dragonfly.in[size_t(c)] = product.in[size_t(c)];
    product.SelectMode(bank);
    for (int32_t b = 0; b < kSettleBlocks; ++b) product.Run();
    BenchCheck(product.RunningEngines() == std::vector<YString>{YString::Literal(kModeEngines[bank])},
               "the Mode leaves its own engine, and only it, un-bypassed");
    std::vector<TimedCandidate> pair;
    pair.push_back(TimedCandidate{[&] { dragonfly.Run(); }, {}});
    pair.push_back(TimedCandidate{[&] { product.Run(); }, {}});
    // Rounds of one second of audio each: the engines' work differs from
    // block to block (filter redesigns, modulation grids).
    for (auto _ : state) product.Run();
    TimeOnThreadClock(pair, kBlock, kRounds, kBlocksPerRound);
    ReportCostRatio(state, pair[0], pair[1], "product");
    std::vector<double> ratio;
    for (size_t r = 0; r < pair[1].nsPerSample.size(); ++r) {
        ratio.push_back(pair[1].nsPerSample[r] / pair[0].nsPerSample[r]);
    }
    char label[96];
    std::snprintf(label, sizeof label, "%s: x_product %.2f-%.2f", kModeEngines[bank],
                  *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()));
    state.SetLabel(label);
    state.counters["realtime_factor_product"] = 1e9 / (state.counters["ns_product"] * kRate);
    state.counters["realtime_factor_dragonfly"] = 1e9 / (state.counters["ns_reference"] * kRate);
}
BENCHMARK(BM_ProductModeAgainstDragonfly)->DenseRange(0, kModeCount - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
