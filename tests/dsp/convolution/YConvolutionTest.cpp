#include "dsp/convolution/YConvolution.h"

#include "simd/kernels/KernelTable.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockHolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

std::vector<float> Noise(int32_t n, uint32_t seed, float scale = 1.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-scale, scale);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

// A response whose samples all differ, so that a misplaced partition shows.
std::vector<float> Response(int32_t n) {
    std::vector<float> r = Noise(n, 1234u + n);
    for (int32_t i = 0; i < n; ++i) r[i] *= std::exp(-3.0f * i / n);
    return r;
}

std::vector<double> Direct(const std::vector<float>& x, const std::vector<float>& h) {
    std::vector<double> y(x.size(), 0.0);
    for (size_t i = 0; i < x.size(); ++i) {
        const size_t kMax = std::min(h.size(), i + 1);
        double acc = 0;
        for (size_t k = 0; k < kMax; ++k) acc += static_cast<double>(h[k]) * x[i - k];
        y[i] = acc;
    }
    return y;
}

// Runs x through a plan in calls of `callSize` samples (in place when asked).
std::vector<float> Convolve(const std::vector<float>& h, const std::vector<float>& x, int32_t callSize, bool threaded,
                            bool inPlace = false) {
    YConvolution plan;
    plan.Threaded = threaded;
    plan.Initialize(h.data(), static_cast<int32_t>(h.size()));
    YConvolution::State state;
    plan.InitializeState(state);
    std::vector<float> y(x.size());
    if (inPlace) y = x;
    for (size_t at = 0; at < x.size(); at += callSize) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(callSize, x.size() - at));
        if (inPlace) {
            plan.Process(state, y.data() + at, y.data() + at, n);
        } else {
            plan.Process(state, x.data() + at, y.data() + at, n);
        }
    }
    plan.ClearState(state);
    return y;
}

struct LayoutCase {
    int32_t length;
    int32_t tiers;
    int32_t k0, k1, k2;
    int32_t d1, d2;
};

TEST(YConvolutionPlan, LayoutTable) {
    const LayoutCase cases[] = {
        {1, 0, 0, 0, 0, 0, 0},      {256, 0, 0, 0, 0, 0, 0},  {257, 1, 1, 0, 0, 0, 0},  {1535, 1, 10, 0, 0, 0, 0},
        {1536, 2, 6, 1, 0, 0, 0},   {1537, 2, 7, 1, 0, 1, 0}, {2047, 2, 6, 2, 0, 0, 0}, {2048, 2, 6, 2, 0, 0, 0},
        {6143, 2, 6, 10, 0, 0, 0},  {6144, 3, 6, 6, 1, 0, 0}, {6656, 3, 6, 7, 1, 0, 1}, {10000, 3, 9, 9, 2, 3, 3},
        {44100, 3, 7, 8, 19, 1, 2},
    };
    for (const LayoutCase& c : cases) {
        const std::vector<float> h = Response(c.length);
        YConvolution plan;
        plan.Initialize(h.data(), c.length);
        ASSERT_EQ(plan.TierCount(), c.tiers) << c.length;
        const int32_t k[] = {c.k0, c.k1, c.k2};
        for (int32_t t = 0; t < c.tiers; ++t) EXPECT_EQ(plan.PartitionCount(t), k[t]) << c.length << " tier " << t;
        if (c.tiers > 1) {
            EXPECT_EQ(plan.DelayBlocks(1), c.d1) << c.length;
        }
        if (c.tiers > 2) {
            EXPECT_EQ(plan.DelayBlocks(2), c.d2) << c.length;
        }
        EXPECT_EQ(plan.LargestPartition(), c.tiers ? YConvolution::PartitionSize(c.tiers - 1) : 0);
    }
}

TEST(YConvolutionPlan, HeadIsPaddedToSixteenTaps) {
    for (auto [length, head] : {std::pair{1, 16}, {100, 112}, {256, 256}, {5000, 256}}) {
        const std::vector<float> h = Response(length);
        YConvolution plan;
        plan.Initialize(h.data(), length);
        EXPECT_EQ(plan.HeadLength(), head) << length;
    }
}

