// Costs of the late engine's networks on the audio thread: ns per sample
// per channel at 48 kHz, stereo, for the default algorithm "reverb" at
// several Complexities with and without dampening, for N-line networks
// (the N^2 slope), 16 combs, and circular rings and serial-tap feedback
// with 8 children.
//
// BM_ReverbAgainstPlainRing times "reverb" (Complexity 8, the slot's default
// dampening, blocks of 512) against a plain per-sample ring written here:
// the same lines, unit matrices, gains and shelves, every path written into
// its line at once. The reference is the strongest fair form of that loop:
// built with the same flags, its four lines per unit kept in arrays of four
// that the compiler may vectorise, no virtual call and no allocation per
// sample, the shelves as straight second-order sections in double (as the
// network's biquad kernel runs them). Before timing, both render the same
// noise from silence and their outputs must agree (to rounding of the shelf
// arithmetic) or the benchmark reports an error. The two alternate round by
// round in one run and the ratio is printed as a counter.
#include "bench/dsp/BenchSignals.h"
#include "dsp/filters/YBiquadDesign.h"
#include "dsp/reverbnet/YReverbNetwork.h"
#include "dsp/reverbnet/YReverbRing.h"
#include "platform/FloatingPoint.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

using dspbench::Noise;

constexpr double kRate = dspbench::kRate;
constexpr int32_t kChannels = 2;

// The late slot's defaults: delays over 5 % to 50 % of the prime range,
// both shelves on at -3 dB (200 Hz every 4th path, 8 kHz every 2nd).
YReverbBuildRecord SlotRecord(int32_t complexity, bool damped) {
    YReverbBuildRecord r;
    r.SampleRate = kRate;
    r.ChannelCount = kChannels;
    r.Complexity = complexity;
    r.Length = 2.0;
    r.Size = 0.5;
    r.Seed = 1234;
    r.DelayMin = 0.05;
    r.DelayMax = 0.5;
    r.DelayWidth = r.InputWidth = r.OutputWidth = 0.5;
    if (damped) {
        r.DampLowEnabled = r.DampHighEnabled = true;
        r.DampLowGain = r.DampHighGain = -3;
        r.DampLowFrequency = 200, r.DampHighFrequency = 8000;
        r.DampLowQ = r.DampHighQ = 0.4;
        r.DampLowSparse = 4, r.DampHighSparse = 2;
    }
    return r;
}

struct Stereo {
    std::vector<float> l, r;
    float* io[kChannels];
    explicit Stereo(int32_t n) : l(Noise(n, 1)), r(Noise(n, 2)), io{l.data(), r.data()} {}
};

