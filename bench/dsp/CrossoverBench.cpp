// Costs of the crossovers: stereo, 48 kHz, as ns per sample per channel.
//
// BM_AnalogCrossover splits 6 bands (24 and 120 dB/oct) in blocks of 32,
// 128 and 512 samples, bands extracted in order as the multiband road does,
// against a reference written here: the same band chains (all-pass source,
// high-passes, low-passes, the same sections) run as one textbook
// direct-form-I biquad call in double per section per sample, built with
// the same flags as this file (-O3).
//
// BM_LinearPhaseCrossover (6 bands, kernels of 2048 taps) and
// BM_ReverbCrossoverLP ("crosslp(24;512)" and "crosslp(48;8192)" with 2, 4
// and 8 pass-through bands, blocks of 512) run against a plain overlap-add
// of the same kernels with FFTW (FFTW_MEASURE, the same transform size and
// hop, so the same latency), the bands summed as the network sums them.
//
// Before timing, ours and the reference run the same noise from silence
// and must agree within float rounding (the run aborts otherwise); that run
// warms both alike. Then they alternate, the order swapping each round,
// and the medians of the rounds are reported with their ranges ("ratio" is
// ours / reference).
#include "bench/dsp/BenchSignals.h"
#include "bench/support/BenchCheck.h"
#include "dsp/multiband/YCrossoverAnalog.h"
#include "dsp/multiband/YLinearPhaseCrossover.h"
#include "dsp/reverbnet/YReverbCrossover.h"
#include "dsp/reverbnet/YReverbScratch.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kRate = dspbench::kRate;
constexpr int32_t kChannels = 2;
constexpr int32_t kSignal = dspbench::kRate;  // one second a round
constexpr int32_t kRounds = 9;
constexpr double kAgreement = 1e-4;  // of the peak
const double kPoints[] = {80, 250, 800, 2500, 8000, 12000, 14000};

struct Spread {
    double median, low, high;
};

Spread SpreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

void Report(benchmark::State& st, const std::string& key, const Spread& s) {
    st.counters[key] = s.median;
    st.counters[key + "_lo"] = s.low;
    st.counters[key + "_hi"] = s.high;
}

// Runs one second of stereo noise through `run` (channel, input, output,
// n) in blocks; returns the output.
using BlockRun = std::function<void(int32_t, const float*, float*, int32_t)>;

std::vector<std::vector<float>> RunSecond(const BlockRun& run, int32_t block) {
    static const std::vector<float> noise[kChannels] = {dspbench::Noise(kSignal, 1), dspbench::Noise(kSignal, 2)};
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(kSignal));
    for (int32_t at = 0; at + block <= kSignal; at += block)
        for (int32_t c = 0; c < kChannels; ++c) run(c, noise[c].data() + at, out[c].data() + at, block);
    return out;
}

double Seconds(const BlockRun& run, int32_t block) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(RunSecond(run, block));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void CheckAgree(const BlockRun& ours, const BlockRun& reference, int32_t block, benchmark::State& st) {
    const auto a = RunSecond(ours, block), b = RunSecond(reference, block);
    double peak = 0, difference = 0;
    for (int32_t c = 0; c < kChannels; ++c)
        for (int32_t i = 0; i < kSignal; ++i) {
            peak = std::max(peak, std::fabs(double{b[c][i]}));
            difference = std::max(difference, std::fabs(double{a[c][i]} - b[c][i]));
        }
    st.counters["difference"] = difference / peak;
    BenchCheck(difference <= kAgreement * peak, "ours and the reference disagree");
}

// Alternating rounds, reported per sample and channel.
void Compare(benchmark::State& st, const BlockRun& ours, const BlockRun& reference, int32_t block) {
    CheckAgree(ours, reference, block, st);
    std::vector<double> a, b, ratio;
    for (auto _ : st) {
        for (int32_t round = 0; round < kRounds; ++round) {
            double x, y;
            if (round % 2 == 0) {
                x = Seconds(ours, block);
                y = Seconds(reference, block);
            } else {
                y = Seconds(reference, block);
                x = Seconds(ours, block);
            }
            a.push_back(x * 1e9 / (kSignal * kChannels));
            b.push_back(y * 1e9 / (kSignal * kChannels));
            ratio.push_back(x / y);
        }
        st.SetIterationTime(SpreadOf(a).median * kSignal * kChannels / 1e9);
    }
    Report(st, "ours_ns", SpreadOf(a));
    Report(st, "ref_ns", SpreadOf(b));
    Report(st, "ratio", SpreadOf(ratio));
}

