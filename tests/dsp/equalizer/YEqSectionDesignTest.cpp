// The dynamic equaliser's band design: how each band type becomes a
// weighted cascade of sections, the detector filters, and their figures.
#include "dsp/equalizer/YEqSectionList.h"

#include "dsp/filters/YBiquadDesign.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace lh::dsp;

constexpr double kRate = 48000.0;
constexpr double kBandQ = 2.0;

struct BandCase {
    const char* what;
    int32_t code;
    double width, order;
    int32_t sections;
    int32_t firstType;
    double firstQ;       // 0: not checked
    double firstWeight;  // of the first section
};

TEST(EqBandDesign, SectionCountsTypesAndFirstSection) {
    const BandCase cases[] = {
        {"LowPass order 0", 13, 0.5, 0.0, 1, kLowPass, kBandQ * 0.7071067811865476, 1.0},
        {"LowPass order 9", 13, 0.5, 9.0, 10, kLowPass, kBandQ * 6.372747, 1.0},
        {"LowPass order above the table", 13, 0.5, 40.0, 10, kLowPass, kBandQ * 6.372747, 1.0},
        {"LowPass order below zero", 13, 0.5, -3.0, 1, kLowPass, kBandQ * 0.7071067811865476, 1.0},
        {"HighPass order 2", 14, 0.5, 2.0, 3, kHighPass, kBandQ * 1.931852, 1.0},
        {"AllPass order 4", 17, 0.5, 4.0, 5, kAllPass, 0.0, 1.0},
        {"LowShelfHO p 0: slope 10", 4, 0.0, 0.0, 10, kLowShelf, 6.372747, 0.1},
        {"LowShelfHO p 1: one low-Q section", 4, 1.0, 0.0, 1, kLowShelf, 0.38, 1.0},
        {"HighShelfHO p 1", 5, 1.0, 0.0, 1, kHighShelf, 0.38, 1.0},
        {"BandShelfOrderHO order 3: two cascades", 3, 0.5, 3.0, 6, kHighShelf, 1.931852, 1.0 / 3},
        {"BandPass pair order 2 (detector code)", 10, 0.5, 2.0, 4, kHighPass, 1.306563, 0.0},
        {"Peak", 0, 0.5, 5.0, 1, kPeak, kBandQ, 1.0},
        {"LowShelf", 11, 0.5, 5.0, 1, kLowShelf, kBandQ, 1.0},
        {"Notch", 16, 0.5, 5.0, 1, kNotch, kBandQ, 1.0},
        {"code above the table", 18, 0.5, 5.0, 0, 0, 0.0, 0.0},
    };
    YEqSectionList list;
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.what);
        list.DesignBand(c.code, 6.0, 1000.0, kRate, kBandQ, c.width, c.order);
        EXPECT_EQ(list.designCode, c.code);
        ASSERT_EQ(list.usedCount, c.sections);
        if (c.sections == 0) continue;
        EXPECT_EQ(list[0].filter.type, c.firstType);
        if (c.firstQ != 0.0) {
            EXPECT_NEAR(list[0].filter.q, c.firstQ, 1e-6 * c.firstQ);
        }
        if (IsEqGainSectionType(c.firstType)) {
            EXPECT_NEAR(list[0].weight, c.firstWeight, 1e-12);
        }
    }
}

TEST(EqBandDesign, ButterworthRowsFromTheHighestQDown) {
    const struct {
        int32_t row;
        double q[3];
    } rows[] = {{0, {0.7071067811865476}}, {1, {1.306563, 0.541196}}, {2, {1.931852, 0.707107, 0.517638}}};
    YEqSectionList list;
    for (const auto& r : rows) {
        list.usedCount = 0;
        list.AppendButterworth(kLowPass, 0.0, 1000.0, kRate, r.row, 1.0);
        ASSERT_EQ(list.usedCount, r.row + 1);
        for (int32_t j = 0; j <= r.row; ++j) EXPECT_NEAR(list[j].filter.q, r.q[j], 1e-6) << r.row << "/" << j;
    }
    list.usedCount = 0;
    list.AppendButterworth(kLowPass, 0.0, 1000.0, kRate, 9, 1.0);
    EXPECT_NEAR(list[0].filter.q, 6.372747, 1e-6);
    EXPECT_NEAR(list[9].filter.q, 0.501546, 1e-6);
    // Pass types carry no weight at all.
    for (int32_t j = 0; j < 10; ++j) EXPECT_EQ(list[j].weight, 0.0);
}

