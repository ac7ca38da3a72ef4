// The line-based families of the reverb network against plain per-sample
// loops of the same lines and gains: ns per sample per channel, 48 kHz
// stereo, blocks of 32, 512 and 4096.
//
// The references are the natural per-sample form of each recursion: one
// sample at a time through every line, a wrapping index per line, the gains
// the network bound, built with the same flags as the library. Their output
// is checked equal to the network's, bit for bit, before anything is timed;
// both run warmed over the same signal.
#include "dsp/reverbnet/YReverbAllpass.h"
#include "dsp/reverbnet/YReverbComb.h"
#include "dsp/reverbnet/YReverbNetwork.h"
#include "dsp/reverbnet/YReverbSerialTapFB.h"
#include "platform/FloatingPoint.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int32_t kChannels = 2;
// Must stay a multiple of 512, because CheckEqual hands the network whole blocks of that size up
// to this length.
constexpr int32_t kCheckLength = 20480;  // 40 blocks of 512

// The check and both timed sides build from this one record, seed included, so they run under the
// same settings.
YReverbBuildRecord Record() {
    YReverbBuildRecord r;
    r.SampleRate = 48000.0;
    r.Length = 2.0;
    r.ChannelCount = kChannels;
    r.Seed = 11;
    r.DelayWidth = 0.5;
    return r;
}

std::vector<float> Noise(int32_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = d(random);
    return v;
}

// A delay of exactly ring.size() samples: the cell at position is read before it is overwritten,
// so with a ring of 3 a value written on step 0 comes back on step 3. The ring must not be empty.
struct Line {
    std::vector<float> ring;
    int32_t position = 0;
    float Exchange(float w, float& delayed) {
        delayed = ring[position];
        ring[position] = w;
        if (++position == static_cast<int32_t>(ring.size())) position = 0;
        return delayed;
    }
};

// A serial chain of plain combs ("16c"), one channel.
struct CombChain {
    std::vector<Line> lines;
    std::vector<float> g, m;
    // The network must already be built, with a serial root whose children are combs. Lengths and
    // gains are copied for channel c and the lines start silent, so running the network later does
    // not disturb the reference.
    CombChain(YReverbNetwork& network, int32_t c) {
        auto* root = dynamic_cast<YReverbSerial*>(network.GetRoot());
        for (int32_t i = 0; i < root->GetChildCount(); ++i) {
            auto* comb = dynamic_cast<YReverbNestedComb*>(root->GetChild(i));
            lines.push_back({std::vector<float>(comb->Lines[c].GetLength(), 0.0f)});
            g.push_back(comb->Comb.Feedback[c]);
            m.push_back(comb->Comb.OutputGain[c]);
        }
    }
    void Process(const float* in, float* out, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            float x = in[i];
            for (size_t k = 0; k < lines.size(); ++k) {
                Line& line = lines[k];
                const float d = line.ring[line.position];
                // Uses x while it is still this comb's input; only afterwards does x become the
                // delayed sample times m[k], the input of the next comb. With lines of 3 and 5, an
                // impulse at sample 0 therefore first comes out at sample 8.
                line.ring[line.position] = d * g[k] + x;
                if (++line.position == static_cast<int32_t>(line.ring.size())) line.position = 0;
                x = d * m[k];
            }
            out[i] = x;
        }
    }
};

// "stfb" with allpass children, one channel.
struct TapFeedback {
    Line loop;
    float g, q;
    std::vector<float> taps, c;
    std::vector<Line> lines;
    TapFeedback(YReverbNetwork& network, int32_t ch) {
        auto* root = dynamic_cast<YReverbSerialTapFB*>(network.GetRoot());
        loop.ring.assign(root->Lines[ch].GetLength(), 0.0f);
        g = root->Comb.Feedback[ch];
        // The two output gains are folded into one factor here, because float products depend on
        // grouping and the result is compared without tolerance.
        q = root->TapNorm[ch] * root->Comb.OutputGain[ch];
        taps.assign(root->TapGains[ch].begin(), root->TapGains[ch].end());
        for (int32_t i = 0; i < root->GetChildCount(); ++i) {
            auto* a = dynamic_cast<YReverbAllpassBase*>(root->GetChild(i));
            lines.push_back({std::vector<float>(a->Lines[ch].GetLength(), 0.0f)});
            c.push_back(a->Coefficient[ch]);
        }
    }
    void Process(const float* in, float* out, int32_t n) {
        // With two or more children the last one feeds only the loop and is not tapped: 8 children
        // give 7 taps, a single child gives 1.
        const size_t tapped = lines.size() >= 2 ? lines.size() - 1 : 1;
        for (int32_t i = 0; i < n; ++i) {
            float d = loop.ring[loop.position];
            float a = 0.0f;
            for (size_t j = 0; j < lines.size(); ++j) {
                Line& line = lines[j];
                const float delayed = line.ring[line.position];
                // One allpass step: v goes into the line and c * v + delayed goes on to the next
                // child. With c = 0.5 an impulse leaves at once as 0.5 and, one line length later,
                // as 1 - 0.25 = 0.75.
                const float v = d - c[j] * delayed;
                line.ring[line.position] = v;
                if (++line.position == static_cast<int32_t>(line.ring.size())) line.position = 0;
                d = c[j] * v + delayed;
                if (j == 0)
                    a = d * taps[0];
                else if (j < tapped)
                    a += d * taps[j];
            }
            // The input joins after the children, so it reaches them and the taps only once it has
            // travelled the whole loop line. in[i] is read before out[i] is written, which lets
            // RunReference work in place.
            loop.ring[loop.position] = d * g + in[i];
            if (++loop.position == static_cast<int32_t>(loop.ring.size())) loop.position = 0;
            out[i] = a * q;
        }
    }
};

