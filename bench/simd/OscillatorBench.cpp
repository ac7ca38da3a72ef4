// The oscillator table reads of every build this machine runs, at 7, 256 and
// 4096 samples, and the shape kernels that lean on exp, log and pow (cases 2,
// 11, 15 and 22 at 256 samples; case 2 also with one shape value for the
// block), against two references timed in the same run:
//   the baseline build of the same kernel (our SSE2 build, same source), and
//   a plain scalar loop written here: the phase in double, floor for the
//   index, the linear or cubic formula in double, one sample at a time (for
//   the ramps the phase advances in double and wraps with floor). It is
//   compiled with the project's flags; the compiler does not vectorise it
//   (the table reads are indirect).
// Before timing, every build's output is checked against the plain loop's
// (within 4e-6, the tolerance of the kernel tests; 1e-4 relative for the
// shape kernels, whose wide builds approximate exp and log); a failed check
// ends the run. Every candidate is warmed by one call and timed in kRounds alternating
// rounds (the order rotates each round), each a batch of about 0.2 ms. The
// counters are medians over the rounds: ns per sample and each build's
// speed-up over the baseline build and over the plain loop; the label gives
// the ranges of the speed-ups.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/support/AlternatingRounds.h"
#include "bench/support/BenchCheck.h"
#include "simd/kernels/KernelTable.h"

