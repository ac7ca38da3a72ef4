// Mapping a block through a compiled curve: ProcessPiecewise hands each run
// of values that one segment serves to that segment's vector kernel; the
// reference evaluates the same list sample by sample through its cursor
// (the cheapest per-sample form: one walk from the last segment used and one
// Value call, no compile). Both are checked equal before timing.
#include "bench/support/BenchCheck.h"
#include "dsp/envelope/YEnvelopeSegments.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int32_t kBlock = 1024;

// A compressor-like curve of eight points with curved and smoothed pieces.
void MakeCurve(YEnvelope& e) {
    const double xs[] = {0, 0.05, 0.1, 0.2, 0.35, 0.5, 0.75, 1};
    const double ys[] = {0, 0.05, 0.1, 0.18, 0.27, 0.33, 0.38, 0.4};
    for (int i = 0; i < 8; ++i) {
        YEnvelopePoint p(xs[i], ys[i], i % 3 == 1 ? 0.3 : 0);
        p.Type = i % 2 == 0 ? 1 : 0;
        e.AddPoint(p);
    }
    e.Point(4).SmoothX1 = 0.5;
    e.Update();
}

// Slowly varying levels, as a detector's output is.
std::vector<float> Levels() {
    std::vector<float> v(kBlock);
    for (int32_t i = 0; i < kBlock; ++i) v[i] = float(0.5 + 0.45 * std::sin(i * 0.004));
    return v;
}

struct Fixture {
    Fixture() {
        MakeCurve(envelope);
        list.Build(envelope, false, true);
    }
    YEnvelope envelope;
    YEnvelopeSegments list;
    std::vector<float> in = Levels();
    std::vector<float> out = std::vector<float>(kBlock);
};

void ByCursor(YEnvelopeSegments& list, const float* in, float* out) {
    for (int32_t i = 0; i < kBlock; ++i) out[i] = float(list.ValueAt(in[i]));
}

void CheckEqual(Fixture& f) {
    std::vector<float> reference(kBlock);
    ByCursor(f.list, f.in.data(), reference.data());
    ProcessPiecewise(f.list, f.out.data(), f.in.data(), kBlock);
    for (int32_t i = 0; i < kBlock; ++i) {
        BenchCheck(std::fabs(reference[i] - f.out[i]) <= 1e-5f, "piecewise equals the cursor");
    }
}

void BM_ProcessPiecewise(benchmark::State& st) {
    Fixture f;
    CheckEqual(f);
    for (auto _ : st) {
        ProcessPiecewise(f.list, f.out.data(), f.in.data(), kBlock);
        benchmark::DoNotOptimize(f.out.data());
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
}
BENCHMARK(BM_ProcessPiecewise);

void BM_ValueAtPerSample(benchmark::State& st) {
    Fixture f;
    CheckEqual(f);
    for (auto _ : st) {
        ByCursor(f.list, f.in.data(), f.out.data());
        benchmark::DoNotOptimize(f.out.data());
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
}
BENCHMARK(BM_ValueAtPerSample);

}  // namespace
