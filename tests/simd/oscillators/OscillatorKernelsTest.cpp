// The oscillator table reads and accumulator ramps, in every build this
// machine runs (forced levels), against a double-precision reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "tests/simd/SimdTestSupport.h"
#include "tests/simd/oscillators/WavetableTestSupport.h"
#include "tests/support/AllocationCounter.h"

namespace {

using simdtest::ForEachLevel;
using simdtest::Level;

// Phases enter the 32-bit accumulator scaled by 4294967295 and cut to whole steps, and leave it
// through this factor. 0.25 becomes 1073741823 (from 1073741823.75), so a worked value can sit a
// step or more below the round number.
constexpr double kToPhase = 2.3283064370807974e-10;  // the double nearest 1 / (2^32 - 1)
// Counts 1 and 3 fill no vector of 4, 7 leaves a tail of 3 at that width, 13 one of 5 at width 8,
// and 29 one of 13 at width 16. 257 and 300 run many full groups and still leave a tail in a
// 16-wide build (1 and 12).
constexpr int kCounts[] = {0, 1, 3, 7, 13, 21, 29, 257, 300};

using osctest::CubicAt;
using osctest::LinearAt;
using osctest::Table;

// The table values are below 1 in magnitude; the cubic's terms reach about 8.
constexpr double kLinearTolerance = 4e-7;
constexpr double kCubicTolerance = 4e-6;

// Phases of the contract (0 up to sync's 16) with the edges that matter.
std::vector<float> Phases(int n, uint32_t seed) {
    std::vector<float> p = simdtest::Noise<float>(n, seed, 0.0, 16.0);
    // 0.99999994f is the largest float below 1 and lands at entry 8191.9995, while 8191 / 8192
    // hits the last entry exactly. 1.0 and 1.25 must wrap to entries 0 and 2048.
    const float edges[] = {0.0f, 1.0f, 0.99999994f, 1.25f, 8191.0f / 8192, 0.5f, 15.999999f};
    // The stride of 5 shares no factor with 4, 8 or 16, so the edges move through the lane
    // positions instead of always meeting the same one. All seven are present once n exceeds 30.
    for (int i = 0; i < n; i += 5) p[i] = edges[(i / 5) % 7];
    return p;
}

TEST(OscillatorKernels, EachLevelBindsItsBuildAndTheFirstCallGivesWhatLaterCallsGive) {
    const Table table(true);
    const std::vector<float> phases = Phases(37, 3);
    ForEachLevel([&](const Level& level) {
        // The build index is 0 for the baseline, 1 for AVX2 and 2 for AVX-512 and above. The
        // middle case asks for AVX2 exactly.
        const int expected = level.level >= kCpuLevelAvx512 ? 2 : level.level == kCpuLevelAvx2 ? 1 : 0;
        std::vector<float> first(37), later(37);
        // This first call at the new level goes through the binding, and the second goes straight
        // to the bound build. The exact comparison shows that both ran the same arithmetic.
        ReadWavetableCubic(table.handle(), first.data(), phases.data(), 37);
        ReadWavetableCubic(table.handle(), later.data(), phases.data(), 37);
        EXPECT_EQ(first, later);
        const double r1 = RenderWavetableLinear(table.handle(), first.data(), 0.1, 0.013, 37);
        const double r2 = RenderWavetableLinear(table.handle(), later.data(), 0.1, 0.013, 37);
        EXPECT_EQ(r1, r2);
        EXPECT_EQ(first, later);
        // These calls are made for their binding alone. Each of the five kernels has to run once
        // at this level before the slots 0 to 4 are asked which build they hold.
        FillPhaseRamp(first.data(), 0, 0.1, 3);
        ReadWavetableLinear(table.handle(), first.data(), phases.data(), 3);
        RenderWavetableCubic(table.handle(), first.data(), 0, 0.1, 3);
        for (int slot = 0; slot <= 4; ++slot) EXPECT_EQ(BoundKernelBuildOfSlot(slot), expected) << slot;
    });
    // Below AVX2 every slot takes the baseline.
    for (int32_t level : {0, 7}) {
        // Only FillPhaseRamp runs here, so only its slot, 2, is asked for.
        ForceKernelLevelForTesting(level);
        float y[4];
        FillPhaseRamp(y, 0, 0.25, 4);
        EXPECT_EQ(BoundKernelBuildOfSlot(2), 0) << level;
    }
    // The forced level outlasts the loop, so it is given up here before other tests run.
    ForceKernelLevelForTesting(-1);
}

// The accumulator's conversion and ramp, as worked numbers.
TEST(OscillatorKernels, RampsFollowTheAccumulator) {
    // The length of the phase list is also the count passed to the kernel, and fillResult is the
    // phase the ramp returns for the item after the last.
    struct Case {
        double start, increment;
        std::vector<float> phases;
        double fillResult;
    };
    // The rows cover a wrap past 1 (0.75 + 0.5 gives 0.25), a negative increment, a negative start
    // (-0.25 is 0.75), whole increments that leave the phase in place, and 1.25, which steps as
    // 0.25 does.
    const Case cases[] = {
        {0, 0.25, {0, 0.25f, 0.5f, 0.75f}, 1.0},  // the last accumulator 4294967292 rounds to 2^32 in float
        {0.75, 0.5, {0.75f, 0.25f, 0.75f, 0.25f}, 0.75},
        {0.5, -0.25, {0.5f, 0.25f, 0, 0.75f}, 0.5},
        {-0.25, 0, {0.75f, 0.75f}, 0.75},
        {0.3, 1.0, {0.3f, 0.3f, 0.3f}, 0.3f},
        {0.3, 2.0, {0.3f, 0.3f}, 0.3f},
        {0, 1.25, {0, 0.25f, 0.5f}, 0.75},
    };
    ForEachLevel([&](const Level&) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "start " << c.start << " increment " << c.increment);
            const int n = int(c.phases.size());
            simdtest::Guarded<float> out(n);
            const double next = FillPhaseRamp(out.data(), c.start, c.increment, n);
            // The tolerance takes in the float rounding near 1 and the few accumulator steps of
            // about 2.3e-10 lost when start and increment are cut to integers.
            for (int i = 0; i < n; ++i) EXPECT_NEAR(out[i], c.phases[i], 1e-7) << i;
            EXPECT_NEAR(next, c.fillResult, 1e-7);
            EXPECT_EQ(next, double(float(next))) << "the ramp's result is single precision";
            EXPECT_TRUE(out.CanariesIntact());
        }
        // A long ramp: every build's groups give the tail's rule.
        for (int n : kCounts) {
            simdtest::Guarded<float> out(n);
            // The start becomes 429496729 and the increment 52828097. The unsigned sum first
            // passes 2^32 at item 74, so only the counts 257 and 300 test the wrap.
            const uint32_t s = uint32_t(0.1 * 4294967295.0), d = uint32_t(0.0123 * 4294967295.0);
            FillPhaseRamp(out.data(), 0.1, 0.0123, n);
            // The comparison is exact: each item comes from s + i d modulo 2^32, so a build that
            // added up float phases from group to group would drift away from it.
            for (int i = 0; i < n; ++i) ASSERT_EQ(out[i], float(double(uint32_t(s + uint32_t(i) * d)) * kToPhase)) << i;
            EXPECT_TRUE(out.CanariesIntact());
        }
    });
}

