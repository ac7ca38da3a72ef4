#include "dsp/delay/YDelayBuffer.h"

#include "simd/kernels/KernelTable.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<float> Ramp(int32_t n, float start = 1.0f) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

// Delay line output for a stream cut into calls of callSize, in place or not.
std::vector<float> Delayed(int32_t length, const std::vector<float>& x, int32_t callSize, bool inPlace) {
    YDelayBuffer d;
    d.SetLength(length);
    std::vector<float> y = x;
    for (size_t at = 0; at < x.size(); at += callSize) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(callSize, x.size() - at));
        const float* in = inPlace ? y.data() + at : x.data() + at;
        d.Process(in, y.data() + at, n);
    }
    return y;
}

TEST(YDelayBuffer, DelaysByTheLengthForEveryPathAndCallSize) {
    const std::vector<float> x = Ramp(3000);
    for (int32_t length : {1, 2, 5, 15, 16, 17, 127, 128, 129, 700}) {
        for (int32_t callSize : {1, 7, 16, 128, 500, 3000}) {
            for (bool inPlace : {false, true}) {
                const std::vector<float> y = Delayed(length, x, callSize, inPlace);
                for (int32_t i = 0; i < 3000; ++i) {
                    ASSERT_EQ(y[i], i < length ? 0.0f : x[i - length])
                        << "length " << length << " call " << callSize << " in place " << inPlace << " at " << i;
                }
            }
        }
    }
}

// Tapped reading: written blocks read back at any delay that, with the
// block, fits the length; one sample at a time the oldest is the delay of
// the whole length. Both must agree with Process.
TEST(YDelayBuffer, TappedReadsAndSingleSamplesMatchProcess) {
    const std::vector<float> x = Ramp(700);
    // A read in one run of the storage can also be taken in place; one
    // that wraps cannot.
    int32_t inPlace = 0, wrapped = 0;
    for (int32_t callSize : {1, 7, 64}) {
        for (int32_t delay : {1, 3, 36}) {
            const int32_t length = delay + callSize + 3;
            YDelayBuffer d;
            d.SetLength(length);
            std::vector<float> y(x.size());
            for (size_t at = 0; at < x.size(); at += callSize) {
                const int32_t n = static_cast<int32_t>(std::min<size_t>(callSize, x.size() - at));
                d.Write(x.data() + at, n);
                d.Read(-n - delay, y.data() + at, n);
                // The run starts where the write position stood delay
                // samples before this call's first sample.
                const int32_t start = ((int32_t(at) - delay) % length + length) % length;
                const float* run = d.Run(-n - delay, n);
                ASSERT_EQ(run == nullptr, start + n > length) << "call " << callSize << " at " << at;
                if (run != nullptr) {
                    ++inPlace;
                    ASSERT_TRUE(std::equal(run, run + n, y.data() + at)) << "call " << callSize << " at " << at;
                } else {
                    ++wrapped;
                }
            }
            for (int32_t i = 0; i < 700; ++i)
                ASSERT_EQ(y[i], i < delay ? 0.0f : x[i - delay]) << "call " << callSize << " delay " << delay;
        }
    }
    EXPECT_GT(inPlace, 0);
    EXPECT_GT(wrapped, 0);
    YDelayBuffer single;
    single.SetLength(17);
    const std::vector<float> reference = Delayed(17, x, 700, false);
    for (int32_t i = 0; i < 700; ++i) {
        ASSERT_EQ(single.Oldest(), reference[i]) << i;
        single.Push(x[i]);
    }
    // A write longer than the line keeps its last samples, oldest first.
    YDelayBuffer shortLine;
    shortLine.SetLength(4);
    shortLine.Write(x.data(), 10);
    std::vector<float> kept(4);
    shortLine.Read(0, kept.data(), 4);
    EXPECT_EQ(kept, (std::vector<float>{7, 8, 9, 10}));
    shortLine.Clear();
    shortLine.Read(0, kept.data(), 4);
    EXPECT_EQ(kept, (std::vector<float>{0, 0, 0, 0}));
}

