/*
 * Drives YSpectrumAnalyzer from set-up through feeding to reading. Sine tones go in through
 * FeedInput and FeedOutput, and Tones turns what GetSpectrum returns into a list of the
 * frequencies present, which tells which signal and channel reached a collector. Options, source
 * and channel mode are set before Setup, and blocks are collected only once the analyzer is built,
 * which takes a registered view or EnableWhenHidden. Further tests cover the transform size, the
 * smoothing kernels, the prefilter, allocation while feeding, and reading on one thread while
 * another feeds.
 */
#include "dsp/analyzer/YSpectrumAnalyzer.h"

#include "io/xml/YXmlNode.h"
#include "plugin/parameters/YStoreContext.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace {

// Distinct tones per signal and channel, so a collector's spectrum tells
// which one reached it.
constexpr double kInLeft = 500, kInRight = 1000, kOutLeft = 2000, kOutRight = 4000, kSideLeft = 8000;

// The samples are always made for 48000 Hz. An analyzer set up at 96000 would show a 2000 Hz tone
// at 4000, so Tones fits only analyzers set up at 48000.
std::vector<float> Sine(double hz, int32_t n) {
    std::vector<float> v(n);
    for (int32_t i = 0; i < n; ++i) v[i] = static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / 48000));
    return v;
}

// The channel pointers refer to the object's own vectors, so a copy would still point into the
// original's samples.
struct Signal {
    std::vector<float> left, right;
    const float* channels[2];
    Signal(double l, double r, int32_t n) : left(Sine(l, n)), right(Sine(r, n)) {
        channels[0] = left.data();
        channels[1] = right.data();
    }
};

void MakeActive(YSpectrumAnalyzer& a) {
    // Set before Setup, which builds the transform and collectors only when something wants them.
    // Set afterwards, it needs a call to BuildIfWanted.
    a.EnableWhenHidden = true;
    a.Setup(48000, true);
}

// The frequencies at which a collector's curve 0 stands out.
std::vector<double> Tones(YSpectrumAnalyzer& a, int32_t collector) {
    // Filled with ones, so that the zeros expected of an unbuilt analyzer must really have been
    // written.
    std::vector<float> out(kSpectrumPoints, 1.0f);
    a.GetSpectrum(a.Collectors[collector], out.data(), 0, 0);
    std::vector<double> tones;
    if (!a.IsBuilt()) {
        // Unbuilt, a display reads an empty spectrum.
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
        return tones;
    }
    // The tones come out in ascending order, and the expected lists are compared as vectors, so
    // they have to be written in that order too.
    for (double hz : {kInLeft, kInRight, kOutLeft, kOutRight, kSideLeft}) {
        float top = 0;
        for (int32_t p = 0; p < kSpectrumPoints; ++p) {
            const double f = a.DisplayMapping.PointFrequencies[p];
            // The band is 2% to either side, 490 to 510 Hz for the 500 Hz tone. The tones lie an
            // octave apart, so no point counts for two of them.
            if (f > hz * 0.98 && f < hz * 1.02) top = std::max(top, out[p]);
        }
        // The small addend keeps the logarithm finite when the band is silent: 0 then reads as
        // -600 dB, well under the -30 dB limit.
        if (20 * std::log10(top + 1e-30) > -30) tones.push_back(hz);
    }
    return tones;
}

TEST(YSpectrumAnalyzer, SourcesAndChannelModesRouteToTheirCollectors) {
    struct Case {
        // A source whose option is off is replaced: without the side-chain option, asking for the
        // side chain shows input and output, and without the input option, asking for the input
        // shows the output.
        uint8_t options;
        int32_t source;
        int32_t mode;
        // With one source the second collector is used only by kAnalyzerLeftAndRight, which gives
        // each channel its own. With a pair of sources each source has a collector that takes both
        // its channels, even under kAnalyzerLeft. The unknown source 6 and the unknown mode 4
        // collect nothing.
        std::vector<double> first, second;
    };
    const uint8_t both = YSpectrumAnalyzer::kOptionInput | YSpectrumAnalyzer::kOptionSideChain;
    const std::vector<Case> cases = {
        {both, kSourceInput, kAnalyzerLeft, {kInLeft}, {}},
        {both, kSourceInput, kAnalyzerRight, {kInRight}, {}},
        {both, kSourceOutput, kAnalyzerMix, {kOutLeft, kOutRight}, {}},
        {both, kSourceOutput, kAnalyzerLeftAndRight, {kOutLeft}, {kOutRight}},
        {both, kSourceSideChain, kAnalyzerLeft, {kSideLeft}, {}},
        {both, kSourceInputOutput, kAnalyzerLeftAndRight, {kInLeft, kInRight}, {kOutLeft, kOutRight}},
        {both, kSourceInputSideChain, kAnalyzerLeft, {kInLeft, kInRight}, {kInRight, kSideLeft}},
        {both, kSourceOutputSideChain, kAnalyzerLeft, {kOutLeft, kOutRight}, {kInRight, kSideLeft}},
        {YSpectrumAnalyzer::kOptionInput, kSourceSideChain, kAnalyzerMix, {kInLeft, kInRight}, {kOutLeft, kOutRight}},
        {YSpectrumAnalyzer::kOptionSideChain, kSourceInput, kAnalyzerLeft, {kOutLeft}, {}},
        {0, kSourceInput, kAnalyzerLeft, {kOutLeft}, {}},
        {both, 6, kAnalyzerLeft, {}, {}},
        {both, kSourceOutput, 4, {}, {}},
    };
    const int32_t n = 48000;
    // The side chain's right channel reuses the 1000 Hz tone, so where a second collector expects
    // kInRight, that tone comes from the side chain and not from the input.
    const Signal input(kInLeft, kInRight, n), output(kOutLeft, kOutRight, n), side(kSideLeft, kInRight, n);
    for (const Case& c : cases) {
        YSpectrumAnalyzer a;
        a.OptionFlags = c.options;
        a.Source = c.source;
        a.AnalyzerChannelMode = c.mode;
        MakeActive(a);
        a.FeedInput(input.channels, side.channels, n, 2);
        a.FeedOutput(output.channels, n, 2);
        EXPECT_EQ(Tones(a, 0), c.first) << int(c.options) << " " << c.source << " " << c.mode;
        EXPECT_EQ(Tones(a, 1), c.second) << int(c.options) << " " << c.source << " " << c.mode;
    }
}