TEST(OscillatorKernels, AccumulatorEdgesAsWorkedNumbers) {
    const Table table(true);
    ForEachLevel([&](const Level&) {
        // 1/8192 is 524287 steps, one short of 2^19: item i reads between i - 1
        // and i with weight 1 - i 2^-19.
        float y[4];
        FillPhaseRamp(y, 0, 1.0 / 8192, 2);
        EXPECT_EQ(y[1], float(524287 * kToPhase));
        float r[9];
        RenderWavetableLinear(table.handle(), r, 0, 1.0 / 8192, 9);
        // The loop starts at 1 because item 0 has no entry before it. Item i's accumulator is i
        // (2^19 - 1) = (i - 1) 2^19 + (2^19 - i), whose upper part is the entry and lower part the
        // weight.
        for (int i = 1; i < 9; ++i) {
            const double w = 1 - i * 0x1p-19;
            EXPECT_NEAR(r[i], table[i - 1] + w * (table[i] - table[i - 1]), 4e-7) << i;
        }
        // 0.5 is 2^31 - 1, a hair short of entry 4096.
        EXPECT_EQ(RenderWavetableLinear(table.handle(), r, 0.5, 0, 0), 2147483647 * kToPhase);
        // A count of zero or below still returns the phase of the start, here 0.5 cut to
        // 2147483647 steps.
        EXPECT_EQ(RenderWavetableCubic(table.handle(), r, 0.5, 0, -3), 2147483647 * kToPhase);
        // The ramp fill converts in single precision: 2147483647 rounds to 2^31 as a float, so it
        // returns exactly 0.5 where the two renders return a little less.
        EXPECT_EQ(FillPhaseRamp(r, 0.5, 0, 0), double(float(2147483647.0) * 0x1p-32f));
        RenderWavetableLinear(table.handle(), r, 0.5, 0, 1);
        // 2147483647 is 4095 * 2^19 + 524287, so the read lies between entries 4095 and 4096 with
        // a weight one step short of 1.
        EXPECT_NEAR(r[0], table[4095] + (524287.0 / 524288) * (table[4096] - table[4095]), 4e-7);
        const double next = RenderWavetableLinear(table.handle(), r, 0, 0.25, 4);
        // Four steps of 1073741823 make 4294967292. The render keeps this in double, just below 1,
        // where FillPhaseRamp rounds the same accumulator up to 1.0.
        EXPECT_EQ(next, 4294967292 * kToPhase);
        EXPECT_NEAR(next, 0.9999999993, 1e-10);
    });
}