TEST(YDelayBuffer, FiveSampleDelayOverTwelveSamples) {
    YDelayBuffer d;
    d.SetLength(5);
    const std::vector<float> first = Ramp(5, 101);
    std::vector<float> out(12);
    d.Process(first.data(), out.data(), 5);
    const std::vector<float> x = Ramp(12);
    d.Process(x.data(), out.data(), 12);
    EXPECT_EQ(out, (std::vector<float>{101, 102, 103, 104, 105, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(YDelayBuffer, BypassAndUnsetBufferPassThrough) {
    YDelayBuffer unset;
    const std::vector<float> x = Ramp(10);
    std::vector<float> y(10);
    unset.Process(x.data(), y.data(), 10);
    EXPECT_EQ(y, x);

    YDelayBuffer d;
    d.SetLength(1);
    EXPECT_FALSE(d.SetLength(0));  // the effective length stays 1
    EXPECT_EQ(d.GetLength(), 1);
    d.Process(x.data(), y.data(), 10);
    EXPECT_EQ(y, x);
}

TEST(YDelayBuffer, GrowingStretchesTheHistory) {
    YDelayBuffer d;
    d.SetLength(4);
    const std::vector<float> history = {1, 2, 3, 4};
    std::vector<float> out(7);
    d.Process(history.data(), out.data(), 4);
    EXPECT_TRUE(d.SetLength(7));
    const std::vector<float> zeros(7, 0.0f);
    d.Process(zeros.data(), out.data(), 7);
    EXPECT_EQ(out, (std::vector<float>{1, 1.5, 2, 2.5, 3, 3.5, 4}));
}

// A line cleared while short and grown after holds silence only, also where
// its storage held a longer history before (with a reserve and without,
// from any position, to lengths within the old history and past it).
TEST(YDelayBuffer, AClearedLineGrownLaterHoldsOnlySilence) {
    struct Case {
        int32_t reserve, longest, cleared, grown, offset;
    };
    const Case cases[] = {
        {0, 64, 5, 40, 0}, {0, 64, 1, 64, 3}, {128, 100, 7, 128, 5}, {128, 100, 2, 90, 1}, {0, 33, 33, 50, 9}};
    for (const Case& c : cases) {
        YDelayBuffer d;
        if (c.reserve > 0) d.Reserve(c.reserve);
        d.SetLength(c.longest);
        const std::vector<float> x = Ramp(c.longest + c.offset);
        std::vector<float> out(std::max(c.longest + c.offset, c.grown));
        d.Process(x.data(), out.data(), int32_t(x.size()));
        d.SetLength(c.cleared);
        d.Clear();
        d.SetLength(c.grown);
        const std::vector<float> zeros(c.grown, 0.0f);
        std::vector<float> got(c.grown, 1.0f);
        d.Process(zeros.data(), got.data(), c.grown);
        EXPECT_EQ(got, zeros) << c.longest << " -> " << c.cleared << " -> " << c.grown;
    }
}

TEST(YDelayBuffer, GrowingAfterAnUnalignedPositionKeepsTheOrder) {
    YDelayBuffer d;
    d.SetLength(4);
    const std::vector<float> x = {9, 9, 1, 2, 3, 4};
    std::vector<float> out(7);
    d.Process(x.data(), out.data(), 6);  // position is now 2
    d.SetLength(7);
    const std::vector<float> zeros(7, 0.0f);
    d.Process(zeros.data(), out.data(), 7);
    EXPECT_EQ(out, (std::vector<float>{1, 1.5, 2, 2.5, 3, 3.5, 4}));
}

// A line of 4 holding 1 2 3 4 (its ring turned by a 6-sample block) set to
// a new length keeping its newest samples: they come out last, after
// silence where the line is longer than what it keeps; within a reserve
// no change allocates.
TEST(YDelayBuffer, ANewLengthKeepingTheNewestPutsThemLastAfterSilence) {
    struct Case {
        int32_t length, keep;
        std::vector<float> out;
    };
    const Case cases[] = {
        {7, 4, {0, 0, 0, 1, 2, 3, 4}},
        {7, 2, {0, 0, 0, 0, 0, 3, 4}},
        {3, 4, {2, 3, 4}},
        {2, 1, {0, 4}},
        {4, 4, {1, 2, 3, 4}},
        {1, 1, {4}},
        {5, 9, {0, 1, 2, 3, 4}},
        {6, -1, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        YDelayBuffer d;
        d.Reserve(16);
        d.SetLength(4);
        const std::vector<float> x = {9, 9, 1, 2, 3, 4};
        std::vector<float> out(16);
        d.Process(x.data(), out.data(), 6);
        {
            lh::test::AllocationCounter counter;
            d.SetLengthKeepingNewest(c.length, c.keep);
            EXPECT_EQ(counter.Count(), 0) << c.length << " keeping " << c.keep;
        }
        EXPECT_EQ(d.GetLength(), c.length);
        // The kept samples, then what comes after them.
        const std::vector<float> next = Ramp(c.length + 2, 10.0f);
        d.Process(next.data(), out.data(), c.length + 2);
        std::vector<float> want = c.out;
        want.push_back(10.0f);
        want.push_back(11.0f);
        EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + c.length + 2), want)
            << c.length << " keeping " << c.keep;
    }
}

TEST(YDelayBuffer, LongDelaysGiveMemoryBackWhenShrinking) {
    YDelayBuffer d;
    d.SetLength(2000000);
    d.SetLength(1500000);
    EXPECT_EQ(d.GetStorage().GetCapacity(), 2097152);
    YDelayBuffer s;
    s.SetLength(1000);
    const int32_t before = s.GetStorage().GetCapacity();
    s.SetLength(500);
    EXPECT_EQ(s.GetStorage().GetCapacity(), before);
}

TEST(YDelayBuffer, AReserveKeepsLengthChangesFreeOfAllocationAndAlike) {
    const int32_t lengths[] = {1, 300, 5000, 17, 4999, 2, 1200, 0, 5000};
    const std::vector<float> x = Ramp(700);
    // The same changes, each followed by a block that leaves the ring turned.
    auto run = [&](YDelayBuffer& d) {
        std::vector<float> y;
        for (int32_t length : lengths) {
            std::vector<float> block(700);
            d.SetLength(length);
            d.Process(x.data(), block.data(), 700);
            y.insert(y.end(), block.begin(), block.end());
        }
        return y;
    };
    YDelayBuffer plain;
    const std::vector<float> expected = run(plain);
    YDelayBuffer reserved;
    reserved.Reserve(5000);
    std::vector<float> block(700), y;
    y.reserve(expected.size());
    {
        lh::test::AllocationCounter counter;
        for (int32_t length : lengths) {
            reserved.SetLength(length);
            reserved.Process(x.data(), block.data(), 700);
            y.insert(y.end(), block.begin(), block.end());
        }
        EXPECT_EQ(counter.Count(), 0);
    }
    EXPECT_EQ(y, expected);
    reserved.SetLength(9000);  // past the reserve: cut to it
    EXPECT_EQ(reserved.GetLength(), 5000);
    EXPECT_EQ(reserved.GetRequestedLength(), 9000);
}

TEST(YDelayBuffer, HugeRequestsAreCut) {
    YDelayBuffer d;
    d.SetLength(std::numeric_limits<int32_t>::max());
    EXPECT_EQ(d.GetLength(), YDelayBuffer::kMaxLength);
}

TEST(YDelayBuffer, SteadyProcessingAllocatesNothing) {
    YDelayBuffer d;
    d.SetLength(300);
    std::vector<float> x = Ramp(1024), y(1024);
    d.Process(x.data(), y.data(), 1024);
    lh::test::AllocationCounter counter;
    for (int i = 0; i < 10; ++i) {
        d.Process(x.data(), y.data(), 1024);
        d.Process(y.data(), y.data(), 1024);
    }
    EXPECT_EQ(counter.Count(), 0);
}

struct ResampleCase {
    std::vector<float> data;
    int32_t from, to;
    std::vector<float> expected;
};

TEST(ResampleLinear, Table) {
    const ResampleCase cases[] = {
        {{1, 2, 3, 4, 0, 0, 0}, 4, 7, {1, 1.5, 2, 2.5, 3, 3.5, 4}},
        {{1, 1.5, 2, 2.5, 3, 3.5, 4}, 7, 4, {1, 2, 3, 4, 3, 3.5, 4}},
        {{5, 6, 7}, 3, 1, {5, 6, 7}},
        {{5, 6, 7}, 3, 3, {5, 6, 7}},
        {{5, 0, 0}, 1, 3, {5, 5, 5}},
        {{5, 0, 0}, 0, 3, {5, 0, 0}},
        {{0, 10, 0}, 2, 3, {0, 5, 10}},
    };
    for (const ResampleCase& c : cases) {
        std::vector<float> d = c.data;
        ResampleLinear(d.data(), c.from, c.to);
        EXPECT_EQ(d, c.expected) << c.from << " -> " << c.to;
    }
}

TEST(YMovingAverage, RunningMeanOfTheLastSamples) {
    YMovingAverage m;
    m.SetLength(4);
    const std::vector<float> x = {4, 4, 4, 4, 8, 0};
    std::vector<float> y(6);
    m.Process(x.data(), y.data(), 6);
    EXPECT_EQ(y, (std::vector<float>{1, 2, 3, 4, 5, 4}));
}

TEST(YMovingAverage, NegativeRoundingIsClampedToZero) {
    YMovingAverage m;
    m.SetLength(3);
    const std::vector<float> x = {0.1f, 0.7f, 1e7f, 0, 0, 0};
    std::vector<float> y(6);
    m.Process(x.data(), y.data(), 6);
    for (float v : y) EXPECT_GE(v, 0.0f);
}

TEST(YMovingAverage, LengthsAreTruncatedAndBounded) {
    struct Case {
        double samples;
        int32_t length;
    };
    for (const Case& c : {Case{2.9, 2}, Case{0.5, 1}, Case{-7, 1}, Case{8, 8}, Case{9, 9},
                          Case{std::numeric_limits<double>::quiet_NaN(), 1}, Case{1e12, YMovingAverage::kMaxLength}}) {
        YMovingAverage m;
        m.SetLength(c.samples);
        EXPECT_EQ(m.GetLength(), c.length) << c.samples;
    }
    YMovingAverage m;
    m.SetLength(9);
    EXPECT_EQ(m.GetRing().GetCapacity(), 16);
    m.SetLength(5);
    EXPECT_EQ(m.GetRing().GetCapacity(), 5);
    EXPECT_TRUE(m.GetRing().IsInline());
}

TEST(YMovingAverage, PushKeepsTheLastSamplesAndTheirSum) {
    YMovingAverage m;
    m.SetLength(4);
    const std::vector<float> x = Ramp(10);
    m.Push(x.data(), 10);
    EXPECT_EQ(m.GetSum(), 7 + 8 + 9 + 10);
    const float next = 11;
    float y;
    m.Process(&next, &y, 1);
    EXPECT_EQ(y, (8 + 9 + 10 + 11) / 4.0f);
    m.Push(&next, 1);  // fewer than the length: one step
    EXPECT_EQ(m.GetSum(), 9 + 10 + 11 + 11);
}

TEST(YMovingAverage, NonFiniteInputRecoversOnceItLeavesTheWindow) {
    YMovingAverage m;
    m.SetLength(4);
    std::vector<float> x(8, 1.0f), y(8);
    x[0] = std::numeric_limits<float>::quiet_NaN();
    m.Process(x.data(), y.data(), 8);
    std::vector<float> after(7);
    m.Process(x.data() + 1, after.data(), 7);
    for (float v : after) EXPECT_EQ(v, 1.0f);
}

TEST(YMovingAverage, SteadyProcessingAllocatesNothing) {
    YMovingAverage m;
    m.SetLength(1000);
    std::vector<float> x = Ramp(512), y(512);
    lh::test::AllocationCounter counter;
    for (int i = 0; i < 10; ++i) {
        m.Process(x.data(), y.data(), 512);
        m.Push(x.data(), 512);
    }
    EXPECT_EQ(counter.Count(), 0);
}

TEST(YSlidingMaximum, SetLengthClearsOnlyWhenAsked) {
    YSlidingMaximum s;
    s.SetLength(5, false);
    EXPECT_EQ(s.values.GetCount(), 5);
    EXPECT_EQ(s.tailMaxima.GetCount(), 5);
    s.values[2] = 7;
    s.runningMaximum = 7;
    s.tailMaxima[3] = 7;
    s.SetLength(5, false);
    EXPECT_EQ(s.values[2], 7);
    EXPECT_EQ(s.tailMaxima[3], 7);
    s.SetLength(5, true);
    EXPECT_EQ(s.values[2], 0);
    EXPECT_EQ(s.tailMaxima[3], YSlidingMaximum::kClearedMaximum);
    EXPECT_EQ(s.writePosition, 0);
    EXPECT_EQ(s.runningMaximum, YSlidingMaximum::kClearedMaximum);
    s.SetLength(0, false);
    EXPECT_EQ(s.windowLength, 1u);
}

// A reserved window and hold take every length within the reserve, up and
// down, without allocating, and give what the unreserved ones give; past
// the reserve they grow as before.
TEST(YMovingAverage, AReserveKeepsLengthChangesFreeOfAllocationAndAlike) {
    constexpr int32_t kBlock = 700, kReserve = 5000;
    const int32_t lengths[] = {1, 300, kReserve, 17, 4999, 2, 1200, kReserve, 3, 9000};
    constexpr size_t kChanges = std::size(lengths);
    const std::vector<float> x = Ramp(kBlock);
    struct Detector {
        YMovingAverage average;
        YSlidingMaximum hold;
    };
    // Change k followed by a block through both: the values it leaves, in
    // y's two blocks at 2k.
    auto block = [&](Detector& d, size_t k, std::vector<float>& y) {
        float* a = y.data() + 2 * k * kBlock;
        float* h = a + kBlock;
        std::copy(x.begin(), x.end(), h);
        d.average.SetLength(lengths[k]);
        d.hold.SetLength(uint32_t(lengths[k]), false);
        d.average.Process(x.data(), a, kBlock);
        YSlidingMaximum::Pass pass(d.hold);
        pass.Run(h, kBlock);
    };
    Detector plain, reserved;
    std::vector<float> expected(2 * kChanges * kBlock), y(expected.size());
    for (size_t k = 0; k < kChanges; ++k) block(plain, k, expected);
    reserved.average.Reserve(kReserve);
    reserved.hold.Reserve(kReserve);
    for (size_t k = 0; k < kChanges; ++k) {
        lh::test::AllocationCounter counter;
        block(reserved, k, y);
        if (lengths[k] <= kReserve) {
            EXPECT_EQ(counter.Count(), 0) << lengths[k];
        }
    }
    EXPECT_EQ(y, expected);
    EXPECT_EQ(reserved.average.GetLength(), 9000);
    EXPECT_EQ(reserved.hold.values.GetCount(), 9000);
}

// A reserve asked for while a window runs, smaller than the window or
// larger, leaves what the window and the hold hold: the blocks after it
// give what they give without it.
TEST(YMovingAverage, AReserveKeepsTheRunningWindowAndHold) {
    constexpr int32_t kBlock = 300, kLength = 1000;
    const std::vector<float> x = Ramp(kBlock);
    for (const int32_t reserve : {10, 999, 1000, 4000}) {
        YMovingAverage plainAverage, reservedAverage;
        YSlidingMaximum plainHold, reservedHold;
        std::vector<float> expected(kBlock), got(kBlock), expectedHold(kBlock), gotHold(kBlock);
        for (YMovingAverage* a : {&plainAverage, &reservedAverage}) a->SetLength(kLength);
        for (YSlidingMaximum* h : {&plainHold, &reservedHold}) h->SetLength(uint32_t(kLength), false);
        for (int32_t block = 0; block < 8; ++block) {
            if (block == 2) {
                reservedAverage.Reserve(reserve);
                reservedHold.Reserve(uint32_t(reserve));
            }
            plainAverage.Process(x.data(), expected.data(), kBlock);
            reservedAverage.Process(x.data(), got.data(), kBlock);
            ASSERT_EQ(got, expected) << "reserve " << reserve << ", block " << block;
            // Falling, so that the hold's maximum is its oldest value.
            for (int32_t i = 0; i < kBlock; ++i) expectedHold[size_t(i)] = float(10000 - (block * kBlock + i));
            gotHold = expectedHold;
            YSlidingMaximum::Pass(plainHold).Run(expectedHold.data(), kBlock);
            YSlidingMaximum::Pass(reservedHold).Run(gotHold.data(), kBlock);
            ASSERT_EQ(gotHold, expectedHold) << "reserve " << reserve << ", block " << block;
        }
    }
}

TEST(YDetectorState, ConstructedAndReleasedValues) {
    YDetectorState d;
    EXPECT_EQ(d.settleFloor, -1.0);
    EXPECT_EQ(d.movingAverage.GetLength(), 1);
    EXPECT_EQ(d.slidingMaximum.windowLength, 1u);
    EXPECT_EQ(d.slidingMaximum.runningMaximum, YSlidingMaximum::kClearedMaximum);
    d.level = 3;
    d.movingAverage.SetLength(100);
    d.levelMeter.SetCount(64);
    d.Release();
    EXPECT_EQ(d.level, 0);
    EXPECT_EQ(d.movingAverage.GetLength(), 0);
    EXPECT_EQ(d.slidingMaximum.values.GetCapacity(), 0);
    EXPECT_EQ(d.slidingMaximum.runningMaximum, -1.0f);
    EXPECT_EQ(d.levelMeter.GetCapacity(), 0);
}

}  // namespace

namespace {

// Noise with a few values of every scale, so that rounding differences
// between two ways of interpolating would show.
std::vector<float> RingValues(int32_t n, uint32_t seed) {
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = float(int32_t(seed >> 8) - (1 << 23)) * std::ldexp(1.0f, int32_t(seed % 17) - 30);
    }
    return v;
}

// The history a length change leaves, made the eager way: the ring rotated
// to its oldest value and resampled in place.
std::vector<float> EagerStretch(std::vector<float> ring, int32_t oldest, int32_t to) {
    std::rotate(ring.begin(), ring.begin() + oldest, ring.end());
    const int32_t from = int32_t(ring.size());
    ring.resize(std::max(from, to), 0.0f);
    ResampleLinear(ring.data(), from, to);
    ring.resize(to);
    return ring;
}

void ExpectStretchesMatchTheResample() {
    struct Case {
        int32_t from, oldest, to;
    };
    const Case cases[] = {{7, 0, 7},       {7, 3, 7},      {1, 0, 9},       {9, 4, 1},
                          {2, 1, 3},       {5, 2, 2},      {700, 333, 701}, {701, 1, 700},
                          {1000, 999, 37}, {37, 20, 1000}, {4096, 0, 8191}, {8191, 4095, 4096}};
    for (const Case& c : cases) {
        const std::vector<float> ring = RingValues(c.from, uint32_t(c.from * 31 + c.to));
        const std::vector<float> expected = EagerStretch(ring, c.oldest, c.to);
        // Whole, all but the first, a piece from the middle, the last alone.
        const int32_t ranges[4][2] = {
            {0, c.to}, {1, c.to - 1}, {c.to / 3, std::min(29, c.to - c.to / 3)}, {c.to - 1, 1}};
        for (const auto& [first, n] : ranges) {
            if (n < 1) continue;
            std::vector<float> got(n);
            StretchHistoryValues(ring.data(), c.from, c.oldest, c.to, first, n, got.data());
            ASSERT_EQ(0, std::memcmp(got.data(), expected.data() + first, sizeof(float) * n))
                << c.from << " (oldest " << c.oldest << ") -> " << c.to << " from " << first;
        }
    }
}

}  // namespace

// Any stretch of the history, computed for any range of the new values,
// gives ResampleLinear's values bit for bit, in every build of its kernel:
// stretches near 1 (the wide build's loads), strong shrinks (its gathers),
// wraps of the old ring anywhere.
TEST(StretchHistoryValues, AnyRangeMatchesTheRotatedResample) {
    for (int32_t level : {0, int32_t{kCpuLevelAvx2}}) {
        if (level > DetectedCpuLevel()) {
            std::printf("level %d builds skipped: this machine runs level %d\n", level, DetectedCpuLevel());
            continue;
        }
        ForceKernelLevelForTesting(level);
        SCOPED_TRACE("kernel level " + std::to_string(level));
        ExpectStretchesMatchTheResample();
    }
    ForceKernelLevelForTesting(-1);
}

// A line taking a history over makes it as its blocks reach it, or as a
// carry budget asks: either way what comes out is what the old line gives
// after a length change in place, bit for bit, and the old ring is only
// read.
TEST(YDelayBuffer, TakingAHistoryOverSoundsAsALengthChangeInPlace) {
    struct Case {
        int32_t from, to, lead, callSize, budget;
    };
    const Case cases[] = {{300, 300, 77, 64, 0},     {300, 517, 77, 64, 0},   {517, 300, 1000, 7, 0},
                          {517, 300, 1000, 128, 50}, {64, 2000, 65, 1000, 0}, {2000, 64, 3, 512, 1 << 20},
                          {5, 3000, 2, 17, 9}};
    for (const Case& c : cases) {
        const std::vector<float> lead = RingValues(c.lead, 5);
        YDelayBuffer inPlace, old, fresh;
        inPlace.SetLength(c.from);
        old.SetLength(c.from);
        std::vector<float> scratch(c.lead);
        inPlace.Process(lead.data(), scratch.data(), c.lead);
        old.Process(lead.data(), scratch.data(), c.lead);
        inPlace.SetLength(c.to);
        fresh.SetLength(c.to);
        const std::vector<float> oldRing(old.GetStorage().begin(), old.GetStorage().end());
        {
            lh::test::AllocationCounter counter;
            fresh.TakeHistory(old);
            EXPECT_EQ(counter.Count(), 0);
        }
        const std::vector<float> x = RingValues(2 * std::max(c.from, c.to), 9);
        std::vector<float> expected(x.size()), got(x.size());
        inPlace.Process(x.data(), expected.data(), int32_t(x.size()));
        for (size_t at = 0; at < x.size(); at += c.callSize) {
            const int32_t n = int32_t(std::min<size_t>(c.callSize, x.size() - at));
            fresh.CarryHistory(c.budget);
            fresh.Process(x.data() + at, got.data() + at, n);
        }
        const std::string name = std::to_string(c.from) + " -> " + std::to_string(c.to);
        EXPECT_EQ(fresh.GetPendingHistory(), 0) << name;
        ASSERT_EQ(0, std::memcmp(got.data(), expected.data(), sizeof(float) * got.size())) << name;
        EXPECT_TRUE(std::equal(oldRing.begin(), oldRing.end(), old.GetStorage().begin())) << name;
    }
}

// A take-over fixed in advance: while the old line still runs up to the
// boundary, the new one makes ahead the values that read only old values
// the run leaves alone; at the boundary it sounds, bit for bit, as a length
// change in place there. A boundary that comes elsewhere makes them all
// again; a plan no take-over takes up leaves a silent line. Planned again
// before every call (as the old line writes more values that then stay
// until the boundary), a line keeps what it made and makes more than one
// plan at the start allows, with the same bits; planned again for another
// old line, it first silences what it made (a dropped plan then leaves a
// silent line). The old ring is only read, and nothing allocates.
TEST(YDelayBuffer, ATakeOverPlannedAheadSoundsAsALengthChangeAtItsBoundary) {
    enum Kind { kAtBoundary, kElsewhere, kDropped, kOtherLine };
    struct Case {
        int32_t from, to, ahead, callSize, budget, extra;
        Kind kind;
        bool again = false;
    };
    const Case cases[] = {{300, 517, 64, 16, 40, 0, kAtBoundary},
                          {517, 300, 100, 50, 1000, 0, kAtBoundary},
                          {2000, 64, 512, 128, 1 << 20, 0, kAtBoundary},
                          {64, 2000, 10, 5, 1 << 20, 0, kAtBoundary},
                          {300, 300, 77, 7, 30, 0, kAtBoundary},
                          {300, 1, 20, 20, 5, 0, kAtBoundary},
                          {300, 517, 400, 100, 1 << 20, 0, kAtBoundary},
                          {300, 517, 64, 16, 1 << 20, 5, kElsewhere},
                          {517, 300, 100, 50, 1000, 0, kDropped},
                          {300, 517, 200, 16, 1 << 20, 0, kAtBoundary, true},
                          {2000, 640, 1500, 128, 1 << 20, 0, kAtBoundary, true},
                          {300, 300, 250, 7, 30, 0, kAtBoundary, true},
                          {300, 517, 400, 100, 1 << 20, 0, kAtBoundary, true},
                          {517, 300, 200, 50, 1 << 20, 0, kDropped, true},
                          {517, 300, 200, 50, 1 << 20, 0, kOtherLine, true}};
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.from) + " -> " + std::to_string(c.to) + ", " +
                                 std::to_string(c.ahead) + " ahead, kind " + std::to_string(c.kind) +
                                 (c.again ? ", planned again" : "");
        const std::vector<float> lead = RingValues(c.from + 123, 5);
        YDelayBuffer inPlace, old, fresh;
        inPlace.SetLength(c.from);
        old.SetLength(c.from);
        std::vector<float> scratch(lead.size());
        inPlace.Process(lead.data(), scratch.data(), int32_t(lead.size()));
        old.Process(lead.data(), scratch.data(), int32_t(lead.size()));
        fresh.SetLength(c.to);
        // The same take-over planned once, at the start.
        YDelayBuffer once;
        once.SetLength(c.to);
        // Another old line of the same length, for a plan that changes its mind.
        YDelayBuffer other;
        other.SetLength(c.from);
        other.Process(lead.data(), scratch.data(), c.from);
        const std::vector<float> run = RingValues(c.ahead + c.extra, 7);
        bool planned = false;
        {
            lh::test::AllocationCounter counter;
            fresh.PlanHistory(old, c.ahead);
            once.PlanHistory(old, c.ahead);
            for (size_t at = 0; at < run.size(); at += c.callSize) {
                const int32_t n = int32_t(std::min<size_t>(c.callSize, run.size() - at));
                const int64_t remaining = int64_t(c.ahead) - int64_t(at);
                if (c.again) fresh.PlanHistory(old, remaining);
                planned = planned || remaining < c.from;
                fresh.CarryHistory(c.budget);
                once.CarryHistory(c.budget);
                old.Process(run.data() + at, scratch.data(), n);
                inPlace.Process(run.data() + at, scratch.data(), n);
            }
            EXPECT_EQ(counter.Count(), 0) << name;
        }
        if (!c.again) planned = c.ahead < c.from;
        // Planned, the line counts as pending what it has not made yet.
        const int32_t left = fresh.GetPendingHistory();
        if (!planned) {
            EXPECT_EQ(left, 0) << name << ": a run through the whole old line leaves nothing to plan";
        }
        if (planned && c.kind == kAtBoundary) {
            EXPECT_LT(left, c.to) << name << ": nothing made ahead";
        }
        if (c.again && c.kind == kAtBoundary) {
            const int32_t leftOnce = c.ahead < c.from ? once.GetPendingHistory() : c.to;
            EXPECT_LT(left, leftOnce) << name << ": planning again made no more";
        }
        if (c.kind == kOtherLine) {
            // Planned for another old line, of which little stays: it makes
            // far fewer values than the first plan did.
            fresh.PlanHistory(other, c.from - 10);
            fresh.CarryHistory(c.budget);
        }
        const std::vector<float> x = RingValues(2 * std::max(c.from, c.to), 9);
        std::vector<float> expected(x.size()), got(x.size());
        if (c.kind == kDropped || c.kind == kOtherLine) {
            fresh.DropPlan();
            YDelayBuffer silent;
            silent.SetLength(c.to);
            silent.Process(x.data(), expected.data(), int32_t(x.size()));
        } else {
            const std::vector<float> oldRing(old.GetStorage().begin(), old.GetStorage().end());
            inPlace.SetLength(c.to);
            fresh.TakeHistory(old);
            if (c.kind == kAtBoundary) {
                EXPECT_EQ(fresh.GetPendingHistory(), planned ? left : c.to) << name;
            }
            inPlace.Process(x.data(), expected.data(), int32_t(x.size()));
            for (size_t at = 0; at < x.size(); at += c.callSize) {
                const int32_t n = int32_t(std::min<size_t>(c.callSize, x.size() - at));
                fresh.Process(x.data() + at, got.data() + at, n);
            }
            EXPECT_TRUE(std::equal(oldRing.begin(), oldRing.end(), old.GetStorage().begin())) << name;
        }
        if (c.kind == kDropped || c.kind == kOtherLine) fresh.Process(x.data(), got.data(), int32_t(x.size()));
        ASSERT_EQ(0, std::memcmp(got.data(), expected.data(), sizeof(float) * got.size())) << name;
    }
}

