/*
 * Checks the transient detector on synthetic power buffers: its window and ceiling, silence on
 * steady input, and the difference between detecting changes and detecting rises. A detector
 * carries history from one call to the next, so Setup comes first and Reset separates runs that
 * must not affect each other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/modulation/YTransientDetector.h"
#include "tests/support/AllocationCounter.h"

TEST(TransientDetector, TheCeilingAtTheFollowersWindow) {
    EXPECT_NEAR(YTransientDetector::Ceiling(0.05), 0.0039149, 5e-8);
    YTransientDetector detector;
    EXPECT_DOUBLE_EQ(detector.GetWindow(), 0.01);
    detector.Setup(48000.0);
    EXPECT_DOUBLE_EQ(detector.GetWindow(), 0.05);
    EXPECT_DOUBLE_EQ(detector.GetCeiling(), YTransientDetector::Ceiling(0.05));
}

TEST(TransientDetector, AConstantInputSettlesToNoTransient) {
    YTransientDetector detector;
    detector.Setup(48000.0);
    // At 48000 Hz the 0.05 s window is 2400 samples, so the buffer spans four windows.
    std::vector<float> power(4 * 2400, 0.25f);
    std::vector<float> out(power.size());
    for (bool rise : {false, true}) {
        // Clears the history so that the second pass sees the onset again; otherwise out[0] would
        // follow a settled input.
        detector.Reset();
        if (rise) {
            detector.DetectRise(power.data(), out.data(), int32_t(power.size()), false);
        } else {
            detector.DetectChange(power.data(), out.data(), int32_t(power.size()), false);
        }
        // Both windows (2400 samples each) are full after 4800 samples.
        for (size_t i = 4800; i < out.size(); ++i) {
            ASSERT_EQ(out[i], 0.0f) << "sample " << i << (rise ? " (rise)" : " (change)");
        }
        EXPECT_GT(out[0], 0.0f);  // the onset is a transient
    }
    // The input is power, so 0.25 gives an RMS of sqrt(0.25) = 0.5.
    EXPECT_NEAR(detector.GetLastRMS(), 0.5, 1e-6);
}

TEST(TransientDetector, ChangesCountBothWaysRisesOnlyUpAndWeightsScaleByPower) {
    YTransientDetector change;
    YTransientDetector rise;
    change.Setup(44100.0);
    rise.Setup(44100.0);
    // Loud, then quiet: a fall.
    std::vector<float> power(8000, 1.0f);
    // A window here is 2205 samples, so two have filled by sample 4410 and the detectors have
    // settled before the fall at 6000.
    std::fill(power.begin() + 6000, power.end(), 0.01f);
    std::vector<float> a(power.size());
    std::vector<float> b(power.size());
    // Created after the buffers, so their own allocations are not counted, only those made during
    // the two detect calls.
    lh::test::AllocationCounter counter;
    change.DetectChange(power.data(), a.data(), int32_t(power.size()), false);
    rise.DetectRise(power.data(), b.data(), int32_t(power.size()), true);
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_GT(a[6100], 0.0f);
    EXPECT_EQ(b[6100], 0.0f);
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_GE(a[i], 0.0f);
        ASSERT_LE(a[i], 1.0f);
        ASSERT_LE(b[i], power[i]);  // weighted: at most the power itself
    }
    // In place works too.
    std::vector<float> same = power;
    change.Reset();
    change.DetectChange(same.data(), same.data(), int32_t(same.size()), false);
    EXPECT_EQ(same, a);
}