TEST(YConvolutionPlan, EmptyPlanPassesAudioThrough) {
    const std::vector<float> x = Noise(300, 7);
    for (int32_t length : {0, -5}) {
        YConvolution plan;
        plan.Initialize(x.data(), length);
        YConvolution::State state;
        plan.InitializeState(state);
        std::vector<float> y(300);
        plan.Process(state, x.data(), y.data(), 300);
        EXPECT_EQ(y, x);
    }
    YConvolution never;
    YConvolution::State state;
    std::vector<float> y(300);
    never.Process(state, x.data(), y.data(), 300);
    EXPECT_EQ(y, x);
}

// Each allocation of a build fails in turn: the plan is then empty and
// passes audio through, whatever it held before; the build that finally
// goes through gives the whole response.
TEST(YConvolutionPlan, AFailedBuildLeavesAnEmptyPlanThatPassesAudioThrough) {
    const std::vector<float> before = Response(2000);
    const std::vector<float> h = Response(7000);
    const std::vector<float> x = Noise(512, 6);
    YConvolution plan;
    plan.Initialize(before.data(), 2000);
    const int64_t failures = lh::test::ForEachAllocationFailure([&](int64_t n) {
        lh::test::AllocationCounter counter;
        plan.Initialize(h.data(), 7000);
        // Fewer allocations than n: nothing failed, the build is checked below.
        if (counter.Count() < n) return;
        // The failure fires once: from here on allocating is safe.
        ASSERT_EQ(plan.TierCount(), 0) << "allocation " << n;
        EXPECT_EQ(plan.HeadLength(), 0) << n;
        EXPECT_EQ(plan.LargestPartition(), 0) << n;
        for (int32_t t = 0; t < YConvolution::kMaxTiers; ++t) EXPECT_EQ(plan.PartitionCount(t), 0) << n;
        YConvolution::State state;
        plan.InitializeState(state);
        std::vector<float> y(x.size());
        plan.Process(state, x.data(), y.data(), static_cast<int32_t>(x.size()));
        EXPECT_EQ(y, x) << n;
    });
    // A build allocates through malloc, which a sanitizer build cannot make
    // fail: there the loop checks the one build that goes through.
    if (lh::test::CountsMalloc()) {
        EXPECT_GT(failures, 0);
    }
    const std::vector<float> impulse = [] {
        std::vector<float> v(7000, 0.0f);
        v[0] = 1;
        return v;
    }();
    YConvolution::State state;
    plan.InitializeState(state);
    std::vector<float> y(7000);
    plan.Process(state, impulse.data(), y.data(), 7000);
    for (int32_t i = 0; i < 7000; ++i) ASSERT_NEAR(y[i], h[i], 2e-6) << i;
    plan.ClearState(state);
}

// An impulse gives back the response from the first output sample on, for
// every plan shape and every call size.
class ImpulseResponse : public testing::TestWithParam<std::tuple<int32_t, int32_t, bool>> {};

TEST_P(ImpulseResponse, ReproducesTheResponse) {
    const auto [length, callSize, threaded] = GetParam();
    const std::vector<float> h = Response(length);
    std::vector<float> x(length + 700, 0.0f);
    x[0] = 1.0f;
    const std::vector<float> y = Convolve(h, x, callSize, threaded);
    for (int32_t i = 0; i < length; ++i) ASSERT_NEAR(y[i], h[i], 2e-6) << "sample " << i;
    for (size_t i = length; i < y.size(); ++i) ASSERT_NEAR(y[i], 0.0f, 2e-6) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Plans, ImpulseResponse,
                         testing::Combine(testing::Values(1, 100, 256, 257, 1535, 1536, 1537, 2047, 6143, 6144, 6656,
                                                          10000, 44100),
                                          testing::Values(1, 127, 128, 129, 4096), testing::Bool()));

TEST(YConvolution, NoiseMatchesDirectConvolutionThreadedAndNot) {
    for (int32_t length : {300, 1537, 6656, 10000}) {
        const std::vector<float> h = Response(length);
        const std::vector<float> x = Noise(14000, 99);
        const std::vector<double> ref = Direct(x, h);
        for (int32_t callSize : {64, 77, 512}) {
            const std::vector<float> threaded = Convolve(h, x, callSize, true);
            const std::vector<float> plain = Convolve(h, x, callSize, false);
            for (size_t i = 0; i < x.size(); ++i) {
                ASSERT_NEAR(threaded[i], ref[i], 1e-4) << length << " call " << callSize << " at " << i;
                // The same arithmetic runs on whichever thread: results are identical.
                ASSERT_EQ(threaded[i], plain[i]) << length << " call " << callSize << " at " << i;
            }
        }
    }
}