// A slope between two rows blends two cascades that together keep the gain.
TEST(EqBandDesign, FractionalSlopeSplitsGainAndWeight) {
    YEqSectionList list;
    list.AppendSlope(kLowShelf, 12.0, 500.0, kRate, 2.5, 1.0);
    ASSERT_EQ(list.usedCount, 5);
    const double gains[] = {3.0, 3.0, 2.0, 2.0, 2.0};
    const double weights[] = {0.25, 0.0, 1.0 / 6, 0.0, 0.0};
    double total = 0.0;
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(list[i].filter.gain, gains[i], 1e-12) << i;
        EXPECT_NEAR(list[i].weight, weights[i], 1e-12) << i;
        total += list[i].filter.gain;
    }
    EXPECT_NEAR(total, 12.0, 1e-12);
    // An integer slope (within tolerance) and a pass type use one row.
    list.usedCount = 0;
    list.AppendSlope(kLowShelf, 12.0, 500.0, kRate, 3.000001, 1.0);
    EXPECT_EQ(list.usedCount, 3);
    list.usedCount = 0;
    list.AppendSlope(kLowPass, 0.0, 500.0, kRate, 2.5, 1.0);
    EXPECT_EQ(list.usedCount, 2);
    // Slopes beyond the table are clamped to it.
    list.usedCount = 0;
    list.AppendSlope(kLowShelf, 12.0, 500.0, kRate, 25.0, 1.0);
    EXPECT_EQ(list.usedCount, 10);
}

TEST(EqBandDesign, BandShelfFallingHalfIsWeightedNegatively) {
    YEqSectionList list;
    list.DesignBand(3, 6.0, 1000.0, kRate, kBandQ, 0.5, 2.0);  // two rows of 2
    ASSERT_EQ(list.usedCount, 4);
    EXPECT_NEAR(list[0].weight, 0.5, 1e-12);
    EXPECT_NEAR(list[2].weight, -0.5, 1e-12);
    EXPECT_LT(list[0].filter.frequency, 1000.0);
    EXPECT_GT(list[2].filter.frequency, 1000.0);
    // Between the two shelves the band reaches its gain; far outside it is flat.
    EXPECT_NEAR(list.LevelDbAt(1000.0, kRate), 6.0, 1.0);
    EXPECT_NEAR(list.LevelDbAt(20.0, kRate), 0.0, 0.5);
}

TEST(EqBandDesign, StagedShelves) {
    YEqSectionList list;
    list.DesignBand(6, 6.0, 1000.0, kRate, kBandQ, 0.5, 5.0);
    ASSERT_EQ(list.usedCount, 8);
    EXPECT_DOUBLE_EQ(list[0].filter.frequency, 7.8125);
    EXPECT_DOUBLE_EQ(list[7].filter.frequency, 1000.0);
    const double share = 1.0 / (std::log2(1000.0) - 3.8219280948873626);
    EXPECT_NEAR(list[0].filter.gain, 6.0 * share, 1e-12);  // no correction above 40 Hz
    EXPECT_NEAR(list[0].weight, share, 1e-12);

    // Near the bottom of the range the stages are rescaled once so that the
    // level at 20 Hz is the band gain.
    const double gains[] = {-9.0, 6.0, 12.0};
    for (double gain : gains) {
        list.DesignBand(6, gain, 30.0, kRate, kBandQ, 0.5, 5.0);
        EXPECT_NEAR(list.LevelDbAt(20.0, kRate), gain, 0.05 * std::fabs(gain)) << gain;
    }

    // A high shelf whose first doubling already reaches the top is one shelf.
    list.DesignBand(7, 6.0, 15000.0, kRate, kBandQ, 0.5, 5.0);
    ASSERT_EQ(list.usedCount, 1);
    EXPECT_EQ(list[0].filter.type, kHighShelf);
    EXPECT_NEAR(list[0].filter.q, 0.7071067811865476, 1e-12);
    EXPECT_DOUBLE_EQ(list[0].filter.gain, 6.0);
    list.DesignBand(7, 6.0, 1000.0, kRate, kBandQ, 0.5, 5.0);
    EXPECT_EQ(list.usedCount, 5);  // 1, 2, 4, 8, 16 kHz below 24 kHz
    list.DesignBand(7, 6.0, 12000.0, 96000.0, kBandQ, 0.5, 5.0);
    EXPECT_NEAR(list.LevelDbAt(20000.0, 96000.0), 6.0, 0.3);
}