// Outputs against the double reference, and which items take the scalar
// tail: with held edges the tail's guards differ from the lanes' wrapped taps.
TEST(OscillatorKernels, BufferReadsMatchTheReferenceAndSplitLanesFromTail) {
    const Table cyclic(true), held(false);
    ForEachLevel([&](const Level&) {
        for (int n : kCounts) {
            SCOPED_TRACE(n);
            const std::vector<float> phases = Phases(n, 11 + n);
            simdtest::Guarded<float> lin(n), cub(n), inPlace(phases);
            ReadWavetableLinear(cyclic.handle(), lin.data(), phases.data(), n);
            ReadWavetableCubic(cyclic.handle(), cub.data(), phases.data(), n);
            // Output and input are one buffer here, so a build must load a group's phases before
            // it stores that group's results.
            ReadWavetableCubic(cyclic.handle(), inPlace.data(), inPlace.data(), n);
            for (int i = 0; i < n; ++i) {
                const double x = double(phases[i]) * kWavetableSize;
                EXPECT_NEAR(lin[i], LinearAt(cyclic, x), kLinearTolerance) << i << " phase " << phases[i];
                EXPECT_NEAR(cub[i], CubicAt(cyclic, x), kCubicTolerance) << i << " phase " << phases[i];
            }
            EXPECT_EQ(inPlace.values(), cub.values()) << "in place reads as out of place";
            EXPECT_TRUE(lin.CanariesIntact() && cub.CanariesIntact() && inPlace.CanariesIntact());

            // Last interval with held edges: lanes wrap towards entry 0, the
            // tail reads the guard (the held last entry).
            const std::vector<float> last(n, 0.99999994f);
            std::vector<float> out(n);
            ReadWavetableLinear(held.handle(), out.data(), last.data(), n);
            // The buffer reads leave only n % 4 items to the tail in every build, however wide: of
            // 29 items, 0 to 27 go through lanes and 28 alone is scalar.
            const int tailFrom = n - n % 4;
            const double x = double(0.99999994f) * kWavetableSize, f = x - 8191;
            for (int i = 0; i < n; ++i) {
                // With f about 0.9995 a lane's result is almost entry 0 and the tail's is entry
                // 8191 itself, so an item handled on the wrong side of the split shows up.
                const double expected = i >= tailFrom ? held[8191] : held[8191] + f * (held[0] - held[8191]);
                ASSERT_NEAR(out[i], expected, kLinearTolerance) << i;
            }
        }
    });
}

