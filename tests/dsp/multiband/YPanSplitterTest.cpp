/*
 * Checks how a stereo signal is divided into bands by pan position. Setup turns the positions into
 * two weights per band, and ExtractBand applies them to a block of left and right samples. The
 * splitter remembers its earlier weights, so the order of calls matters: a second Setup with the
 * same band count makes the next block glide, while Reset drops that past.
 */
#include "dsp/multiband/YPanSplitter.h"

#include "tests/dsp/multiband/CrossoverTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(YPanSplitter, WeightsFollowThePositionsAndSumToTheirTotal) {
    struct Case {
        bool midSide;
        std::vector<double> positions;
        std::vector<double> first, second;
    };
    // Each band first gets a share, which is then divided by the sum. With 0.25 and 0.75 the first
    // side's shares are 1, 1 - 0.25 and 1 - 0.75; they total 2 and give 0.5, 0.375 and 0.125.
    // Mid/side halves the results, so there they total 0.5.
    const Case cases[] = {
        {false, {0.25, 0.75}, {0.5, 0.375, 0.125}, {0.125, 0.375, 0.5}},
        {true, {0.25, 0.75}, {0.25, 0.1875, 0.0625}, {0.0625, 0.1875, 0.25}},
        {false, {0.5}, {2.0 / 3, 1.0 / 3}, {1.0 / 3, 2.0 / 3}},
        {false, {-3, 7}, {0.5, 0.5, 0}, {0, 0.5, 0.5}},  // held to 0..1
        {true, {}, {0.5}, {0.5}},
    };
    for (const Case& c : cases) {
        YPanSplitter split;
        const int32_t n = static_cast<int32_t>(c.first.size());
        // There is one band more than there are positions, so a single band passes an empty array
        // that must not be read.
        split.Setup(n, c.positions.data(), c.midSide);
        for (int32_t b = 0; b < n; ++b) {
            EXPECT_NEAR(split.GetFirstWeight(b), c.first[b], 1e-12) << c.midSide << " band " << b;
            EXPECT_NEAR(split.GetSecondWeight(b), c.second[b], 1e-12) << c.midSide << " band " << b;
        }
    }
}

TEST(YPanSplitter, BandsSumBackToLeftAndRightAlsoWhileTheyGlide) {
    const int32_t n = 700;
    const std::vector<float> l = lh::test::Noise<float>(n, 1), r = lh::test::Noise<float>(n, 2);
    for (bool midSide : {false, true}) {
        YPanSplitter split;
        const double before[] = {0.2, 0.5, 0.9}, after[] = {0.1, 0.3, 0.6};
        split.Setup(4, before, midSide);
        split.Setup(4, after, midSide);  // the same bands: the next block glides
        std::vector<float> sumL(n, 0.0f), sumR(n, 0.0f), bandL(n), bandR(n);
        lh::test::AllocationCounter counter;
        for (int32_t b = 0; b < 4; ++b) {
            split.ExtractBand(b, l.data(), r.data(), bandL.data(), bandR.data(), n);
            for (int32_t i = 0; i < n; ++i) sumL[i] += bandL[i], sumR[i] += bandR[i];
        }
        EXPECT_EQ(counter.Count(), 0);
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_NEAR(sumL[i], l[i], 1e-5) << midSide << " " << i;
            ASSERT_NEAR(sumR[i], r[i], 1e-5) << midSide << " " << i;
        }
    }
}

TEST(YPanSplitter, ANewPositionGlidesOverOneBlockThenHolds) {
    YPanSplitter split;
    const double before[] = {0.0}, after[] = {1.0};
    split.Setup(2, before, false);
    split.Setup(2, after, false);
    // Band 1 left: weight 0.5 before (shares 1 and 1), 0 after (1 and 0).
    const std::vector<float> ones(4, 1.0f);
    std::vector<float> outL(4), outR(4);
    split.ExtractBand(1, ones.data(), ones.data(), outL.data(), outR.data(), 4);
    // The ramp starts at the old weight and falls by 0.5 / 4 per sample, so the new weight is
    // first reached in the next block.
    EXPECT_EQ(outL, (std::vector<float>{0.5f, 0.375f, 0.25f, 0.125f}));
    split.ExtractBand(1, ones.data(), ones.data(), outL.data(), outR.data(), 4);
    EXPECT_EQ(outL, (std::vector<float>(4, 0.0f)));
    // Another band count, or a reset, jumps.
    split.Reset();
    // The weight stood at 0, so without the reset this block would climb from 0 instead of
    // starting at 0.5.
    split.Setup(2, before, false);
    split.ExtractBand(1, ones.data(), ones.data(), outL.data(), outR.data(), 4);
    EXPECT_EQ(outL, (std::vector<float>(4, 0.5f)));
}

}  // namespace
