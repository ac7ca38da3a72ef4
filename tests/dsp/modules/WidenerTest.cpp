#include <gtest/gtest.h>

#include <cmath>

#include "dsp/modules/YWidener.h"
#include "tests/dsp/modules/ModuleHarness.h"
#include "tests/dsp/modules/ModuleItems.h"

using lh::test::ModuleHarness;
using lh::test::Set;
using lh::test::SetSteady;

namespace {

constexpr int32_t kFrames = 512;

struct Spread {
    ModuleHarness<YWidener> h;
    explicit Spread(int32_t channels = 2, double rate = 48000.0)
        : h(new YWidener(YPluginCreateInfo{}), kFrames, channels, rate) {
        for (int32_t c = 0; c < channels; ++c) {
            h.Noise(0, c, 30 + c);
        }
    }
    YWidener& M() { return *h.module; }
    // The side signal the block added to channel c: out - in.
    double Added(int32_t c, int32_t i) { return double(h.out[size_t(c)][size_t(i)]) - h.In(0, c)[size_t(i)]; }
};

}  // namespace

TEST(Widener, GeneratorsOffPassTheSignalUnchanged) {
    Spread s;
    lh::test::Switch(s.M().SpectralEnabled, false);
    s.h.Process(kFrames);
    s.h.Process(kFrames);
    EXPECT_EQ(s.h.out[0], s.h.In(0, 0));
    EXPECT_EQ(s.h.out[1], s.h.In(0, 1));
}

// Whatever the generators do, the sum of left and right stays the input's.
TEST(Widener, GeneratorsKeepTheSumOfTheChannels) {
    struct Case {
        double spread, saturation, comb, depth, ratio;
        bool invert;
    };
    const Case cases[] = {
        {1.0, 0.0, 0.0, 0.0, 1.0, false},
        {0.7, 0.8, 2.5, 0.6, 0.3, true},
        {0.0, 1.0, 4.0, 1.0, 2.0, false},
    };
    for (const Case& c : cases) {
        Spread s;
        SetSteady(s.M().SpectralSpread, c.spread);
        SetSteady(s.M().SpectralSaturation, c.saturation);
        lh::test::Switch(s.M().SpectralInvert, c.invert);
        lh::test::Switch(s.M().CombEnabled, c.comb > 0);
        SetSteady(s.M().CombSpread, c.comb);
        SetSteady(s.M().CombSecondaryDepth, c.depth);
        Set(s.M().CombSecondaryRatio, c.ratio);
        for (int block = 0; block < 3; ++block) {
            s.h.Process(kFrames);
            for (int32_t i = 0; i < kFrames; ++i) {
                const double in = double(s.h.In(0, 0)[size_t(i)]) + s.h.In(0, 1)[size_t(i)];
                const double out = double(s.h.out[0][size_t(i)]) + s.h.out[1][size_t(i)];
                ASSERT_NEAR(out, in, 2e-6) << "case " << (&c - cases) << " block " << block << " sample " << i;
            }
        }
        EXPECT_TRUE(lh::test::AllNormal(s.h.out[0], kFrames));
    }
}

// Invert sends the same side signal the other way; spread 0 adds nothing.
TEST(Widener, InvertSwapsTheSideSignalAndSpreadZeroAddsNothing) {
    Spread plain, inverted, none;
    lh::test::Switch(inverted.M().SpectralInvert, true);
    SetSteady(none.M().SpectralSpread, 0.0);
    SetSteady(none.M().SpectralSaturation, 1.0);
    for (Spread* s : {&plain, &inverted, &none}) {
        s->h.Process(kFrames);
    }
    double energy = 0.0;
    for (int32_t i = 0; i < kFrames; ++i) {
        ASSERT_NEAR(plain.Added(0, i), -inverted.Added(0, i), 1e-6) << i;
        ASSERT_NEAR(none.Added(0, i), 0.0, 1e-7) << i;
        energy += plain.Added(0, i) * plain.Added(0, i);
    }
    EXPECT_GT(energy, 1e-3);
}

// The generators' design follows the items that shape them at the next
// block: comb delays, the low-pass threshold, the band count.
TEST(Widener, ShapingItemsRedesignTheGeneratorsBeforeTheNextBlock) {
    Spread s;
    Set(s.M().CombFreq, 100.0);
    Set(s.M().CombSecondaryRatio, 0.0);
    s.M().SpectralBands.SetNormalizedQuiet(1.0);
    s.M().SpectralBands.SetNormalized(1.0);
    Set(s.M().SpectralMaxFreq, 14999.0);
    s.h.Process(kFrames);
    EXPECT_EQ(s.M().Delayed().PrimaryDelay, 480);
    EXPECT_EQ(s.M().Delayed().SecondaryDelay, 1);
    EXPECT_EQ(s.M().Spectral().BandCount, 100);
    EXPECT_TRUE(s.M().Spectral().LowPassOn);
    Set(s.M().CombSecondaryRatio, 2.0);
    Set(s.M().SpectralMaxFreq, 15000.0);
    s.h.Process(kFrames);
    EXPECT_EQ(s.M().Delayed().SecondaryDelay, 960);
    EXPECT_FALSE(s.M().Spectral().LowPassOn);
}

// The tail covers the delay-based generator's delays, which at 20 Hz and
// ratio 2 are longer than the all-pass bank's ringing.
TEST(Widener, TailCoversTheDelays) {
    Spread s(2, 192000.0);
    EXPECT_EQ(s.M().GetTailLength(), YWidener::kMinimumTail);
    lh::test::Switch(s.M().CombEnabled, true);
    Set(s.M().CombFreq, 20.0);
    Set(s.M().CombSecondaryRatio, 2.0);
    s.h.Process(kFrames);
    EXPECT_EQ(s.M().GetTailLength(), 9600 + 19200);
}

// One channel: the side signal is added to it, nothing is subtracted.
TEST(Widener, OneChannelTakesTheSideSignal) {
    Spread mono(1);
    mono.h.Process(kFrames);
    double energy = 0.0;
    for (int32_t i = 0; i < kFrames; ++i) {
        energy += mono.Added(0, i) * mono.Added(0, i);
    }
    EXPECT_GT(energy, 1e-3);
    EXPECT_TRUE(lh::test::AllNormal(mono.h.out[0], kFrames));
}
