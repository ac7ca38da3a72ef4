/*
 * Renders the built-in signals through MakeTestSignal at fixed rates, measures the samples that
 * come back, and then checks that the text from TestSignalName leads FindTestSignal back to the
 * same signal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "io/audio/YSampleBuffer.h"
#include "tools/render/TestSignals.h"

namespace {

TEST(TestSignals, LengthsAndLevelsOfTheBuiltInSignals) {
    struct Case {
        TestSignal signal;
        double rate;
        int32_t frames;
        // Equal bounds demand an exact peak: 1.0 for the impulse, 0.5 for the pink burst. The
        // pluck only has to land between 0.1 and 1.0.
        float minPeak;
        float maxPeak;
    };
    const Case cases[] = {
        {TestSignal::Impulse, 48000.0, 1, 1.0f, 1.0f},
        {TestSignal::Pink, 48000.0, 9600, 0.5f, 0.5f},  // 200 ms at -6 dBFS
        {TestSignal::Pink, 44100.0, 8820, 0.5f, 0.5f},
        {TestSignal::Pluck, 48000.0, 144000, 0.1f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(TestSignalName(c.signal));
        YSampleBuffer buffer;
        MakeTestSignal(c.signal, c.rate, buffer);
        // Asserted, not expected: the loop below indexes both channels up to Frames, so a wrong
        // shape has to end the test before any sample is read.
        ASSERT_EQ(buffer.ChannelCount, 2);
        ASSERT_EQ(buffer.Frames, c.frames);
        EXPECT_EQ(buffer.SampleRate, c.rate);
        float peak = 0.0f;
        for (int32_t i = 0; i < buffer.Frames; ++i) {
            ASSERT_EQ(buffer.GetChannel(0)[i], buffer.GetChannel(1)[i]);
            peak = std::max(peak, std::fabs(buffer.GetChannel(0)[i]));
        }
        EXPECT_GE(peak, c.minPeak);
        EXPECT_LE(peak, c.maxPeak);
        if (c.signal == TestSignal::Pink) {
            // The burst fades in and out: no click at either end.
            EXPECT_LT(std::fabs(buffer.GetChannel(0)[0]), 0.01f);
            EXPECT_LT(std::fabs(buffer.GetChannel(0)[buffer.Frames - 1]), 0.01f);
        }
    }
}

TEST(TestSignals, NamesFindTheirSignals) {
    for (TestSignal s : {TestSignal::Impulse, TestSignal::Pink, TestSignal::Pluck}) {
        TestSignal found = TestSignal::Impulse;
        EXPECT_TRUE(FindTestSignal(YString::Literal(TestSignalName(s)), found));
        EXPECT_EQ(found, s);
    }
    TestSignal found = TestSignal::Pink;
    // The enumerator's own capitalised spelling must be refused.
    EXPECT_FALSE(FindTestSignal(YString::Literal("Impulse"), found));
}

}  // namespace