TEST(OscillatorKernels, EdgePhasesInLanesAndTail) {
    const Table table(true);
    ForEachLevel([&](const Level&) {
        // Count 21 puts items 0-19 in lanes and 20 in the tail.
        for (int at : {0, 7, 20}) {
            // The other items hold an ordinary phase, so the edge stands alone in its vector or in
            // the tail.
            std::vector<float> phases(21, 0.3f);
            float out[21];
            phases[at] = 1.0f;
            ReadWavetableLinear(table.handle(), out, phases.data(), 21);
            // Equality is exact because phase 1.0 falls on a whole position: the weight is 0 and
            // the neighbouring entries must add nothing.
            EXPECT_EQ(out[at], table[0]) << at;
            ReadWavetableCubic(table.handle(), out, phases.data(), 21);
            EXPECT_EQ(out[at], table[0]) << at;
            phases[at] = 0.99999994f;
            const double f = double(0.99999994f) * kWavetableSize - 8191;
            ReadWavetableLinear(table.handle(), out, phases.data(), 21);
            EXPECT_NEAR(out[at], table[8191] + f * (table[0] - table[8191]), kLinearTolerance) << at;
            phases[at] = 1.25f;
            ReadWavetableLinear(table.handle(), out, phases.data(), 21);
            // 1.25 * 8192 is 10240, which wraps to entry 2048 with weight 0.
            EXPECT_EQ(out[at], table[2048]) << at;
        }
    });
}

TEST(OscillatorKernels, RampReadsMatchTheReferenceAndSplitLanesFromTail) {
    const Table cyclic(true), held(false);
    ForEachLevel([&](const Level& level) {
        // The ramp reads split at the build's own vector width, unlike the buffer reads, so the
        // expected tail depends on the level.
        const int width = level.level >= kCpuLevelAvx512 ? 16 : level.level == kCpuLevelAvx2 ? 8 : 4;
        for (int n : kCounts) {
            SCOPED_TRACE(n);
            simdtest::Guarded<float> lin(n), cub(n);
            // The phase passes 1 between items 5 and 6 (0.9855 to 1.0226), so every count from 7
            // up includes the wrap.
            const double start = 0.8, increment = 0.0371;
            const double rl = RenderWavetableLinear(cyclic.handle(), lin.data(), start, increment, n);
            const double rc = RenderWavetableCubic(cyclic.handle(), cub.data(), start, increment, n);
            const uint32_t s = uint32_t(start * 4294967295.0), d = uint32_t(increment * 4294967295.0);
            for (int i = 0; i < n; ++i) {
                const uint32_t c = s + uint32_t(i) * d;
                // The top 13 bits of the accumulator are the entry, 0 to 8191, and the low 19 bits
                // the weight in steps of 2^-19. Unsigned overflow therefore wraps the table
                // position by itself.
                const double x = (c >> 19) + (c & 0x7FFFF) * 0x1p-19;
                EXPECT_NEAR(lin[i], LinearAt(cyclic, x), kLinearTolerance) << i;
                EXPECT_NEAR(cub[i], CubicAt(cyclic, x), kCubicTolerance) << i;
            }
            // The result is the accumulator of item n, the one after the last written, so a caller
            // can pass it as the next block's start.
            EXPECT_EQ(rl, double(uint32_t(s + uint32_t(n) * d)) * kToPhase);
            EXPECT_EQ(rc, rl);
            EXPECT_TRUE(lin.CanariesIntact() && cub.CanariesIntact());

            // Held still on entry 8191: lanes wrap to entry 0, the tail reads
            // the held guard. The baseline reads the linear ramp in the tail only.
            const double hold = 8191.5 / 8192;
            std::vector<float> out(n);
            RenderWavetableLinear(held.handle(), out.data(), hold, 0, n);
            // A tail start of 0 makes all items of the 4-wide build expect the held guard. In a
            // 16-wide build with 29 items, 0 to 15 wrap and 16 to 28 hold.
            const int linearTail = width == 4 ? 0 : n - n % width;
            // The hold position is cut to 262143 steps past entry 8191, so the weight is 262143 /
            // 524288, just under one half.
            const float fHold = float(uint32_t(hold * 4294967295.0) & 0x7FFFF) * 0x1p-19f;
            for (int i = 0; i < n; ++i) {
                const double expected = i >= linearTail ? held[8191] : held[8191] + fHold * (held[0] - held[8191]);
                ASSERT_NEAR(out[i], expected, kLinearTolerance) << i;
            }
            RenderWavetableCubic(held.handle(), out.data(), hold, 0, n);
            const int cubicTail = n - n % width;
            for (int i = 0; i < n; ++i) {
                const bool inTail = i >= cubicTail;
                // The cubic needs two entries beyond 8191. Lanes take them from the table's start,
                // entries 0 and 1, while the tail finds the held last entry in both places.
                const double y1 = inTail ? held[8191] : held[0], y2 = inTail ? held[8191] : held[1];
                const double ym1 = held[8190], y0 = held[8191], t = fHold;
                // This is the Catmull-Rom cubic in Horner form: t = 0 gives y0 and t = 1 gives y1,
                // with ym1 and y2 shaping only the slopes.
                const double expected =
                    ((0.5 * (3 * (y0 - y1) - ym1 + y2) * t + (ym1 + 2 * y1 - 0.5 * (5 * y0 + y2))) * t +
                     0.5 * (y1 - ym1)) *
                        t +
                    y0;
                ASSERT_NEAR(out[i], expected, kCubicTolerance) << i;
            }
        }
    });
}