// Every build of the spectrum product gives the direct convolution, and
// the same output on the audio thread as on the workers.
TEST(YConvolution, EveryKernelBuildMatchesDirectConvolution) {
    const std::vector<float> h = Response(10000);
    const std::vector<float> x = Noise(12000, 42);
    const std::vector<double> ref = Direct(x, h);
    for (int32_t level : {kCpuLevelSse2, kCpuLevelAvx2}) {
        if (ForceKernelLevelForTesting(level) != level) continue;  // a build this machine cannot run
        const std::vector<float> threaded = Convolve(h, x, 96, true);
        const std::vector<float> plain = Convolve(h, x, 96, false);
        for (size_t i = 0; i < x.size(); ++i) {
            ASSERT_NEAR(threaded[i], ref[i], 1e-4) << "level " << level << " at " << i;
            ASSERT_EQ(threaded[i], plain[i]) << "level " << level << " at " << i;
        }
    }
    ForceKernelLevelForTesting(-1);
}

TEST(YConvolution, InPlaceGivesTheSameOutput) {
    const std::vector<float> h = Response(7000);
    const std::vector<float> x = Noise(9000, 5);
    EXPECT_EQ(Convolve(h, x, 100, true, true), Convolve(h, x, 100, true, false));
}

TEST(YConvolution, ZeroSamplesChangeNothing) {
    const std::vector<float> h = Response(2000);
    const std::vector<float> x = Noise(3000, 8);
    YConvolution plan;
    plan.Initialize(h.data(), 2000);
    YConvolution::State a, b;
    plan.InitializeState(a);
    plan.InitializeState(b);
    std::vector<float> ya(3000), yb(3000);
    for (int32_t at = 0; at < 3000; at += 100) {
        plan.Process(a, x.data() + at, ya.data() + at, 100);
        plan.Process(b, x.data() + at, yb.data() + at, 0);
        plan.Process(b, x.data() + at, yb.data() + at, 100);
    }
    EXPECT_EQ(ya, yb);
    plan.ClearState(a);
    plan.ClearState(b);
}

TEST(YConvolution, ReinitialisingAStateRestartsFromSilence) {
    const std::vector<float> h = Response(20000);
    const std::vector<float> x = Noise(30000, 3);
    YConvolution plan;
    plan.Initialize(h.data(), 20000);
    YConvolution::State state;
    plan.InitializeState(state);
    std::vector<float> y(30000);
    // Stop while workers may be busy with the worker tier.
    plan.Process(state, x.data(), y.data(), 30000);
    plan.InitializeState(state);
    std::vector<float> impulse(21000, 0.0f), out(21000);
    impulse[0] = 1;
    plan.Process(state, impulse.data(), out.data(), 21000);
    for (int32_t i = 0; i < 20000; ++i) ASSERT_NEAR(out[i], h[i], 2e-6) << i;
    plan.ClearState(state);
}

TEST(YConvolution, SteadyProcessingAllocatesNothing) {
    const std::vector<float> h = Response(96000);
    const std::vector<float> x = Noise(48000, 4);
    YConvolution plan;
    plan.Initialize(h.data(), 96000);
    YConvolution::State state;
    plan.InitializeState(state);
    std::vector<float> y(48000);
    for (int32_t callSize : {64, 333, 2048}) {
        lh::test::AllocationCounter counter;
        for (int32_t at = 0; at + callSize <= 48000; at += callSize)
            plan.Process(state, x.data() + at, y.data() + at, callSize);
        EXPECT_EQ(counter.Count(), 0) << callSize;
    }
    plan.ClearState(state);
}

TEST(YConvolution, NonFiniteInputPassesOnceTheResponseHasGoneBy) {
    // Nothing is fed back, so a bad sample leaves with the response length
    // (plus the longest partition) behind it.
    const std::vector<float> h = Response(7000);
    std::vector<float> x = Noise(20000, 9);
    x[5] = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> y = Convolve(h, x, 256, true);
    for (int32_t i = 7000 + 4 * 2048; i < 20000; ++i) ASSERT_TRUE(std::isfinite(y[i])) << i;
}