// The index is the benchmark's "algorithm" argument. Each string must keep the tree shape its
// reference casts to: 0 goes with CombChain, 1 with TapFeedback.
const char* AlgorithmOf(int64_t which) { return which == 0 ? "16c" : "stfb[a;a;a;a;a;a;a;a]"; }

// Renders the same noise through a fresh network and through one Reference per channel, then
// aborts the program on the first difference. The network runs in blocks of 512 and the reference
// in a single call, so state carried across block borders is checked too.
template <typename Reference>
void CheckEqual(const char* algorithm) {
    const lh::platform::ScopedDenormalsOff flushed;
    YReverbNetwork network;
    network.SetAlgorithm(YString::FromCString(algorithm), 4);
    network.Build(Record());
    std::vector<Reference> references;
    for (int32_t c = 0; c < kChannels; ++c) references.emplace_back(network, c);
    std::vector<std::vector<float>> x = {Noise(kCheckLength, 1), Noise(kCheckLength, 2)};
    // The network overwrites y in place, while x keeps the dry noise for the references.
    std::vector<std::vector<float>> y = x;
    for (int32_t done = 0; done < kCheckLength; done += 512) {
        float* io[2] = {y[0].data() + done, y[1].data() + done};
        network.Process(io, io, 512);
    }
    for (int32_t c = 0; c < kChannels; ++c) {
        std::vector<float> expected(kCheckLength);
        references[c].Process(x[c].data(), expected.data(), kCheckLength);
        if (expected != y[c]) {
            // The vectors are known to differ, so this scan stops at an unequal sample before the
            // end.
            int32_t i = 0;
            while (expected[i] == y[c][i]) ++i;
            std::fprintf(stderr, "%s: the reference differs from the network on channel %d at sample %d: %g vs %g\n",
                         algorithm, c, i, expected[i], y[c][i]);
            std::abort();
        }
    }
}

// The rate is samples * 1e-9 * iterations / time, and kInvert turns it into nanoseconds per
// sample. 1024 samples in 2.048 us give 0.5, reported as 2.
void SetNsPerSample(benchmark::State& st, int64_t samples) {
    st.counters["ns_per_sample_channel"] =
        benchmark::Counter(static_cast<double>(samples) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Network(benchmark::State& st) {
    const lh::platform::ScopedDenormalsOff flushed;  // as the audio thread runs
    const int32_t block = static_cast<int32_t>(st.range(1));
    const char* algorithm = AlgorithmOf(st.range(0));
    st.SetLabel(algorithm);
    YReverbNetwork network;
    network.SetAlgorithm(YString::FromCString(algorithm), 4);
    network.Build(Record());
    std::vector<std::vector<float>> x = {Noise(block, 1), Noise(block, 2)};
    float* io[2] = {x[0].data(), x[1].data()};
    for (auto _ : st) {
        // In place, so each iteration filters the previous one's output; RunReference does the
        // same from the same noise.
        network.Process(io, io, block);
        benchmark::DoNotOptimize(x[0].data());
    }
    SetNsPerSample(st, int64_t{block} * kChannels);
}

template <typename Reference>
void RunReference(benchmark::State& st, const char* algorithm) {
    const lh::platform::ScopedDenormalsOff flushed;
    const int32_t block = static_cast<int32_t>(st.range(1));
    st.SetLabel(algorithm);
    // This network is only built to supply line lengths and gains; it is not processed in the
    // timed loop.
    YReverbNetwork network;
    network.SetAlgorithm(YString::FromCString(algorithm), 4);
    network.Build(Record());
    std::vector<Reference> references;
    for (int32_t c = 0; c < kChannels; ++c) references.emplace_back(network, c);
    std::vector<std::vector<float>> x = {Noise(block, 1), Noise(block, 2)};
    for (auto _ : st) {
        // The channels run one after the other over the whole block, and both count towards the
        // samples, as in BM_Network.
        for (int32_t c = 0; c < kChannels; ++c) references[c].Process(x[c].data(), x[c].data(), block);
        benchmark::DoNotOptimize(x[0].data());
    }
    SetNsPerSample(st, int64_t{block} * kChannels);
}

void BM_Reference(benchmark::State& st) {
    if (st.range(0) == 0) {
        RunReference<CombChain>(st, AlgorithmOf(0));
    } else {
        RunReference<TapFeedback>(st, AlgorithmOf(1));
    }
}

// The initialiser runs both checks at program start, before a benchmark is timed, whichever ones
// are selected; a mismatch aborts there.
const bool kChecked = (CheckEqual<CombChain>(AlgorithmOf(0)), CheckEqual<TapFeedback>(AlgorithmOf(1)), true);

// Network and reference alternate within each run.
void BM_Pair(benchmark::State& st) { st.range(2) == 0 ? BM_Network(st) : BM_Reference(st); }
// 2 * 3 * 2 = 12 cases. The order of the lists matters, as the code reads them by position:
// range(0) algorithm, range(1) block, range(2) network or reference.
BENCHMARK(BM_Pair)->ArgsProduct({{0, 1}, {32, 512, 4096}, {0, 1}})->ArgNames({"algorithm", "block", "reference"});

}  // namespace