// Clearing a line drops the history still to come; changing its length
// first makes all of it; a line handing over a history it still carries
// hands over all of it.
TEST(YDelayBuffer, ALineStillCarryingClearsResizesAndHandsOverWhole) {
    const std::vector<float> lead = RingValues(40, 3);
    auto started = [&](YDelayBuffer& old, YDelayBuffer& fresh) {
        std::vector<float> scratch(40);
        old.SetLength(40);
        old.Process(lead.data(), scratch.data(), 40);
        fresh.SetLength(60);
        fresh.TakeHistory(old);
        EXPECT_EQ(fresh.GetPendingHistory(), 60);
    };
    {
        YDelayBuffer old, fresh;
        started(old, fresh);
        fresh.Clear();
        EXPECT_EQ(fresh.GetPendingHistory(), 0);
        const std::vector<float> zeros(60, 0.0f);
        std::vector<float> out(60, 1.0f);
        fresh.Process(zeros.data(), out.data(), 60);
        EXPECT_EQ(out, zeros);
    }
    {
        YDelayBuffer old, fresh, reference;
        started(old, fresh);
        reference.SetLength(40);
        std::vector<float> scratch(40), expected(90), got(90);
        reference.Process(lead.data(), scratch.data(), 40);
        reference.SetLength(60);
        reference.SetLength(90);
        fresh.SetLength(90);
        EXPECT_EQ(fresh.GetPendingHistory(), 0);
        const std::vector<float> zeros(90, 0.0f);
        reference.Process(zeros.data(), expected.data(), 90);
        fresh.Process(zeros.data(), got.data(), 90);
        EXPECT_EQ(got, expected);
    }
    {
        YDelayBuffer old, middle, last, reference;
        started(old, middle);
        last.SetLength(60);
        last.TakeHistory(middle);
        EXPECT_EQ(middle.GetPendingHistory(), 0);
        reference.SetLength(40);
        std::vector<float> scratch(40), expected(60), got(60);
        reference.Process(lead.data(), scratch.data(), 40);
        reference.SetLength(60);
        const std::vector<float> zeros(60, 0.0f);
        reference.Process(zeros.data(), expected.data(), 60);
        last.Process(zeros.data(), got.data(), 60);
        EXPECT_EQ(got, expected);
    }
}