// The audio thread hands the worker tier over without the pool's lock: the
// block in which it falls due ends while a worker holds the lock, allocates
// nothing, and the output keeps the bits of the plan run on one thread.
TEST(YConvolution, ABlockHandsItsWorkerTierOverWhileThePoolsLockIsHeld) {
    const std::vector<float> h = Response(20000);
    constexpr int32_t kCall = 128;
    constexpr int32_t kLength = 240 * kCall;
    const std::vector<float> x = Noise(kLength, 11);
    const std::vector<float> plain = Convolve(h, x, kCall, false);
    YConvolution plan;
    plan.Initialize(h.data(), 20000);
    ASSERT_EQ(plan.TierCount(), 3);
    YConvolution::State state;
    plan.InitializeState(state);
    const YTask& worker = *state.tiers[YConvolution::kFirstWorkerTier];
    std::vector<float> y(x.size());
    int32_t at = 0;
    {
        lh::test::PoolLockHolder holder;
        lh::test::AllocationCounter counter;
        while (worker.GetState() == YTask::kIdle && at < kLength) {
            plan.Process(state, x.data() + at, y.data() + at, kCall);
            at += kCall;
        }
        const int64_t allocations = counter.Count();
        ASSERT_EQ(worker.GetState(), YTask::kQueued) << "the worker tier fell due";
        EXPECT_FALSE(holder.Released()) << "a block waited for the pool's lock";
        EXPECT_EQ(allocations, 0);
    }
    for (; at < kLength; at += kCall) plan.Process(state, x.data() + at, y.data() + at, kCall);
    plan.ClearState(state);
    EXPECT_EQ(y, plain);
}

TEST(YConvolution, OverlongResponsesAreCut) {
    // Only the length is looked at before the cap; the plan covers the cap.
    std::vector<float> h(YConvolution::kMaxResponseLength + 1000, 0.0f);
    h[0] = 1;
    YConvolution plan;
    plan.Initialize(h.data(), static_cast<int32_t>(h.size()));
    int64_t covered = 256;
    for (int32_t l = 0; l < plan.TierCount(); ++l)
        covered += int64_t{plan.PartitionCount(l)} * YConvolution::PartitionSize(l);
    EXPECT_GE(covered, YConvolution::kMaxResponseLength);
    EXPECT_LT(covered, YConvolution::kMaxResponseLength + 3 * 2048);
}

// Two plans, the old response's and the new one's, and their states: the
// old one running, the new one to take it over.
struct CarryRig {
    CarryRig(const std::vector<float>& a, const std::vector<float>& b, int32_t length, bool threaded = true) {
        from.Threaded = to.Threaded = threaded;
        from.Initialize(a.data(), length);
        to.Initialize(b.data(), length);
        from.InitializeState(running);
        to.InitializeState(carried);
    }
    YConvolution from, to;
    YConvolution::State running, carried;
};

}  // namespace

// A state carried from one plan to another of the same layout holds what
// the other plan would hold had it run all along: after the carry its
// output is the other response's through the whole input, to the bit,
// with neither a restart from silence nor the two responses mixed in a
// partition. One, two and three tiers, blocks of several sizes, carried at
// several moments, threaded and not, to another response and to the same.
TEST(YConvolution, AStateCarriedToAnotherResponseGoesOnAsThatResponseWould) {
    for (const int32_t length : {1000, 6000, 40000}) {
        const std::vector<float> a = Response(length);
        const std::vector<float> x = Noise(length + 20000, 21);
        for (const bool threaded : {true, false}) {
            for (const bool same : {false, true}) {
                const std::vector<float> b = same ? a : Noise(length, 777u);
                for (const int32_t callSize : {32, 100, 512}) {
                    for (const int32_t moment : {3000, 7777, 12800}) {
                        CarryRig rig(a, b, length, threaded);
                        YConvolution &from = rig.from, &to = rig.to;
                        YConvolution::State &running = rig.running, &carried = rig.carried;
                        const std::vector<float> standing = Convolve(b, x, callSize, threaded);
                        std::vector<float> y(x.size());
                        YConvolution::State* state = &running;
                        YConvolution* plan = &from;
                        const int32_t carryAt = moment / callSize * callSize;
                        for (int32_t i = 0; i < int32_t(x.size()); i += callSize) {
                            if (i == carryAt) {
                                lh::test::AllocationCounter counter;
                                ASSERT_TRUE(to.CopyState(carried, from, running));
                                EXPECT_EQ(counter.Count(), 0);
                                state = &carried;
                                plan = &to;
                            }
                            const int32_t m = std::min<int32_t>(callSize, int32_t(x.size()) - i);
                            plan->Process(*state, x.data() + i, y.data() + i, m);
                        }
                        for (size_t i = size_t(carryAt); i < x.size(); ++i)
                            ASSERT_EQ(y[i], standing[i])
                                << "length " << length << (threaded ? ", threaded" : "") << (same ? ", same" : "")
                                << ", calls of " << callSize << ", carried at " << carryAt << ", sample " << i;
                        from.ClearState(running);
                        to.ClearState(carried);
                    }
                }
            }
        }
    }
}

