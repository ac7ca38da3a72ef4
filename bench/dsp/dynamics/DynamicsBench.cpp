// The dynamics processor on the audio thread: stereo, fully linked, a
// logarithmic attack and release, a side-chain high-pass and a ratio-4 curve
// at 0.5, in 256-sample blocks, against a textbook feed-forward RMS
// compressor written here: side-chain high-pass (the same biquad design and
// Q, run in double), mean-square detector over a running window, dB conversion,
// hard-knee gain computer, attack/release smoothing of the gain in dB and a
// linear gain per sample. The reference runs in passes over the block so
// the compiler may vectorise what it can (the power and the final product);
// it is built with the same flags. Before timing both run a steady sine and
// must agree on its gain within 0.05 dB.
#include "bench/support/BenchCheck.h"
#include "dsp/dynamics/YDynamicsProcessor.h"
#include "dsp/filters/YBiquadDesign.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kRate = 48000;
constexpr int32_t kBlock = 256;
constexpr double kThreshold = 0.5;
constexpr double kRatio = 4;
constexpr double kAttack = 0.001;
constexpr double kRelease = 0.05;
constexpr double kRms = 0.005;
constexpr double kHighPass = 100;

std::vector<float> Signal(size_t n, double amplitude, double frequency) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / kRate));
    }
    return v;
}

class Ours {
public:
    Ours() {
        processor_.InitSideChain(nullptr);
        processor_.UpdateSideChain(kRate);
        lh::dsp::YSideChainSettings& sc = processor_.GetSideChain();
        sc.EnabledSideChain = 1;
        sc.SideChainMinF = kHighPass;
        YDynamicsSettings s;
        s.SampleRate = kRate;
        s.Attack = kAttack;
        s.Release = kRelease;
        s.RMSLength = kRms;
        s.AttackMode = 0;   // logarithmic attack
        s.ReleaseMode = 3;  // logarithmic release
        s.TransferDomain = 2;
        YTransferBand band;
        band.threshold = kThreshold;
        band.ratio = kRatio;
        YDynamicsProcessor::BuildTransferCurve(&band, 1, nullptr, s.TransferCurve, 0, true);
        processor_.UpdateSideChainFilters(s);
        for (YDynamicsChannelState& st : states_) {
            processor_.ResetChannelState(st);
            processor_.ApplyToChannelState(st);
        }
        processor_.Prepare(kBlock, 2, states_);
    }
    void Process(float* const* io) { processor_.ProcessDetector(io, io, nullptr, kBlock, 2, states_, false); }

private:
    YDynamicsProcessor processor_;
    YDynamicsChannelState states_[2];
};

class Textbook {
public:
    Textbook() {
        YBiquad hp;
        hp.Design(lh::dsp::kHighPass, 0, kHighPass, kRate, lh::dsp::YSideChainSettings::kDefaultMaxQ);
        for (int i = 0; i < 5; ++i) c_[i] = hp.coefficients[i];
        window_ = int32_t(kRms * kRate);
        ring_.assign(size_t(window_), 0.0f);
        attack_ = std::exp(-1 / (kAttack * kRate));
        release_ = std::exp(-1 / (kRelease * kRate));
        thresholdDb_ = 20 * std::log10(kThreshold);
    }
    void Process(float* const* io) {
        // Side-chain high-pass per channel, in double.
        for (int ch = 0; ch < 2; ++ch) {
            double* h = history_[ch];
            for (int32_t i = 0; i < kBlock; ++i) {
                const double x = io[ch][i];
                const double y = c_[0] * x + c_[1] * h[0] + c_[2] * h[1] + c_[3] * h[2] + c_[4] * h[3];
                h[3] = h[1];
                h[1] = x;
                h[2] = h[0];
                h[0] = y;
                sc_[ch][i] = float(y);
            }
        }
        // Linked mean-square power.
        for (int32_t i = 0; i < kBlock; ++i) power_[i] = 0.5f * (sc_[0][i] * sc_[0][i] + sc_[1][i] * sc_[1][i]);
        // Running mean over the window, gain computer and smoothing in dB.
        for (int32_t i = 0; i < kBlock; ++i) {
            sum_ += double(power_[i]) - ring_[size_t(position_)];
            ring_[size_t(position_)] = power_[i];
            if (++position_ == window_) position_ = 0;
            const float levelDb = 10 * std::log10(float(sum_ / window_) + 1e-20f);
            const float target = levelDb > thresholdDb_ ? (thresholdDb_ - levelDb) * float(1 - 1 / kRatio) : 0.0f;
            const float c = float(target < gainDb_ ? attack_ : release_);
            gainDb_ = target + c * (gainDb_ - target);
            gain_[i] = std::exp(gainDb_ * float(std::numbers::ln10 / 20));
        }
        for (int ch = 0; ch < 2; ++ch) {
            for (int32_t i = 0; i < kBlock; ++i) io[ch][i] *= gain_[i];
        }
    }

private:
    double c_[5];
    double history_[2][4] = {};
    float sc_[2][kBlock];
    float power_[kBlock];
    float gain_[kBlock];
    std::vector<float> ring_;
    int32_t window_ = 1;
    int32_t position_ = 0;
    double sum_ = 0;
    double attack_ = 0, release_ = 0;
    float thresholdDb_ = 0;
    float gainDb_ = 0;
};

// Runs 0.5 s of a steady 1 kHz sine at full scale through one compressor and
// returns the gain of the last block, in dB.
template <typename Compressor>
double SteadyGainDb(Compressor& c) {
    const std::vector<float> sine = Signal(kBlock * 94, 1.0, 1000);
    std::vector<float> left(kBlock), right(kBlock);
    float* io[2] = {left.data(), right.data()};
    double ratio = 0;
    for (size_t at = 0; at < sine.size(); at += kBlock) {
        for (int32_t i = 0; i < kBlock; ++i) left[size_t(i)] = right[size_t(i)] = sine[at + size_t(i)];
        c.Process(io);
        double in = 0, out = 0;
        for (int32_t i = 0; i < kBlock; ++i) {
            in += double(sine[at + size_t(i)]) * sine[at + size_t(i)];
            out += double(left[size_t(i)]) * left[size_t(i)];
        }
        ratio = std::sqrt(out / in);
    }
    return 20 * std::log10(ratio);
}

void CheckSameGain() {
    static bool checked = false;
    if (checked) return;
    Ours ours;
    Textbook textbook;
    const double a = SteadyGainDb(ours), b = SteadyGainDb(textbook);
    BenchCheck(std::fabs(a - b) < 0.05, "steady gains agree within 0.05 dB");
    BenchCheck(a < -0.5, "the sine is compressed");
    checked = true;
}

template <typename Compressor>
void Run(benchmark::State& st) {
    CheckSameGain();
    Compressor c;
    const std::vector<float> music = Signal(kBlock, 0.8, 440);
    std::vector<float> left(kBlock), right(kBlock);
    float* io[2] = {left.data(), right.data()};
    for (auto _ : st) {
        std::copy(music.begin(), music.end(), left.begin());
        std::copy(music.begin(), music.end(), right.begin());
        c.Process(io);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
}

void BM_DynamicsProcessor(benchmark::State& st) { Run<Ours>(st); }
void BM_TextbookCompressor(benchmark::State& st) { Run<Textbook>(st); }
BENCHMARK(BM_DynamicsProcessor);
BENCHMARK(BM_TextbookCompressor);

}  // namespace
