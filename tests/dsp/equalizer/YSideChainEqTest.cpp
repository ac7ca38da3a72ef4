/*
 * Checks how one equaliser band record turns into filter sections, pinning the type, frequency,
 * gain and Q that come out. Band builds a record with fixed defaults, Sections passes it through
 * AddBandSections into a fresh list and copies out the figures, and ExpectSections compares them
 * with a table. Peak bands grow a series of harmonic copies, cut bands repeat one section by
 * order, and a listened band becomes a filter that passes its contribution. The last tests hold
 * the list and counter themselves, because appending, reuse and failed growth depend on state kept
 * between calls.
 */
#include "dsp/equalizer/YSideChainEq.h"

#include "dsp/filters/YBiquadDesign.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

using namespace lh::dsp;

struct Expected {
    int32_t type;
    double frequency, gain, q;
};

// Frequency is stored as the base-10 logarithm of hertz, so 1000 Hz goes in as 3.
YEqBandRecord Band(int32_t type, double hz, double gainDb) {
    YEqBandRecord b;
    b.type = type;
    b.frequency = std::log10(hz);
    b.gain = gainDb;
    b.width = 0.0625;  // Q = 20 - 19.95 * 0.5 = 10.025
    // Two different non-zero values, so that Sections notices a flag that was dropped or taken
    // from the other slot.
    b.flags[0] = 3;
    b.flags[1] = 7;
    for (uint8_t& f : b.copyFlags) f = 1;
    return b;
}

// A section keeps a pointer to the caller's record, not to a copy, so the record has to outlive
// the list. A temporary record is enough here, because the list dies before the call returns and
// the figures leave by value.
std::vector<Expected> Sections(const YSideChainEq& eq, const YEqBandRecord& band, float scale = 1.0f) {
    YEqSectionList list;
    int32_t counter = 0;
    eq.AddBandSections(band, list, counter, scale);
    std::vector<Expected> out;
    for (int32_t i = 0; i < counter; ++i) {
        const YEqSection& s = list[i];
        EXPECT_EQ(s.band, &band);
        EXPECT_EQ(s.flags[0], band.flags[0]);
        EXPECT_EQ(s.flags[1], band.flags[1]);
        out.push_back({s.filter.type, s.filter.frequency, s.filter.gain, s.filter.q});
    }
    return out;
}

void ExpectSections(const std::vector<Expected>& got, const std::vector<Expected>& want, const char* name) {
    // A size mismatch ends this helper before the loop can index past the shorter vector; the
    // calling test itself carries on.
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].type, want[i].type) << name << " section " << i;
        // Relative tolerance, since frequencies span a wide range: 1e-5 Hz at 10 kHz, about 4e-8
        // Hz at 39 Hz.
        EXPECT_NEAR(got[i].frequency, want[i].frequency, 1e-9 * want[i].frequency) << name << " section " << i;
        EXPECT_NEAR(got[i].gain, want[i].gain, 1e-9) << name << " section " << i;
        EXPECT_NEAR(got[i].q, want[i].q, 1e-9) << name << " section " << i;
    }
}

constexpr double kQ = 10.025;
// Q of the stretched copies, each step going a tenth of the way to 20: 10.025, 11.0225, 11.92025,
// 12.728225.
constexpr double kQ1 = kQ * 0.9 + 2, kQ2 = kQ1 * 0.9 + 2, kQ3 = kQ2 * 0.9 + 2;

struct SeriesCase {
    const char* name;
    double rate;
    // The decay multiplies the gain from one copy to the next: 6 dB at 0.5 gives 6, 3, 1.5, 0.75.
    double hz, gainDb, decay;
    int32_t harmonics;
    double interval;
    // Unstretched copy n lies at hz * 2^(n * interval / 12). Stretched, partial n lies at hz *
    // n^(r / 2) with r = 2^(interval / 12): an octave has r = 2 and gives partials 1, 2, 3, 4,
    // while a fifth has r = 1.4983 and puts the copies of 100 Hz at 168.1 and 227.7 Hz.
    bool stretched;
    // For a peak, index 0 is the first copy above the band, so clearing 1 drops 4000 from 1000,
    // 2000, 4000, 8000 Hz. The copy after it keeps its own frequency and decayed gain.
    int clearedCopy;  // copy flag cleared, or -1
    bool wrap;
    std::vector<Expected> want;
};

