// The tuners' cost per analysed frame (one hop of samples): the mono engine
// (autocorrelation hint, spectrum, pitch decision) and the poly engine
// (spectrum, peaks, harmonic matching of eight strings) at 48 and 192 kHz,
// fed a guitar-like tone of six harmonics on E2.
#include "dsp/tuner/YTunerAnalyzer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

std::vector<float> Tone(double rate, int32_t count) {
    std::vector<float> out(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        double s = 0;
        for (int32_t h = 1; h <= 6; ++h) s += std::sin(2 * std::numbers::pi * h * 82.5 * i / rate) / h;
        out[static_cast<size_t>(i)] = static_cast<float>(0.3 * s);
    }
    return out;
}

// Feeds whole hops from a long signal, so that each iteration analyses
// exactly one frame.
template <typename Engine, typename Feed>
void RunHops(benchmark::State& state, Engine& engine, Feed feed, double rate) {
    const int32_t hop = engine.FrameSize - engine.OverlapSamples;
    const std::vector<float> signal = Tone(rate, engine.FrameSize + 64 * hop);
    feed(signal.data(), engine.FrameSize);
    size_t at = static_cast<size_t>(engine.FrameSize);
    for (auto _ : state) {
        if (at + static_cast<size_t>(hop) > signal.size()) at = static_cast<size_t>(engine.FrameSize);
        feed(signal.data() + at, hop);
        at += static_cast<size_t>(hop);
    }
    state.counters["frame"] = engine.FrameSize;
    state.counters["hop_ms"] = 1000.0 * hop / rate;
}

void BM_MonoTunerHop(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    YTunerPitchAnalyzer mono;
    mono.SetSampleRate(rate);
    mono.ApplySettings();
    RunHops(
        state, mono, [&](const float* x, int32_t n) { mono.FeedLocked(x, n); }, rate);
}
BENCHMARK(BM_MonoTunerHop)->Arg(48000)->Arg(192000)->Unit(benchmark::kMicrosecond);

void BM_PolyTunerHop(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    YTunerAnalyzer poly;
    poly.UpdateNoteFrequencies();
    poly.SetSampleRate(rate);
    RunHops(
        state, poly, [&](const float* x, int32_t n) { poly.Feed(x, n); }, rate);
    if (!poly.IsDetected(1)) state.SkipWithError("the tone's string was not found");
}
BENCHMARK(BM_PolyTunerHop)->Arg(48000)->Arg(192000)->Unit(benchmark::kMicrosecond);

}  // namespace