TEST(YSpectrumAnalyzer, MonoSignalFeedsItsOnlyChannel) {
    YSpectrumAnalyzer a;
    a.AnalyzerChannelMode = kAnalyzerRight;
    MakeActive(a);
    const Signal output(kOutLeft, kOutRight, 48000);
    // The array holds two channels but the count says one. The right channel is asked for, and the
    // left must be used instead: a 4000 Hz tone would mean that the second pointer was read.
    a.FeedOutput(output.channels, 48000, 1);
    EXPECT_EQ(Tones(a, 0), std::vector<double>{kOutLeft});
}

TEST(YSpectrumAnalyzer, FeedingNeedsAViewUnlessEnabledWhenHidden) {
    const Signal output(kOutLeft, kOutRight, 48000);
    YSpectrumAnalyzer a;
    a.Setup(48000, true);
    a.FeedOutput(output.channels, 48000, 2);
    EXPECT_TRUE(Tones(a, 0).empty());
    int view = 0;
    a.RegisterView(&view);
    // With a view registered the analyzer is built, so an empty result now comes from Freeze and
    // not from a missing transform.
    a.Freeze = true;
    a.FeedOutput(output.channels, 48000, 2);
    EXPECT_TRUE(Tones(a, 0).empty());
    a.Freeze = false;
    a.FeedOutput(output.channels, 48000, 2);
    EXPECT_FALSE(Tones(a, 0).empty());
}

TEST(YSpectrumAnalyzer, SetupSizesAndClampsTheTransform) {
    struct Case {
        bool super;
        int32_t pow;
        int32_t size;
    };
    // SuperResolution gives 2048 even though the power asks for 8192. Otherwise the power is kept
    // within 8..16: 40 gives 65536 and -3 gives 256.
    for (const Case& c : {Case{true, 13, 2048}, Case{false, 13, 8192}, Case{false, 40, 65536}, Case{false, -3, 256}}) {
        YSpectrumAnalyzer a;
        a.SuperResolution = c.super;
        a.FFTSizePow = c.pow;
        a.EnableWhenHidden = true;
        a.Setup(48000, true);
        EXPECT_EQ(a.FFTSize(), c.size);
    }
    YSpectrumAnalyzer a;
    a.Setup(0.5, true);
    EXPECT_EQ(a.FFTSize(), 0);
}

// Nobody reads an analyzer at set-up: it keeps no transform or collectors
// until a view registers, and a set-up at a new rate while unread drops
// the built ones, so the next view builds them for that rate.
TEST(YSpectrumAnalyzer, BuildsOnlyWhenAViewOrEnableWhenHiddenWantsIt) {
    const Signal output(kOutLeft, kOutRight, 48000);
    YSpectrumAnalyzer a;
    a.Setup(48000, true);
    EXPECT_FALSE(a.IsBuilt());
    EXPECT_EQ(a.FFTSize(), 0);
    EXPECT_FALSE(a.Collectors[0].HasFrames());
    a.BuildIfWanted();
    EXPECT_FALSE(a.IsBuilt()) << "nothing wants it yet";
    int view = 0;
    a.RegisterView(&view);
    ASSERT_TRUE(a.IsBuilt());
    EXPECT_EQ(a.FFTSize(), 4096);
    a.FeedOutput(output.channels, 48000, 2);
    EXPECT_EQ(Tones(a, 0), (std::vector<double>{kOutLeft, kOutRight}));

    a.UnregisterView(&view);
    a.Setup(96000, true);
    EXPECT_FALSE(a.IsBuilt());
    {
        // Feeding an unbuilt analyzer must not build it on the spot, which would allocate on the
        // feeding thread.
        lh::test::AllocationCounter counter;
        a.FeedOutput(output.channels, 48000, 2);
        EXPECT_EQ(counter.Count(), 0);
    }
    a.EnableWhenHidden = true;
    // The last Setup found nobody reading, so this call does the building, at the 96000 given
    // there.
    a.BuildIfWanted();
    ASSERT_TRUE(a.IsBuilt());
    EXPECT_EQ(a.InputRate, 96000);
    EXPECT_FALSE(a.Collectors[0].HasFrames() && a.Collectors[0].Levels[0].fill > 0) << "a fresh build starts empty";
}

