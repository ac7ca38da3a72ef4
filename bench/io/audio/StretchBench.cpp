// Stretching a sample with the windowed-sinc path against libsamplerate's
// fastest sinc converter (SRC_SINC_FASTEST through src_simple), one channel
// of ten seconds at 48 kHz, to 44.1 kHz and to half the length. Rates are
// source frames per second; compare each Ours/Reference pair of one run.
// The reference is Debian's libsamplerate (-O2, x86-64 baseline, like our
// build), its strongest form for a whole buffer in one call. Both run warmed
// alike in this process. The two kernels differ (ours has a fixed 37-tap
// reach, the reference's widens when it shortens), so the outputs cannot be
// equal bit for bit: before timing, both are checked against the exact
// stretched sine and each other within 2e-3 away from the ends.
#include <benchmark/benchmark.h>

#include <samplerate.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "bench/support/BenchCheck.h"
#include "io/audio/YSampleBuffer.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kFrames = 10 * kRate;
constexpr double kCyclesPerFrame = 0.002;  // 96 Hz: well inside either band
constexpr double kTolerance = 2e-3;
constexpr int32_t kEdge = 64;  // frames at each end where the kernels see the silence around the sample

float Source(int32_t i) { return float(0.5 * std::sin(2 * std::numbers::pi * kCyclesPerFrame * i)); }

void Fill(YSampleBuffer& b) {
    b.Setup(1, kRate, kFrames, false);
    for (int32_t i = 0; i < kFrames; ++i) b.Channels[0][i] = Source(i);
}

std::vector<float> SourceVector() {
    std::vector<float> in(static_cast<size_t>(kFrames));
    for (int32_t i = 0; i < kFrames; ++i) in[size_t(i)] = Source(i);
    return in;
}

std::vector<float> Reference(const std::vector<float>& in, int32_t newFrames) {
    std::vector<float> out(size_t(newFrames), 0.0f);
    SRC_DATA data{};
    data.data_in = in.data();
    data.data_out = out.data();
    data.input_frames = long(in.size());
    data.output_frames = newFrames;
    data.src_ratio = double(newFrames) / double(in.size());
    BenchCheck(src_simple(&data, SRC_SINC_FASTEST, 1) == 0, "libsamplerate converts");
    return out;
}

void CheckOutputs(int32_t newFrames) {
    YSampleBuffer ours;
    Fill(ours);
    ours.Stretch(newFrames, true, false);
    const std::vector<float> in = SourceVector();
    const std::vector<float> reference = Reference(in, newFrames);
    const double ratio = double(kFrames) / newFrames;
    for (int32_t k = kEdge; k < newFrames - kEdge; ++k) {
        const double exact = 0.5 * std::sin(2 * std::numbers::pi * kCyclesPerFrame * k * ratio);
        BenchCheck(std::fabs(ours.Channels[0][k] - exact) < kTolerance, "ours follows the stretched sine");
        BenchCheck(std::fabs(reference[size_t(k)] - exact) < kTolerance, "the reference follows the stretched sine");
    }
}

void BM_StretchSinc_Ours(benchmark::State& state) {
    const int32_t newFrames = int32_t(state.range(0));
    CheckOutputs(newFrames);
    YSampleBuffer b;
    for (auto _ : state) {
        state.PauseTiming();
        Fill(b);
        state.ResumeTiming();
        b.Stretch(newFrames, true, false);
        benchmark::DoNotOptimize(b.Channels[0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void BM_StretchSinc_Reference(benchmark::State& state) {
    const int32_t newFrames = int32_t(state.range(0));
    CheckOutputs(newFrames);
    const std::vector<float> in = SourceVector();
    for (auto _ : state) {
        std::vector<float> out = Reference(in, newFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

}  // namespace

BENCHMARK(BM_StretchSinc_Ours)->Arg(441000)->Arg(240000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchSinc_Reference)->Arg(441000)->Arg(240000)->Unit(benchmark::kMillisecond);
