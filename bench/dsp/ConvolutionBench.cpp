// Cost of the zero-latency convolution: a 2-second stereo response at
// 48 kHz, as CPU time of the whole process (audio thread and workers) per
// second of audio.
//
// The reference (ConvolutionReference.h) is the strongest fair form of the
// plain algorithm: uniformly partitioned overlap-save with partition = call
// size, FFTW transforms (FFTW_MEASURE), split-complex spectra and a plain
// product loop that the compiler vectorises with the flags of our own wide
// spectrum product (-O3, AVX2+FMA, contraction). At call size = partition
// its latency is zero, like ours. Before anything is timed, both run the
// same second of noise and must agree sample for sample, within the float
// rounding of two different transforms; the run fails otherwise. Both are
// warmed alike by that check.
//
// The paced runs hand over the blocks at the pace of real audio, as a host
// does: that is the figure that counts for the worker tier, whose deadline
// is a partition of audio time. Ours and the reference alternate second by
// second in one process, the order swapping every round, and the medians of
// the rounds are reported with their ranges ("ratio" is ours / reference).
// Run flat out, ours finishes a second of audio in a few milliseconds, so
// the worker tier is always late and the audio thread waits for it.
#include "bench/dsp/BenchSignals.h"
#include "bench/dsp/ConvolutionReference.h"
#include "dsp/convolution/YConvolution.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

using dspbench::kRate;
using dspbench::Noise;

constexpr int32_t kResponseLength = 2 * kRate;
constexpr int32_t kChannels = 2;
constexpr int kPacedRounds = 7;
// Largest difference allowed between ours and the reference, relative to
// the output's peak: a few float roundings of the transforms.
constexpr double kAgreement = 1e-5;
// Time after a paced second for the workers to finish its last runs, so
// that their processor time counts to the second that queued them.
constexpr auto kSettle = std::chrono::milliseconds(3);

std::vector<float> DecayingResponse(uint32_t seed) {
    std::vector<float> h = Noise(kResponseLength, seed);
    for (int32_t i = 0; i < kResponseLength; ++i) h[i] *= std::exp(-6.9f * i / kResponseLength);
    return h;
}

class Ours {
public:
    explicit Ours(bool threaded) {
        for (int32_t c = 0; c < kChannels; ++c) {
            const std::vector<float> h = DecayingResponse(10 + c);
            plans_[c].Threaded = threaded;
            plans_[c].Initialize(h.data(), kResponseLength);
            plans_[c].InitializeState(states_[c]);
        }
    }
    ~Ours() {
        for (int32_t c = 0; c < kChannels; ++c) plans_[c].ClearState(states_[c]);
    }
    void Process(int32_t channel, const float* in, float* out, int32_t block) {
        plans_[channel].Process(states_[channel], in, out, block);
    }

private:
    YConvolution plans_[kChannels];
    YConvolution::State states_[kChannels];
};

class Reference {
public:
    explicit Reference(int32_t block) {
        for (int32_t c = 0; c < kChannels; ++c)
            channels_[c] = std::make_unique<SplitUniformConvolution>(DecayingResponse(10 + c), block);
    }
    void Process(int32_t channel, const float* in, float* out, int32_t) { channels_[channel]->Process(in, out); }

private:
    std::unique_ptr<SplitUniformConvolution> channels_[kChannels];
};

// One second of stereo audio in calls of `block`, at the pace of real audio
// when asked.
struct Second {
    explicit Second(int32_t blockSize)
        : block(blockSize), in(Noise(kRate, 3)), out(kChannels, std::vector<float>(kRate)) {}

    template <class Convolver>
    void Run(Convolver& convolver, bool paced) {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t at = 0; at + block <= kRate; at += block) {
            if (paced) std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t{at} * 1000000 / kRate));
            for (int32_t c = 0; c < kChannels; ++c) convolver.Process(c, in.data() + at, out[c].data() + at, block);
        }
        benchmark::DoNotOptimize(out[0].data());
    }

    int32_t block;
    std::vector<float> in;
    std::vector<std::vector<float>> out;
};

// Runs the same second through both from silence; false (the benchmark
// then fails) unless every sample agrees.
bool Agree(benchmark::State& st, Ours& ours, Reference& reference, int32_t block) {
    Second a(block), b(block);
    a.Run(ours, false);
    b.Run(reference, false);
    double peak = 0, difference = 0;
    for (int32_t c = 0; c < kChannels; ++c) {
        for (int32_t i = 0; i < kRate; ++i) {
            peak = std::max(peak, std::fabs(double{b.out[c][i]}));
            difference = std::max(difference, std::fabs(double{a.out[c][i]} - b.out[c][i]));
        }
    }
    st.counters["difference"] = difference / peak;
    if (difference <= kAgreement * peak) return true;
    st.SkipWithError("ours and the reference disagree");
    return false;
}

double ProcessCpuMilliseconds() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

template <class Convolver>
double PacedSecond(Convolver& convolver, Second& second) {
    const double before = ProcessCpuMilliseconds();
    second.Run(convolver, true);
    std::this_thread::sleep_for(kSettle);
    return ProcessCpuMilliseconds() - before;
}