namespace {

// Runs x through `plan` from `at` to `end` in calls of callSize samples.
void ProcessSpan(YConvolution& plan, YConvolution::State& state, const std::vector<float>& x, std::vector<float>& y,
                 int32_t at, int32_t end, int32_t callSize) {
    for (int32_t i = at; i < end; i += callSize) {
        const int32_t m = std::min(callSize, end - i);
        plan.Process(state, x.data() + i, y.data() + i, m);
    }
}

}  // namespace

// The state carried from runs on beside the carried one, as a cross-fade
// runs both, the old one first: in long blocks it crosses two of its tier-2
// boundaries before the carried one reaches its first, while the carried
// one's worker may still be copying its spectra. Each keeps its own
// response's output, to the bit, and the carry allocates nothing.
TEST(YConvolution, AStateCarriedFromRunsOnBesideTheCarriedOne) {
    constexpr int32_t kLength = 40000;
    const std::vector<float> a = Response(kLength), b = Noise(kLength, 778u);
    const std::vector<float> x = Noise(kLength + 16000, 23);
    const int32_t total = int32_t(x.size());
    for (const int32_t callSize : {64, 3000, 4500}) {
        const std::vector<float> standingA = Convolve(a, x, callSize, true);
        const std::vector<float> standingB = Convolve(b, x, callSize, true);
        for (const int32_t moment : {4000, 6100, 8190}) {
            SCOPED_TRACE("calls of " + std::to_string(callSize) + ", carried at " + std::to_string(moment));
            CarryRig rig(a, b, kLength);
            YConvolution &from = rig.from, &to = rig.to;
            YConvolution::State &running = rig.running, &carried = rig.carried;
            ASSERT_EQ(from.TierCount(), 3);
            std::vector<float> old(x.size()), fresh(x.size());
            const int32_t carryAt = moment / callSize * callSize;
            ProcessSpan(from, running, x, old, 0, carryAt, callSize);
            {
                lh::test::AllocationCounter counter;
                ASSERT_TRUE(to.CopyState(carried, from, running));
                EXPECT_EQ(counter.Count(), 0);
            }
            for (int32_t i = carryAt; i < total; i += callSize) {
                ProcessSpan(from, running, x, old, i, std::min(total, i + callSize), callSize);
                ProcessSpan(to, carried, x, fresh, i, std::min(total, i + callSize), callSize);
            }
            to.ClearState(carried);
            from.ClearState(running);
            for (int32_t i = 0; i < total; ++i) ASSERT_EQ(old[i], standingA[i]) << "the old state, sample " << i;
            for (int32_t i = carryAt; i < total; ++i) ASSERT_EQ(fresh[i], standingB[i]) << "carried, sample " << i;
        }
    }
}

// A carry taken while the old state's tier-2 run is still queued (no
// worker can take it: one holds the pool's lock) waits for nothing, nor do
// the carried state's blocks before its next tier-2 boundary: the copy of
// the spectra is queued once that run has ended. The output is the new
// response's to the bit, and none of those blocks allocates.
TEST(YConvolution, ACarryWaitsForNoRunOfTheOldState) {
    constexpr int32_t kLength = 20000, kCall = 64;
    const std::vector<float> a = Response(kLength), b = Noise(kLength, 779u);
    const std::vector<float> x = Noise(3 * kLength, 29);
    const int32_t total = int32_t(x.size());
    const std::vector<float> standing = Convolve(b, x, kCall, true);
    CarryRig rig(a, b, kLength);
    YConvolution &from = rig.from, &to = rig.to;
    YConvolution::State &running = rig.running, &carried = rig.carried;
    ASSERT_EQ(from.TierCount(), 3);
    const YTask& oldWorker = *running.tiers[YConvolution::kFirstWorkerTier];
    std::vector<float> y(x.size());
    int32_t at = 5000 / kCall * kCall;
    ProcessSpan(from, running, x, y, 0, at, kCall);
    // A run queued by those blocks may still be under way on a slow worker
    // (a sanitizer's): the one to hold back is the next.
    while (oldWorker.GetState() != YTask::kIdle) {
        std::this_thread::yield();
    }
    {
        lh::test::PoolLockHolder holder;
        while (oldWorker.GetState() == YTask::kIdle && at < total) {
            from.Process(running, x.data() + at, y.data() + at, kCall);
            at += kCall;
        }
        ASSERT_EQ(oldWorker.GetState(), YTask::kQueued) << "the old state's run fell due";
        lh::test::AllocationCounter counter;
        ASSERT_TRUE(to.CopyState(carried, from, running));
        // Well short of the carried state's next tier-2 boundary.
        ProcessSpan(to, carried, x, y, at, at + 1024, kCall);
        const int64_t allocations = counter.Count();
        EXPECT_FALSE(holder.Released()) << "the carry waited for the old state's run";
        EXPECT_EQ(allocations, 0);
    }
    const int32_t carryAt = at;
    ProcessSpan(to, carried, x, y, at + 1024, total, kCall);
    to.ClearState(carried);
    from.ClearState(running);
    for (int32_t i = carryAt; i < total; ++i) ASSERT_EQ(y[i], standing[i]) << "sample " << i;
}