class HarmonicSeries : public testing::TestWithParam<SeriesCase> {};

TEST_P(HarmonicSeries, PlacesCopiesWithDecayingGain) {
    const SeriesCase& c = GetParam();
    YSideChainEq eq;
    eq.sampleRate = c.rate;
    eq.wrap = c.wrap ? 1 : 0;
    eq.wrapSwitch = c.wrap ? 1 : 0;
    YEqBandRecord band = Band(kPeak, c.hz, c.gainDb);
    band.harmonics = c.harmonics;
    band.harmonicDecay = c.decay;
    band.harmonicInterval = c.interval;
    band.stretched = c.stretched ? 1 : 0;
    if (c.clearedCopy >= 0) band.copyFlags[c.clearedCopy] = 0;
    ExpectSections(Sections(eq, band), c.want, c.name);
}

const double kFifth = std::exp2(7.0 / 12.0);

// How a series ends early: at a 12 kHz rate the 8000 Hz copy lies above the 6 kHz Nyquist limit;
// 0.005 dB halves down to 0.00125, and the next value, 0.000625, is under 0.001. With wrapping,
// 40000 Hz comes down ten octaves to 39.0625 Hz although it is still below the 48 kHz Nyquist
// limit, and doubling stops at 5000 because the next copy would land on the 10000 Hz band.
INSTANTIATE_TEST_SUITE_P(
    Bands, HarmonicSeries,
    testing::Values(
        SeriesCase{"octaves",
                   44100,
                   1000,
                   6,
                   0.5,
                   3,
                   12,
                   false,
                   -1,
                   false,
                   {{kPeak, 1000, 6, kQ}, {kPeak, 2000, 3, kQ}, {kPeak, 4000, 1.5, kQ}, {kPeak, 8000, 0.75, kQ}}},
        SeriesCase{"stretched octaves are the plain partials",
                   44100,
                   1000,
                   6,
                   0.5,
                   3,
                   12,
                   true,
                   -1,
                   false,
                   {{kPeak, 1000, 6, kQ}, {kPeak, 2000, 3, kQ1}, {kPeak, 3000, 1.5, kQ2}, {kPeak, 4000, 0.75, kQ3}}},
        SeriesCase{"stretched fifths",
                   44100,
                   100,
                   6,
                   1,
                   2,
                   7,
                   true,
                   -1,
                   false,
                   {{kPeak, 100, 6, kQ},
                    {kPeak, 100 * std::exp2(kFifth / 2), 6, kQ1},
                    {kPeak, 100 * std::pow(3.0, kFifth / 2), 6, kQ2}}},
        SeriesCase{"fifths",
                   44100,
                   100,
                   -6,
                   1,
                   2,
                   7,
                   false,
                   -1,
                   false,
                   {{kPeak, 100, -6, kQ}, {kPeak, 100 * kFifth, -6, kQ}, {kPeak, 100 * kFifth* kFifth, -6, kQ}}},
        SeriesCase{"a cleared copy flag skips only that copy",
                   44100,
                   1000,
                   6,
                   0.5,
                   3,
                   12,
                   false,
                   1,
                   false,
                   {{kPeak, 1000, 6, kQ}, {kPeak, 2000, 3, kQ}, {kPeak, 8000, 0.75, kQ}}},
        SeriesCase{"copies end at Nyquist",
                   12000,
                   1000,
                   6,
                   0.5,
                   3,
                   12,
                   false,
                   -1,
                   false,
                   {{kPeak, 1000, 6, kQ}, {kPeak, 2000, 3, kQ}, {kPeak, 4000, 1.5, kQ}}},
        SeriesCase{"copies end once the gain decays below 0.001 dB",
                   44100,
                   100,
                   0.005,
                   0.5,
                   16,
                   12,
                   false,
                   -1,
                   false,
                   {{kPeak, 100, 0.005, kQ}, {kPeak, 200, 0.0025, kQ}, {kPeak, 400, 0.00125, kQ}}},
        SeriesCase{"without wrapping the series ends at Nyquist",
                   96000,
                   10000,
                   6,
                   1,
                   16,
                   12,
                   false,
                   -1,
                   false,
                   {{kPeak, 10000, 6, kQ}, {kPeak, 20000, 6, kQ}, {kPeak, 40000, 6, kQ}}},
        SeriesCase{"wrapped copies fold into 32-64 Hz and end near the band",
                   96000,
                   10000,
                   6,
                   1,
                   16,
                   12,
                   false,
                   -1,
                   true,
                   {{kPeak, 10000, 6, kQ},
                    {kPeak, 20000, 6, kQ},
                    {kPeak, 39.0625, 6, kQ},
                    {kPeak, 78.125, 6, kQ},
                    {kPeak, 156.25, 6, kQ},
                    {kPeak, 312.5, 6, kQ},
                    {kPeak, 625, 6, kQ},
                    {kPeak, 1250, 6, kQ},
                    {kPeak, 2500, 6, kQ},
                    {kPeak, 5000, 6, kQ}}}),
    [](const testing::TestParamInfo<SeriesCase>& info) { return "case" + std::to_string(info.index); });