namespace {

constexpr int kRounds = 9;
constexpr const char* kBuildNames[] = {"base", "avx2", "avx512"};

int RunnableBuilds() {
    const int32_t level = DetectedCpuLevel();
    return level >= kCpuLevelAvx512 ? 3 : level >= kCpuLevelAvx2 ? 2 : 1;
}

struct Table {
    std::vector<float> storage = std::vector<float>(kWavetableStorage);
    const float* entry0 = storage.data() + 1;
    Table() {
        float* t = storage.data() + 1;
        for (int i = 0; i < kWavetableSize; ++i)
            t[i] = float(std::sin(2 * M_PI * i / kWavetableSize) + 0.3 * std::sin(6 * M_PI * i / kWavetableSize));
        t[-1] = t[kWavetableSize - 1];
        t[kWavetableSize] = t[0];
        t[kWavetableSize + 1] = t[1];
    }
};

double PlainRead(const float* t, double phase, bool cubic) {
    const double x = phase * kWavetableSize, k = std::floor(x), f = x - k;
    const int i = int(k) & kWavetableMask;
    const double y0 = t[i], y1 = t[(i + 1) & kWavetableMask];
    if (!cubic) return y0 + f * (y1 - y0);
    const double ym1 = t[(i - 1) & kWavetableMask], y2 = t[(i + 2) & kWavetableMask];
    const double c1 = 0.5 * (y1 - ym1), c2 = ym1 + 2 * y1 - 0.5 * (5 * y0 + y2), c3 = 0.5 * (3 * (y0 - y1) - ym1 + y2);
    return ((c3 * f + c2) * f + c1) * f + y0;
}

// Runs the plain loop into y, checks every runnable build's output against
// it (within absolute + relative x |expected|), then times them all.
template <typename Plain, typename Kernel>
void CheckAndTime(benchmark::State& state, int n, std::vector<float>& y, Plain plain, Kernel kernel, double absolute,
                  double relative) {
    plain();
    const std::vector<float> expected = y;
    const int builds = RunnableBuilds();
    for (int b = 0; b < builds; ++b) {
        kernel(b);
        for (int i = 0; i < n; ++i)
            BenchCheck(std::fabs(y[i] - expected[i]) <= absolute + relative * std::fabs(expected[i]),
                       "a build's output equals the plain loop's");
    }
    std::vector<TimedCandidate> candidates{{plain, {}}};
    for (int b = 0; b < builds; ++b) candidates.push_back({[&, b] { kernel(b); }, {}});
    TimeAlternatingRounds(state, candidates, n, kRounds);
    state.counters["ns_plain"] = Median(candidates[0].nsPerSample);
    ReportBuildSpeedups(state, candidates[0].nsPerSample, &candidates[1], builds, kBuildNames);
}

// kind 0/1: linear/cubic read at a buffer of phases; 2/3: linear/cubic ramp.
void Read(benchmark::State& state, int kind) {
    const int n = int(state.range(0));
    const bool cubic = kind & 1, ramp = kind >= 2;
    static const Table table;
    const WavetableHandle handle = &table.entry0;
    std::mt19937 rng(uint32_t(n * 7 + kind));
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    std::vector<float> phases(n), y(n);
    for (float& p : phases) p = d(rng);
    const double start = 0.123, increment = 0.00731;

    WavetableRead* reads[3][2] = {{&lh::simd::baseline::ReadWavetableLinear, &lh::simd::baseline::ReadWavetableCubic},
                                  {&lh::simd::avx2::ReadWavetableLinear, &lh::simd::avx2::ReadWavetableCubic},
                                  {&lh::simd::avx512::ReadWavetableLinear, &lh::simd::avx512::ReadWavetableCubic}};
    WavetableRampRead* ramps[3][2] = {
        {&lh::simd::baseline::RenderWavetableLinear, &lh::simd::baseline::RenderWavetableCubic},
        {&lh::simd::avx2::RenderWavetableLinear, &lh::simd::avx2::RenderWavetableCubic},
        {&lh::simd::avx512::RenderWavetableLinear, &lh::simd::avx512::RenderWavetableCubic}};

    // The plain ramp starts and steps where the kernels' accumulators do, so
    // that both read the same positions (sums of multiples of 2^-32 are exact).
    const double plainPhase = double(uint32_t(start * 4294967295.0)) * 0x1p-32;
    const double plainIncrement = double(uint32_t(increment * 4294967295.0)) * 0x1p-32;
    auto plain = [&] {
        if (ramp) {
            double p = plainPhase;
            for (int i = 0; i < n; ++i) {
                y[i] = float(PlainRead(table.entry0, p, cubic));
                p += plainIncrement;
                p -= std::floor(p);
            }
        } else {
            for (int i = 0; i < n; ++i) y[i] = float(PlainRead(table.entry0, phases[i], cubic));
        }
    };
    auto kernel = [&](int b) {
        if (ramp)
            ramps[b][cubic](handle, y.data(), start, increment, n);
        else
            reads[b][cubic](handle, y.data(), phases.data(), n);
    };

    CheckAndTime(state, n, y, plain, kernel, 4e-6, 0.0);
}

// The shape kernels that lean on exp, log, pow and sin, against a plain loop
// written here in double: the warp or output rule with std::pow, std::exp2
// and std::exp, the phase's floor and the linear formula, one item at a time.
double PlainShape(const float* t, int mode, double x, double s) {
    const auto bend = [](double h, double p, bool limited) {
        const double e = std::exp2(3 * std::fabs(2 * p - 1));
        if (p >= 0.5) return limited ? std::min(std::pow(h, e), 1.0) : std::pow(h, e);
        return std::max(1 - std::pow(1 - h, e), 0.0);
    };
    switch (mode) {
        case 2: return PlainRead(t, bend(x, s, false), false);
        case 11: {
            const double e = std::exp(8 * s - 4);
            return PlainRead(t, x <= 0.5 ? 0.5 * std::pow(2 * x, e) : std::min(1.0, 1 - 0.5 * std::pow(2 - 2 * x, e)),
                             false);
        }
        case 15: return PlainRead(t, bend(std::fabs(2 * x - 1), s, true), false);
        default: {
            const double y = PlainRead(t, x, false);
            return std::copysign(std::pow(std::fabs(y), std::exp2((2 * s - 1) * 4.321928)), y);
        }
    }
}

// Arguments: shape case, shift (0: a shape value per item, 30: one value),
// count.
void Shape(benchmark::State& state) {
    const int mode = int(state.range(0)), shift = int(state.range(1)), n = int(state.range(2));
    static const Table table;
    const WavetableHandle handle = &table.entry0;
    std::mt19937 rng(uint32_t(n * 31 + mode));
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    std::vector<float> phases(n), shape(n), y(n);
    for (float& p : phases) p = d(rng);
    for (float& v : shape) v = d(rng);
    struct Builds {
        int mode;
        OscillatorShapeKernel* builds[3];
    };
    namespace b = lh::simd::baseline;
    namespace a2 = lh::simd::avx2;
    namespace a5 = lh::simd::avx512;
    static const Builds kKernels[] = {
        {2, {&b::RenderOscPhaseCurve, &a2::RenderOscPhaseCurve, &a5::RenderOscPhaseCurve}},
        {11, {&b::RenderOscSCurve, &a2::RenderOscSCurve, &a5::RenderOscSCurve}},
        {15, {&b::RenderOscMirrorCurve, &a2::RenderOscMirrorCurve, &a5::RenderOscMirrorCurve}},
        {22, {&b::RenderOscSignedPower, &a2::RenderOscSignedPower, &a5::RenderOscSignedPower}},
    };
    OscillatorShapeKernel* const* builds = nullptr;
    for (const Builds& k : kKernels)
        if (k.mode == mode) builds = k.builds;
    BenchCheck(builds != nullptr, "the benchmark knows the shape case");
    auto plain = [&] {
        for (int i = 0; i < n; ++i)
            y[i] = float(PlainShape(table.entry0, mode, phases[i], shape[uint32_t(i) >> shift]));
    };
    auto kernel = [&](int b) { builds[b](handle, y.data(), phases.data(), shape.data(), shift, n, 0); };

    CheckAndTime(state, n, y, plain, kernel, 1e-4, 1e-4);
}

const bool kRegistered = [] {
    const char* names[] = {"Oscillator/ReadLinear", "Oscillator/ReadCubic", "Oscillator/RampReadLinear",
                           "Oscillator/RampReadCubic"};
    for (int kind = 0; kind < 4; ++kind)
        benchmark::RegisterBenchmark(names[kind], Read, kind)->Arg(7)->Arg(256)->Arg(4096)->Iterations(1);
    benchmark::RegisterBenchmark("Oscillator/Shape", Shape)
        ->ArgNames({"case", "shift", "n"})
        ->Args({2, 0, 256})
        ->Args({2, 30, 256})
        ->Args({11, 0, 256})
        ->Args({15, 0, 256})
        ->Args({22, 0, 256})
        ->Iterations(1);
    return true;
}();

}  // namespace
