// The whole multiband block per crossover type: 6 bands of identity band
// modules, stereo, 48 kHz, host blocks of 32, 128 and 512 samples, through
// the block entry a host adapter uses (split, align, band modules, mix,
// sum). Reported per type and block size: the mean cost as ns per sample
// per channel and the worst single block in microseconds, each the median
// of the rounds with its range. One round is one second of noise; the
// Level type's level value moves every block, so its gates run per sample.
// The Analog 24 dB/oct rows with two of the six bands in use (third
// argument 2) also carry the blocks' look after the bands out of the count.
// BM_MultibandMovingPoint moves a crossover point every fourth block (the
// redesign is made between blocks, untimed, by a shared worker as for host
// automation; pin the run to two cores so that it has one of its own) and
// reports the blocks that swap the new crossover in against the others
// (median block time in microseconds): the swap and the carried-over
// filter state must cost the audio thread no more than a steady block.
// There is no reference: these are the figures of the road itself, whose
// crossover kernels are compared with references in bench/dsp. Times are
// the thread's CPU time, so that a machine shared with other work does not
// count the time this thread was descheduled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <string>
#include <vector>

#include "tests/plugin/multiband/MultibandTestSupport.h"

namespace {

constexpr int32_t kBands = 6;
constexpr int32_t kSecond = 48000;
constexpr int32_t kRounds = 7;
const double kPoints[] = {100, 300, 1000, 3000, 8000};

struct Road {
    const char* name;
    int32_t type;
    int32_t slope;
};
const Road kRoads[] = {
    {"Analog24", kCrossoverAnalog, kSlope24},
    {"Analog120", kCrossoverAnalog, kSlope120},
    {"AnalogLP24", kCrossoverAnalogLP, kSlope24},
    {"LinearPhase", kCrossoverLinearPhase, kSlope24},
    {"Hybrid", kCrossoverHybrid, kSlope24},
    {"Level", kCrossoverLevel, kSlope24},
    {"Panorama", kCrossoverPanorama, kSlope24},
    {"MidSide", kCrossoverMidSide, kSlope24},
    {"Parallel", kCrossoverParallel, kSlope24},
    {"Spectrum", kCrossoverSpectrum, kSlope24},
    {"TonalTransient", kCrossoverTonalTransient, kSlope24},
    {"Serial", kCrossoverSerial, kSlope24},
};

// Nanoseconds of CPU time this thread has used.
double ThreadNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Report(benchmark::State& st, const std::string& key, const std::vector<double>& v) {
    st.counters[key] = Median(v);
    st.counters[key + "_lo"] = *std::min_element(v.begin(), v.end());
    st.counters[key + "_hi"] = *std::max_element(v.begin(), v.end());
}

// Six identity bands (`used` of them in use) split by one road, and a block
// of noise for them.
struct RoadFixture {
    RoadFixture(const Road& road, int32_t block, uint32_t seed, int32_t used = kBands)
        : mb({.gains = std::vector<float>(kBands, 1.0f), .maxBlock = block}), in(1, 2, block), out(1, 2, block) {
        mb.SetCrossoverType(road.type);
        mb.SetCrossoverSlope(road.slope);
        mb.SetBandCount(used);
        for (int32_t j = 0; j < kBands - 1; ++j) mb.SetCrossoverPoint(j, kPoints[j]);
        const std::vector<float> noise = lh::test::Noise(seed);
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < block; ++i) {
                in.Channel(0, c)[size_t(i)] = 0.5f * noise[size_t((i + 97 * c) % 256)];
            }
        }
    }
    lh::test::TestMB mb;
    lh::test::HostBuffers in, out;
};

void BM_MultibandBlock(benchmark::State& st) {
    const Road& road = kRoads[st.range(0)];
    const int32_t block = int32_t(st.range(1));
    RoadFixture f(road, block, 7, st.range(2));
    auto& mb = f.mb;
    auto& in = f.in;
    auto& out = f.out;
    mb.SetDryWet(0.8);
    const int32_t blocks = kSecond / block;
    auto round = [&](double& worst) {
        worst = 0;
        double total = 0;
        for (int32_t k = 0; k < blocks; ++k) {
            mb.SetCrossoverLevelValue(0.5 + 0.4 * std::sin(0.05 * k));
            const double t0 = ThreadNanoseconds();
            mb.Run(in, out, block);
            const double spent = ThreadNanoseconds() - t0;
            total += spent;
            worst = std::max(worst, spent * 1e-3);
        }
        return total;
    };
    double worst = 0;
    round(worst);  // warms the filters, the FIR queues and the analysis
    std::vector<double> perSample, worstBlock;
    for (auto _ : st) {
        for (int32_t r = 0; r < kRounds; ++r) {
            const double ns = round(worst);
            perSample.push_back(ns / (double(blocks) * block * 2));
            worstBlock.push_back(worst);
        }
        benchmark::DoNotOptimize(out.Channel(0, 0).data());
    }
    Report(st, "ns_per_sample", perSample);
    Report(st, "worst_block_us", worstBlock);
    st.SetLabel(road.name);
}

void Roads(benchmark::internal::Benchmark* b) {
    for (int64_t r = 0; r < int64_t(std::size(kRoads)); ++r) {
        for (int64_t block : {32, 128, 512}) b->Args({r, block, kBands});
    }
    // Two of the six bands in use: the blocks also look after the four out
    // of the count (they take the values sent to them).
    for (int64_t block : {32, 128}) b->Args({0, block, 2});
}

BENCHMARK(BM_MultibandBlock)->Apply(Roads)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MultibandMovingPoint(benchmark::State& st) {
    const Road& road = kRoads[st.range(0)];
    constexpr int32_t block = 128;
    constexpr int32_t kMoveEvery = 4;
    RoadFixture f(road, block, 9);
    auto& mb = f.mb;
    const int32_t blocks = kSecond / block;
    std::vector<double> swapped, steady;
    auto round = [&] {
        std::vector<double> swaps, others;
        for (int32_t k = 0; k < blocks; ++k) {
            const bool move = k % kMoveEvery == 0;
            if (move) {
                // As host automation does: a worker designs, the block swaps.
                mb.PostCrossoverPoint(2, k % (2 * kMoveEvery) == 0 ? 900.0 : 1100.0);
                mb.WaitForCrossover();
            }
            const double t0 = ThreadNanoseconds();
            mb.Run(f.in, f.out, block);
            (move ? swaps : others).push_back((ThreadNanoseconds() - t0) * 1e-3);
        }
        swapped.push_back(Median(swaps));
        steady.push_back(Median(others));
    };
    round();  // warms both kinds of block
    swapped.clear();
    steady.clear();
    for (auto _ : st) {
        for (int32_t r = 0; r < kRounds; ++r) round();
        benchmark::DoNotOptimize(f.out.Channel(0, 0).data());
    }
    Report(st, "swap_block_us", swapped);
    Report(st, "steady_block_us", steady);
    st.SetLabel(road.name);
}

BENCHMARK(BM_MultibandMovingPoint)
    ->Arg(0)  // Analog 24 dB/oct
    ->Arg(1)  // Analog 120 dB/oct
    ->Arg(3)  // Linear-phase
    ->Arg(6)  // Panorama
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
