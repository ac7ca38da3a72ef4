// Crossovers designed off the audio thread and swapped in at a block
// boundary: the running filter state carries over, so a redesign at the
// same points continues the output exactly; the swap allocates nothing;
// only the crossover published last is swapped in; a move of a point on
// one thread while another runs blocks stays finite (run under tsan too).
#include "dsp/multiband/YCrossoverExchange.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kBlock = 128;
constexpr int32_t kBands = 3;

YCrossoverSettings Settings(int32_t type, double low, double high) {
    YCrossoverSettings s;
    s.type = type;
    s.slope = kSlope48;
    s.bands = kBands;
    s.points[0] = low;
    s.points[1] = high;
    s.sampleRate = 48000;
    s.channels = 2;
    s.maxBlock = kBlock;
    return s;
}

std::unique_ptr<YMultibandCrossover> Design(const YCrossoverSettings& s) {
    auto xo = std::make_unique<YMultibandCrossover>();
    xo->Setup(s, true);
    return xo;
}

std::vector<float> Noise(uint32_t seed, int32_t n) {
    std::vector<float> x(static_cast<size_t>(n));
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
    }
    return x;
}

// Every band of both channels of one block, band after band.
std::vector<float> Block(YMultibandCrossover& xo, const std::vector<float>& x) {
    std::vector<float> out;
    std::vector<float> left(kBlock), right(kBlock);
    for (int32_t b = 0; b < xo.GetBandCount(); ++b) {
        if (xo.GetType() == kCrossoverPanorama) {
            xo.ExtractStereoBand(b, x.data(), x.data(), left.data(), right.data(), kBlock);
        } else {
            xo.ExtractBand(0, b, x.data(), left.data(), kBlock);
            xo.ExtractBand(1, b, x.data(), right.data(), kBlock);
        }
        out.insert(out.end(), left.begin(), left.end());
        out.insert(out.end(), right.begin(), right.end());
    }
    return out;
}

TEST(YCrossoverExchange, ARedesignAtTheSamePointsContinuesTheRunningFilters) {
    for (int32_t type : {kCrossoverAnalog, kCrossoverAnalogLP, kCrossoverLinearPhase, kCrossoverPanorama}) {
        const YCrossoverSettings s = Settings(type, 300, 3000);
        YCrossoverExchange swapped;
        swapped.Active().Setup(s, true);
        YMultibandCrossover still;
        still.Setup(s, true);
        for (int32_t k = 0; k < 6; ++k) {
            if (k == 2) {
                swapped.Publish(Design(s));
                lh::test::AllocationCounter counter;
                EXPECT_TRUE(swapped.SwapAtBoundary());
                EXPECT_EQ(counter.Count(), 0) << "type " << type;
            }
            const auto x = Noise(uint32_t(10 + k), kBlock);
            const auto a = Block(swapped.Active(), x), b = Block(still, x);
            for (size_t i = 0; i < a.size(); ++i) {
                ASSERT_EQ(a[i], b[i]) << "type " << type << ", block " << k << " at " << i;
            }
        }
    }
}

