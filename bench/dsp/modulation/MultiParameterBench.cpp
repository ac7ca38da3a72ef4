// One MultiParameter's application to 1, 8 and 64 links, against a bare
// loop that maps the same values into a double array with the same
// arithmetic: Normal mode through each link's shape curve (a line, which
// the loop evaluates as one linear segment) and range mode 4; Banks mode
// over 128 banks; the 4-bank pad; and the expressions x*x and mp3. The
// loops keep the bank values bank by bank (every link's value of a bank
// side by side, as the MultiParameter's plan keeps its own copy), so that
// the blends read runs of memory and vectorise. The
// loops are plain C++ at the build's flags, free for the compiler to
// vectorise (the file is built at -O3, a stronger level than the product's
// code gets); both sides run warm, alternating between two values so that
// every application changes its targets. Before timing, every target must
// equal the loop's value within 1e-12. The application is timed twice: as
// Apply from outside a block (waiting for the locks) and as the plug-in's
// block runs it (ProcessBlock inside the block, locks only tried).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/dsp/modulation/MultiParameterRangeLoop.h"
#include "bench/support/BenchCheck.h"
#include "tests/dsp/modulation/ModulationRig.h"

namespace {

enum Kind : int64_t { kShape = 0, kBanks = 1, kPad = 2, kSquare = 3, kMultiRef = 4 };
constexpr int32_t kBanksUsed = 128;
constexpr double kValues[2] = {0.3, 0.7};
constexpr int32_t kFrames = 480;

double Clamp01(double x) { return x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x; }

// The MultiParameter under test with n links, and the loop's copy of
// what it maps.
struct Setup {
    Setup(Kind kind, int32_t n)
        : rig(n, 4), kind(kind), low(n), high(n), banks(size_t(n) * kBanksUsed), rows(banks.size()), out(n) {
        YMultiParameter& multi = rig.Multi(0);
        if (kind == kBanks || kind == kPad) {
            multi.SetMode(YMultiParameter::kBanks);
            multi.SetBankCount(kind == kBanks ? kBanksUsed : 4);
            multi.SetXYPad(kind == kPad);
        }
        rig.Multi(1).SetValue(0.25);
        rig.Multi(2).SetValue(0.6);
        for (int32_t i = 0; i < n; ++i) {
            YMultiParameterLink& link = rig.Link(0, i);
            low[i] = 0.05 + 0.2 * i / n;
            high[i] = 0.95 - 0.3 * i / n;
            link.ValueItem().Value().SetValue(low[i]);
            link.MaxValueItem().Value().SetValue(high[i]);
            link.SetShapeEnabled(kind == kShape);
            for (int32_t k = 0; k < kBanksUsed; ++k) {
                banks[size_t(i) * kBanksUsed + k] = 0.5 + 0.45 * std::sin(0.37 * k + 0.11 * i);
                rows[size_t(k) * size_t(n) + size_t(i)] = banks[size_t(i) * kBanksUsed + k];
                link.SetBank(k, banks[size_t(i) * kBanksUsed + k]);
            }
            if (kind == kSquare || kind == kMultiRef) {
                link.SetExpressionEnabled(true);
                link.SetExpressionText(YString::Literal(kind == kSquare ? "x*x" : "mp3"));
                link.CompileExpression();
            }
        }
    }

