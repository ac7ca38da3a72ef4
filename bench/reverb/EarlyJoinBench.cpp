// Early reflections (combs), 48 kHz stereo, Length 1 s, blocks of 64: the
// cost of the block in which Complexity moves from one tap to all 64, whose
// lines still hold what they took before the taps left, and of the second
// after it (the costliest block there and the average one), as microseconds
// of this thread's processor time, medians over the rounds. The label holds
// a checksum of the output from the join on, which two builds compared must
// share.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/support/AlternatingRounds.h"
#include "reverb/YEarlyGenerator.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 64;
constexpr int32_t kChannels = 2;

void BM_EarlyJoinBlock(benchmark::State& state) {
    YEarlyTaps taps;
    for (int32_t t = 0; t < YEarlyTaps::kCount; ++t) {
        for (int32_t c = 0; c < kChannels; ++c) {
            taps.time[c][t] = std::fmod(0.11 + 0.37 * t + 0.19 * c, 1.0) * 0.98 + 0.02;
            taps.level[c][t] = (t + c) % 3 == 0 ? -0.7 : 0.75;
        }
    }
    YEarlySettings s;
    s.mode = static_cast<int32_t>(YEarlyMode::Reverb1);
    s.length = 1.0;
    s.decay = 0;
    std::vector<float> in[kChannels], out[kChannels];
    uint32_t seed = 5;
    for (int32_t c = 0; c < kChannels; ++c) {
        in[c].resize(kBlock);
        out[c].resize(kBlock);
        for (float& v : in[c]) {
            seed = seed * 1664525u + 1013904223u;
            v = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 25);
        }
    }
    const float* ip[] = {in[0].data(), in[1].data()};
    float* op[] = {out[0].data(), out[1].data()};
    const int32_t second = int32_t(kRate) / kBlock;
    std::vector<double> join, worst, mean;
    uint64_t sum = 0;
    for (auto _ : state) {
        YEarlyGenerator g;
        g.Prepare(kChannels, kRate, s.length);
        // All taps play past the lines' length, then one tap alone.
        s.complexity = 64;
        for (int32_t b = 0; b < second * 5 / 4; ++b) g.Process(s, taps, ip, op, kChannels, kBlock);
        s.complexity = 1;
        for (int32_t b = 0; b < second / 10; ++b) g.Process(s, taps, ip, op, kChannels, kBlock);
        s.complexity = 64;
        double most = 0, total = 0;
        sum = 0;
        for (int32_t b = 0; b <= second; ++b) {
            const double t0 = ThreadNanoseconds();
            g.Process(s, taps, ip, op, kChannels, kBlock);
            const double ns = ThreadNanoseconds() - t0;
            if (b == 0) {
                join.push_back(ns * 1e-3);
                state.SetIterationTime(ns * 1e-9);
            } else {
                most = std::max(most, ns);
                total += ns;
            }
            for (const float* y : op) {
                for (int32_t i = 0; i < kBlock; ++i) {
                    uint32_t bits;
                    std::memcpy(&bits, y + i, sizeof bits);
                    sum = sum * 1099511628211ull + bits;
                }
            }
        }
        worst.push_back(most * 1e-3);
        mean.push_back(total / second * 1e-3);
    }
    state.counters["join_us"] = Median(join);
    state.counters["worst_after_us"] = Median(worst);
    state.counters["mean_after_us"] = Median(mean);
    char label[32];
    std::snprintf(label, sizeof label, "sum %016llx", static_cast<unsigned long long>(sum));
    state.SetLabel(label);
}

}  // namespace

BENCHMARK(BM_EarlyJoinBlock)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(15);