// A staged crossover (another band count, held while its owner fades the
// bands out) is out of the publishers' reach and waits for its swap: the
// active one runs on meanwhile, a crossover published later replaces it
// when staged, the swap allocates nothing, and a set-up drops it.
TEST(YCrossoverExchange, AStagedCrossoverWaitsForItsSwap) {
    YCrossoverExchange exchange;
    exchange.Active().Setup(Settings(kCrossoverAnalog, 300, 3000), true);
    YCrossoverSettings four = Settings(kCrossoverAnalog, 300, 3000);
    four.bands = 4;
    four.points[2] = 8000;
    exchange.Publish(Design(four));
    {
        lh::test::AllocationCounter counter;
        EXPECT_TRUE(exchange.Stage());
        EXPECT_FALSE(exchange.Stage());
        EXPECT_EQ(counter.Count(), 0);
    }
    ASSERT_NE(exchange.Staged(), nullptr);
    EXPECT_EQ(exchange.Staged()->GetBandCount(), 4);
    EXPECT_FALSE(exchange.HasPending());
    EXPECT_EQ(exchange.Active().GetBandCount(), kBands);
    // Another count published meanwhile takes the staged one's place.
    YCrossoverSettings two = Settings(kCrossoverAnalog, 300, 3000);
    two.bands = 2;
    exchange.Publish(Design(two));
    {
        lh::test::AllocationCounter counter;
        EXPECT_TRUE(exchange.Stage());
        EXPECT_EQ(exchange.Staged()->GetBandCount(), 2);
        EXPECT_TRUE(exchange.SwapStaged());
        EXPECT_FALSE(exchange.SwapStaged());
        EXPECT_EQ(counter.Count(), 0);
    }
    EXPECT_EQ(exchange.Active().GetBandCount(), 2);
    EXPECT_EQ(exchange.Staged(), nullptr);
    exchange.Collect();
    exchange.Publish(Design(four));
    exchange.Stage();
    exchange.DropPending();
    EXPECT_EQ(exchange.Staged(), nullptr);
    EXPECT_FALSE(exchange.SwapStaged());
    EXPECT_EQ(exchange.Active().GetBandCount(), 2);
}

TEST(YCrossoverExchange, OnlyTheLastPublishedCrossoverIsSwappedIn) {
    YCrossoverExchange exchange;
    exchange.Active().Setup(Settings(kCrossoverAnalog, 300, 3000), true);
    EXPECT_FALSE(exchange.SwapAtBoundary());
    exchange.Publish(Design(Settings(kCrossoverAnalog, 300, 3000)));
    exchange.Publish(Design(Settings(kCrossoverLinearPhase, 300, 3000)));
    EXPECT_TRUE(exchange.HasPending());
    EXPECT_TRUE(exchange.SwapAtBoundary());
    EXPECT_EQ(exchange.Active().GetType(), kCrossoverLinearPhase);
    EXPECT_FALSE(exchange.HasPending());
    EXPECT_FALSE(exchange.SwapAtBoundary());
    // A different layout starts from silence rather than from memories
    // that belong to other filters.
    YMultibandCrossover fresh;
    fresh.Setup(Settings(kCrossoverLinearPhase, 300, 3000), true);
    const auto x = Noise(3, kBlock);
    EXPECT_EQ(Block(exchange.Active(), x), Block(fresh, x));
}

TEST(YCrossoverExchange, PointsMovedWhileBlocksRunKeepTheOutputFinite) {
    // One thread runs blocks and swaps at their boundaries, another keeps
    // designing and publishing: nothing is freed under the running blocks.
    YCrossoverExchange exchange;
    exchange.Active().Setup(Settings(kCrossoverAnalog, 300, 3000), true);
    std::atomic<bool> stop{false};
    std::atomic<int32_t> published{0};
    std::thread designer([&] {
        for (int32_t k = 0; k < 200 && !stop.load(); ++k) {
            exchange.Publish(Design(Settings(kCrossoverAnalog, 200 + 5 * k, 4000 - 5 * k)));
            published.fetch_add(1);
        }
    });
    const auto x = Noise(5, kBlock);
    bool finite = true;
    int32_t swaps = 0;
    // Past the first 2,000 blocks only until a swap came: a loaded machine
    // can hold the designer back for all of them.
    const lh::test::Deadline deadline;
    for (int32_t k = 0;
         (k < 2000 || (swaps == 0 && !deadline.Passed())) && (published.load() < 200 || exchange.HasPending()); ++k) {
        swaps += exchange.SwapAtBoundary() ? 1 : 0;
        for (float v : Block(exchange.Active(), x)) finite = finite && std::isfinite(v);
    }
    stop.store(true);
    designer.join();
    exchange.Collect();
    EXPECT_TRUE(finite);
    EXPECT_GT(swaps, 0);
}

}  // namespace