struct Spread {
    double median, low, high;
};

Spread SpreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

void Report(benchmark::State& st, const char* name, const Spread& s) {
    const std::string key(name);
    st.counters[key] = s.median;
    st.counters[key + "_lo"] = s.low;
    st.counters[key + "_hi"] = s.high;
}

void BM_ConvolutionPaced(benchmark::State& st) {
    const int32_t block = static_cast<int32_t>(st.range(0));
    Ours ours(st.range(1) != 0);
    Reference reference(block);
    if (!Agree(st, ours, reference, block)) return;
    Second second(block);
    std::vector<double> oursMs, referenceMs, ratios;
    for (auto _ : st) {
        for (int round = 0; round < kPacedRounds; ++round) {
            double a, b;
            if (round % 2 == 0) {
                a = PacedSecond(ours, second);
                b = PacedSecond(reference, second);
            } else {
                b = PacedSecond(reference, second);
                a = PacedSecond(ours, second);
            }
            oursMs.push_back(a);
            referenceMs.push_back(b);
            ratios.push_back(a / b);
        }
        st.SetIterationTime(SpreadOf(oursMs).median / 1000.0);
    }
    Report(st, "ours_ms", SpreadOf(oursMs));
    Report(st, "ref_ms", SpreadOf(referenceMs));
    Report(st, "ratio", SpreadOf(ratios));
}
BENCHMARK(BM_ConvolutionPaced)
    ->ArgsProduct({{64, 512}, {1, 0}})
    ->ArgNames({"block", "threaded"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ConvolutionOurs(benchmark::State& st) {
    const int32_t block = static_cast<int32_t>(st.range(0));
    Ours ours(st.range(1) != 0);
    Reference reference(block);
    if (!Agree(st, ours, reference, block)) return;
    Second second(block);
    for (auto _ : st) second.Run(ours, false);
    st.counters["latency_samples"] = 0;
}
BENCHMARK(BM_ConvolutionOurs)
    ->ArgsProduct({{64, 512}, {1, 0}})
    ->ArgNames({"block", "threaded"})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_ConvolutionReference(benchmark::State& st) {
    const int32_t block = static_cast<int32_t>(st.range(0));
    Reference reference(block);
    Second second(block);
    for (auto _ : st) second.Run(reference, false);
    st.counters["latency_samples"] = 0;
}
BENCHMARK(BM_ConvolutionReference)
    ->ArgsProduct({{64, 512}})
    ->ArgNames({"block"})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// What a take-over adds to the audio thread's block it comes in: one
// channel's running state carried to another response of the same length
// (the copy, and the output still due made again through the new response),
// at responses of 0.3, 2 and 10 seconds. Unthreaded, all of it is made in
// the block; threaded, tier 2's input spectra are copied and its last run
// made on a worker, waited for outside the timing, as the audio thread
// waits for them only at the tier's next boundary: what remains in the
// block is the two runs whose output is read now; led, a worker made those
// in an earlier block (LeadCarry, untimed, its job waited for outside the
// timing), and the block only copies them in. For scale: a steady second
// of one channel costs BM_ConvolutionOurs / 2.
void BM_ConvolutionCarry(benchmark::State& st) {
    const int32_t length = static_cast<int32_t>(st.range(0)) * kRate / 10;
    const bool threaded = st.range(1) != 0;
    const bool led = st.range(2) != 0;
    std::vector<float> a = Noise(length, 3), b = Noise(length, 4);
    YConvolution from, to;
    from.Threaded = to.Threaded = threaded;
    from.Initialize(a.data(), length);
    to.Initialize(b.data(), length);
    YConvolution::State running, carried;
    from.InitializeState(running);
    to.InitializeState(carried);
    const std::vector<float> x = Noise(kRate, 5);
    std::vector<float> y(x.size());
    from.Process(running, x.data(), y.data(), kRate);
    for (YConvolution::TierTask* task : running.tiers) task->Wait();
    if (led) {
        // The lead has to be made and taken up, else the figure is the
        // block that makes the runs itself.
        to.LeadCarry(carried, from, running);
        const int32_t t = YConvolution::kFirstWorkerTier;
        if (to.TierCount() <= t || carried.tiers[t]->lead.source != running.tiers[t] ||
            carried.tiers[t]->lead.serial != running.tiers[t]->serial)
            st.SkipWithError("nothing led");
    }
    for (auto _ : st) {
        if (led) {
            st.PauseTiming();
            to.LeadCarry(carried, from, running);
            for (YConvolution::TierTask* task : carried.tiers) task->lead.Wait();
            st.ResumeTiming();
        }
        if (!to.CopyState(carried, from, running)) st.SkipWithError("the layouts differ");
        benchmark::ClobberMemory();
        st.PauseTiming();
        for (YConvolution::TierTask* task : carried.tiers) task->Wait();
        st.ResumeTiming();
    }
    from.ClearState(running);
    to.ClearState(carried);
}
BENCHMARK(BM_ConvolutionCarry)
    ->ArgsProduct({{3, 20, 100}, {0, 1}, {0}})
    ->ArgsProduct({{3, 20, 100}, {1}, {1}})
    ->ArgNames({"tenths_s", "threaded", "led"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
