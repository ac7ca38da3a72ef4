// The saturation kernels of every build this machine runs, per curve family
// and variant, at 3, 31, 256 and 4096 samples, with and without the
// even-harmonics term, against two references timed in the same run:
//   the baseline build of the same kernel (our own SSE2 build, the same
//   source and project flags), and
//   a plain scalar loop written here (SaturationReference.inl): one sample at
//   a time with sinf/tanhf/atanf and exact division, the same branches, fold
//   and mix; for the anti-aliased kernels the same method in double
//   precision. It is compiled with the project's flags and with -O3
//   -march=native (fused multiply-adds, no errno), and the faster of the two
//   is the reference in each round. Without -ffast-math no compiler
//   vectorises the library calls of such a loop.
// Before timing, every build's output is checked against the plain loop's
// on the same input (within 2e-6 of the output's size, the tolerance of the
// kernel tests); a failed check ends the run.
//
// Every candidate is warmed by one call and timed in kRounds alternating
// rounds (the order rotates each round), each a batch of about 0.2 ms. The
// counters are medians over the rounds: ns per sample of each build and of
// the reference, and each build's speed-up over the baseline build and over
// the reference; the label gives the ranges of the speed-ups.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/simd/SaturationReference.h"
#include "bench/support/AlternatingRounds.h"
#include "bench/support/BenchCheck.h"
#include "dsp/shaping/YWaveShaper.h"
#include "simd/kernels/KernelTable.h"

namespace {

constexpr int kRounds = 7;
constexpr const char* kFamilies[] = {"Sine", "Cubic", "Parabolic", "Rational", "Tanh", "Pade", "Arctan"};
constexpr const char* kVariants[] = {"AntiAliased", "Plain", "Folded", "Threshold", "ThresholdFolded"};
constexpr const char* kBuildNames[] = {"base", "avx2", "avx512"};
SaturationKernelSelector* const kSelectors[] = {&lh::simd::baseline::SelectSaturationKernel,
                                                &lh::simd::avx2::SelectSaturationKernel,
                                                &lh::simd::avx512::SelectSaturationKernel};

int RunnableBuilds() {
    const int32_t level = DetectedCpuLevel();
    return level >= kCpuLevelAvx512 ? 3 : level >= kCpuLevelAvx2 ? 2 : 1;
}

void Saturation(benchmark::State& state, int family, int variant, bool even) {
    const int n = int(state.range(0));
    YWaveShaper shaper;
    shaper.SetShape(family, variant >= 3 ? 0.3 : 0.0, true, variant == 0);
    BenchCheck(shaper.antialiased == (variant == 0), "the shaper is configured as the variant needs");
    shaper.mix = 0.8f;
    shaper.asymmetry = even ? 0.3f : 0.0f;
    ShaperKernelParams p;
    std::memcpy(&p, shaper.KernelParams(), sizeof p);

    std::mt19937 rng(uint32_t(n * 31 + family * 7 + variant));
    std::uniform_real_distribution<float> d(-1.5f, 1.5f);
    std::vector<float> x(n);
    for (float& v : x) v = d(rng);

    const int builds = RunnableBuilds();
    SaturationReferenceLoop* references[2] = {bench_plain::SaturationReference(family, variant, even),
                                              bench_native::SaturationReference(family, variant, even)};
    SaturationKernel* kernels[3] = {};
    for (int b = 0; b < builds; ++b)
        kernels[b] = kSelectors[b](variant == 0, variant >= 3, variant == 2 || variant == 4, family);

    // The check: every build against the plain loop, from fresh states.
    std::vector<float> expected(n), got(n);
    {
        YWaveShaperState s;
        references[0](p, s, x.data(), expected.data(), n);
    }
    for (int r = 0; r < 2; ++r) {
        YWaveShaperState s;
        references[r](p, s, x.data(), got.data(), n);
        for (int i = 0; i < n; ++i)
            BenchCheck(std::fabs(got[i] - expected[i]) <= 2e-6 * (1 + std::fabs(expected[i])),
                       "the two compiled forms of the reference agree");
    }
    for (int b = 0; b < builds; ++b) {
        YWaveShaperState s;
        kernels[b](&p, &s, x.data(), got.data(), n);
        for (int i = 0; i < n; ++i)
            BenchCheck(std::fabs(got[i] - expected[i]) <= 2e-6 * (1 + std::fabs(expected[i])),
                       "a build's output equals the plain loop's");
    }

    std::vector<float> y(n);
    YWaveShaperState states[5];
    std::vector<TimedCandidate> candidates;
    for (int r = 0; r < 2; ++r)
        candidates.push_back({[&, r] { references[r](p, states[r], x.data(), y.data(), n); }, {}});
    for (int b = 0; b < builds; ++b)
        candidates.push_back({[&, b] { kernels[b](&p, &states[2 + b], x.data(), y.data(), n); }, {}});

    TimeAlternatingRounds(state, candidates, n, kRounds);

    // The reference of each round is the faster compiled form.
    std::vector<double> reference(kRounds);
    for (int round = 0; round < kRounds; ++round)
        reference[round] = std::min(candidates[0].nsPerSample[round], candidates[1].nsPerSample[round]);
    state.counters["ns_plain"] = Median(reference);
    state.counters["ns_plain_project"] = Median(candidates[0].nsPerSample);
    state.counters["ns_plain_native"] = Median(candidates[1].nsPerSample);
    ReportBuildSpeedups(state, reference, &candidates[2], builds, kBuildNames);
}

const bool kRegistered = [] {
    for (int family = 0; family < 7; ++family)
        for (int variant = 0; variant < 5; ++variant)
            for (bool even : {false, true}) {
                if (variant == 0 && even) continue;  // the anti-aliased kernels have one loop
                const std::string name = std::string("Saturation/") + kFamilies[family] + "/" + kVariants[variant] +
                                         (variant == 0 ? ""
                                          : even       ? "/even"
                                                       : "/plain");
                benchmark::RegisterBenchmark(name.c_str(), Saturation, family, variant, even)
                    ->Arg(3)
                    ->Arg(31)
                    ->Arg(256)
                    ->Arg(4096)
                    ->Iterations(1);
            }
    return true;
}();

}  // namespace