// The whole write leaves the ring, its position and what is still pending
// as Write leaves them, for any block at least as long as the line from
// any write position; a shorter block, or a line still carrying a history
// taken over (whose values would later land on the block), is refused with
// nothing changed, and Write then gives what it always did.
TEST(YDelayBuffer, AWholeWriteLeavesWhatWriteWouldOrRefusesWithNothingDone) {
    struct Case {
        int32_t length, lead, count;
        bool carrying;
    };
    const Case cases[] = {{1, 0, 1, false},    {1, 0, 9, false},    {5, 0, 5, false},    {5, 3, 5, false},
                          {5, 3, 12, false},   {64, 17, 64, false}, {64, 17, 65, false}, {64, 17, 200, false},
                          {64, 17, 63, false}, {64, 0, 0, false},   {5, 3, 4, false},    {60, 0, 60, true},
                          {60, 0, 200, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << ", lead " << c.lead << ", block " << c.count
                                        << (c.carrying ? ", carrying" : ""));
        YDelayBuffer old;
        old.SetLength(40);
        std::vector<float> scratch(40);
        old.Process(RingValues(40, 3).data(), scratch.data(), 40);
        // Two lines in the same state: one takes Write, the other WriteWhole.
        YDelayBuffer lines[2];
        const std::vector<float> lead = RingValues(c.lead + 1, 11);
        for (YDelayBuffer& line : lines) {
            line.SetLength(c.length);
            if (c.carrying) line.TakeHistory(old);
            line.Write(lead.data(), c.lead);
        }
        const std::vector<float> before(lines[1].GetStorage().begin(),
                                        lines[1].GetStorage().begin() + lines[1].GetLength());
        const float oldestBefore = lines[1].Oldest();
        const std::vector<float> block = RingValues(c.count + 1, 23);
        const bool whole = c.count >= c.length && !c.carrying;
        ASSERT_EQ(lines[1].WriteWhole(block.data(), c.count), whole);
        if (!whole) {
            EXPECT_TRUE(std::equal(before.begin(), before.end(), lines[1].GetStorage().begin()));
            EXPECT_EQ(lines[1].Oldest(), oldestBefore);
            EXPECT_EQ(lines[1].GetPendingHistory(), lines[0].GetPendingHistory());
            lines[1].Write(block.data(), c.count);
        }
        lines[0].Write(block.data(), c.count);
        EXPECT_EQ(lines[1].GetPendingHistory(), lines[0].GetPendingHistory());
        // What each then gives: the ring oldest first, and the pending
        // history where it is still to come.
        const std::vector<float> zeros(size_t(2 * c.length), 0.0f);
        std::vector<float> expected(zeros.size()), got(zeros.size());
        lines[0].Process(zeros.data(), expected.data(), int32_t(zeros.size()));
        lines[1].Process(zeros.data(), got.data(), int32_t(zeros.size()));
        ASSERT_EQ(0, std::memcmp(got.data(), expected.data(), sizeof(float) * got.size()));
    }
}