TEST(EqBandDesign, DetectorFilters) {
    YEqSectionList list;
    // A gain band's detector at 0 dB is a unity band-pass at the band.
    list.DesignDetectorFilter(0, 0.0, 1000.0, kRate, kBandQ, 0.5, 5.0, false);
    ASSERT_EQ(list.usedCount, 1);
    EXPECT_NEAR(list.LevelDbAt(1000.0, kRate), 0.0, 1e-6);
    EXPECT_LT(list.LevelDbAt(50.0, kRate), -30.0);
    // A shelf's listen filter passes its shelf region at the band gain and
    // nothing where the band leaves the signal alone.
    list.DesignDetectorFilter(11, 6.0, 1000.0, kRate, kBandQ, 0.5, 5.0, true);
    EXPECT_NEAR(list.LevelDbAt(20.0, kRate), 6.0, 0.05);
    EXPECT_LT(list.LevelDbAt(15000.0, kRate), -30.0);

    // Inverted swaps the cut types: the low-pass band is heard through a high-pass.
    list.DesignDetectorFilter(13, 0.0, 1000.0, kRate, kBandQ, 0.5, 3.0, true);
    EXPECT_EQ(list.designCode, 13);
    ASSERT_EQ(list.usedCount, 4);
    EXPECT_EQ(list[0].filter.type, kHighPass);
    list.DesignDetectorFilter(13, 0.0, 1000.0, kRate, kBandQ, 0.5, 3.0, false);
    EXPECT_EQ(list[0].filter.type, kLowPass);
    list.DesignDetectorFilter(8, 0.0, 1000.0, kRate, kBandQ, 0.5, 3.0, true);
    EXPECT_EQ(list[0].filter.type, kHighPass);

    // A shelf's detector is its pass region scaled by the gain.
    list.DesignDetectorFilter(4, -6.0, 1000.0, kRate, kBandQ, 0.5, 5.0, false);
    EXPECT_NEAR(list.LevelDbAt(20.0, kRate), -6.0, 0.01);
    EXPECT_LT(list.LevelDbAt(15000.0, kRate), -40.0);
    list.DesignDetectorFilter(6, 6.0, 1000.0, kRate, kBandQ, 0.5, 5.0, false);
    ASSERT_EQ(list.usedCount, 1);
    EXPECT_EQ(list[0].filter.type, kLowPass);
}

TEST(EqBandDesign, TypeNamesCodesAndPassSet) {
    const struct {
        const char* name;
        int32_t code;
        bool pass;
    } types[kEqBandTypeCount] = {
        {"Peak", 0, false},       {"PeakAnalog", 1, false},  {"BandShelfHO", 2, false}, {"BandShelfOrderHO", 3, false},
        {"LowShelfHO", 4, false}, {"HighShelfHO", 5, false}, {"LowShelf", 11, false},   {"HighShelf", 12, false},
        {"LowSlope", 6, false},   {"HighSlope", 7, false},   {"BandPass", 15, true},    {"Notch", 16, true},
        {"LowPass", 13, true},    {"HighPass", 14, true},    {"AllPass", 17, true}};
    for (int32_t t = 0; t < kEqBandTypeCount; ++t) {
        EXPECT_STREQ(EqBandTypeName(t), types[t].name);
        EXPECT_EQ(EqBandTypeOfName(types[t].name), t);
        EXPECT_EQ(EqDesignCodeOfType(t), types[t].code);
        EXPECT_EQ(IsEqPassDesignCode(types[t].code), types[t].pass) << types[t].name;
    }
    for (int32_t code : {8, 9, 10}) EXPECT_TRUE(IsEqPassDesignCode(code));
    EXPECT_FALSE(IsEqPassDesignCode(18));
    EXPECT_EQ(EqBandTypeName(15), nullptr);
    EXPECT_EQ(EqDesignCodeOfType(-1), -1);
    EXPECT_EQ(EqBandTypeOfName("Shelf"), -1);
}

// Once a list has held a design, redesigning it (also to another type with
// no more sections) allocates nothing.
TEST(EqBandDesign, RedesignReusesTheSections) {
    YEqSectionList list;
    list.DesignBand(13, 0.0, 1000.0, kRate, kBandQ, 0.5, 9.0);
    const lh::test::AllocationCounter counter;
    for (int32_t code = 0; code <= kMaxEqDesignCode; ++code)
        list.DesignBand(code, 3.0, 2000.0, kRate, kBandQ, 0.3, 4.0);
    list.DesignDetectorFilter(2, 3.0, 2000.0, kRate, kBandQ, 0.3, 4.0, false);
    EXPECT_EQ(counter.Count(), 0);
}

}  // namespace
