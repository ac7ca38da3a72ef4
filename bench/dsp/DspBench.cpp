// Costs of the DSP building blocks on the audio thread.
//
// Convolution: a 2-second stereo response at 48 kHz, reported as CPU time
// of the whole process (audio thread and workers) per second of audio,
// against a plain uniformly partitioned overlap-save convolution on FFTW
// whose partition equals the block (latency: one block; ours: none).
// Run flat out, ours finishes a second of audio in a few milliseconds, so
// the worker levels (deadline: one partition of audio time) are always
// late and the audio thread spins on them; the paced runs hand over the
// blocks at the pace of real audio, as a host does, which is the figure
// that counts.
// Biquad cascades and the resampler: ns per sample per channel.
#include "dsp/convolution/YConvolution.h"
#include "dsp/filters/YBiquadDesign.h"
#include "dsp/resampling/YFilter.h"
#include "simd/kernels/KernelTable.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kResponseLength = 2 * kRate;
constexpr int32_t kChannels = 2;

std::vector<float> Noise(int32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

std::vector<float> DecayingResponse(uint32_t seed) {
  std::vector<float> h = Noise(kResponseLength, seed);
  for (int32_t i = 0; i < kResponseLength; ++i) h[i] *= std::exp(-6.9f * i / kResponseLength);
  return h;
}

// Uniformly partitioned overlap-save convolution with FFTW, partition = block.
class FftwConvolution {
public:
  FftwConvolution(const std::vector<float>& h, int32_t block) : block_(block), bins_(block + 1) {
    partitions_ = (static_cast<int32_t>(h.size()) + block - 1) / block;
    time_ = fftwf_alloc_real(2 * block);
    spectrum_ = fftwf_alloc_complex(bins_);
    accumulator_ = fftwf_alloc_complex(bins_);
    forward_ = fftwf_plan_dft_r2c_1d(2 * block, time_, spectrum_, FFTW_MEASURE);
    inverse_ = fftwf_plan_dft_c2r_1d(2 * block, accumulator_, time_, FFTW_MEASURE);
    responseSpectra_.resize(static_cast<size_t>(partitions_) * bins_ * 2);
    inputSpectra_.assign(static_cast<size_t>(partitions_) * bins_ * 2, 0.0f);
    for (int32_t p = 0; p < partitions_; ++p) {
      std::memset(time_, 0, sizeof(float) * 2 * block);
      const int32_t take = std::min<int32_t>(block, static_cast<int32_t>(h.size()) - p * block);
      std::memcpy(time_, h.data() + p * block, sizeof(float) * take);
      fftwf_execute(forward_);
      std::memcpy(&responseSpectra_[static_cast<size_t>(p) * bins_ * 2], spectrum_, sizeof(float) * 2 * bins_);
    }
    history_.assign(2 * block, 0.0f);
  }
  ~FftwConvolution() {
    fftwf_destroy_plan(forward_);
    fftwf_destroy_plan(inverse_);
    fftwf_free(time_);
    fftwf_free(spectrum_);
    fftwf_free(accumulator_);
  }

  // One block of `block_` samples.
  void Process(const float* in, float* out) {
    std::memmove(history_.data(), history_.data() + block_, sizeof(float) * block_);
    std::memcpy(history_.data() + block_, in, sizeof(float) * block_);
    std::memcpy(time_, history_.data(), sizeof(float) * 2 * block_);
    fftwf_execute(forward_);
    newest_ = (newest_ + partitions_ - 1) % partitions_;
    std::memcpy(&inputSpectra_[static_cast<size_t>(newest_) * bins_ * 2], spectrum_, sizeof(float) * 2 * bins_);
    float* acc = reinterpret_cast<float*>(accumulator_);
    std::memset(acc, 0, sizeof(float) * 2 * bins_);
    for (int32_t p = 0; p < partitions_; ++p) {
      const float* x = &inputSpectra_[static_cast<size_t>((newest_ + p) % partitions_) * bins_ * 2];
      const float* h = &responseSpectra_[static_cast<size_t>(p) * bins_ * 2];
      for (int32_t k = 0; k < 2 * bins_; k += 2) {
        acc[k] += x[k] * h[k] - x[k + 1] * h[k + 1];
        acc[k + 1] += x[k] * h[k + 1] + x[k + 1] * h[k];
      }
    }
    fftwf_execute(inverse_);
    const float scale = 1.0f / (2 * block_);
    for (int32_t i = 0; i < block_; ++i) out[i] = time_[block_ + i] * scale;
  }

private:
  int32_t block_, bins_, partitions_ = 0, newest_ = 0;
  float* time_;
  fftwf_complex* spectrum_;
  fftwf_complex* accumulator_;
  fftwf_plan forward_, inverse_;
  std::vector<float> responseSpectra_, inputSpectra_, history_;
};

void BM_ConvolutionOurs(benchmark::State& st) {
  const int32_t block = static_cast<int32_t>(st.range(0));
  const bool threaded = st.range(1) != 0;
  const bool paced = st.range(2) != 0;
  YConvolution plans[kChannels];
  YConvolution::State states[kChannels];
  for (int32_t c = 0; c < kChannels; ++c) {
    const std::vector<float> h = DecayingResponse(10 + c);
    plans[c].Threaded = threaded;
    plans[c].Initialize(h.data(), kResponseLength);
    plans[c].InitializeState(states[c]);
  }
  const std::vector<float> in = Noise(kRate, 3);
  std::vector<float> out(kRate);
  std::vector<float> outRight(kRate);
  float* outs[kChannels] = {out.data(), outRight.data()};
  for (auto _ : st) {
    // One second of stereo audio per iteration.
    const auto start = std::chrono::steady_clock::now();
    for (int32_t at = 0; at + block <= kRate; at += block) {
      if (paced) std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t{at} * 1000000 / kRate));
      for (int32_t c = 0; c < kChannels; ++c) plans[c].Process(states[c], in.data() + at, outs[c] + at, block);
    }
    benchmark::DoNotOptimize(out.data());
  }
  for (int32_t c = 0; c < kChannels; ++c) plans[c].ClearState(states[c]);
  st.counters["latency_samples"] = 0;
}

