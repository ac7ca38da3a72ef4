#include "dsp/multiband/YBandLatencyCompensation.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

constexpr int32_t kChannels = 2;

TEST(YBandLatencyCompensation, DelayLengthsFollowTheBandLatencies) {
    struct Case {
        const char* name;
        std::vector<int32_t> latencies;
        bool hasDryWet;
        std::vector<int32_t> compensation;  // per band; empty: no delays
        std::vector<int32_t> dry;
        bool compensate = true;
    };
    const Case cases[] = {
        {"look-ahead in the middle band", {0, 64, 0}, true, {64, 0, 64}, {0, 64, 0}},
        {"the same without dry/wet", {0, 64, 0}, false, {64, 0, 64}, {}},
        {"no band delays", {0, 0, 0}, true, {}, {}},
        // The bands' own delays alone (a bypassed band's input passes them).
        {"no compensation asked for", {0, 64, 0}, true, {}, {0, 64, 0}, false},
        {"all alike", {32, 32, 32}, true, {}, {32, 32, 32}},
        {"one band", {100}, true, {}, {100}},
        {"one band without latency", {0}, true, {}, {}},
        {"no band", {}, true, {}, {}},
    };
    for (const Case& c : cases) {
        YBandLatencyCompensation comp;
        const int32_t bands = static_cast<int32_t>(c.latencies.size());
        comp.Update(c.latencies.data(), bands, kChannels, c.hasDryWet, c.compensate);
        EXPECT_EQ(comp.HasCompensation(), !c.compensation.empty()) << c.name;
        EXPECT_EQ(comp.HasDryDelays(), !c.dry.empty()) << c.name;
        int32_t largest = 0;
        for (int32_t b = 0; b < bands; ++b) {
            largest = std::max(largest, c.latencies[b]);
            for (int32_t ch = 0; ch < kChannels; ++ch) {
                EXPECT_EQ(comp.GetCompensationLength(b, ch), c.compensation.empty() ? 0 : c.compensation[b])
                    << c.name << " band " << b;
                EXPECT_EQ(comp.GetDryLength(b, ch), c.dry.empty() ? 0 : c.dry[b]) << c.name << " band " << b;
            }
        }
        EXPECT_EQ(comp.GetLargestLatency(), largest) << c.name;
    }
}

// Delays laid for every band and retuned to a band count on the audio
// thread act as a fresh update for that count's bands does, allocate
// nothing, and start empty.
TEST(YBandLatencyCompensation, DelaysLaidForEveryBandRetuneToAnyCountAsAnUpdateLaysThem) {
    const std::vector<std::vector<int32_t>> sets = {{0, 0, 64, 0, 32}, {48, 0, 0, 240, 48}, {32, 32, 32, 32, 32}};
    for (const std::vector<int32_t>& lat : sets) {
        const int32_t laid = static_cast<int32_t>(lat.size());
        for (const bool hasDryWet : {true, false}) {
            YBandLatencyCompensation comp;
            comp.Lay(lat.data(), laid, 1, kChannels, hasDryWet);  // as a set-up at one band
            for (const int32_t bands : {1, 3, 2, 5, 4, 1, 5}) {
                SCOPED_TRACE(::testing::Message()
                             << lat[0] << " " << lat[3] << ", " << bands << " bands" << (hasDryWet ? ", dry/wet" : ""));
                float x[4] = {1, 2, 3, 4};
                {
                    lh::test::AllocationCounter counter;
                    comp.AlignBand(0, 1, x, 4);  // something held before the count came
                    comp.Retune(bands);
                    EXPECT_EQ(counter.Count(), 0);
                }
                YBandLatencyCompensation fresh;
                fresh.Update(lat.data(), bands, kChannels, hasDryWet);
                EXPECT_EQ(comp.HasCompensation(), fresh.HasCompensation());
                EXPECT_EQ(comp.HasDryDelays(), fresh.HasDryDelays());
                EXPECT_EQ(comp.GetLargestLatency(), fresh.GetLargestLatency());
                for (int32_t b = 0; b < laid; ++b) {
                    for (int32_t ch = 0; ch < kChannels; ++ch) {
                        EXPECT_EQ(comp.GetCompensationLength(b, ch), fresh.GetCompensationLength(b, ch)) << b;
                        EXPECT_EQ(comp.GetDryLength(b, ch), fresh.GetDryLength(b, ch)) << b;
                    }
                }
                // Emptied: a band's first samples after the count come out
                // of silence.
                for (int32_t b = 0; b < bands && comp.HasCompensation(); ++b) {
                    const int32_t n = comp.GetCompensationLength(b, 1);
                    std::vector<float> y(size_t(n) + 1, 1.0f);
                    comp.AlignBand(b, 1, y.data(), n + 1);
                    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(y[size_t(i)], 0.0f) << "band " << b << ", " << i;
                }
            }
        }
    }
}

TEST(YBandLatencyCompensation, BandsOfDifferentLatencyLineUpWithTheInputDelayedByTheLargest) {
    // Band modules that only delay: after alignment the bands' sum is the
    // input delayed by the largest latency, and each band's dry signal is
    // in step with its wet one. Bypassing the longest band shortens the
    // path to the next largest.
    const std::vector<int32_t> latencies = {0, 64, 17, 5};
    const int32_t n = 2000;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> x(n);
    for (float& v : x) v = u(rng);
    for (bool bypassLongest : {false, true}) {
        std::vector<int32_t> lat = latencies;
        if (bypassLongest) lat[1] = 0;
        YBandLatencyCompensation comp;
        comp.Update(lat.data(), 4, kChannels, true);
        const int32_t largest = comp.GetLargestLatency();
        EXPECT_EQ(largest, bypassLongest ? 17 : 64);
        std::vector<YDelayBuffer> modules(4);
        for (int32_t b = 0; b < 4; ++b) modules[b].SetLength(lat[b]);
        std::vector<float> sum(n, 0.0f), band(n), dry(n);
        std::vector<int32_t> pieces = {1, 100, 899, 1000};
        for (int32_t b = 0; b < 4; ++b) {
            int32_t at = 0;
            for (int32_t piece : pieces) {
                {
                    lh::test::AllocationCounter counter;
                    std::copy(x.begin() + at, x.begin() + at + piece, band.begin() + at);
                    comp.AlignBand(b, 1, band.data() + at, piece);
                    modules[b].ProcessInPlace(band.data() + at, piece);
                    comp.DelayDry(b, 1, x.data() + at, dry.data() + at, piece);
                    EXPECT_EQ(counter.Count(), 0);
                }
                at += piece;
            }
            for (int32_t i = 0; i < n; ++i) sum[i] += band[i];
            // The dry signal waits for the band's own latency.
            for (int32_t i = lat[b]; i < n; ++i) ASSERT_EQ(dry[i], x[i - lat[b]]) << b << " " << i;
        }
        for (int32_t i = largest; i < n; ++i) ASSERT_NEAR(sum[i], 4 * x[i - largest], 1e-5) << i;
    }
}

}  // namespace
