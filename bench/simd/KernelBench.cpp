// Each family's widest build on this machine against its baseline build, at
// an L1-resident size (1024 elements) and at 8 MiB, in one run. The
// reference is our own baseline build of each kernel: the same source and
// project flags without the wide target, timed in the same process on the
// same buffers, warmed by one call and taken as the fastest of ten batches
// like the wide build. Outputs are not compared here: the kernel tests
// check every build against the scalar reference within its tolerance.
// Every
// benchmark times the widest build and reports, measured in the same run:
//   x_baseline  how many times faster than the baseline build it is,
//   GBps        bytes read and written per second,
//   of_memcpy   that bandwidth as a share of memcpy's at the same size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "simd/biquad/YBiquad.h"
#include "simd/kernels/KernelTable.h"

namespace {

constexpr int kL1 = 1024;
constexpr int k8MiB = 8 * 1024 * 1024 / 4;  // floats

int WidestBuild() {
    const int32_t level = DetectedCpuLevel();
    return level >= kCpuLevelAvx512 ? 2 : level >= kCpuLevelAvx2 ? 1 : 0;
}

// Seconds per call of fn: the fastest of several batches of about 5 ms each,
// as other work on a shared machine only ever slows a batch down.
double SecondsPerCall(const std::function<void()>& fn) {
    using Clock = std::chrono::steady_clock;
    const auto batch = [&](int reps) {
        const auto t0 = Clock::now();
        for (int r = 0; r < reps; ++r) fn();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    fn();
    int reps = 1;
    while (batch(reps) < 0.005) reps *= 2;
    double best = batch(reps);
    for (int b = 0; b < 9; ++b) best = std::min(best, batch(reps));
    return best / reps;
}

double MemcpySecondsPerByte(size_t bytes) {
    std::vector<char> a(bytes, 1), b(bytes);
    return SecondsPerCall([&] {
               std::memcpy(b.data(), a.data(), bytes);
               benchmark::ClobberMemory();
           }) /
           double(2 * bytes);  // memcpy reads and writes every byte
}

// Times `run(build)` for every build the machine runs (0 baseline, 1 AVX2,
// 2 AVX-512) and compares each wide one with the baseline; the bandwidth
// figures are those of the widest.
void Measure(benchmark::State& state, size_t bytesMoved, const std::function<void(int build)>& run) {
    const int wide = WidestBuild();
    for (auto _ : state) {
        run(wide);
        benchmark::ClobberMemory();
    }
    const double baseTime = SecondsPerCall([&] { run(0); });
    double wideTime = baseTime;
    for (int build = 1; build <= wide; ++build) {
        wideTime = SecondsPerCall([&] { run(build); });
        state.counters[build == 1 ? "x_avx2" : "x_avx512"] = baseTime / wideTime;
    }
    state.counters["GBps"] = double(bytesMoved) / wideTime * 1e-9;
    state.counters["of_memcpy"] = (double(bytesMoved) / wideTime) * MemcpySecondsPerByte(bytesMoved / 2);
    state.SetLabel(wide == 2   ? "AVX-512 and AVX2 vs baseline"
                   : wide == 1 ? "AVX2 vs baseline; AVX-512 not runnable here"
                               : "baseline only");
}

// The build b of a slot, or the next narrower one that exists.
template <int Slot>
auto Build(int b) {
    while (b > 0 && !KernelSlot<Slot>::kBuilds[b]) --b;
    return KernelSlot<Slot>::kBuilds[b];
}

struct Buffers {
    std::vector<float> x, y, z;
    explicit Buffers(int n) : x(n, 0.5f), y(n, 0.25f), z(n, 0.75f) {}
};

void AddScaled(benchmark::State& state) {
    const int n = int(state.range(0));
    Buffers b(n);
    Measure(state, size_t(n) * 12, [&](int build) { Build<45>(build)(b.y.data(), b.x.data(), n, 0.999f); });
}

void ScaleOffset(benchmark::State& state) {
    const int n = int(state.range(0));
    Buffers b(n);
    Measure(state, size_t(n) * 8, [&](int build) { Build<49>(build)(b.y.data(), b.x.data(), n, 0.5f, 0.1f); });
}

void Clamp(benchmark::State& state) {
    const int n = int(state.range(0));
    Buffers b(n);
    Measure(state, size_t(n) * 8, [&](int build) { Build<40>(build)(b.y.data(), b.x.data(), n, -0.3f, 0.3f); });
}

void MultiplyRamp(benchmark::State& state) {
    const int n = int(state.range(0));
    Buffers b(n);
    Measure(state, size_t(n) * 8, [&](int build) { Build<44>(build)(b.y.data(), b.x.data(), n, 0.0, 1e-6); });
}

void Mix2(benchmark::State& state) {
    const int n = int(state.range(0));
    Buffers b(n);
    Measure(state, size_t(n) * 12,
            [&](int build) { Build<56>(build)(b.z.data(), b.x.data(), b.y.data(), n, 0.3f, 0.7f); });
}

void CombineMax(benchmark::State& state) {
    const int n = int(state.range(0));
    Buffers b(n);
    Measure(state, size_t(n) * 12, [&](int build) { Build<88>(build)(b.y.data(), b.x.data(), n, 0.5f); });
}

void StereoPan(benchmark::State& state) {
    const int n = int(state.range(0));
    Buffers b(n), o(n);
    Measure(state, size_t(n) * 16, [&](int build) {
        Build<70>(build)(o.x.data(), o.y.data(), b.x.data(), b.y.data(), n, 1.0f, 0.3f, false, nullptr);
    });
}

void ScaleOffsetDouble(benchmark::State& state) {
    const int n = int(state.range(0)) / 2;  // the same bytes as the float kernels
    std::vector<double> x(n, 0.5), y(n);
    Measure(state, size_t(n) * 16, [&](int build) { Build<118>(build)(y.data(), x.data(), n, 0.5, 0.1); });
}

void FirAccumulate(benchmark::State& state) {
    const int n = int(state.range(0)), taps = 256;
    std::vector<float> x(n + taps, 0.1f), y(n), h(taps, 0.01f);
    Measure(state, size_t(n) * 8, [&](int build) { Build<34>(build)(x.data() + taps, y.data(), n, h.data(), taps); });
}

// Decimation by the stride in state.range(1): permutations for 2 to 8,
// hardware gathers from 16 on.
void GatherStrided(benchmark::State& state) {
    const int n = int(state.range(0)), stride = int(state.range(1));
    std::vector<float> x(size_t(n) * stride, 0.5f), y(n);
    Measure(state, size_t(n) * 8, [&](int build) { Build<42>(build)(y.data(), x.data(), n, stride); });
}

void ReadTableCubic(benchmark::State& state) {
    const int n = int(state.range(0));
    std::vector<float> table(n + 8, 0.5f), out(n);
    Measure(state, size_t(n) * 8,
            [&](int build) { Build<149>(build)(out.data(), n, table.data() + 1, n, 0.0, 0.999); });
}

void Scramble(benchmark::State& state) {
    const int n = int(state.range(0)) * 4;  // bytes
    std::vector<uint8_t> data(n, 0x33);
    uint8_t key = kScrambleStartKey;
    Measure(state, size_t(n) * 2, [&](int build) { Build<151>(build)(data.data(), n, &key); });
}

YBiquad BenchSection() {
    YBiquad s;
    const double c[5] = {0.2, 1.1, 0.3, -0.4, 0.1};
    std::copy(c, c + 5, s.coefficients);
    s.dirty = 1;
    return s;
}

// One section over doubles: the baseline's two-sample steps against the
// wide build's four-sample block steps.
void BiquadSection(benchmark::State& state) {
    const int n = int(state.range(0)) / 2;
    YBiquad section = BenchSection();
    BiquadState history;
    std::vector<double> x(n, 0.1), y(n);
    Measure(state, size_t(n) * 16, [&](int build) { Build<153>(build)(&section, &history, x.data(), y.data(), n); });
}

// Two sections as one fourth-order section, in place.
void FourthOrderPair(benchmark::State& state) {
    const int n = int(state.range(0)) / 2;
    YBiquad a = BenchSection(), b = BenchSection();
    BiquadPair* pair = a.GetPairBlockCoefficients(&b, nullptr, nullptr);
    double history[8] = {};
    std::vector<double> data(n, 0.1);
    Measure(state, size_t(n) * 16, [&](int build) { Build<158>(build)(pair, history, data.data(), n); });
}

// A cascade's entry is the same in every build; it reaches the builds of
// the section and pair kernels through the kernel pointers, so the processor
// level is forced to each build's level while it is timed.
void ForceBuild(int build) {
    static int forced = -1;
    if (build == forced) return;
    forced = build;
    ForceKernelLevelForTesting(build == 2 ? kCpuLevelAvx512 : build == 1 ? kCpuLevelAvx2 : kCpuLevelAvx);
}

// Four sections over doubles (the cascades never pair sections).
void BiquadCascade(benchmark::State& state) {
    const int n = int(state.range(0)) / 2;
    std::vector<YBiquad> sections(4, BenchSection());
    std::vector<BiquadState> states(4);
    std::vector<double> x(n, 0.1), y(n);
    Measure(state, size_t(n) * 16, [&](int build) {
        ForceBuild(build);
        BiquadCascadeDouble(sections.data(), states.data(), 4, x.data(), y.data(), n, false);
    });
    ForceBuild(WidestBuild());
}

void SpectralTilt(benchmark::State& state) {
    const int n = int(state.range(0));
    Buffers b(n);
    Measure(state, size_t(n) * 8, [&](int build) { Build<150>(build)(b.y.data(), b.x.data(), n, 3.0, 48000.0); });
}

void PowerCurve(benchmark::State& state) {
    const int n = int(state.range(0));
    const YShapePower r{0.0, 1.0 / n, 0.0, 1.0, 2.5, 0.4};
    std::vector<float> x(n), y(n);
    for (int i = 0; i < n; ++i) x[i] = float(i);
    Measure(state, size_t(n) * 8, [&](int build) { Build<102>(build)(&r, y.data(), x.data(), n); });
}

void SineCurve(benchmark::State& state) {
    const int n = int(state.range(0));
    const YShapeSine r{0.0, 0.0, 1.0, 0.0, 0.01};
    std::vector<float> x(n), y(n);
    for (int i = 0; i < n; ++i) x[i] = float(i);
    Measure(state, size_t(n) * 8, [&](int build) { Build<113>(build)(&r, y.data(), x.data(), n); });
}

void CubicCurveDouble(benchmark::State& state) {
    const int n = int(state.range(0)) / 2;
    const YShapeCubic r{0.1, -0.2, 0.3, 0.4};
    std::vector<double> x(n, 0.5), y(n);
    Measure(state, size_t(n) * 16, [&](int build) { Build<131>(build)(&r, y.data(), x.data(), n); });
}

void Memcpy(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) * 4;
    std::vector<char> a(bytes), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes) * 2);
}

}  // namespace