// The band chains of YCrossoverAnalog for slopes of 24 dB/oct and up, one
// direct-form-I section call per section per sample.
class TextbookCrossover {
public:
    TextbookCrossover(const YCrossoverAnalog& xo) : xo_(xo), n_(xo.GetBandCount()) {
        states_.assign(kChannels, std::vector<double>(4 * 64 * n_ * YBiquadCascade::kMaxSections, 0.0));
        chain_.resize(kSignal);
    }
    // All bands of one channel's block; the bands are summed into out.
    void Process(int32_t channel, const float* in, float* out, int32_t count) {
        double* memory = states_[channel].data();
        std::fill(out, out + count, 0.0f);
        for (int32_t b = 0; b < n_; ++b) {
            int32_t slot = 0;
            const auto next = [&]() { return memory + 4 * YBiquadCascade::kMaxSections * (64 * b + slot++); };
            double* ap = b >= 2 ? next() : nullptr;
            double* hp[2] = {b >= 1 ? next() : nullptr, b >= 1 ? next() : nullptr};
            double* lp[32][2];
            for (int32_t l = b; l < n_ - 1; ++l) lp[l][0] = next(), lp[l][1] = next();
            for (int32_t i = 0; i < count; ++i) {
                double v = in[i];
                if (b >= 2) chain_[i] = v = Cascade(xo_.GetAllPass(b - 2), ap, b == 2 ? v : chain_[i]);
                if (b >= 1)
                    for (double* h : hp) v = Cascade(xo_.GetHighPass(b - 1), h, v);
                for (int32_t l = b; l < n_ - 1; ++l)
                    for (double* m : lp[l]) v = Cascade(xo_.GetLowPass(l), m, v);
                out[i] += static_cast<float>(v);
            }
        }
    }

private:
    static double Section(const double* c, double* m, double x) {
        // m: x1, x2, y1, y2; c: b0, -a1, b1, -a2, b2.
        const double y = c[0] * x + c[2] * m[0] + c[4] * m[1] + c[1] * m[2] + c[3] * m[3];
        m[1] = m[0], m[0] = x, m[3] = m[2], m[2] = y;
        return y;
    }
    static double Cascade(const YBiquadCascade& cascade, double* m, double x) {
        for (int32_t s = 0; s < cascade.Count; ++s) x = Section(cascade.Sections[s].coefficients, m + 4 * s, x);
        return x;
    }

    const YCrossoverAnalog& xo_;
    int32_t n_;
    std::vector<std::vector<double>> states_;
    std::vector<double> chain_;
};

void BM_AnalogCrossover(benchmark::State& st) {
    const int32_t slope = static_cast<int32_t>(st.range(0)), block = static_cast<int32_t>(st.range(1));
    constexpr int32_t kBands = 6;
    YCrossoverAnalog xo, refDesign;
    xo.Design(kBands, kPoints, kRate, slope);
    refDesign.Design(kBands, kPoints, kRate, slope);
    YBandMatrix matrices[kChannels];
    for (YBandMatrix& m : matrices) m.SetBandCount(kBands), m.ReserveScratch(block);
    std::vector<float> band(block);
    const BlockRun ours = [&](int32_t c, const float* in, float* out, int32_t n) {
        std::fill(out, out + n, 0.0f);
        for (int32_t b = 0; b < kBands; ++b) {
            xo.ProcessBand(matrices[c], b, in, band.data(), n);
            for (int32_t i = 0; i < n; ++i) out[i] += band[i];
        }
    };
    TextbookCrossover reference(refDesign);
    const BlockRun ref = [&](int32_t c, const float* in, float* out, int32_t n) { reference.Process(c, in, out, n); };
    Compare(st, ours, ref, block);
}
BENCHMARK(BM_AnalogCrossover)
    ->ArgsProduct({{kSlope24, kSlope120}, {32, 128, 512}})
    ->ArgNames({"slope", "block"})
    ->Iterations(1)
    ->UseManualTime();