namespace {

// The window maximum of every value over blocks of `block` samples.
std::vector<float> HoldOver(const std::vector<float>& x, uint32_t window, int32_t block) {
    YSlidingMaximum m;
    m.SetLength(window, true);
    std::vector<float> y = x;
    for (size_t at = 0; at < y.size(); at += block) {
        YSlidingMaximum::Pass pass(m);
        pass.Run(y.data() + at, static_cast<int32_t>(std::min<size_t>(block, y.size() - at)));
    }
    return y;
}

// The hold one value at a time, as its definition goes: cycles of
// `window` values, each output the larger of the cycle's running maximum
// and what the last cycle held from the next position on; a maximum takes a
// value only when it is larger (so a NaN value is passed over, a NaN
// maximum stays). The reference for the vector steps' NaN roads, which
// every block size shares.
struct SequentialHold {
    explicit SequentialHold(uint32_t window)
        : w(window >= 2 ? window : 1), values(w, 0.0f), tails(w, YSlidingMaximum::kClearedMaximum) {}
    float Step(float v) {
        values[p] = v;
        head = p == 0 || head < v ? v : head;
        const float y = p + 1 == w ? head : (tails[p + 1] < head ? head : tails[p + 1]);
        if (++p == w) {
            float tail = tails[w - 1] = values[w - 1];
            for (size_t j = w - 1; j-- > 0;) tails[j] = tail = tail < values[j] ? values[j] : tail;
            p = 0;
        }
        return y;
    }
    size_t w, p = 0;
    float head = 0.0f;
    std::vector<float> values, tails;
};

}  // namespace