BENCHMARK(Memcpy)->Arg(kL1)->Arg(k8MiB);
BENCHMARK(AddScaled)->Arg(kL1)->Arg(k8MiB);
BENCHMARK(ScaleOffset)->Arg(kL1)->Arg(k8MiB);
BENCHMARK(Clamp)->Arg(kL1)->Arg(k8MiB);
BENCHMARK(MultiplyRamp)->Arg(kL1)->Arg(k8MiB);
BENCHMARK(Mix2)->Arg(kL1)->Arg(k8MiB);
BENCHMARK(CombineMax)->Arg(kL1)->Arg(k8MiB);
BENCHMARK(StereoPan)->Arg(kL1)->Arg(k8MiB);
BENCHMARK(ScaleOffsetDouble)->Arg(kL1)->Arg(k8MiB);
BENCHMARK(FirAccumulate)->Arg(kL1)->Arg(k8MiB);
BENCHMARK(GatherStrided)->ArgsProduct({{kL1, k8MiB / 16}, {4, 8, 16, 64}})->ArgNames({"n", "stride"});
BENCHMARK(ReadTableCubic)->Arg(kL1)->Arg(k8MiB);
BENCHMARK(Scramble)->Arg(kL1)->Arg(k8MiB);
BENCHMARK(BiquadSection)->Arg(kL1)->Arg(k8MiB);
BENCHMARK(FourthOrderPair)->Arg(kL1)->Arg(k8MiB);
BENCHMARK(BiquadCascade)->Arg(kL1)->Arg(k8MiB);
BENCHMARK(SpectralTilt)->Arg(kL1)->Arg(k8MiB);
BENCHMARK(PowerCurve)->Arg(kL1)->Arg(k8MiB);
BENCHMARK(SineCurve)->Arg(kL1)->Arg(k8MiB);
BENCHMARK(CubicCurveDouble)->Arg(kL1)->Arg(k8MiB);