// Overlap-add of one kernel with FFTW, the hop half the transform, the
// output one hop late: the same schedule as YFilter's linear-phase part.
class FftwOverlapAdd {
public:
    FftwOverlapAdd(const float* kernel, int32_t length, int32_t size) : size_(size), hop_(size / 2) {
        work_ = fftwf_alloc_real(size);
        spectrum_ = fftwf_alloc_complex(size / 2 + 1);
        kernel_ = fftwf_alloc_complex(size / 2 + 1);
        forward_ = fftwf_plan_dft_r2c_1d(size, work_, spectrum_, FFTW_MEASURE);
        inverse_ = fftwf_plan_dft_c2r_1d(size, spectrum_, work_, FFTW_MEASURE);
        std::fill(work_, work_ + size, 0.0f);
        std::copy(kernel, kernel + length, work_);
        fftwf_execute(forward_);
        for (int32_t k = 0; k <= size / 2; ++k)
            for (int32_t j = 0; j < 2; ++j) kernel_[k][j] = spectrum_[k][j] / static_cast<float>(size);
        input_.assign(hop_, 0.0f), output_.assign(hop_, 0.0f), overlap_.assign(hop_, 0.0f);
    }
    FftwOverlapAdd(const FftwOverlapAdd&) = delete;
    FftwOverlapAdd& operator=(const FftwOverlapAdd&) = delete;
    ~FftwOverlapAdd() {
        fftwf_destroy_plan(forward_);
        fftwf_destroy_plan(inverse_);
        fftwf_free(work_);
        fftwf_free(spectrum_);
        fftwf_free(kernel_);
    }
    // Adds the convolved block into out.
    void ProcessAdd(const float* in, float* out, int32_t n) {
        while (n > 0) {
            const int32_t m = std::min(n, hop_ - fill_);
            for (int32_t i = 0; i < m; ++i) {
                out[i] += output_[fill_ + i];
                input_[fill_ + i] = in[i];
            }
            fill_ += m, in += m, out += m, n -= m;
            if (fill_ == hop_) Block();
        }
    }

private:
    void Block() {
        std::copy(input_.begin(), input_.end(), work_);
        std::fill(work_ + hop_, work_ + size_, 0.0f);
        fftwf_execute(forward_);
        for (int32_t k = 0; k <= size_ / 2; ++k) {
            const float re = spectrum_[k][0] * kernel_[k][0] - spectrum_[k][1] * kernel_[k][1];
            const float im = spectrum_[k][0] * kernel_[k][1] + spectrum_[k][1] * kernel_[k][0];
            spectrum_[k][0] = re, spectrum_[k][1] = im;
        }
        fftwf_execute(inverse_);
        for (int32_t i = 0; i < hop_; ++i) output_[i] = work_[i] + overlap_[i];
        std::copy(work_ + hop_, work_ + size_, overlap_.begin());
        fill_ = 0;
    }

    int32_t size_, hop_, fill_ = 0;
    float* work_;
    fftwf_complex* spectrum_;
    fftwf_complex* kernel_;
    fftwf_plan forward_, inverse_;
    std::vector<float> input_, output_, overlap_;
};

// The kernel each band filter applies, read back as its impulse response
// (the Linear-phase middle bands exist only as products of spectra): N / 2
// + 1 taps after the hop's delay.
std::vector<std::vector<float>> AppliedKernels(YLinearPhaseCrossover& xo) {
    std::vector<std::vector<float>> kernels;
    for (int32_t b = 0; b < xo.GetBandCount(); ++b) {
        const int32_t size = xo.GetFilter(b).GetFFTSize();
        std::vector<float> x(2 * size, 0.0f), y(2 * size);
        x[0] = 1;
        YLinearPhaseState state;
        xo.GetFilter(b).PrepareLinearPhaseState(state);
        xo.GetFilter(b).ProcessLinearPhase(state, x.data(), y.data(), 2 * size);
        kernels.emplace_back(y.begin() + size / 2, y.begin() + size + 1);
    }
    return kernels;
}

// One overlap-add per band and channel of the crossover's kernels.
struct ReferenceBank {
    explicit ReferenceBank(YLinearPhaseCrossover& xo) {
        const auto kernels = AppliedKernels(xo);
        for (int32_t c = 0; c < kChannels; ++c)
            for (size_t b = 0; b < kernels.size(); ++b)
                bands[c].push_back(std::make_unique<FftwOverlapAdd>(
                    kernels[b].data(), static_cast<int32_t>(kernels[b].size()), xo.GetFilter(0).GetFFTSize()));
    }
    void Process(int32_t c, const float* in, float* out, int32_t n) {
        std::fill(out, out + n, 0.0f);
        for (auto& band : bands[c]) band->ProcessAdd(in, out, n);
    }
    std::vector<std::unique_ptr<FftwOverlapAdd>> bands[kChannels];
};