namespace {

// Every worker of the shared pool kept busy until Release (or the tests'
// patience): a job queued meanwhile stays queued, while the pool's lock
// stays free for a set-up thread to take it back.
class WorkersHeld {
public:
    WorkersHeld() {
        YThreadPool& pool = GetSharedThreadPool();
        pool.Start(-1);
        for (int32_t i = 0; i < pool.WorkerCount(); ++i) {
            holds_.push_back(std::make_unique<Hold>(*this));
            pool.Add(holds_.back().get(), YTaskQueue::kLevelCount - 1);
        }
        EXPECT_TRUE(lh::test::WaitUntil([&] { return inside_.load() == int32_t(holds_.size()); }));
    }
    WorkersHeld(const WorkersHeld&) = delete;
    WorkersHeld& operator=(const WorkersHeld&) = delete;
    ~WorkersHeld() {
        Release();
        for (const auto& hold : holds_) hold->Wait();
    }
    void Release() { release_ = true; }
    // Whether a hold ran out of patience: something waited for a job.
    bool TimedOut() const { return timedOut_; }

private:
    struct Hold : YTask {
        explicit Hold(WorkersHeld& owner) : owner_(owner) {}
        void Run(YTaskQueue*, YWorkerThread*) override {
            ++owner_.inside_;
            if (!lh::test::WaitUntil([this] { return owner_.release_.load(); })) owner_.timedOut_ = true;
        }
        WorkersHeld& owner_;
    };
    std::vector<std::unique_ptr<Hold>> holds_;
    std::atomic<int32_t> inside_{0};
    std::atomic<bool> release_{false};
    std::atomic<bool> timedOut_{false};
};

int32_t LeadReaders(const YConvolution::TierTask& tier) { return tier.leadReaders[0] + tier.leadReaders[1]; }

void WaitForWorkerTier(const YConvolution::State& state) {
    const YTask& worker = *state.tiers[YConvolution::kFirstWorkerTier];
    while (worker.GetState() != YTask::kIdle) std::this_thread::yield();
}

}  // namespace