void SetNsPerSampleChannel(benchmark::State& st, int64_t samples) {
    st.counters["ns_per_sample_channel"] =
        benchmark::Counter(double(samples) * kChannels * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// --- The plain per-sample ring ------------------------------------------

struct Section {
    double c[5] = {};  // b0, -a1, b1, -a2, b2
    double y1 = 0, x1 = 0, y2 = 0, x2 = 0;
    float Run(float xf) {
        const double x = xf;
        const double y = c[0] * x + c[1] * y1 + c[2] * x1 + c[3] * y2 + c[4] * x2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return float(y);
    }
};

class PlainRing {
public:
    // The lines, gains and shelves of one channel of a bound ring.
    PlainRing(const YReverbRing& ring, const YReverbEngineState& state, const YReverbBuildRecord& record, int32_t c) {
        units_ = ring.GetUnitCount();
        for (int32_t i = 0; i < units_; ++i) {
            Unit u;
            const YReverbFdn4& unit = ring.GetUnit(i);
            for (int k = 0; k < 4; ++k) {
                u.p[k] = unit.GetInputGains(c).v[k];
                u.o[k] = unit.GetOutputGains(c).v[k];
                u.f[k] = unit.GetFeedbackGains(c).v[k];
                u.line[k].assign(size_t(state.DelayLengths[4 * i + k]), 0.0f);
            }
            data_.push_back(u);
        }
        YBiquad low{}, high{};
        low.Design(lh::dsp::kLowShelf, record.DampLowGain, record.DampLowFrequency, kRate, record.DampLowQ);
        high.Design(lh::dsp::kHighShelf, record.DampHighGain, record.DampHighFrequency, kRate, record.DampHighQ);
        for (int32_t p = 0; p < 4 * units_; ++p) {
            const bool lowOn = record.DampLowEnabled && p % record.DampLowSparse == 0;
            const bool highOn = record.DampHighEnabled && p % record.DampHighSparse == 0;
            lowOn_.push_back(lowOn), highOn_.push_back(highOn);
            Section a, b;
            std::copy(low.coefficients, low.coefficients + 5, a.c);
            std::copy(high.coefficients, high.coefficients + 5, b.c);
            low_.push_back(a), high_.push_back(b);
        }
        paths_.resize(size_t(4 * units_));
    }

    void Process(const float* in, float* out, int32_t n) {
        for (int32_t t = 0; t < n; ++t) {
            const float x = in[t];
            float y = 0;
            for (int32_t j = 0; j < units_; ++j) {
                Unit& u = data_[size_t(j)];
                float b[4];
                for (int k = 0; k < 4; ++k) b[k] = u.line[k][u.pos[k]];
                y += u.o[0] * b[0] + u.o[1] * b[1] + u.o[2] * b[2] + u.o[3] * b[3];
                const float y0 = u.f[0] * b[0], y1 = u.f[1] * b[1], y2 = u.f[2] * b[2], y3 = u.f[3] * b[3];
                float* m = &paths_[size_t(4 * j)];
                m[0] = y1 + y2 + u.p[0] * x;
                m[1] = -y0 - y3 + u.p[1] * x;
                m[2] = y0 - y3 + u.p[2] * x;
                m[3] = y1 - y2 + u.p[3] * x;
            }
            for (size_t p = 0; p < paths_.size(); ++p) {
                if (lowOn_[p]) paths_[p] = low_[p].Run(paths_[p]);
                if (highOn_[p]) paths_[p] = high_[p].Run(paths_[p]);
            }
            for (int32_t j = 0; j < units_; ++j) {
                Unit& target = data_[size_t((j + units_ - 1) % units_)];
                for (int k = 0; k < 4; ++k) target.line[k][target.pos[k]] = paths_[size_t(4 * j + k)];
            }
            for (Unit& u : data_)
                for (int k = 0; k < 4; ++k)
                    if (++u.pos[k] == u.line[k].size()) u.pos[k] = 0;
            out[t] = y;
        }
    }

private:
    struct Unit {
        float p[4], o[4], f[4];
        std::vector<float> line[4];
        size_t pos[4] = {};
    };
    int32_t units_ = 0;
    std::vector<Unit> data_;
    std::vector<float> paths_;
    std::vector<Section> low_, high_;
    std::vector<bool> lowOn_, highOn_;
};

void BuildNetwork(YReverbNetwork& network, const char* algorithm, const YReverbBuildRecord& record) {
    network.SetAlgorithm(YString::FromCString(algorithm), record.Complexity);
    network.Build(record);
}

void BM_ReverbAgainstPlainRing(benchmark::State& st) {
    lh::platform::ScopedDenormalsOff denormals;
    constexpr int32_t kBlock = 512;
    const YReverbBuildRecord record = SlotRecord(8, true);
    YReverbNetwork network;
    BuildNetwork(network, "reverb", record);
    const auto& ring = static_cast<const YReverbRing&>(*network.GetRoot());
    std::vector<PlainRing> plain;
    for (int32_t c = 0; c < kChannels; ++c) plain.emplace_back(ring, network.GetState(c), record, c);
    // Equal output first: both from silence over the same noise.
    {
        const int32_t n = 48000;
        Stereo ours(n), theirs(n);
        network.Process(ours.io, ours.io, n);
        for (int32_t c = 0; c < kChannels; ++c) plain[size_t(c)].Process(theirs.io[c], theirs.io[c], n);
        double peak = 0, worst = 0;
        for (int32_t c = 0; c < kChannels; ++c)
            for (int32_t i = 0; i < n; ++i) {
                peak = std::max(peak, double(std::fabs(theirs.io[c][i])));
                worst = std::max(worst, double(std::fabs(ours.io[c][i] - theirs.io[c][i])));
            }
        if (!(worst <= 1e-4 * peak)) {
            st.SkipWithError(("outputs differ: " + std::to_string(worst) + " of " + std::to_string(peak)).c_str());
            return;
        }
    }
    Stereo ours(kBlock), theirs(kBlock);
    using Clock = std::chrono::steady_clock;
    double oursSeconds = 0, plainSeconds = 0;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        network.Process(ours.io, ours.io, kBlock);
        const auto t1 = Clock::now();
        for (int32_t c = 0; c < kChannels; ++c) plain[size_t(c)].Process(theirs.io[c], theirs.io[c], kBlock);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(ours.l.data());
        benchmark::DoNotOptimize(theirs.l.data());
        const double a = std::chrono::duration<double>(t1 - t0).count();
        oursSeconds += a;
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
        st.SetIterationTime(a);
    }
    const double perSample = 1e9 / (double(st.iterations()) * kBlock * kChannels);
    st.counters["ns_ours"] = oursSeconds * perSample;
    st.counters["ns_plain_ring"] = plainSeconds * perSample;
    st.counters["ratio"] = oursSeconds / plainSeconds;
}
BENCHMARK(BM_ReverbAgainstPlainRing)->UseManualTime()->Unit(benchmark::kMicrosecond);

// --- Networks by algorithm ----------------------------------------------

struct Case {
    const char* algorithm;
    int32_t complexity;
    bool damped;
};

const Case kCases[] = {
    {"reverb", 1, false},
    {"reverb", 1, true},
    {"reverb", 4, false},
    {"reverb", 4, true},
    {"reverb", 8, false},
    {"reverb", 8, true},
    {"reverb", 16, false},
    {"reverb", 16, true},
    {"fdn(4)", 4, false},
    {"fdn(16)", 4, false},
    {"fdn(64)", 4, false},
    {"fdn(256)", 4, false},
    {"16comb", 4, false},
    {"cc[a;a;a;a;a;a;a;a]", 4, false},
    {"stfb[a;a;a;a;a;a;a;a]", 4, false},
    // The Hall engine's first late network: 32 lines, each filtered, with
    // an allpass and a swept vibrato.
    {"fdn[#[fh;fl;b[a;v]]]", 32, false},
    // As the product's default configuration plays it: eight lines, shelves on.
    {"fdn[#[fh;fl;b[a;v]]]", 8, true},
};

void BM_Network(benchmark::State& st) {
    lh::platform::ScopedDenormalsOff denormals;
    const Case& c = kCases[st.range(0)];
    const int32_t block = int32_t(st.range(1));
    YReverbNetwork network;
    BuildNetwork(network, c.algorithm, SlotRecord(c.complexity, c.damped));
    Stereo io(block);
    // Warm: a second of signal so the lines hold a tail.
    for (int32_t done = 0; done < int32_t(kRate); done += block) network.Process(io.io, io.io, block);
    for (auto _ : st) {
        network.Process(io.io, io.io, block);
        benchmark::DoNotOptimize(io.l.data());
    }
    st.SetLabel(std::string(c.algorithm) + " complexity " + std::to_string(c.complexity) + (c.damped ? " damped" : ""));
    SetNsPerSampleChannel(st, block);
}
BENCHMARK(BM_Network)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int64_t(std::size(kCases)) - 1, 1), {32, 512, 4096}})
    ->ArgNames({"case", "block"});

// --- The signal families, at the late slot's usual block ------------------
// No reference: these report their own cost (ns per sample and channel) for
// the families whose work is not a plain recursion.

const char* const kSignalCases[] = {
    "pitch(4096)", "spectral(16384)", "convonoise(0;2)", "transient", "freqshift(1000;100)", "fam", "v",
};

void BM_SignalFamily(benchmark::State& st) {
    lh::platform::ScopedDenormalsOff denormals;
    const char* algorithm = kSignalCases[st.range(0)];
    constexpr int32_t kBlock = 512;
    YReverbNetwork network;
    BuildNetwork(network, algorithm, SlotRecord(4, true));
    Stereo io(kBlock);
    for (int32_t done = 0; done < int32_t(kRate); done += kBlock) network.Process(io.io, io.io, kBlock);
    for (auto _ : st) {
        network.Process(io.io, io.io, kBlock);
        benchmark::DoNotOptimize(io.l.data());
    }
    st.SetLabel(algorithm);
    SetNsPerSampleChannel(st, kBlock);
}
BENCHMARK(BM_SignalFamily)->DenseRange(0, int64_t(std::size(kSignalCases)) - 1, 1)->ArgName("case");

}  // namespace