void BM_ConvolutionFftwUniform(benchmark::State& st) {
  const int32_t block = static_cast<int32_t>(st.range(0));
  const bool paced = st.range(1) != 0;
  std::vector<FftwConvolution*> channels;
  for (int32_t c = 0; c < kChannels; ++c) channels.push_back(new FftwConvolution(DecayingResponse(10 + c), block));
  const std::vector<float> in = Noise(kRate, 3);
  std::vector<float> out(kRate);
  for (auto _ : st) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t at = 0; at + block <= kRate; at += block) {
      if (paced) std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t{at} * 1000000 / kRate));
      for (int32_t c = 0; c < kChannels; ++c) channels[c]->Process(in.data() + at, out.data() + at);
    }
    benchmark::DoNotOptimize(out.data());
  }
  for (FftwConvolution* c : channels) delete c;
  st.counters["latency_samples"] = block;
}

BENCHMARK(BM_ConvolutionOurs)
    ->ArgsProduct({{64, 512}, {1, 0}, {0}})
    ->ArgNames({"block", "threaded", "paced"})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvolutionOurs)
    ->ArgsProduct({{64, 512}, {1}, {1}})
    ->ArgNames({"block", "threaded", "paced"})
    ->MeasureProcessCPUTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvolutionFftwUniform)
    ->ArgsProduct({{64, 512}, {0}})
    ->ArgNames({"block", "paced"})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvolutionFftwUniform)
    ->ArgsProduct({{64, 512}, {1}})
    ->ArgNames({"block", "paced"})
    ->MeasureProcessCPUTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void SetNsPerSample(benchmark::State& st, int64_t samplesPerIteration) {
  st.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(samplesPerIteration) * 1e-9,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_BiquadCascade(benchmark::State& st) {
  const int32_t block = static_cast<int32_t>(st.range(0));
  const int32_t sections = static_cast<int32_t>(st.range(1));
  const bool pairs = st.range(2) != 0;
  std::vector<YBiquad> cascade(sections);
  for (int32_t k = 0; k < sections; ++k) cascade[k].Design(lh::dsp::kPeak, 3, 200.0 * (k + 1), kRate, 1.0);
  cascade[0].pairingAllowed = pairs ? 1 : 0;
  std::vector<BiquadState> states(sections);
  std::vector<float> data = Noise(block, 5);
  for (auto _ : st) {
    BiquadCascadeFloat(cascade.data(), states.data(), sections, data.data(), data.data(), block, pairs);
    benchmark::DoNotOptimize(data.data());
  }
  SetNsPerSample(st, block);
}
BENCHMARK(BM_BiquadCascade)
    ->ArgsProduct({{32, 128, 512}, {2, 10}, {0, 1}})
    ->ArgNames({"block", "sections", "pairs"});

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
    std::memcpy(channel.OversampledOutput.Data(), channel.OversampledInput.Data(),
                sizeof(float) * kBlock * factor);
    filter.Downsample(channel, out.data(), kBlock, false);
    benchmark::DoNotOptimize(out.data());
  }
  // Per base-rate sample, up and down together.
  SetNsPerSample(st, kBlock);
}
BENCHMARK(BM_Resampler)->ArgsProduct({{2, 4, 8}, {0, 1}})->ArgNames({"factor", "hq"});

}  // namespace
