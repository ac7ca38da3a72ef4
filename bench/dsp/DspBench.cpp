// Costs of the DSP building blocks on the audio thread (the convolution's
// are in ConvolutionBench.cpp).
// Biquad cascades and the resampler: ns per sample per channel.
#include "bench/dsp/BenchSignals.h"
#include "dsp/filters/YBiquadDesign.h"
#include "dsp/resampling/YFilter.h"
#include "simd/kernels/KernelTable.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using dspbench::kRate;
using dspbench::Noise;

// The counter holds one iteration's samples times 1e-9. The rate flag multiplies it by the
// iterations and divides by the elapsed seconds, and the invert flag takes the reciprocal, which
// leaves nanoseconds per sample. For example, 512 samples in 1024 ns give 5.12e-7 / 1.024e-6 =
// 0.5, inverted to 2.
void SetNsPerSample(benchmark::State& st, int64_t samplesPerIteration) {
    st.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(samplesPerIteration) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BiquadCascade(benchmark::State& st) {
    const int32_t block = static_cast<int32_t>(st.range(0));
    const int32_t sections = static_cast<int32_t>(st.range(1));
    const bool pairs = st.range(2) != 0;
    std::vector<YBiquad> cascade(sections);
    // The third argument steps by 200 a section, up to 2000 for ten, so no two sections get the
    // same design.
    for (int32_t k = 0; k < sections; ++k) cascade[k].Design(lh::dsp::kPeak, 3, 200.0 * (k + 1), kRate, 1.0);
    // The same argument also goes to the cascade call below; keep the two in step.
    cascade[0].pairingAllowed = pairs ? 1 : 0;
    std::vector<BiquadState> states(sections);
    std::vector<float> data = Noise(block, 5);
    for (auto _ : st) {
        BiquadCascadeFloat(cascade.data(), states.data(), sections, data.data(), data.data(), block, pairs);
        benchmark::DoNotOptimize(data.data());
    }
    SetNsPerSample(st, block);
}
BENCHMARK(BM_BiquadCascade)->ArgsProduct({{32, 128, 512}, {2, 10}, {0, 1}})->ArgNames({"block", "sections", "pairs"});

void BM_Resampler(benchmark::State& st) {
    const int32_t factor = static_cast<int32_t>(st.range(0));
    const bool hq = st.range(1) != 0;
    constexpr int32_t kBlock = 512;
    YFilter filter;
    filter.Configure(kRate, factor, hq);
    YResamplerChannel channel;
    filter.ResetChannel(channel);
    const std::vector<float> in = Noise(kBlock, 7);
    std::vector<float> out(kBlock);
    for (auto _ : st) {
        filter.Upsample(channel, in.data(), kBlock);
        // Passes the oversampled signal through unchanged, 512 * 8 = 4096 floats at factor 8. The
        // copy is inside the timed loop, so its cost is part of the reported figure.
        std::memcpy(channel.OversampledOutput.Data(), channel.OversampledInput.Data(), sizeof(float) * kBlock * factor);
        filter.Downsample(channel, out.data(), kBlock, false);
        benchmark::DoNotOptimize(out.data());
    }
    // Per base-rate sample, up and down together.
    SetNsPerSample(st, kBlock);
}
// The order of the lists fixes the range indices read above: factor is 0, hq is 1.
BENCHMARK(BM_Resampler)->ArgsProduct({{2, 4, 8}, {0, 1}})->ArgNames({"factor", "hq"});

}  // namespace