// Record values come from presets: a huge harmonic count or order must not
// ask for more sections than there are copy flags.
TEST(SideChainEqSlopes, HarmonicsAndOrdersAreCapped) {
    // Nothing but the cap may end the peak series here: a decay of 1 keeps the gain at 6 dB, and
    // even 40 quarter tones up from 20 Hz would reach only about 63.5 Hz, far below 96 kHz.
    YSideChainEq eq;
    eq.sampleRate = 192000;
    YEqBandRecord peak = Band(kPeak, 1, 6);  // below 20 Hz: designed at 20 Hz
    peak.harmonics = 40;
    peak.harmonicDecay = 1;
    peak.harmonicInterval = 0.5;  // quarter-tone copies stay far below Nyquist
    EXPECT_EQ(Sections(eq, peak).size(), size_t(kMaxEqHarmonics + 1));

    YEqBandRecord cut = Band(kLowPass, 1000, 0);
    cut.order = 1000;
    EXPECT_EQ(Sections(eq, cut).size(), size_t(kMaxEqBandOrder + 1));
}

struct SlopeCase {
    const char* name;
    int32_t type, order;
    int clearedCopy;
    size_t sections;
};

class CutSlopes : public testing::TestWithParam<SlopeCase> {};

TEST_P(CutSlopes, AddOneSectionPerOrderWithItsCopyFlag) {
    const SlopeCase& c = GetParam();
    YSideChainEq eq;
    YEqBandRecord band = Band(c.type, 500, -3);
    band.order = c.order;
    band.harmonics = 5;  // not used by cut types
    // A cut makes order + 1 sections and flag 0 already belongs to one of them: order 2 with flag
    // 0 off leaves two of three.
    if (c.clearedCopy >= 0) band.copyFlags[c.clearedCopy] = 0;
    const std::vector<Expected> got = Sections(eq, band);
    ASSERT_EQ(got.size(), c.sections) << c.name;
    for (const Expected& s : got) {
        EXPECT_EQ(s.type, c.type) << c.name;
        EXPECT_NEAR(s.frequency, 500, 1e-9) << c.name;
    }
}