// Phases beyond the contract read a defined entry and nothing outside the
// storage: NaN, infinities and positions past the int32 range read entry 0;
// negative phases (warps fed shape values outside 0..1) wrap into the table
// in lanes and tail alike.
TEST(OscillatorKernels, PhasesOutsideTheContractStayInsideTheTable) {
    const Table table(true);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    ForEachLevel([&](const Level&) {
        // 262144 * 8192 is 2^31, the first position an int32 cannot hold. -262144 gives -2^31,
        // which still fits and is a whole number of table lengths, so it reads entry 0 as well.
        for (float bad : {nan, inf, -inf, 1e30f, -1e30f, 262144.0f, -262144.0f, 3e9f}) {
            for (int at : {0, 20}) {
                std::vector<float> phases(21, 0.5f);
                phases[at] = bad;
                float lin[21], cub[21];
                ReadWavetableLinear(table.handle(), lin, phases.data(), 21);
                ReadWavetableCubic(table.handle(), cub, phases.data(), 21);
                // Exact equality also demands a weight of 0: a NaN or infinity carried into the
                // fraction would spoil the result even with the right entry.
                EXPECT_EQ(lin[at], table[0]) << bad << " at " << at;
                EXPECT_EQ(cub[at], table[0]) << bad << " at " << at;
            }
        }
        for (float negative : {-0.3f, -0.00001f, -5.7f, -1.0f, -2000.125f}) {
            std::vector<float> phases(21, negative);
            float lin[21], cub[21];
            ReadWavetableLinear(table.handle(), lin, phases.data(), 21);
            ReadWavetableCubic(table.handle(), cub, phases.data(), 21);
            // -0.3 lies at about -2457.6, which wraps to entry 5734 with weight 0.4. Cutting
            // towards zero instead of rounding down would give the wrong entry and a negative
            // weight.
            const double x = double(negative) * kWavetableSize;
            for (int i = 0; i < 21; ++i) {
                EXPECT_NEAR(lin[i], LinearAt(table, x), kLinearTolerance) << negative << " item " << i;
                EXPECT_NEAR(cub[i], CubicAt(table, x), kCubicTolerance) << negative << " item " << i;
            }
        }
        // Starts and increments: NaN and infinities start at 0, huge values
        // keep their fractional part.
        struct Case {
            double start, expectedPhase;
        };
        const double dinf = std::numeric_limits<double>::infinity();
        // 1e300 is a whole number, so its phase is 0. The last two lie beyond the 32-bit range but
        // keep their fraction in double, and -0.75 wraps to 0.25.
        for (const Case& c : {Case{std::nan(""), 0}, Case{dinf, 0}, Case{-dinf, 0}, Case{1e300, 0},
                              Case{2147483648.25, 0.25}, Case{-4294967296.75, 0.25}}) {
            float out[21];
            // The start serves as the increment too, so after 21 items the accumulator holds 22
            // times the phase: 0.25 * 22 = 5.5 gives 0.5. The cut steps add up to about 5e-9,
            // within the tolerance.
            const double next = RenderWavetableCubic(table.handle(), out, c.start, c.start, 21);
            EXPECT_NEAR(next, std::fmod(c.expectedPhase * 22, 1.0), 1e-8) << c.start;
            EXPECT_NEAR(FillPhaseRamp(out, c.start, 0, 3), c.expectedPhase, 1e-7) << c.start;
            for (float v : out) EXPECT_TRUE(std::isfinite(v)) << c.start;
        }
    });
}

