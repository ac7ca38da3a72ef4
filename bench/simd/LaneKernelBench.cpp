// The four-lane biquad run and the history stretch, each build against the
// baseline build of the same source (the reference every build must equal
// bit for bit: the outputs are compared before anything is timed).
//   BM_BiquadLanes/lanes/build: sections side by side over blocks of 512,
//     as a reverb network's damping shelves run.
//   BM_StretchHistoryRun/build/ratio: a history of 20,000 values stretched
//     (ratio 1: 19,001 to 20,000) or shrunk (ratio 0: 20,000 to 19,001).
// build 0 is the baseline, 1 AVX2, 2 AVX-512; builds this machine cannot run
// are skipped.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "simd/biquad/YBiquad.h"
#include "simd/kernels/KernelTable.h"

namespace {

// Levels are compared with >=, so a machine at the AVX-512 level also runs build 1. A build number
// outside 0 to 2 gives false, which keeps the table lookups below in range.
bool Runnable(int build) {
    const int32_t level = DetectedCpuLevel();
    return build == 0 || (build == 1 && level >= kCpuLevelAvx2) || (build == 2 && level >= kCpuLevelAvx512);
}

typedef void (*LanesFn)(YBiquad* const*, BiquadState* const*, float* const*, int32_t, int32_t);
// Indexed by the build number, so the order must match Runnable. Taking the addresses is harmless
// on any machine; only a call needs the instructions.
constexpr LanesFn kLanes[] = {&lh::simd::baseline::BiquadRunFloatLanes, &lh::simd::avx2::BiquadRunFloatLanes,
                              &lh::simd::avx512::BiquadRunFloatLanes};

// Owns the sections, states and sample blocks of all lanes, plus the pointer arrays the kernels
// take. The pointers aim into the vectors, so these must not be resized after construction, and a
// copy would still point into the original.
struct LaneSet {
    std::vector<YBiquad> sections;
    std::vector<BiquadState> states;
    std::vector<std::vector<float>> buffers;
    std::vector<YBiquad*> s;
    std::vector<BiquadState*> st;
    std::vector<float*> d;
    LaneSet(int lanes, int n) : sections(lanes), states(lanes), buffers(lanes) {
        // The fixed seed gives two sets of the same size identical input, which the bit comparison
        // relies on.
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int l = 0; l < lanes; ++l) {
            // A gentle high shelf, as the damping shelves are.
            const double k[5] = {0.9 + 0.01 * l, 0.6, -0.5, -0.1, 0.2};
            // The order is b0, -a1, b1, -a2, b2. Only b0 varies, from 0.90 in lane 0 to 0.97 in
            // lane 7, so mixed-up lanes would show in the comparison.
            std::memcpy(sections[l].coefficients, k, sizeof k);
            buffers[l].resize(n);
            for (float& x : buffers[l]) x = float(u(rng));
            s.push_back(&sections[l]);
            st.push_back(&states[l]);
            d.push_back(buffers[l].data());
        }
    }
};

void BM_BiquadLanes(benchmark::State& state) {
    const int lanes = int(state.range(0)), build = int(state.range(1)), n = 512;
    if (!Runnable(build)) return state.SkipWithError("this machine cannot run the build");
    LaneSet ours(lanes, n), reference(lanes, n);
    // The blocks are filtered in place and the states carry on, so runs two and three also test
    // the history left by the run before.
    for (int r = 0; r < 3; ++r) {
        kLanes[build](ours.s.data(), ours.st.data(), ours.d.data(), lanes, n);
        kLanes[0](reference.s.data(), reference.st.data(), reference.d.data(), lanes, n);
    }
    for (int l = 0; l < lanes; ++l)
        if (std::memcmp(ours.buffers[l].data(), reference.buffers[l].data(), n * sizeof(float)) != 0 ||
            std::memcmp(&ours.states[l], &reference.states[l], sizeof(BiquadState)) != 0)
            return state.SkipWithError("the build's bits differ from the baseline's");
    for (auto _ : state) {
        kLanes[build](ours.s.data(), ours.st.data(), ours.d.data(), lanes, n);
        benchmark::ClobberMemory();
    }
    // Time divided by samples over all lanes: 4 lanes make 2048 per iteration, so 2.048 us per
    // iteration reads as 1 ns.
    state.counters["ns_per_lane_sample"] = benchmark::Counter(
        double(lanes) * n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BiquadLanes)->ArgsProduct({{4, 8}, {0, 1, 2}})->ArgNames({"lanes", "build"});

typedef void (*StretchFn)(float*, const float*, int32_t, double, double, int32_t, int32_t);
constexpr StretchFn kStretch[] = {&lh::simd::baseline::StretchHistoryRun, &lh::simd::avx2::StretchHistoryRun,
                                  &lh::simd::avx512::StretchHistoryRun};

void BM_StretchHistoryRun(benchmark::State& state) {
    // The build is the first argument here, but the second in BM_BiquadLanes.
    const int build = int(state.range(0));
    const bool stretch = state.range(1) != 0;
    if (!Runnable(build)) return state.SkipWithError("this machine cannot run the build");
    const int32_t from = stretch ? 19001 : 20000, to = stretch ? 20000 : 19001;
    std::vector<float> line(from);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (float& x : line) x = u(rng);
    // i * step * scale runs from 0 to from - 1 as i runs from 0 to to - 1. One output step is
    // 19000/19999, about 0.95 source values, when stretching, and 19999/19000, about 1.053, when
    // shrinking.
    const double scale = from - 1, step = 1.0 / (to - 1);
    // Both start zeroed, so the two end values, which lie outside the run from 1 up to to - 1,
    // compare equal.
    std::vector<float> ours(to), reference(to);
    kStretch[build](ours.data(), line.data(), 0, scale, step, 1, to - 1);
    kStretch[0](reference.data(), line.data(), 0, scale, step, 1, to - 1);
    if (std::memcmp(ours.data(), reference.data(), ours.size() * sizeof(float)) != 0)
        return state.SkipWithError("the build's bits differ from the baseline's");
    for (auto _ : state) {
        kStretch[build](ours.data(), line.data(), 0, scale, step, 1, to - 1);
        benchmark::ClobberMemory();
    }
    // The run makes to - 2 values, 19,998 when stretching, as both ends are left out.
    state.counters["ns_per_value"] =
        benchmark::Counter(double(to - 2), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StretchHistoryRun)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"build", "stretch"});

}  // namespace
