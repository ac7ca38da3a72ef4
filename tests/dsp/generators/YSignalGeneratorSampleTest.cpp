/*
 * Exercises the sample side of the signal generator with synthetic input whose results can be
 * worked out by hand. The two table helpers come first; custom samples are then stretched to the
 * table length and limited in level. The analysis tests put a signal into LoadedSample, run
 * AnalyzeSample and read the outcome from SampleAvailable, AnalysisMessage and ExtractedPeriod.
 * Settings such as DetectionMode and SampleAveraging have to be in place before that call.
 */
#include "core/errors/YException.h"
#include "tests/dsp/generators/GeneratorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace gentest;

namespace {

constexpr int32_t kN = kGeneratorTableSize;
constexpr double kTwoPi = 2 * std::numbers::pi;

void FillLoaded(YSignalGenerator& g, int32_t frames, double rate, const std::function<double(int32_t)>& f) {
    g.LoadedSample.Setup(1, rate, frames, false);
    for (int32_t i = 0; i < frames; ++i) g.LoadedSample.GetChannel(0)[i] = static_cast<float>(f(i));
}

// At 44100 Hz a 441 Hz tone has a period of exactly 100 samples. The phase of 0.3 puts the first
// upward crossing near sample 95.2, so a period cannot simply be cut from sample 0.
double Sine441(int32_t i) { return 0.8 * std::sin(kTwoPi * 441.0 * i / 44100.0 + 0.3); }

TEST(StretchLinear, StretchesAndShrinksInPlace) {
    // The buffer holds kN values although only two are input, because the result is written over
    // the source. The filler 9 would show in the result if values past the input were read.
    std::vector<float> two(kN, 9.0f);
    two[0] = -1;
    two[1] = 1;
    StretchLinear(two.data(), 2);
    for (int32_t i = 0; i < kN; ++i) ASSERT_NEAR(two[i], -1 + 2.0 * i / (kN - 1), 1e-6) << i;
    std::vector<float> ramp(3 * kN);
    for (int32_t i = 0; i < 3 * kN; ++i) ramp[i] = static_cast<float>(i);
    StretchLinear(ramp.data(), 3 * kN);
    // The ramp's values are its own indices, so each result shows the position it was read from.
    // Floats near the last one, 24575, lie about 0.002 apart, hence the tolerance.
    for (int32_t i = 0; i < kN; ++i) ASSERT_NEAR(ramp[i], i * (3.0 * kN - 1) / (kN - 1), 2e-3) << i;
    std::vector<float> one(kN, 0.0f);
    one[0] = 0.25f;
    StretchLinear(one.data(), 1);
    for (float v : one) ASSERT_EQ(v, 0.25f);
}

TEST(ResampleCatmullRom, UnitStepOverAWholeTableReproducesIt) {
    std::vector<float> source(kN), out(kN);
    for (int32_t i = 0; i < kN; ++i) source[i] = static_cast<float>(std::sin(i * 0.37));
    // A step of 1 lands on source samples, where a Catmull-Rom curve passes through its points, so
    // exact equality can be asked for.
    ResampleCatmullRom(source.data(), kN, out.data(), 1.0);
    EXPECT_EQ(out, source);
    // A short cyclic source is read around its end.
    const float three[3] = {0, 1, 0};
    ResampleCatmullRom(three, 3, out.data(), 0.5);
    EXPECT_EQ(out[6], 0.0f);  // position 3 is position 0 again
    EXPECT_EQ(out[2], 1.0f);
}

TEST(YSignalGeneratorSample, CustomSamplesAreStretchedAndLimitedToPeakOne) {
    YSignalGenerator g;
    YSampleBuffer empty;
    try {
        g.SetCustomSample(empty);
        ADD_FAILURE() << "no exception";
    } catch (const YException& e) {
        EXPECT_TRUE(e.Message() == "The specified sample is empty."_ys);
    }
    EXPECT_FALSE(g.CustomSample);
    for (float peak : {0.5f, 2.0f}) {
        YSampleBuffer sample;
        sample.Setup(1, 48000, 1000, false);
        for (int32_t i = 0; i < 1000; ++i)
            sample.GetChannel(0)[i] = peak * static_cast<float>(std::sin(kTwoPi * i / 1000));
        g.SetCustomSample(sample);
        EXPECT_EQ(sample.Frames, kN);
        EXPECT_TRUE(g.CustomSample);
        EXPECT_TRUE(g.RegenerationPending.load());
        float largest = 0;
        for (float v : g.CustomTable) largest = std::max(largest, std::fabs(v));
        // A peak of 0.5 stays 0.5 while 2.0 comes down to 1: loud samples are reduced, quiet ones
        // are not raised.
        EXPECT_NEAR(largest, std::min(peak, 1.0f), 0.01f);
    }
    g.ClearCustomSample();
    EXPECT_FALSE(g.CustomSample);
}

TEST(YSignalGeneratorSample, SineAnalysisFindsPitchAndOnePeriod) {
    for (int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        YSignalGenerator g;
        FillLoaded(g, 88200, 44100, Sine441);
        g.DetectionMode = mode;
        g.AnalyzeSample();
        ASSERT_TRUE(g.SampleAvailable) << Narrow(g.AnalysisMessage);
        EXPECT_EQ(g.Mode, 1);
        EXPECT_EQ(g.Count, 256);
        const std::string message = Narrow(g.AnalysisMessage);
        EXPECT_EQ(message.rfind("Sample was analyzed successfully.\nDetected pitch 44", 0), 0u) << message;
        EXPECT_NE(message.find("length of a period 100 samples"), std::string::npos) << message;
        // The extracted period is one cycle of the sine, from the first
        // sample at or above 0 after its upward crossing (at most 1/100 of
        // a period late): sin scaled to a peak of 1.
        ASSERT_EQ(g.ExtractedPeriod.Frames, kN);
        const float* period = g.ExtractedPeriod.GetChannel(0);
        for (int32_t i = 0; i < kN; i += 64) {
            // Starting one whole sample late shifts the phase by 2 pi / 100, about 0.063, which
            // the tolerance of 0.07 covers.
            ASSERT_NEAR(period[i], std::sin(kTwoPi * i / kN), 0.07) << "sample " << i;
        }
        EXPECT_NEAR(g.SampleMagnitudes[0], 1.0f, 1e-3);
    }
}

TEST(YSignalGeneratorSample, AnalysisOutcomesWithoutAPeriod) {
    const struct {
        const char* name;
        int32_t frames;
        std::function<double(int32_t)> signal;
        double averaging;
        const char* message;  // start of it
        bool available;
    } cases[] = {
        {"too short", 8000, Sine441, 1, "Sample was not loaded or is too short.", false},
        {"no pitch in silence", 44100, [](int32_t) { return 0.0; }, 1, "Unable to detect the sample pitch.", false},
        {"averaging 0.1 takes no period", 44100, Sine441, 0.1, "Sample was analyzed successfully.", true},
        {"never crossing zero upwards", 44100, [](int32_t i) { return 0.5 + 0.3 * Sine441(i); }, 1,
         "Sample was analyzed successfully.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        YSignalGenerator g;
        FillLoaded(g, c.frames, 44100, c.signal);
        g.SampleAveraging = c.averaging;
        // Starts from the opposite of the expected flag, so the analysis has to write it in both
        // outcomes.
        g.SampleAvailable = !c.available;
        g.AnalyzeSample();
        const std::string message = Narrow(g.AnalysisMessage);
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        EXPECT_EQ(g.SampleAvailable, c.available);
        // Success without a period leaves silence. The offset signal, for one, stays between 0.26
        // and 0.74 and has no crossing to cut at.
        if (c.available) {
            for (int32_t i = 0; i < kN; ++i) ASSERT_EQ(g.ExtractedPeriod.GetChannel(0)[i], 0.0f);
        }
    }
}

TEST(YSignalGeneratorSample, AveragingWeighsTheLastPeriodByItsFraction) {
    // Periods of a rising level: averaging 2.5 takes the third period with
    // weight one half, so the sum's shape is a sine all the same.
    YSignalGenerator g;
    FillLoaded(g, 44100, 44100, [](int32_t i) { return (1 + i / 44100.0) * Sine441(i); });
    g.SampleAveraging = 2.5;
    g.AnalyzeSample();
    ASSERT_TRUE(g.SampleAvailable);
    // 100 samples at 44100 Hz last 2.27 ms and 300 last 6.80 ms, so the half-weighted third period
    // counts in full here.
    EXPECT_NE(Narrow(g.AnalysisMessage).find("(2.3 ms), analyzed 6.8 ms"), std::string::npos)
        << Narrow(g.AnalysisMessage);  // 3 periods of 100 samples
}

}  // namespace