TEST(OscillatorKernels, AllocateNothing) {
    const Table table(true);
    const std::vector<float> phases = Phases(300, 5);
    std::vector<float> out(300);
    ForEachLevel([&](const Level&) {
        // Each level binds anew, so the single-item calls are repeated inside the loop, and the
        // counter is created only after all five kernels have run.
        ReadWavetableLinear(table.handle(), out.data(), phases.data(), 1);  // binds outside the count
        ReadWavetableCubic(table.handle(), out.data(), phases.data(), 1);
        FillPhaseRamp(out.data(), 0, 0.1, 1);
        RenderWavetableLinear(table.handle(), out.data(), 0, 0.1, 1);
        RenderWavetableCubic(table.handle(), out.data(), 0, 0.1, 1);
        lh::test::AllocationCounter counter;
        ReadWavetableLinear(table.handle(), out.data(), phases.data(), 300);
        ReadWavetableCubic(table.handle(), out.data(), phases.data(), 300);
        FillPhaseRamp(out.data(), 0, 0.1, 300);
        RenderWavetableLinear(table.handle(), out.data(), 0, 0.1, 300);
        RenderWavetableCubic(table.handle(), out.data(), 0, 0.1, 300);
        EXPECT_EQ(counter.Count(), 0);
    });
}

// Two threads bind and run the same slots at once on one table; each gets
// what one thread alone gets (ThreadSanitizer checks the binding's stores).
TEST(OscillatorKernels, ReentrantOnTwoThreads) {
    const Table table(true);
    const std::vector<float> phases = Phases(257, 9);
    std::vector<float> alone(257), aloneRamp(257);
    // The reference is made on one thread before the level is forced, so the threads below begin
    // with slots still to be bound.
    ReadWavetableCubic(table.handle(), alone.data(), phases.data(), 257);
    RenderWavetableLinear(table.handle(), aloneRamp.data(), 0.2, 0.01, 257);
    ForceKernelLevelForTesting(DetectedCpuLevel());
    // Each thread writes its own buffers and shares only the table and the phases, which are read
    // and never written.
    std::vector<float> out[2] = {std::vector<float>(257), std::vector<float>(257)};
    std::vector<float> ramp[2] = {std::vector<float>(257), std::vector<float>(257)};
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread([&, t] {
            // The first round meets the binding, and the later ones keep both threads inside the
            // kernels long enough to overlap.
            for (int round = 0; round < 50; ++round) {
                ReadWavetableCubic(table.handle(), out[t].data(), phases.data(), 257);
                RenderWavetableLinear(table.handle(), ramp[t].data(), 0.2, 0.01, 257);
            }
        });
    // Both threads must have finished before their buffers are read and before the forced level is
    // given up.
    for (auto& t : threads) t.join();
    for (int t = 0; t < 2; ++t) {
        // Equality is exact, so a thread that ran a different build during the binding would fail
        // wherever that build rounds differently.
        EXPECT_EQ(out[t], alone);
        EXPECT_EQ(ramp[t], aloneRamp);
    }
    ForceKernelLevelForTesting(-1);
}

}  // namespace
