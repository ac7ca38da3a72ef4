// What limits the wavefront cascade's steady step: the lane cascade's step
// (simd/biquad/BiquadWavefront.inl) rebuilt on its own in
// WavefrontStepAvx2.cpp, from silence and without history, fill, drain, kept
// histories or limits, timed bare, with the output store, and with the output
// and the sum of squares the unlimited run keeps; beside a chain of dependent
// multiply-adds, whose step is one multiply-add latency on this processor.
//   BM_WavefrontStep/shape: 0 one vector of four sections at lag 3 (mono 1-4
//   sections from 32 samples), 1 the same at lag 4, 2 three vectors of twelve
//   sections at lag 1 (mono 9-12 sections), 3 the same at lag 2.
// Counters: ns_<piece> per step (medians of alternating rounds on the
// thread's clock), fma_<piece> the same in multiply-add latencies. Before
// timing, the last section's output is checked against a plain direct form I
// cascade of the same sections, sample by sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/simd/WavefrontStep.h"
#include "bench/support/AlternatingRounds.h"
#include "simd/kernels/KernelTable.h"

namespace {

using namespace wavefront_step;

constexpr int32_t kSteps = 1500;  // a multiple of every ring's length; in and out stay in L1
constexpr int kRounds = 11;

struct Shape {
    int vectors, lag, sections;
};
constexpr Shape kShapes[] = {{1, 3, 4}, {1, 4, 4}, {3, 1, 12}, {3, 2, 12}};

// Stable low-pass and peak sections, as in an equaliser.
Sections Design() {
    Sections s{};
    for (int k = 0; k < 12; ++k) {
        const double r = 0.55 + 0.03 * k, w = 0.3 + 0.2 * k;
        s.c1[k] = 2 * r * std::cos(w), s.c3[k] = -r * r;
        s.b0[k] = 0.3 + 0.01 * k, s.b1[k] = 0.2 - 0.02 * k, s.b2[k] = 0.1;
    }
    return s;
}

// The plain cascade from silence; true when the wavefront's outputs match it.
bool MatchesCascade(const Shape& shape, const Sections& s, const std::vector<double>& in,
                    const std::vector<double>& out) {
    std::vector<double> y(in);
    for (int k = 0; k < shape.sections; ++k) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : y) {
            const double o = s.b0[k] * v + s.b1[k] * x1 + s.b2[k] * x2 + s.c1[k] * y1 + s.c3[k] * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = o, v = o;
        }
    }
    const int32_t delay = shape.lag * (shape.sections - 1);
    for (int32_t t = delay; t < kSteps; ++t)
        if (!(std::fabs(out[t] - y[t - delay]) <= 1e-12 * (1 + std::fabs(y[t - delay])))) return false;
    return true;
}

void BM_WavefrontStep(benchmark::State& state) {
    if (DetectedCpuLevel() < kCpuLevelAvx2) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    const Shape shape = kShapes[state.range(0)];
    const Sections s = Design();
    std::vector<double> in(kSteps), out(kSteps);
    for (int32_t t = 0; t < kSteps; ++t) in[t] = std::sin(0.01 * t * t) * 0.5;
    Run(shape.vectors, shape.lag, kOutput, s, in.data(), out.data(), kSteps);
    if (!MatchesCascade(shape, s, in, out)) {
        state.SkipWithError("the stand-alone step differs from the cascade");
        return;
    }
    double sink = 0;
    const char* const names[] = {"chain", "bare", "output", "output_energy"};
    std::vector<TimedCandidate> candidates;
    candidates.push_back({[&sink] { sink = Chain(kSteps); }, {}});
    for (int pieces : {int(kBare), int(kOutput), kOutput | kEnergy})
        candidates.push_back(
            {[&, pieces] { sink = Run(shape.vectors, shape.lag, pieces, s, in.data(), out.data(), kSteps); }, {}});
    TimeAlternatingRounds(state, candidates, kSteps, kRounds);
    benchmark::DoNotOptimize(sink);
    const double chain = Median(candidates[0].nsPerSample);
    for (size_t c = 0; c < candidates.size(); ++c) {
        const double ns = Median(candidates[c].nsPerSample);
        state.counters[std::string("ns_") + names[c]] = ns;
        state.counters[std::string("fma_") + names[c]] = ns / chain;
    }
}

BENCHMARK(BM_WavefrontStep)->DenseRange(0, 3)->ArgName("shape")->Iterations(1);

}  // namespace