// Order -1 gives -1 + 1 = 0 sections, so a negative order is not raised to 0. The first-order
// all-pass adds none even at order 3.
INSTANTIATE_TEST_SUITE_P(Types, CutSlopes,
                         testing::Values(SlopeCase{"low pass order 3", kLowPass, 3, -1, 4},
                                         SlopeCase{"high pass order 0", kHighPass, 0, -1, 1},
                                         SlopeCase{"band pass order 2, copy 0 off", kBandPass, 2, 0, 2},
                                         SlopeCase{"negative order", kLowPass6, -1, -1, 0},
                                         SlopeCase{"first-order all-pass", kAllPass1, 3, -1, 0}),
                         [](const testing::TestParamInfo<SlopeCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here. The
                             // case names contain spaces, so they appear in the failure messages
                             // instead.
                             return "case" + std::to_string(info.index);
                         });

TEST(SideChainEqPreparation, ClampsTheFrequencyScalesAndCurvesTheGain) {
    YSideChainEq eq;
    eq.sampleRate = 8000;  // Nyquist - 1 lies below the design's own limit
    // Clamping comes after the factor: 3000 * 2 = 6000 is cut to 4000 - 1 = 3999, and 5 * 2 = 10
    // is raised to 20, where clamping first would have given 40.
    eq.frequencyFactor = 2;
    EXPECT_NEAR(Sections(eq, Band(kPeak, 3000, 6))[0].frequency, 3999, 1e-9);
    EXPECT_NEAR(Sections(eq, Band(kPeak, 5, 6))[0].frequency, 20, 1e-9);
    EXPECT_NEAR(Sections(eq, Band(kPeak, 300, 6))[0].frequency, 600, 1e-9);

    // The curve works on the size of the gain and keeps its sign, so -12 gives -6.75. The scale
    // comes last: 6.75 * 0.5 = 3.375, while scaling 12 to 6 first would give about 3.05.
    struct Case {
        float curve, scale;
        double gain, want;
    };
    // x = 12/24 = 0.5: k 0.5 gives 24 (0.5 + 0.5 (0.0625 - 0.5)) = 6.75,
    // k -0.5 gives 24 (0.5 - 0.5 (0.0625 - 0.5)) = 17.25.
    for (const Case& c : {Case{0.0f, 1.0f, -12, -12}, Case{0.5f, 1.0f, -12, -6.75}, Case{-0.5f, 1.0f, 12, 17.25},
                          Case{0.5f, 0.5f, 12, 3.375}, Case{0.0f, 0.25f, 8, 2}}) {
        eq.gainCurve = c.curve;
        EXPECT_NEAR(Sections(eq, Band(kPeak, 300, c.gain), c.scale)[0].gain, c.want, 1e-9) << c.curve << " " << c.gain;
    }
}

// Coefficients are ordered b0, a1, b1, a2, b2. The feedback terms a1 and a2 are stored with the
// sign that adds them in the recursion, hence the minus signs in the denominator.
std::complex<double> Response(const YBiquad& s, double f) {
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * f / s.sampleRate);
    const std::complex<double> z2 = z1 * z1;
    const double* c = s.coefficients;
    return (c[0] + c[2] * z1 + c[4] * z2) / (1.0 - c[1] * z1 - c[3] * z2);
}

TEST(SideChainEqListening, CutBandsPassWhatTheyRemove) {
    YSideChainEq eq;
    eq.listen[1] = 1;
    // Listening is on with a flag set and a band index of 0 or more; further down, -1 alone turns
    // it off while the flag stays set.
    eq.listenedBand = 2;
    YEqBandRecord lowPass = Band(kLowPass, 1000, -4);
    lowPass.order = 3;
    ExpectSections(Sections(eq, lowPass), std::vector<Expected>(4, {kHighPass, 1000, 4, kQ}), "low pass");
    YEqBandRecord highPass6 = Band(kHighPass6, 1000, 0);
    highPass6.order = 1;
    const std::vector<Expected> got = Sections(eq, highPass6);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, kLowPass6);
    EXPECT_TRUE(Sections(eq, Band(kAllPass1, 1000, 0)).empty());

    eq.listenedBand = -1;  // no band listened: normal design
    EXPECT_EQ(Sections(eq, lowPass)[0].type, kLowPass);
}