void BM_LinearPhaseCrossover(benchmark::State& st) {
    const int32_t block = static_cast<int32_t>(st.range(0));
    constexpr int32_t kBands = 6;
    YLinearPhaseCrossover xo;
    xo.DesignLinearPhase(kBands, kPoints, kRate, YLinearPhaseCrossover::LinearPhaseLength(kRate), false);
    YBandBufferArray states[kChannels];
    for (YBandBufferArray& s : states) s.Prepare(xo);
    std::vector<float> band(block);
    ReferenceBank reference(xo);
    Compare(
        st,
        [&](int32_t c, const float* in, float* out, int32_t n) {
            std::fill(out, out + n, 0.0f);
            for (int32_t b = 0; b < kBands; ++b) {
                states[c].ProcessBand(xo, b, in, band.data(), n);
                for (int32_t i = 0; i < n; ++i) out[i] += band[i];
            }
        },
        [&](int32_t c, const float* in, float* out, int32_t n) { reference.Process(c, in, out, n); }, block);
}
BENCHMARK(BM_LinearPhaseCrossover)->Arg(32)->Arg(128)->Arg(512)->ArgName("block")->Iterations(1)->UseManualTime();

// "crosslp(slope;size)" with pass-through children, as the network runs it.
struct ReverbCrossoverRun {
    ReverbCrossoverRun(bool linearPhase, const std::string& parameters, int32_t bands) {
        xo.reset(linearPhase ? new YReverbCrossoverLP : new YReverbCrossover);
        xo->ParseParameters(YString::FromCString(parameters.c_str()));
        for (int32_t b = 0; b < bands; ++b) xo->AddChild(new YReverbSerial);
        scratch.Reserve(kChannels, xo->AttachScratch(&scratch, 0) + 1);
        YReverbEngineState state;
        state.Record.SampleRate = kRate;
        for (int32_t c = 0; c < kChannels; ++c) xo->Bind(c, state);
    }
    void Process(int32_t c, const float* in, float* out, int32_t n) { xo->ProcessChannel(c, in, out, n); }
    std::unique_ptr<YReverbCrossover> xo;
    YReverbScratch scratch;
};

void BM_ReverbCrossoverLP(benchmark::State& st) {
    const int32_t slope = static_cast<int32_t>(st.range(0)), size = static_cast<int32_t>(st.range(1));
    const int32_t bands = static_cast<int32_t>(st.range(2));
    const std::string parameters = std::to_string(slope) + ";" + std::to_string(size);
    ReverbCrossoverRun ours(true, parameters, bands);
    // The same kernels, designed as the processor designs them.
    YCrossoverAnalog analog;
    double f[YReverbCrossover::kMaxBands];
    std::copy(ours.xo->Frequencies, ours.xo->Frequencies + YReverbCrossover::kMaxBands, f);
    analog.Design(bands, f, kRate, YReverbCrossover::SlopeSetting(slope));
    YLinearPhaseCrossover kernels;
    kernels.DesignFromAnalog(analog, YReverbCrossoverLP::FirLength(size, kRate));
    ReferenceBank reference(kernels);
    st.counters["latency"] = ours.xo->GetDelayLength(0);
    Compare(
        st, [&](int32_t c, const float* in, float* out, int32_t n) { ours.Process(c, in, out, n); },
        [&](int32_t c, const float* in, float* out, int32_t n) { reference.Process(c, in, out, n); }, 512);
}
BENCHMARK(BM_ReverbCrossoverLP)
    ->ArgsProduct({{24}, {512}, {2, 4, 8}})
    ->ArgsProduct({{48}, {8192}, {2, 4, 8}})
    ->ArgNames({"slope", "size", "bands"})
    ->Iterations(1)
    ->UseManualTime();

// The IIR form's own cost, 8 bands: no reference of its own (the analog
// crossover's comparison above covers its chains).
void BM_ReverbCrossover(benchmark::State& st) {
    ReverbCrossoverRun ours(false, std::to_string(st.range(0)), 8);
    std::vector<double> ns;
    for (auto _ : st) {
        for (int32_t round = 0; round < kRounds; ++round)
            ns.push_back(
                Seconds([&](int32_t c, const float* in, float* out, int32_t n) { ours.Process(c, in, out, n); }, 512) *
                1e9 / (kSignal * kChannels));
        st.SetIterationTime(SpreadOf(ns).median * kSignal * kChannels / 1e9);
    }
    Report(st, "ours_ns", SpreadOf(ns));
}
BENCHMARK(BM_ReverbCrossover)->Arg(24)->Arg(120)->ArgName("slope")->Iterations(1)->UseManualTime();

}  // namespace