    // Out of line, as the application is a call (and so that an
    // instruction count finds it).
    [[gnu::noinline]] void Reference(double s) {
        const int32_t n = int32_t(out.size());
        if (kind == kBanks) {
            const double p = s * (kBanksUsed - 1);
            const int32_t i = int32_t(p);
            const double f = p - i;
            const double* a = &rows[size_t(i) * size_t(n)];
            const double* b = &rows[size_t(i + 1) * size_t(n)];
            for (int32_t k = 0; k < n; ++k) {
                out[k] = a[k] + (b[k] - a[k]) * f;
            }
            return;
        }
        if (kind == kPad) {
            const double x = s;
            const double y = 1.0 - 0.25;
            const double w0 = (1 - y) * (1 - x), w1 = (1 - y) * x, w2 = (1 - x) * y, w3 = x * y;
            const double* b0 = &rows[0];
            const double* b1 = b0 + n;
            const double* b2 = b1 + n;
            const double* b3 = b2 + n;
            for (int32_t k = 0; k < n; ++k) {
                out[k] = (b0[k] * w0 + b1[k] * w1) + (b2[k] * w2 + b3[k] * w3);
            }
            return;
        }
        // Every link shares the one value and shape, so the mapped position
        // is worked out once, as the plan does: the loop is only the range
        // mapping (the compiler does not take the shape out of it itself).
        double v = s;
        if (kind == kShape) {
            v = 0.0 + (v - 0.0) * (1.0 - 0.0) / (1.0 - 0.0);
        } else if (kind == kSquare) {
            v = v * v;
        } else if (kind == kMultiRef) {
            v = 0.6;
        }
        MapRangeLoop(low.data(), high.data(), Clamp01(v), out.data(), n);
    }

    void Check(double s, bool block = false) {
        rig.Multi(0).SetValue(s);
        if (block) {
            rig.Multi(0).ProcessBlock(kFrames);
        } else {
            rig.Multi(0).Apply(false, true);
        }
        Reference(s);
        for (size_t k = 0; k < out.size(); ++k) {
            BenchCheck(std::fabs(rig.Target(int32_t(k)) - out[k]) < 1e-12, "MultiParameter targets equal the loop");
        }
    }

    lh::test::ModulationRig rig;
    Kind kind;
    // banks: link by link (as the links hold them); rows: bank by bank
    // (bank k of link i at k * n + i), which the loops read.
    std::vector<double> low, high, banks, rows, out;
};

void BM_MultiParameterApply(benchmark::State& state) {
    Setup setup(Kind(state.range(0)), int32_t(state.range(1)));
    setup.Check(kValues[0]);
    setup.Check(kValues[1]);
    YMultiParameter& multi = setup.rig.Multi(0);
    int i = 0;
    for (auto _ : state) {
        multi.SetValue(kValues[i ^= 1]);
        benchmark::DoNotOptimize(multi.Apply(false, true));
    }
    state.counters["ns_per_link"] = benchmark::Counter(double(state.iterations()) * double(state.range(1)),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// As the plug-in's block applies it: on the block's thread, inside the
// block (whose parameter lock is held already).
void BM_MultiParameterBlock(benchmark::State& state) {
    Setup setup(Kind(state.range(0)), int32_t(state.range(1)));
    setup.rig.inBlock = true;
    setup.Check(kValues[0], true);
    setup.Check(kValues[1], true);
    YMultiParameter& multi = setup.rig.Multi(0);
    int i = 0;
    for (auto _ : state) {
        multi.SetValue(kValues[i ^= 1]);
        multi.ProcessBlock(kFrames);
    }
    setup.Check(kValues[i ^ 1], true);
    state.counters["ns_per_link"] = benchmark::Counter(double(state.iterations()) * double(state.range(1)),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BareLoop(benchmark::State& state) {
    Setup setup(Kind(state.range(0)), int32_t(state.range(1)));
    setup.Check(kValues[0]);
    int i = 0;
    for (auto _ : state) {
        setup.Reference(kValues[i ^= 1]);
        benchmark::DoNotOptimize(setup.out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_link"] = benchmark::Counter(double(state.iterations()) * double(state.range(1)),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Args(benchmark::internal::Benchmark* b) {
    for (int64_t kind : {kShape, kBanks, kPad, kSquare, kMultiRef}) {
        for (int64_t n : {1, 8, 64}) {
            b->Args({kind, n});
        }
    }
}

}  // namespace

BENCHMARK(BM_MultiParameterApply)->Apply(Args);
BENCHMARK(BM_MultiParameterBlock)->Apply(Args);
BENCHMARK(BM_BareLoop)->Apply(Args);
