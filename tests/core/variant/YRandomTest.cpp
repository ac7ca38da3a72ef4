/*
 * Checks the shared random generator against the recurrence state * 25214903917 + 11 modulo 2^48,
 * where a draw returns the state shifted right by 16 bits. The state is process-wide, so the tests
 * that touch it run in a fixture that saves and restores it. One test draws from eight threads and
 * compares the result with a single-threaded replay; the last pins two logarithmic constants.
 */
#include "core/variant/YRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Restores the process-wide state so tests do not leak their seeds.
class RandomStateTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = GetRandomState(); }
    void TearDown() override { SetRandomState(saved_); }
    uint64_t saved_ = 0;
};

TEST_F(RandomStateTest, DrawsFromStateZeroFollowTheGenerator) {
    // From state 0 the product vanishes and the first step leaves 11, which shifts down to 0; the
    // second step gives 277363943098, drawn as 4232237.
    SetRandomState(0);
    EXPECT_EQ(DrawRandom(), 0u);
    EXPECT_EQ(GetRandomState(), 11u);
    const uint64_t expected = (11ULL * 25214903917ULL + 11ULL) % (1ULL << 48);
    EXPECT_EQ(DrawRandom(), static_cast<uint32_t>(expected >> 16));
    EXPECT_EQ(GetRandomState(), expected);
}

TEST_F(RandomStateTest, StateStaysWithin48Bits) {
    SetRandomState(~0ULL);
    EXPECT_EQ(GetRandomState(), kRandomStateMask);
    for (int i = 0; i < 1000; ++i) DrawRandom();
    EXPECT_EQ(GetRandomState() >> 48, 0u);
}

// Every draw is one step of the sequence: threads drawing at the same time
// together consume exactly as many steps as they draw, none twice.
TEST_F(RandomStateTest, ConcurrentDrawsEachTakeTheirOwnStep) {
    constexpr int kThreads = 8;
    constexpr int kDraws = 2000;
    SetRandomState(12345);
    std::vector<std::vector<uint32_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < kDraws; ++i) drawn[t].push_back(DrawRandom());
        });
    }
    for (auto& th : threads) th.join();

    std::vector<uint32_t> expected;
    uint64_t state = 12345;
    for (int i = 0; i < kThreads * kDraws; ++i) {
        state = AdvanceRandomState(state);
        expected.push_back(RandomValueOf(state));
    }
    EXPECT_EQ(GetRandomState(), state);
    std::vector<uint32_t> all;
    for (auto& d : drawn) all.insert(all.end(), d.begin(), d.end());
    // Scheduling decides which thread gets which value, so both lists are sorted before they are
    // compared.
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

TEST(BandLimits, AreTheLogsOfTheAudibleBand) {
    EXPECT_DOUBLE_EQ(kBandLimitLowLog10, std::log10(20.0));
    EXPECT_DOUBLE_EQ(kBandLimitHighLog10, std::log10(20000.0));
    // These literals must match exactly, while EXPECT_DOUBLE_EQ above tolerates four units in the
    // last place.
    EXPECT_EQ(kBandLimitLowLog10, 1.3010299956639813);
    EXPECT_EQ(kBandLimitHighLog10, 4.301029995663981);
}

}  // namespace
