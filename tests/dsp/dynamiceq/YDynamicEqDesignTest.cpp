// How the dynamic equaliser turns bands into filter items: which bands give
// items, their dynamics, harmonics, detector times and depth compensation,
// and the equaliser-wide modes (solo, listening, gain scale).
#include "DynamicEqFixture.h"

#include "dsp/dynamics/YDetectorSettings.h"
#include "dsp/equalizer/YEqDynamicsRules.h"
#include "dsp/filters/YBiquadDesign.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace lh::dsp;
using namespace lh::test;

// The width position of a Q.
double WidthOfQ(double q) { return std::pow((20.0 - q) / 19.95, 4.0); }

// Each case sets band 1 alone. The fixture has switched the other bands off, so itemCount counts
// just what this one band brings in.
TEST(DynamicEqDesign, BandsGiveItemsByGainDepthAndType) {
    struct Case {
        const char* what;
        int32_t type;
        double gain, depth;
        int32_t items;
        bool dynamic;
        double itemGain;
        int32_t sections;
    };
    const Case cases[] = {
        {"Peak at 0 dB with depth -6", kTypePeak, 0.0, -6.0, 1, true, 0.0, 1},
        {"Peak at 0 dB without depth", kTypePeak, 0.0, 0.0, 0, false, 0.0, 0},
        {"Peak +6 dB static", kTypePeak, 6.0, 0.0, 1, false, 6.0, 1},
        // A pass band is one item at a token gain, never a cascade of
        // harmonic copies, and never dynamic.
        {"LowPass at 0 dB", kTypeLowPass, 0.0, 0.0, 1, false, 0.01, 6},
        {"LowPass with depth", kTypeLowPass, 0.0, -6.0, 1, false, 0.01, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DynamicEqFixture f;
        f.Set(1, c.type, 1000.0, c.gain, c.depth);
        const YDynamicEqDesign& d = f.Design();
        ASSERT_EQ(d.itemCount, c.items);
        EXPECT_EQ(d.dynamicsActive, c.dynamic);
        // A peak with neither gain nor depth leaves the design empty, so there is no first item to
        // read below.
        if (c.items == 0) continue;
        const YEqBandFilter& item = *d.items[0];
        EXPECT_EQ(item.dynamic, c.dynamic);
        EXPECT_DOUBLE_EQ(item.gain, c.itemGain);
        EXPECT_EQ(item.List(0).usedCount, c.sections);
        // The processor pointer tells a dynamic item from a static one: it is null for a low-pass
        // even when the band has a depth of -6.
        EXPECT_EQ(item.processor != nullptr, c.dynamic);
    }
}

TEST(DynamicEqDesign, HarmonicsFollowDepthSpacingAndFlags) {
    struct Case {
        // linear goes into the band's stretched field: 1 spaces the harmonics by whole multiples
        // of the fundamental, 0 by octaves.
        const char* what;
        bool linear;
        int32_t maxCount;
        int32_t clearedFlag;  // harmonic whose flag is off, 0: none
        double expected[5];   // item frequencies over the fundamental, 0 ends
    };
    // The fundamental is not counted as a harmonic. Thus harmonic 2 is the item at three times the
    // fundamental, the one missing from 1, 2, 4, 5, 6, and a count of two gives three items: 100,
    // 200 and 400 Hz.
    const Case cases[] = {
        {"octaves", false, 16, 0, {1, 2, 4, 8, 16}},
        {"integer multiples", true, 16, 0, {1, 2, 3, 4, 5}},
        {"harmonic 2 off", true, 16, 2, {1, 2, 4, 5, 6}},
        {"at most two", false, 2, 0, {1, 2, 4, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DynamicEqFixture f(2, 96000.0);
        YDynamicEqBand& band = f.Set(0, kTypePeak, 100.0, 12.0);
        band.harmonicDecay = 0.9;
        band.stretched = c.linear ? 1 : 0;
        band.harmonics = c.maxCount;
        // Flags are stored from zero while harmonics count from one: harmonic 2 is copyFlags[1].
        if (c.clearedFlag > 0) band.copyFlags[c.clearedFlag - 1] = 0;
        const YDynamicEqDesign& d = f.Design();
        int32_t expectedCount = 0;
        while (expectedCount < 5 && c.expected[expectedCount] != 0) ++expectedCount;
        // The table lists the first five items at most. With a count of 16 a design may go on past
        // them, so the total is compared exactly just for the short count below.
        ASSERT_GE(d.itemCount, expectedCount);
        if (c.maxCount < 5) {
            EXPECT_EQ(d.itemCount, expectedCount);
        }
        // Each item should have 0.9 times the gain of the one before: 12, 10.8, 9.72 dB and so on.
        // With a harmonic left out, this running product no longer matches the harmonic's number,
        // so gains are not compared in that case.
        double gain = 12.0;
        for (int32_t i = 0; i < expectedCount; ++i) {
            EXPECT_NEAR(d.items[i]->List(0)[0].filter.frequency, 100.0 * c.expected[i], 1e-6) << "item " << i;
            if (c.clearedFlag == 0) {
                EXPECT_NEAR(d.items[i]->gain, gain, 1e-9) << "item " << i;
            }
            gain *= 0.9;
        }
    }
}

TEST(DynamicEqDesign, HarmonicsEndBelowAudibleGainAndAtNyquist) {
    DynamicEqFixture f(2, 48000.0);
    YDynamicEqBand& band = f.Set(0, kTypePeak, 1000.0, 1.0);
    band.harmonicDecay = 0.01;  // 1, 0.01, 0.0001 dB: the third is inaudible
    EXPECT_EQ(f.Design().itemCount, 2);
    // The decay is changed through the reference that Set returned, after its CopyToApplied, and
    // the next design still follows it. Doubling from 1 kHz, the sixth item would lie at 32 kHz,
    // past the 24 kHz Nyquist frequency, so five remain.
    band.harmonicDecay = 1.0;  // 1, 2, 4, 8, 16 kHz, then Nyquist
    EXPECT_EQ(f.Design().itemCount, 5);
}

TEST(DynamicEqDesign, DetectorTimesAndCompensation) {
    struct Case {
        const char* what;
        int32_t type;
        double hz, q;
        int32_t mode;
        double attack;
        double depthFactor;
    };
    // With no times given, the attack is one period of the frequency the detector hears, held
    // between 40 Hz and 1 kHz. A shelf at 100 Hz hears 50 Hz and gets 20 ms, a peak at 5 kHz gets
    // 1 ms, and one at 10 Hz gets 25 ms.
    const Case cases[] = {
        {"low shelf at 100 Hz hears half its frequency", kTypeLowShelf, 100.0, 0.7071, kEqFiltered, 1.0 / 50, 1.0},
        {"peak at 5 kHz", kTypePeak, 5000.0, 0.7071, kEqFiltered, 1.0 / 1000, 1.0},
        {"peak at 10 Hz... clamped to 20 Hz and 40 Hz", kTypePeak, 10.0, 0.7071, kEqFiltered, 1.0 / 40, 1.0},
        {"compensated peak of Q 1 doubles", kTypePeak, 1000.0, 1.0, kEqFilteredCompensated, 0.001, 2.0},
        {"compensated band shelf stays", kTypeBandShelfHO, 1000.0, 1.0, kEqFilteredCompensated, 0.001, 1.0},
        {"entire spectrum stays", kTypePeak, 1000.0, 1.0, kEqEntireSpectrum, 0.001, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DynamicEqFixture f;
        // The gain is 0 dB, so the depth alone keeps the band in the design and makes its item
        // dynamic.
        YDynamicEqBand& band = f.Set(0, c.type, c.hz, 0.0, -6.0);
        band.width = WidthOfQ(c.q);
        band.Dynamics.Mode = c.mode;
        // Set applied the band before its width and mode were changed, so it is applied once more
        // ahead of the design.
        band.CopyToApplied();
        const YDynamicEqDesign& d = f.Design();
        ASSERT_EQ(d.itemCount, 1);
        const YEqBandFilter& item = *d.items[0];
        EXPECT_NEAR(item.detectorSettings.Attack, c.attack, 1e-12);
        EXPECT_NEAR(item.detectorSettings.Release, 5.0 * c.attack, 1e-12);
        EXPECT_EQ(item.detectorSettings.ReleaseTimeMode, kReleaseOpto);
        // The working depth may be scaled while rawDepth keeps the band's own: the compensated
        // peak of Q 1 works with -12 dB and still reports -6. The tolerance is wider here because
        // the factor follows from a width converted from Q.
        EXPECT_NEAR(item.depth, -6.0 * c.depthFactor, 1e-3);
        EXPECT_DOUBLE_EQ(item.rawDepth, -6.0);
        // Listening to the entire spectrum needs no filter in front of the detector, so that mode
        // leaves the detector list empty.
        EXPECT_EQ(item.detectorList.usedCount > 0, c.mode != kEqEntireSpectrum);
    }
}

// Times set on the band replace the automatic ones and change the release mode from opto to
// manual. Full linking lets the channels share one filter list; half linking gives each of the
// three channels its own.
TEST(DynamicEqDesign, GivenTimesAndLinkingShapeTheItem) {
    DynamicEqFixture f(3);
    YDynamicEqBand& band = f.Set(0, kTypePeak, 1000.0, 0.0, -6.0);
    band.Dynamics.Attack = 0.02;
    band.Dynamics.Release = 0.3;
    const YEqBandFilter& shared = *f.Design().items[0];
    EXPECT_EQ(shared.GetListCount(), 1);
    EXPECT_DOUBLE_EQ(shared.detectorSettings.Attack, 0.02);
    EXPECT_DOUBLE_EQ(shared.detectorSettings.Release, 0.3);
    EXPECT_EQ(shared.detectorSettings.ReleaseTimeMode, kReleaseManual);
    EXPECT_FALSE(f.eq.IsPerChannelNeeded());

    band.Dynamics.LinkChannels = 0.5;
    // This makes another design. The reference named shared belongs to the one before and is not
    // read again from here on.
    const YEqBandFilter& own = *f.Design().items[0];
    EXPECT_TRUE(own.perChannel);
    EXPECT_EQ(own.GetListCount(), 3);
    EXPECT_TRUE(f.eq.IsPerChannelNeeded());
}

TEST(DynamicEqDesign, ModesOfTheWholeEqualizer) {
    DynamicEqFixture f(2, 48000.0, 3);
    double highPass = std::log10(100.0);
    int32_t highPassSlope = 3;
    // The equaliser is handed addresses, not values, so both locals must stay alive for as long as
    // this test makes designs.
    f.eq.highPassFrequency = &highPass;
    f.eq.highPassSlope = &highPassSlope;
    for (int32_t b = 0; b < 3; ++b) f.Set(b, kTypePeak, 200.0 * (b + 1), 3.0);

    // The request is raised by hand first, so that finding it cleared after the design shows that
    // the design took it.
    f.eq.MarkDesignPending();
    const YDynamicEqDesign& all = f.Design();
    EXPECT_EQ(all.itemCount, 3);
    // A design takes the request and makes none of its own: the owner's
    // road would otherwise redesign at every block.
    EXPECT_FALSE(f.eq.IsDesignPending());
    EXPECT_EQ(all.highPass.on, 1);
    EXPECT_EQ(all.highPass.count, 2);

    // Heard alone: the current band, clamped into the list; no cut pair.
    f.eq.autoListenEnabled = 1;
    // The list ends at band 2, so 5 must come out as bandIndex 2 rather than reach past the bands.
    f.eq.currentBand = 5;
    const YDynamicEqDesign& alone = f.Design();
    ASSERT_EQ(alone.itemCount, 1);
    EXPECT_EQ(alone.items[0]->bandIndex, 2);
    EXPECT_TRUE(alone.items[0]->fixed);
    EXPECT_EQ(alone.highPass.on, 0);
    // Solo is ended before the listening filter is tried, so that the single item of the next
    // design can come from the listening mode alone.
    f.eq.autoListenEnabled = 0;

    f.eq.listenMode = 1;
    // 30 kHz lies above the 24 kHz Nyquist frequency of this format. The filter is held at 0.499
    // of the rate, 23952 Hz.
    f.eq.listenFrequency = 30000.0;
    const YDynamicEqDesign& listen = f.Design();
    ASSERT_EQ(listen.itemCount, 1);
    EXPECT_EQ(listen.items[0]->List(0)[0].filter.type, kBandPass);
    EXPECT_NEAR(listen.items[0]->List(0)[0].filter.frequency, 0.499 * 48000.0, 1e-6);
    f.eq.listenMode = 0;
    EXPECT_EQ(f.Design().itemCount, 3);

    // A scale of zero flattens the three 3 dB peaks, and without depth a flat peak gives no item.
    // The high-pass has no gain to scale and stays on.
    f.eq.gainScale = 0.0f;
    const YDynamicEqDesign& silent = f.Design();
    EXPECT_EQ(silent.itemCount, 0);
    EXPECT_EQ(silent.highPass.on, 1);
}

TEST(DynamicEqDesign, NothingBeforeAFormatAndOutsideValuesStayInRange) {
    // A bare equaliser is used because the fixture's constructor sets a format, and its Design
    // would dereference the null design expected here.
    YDynamicEq eq;
    eq.EnsureBands(5, true);
    eq.DesignFilters();
    EXPECT_EQ(eq.GetLatestDesign(), nullptr);

    DynamicEqFixture f;
    YDynamicEqBand& band = f.Set(0, kTypeLowPass, 1000.0, 0.0);
    // All four values lie outside their ranges. The order becomes 9 and gives ten sections, and 99
    // harmonics add no item to a pass type.
    band.order = 40;
    band.harmonics = 99;
    band.type = 99;
    band.Dynamics.DetectorDelay = 1e9;
    const YDynamicEqDesign& d = f.Design();
    ASSERT_EQ(d.itemCount, 1);  // the last type, AllPass, order clamped to 9
    EXPECT_EQ(d.items[0]->List(0).usedCount, 10);
}

TEST(DynamicEqDesign, DefaultBandLayouts) {
    // The fixture would switch every band off and hide the enabled defaults, so the equaliser is
    // made directly.
    YDynamicEq eq;
    eq.EnsureBands(3, true);
    // Frequencies are stored as log10 of Hz: 200 Hz, then the midpoint on that scale at about 1414
    // Hz, then 10 kHz. The third column is the type: low shelf, peak, high shelf.
    const double three[3][3] = {
        {2.3010299956639813, -3.0, 4}, {0.5 * 2.3010299956639813 + 2.0, 3.0, 0}, {4.0, -3.0, 5}};
    for (int32_t b = 0; b < 3; ++b) {
        EXPECT_DOUBLE_EQ(eq.Band(b).frequency, three[b][0]);
        EXPECT_DOUBLE_EQ(eq.Band(b).gain, three[b][1]);
        EXPECT_EQ(eq.Band(b).type, int32_t(three[b][2]));
        EXPECT_DOUBLE_EQ(eq.Band(b).width, 0.9);
        EXPECT_EQ(eq.Band(b).enabled, 0);
    }
    // Other counts spread the bands evenly over the three decades from 20 Hz, leaving both ends
    // free. Five bands lie half a decade apart from 1.801, about 63 Hz. Only the middle one starts
    // enabled: index 2 of five, index 4 of eight.
    for (int32_t n : {5, 8}) {
        SCOPED_TRACE(n);
        eq.EnsureBands(n, true);
        for (int32_t b = 0; b < n; ++b) {
            const YDynamicEqBand& band = eq.Band(b);
            EXPECT_NEAR(band.frequency, 1.3010299956639813 + 3.0 * (b + 1) / (n + 1), 1e-12);
            EXPECT_EQ(band.enabled, b == n / 2 ? 1 : 0);
            EXPECT_EQ(band.type, b == 0 ? 4 : b == n - 1 ? 5 : 0);
            EXPECT_EQ(band.order, 5);
            EXPECT_EQ(band.Dynamics.Shape, kEqShapeSquared);
            EXPECT_DOUBLE_EQ(band.width, kEqDefaultWidth);
        }
    }
    // The loop leaves eight bands behind, so band 0 lies a ninth of the way up: 1.301 + 3/9 =
    // 1.634, or 43.09 Hz.
    EXPECT_NEAR(eq.Band(0).frequency, std::log10(43.088693800637678), 1e-9);
}

}  // namespace

namespace {

// The response graph's data: what it shows per channel and band, and its
// ends.
TEST(DynamicEqResponse, ShowsTheDesignedSectionsPerChannelAndBand) {
    DynamicEqFixture f;
    f.Set(0, kTypePeak, 1000.0, 6.0).flags[1] = 0;  // left only
    f.Set(1, kTypeLowShelf, 100.0, -4.0);
    f.Set(2, kTypePeak, 5000.0, 3.0).enabled = 0;
    double highPass = std::log10(50.0);
    int32_t slope = 2;
    f.eq.highPassF = highPass;
    f.eq.highPassType = slope;
    f.eq.MarkDesignPending();  // the snapshot designs what is pending
    // A graph given a band index shows that band alone, without the cut pair; one without an index
    // shows all that its channel hears.
    EqShapeGraph left(&f.eq, 0), right(&f.eq, 1), alone(&f.eq, 0, 1), off(&f.eq, 0, 2);
    for (EqShapeGraph* g : {&left, &right, &alone, &off}) g->Snapshot();
    // ResponseAt takes log10 of Hz, so 3.0 asks for 1 kHz. The shelf at 100 Hz and the high-pass
    // at 50 Hz must add less than the tolerance there.
    EXPECT_NEAR(left.ResponseAt(3.0), 6.0, 0.05);
    EXPECT_NEAR(right.ResponseAt(3.0), 0.0, 0.05);
    EXPECT_NEAR(alone.ResponseAt(1.0), -4.0, 0.05);  // 10 Hz: the shelf, without the high-pass
    EXPECT_LT(left.ResponseAt(1.0), -20.0);          // with it
    EXPECT_EQ(off.ResponseAt(3.0), 0.0);
    // 24 kHz is the Nyquist frequency of the fixture's 48 kHz, where the graph gives its floor of
    // -200 dB.
    EXPECT_EQ(left.ResponseAt(std::log10(24000.0)), -200.0);
    EXPECT_FALSE(f.eq.IsDesignPending());
}

TEST(DynamicEqResponse, FrequencyAxisConversions) {
    // Position 0 is 20 Hz and position 1 is 20 kHz on a log scale. Both directions clamp: 100 kHz
    // (5.0) gives 1, and position -1 gives 20 Hz.
    EXPECT_DOUBLE_EQ(EqFrequencyToPosition(std::log10(20000.0)), 1.0);
    EXPECT_DOUBLE_EQ(EqFrequencyToPosition(5.0), 1.0);
    EXPECT_DOUBLE_EQ(EqFrequencyToPosition(std::log10(20.0)), 0.0);
    EXPECT_NEAR(EqPositionToFrequency(-1.0), 1.3010299956639813, 1e-15);
    EXPECT_NEAR(EqPositionToFrequency(0.5), 0.5 * (1.3010299956639813 + 4.301029995663981), 1e-12);
}

}  // namespace