// Windows shorter than, equal to and longer than the runs that go four at a
// time, over blocks of every kind: each output is the maximum of its last
// `window` values; with a NaN among them every block size gives the bits
// of the hold taken one value at a time.
TEST(YSlidingMaximum, AnyBlockGivesTheWindowMaximum) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(0, 1);
    std::vector<float> x(700);
    for (float& v : x) v = d(rng);
    for (uint32_t window : {1u, 3u, 4u, 5u, 23u, 100u}) {
        for (int32_t block : {1, 3, 17, 256, 700}) {
            const std::vector<float> y = HoldOver(x, window, block);
            for (size_t i = 0; i < x.size(); ++i) {
                float m = -3.4e38f;
                for (size_t j = i + 1 >= window ? i + 1 - window : 0; j <= i; ++j) m = std::max(m, x[j]);
                ASSERT_EQ(y[i], m) << "window " << window << " block " << block << " at " << i;
            }
        }
        // Random values, and a falling ramp (where every output is what the
        // last cycle held, so a value a scan loses shows), each with NaNs
        // at positions of every remainder by four.
        std::vector<float> falling(x.size());
        for (size_t i = 0; i < falling.size(); ++i) falling[i] = 1.0f - float(i) / 1024.0f;
        for (std::vector<float> broken : {x, falling}) {
            for (size_t at : {200u, 333u, 402u, 455u, 601u}) broken[at] = std::numeric_limits<float>::quiet_NaN();
            SequentialHold sequential(window);
            std::vector<float> one = broken;
            for (float& v : one) v = sequential.Step(v);
            for (int32_t block : {1, 17, 256, 700}) {
                const std::vector<float> y = HoldOver(broken, window, block);
                for (size_t i = 0; i < x.size(); ++i)
                    ASSERT_EQ(std::memcmp(&y[i], &one[i], sizeof(float)), 0)
                        << "window " << window << " block " << block << " at " << i << ": " << y[i] << " vs " << one[i];
            }
        }
    }
}

