// The per-block values of a parameter (YTypedParameterItem::RenderBlock)
// against a plain loop computing the same block: a ramp in positions
// accumulated in double, the value's curve, then the range. The reference is
// written so that the compiler vectorises it, compiled with the same flags,
// and its block is checked equal to ours (within float rounding) before
// timing; both run on warm buffers. This file is built with -O3 -mavx2 so
// that the reference gets the vector code a compiler makes of it; our
// kernels run in the build the dispatcher picks for the machine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "plugin/parameters/YParameterItem.h"

namespace {

constexpr double kMin = 0.0;
constexpr double kMax = 2.0;
constexpr double kStart = 0.25;
constexpr double kEnd = 1.5;

// A time parameter: a fourth-power curve over a range.
class QuarticItem : public YRangedItem<YTimeValue> {
public:
    using YRangedItem::YRangedItem;
};

// The reference: same math, one loop per step.
void ReferenceBlock(bool quartic, int32_t n, float* out) {
    auto position = [quartic](double x) {
        const double f = (x - kMin) / (kMax - kMin);
        return quartic ? std::sqrt(std::sqrt(f)) : f;
    };
    const double a = position(kStart);
    const double step = (position(kEnd) - a) / n;
    const float range = float(kMax - kMin);
    const float offset = float(kMin);
    for (int32_t i = 0; i < n; ++i) {
        float x = float(a + i * step);
        if (quartic) {
            const float s = x * x;
            x = s * s;
        }
        out[i] = x * range + offset;
    }
}

template <class Item>
void Ours(benchmark::State& state, bool quartic) {
    const int32_t n = int32_t(state.range(0));
    Item item(YRange{0.0, kMin, kMax});
    item.SetRamp(kStart, kEnd);
    std::vector<float> ours(static_cast<size_t>(n));
    std::vector<float> reference(static_cast<size_t>(n));
    item.RenderBlock(nullptr, n, ours.data());
    ReferenceBlock(quartic, n, reference.data());
    for (int32_t i = 0; i < n; ++i) {
        if (std::fabs(ours[size_t(i)] - reference[size_t(i)]) > 1e-5f * (1.0f + std::fabs(reference[size_t(i)]))) {
            state.SkipWithError("block differs from the reference");
            return;
        }
    }
    for (auto _ : state) {
        item.RenderBlock(nullptr, n, ours.data());
        benchmark::DoNotOptimize(ours.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void Reference(benchmark::State& state, bool quartic) {
    const int32_t n = int32_t(state.range(0));
    std::vector<float> out(static_cast<size_t>(n));
    for (auto _ : state) {
        ReferenceBlock(quartic, n, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void RenderBlock_Linear(benchmark::State& state) { Ours<YDoubleParameterItem>(state, false); }
void Reference_Linear(benchmark::State& state) { Reference(state, false); }
void RenderBlock_Quartic(benchmark::State& state) { Ours<QuarticItem>(state, true); }
void Reference_Quartic(benchmark::State& state) { Reference(state, true); }

}  // namespace

BENCHMARK(RenderBlock_Linear)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(Reference_Linear)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(RenderBlock_Quartic)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(Reference_Quartic)->Arg(64)->Arg(512)->Arg(4096);