// A take-over led ahead (LeadCarry at every block before it, as a swap
// fixed some blocks ahead would) copies in the runs a worker made for it,
// where they still fit: led in the same block, led earlier in the old
// state's tier-2 partition, or led before that state's boundary, which
// drops the lead so that the next block leads anew. One whose lead is
// still at work makes them itself. Either way the carried state goes on as
// the new response would, to the bit, and the old one as its own beside
// it; neither the leads nor the take-over allocate.
TEST(YConvolution, ATakeOverLedAheadCopiesWhatAWorkerMadeForIt) {
    constexpr int32_t kLength = 40000, kCall = 64, kWorkerPartition = 2048;
    const std::vector<float> a = Response(kLength), b = Noise(kLength, 780u);
    const std::vector<float> x = Noise(kLength + 24000, 31);
    const int32_t total = int32_t(x.size());
    // Late enough that every input spectrum a take-over reads has been
    // written: the oldest ones count too.
    const int32_t kLive = 21 * kWorkerPartition;
    const std::vector<float> standingA = Convolve(a, x, kCall, true);
    const std::vector<float> standingB = Convolve(b, x, kCall, true);
    struct Case {
        const char* name;
        int32_t carryAt;
        int32_t ahead;  // samples led before the take-over
        bool ready;     // the lead's job waited for before the take-over
        bool once;      // led only at the first of those blocks
    };
    const Case cases[] = {
        {"led in the take-over's block", kLive + 640, 0, true, false},
        {"led earlier in the partition", kLive + 1920, 1600, true, false},
        {"led before the old state's boundary", kLive + kWorkerPartition + 256, 1024, true, false},
        {"led once, before the old state's boundary", kLive + kWorkerPartition + 256, 1024, true, true},
        {"the lead still at work", kLive + 1024, 0, false, false},
        {"the old state's boundary passing its lead at work", kLive + kWorkerPartition + 256, 512, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarryRig rig(a, b, kLength);
        ASSERT_EQ(rig.from.TierCount(), 3);
        ASSERT_GT(kLive, (rig.from.PartitionCount(2) + YConvolution::kCarriedRuns + 1) * kWorkerPartition);
        YConvolution::TierTask& lead = *rig.carried.tiers[YConvolution::kFirstWorkerTier];
        const YConvolution::TierTask& read = *rig.running.tiers[YConvolution::kFirstWorkerTier];
        std::vector<float> old(x.size()), fresh(x.size());
        ProcessSpan(rig.from, rig.running, x, old, 0, c.carryAt - c.ahead, kCall);
        std::optional<WorkersHeld> held;
        if (!c.ready) {
            WaitForWorkerTier(rig.running);
            held.emplace();
        }
        {
            lh::test::AllocationCounter counter;
            for (int32_t i = c.carryAt - c.ahead; i < c.carryAt; i += kCall) {
                if (i == c.carryAt - c.ahead || !c.once) rig.to.LeadCarry(rig.carried, rig.from, rig.running);
                ProcessSpan(rig.from, rig.running, x, old, i, i + kCall, kCall);
            }
            if (!c.once) {
                // A lead made stale by the boundary leads anew once its job
                // has ended: here, on a worker taken to be quick.
                if (c.ready) lead.lead.Wait();
                rig.to.LeadCarry(rig.carried, rig.from, rig.running);
            }
            EXPECT_EQ(counter.Count(), 0) << "a lead allocated";
        }
        ASSERT_EQ(lead.lead.source, &read) << "nothing led";
        // Made for where the old state stands now, unless led only once
        // before its boundary: then the take-over makes the runs itself.
        if (c.once)
            ASSERT_NE(lead.lead.serial, read.serial) << "the boundary kept the serial";
        else
            ASSERT_EQ(lead.lead.serial, read.serial) << "led for a boundary gone by";
        if (c.ready) lead.lead.Wait();
        const bool wasReady = lead.lead.GetState() == YTask::kIdle;
        {
            lh::test::AllocationCounter counter;
            ASSERT_TRUE(rig.to.CopyState(rig.carried, rig.from, rig.running));
            EXPECT_EQ(counter.Count(), 0) << "the take-over allocated";
        }
        if (!c.ready) {
            ASSERT_FALSE(wasReady);
            EXPECT_EQ(LeadReaders(read), 1) << "a lead at work was let go";
            EXPECT_GT(rig.to.CarryPending(rig.carried, false), 0) << "the lead at work does not count";
            // Short of either state's next tier-2 boundary: nothing waits.
            ProcessSpan(rig.to, rig.carried, x, fresh, c.carryAt, c.carryAt + 512, kCall);
            ProcessSpan(rig.from, rig.running, x, old, c.carryAt, c.carryAt + 512, kCall);
            EXPECT_FALSE(held->TimedOut()) << "a block waited for the lead's job";
            held.reset();
            EXPECT_TRUE(lh::test::WaitUntil([&] { return rig.to.CarryPending(rig.carried, false) == 0; }));
            EXPECT_EQ(LeadReaders(read), 0);
        }
        const int32_t from = c.ready ? c.carryAt : c.carryAt + 512;
        for (int32_t i = from; i < total; i += kCall) {
            ProcessSpan(rig.from, rig.running, x, old, i, std::min(total, i + kCall), kCall);
            ProcessSpan(rig.to, rig.carried, x, fresh, i, std::min(total, i + kCall), kCall);
        }
        rig.to.ClearState(rig.carried);
        rig.from.ClearState(rig.running);
        for (int32_t i = 0; i < total; ++i) ASSERT_EQ(old[i], standingA[i]) << "the old state, sample " << i;
        for (int32_t i = c.carryAt; i < total; ++i) ASSERT_EQ(fresh[i], standingB[i]) << "carried, sample " << i;
    }
}

// Stopping, on the set-up thread, a state whose spectra a queued job still
// copies (no worker free to take it) makes that copy there, on the
// stopping thread, instead of waiting behind the workers' other work; and
// stopping either end of a lead lets the other end go on unlinked.
TEST(YConvolution, StoppingAStateEndsTheJobsThatReadItOnTheStoppingThread) {
    constexpr int32_t kLength = 20000, kCall = 64;
    const std::vector<float> a = Response(kLength), b = Noise(kLength, 781u);
    const std::vector<float> x = Noise(2 * kLength, 37);
    const int32_t total = int32_t(x.size()), carryAt = 5000 / kCall * kCall;
    const std::vector<float> standingA = Convolve(a, x, kCall, true);
    const std::vector<float> standingB = Convolve(b, x, kCall, true);
    constexpr int32_t t = YConvolution::kFirstWorkerTier;
    // With its own run still queued, that run is the carry's to copy (the
    // input spectrum it transforms in place): withdrawn unmade, the carried
    // state would ring the untransformed input.
    for (const bool ownRunQueued : {false, true}) {
        SCOPED_TRACE(ownRunQueued ? "the carried-from state stopped with its own run still queued"
                                  : "the carried-from state stopped with the carry's copy queued");
        CarryRig rig(a, b, kLength);
        std::vector<float> y(x.size());
        ProcessSpan(rig.from, rig.running, x, y, 0, carryAt, kCall);
        WaitForWorkerTier(rig.running);
        const YTask& oldWorker = *rig.running.tiers[t];
        int32_t at = carryAt;
        std::atomic<bool> stopped{false};
        {
            WorkersHeld held;
            while (ownRunQueued && oldWorker.GetState() == YTask::kIdle && at < total) {
                rig.from.Process(rig.running, x.data() + at, y.data() + at, kCall);
                at += kCall;
            }
            if (ownRunQueued) {
                ASSERT_EQ(oldWorker.GetState(), YTask::kQueued) << "the old state's run fell due";
            }
            ASSERT_TRUE(rig.to.CopyState(rig.carried, rig.from, rig.running));
            if (!ownRunQueued) {
                ASSERT_EQ(rig.carried.tiers[t]->carry, YConvolution::TierTask::kCarryQueued);
            }
            std::thread stopper([&] {
                rig.from.ClearState(rig.running);
                stopped = true;
            });
            EXPECT_TRUE(lh::test::WaitUntil([&] { return stopped.load(); })) << "the stop waited for a worker";
            held.Release();
            stopper.join();
        }
        EXPECT_EQ(rig.carried.tiers[t]->carry, YConvolution::TierTask::kCarryNone);
        ProcessSpan(rig.to, rig.carried, x, y, at, total, kCall);
        rig.to.ClearState(rig.carried);
        for (int32_t i = at; i < total; ++i) ASSERT_EQ(y[i], standingB[i]) << "sample " << i;
    }
    for (const bool stopLed : {true, false}) {
        SCOPED_TRACE(stopLed ? "the led state stopped" : "the state read stopped");
        CarryRig rig(a, b, kLength);
        std::vector<float> old(x.size()), fresh(x.size());
        ProcessSpan(rig.from, rig.running, x, old, 0, carryAt, kCall);
        {
            WorkersHeld held;
            rig.to.LeadCarry(rig.carried, rig.from, rig.running);
            ASSERT_EQ(rig.carried.tiers[t]->lead.GetState(), YTask::kQueued);
            if (stopLed) {
                rig.to.ClearState(rig.carried);
            } else {
                // The lead's job reads the state to the end of its run.
                std::thread stopper([&] { rig.from.ClearState(rig.running); });
                held.Release();
                stopper.join();
            }
        }
        if (stopLed) {
            // Its tier-2 boundaries wait for no lead gone with its state.
            ASSERT_EQ(LeadReaders(*rig.running.tiers[t]), 0) << "a withdrawn lead still reads";
            ProcessSpan(rig.from, rig.running, x, old, carryAt, total, kCall);
            rig.from.ClearState(rig.running);
            for (int32_t i = 0; i < total; ++i) ASSERT_EQ(old[i], standingA[i]) << "sample " << i;
        } else {
            EXPECT_FALSE(rig.carried.tiers[t]->lead.reading.load()) << "the lead would read a state gone";
            rig.to.ClearState(rig.carried);
        }
    }
}
