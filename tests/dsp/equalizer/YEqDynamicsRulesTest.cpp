// A dynamic band's detector working values.
#include "dsp/equalizer/YEqDynamicsRules.h"

#include "dsp/equalizer/YEqSectionList.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace lh::dsp;

// The attack is one period of the band's frequency in seconds, with that frequency held between 40
// and 1000 Hz: a peak at 20 Hz gives 1/40. Low shelves and slopes use half their frequency first,
// so 100 Hz gives 1/50.
TEST(EqDynamicsRules, AutomaticTimes) {
    const struct {
        const char* type;
        double frequency, attack;
    } cases[] = {
        {"LowShelf", 100.0, 1.0 / 50}, {"LowShelfHO", 100.0, 1.0 / 50},  {"LowSlope", 30.0, 1.0 / 40},
        {"Peak", 5000.0, 1.0 / 1000},  {"Peak", 100.0, 1.0 / 100},       {"HighShelf", 100.0, 1.0 / 100},
        {"Peak", 20.0, 1.0 / 40},      {"LowShelf", 4000.0, 1.0 / 1000},
    };
    for (const auto& c : cases) {
        const double attack = EqAutomaticAttack(EqBandTypeOfName(c.type), c.frequency);
        EXPECT_DOUBLE_EQ(attack, c.attack) << c.type << " at " << c.frequency;
        EXPECT_DOUBLE_EQ(EqAutomaticRelease(attack), 5.0 * attack);
    }
    // The release has a floor of 5 ms, which a zero attack shows.
    EXPECT_DOUBLE_EQ(EqAutomaticRelease(0.0), 0.005);
}

// The peak cases fit 2 * sqrt(Q), so Q 4 gives 4 and the lowest Q, 1/4, gives 1. Shelves and
// slopes follow a line in log10 of the frequency: low ones fall by 0.3 per decade (-0.3 * 2 at 100
// Hz), high ones rise by 0.45 (0.45 * 4 at 10 kHz). The other two types stay at 1.
TEST(EqDynamicsRules, FilteredDetectorCompensation) {
    const struct {
        const char* type;
        double q, frequency, factor;
    } cases[] = {
        {"Peak", 1.0, 1000.0, 2.0},
        {"PeakAnalog", 4.0, 1000.0, 4.0},
        {"Peak", 0.05, 1000.0, 1.0},  // Q below 1/4 counts as 1/4
        {"BandShelfHO", 1.0, 1000.0, 1.0},
        {"LowPass", 1.0, 1000.0, 1.0},
        {"LowShelf", 1.0, 100.0, -0.6 + 2.290308998699194},
        {"LowSlope", 1.0, 1000.0, -0.9 + 2.290308998699194},
        {"HighShelfHO", 1.0, 10000.0, 1.8 + 0.4145365019512084},
        {"HighSlope", 1.0, 1000.0, 1.35 + 0.4145365019512084},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(EqDepthCompensation(EqBandTypeOfName(c.type), c.q, c.frequency), c.factor, 1e-12) << c.type;
}

TEST(EqDynamicsRules, ThresholdTermPerShape) {
    EXPECT_FLOAT_EQ(EqThresholdTerm(kEqShapeLinear, 0.5), 0.25f);
    EXPECT_FLOAT_EQ(EqThresholdTerm(kEqShapeSquared, -0.5), 0.5f);
    EXPECT_FLOAT_EQ(EqThresholdTerm(kEqShapeLogarithmic, 0.5), std::log(0.25f));
    // The logarithm stays finite at both ends of the range.
    EXPECT_FLOAT_EQ(EqThresholdTerm(kEqShapeLogarithmic, 0.0), static_cast<float>(std::log(1e-10)));
    // At the top the term stays just below zero instead of reaching log(1) = 0.
    EXPECT_FLOAT_EQ(EqThresholdTerm(kEqShapeLogarithmic, 1.0), static_cast<float>(std::log(0.99999)));
}

}  // namespace