// The detector's one pass over the moving average, the root and the exact
// hold gives the bits of the three steps in turn, for averages shorter and
// longer than the hold's cycle (their wraps fall apart), blocks that split
// the four-sample steps anywhere, and signals with zeros, an infinity and
// NaNs (the hold's vector steps must give way to the sample steps there).
TEST(MovingRootMaximum, GivesTheBitsOfTheAverageRootAndHoldInTurn) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> d(0, 1);
    std::vector<float> clean(1500);
    for (float& v : clean) v = d(rng) * d(rng);
    std::fill(clean.begin() + 300, clean.begin() + 420, 0.0f);
    std::vector<float> broken = clean;
    broken[610] = std::numeric_limits<float>::quiet_NaN();
    broken[611] = std::numeric_limits<float>::infinity();
    broken[900] = std::numeric_limits<float>::quiet_NaN();
    struct Window {
        int32_t average, hold;
    };
    const Window windows[] = {{1, 1}, {5, 3}, {4, 9}, {44, 23}, {96, 97}, {23, 100}, {200, 12}};
    for (const std::vector<float>* signal : {&clean, &broken}) {
        for (const Window& w : windows) {
            for (int32_t block : {1, 3, 4, 5, 17, 256, 1500}) {
                YMovingAverage fusedAverage, average;
                YSlidingMaximum fusedHold;
                SequentialHold sequential(uint32_t(w.hold));
                fusedAverage.SetLength(w.average);
                average.SetLength(w.average);
                fusedHold.SetLength(uint32_t(w.hold), true);
                std::vector<float> fused = *signal, want = *signal;
                for (size_t at = 0; at < want.size(); at += block) {
                    const int32_t n = static_cast<int32_t>(std::min<size_t>(block, want.size() - at));
                    MovingRootMaximum(fusedAverage, fusedHold, fused.data() + at, n);
                    float* x = want.data() + at;
                    average.Process(x, x, n);
                    for (int32_t i = 0; i < n; ++i) x[i] = sequential.Step(std::sqrt(x[i]));
                }
                for (size_t i = 0; i < want.size(); ++i)
                    ASSERT_EQ(std::memcmp(&fused[i], &want[i], sizeof(float)), 0)
                        << (signal == &clean ? "clean" : "broken") << " average " << w.average << " hold " << w.hold
                        << " block " << block << " at " << i << ": " << fused[i] << " vs " << want[i];
                EXPECT_EQ(fusedAverage.GetSum(), average.GetSum());
            }
        }
    }
}