TEST(YSpectrumAnalyzer, SmoothingKernelWidths) {
    struct Case {
        double smoothness, minimum;
        std::vector<double> widths;
    };
    // The widest kernel is 1024 times the smoothness, which is capped at 1: 0.05 gives 51.2, and 2
    // gives 1024. MinSmoothness is a fraction of the smoothness, so 0.5 with 0.1 starts at 0.5 *
    // 0.1 * 1024 = 51.2 and widens to 512, while a minimum of 1 leaves a single width. For 0.0005
    // the width would be 0.512, and no kernel is made.
    const std::vector<Case> cases = {{0.5, 0.1, {51.2, 80, 166.4, 310.4, 512}},
                                     {0.01, 1, {10.24}},
                                     {0.05, 1, {51.2}},
                                     {0.0005, 1, {}},
                                     {2, 1, {1024}}};
    for (const Case& c : cases) {
        YSpectrumAnalyzer a;
        a.Smoothness = c.smoothness;
        a.MinSmoothness = c.minimum;
        a.UpdateSmoothing();
        ASSERT_EQ(a.Smoother.Kernels.size(), c.widths.size()) << c.smoothness;
        for (size_t i = 0; i < c.widths.size(); ++i) EXPECT_NEAR(a.Smoother.Kernels[i]->Width, c.widths[i], 1e-9);
    }
    YSmoothingKernel one(1);
    ASSERT_EQ(one.Taps.GetCount(), 3);
    // The outer taps are equal and the three add up to 1 (2 * 0.01767 + 0.96466), so smoothing
    // keeps the level of a flat curve.
    EXPECT_NEAR(one.Taps[0], 0.01767, 1e-5);
    EXPECT_NEAR(one.Taps[1], 0.96466, 1e-5);
}

TEST(YSpectrumAnalyzer, FeedingAllocatesNothingFromTheFirstBlock) {
    for (int32_t block : {1, 1500, 8192, 20000}) {
        for (double rate : {22050.0, 48000.0, 384000.0}) {
            YSpectrumAnalyzer a;
            a.AnalyzerChannelMode = kAnalyzerMix;
            a.SuperResolution = block == 1500;
            a.EnableWhenHidden = true;
            a.Setup(rate, true);
            const Signal output(kOutLeft, kOutRight, block);
            lh::test::AllocationCounter counter;
            // Feeds more than 40000 samples whatever the block size: blocks of 1500 make 40000 /
            // 1500 + 2 = 28 calls, 42000 samples. Transforms thus fall due while allocations are
            // counted.
            for (int32_t i = 0; i < 40000 / block + 2; ++i) a.FeedOutput(output.channels, block, 2);
            EXPECT_EQ(counter.Count(), 0) << block << " " << rate;
        }
    }
}

// One thread feeds while another reads spectra: a data race shows under
// the thread sanitizer, a lost or torn curve as NaN.
TEST(YSpectrumAnalyzer, ReadsWhileFeeding) {
    YSpectrumAnalyzer a;
    a.AnalyzerChannelMode = kAnalyzerLeftAndRight;
    a.CurveEnabled[2] = true;
    MakeActive(a);
    const Signal output(kOutLeft, kOutRight, 512);
    std::thread feeder([&] {
        for (int32_t i = 0; i < 400; ++i) a.FeedOutput(output.channels, 512, 2);
    });
    std::vector<float> out(kSpectrumPoints);
    for (int32_t i = 0; i < 200; ++i) {
        // Alternates between curve 0 of the first collector and curve 2 of the second, which is
        // why curve 2 was enabled above.
        a.GetSpectrum(a.Collectors[i % 2], out.data(), (i % 2) * 2, 0.2);
        for (float v : out) ASSERT_FALSE(std::isnan(v));
    }
    // The feeder captured the analyzer and the signal by reference, so it has to end before they
    // go out of scope.
    feeder.join();
}

TEST(YSpectrumAnalyzer, PrefilterScalesTheDisplay) {
    YSpectrumAnalyzer a;
    a.Setup(48000, true);
    std::vector<float> values(kSpectrumPoints, 1.0f);
    a.ApplyPrefilter(values.data());
    EXPECT_EQ(values[500], 1.0f);
    // The display is divided by the prefilter's gain: a flat -20 dB line multiplies the values by
    // 10. They are still 1 from the first call, so 10 is the expected result.
    a.Prefilter.SetLine(-20, -20);
    a.Reconfigure(false);
    a.ApplyPrefilter(values.data());
    EXPECT_NEAR(values[500], 10.0f, 1e-3);
}

}  // namespace
