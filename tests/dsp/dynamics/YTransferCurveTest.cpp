#include "dsp/dynamics/YDynamicsProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

double Db(double level) { return 20 * std::log10(level); }
double Level(double db) { return std::pow(10.0, db / 20); }

// The curve's output level at an input level given in dB, in dB. The points
// are linear levels joined by straight lines, so between points a ratio is
// only approximate; where the curve runs 1:1 through the bottom point
// (1e-7, 0) the line misses 1:1 by about 1e-7 in level.
double OutDb(const YEnvelope& curve, double inDb) { return Db(curve.ValueAt(Level(inDb))); }
constexpr double kLineDb = 2e-3;

TEST(YTransferCurve, NoBandIsOneToOne) {
    YEnvelope curve;
    EXPECT_EQ(YDynamicsProcessor::BuildTransferCurve(nullptr, 0, nullptr, curve, 0, false), 1.7e308);
    ASSERT_GE(curve.GetPointCount(), 2);
    EXPECT_EQ(curve.Point(0).x, 0);
    EXPECT_EQ(curve.Point(0).y, 0);
    EXPECT_EQ(curve.Point(curve.GetPointCount() - 1).x, 1);
    EXPECT_EQ(curve.Point(curve.GetPointCount() - 1).y, 1);
    EXPECT_TRUE(curve.Point(0).Flags & YEnvelopePoint::kFixed);
    for (double db : {-60.0, -20.0, -3.0}) EXPECT_NEAR(OutDb(curve, db), db, kLineDb) << db;
}

TEST(YTransferCurve, UpperBandCompressesAboveItsThreshold) {
    YTransferBand band;
    band.threshold = 0.5;
    band.ratio = 4;
    YEnvelope curve;
    EXPECT_EQ(YDynamicsProcessor::BuildTransferCurve(&band, 1, nullptr, curve, 0, false), 0.5);
    const double knee = Db(0.5);
    EXPECT_NEAR(OutDb(curve, -30), -30, kLineDb);
    EXPECT_NEAR(OutDb(curve, knee), knee, 1e-9);
    EXPECT_NEAR(OutDb(curve, 0) - knee, -knee / 4, 1e-9) << "1.505 dB over the last 6.02 dB";
}

TEST(YTransferCurve, InfiniteLowerBandGates) {
    YTransferBand band;
    band.threshold = 0.1;
    band.ratio = 20;
    band.above = false;
    YEnvelope curve;
    YDynamicsProcessor::BuildTransferCurve(&band, 1, nullptr, curve, 0, false);
    EXPECT_EQ(curve.ValueAt(Level(-20.01)), 0);
    EXPECT_EQ(curve.ValueAt(Level(-60)), 0);
    EXPECT_NEAR(OutDb(curve, -19.99), -19.99, 1e-9);
    EXPECT_NEAR(OutDb(curve, -6), -6, 1e-9);
}

TEST(YTransferCurve, LowerBandWithRatioExpandsBelowItsThreshold) {
    YTransferBand band;
    band.threshold = Level(-30);
    band.ratio = 2;
    band.above = false;
    YEnvelope curve;
    YDynamicsProcessor::BuildTransferCurve(&band, 1, nullptr, curve, 0, false);
    EXPECT_NEAR(OutDb(curve, -20), -20, 1e-9);
    // 2 dB down per dB below the threshold: the bottom (-140 dB, silence)
    // is reached 55 dB below it, at -85 dB.
    bool found = false;
    for (int32_t i = 0; i < curve.GetPointCount(); ++i) {
        if (std::fabs(Db(curve.Point(i).x) + 85) < 1e-9) found = curve.Point(i).y == 0;
    }
    EXPECT_TRUE(found);
}

TEST(YTransferCurve, ExtendAddsAPointAtPlus64Db) {
    YTransferBand band;
    band.threshold = 0.5;
    band.ratio = 4;
    YEnvelope curve;
    YDynamicsProcessor::BuildTransferCurve(&band, 1, nullptr, curve, 0, true);
    const YEnvelopePoint& last = curve.Point(curve.GetPointCount() - 1);
    EXPECT_EQ(last.x, 1584.893192461113);
    const double top = Db(curve.ValueAt(1.0));
    EXPECT_NEAR(Db(last.y), top + 64.0 / 4, 1e-9);
    EXPECT_TRUE(last.Flags & YEnvelopePoint::kFixed);
}

TEST(YTransferCurve, FloorLevelZeroSilencesTheBottom) {
    YTransferFloor floor;
    floor.startLevel = Level(-50);
    floor.range = 10;
    floor.floorLevel = 0;
    YEnvelope curve;
    YDynamicsProcessor::BuildTransferCurve(nullptr, 0, &floor, curve, 0, false);
    EXPECT_EQ(curve.ValueAt(Level(-70)), 0);
    EXPECT_NEAR(OutDb(curve, -50), -50, 1e-6);
    EXPECT_NEAR(OutDb(curve, -20), -20, 1e-6);
}

// A floor that starts right at a gate's two nearly equal nodes must not
// divide their tiny distance into an infinite point.
TEST(YTransferCurve, FloorAtAGateStaysFinite) {
    YTransferBand band;
    band.threshold = 0.1;
    band.ratio = 20;
    band.above = false;
    YTransferFloor floor;
    floor.startLevel = 0.1;
    floor.range = 6;
    floor.floorLevel = Level(-80);
    YEnvelope curve;
    YDynamicsProcessor::BuildTransferCurve(&band, 1, &floor, curve, 0, false);
    for (int32_t i = 0; i < curve.GetPointCount(); ++i) {
        EXPECT_TRUE(std::isfinite(curve.Point(i).x)) << i;
        EXPECT_TRUE(std::isfinite(curve.Point(i).y)) << i;
    }
}

}  // namespace