// A listened peak passes only what the band adds: at its centre exactly the
// band's own gain over unity, far from it almost nothing.
TEST(SideChainEqListening, PeakBandsPassOnlyTheirContribution) {
    YSideChainEq eq;
    eq.sampleRate = 48000;
    eq.listen[0] = 1;
    eq.listenedBand = 0;
    for (const double gainDb : {6.0, -6.0, 12.0}) {
        YEqBandRecord band = Band(kPeak, 1000, gainDb);
        band.harmonics = 3;  // copies are not listened to
        YEqSectionList list;
        int32_t counter = 0;
        eq.AddBandSections(band, list, counter, 1.0f);
        ASSERT_EQ(counter, 1);
        const YBiquad& s = list[0].filter;
        // A peak designed at this level, less the dry signal, leaves 10^(level / 20) - 1, which is
        // the band's own linear gain. For 6 dB that is 1 + 1.9953 = 2.9953, or 9.529 dB, and
        // 2.9953 - 1 = 1.9953. For -6 dB the level is 3.529 dB, so a cut is also heard through a
        // boosting peak.
        const double level = std::fabs(20 * std::log10(1 + std::pow(10.0, gainDb / 20)));
        EXPECT_NEAR(s.gain, level, 1e-9);
        YBiquad plain;
        plain.Design(kPeak, level, 1000, 48000, kQ);
        for (const double probe : {50.0, 700.0, 1000.0, 1500.0, 15000.0})
            EXPECT_NEAR(std::abs(Response(s, probe) - (Response(plain, probe) - 1.0)), 0.0, 1e-12) << probe;
        EXPECT_NEAR(std::abs(Response(s, 1000)), std::pow(10.0, level / 20) - 1, 1e-9);
        EXPECT_LT(std::abs(Response(s, 50)), 0.01);
    }
}

TEST(SideChainEqList, AppendsAfterTheCounterAndReusesEntries) {
    YSideChainEq eq;
    YEqBandRecord band = Band(kPeak, 1000, 6);
    band.harmonics = 3;
    YEqSectionList list;
    // Starting at 2 makes the four sections fill entries 2 to 5, so the list has to grow to 6 by
    // itself.
    int32_t counter = 2;
    eq.AddBandSections(band, list, counter, 1.0f);
    EXPECT_EQ(counter, 6);
    EXPECT_EQ(list.GetCount(), 6);
    EXPECT_EQ(list[2].filter.frequency, 1000);
    EXPECT_EQ(list[0].band, nullptr);  // entries before the counter are left alone

    // Redesigning into the grown list allocates nothing.
    lh::test::AllocationCounter allocations;
    counter = 0;
    eq.AddBandSections(band, list, counter, 1.0f);
    counter = 2;
    eq.AddBandSections(band, list, counter, 1.0f);
    EXPECT_EQ(allocations.Count(), 0);
    EXPECT_EQ(counter, 6);
}

TEST(SideChainEqList, AFailedGrowthKeepsTheEntriesMade) {
    YSideChainEq eq;
    YEqBandRecord band = Band(kPeak, 1000, 6);
    band.harmonics = 3;
    lh::test::ForEachAllocationFailure([&](int64_t) {
        YEqSectionList list;
        int32_t counter = 0;
        try {
            eq.AddBandSections(band, list, counter, 1.0f);
        } catch (const std::bad_alloc&) {
        }
        // The counter must not run ahead of the list: whichever allocation fails, the entries
        // below it exist and already point to their band.
        EXPECT_LE(counter, list.GetCount());
        for (int32_t i = 0; i < counter; ++i) EXPECT_EQ(list[i].band, &band);
    });
}

}  // namespace
