// The multiband base with test band modules (gain and latency): what the
// bands sum to, mute and bypass, the alignment of bands of different
// latency and the latency reported for it, the master's switch, and the
// band masks.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "dsp/modulation/YMultiParameter.h"
#include "tests/plugin/multiband/MultibandTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockHolder.h"

namespace lh::test {
namespace {

void ExpectScaled(const std::vector<float>& out, const std::vector<float>& left, const std::vector<float>& right,
                  float scale, int32_t delay, const char* what) {
    for (int32_t i = 0; i < kBlock; ++i) {
        const float l = i >= delay ? scale * left[size_t(i - delay)] : 0.0f;
        const float r = i >= delay ? scale * right[size_t(i - delay)] : 0.0f;
        ASSERT_NEAR(out[size_t(i)], l, 1e-5) << what << " left at " << i;
        ASSERT_NEAR(out[size_t(kBlock + i)], r, 1e-5) << what << " right at " << i;
    }
}

TEST(MultibandPlugin, OneBandMuteSilencesAndBypassPassesTheBandInput) {
    struct Case {
        float masterGain;
        bool mute, bypass;
        float expected;  // band module x2, master x3
    } cases[] = {
        {0, false, false, 2}, {0, false, true, 1}, {0, true, false, 0}, {0, true, true, 0},
        {3, false, false, 6}, {3, false, true, 3}, {3, true, false, 0}, {3, true, true, 0},
    };
    const auto left = Noise(1), right = Noise(2);
    for (const Case& c : cases) {
        TestMB mb({.gains = {2}, .masterGain = c.masterGain});
        mb.SetBandBypass(0, c.bypass);
        mb.SetBandMute(0, c.mute);
        ExpectScaled(mb.Run(left, right), left, right, c.expected, 0,
                     c.masterGain != 0 ? "with master" : "without master");
    }
}

TEST(MultibandPlugin, ParallelBandsAddUpAndAnalogBandsSumToTheAllPass) {
    const auto left = Noise(3), right = Noise(4);
    for (int32_t k = 1; k <= 4; ++k) {
        TestMB mb({.gains = {1, 1, 1, 1}});
        mb.SetCrossoverType(kCrossoverParallel);
        mb.SetBandCount(k);
        ExpectScaled(mb.Run(left, right), left, right, float(k), 0, "parallel");
    }
    // Unit bands of an Analog split sum to what the split's all-pass gives
    // a channel that passes unsplit.
    for (int32_t bands : {2, 6}) {
        TestMB mb({.gains = {1, 1, 1, 1, 1, 1}});
        mb.SetCrossoverType(kCrossoverAnalog);
        mb.SetCrossoverSlope(kSlope24);
        mb.SetBandCount(bands);
        std::vector<float> expected = left;
        mb.ProcessBypassed(expected.data(), kBlock, 0);
        const auto out = mb.Run(left, right);
        for (int32_t i = 0; i < kBlock; ++i) {
            ASSERT_NEAR(out[size_t(i)], expected[size_t(i)], 1e-5) << bands << " bands at " << i;
        }
    }
}

TEST(MultibandPlugin, BandsOfDifferentLatencyLineUpAndABypassedBandKeepsItsPlace) {
    // Two bands, 3 and 17 samples late: the sum is twice the input 17
    // samples late, and so is the report; the slow band bypassed passes
    // its input as late as its module, so the report and the sum stay,
    // with and without a dry/wet mix to lend the band's dry delays.
    const auto left = Noise(5), right = Noise(6);
    TestMB mb({.gains = {1, 1}, .latencies = {3, 17}});
    mb.SetCrossoverType(kCrossoverParallel);
    mb.SetBandCount(2);
    EXPECT_EQ(mb.GetLatency(), 17);
    EXPECT_EQ(mb.GetTotalLatency(), 17);
    ExpectScaled(mb.Run(left, right), left, right, 2.0f, 17, "both bands");

    struct Case {
        const char* name;
        uint8_t features, features2;
        int32_t fast;  // the other band's latency
    };
    constexpr uint8_t kLined = YAudioPluginMB::kSwitchableMaster | YAudioPluginMB::kCompensateBandLatency;
    const Case cases[] = {
        {"slow band bypassed", YAudioPluginMB::kHasDryWet, kLined, 3},
        {"no mix", 0, kLined, 3},
        // Bands not lined up (both as slow): the band's own delays.
        {"bands not lined up", YAudioPluginMB::kHasDryWet, YAudioPluginMB::kSwitchableMaster, 17},
    };
    for (const Case& c : cases) {
        TestMB other({.gains = {1, 1}, .latencies = {c.fast, 17}, .features2 = c.features2, .features = c.features});
        other.SetCrossoverType(kCrossoverParallel);
        other.SetBandCount(2);
        other.SetBandBypass(1, true);
        EXPECT_EQ(other.GetLatency(), 17) << c.name;
        EXPECT_EQ(other.GetTotalLatency(), 17) << c.name;
        ExpectScaled(other.Run(left, right), left, right, 2.0f, 17, c.name);
        other.SetBandBypass(1, false);
        EXPECT_EQ(other.GetTotalLatency(), 17) << c.name;
    }
}

// A clear of the audio state (the frame's, on the audio thread, once a
// bypass has stopped the plug-in) empties the delays that line the bands
// up and those a bypassed band's input passes: loud noise, the clear, then
// silence gives silence from the first sample. Band 1 delays and is
// bypassed, so that its input passes as late as its module would; band 0
// waits for it.
TEST(MultibandPlugin, ClearedAudioStateEmptiesTheBandDelays) {
    struct Case {
        const char* name;
        uint8_t features;  // the mix, or none: the bypass's delays of its own
        double wet;
    };
    const Case cases[] = {
        {"without a mix", 0, 1.0},
        {"half wet", YAudioPluginMB::kHasDryWet, 0.5},
    };
    const auto loud = Noise(21), silence = std::vector<float>(kBlock, 0.0f);
    for (const Case& c : cases) {
        TestMB mb({.gains = {1, 1}, .latencies = {0, 17}, .features = c.features});
        mb.SetCrossoverType(kCrossoverParallel);
        mb.SetBandCount(2);
        mb.SetBandBypass(1, true);
        mb.SetDryWet(c.wet);
        mb.Run(loud, loud, 4);
        {
            AllocationCounter counter;
            mb.ClearTreeAudioState();
            EXPECT_EQ(counter.Count(), 0) << c.name;
        }
        for (int32_t block = 0; block < 2; ++block) {
            const std::vector<float> out = mb.Run(silence, silence);
            for (size_t i = 0; i < out.size(); ++i) {
                ASSERT_LE(std::fabs(out[i]), 1e-30f) << c.name << ", block " << block << ", sample " << i;
            }
        }
    }
}

TEST(MultibandPlugin, SerialBandsMixTheirDrySignalInLine) {
    // Two Serial bands, 4 samples late each, half wet: each band's dry
    // signal waits for the band, so the chain is the input 8 samples late
    // rather than a comb.
    const auto left = Noise(9), right = Noise(10);
    TestMB mb({.gains = {1, 1}, .latencies = {4, 4}});
    mb.SetCrossoverType(kCrossoverSerial);
    mb.SetBandCount(2);
    mb.SetDryWet(0.5);
    EXPECT_EQ(mb.GetTotalLatency(), 8);
    ExpectScaled(mb.Run(left, right), left, right, 1.0f, 8, "serial");
}

TEST(MultibandPlugin, BlocksAllocateNothingAndStayFiniteForEveryRoad) {
    const int32_t types[] = {kCrossoverAnalog,   kCrossoverAnalogLP,       kCrossoverLinearPhase, kCrossoverHybrid,
                             kCrossoverLevel,    kCrossoverPanorama,       kCrossoverMidSide,     kCrossoverParallel,
                             kCrossoverSpectrum, kCrossoverTonalTransient, kCrossoverSerial};
    for (int32_t type : types) {
        for (int32_t road = 0; road < 4; ++road) {
            // One band or six, each with and without a side-chain that the
            // master reads.
            const int32_t bands = road % 2 == 0 ? 1 : 6;
            const bool sideChain = road >= 2;
            TestMB mb({.gains = {1, 2, 1, 2, 1, 2},
                       .latencies = {0, 3, 0, 5, 0, 7},
                       .masterGain = 1,
                       .sideChain = sideChain,
                       .masterSideChain = sideChain});
            mb.SetCrossoverType(type);
            mb.SetBandCount(bands);
            mb.SetDryWet(0.7);
            // The crossover view's analyzer runs hidden, on every block.
            mb.GetCrossoverAnalyzer().EnableWhenHidden = true;
            mb.Reinitialize();
            ASSERT_TRUE(mb.GetCrossoverAnalyzer().Active);
            HostBuffers in(sideChain ? 2 : 1, 2, kBlock), out(1, 2, kBlock);
            for (int32_t i = 0; i < int32_t(in.data.size()); ++i) {
                in.data[size_t(i)] = Noise(uint32_t(11 + i));
            }
            mb.Run(in, out);  // warms what the first block touches
            AllocationCounter counter;
            for (int32_t k = 0; k < 4; ++k) {
                // A moving level makes the Level split glide per sample.
                mb.SetCrossoverLevelValue(0.25 * k);
                mb.Run(in, out);
            }
            EXPECT_EQ(counter.Count(), 0) << "type " << type << ", " << bands << " bands, side-chain " << sideChain;
            for (int32_t c = 0; c < 2; ++c) {
                for (float v : out.Channel(0, c)) {
                    ASSERT_TRUE(std::isfinite(v)) << "type " << type;
                }
            }
        }
    }
}

// The crossover point at position 0.5 of the 20 Hz .. 20 kHz log scale.
constexpr double kMidPoint = 632.4555320336759;

struct Gains {
    double left, right;  // each output channel in terms of the input
};

// Two unit bands with band 1 muted unless both are asked for: one block of
// left 1 / right 0 and one of left 0 / right 1 show what band 0 keeps of
// each channel.
void ExpectStereoShares(TestMB& mb, const Gains& fromLeft, const Gains& fromRight, const char* what) {
    const std::vector<float> one(kBlock, 1.0f), zero(kBlock, 0.0f);
    mb.Run(one, one);  // the glide from the weights before the point moved
    for (int32_t side = 0; side < 2; ++side) {
        const auto out = side == 0 ? mb.Run(one, zero) : mb.Run(zero, one);
        const Gains& g = side == 0 ? fromLeft : fromRight;
        for (int32_t i = 0; i < kBlock; ++i) {
            ASSERT_NEAR(out[size_t(i)], g.left, 1e-6) << what << ", input side " << side << " at " << i;
            ASSERT_NEAR(out[size_t(kBlock + i)], g.right, 1e-6) << what << ", input side " << side << " at " << i;
        }
    }
}

TEST(MultibandPlugin, StereoSplitsShareTheChannelsByThePointPosition) {
    struct Case {
        int32_t type;
        bool bothBands;
        Gains fromLeft, fromRight;
    } cases[] = {
        // Panorama at 0.5: first weights (2/3, 1/3), second (1/3, 2/3).
        {kCrossoverPanorama, false, {2.0 / 3, 0}, {0, 1.0 / 3}},
        {kCrossoverPanorama, true, {1, 0}, {0, 1}},
        // Mid/Side at 0.5: mid weights (1/3, 1/6), side (1/6, 1/3); band 0
        // is m + s and m - s of m = (L + R) / 3, s = (L - R) / 6.
        {kCrossoverMidSide, false, {0.5, 1.0 / 6}, {1.0 / 6, 0.5}},
        {kCrossoverMidSide, true, {1, 0}, {0, 1}},
    };
    for (const Case& c : cases) {
        TestMB mb({.gains = {1, 1}});
        mb.SetCrossoverType(c.type);
        mb.SetBandCount(2);
        mb.SetCrossoverPoint(0, kMidPoint);
        mb.SetBandMute(1, !c.bothBands);
        ExpectStereoShares(mb, c.fromLeft, c.fromRight, c.bothBands ? "both bands" : "band 0");
    }
}

TEST(MultibandPlugin, LevelSplitWeighsTheBandsByTheLevelValue) {
    // The point at position 0.5 sits at 40 log10(0.5) = -12.04 dB.
    struct Case {
        double value, slope;
        int32_t band;     // the band left unmuted
        double decibels;  // what it passes
    } cases[] = {
        {0.5, 0.5, 0, -6.0}, {0.5, 0.5, 1, -6.0},     // both neighbours 6 dB down at the point
        {1.0, 0.5, 1, 0.0},  {1.0, 0.5, 0, -22.256},  // 0 dB with a = 1.35
        {0.5, 0.9, 0, -6.0},                          // the slope does not move the crossing
    };
    const auto left = Noise(13), right = Noise(14);
    for (const Case& c : cases) {
        TestMB mb({.gains = {1, 1}});
        mb.SetCrossoverType(kCrossoverLevel);
        mb.SetBandCount(2);
        mb.SetCrossoverPoint(0, kMidPoint);
        mb.SetCrossoverLevelSlope(c.slope);
        mb.SetCrossoverLevelValue(c.value);
        mb.SetBandMute(1 - c.band, true);
        const float expected = float(std::pow(10.0, c.decibels / 20.0));
        const auto out = mb.Run(left, right);
        for (int32_t i = 0; i < kBlock; ++i) {
            ASSERT_NEAR(out[size_t(i)], expected * left[size_t(i)], 2e-4)
                << "value " << c.value << ", band " << c.band << " at " << i;
        }
    }
}

TEST(MultibandPlugin, SpectralSplitsReportTheirAnalysisSizeAsLatency) {
    // 2^(9 + rint(4r)) samples per 48 kHz.
    struct Case {
        double resolution;
        int32_t latency;
    } cases[] = {{0.5, 2048}, {0.0, 512}, {1.0, 8192}};
    for (const Case& c : cases) {
        TestMB mb({.gains = {1, 1, 1}});
        mb.SetCrossoverType(kCrossoverSpectrum);
        mb.SetBandCount(3);
        mb.SetCrossoverSpectralResolution(c.resolution);
        EXPECT_EQ(mb.GetTotalLatency(), c.latency) << "resolution " << c.resolution;
    }
}

TEST(MultibandPlugin, MovingACrossoverPointKeepsTheFiltersRunning) {
    // A point set to where it already is must not restart the filters: the
    // output goes on exactly as without the move.
    for (int32_t type : {kCrossoverAnalog, kCrossoverLinearPhase, kCrossoverPanorama}) {
        TestMB moved({.gains = {1, 1, 1}}), still({.gains = {1, 1, 1}});
        for (TestMB* mb : {&moved, &still}) {
            mb->SetCrossoverType(type);
            mb->SetBandCount(3);
            mb->SetCrossoverPoint(0, 300.0);
            mb->SetCrossoverPoint(1, 3000.0);
        }
        for (int32_t k = 0; k < 4; ++k) {
            if (k == 2) {
                moved.SetCrossoverPoint(1, 3000.0);
            }
            const auto left = Noise(20 + k), right = Noise(40 + k);
            const auto a = moved.Run(left, right), b = still.Run(left, right);
            for (size_t i = 0; i < a.size(); ++i) {
                ASSERT_EQ(a[i], b[i]) << "type " << type << ", block " << k << " at " << i;
            }
        }
    }
}

TEST(MultibandPlugin, GainAndMixChangesGlideOverTheNextBlock) {
    // One Parallel band of gain 2 and a constant input: a change between
    // blocks runs linearly across the next block, from the old factor to
    // the new, and the block after holds the new one.
    struct Case {
        const char* what;
        void (*change)(TestMB&);
        float before, after;
    } cases[] = {
        {"band gain -6 dB", [](TestMB& m) { m.SetBandGain(0, -6.0); }, 2.0f, 2.0f * 0.501187f},
        {"dry/wet to 0", [](TestMB& m) { m.SetDryWet(0.0); }, 2.0f, 1.0f},
        {"dry pin", [](TestMB& m) { m.SetDryWetPins(true, false); }, 2.0f, 1.0f},
    };
    const std::vector<float> one(kBlock, 1.0f);
    for (const Case& c : cases) {
        TestMB mb({.gains = {2}});
        mb.SetCrossoverType(kCrossoverParallel);
        ASSERT_NEAR(mb.Run(one, one)[kBlock - 1], c.before, 1e-5) << c.what;
        c.change(mb);
        const auto glide = mb.Run(one, one);
        for (int32_t i = 0; i < kBlock; ++i) {
            const float expected = c.before + (c.after - c.before) * float(i) / kBlock;
            ASSERT_NEAR(glide[size_t(i)], expected, 1e-5) << c.what << " at " << i;
        }
        ASSERT_NEAR(mb.Run(one, one)[0], c.after, 1e-5) << c.what;
    }
}

TEST(MultibandPlugin, GainStagesActOnTheInputAndTheOutput) {
    // One Parallel band module of gain 2 after the stages' change; the
    // block after it holds the factor of the whole path.
    constexpr uint8_t kAll = YAudioPluginMB::kHasDryWet | YAudioPluginMB::kHasInputGain |
                             YAudioPluginMB::kHasOutputGain | YAudioPluginMB::kHasTempGain;
    struct Case {
        const char* what;
        uint8_t features;
        double input, output, temp, wet;
        float expected;
    } cases[] = {
        {"input -6 dB", kAll, -6, 0, 0, 1, 2 * 0.501187f},          {"output +6 dB", kAll, 0, 6, 0, 1, 2 * 1.995262f},
        {"temporary +12 dB, undone", kAll, 0, 0, 12, 1, 2},         {"output +6 dB, all dry", kAll, 0, 6, 0, 0, 1},
        {"no stages", YAudioPluginMB::kHasDryWet, -6, 6, 12, 1, 2},
    };
    const std::vector<float> one(kBlock, 1.0f);
    for (const Case& c : cases) {
        TestMB mb({.gains = {2}, .features = c.features});
        mb.SetCrossoverType(kCrossoverParallel);
        mb.SetInputGain(c.input);
        mb.SetOutputGain(c.output);
        mb.SetTempGain(c.temp);
        mb.SetDryWet(c.wet);
        mb.Run(one, one);
        const auto out = mb.Run(one, one);
        EXPECT_NEAR(out[0], c.expected, 1e-5) << c.what;
        EXPECT_NEAR(out[kBlock - 1], c.expected, 1e-5) << c.what;
    }
    // Serial bands: the input stage acts once, on band 0.
    TestMB serial({.gains = {1, 1, 1}, .features = kAll});
    serial.SetCrossoverType(kCrossoverSerial);
    serial.SetBandCount(3);
    serial.SetInputGain(-6);
    serial.Run(one, one);
    EXPECT_NEAR(serial.Run(one, one)[0], 0.501187f, 1e-5) << "serial";
    TestMB plain({.gains = {2}});
    plain.SetOutputGain(6);
    EXPECT_EQ(plain.GetOutputGain(), 1.0) << "without the output stage";
}

TEST(MultibandPlugin, AnInputGainChangeGlidesAcrossTheBlock) {
    TestMB mb({.gains = {1}, .features = YAudioPluginMB::kHasInputGain});
    mb.SetCrossoverType(kCrossoverParallel);
    const std::vector<float> one(kBlock, 1.0f);
    mb.SetInputGain(-6);
    mb.Run(one, one);
    mb.Run(one, one);
    mb.SetInputGain(0);
    const auto out = mb.Run(one, one);
    const double from = std::pow(10.0, -6.0 / 20.0);
    for (int32_t i = 0; i < kBlock; ++i) {
        ASSERT_NEAR(out[size_t(i)], from + (1 - from) * i / kBlock, 1e-5) << i;
    }
}

TEST(MultibandPlugin, BandPanoramaMovesOneChannelIntoTheOther) {
    struct Case {
        double pan;
        Gains fromLeft, fromRight;
    } cases[] = {
        {1.0, {0, 1}, {0, 1}},
        {0.25, {0.75, 0.25}, {0, 1}},
        {-0.5, {1, 0}, {0.5, 0.5}},
        {0.0, {1, 0}, {0, 1}},
    };
    for (const Case& c : cases) {
        TestMB mb({.gains = {1}});
        mb.SetCrossoverType(kCrossoverParallel);
        mb.SetBandPan(0, c.pan);
        ExpectStereoShares(mb, c.fromLeft, c.fromRight, "pan");
    }
    // Half wet: half the spread, the dry half unspread.
    TestMB mb({.gains = {1}});
    mb.SetCrossoverType(kCrossoverParallel);
    mb.SetBandPan(0, 1.0);
    mb.SetDryWet(0.5);
    ExpectStereoShares(mb, {0.5, 0.5}, {0, 1}, "pan, half wet");
}

double BandValue(TestMB& mb, const char* record) {
    const int32_t index = mb.FindParameter(YString::Literal(record));
    EXPECT_GE(index, 0) << record;
    return index >= 0 ? mb.GetParameter(index).item->GetNormalized() : -1.0;
}

TEST(MultibandPlugin, LinkedBandsFollowAnEditOfOneBand) {
    struct Case {
        bool link;
        double band1, band3, band4;  // "Decay" of bands 1, 3 and 4 after band 2's edit
    } cases[] = {
        {true, 0.7, 0.7, 0.0},  // active bands follow, inactive ones do not
        {false, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        TestMB mb({.gains = {1, 1, 1, 1}, .bandParameters = 2});
        mb.SetBandCount(3);
        mb.SetLink(c.link);
        const int32_t edited = mb.FindParameter("Band 2 - Decay"_ys);
        ASSERT_GE(edited, 0);
        mb.GetParameter(edited).item->SetNormalizedQuiet(0.7);
        mb.SetParameterAutomated(edited, 0.7);
        EXPECT_DOUBLE_EQ(BandValue(mb, "Band 1 - Decay"), c.band1) << "link " << c.link;
        EXPECT_DOUBLE_EQ(BandValue(mb, "Band 3 - Decay"), c.band3) << "link " << c.link;
        EXPECT_DOUBLE_EQ(BandValue(mb, "Band 4 - Decay"), c.band4) << "link " << c.link;
        EXPECT_DOUBLE_EQ(BandValue(mb, "Band 1 - Size"), 0.0) << "another parameter";
    }
}

TEST(MultibandPlugin, ParametersOfInactiveBandsAreUnavailable) {
    TestMB mb({.gains = {1, 1, 1}, .bandParameters = 1});
    mb.SetBandCount(2);
    struct Case {
        const char* record;
        bool available;
    } cases[] = {{"Band 1 - Size", true}, {"Band 2 - Size", true}, {"Band 3 - Size", false}};
    for (const Case& c : cases) {
        const int32_t index = mb.FindParameter(YString::Literal(c.record));
        ASSERT_GE(index, 0) << c.record;
        EXPECT_EQ(mb.IsParameterAvailable(index), c.available) << c.record;
    }
    EXPECT_TRUE(mb.IsParameterAvailable(-1)) << "no record is no band's";
}

TEST(MultibandPlugin, BlocksFitTheSmallestActiveBandModule) {
    // The host's 256: a band module that takes 64 at most holds the
    // plug-in to 64 while it is active, and an inactive one does not.
    struct Case {
        int32_t bands;
        int32_t expected;
    } cases[] = {{3, 64}, {2, kBlock}};
    for (const Case& c : cases) {
        TestMB mb({.gains = {1, 1, 1}, .blockLimits = {0, 0, 64}});
        mb.SetCrossoverType(kCrossoverParallel);
        mb.SetBandCount(c.bands);
        EXPECT_EQ(mb.GetInternalMaxBlockSize(), c.expected) << c.bands << " bands";
        const auto left = Noise(30), right = Noise(31);
        ExpectScaled(mb.Run(left, right), left, right, float(c.bands), 0, "parallel, in pieces");
    }
}

TEST(MultibandPlugin, MasterRunsUnlessSwitchableAndSwitchedOff) {
    struct Case {
        uint8_t features2;
        bool enabled;
        float expected;  // band x2, master x3 and 5 samples late
        int32_t latency;
    } cases[] = {
        {YAudioPluginMB::kSwitchableMaster, true, 6, 5},
        {YAudioPluginMB::kSwitchableMaster, false, 2, 0},
        {0, false, 6, 5},
    };
    const auto left = Noise(7), right = Noise(8);
    for (const Case& c : cases) {
        TestMB mb({.gains = {2}, .masterGain = 3, .masterLatency = 5, .features2 = c.features2});
        mb.SetMasterEnabled(c.enabled);
        EXPECT_EQ(mb.IsMasterActive(), c.expected == 6);
        EXPECT_EQ(mb.GetTotalLatency(), c.latency);
        ExpectScaled(mb.Run(left, right), left, right, c.expected, c.latency, "master");
    }
}

TEST(MultibandPlugin, EachInstanceKeepsItsOwnBandMasks) {
    TestMB one({.gains = {1, 1, 1}});
    TestMB three({.gains = {1, 1, 1}});
    three.SetBandCount(3);
    one.SetBandCount(1);
    const int32_t high = int32_t(~0u << 3);
    for (int32_t b = 0; b < 3; ++b) {
        EXPECT_EQ(one.GetBandMask(b), -1);
        EXPECT_EQ(three.GetBandMask(b), int32_t(1u << b) | high);
    }
}

// A band out of the count is not processed, yet what is sent to its module
// meanwhile (a host's point inside a block, a host value, the editor's
// edit, a MultiParameter's link) lands as it comes: its item shows the
// value after the next block, a state saved then holds it, and once a
// count change brings the band back its module runs on the value from the
// first block on, not on (nor ramping from) the one it had when it left.
TEST(MultibandPlugin, ABandOutOfTheCountComesBackOnTheValuesSentMeanwhile) {
    enum Path { kHostPoint, kHostValue, kEditor, kMultiParameter };
    struct Case {
        const char* what;
        Path path;
    } cases[] = {
        {"host point", kHostPoint},
        {"host value", kHostValue},
        {"editor", kEditor},
        {"MultiParameter", kMultiParameter},
    };
    constexpr double kSent = 0.8;
    for (const Case& c : cases) {
        TestMB mb({.gains = {1, 1, 1}, .bandParameters = 1, .multiParameters = 1});
        mb.SetCrossoverType(kCrossoverParallel);
        mb.SetBandCount(3);
        mb.SetSampleAccurateEvents(true);
        SideChainBand& band = *mb.bands[2];
        band.SetSampleAccurateEvents(true);
        band.record = true;
        const int32_t index = mb.FindParameter("Band 3 - Size"_ys);
        ASSERT_GE(index, 0);
        YParameterItem& item = *band.GetParameter(0).item;
        const auto left = Noise(44), right = Noise(45);
        const auto run = [&](int32_t blocks) { mb.Run(left, right, blocks); };
        run(2);
        mb.SetBandCount(2);
        // Faded out and swapped: band 3 is out of the count.
        run(6);
        double expected = kSent;
        switch (c.path) {
            case kHostPoint: mb.SetParameterFromHost(100, index, kSent); break;
            case kHostValue: mb.SetParameterFromHost(0, index, kSent); break;
            case kEditor:
                // As a control moved in the editor announces its value.
                ASSERT_EQ(mb.GetParameter(index).item, &item);
                item.SetNormalizedQuiet(kSent);
                item.AnnounceValue(true, false, false);
                break;
            case kMultiParameter: {
                YMultiParameter& multi = *mb.GetMultiParameter(0);
                auto* link = static_cast<YMultiParameterLink*>(multi.NewLink());
                link->SetParameterName(mb.GetParameterID(index));
                link->ResolveTarget();
                ASSERT_EQ(link->GetTargetIndex(), index);
                multi.AddLink(link);
                mb.UpdateMultiParametersActive();
                multi.SetValue(kSent);
                ASSERT_TRUE(multi.Apply(false, true));
                expected = link->MapUnipolar(kSent, multi.GetLink(0));
                break;
            }
        }
        run(1);
        EXPECT_DOUBLE_EQ(item.GetTargetNormalized(), expected) << c.what << ": taken while out of the count";
        band.pieces.clear();
        band.rampStarts.clear();
        mb.SetBandCount(3);
        run(2);
        ASSERT_FALSE(band.pieces.empty()) << c.what;
        for (size_t i = 0; i < band.pieces.size(); ++i) {
            EXPECT_DOUBLE_EQ(band.pieces[i].value, expected) << c.what << ": piece " << i << " back in the count";
        }
        ASSERT_FALSE(band.rampStarts.empty()) << c.what;
        EXPECT_DOUBLE_EQ(band.rampStarts[0], expected) << c.what << ": the first ramp back starts on the value";
    }
}

}  // namespace
}  // namespace lh::test

namespace lh::test {
namespace {

TEST(MultibandPlugin, APostedPointIsDesignedOffTheAudioThreadAndSwappedInAtABlockBoundary) {
    // Host automation inside a block only posts the point; a worker designs
    // it and a later block swaps it in, continuing the running filters. It
    // then sounds as a point set from the GUI thread at that boundary.
    for (int32_t type : {kCrossoverAnalog, kCrossoverLinearPhase, kCrossoverPanorama}) {
        TestMB posted({.gains = {1, 1, 1}}), direct({.gains = {1, 1, 1}});
        for (TestMB* mb : {&posted, &direct}) {
            mb->SetCrossoverType(type);
            mb->SetBandCount(3);
        }
        // Past the FIR's hop (2048 samples at 48 kHz), so that the swapped-in
        // filters run their transforms within the counted blocks.
        for (int32_t k = 0; k < 14; ++k) {
            if (k == 2) {
                posted.PostCrossoverPoint(0, 1000.0);
                posted.WaitForCrossover();
                direct.SetCrossoverPoint(0, 1000.0);
            }
            HostBuffers in(1, 2, kBlock), a(1, 2, kBlock), b(1, 2, kBlock);
            in.Channel(0, 0) = Noise(60 + k);
            in.Channel(0, 1) = Noise(80 + k);
            {
                AllocationCounter counter;
                posted.Run(in, a);
                EXPECT_EQ(counter.Count(), 0) << "type " << type << ", block " << k;
            }
            direct.Run(in, b);
            for (int32_t c = 0; c < 2; ++c) {
                ASSERT_EQ(a.Channel(0, c), b.Channel(0, c)) << "type " << type << ", block " << k;
            }
        }
        EXPECT_EQ(posted.GetCrossoverPoint(0), 1000.0);
    }
}

// Two three-band plug-ins of one crossover kind, set up offline or in
// real time.
void SetUpPair(TestMB& one, TestMB& other, int32_t type, bool offline) {
    for (TestMB* mb : {&one, &other}) {
        mb->SetCrossoverType(type);
        mb->SetBandCount(3);
        mb->SetOffline(offline);
        mb->Reinitialize();
    }
}

// Runs both over the same noise blocks, before(k) ahead of block k: the
// first block whose outputs differ, or -1.
template <class Before>
int32_t FirstDifferingBlock(TestMB& one, TestMB& other, uint32_t seed, Before&& before) {
    for (int32_t k = 0; k < 14; ++k) {
        before(k);
        HostBuffers in(1, 2, kBlock), a(1, 2, kBlock), b(1, 2, kBlock);
        in.Channel(0, 0) = Noise(seed + uint32_t(k));
        in.Channel(0, 1) = Noise(seed + 20 + uint32_t(k));
        one.Run(in, a);
        other.Run(in, b);
        if (a.Channel(0, 0) != b.Channel(0, 0) || a.Channel(0, 1) != b.Channel(0, 1)) {
            return k;
        }
    }
    return -1;
}

// Offline, a point posted inside a block is taken in at the next block
// however busy the workers are, as one set at that boundary: a render
// repeats exactly.
TEST(MultibandPlugin, OfflineAPostedPointIsTakenInAtTheNextBlockHoweverBusyTheWorkers) {
    for (int32_t type : {kCrossoverAnalog, kCrossoverLinearPhase, kCrossoverPanorama, kCrossoverSpectrum}) {
        TestMB posted({.gains = {1, 1, 1}}), direct({.gains = {1, 1, 1}});
        SetUpPair(posted, direct, type, true);
        std::optional<PoolLockHolder> busy;
        const int32_t differs = FirstDifferingBlock(posted, direct, 160, [&](int32_t k) {
            if (k == 2) {
                busy.emplace();
                posted.PostCrossoverPoint(0, 1000.0);
                direct.SetCrossoverPoint(0, 1000.0);
            }
        });
        EXPECT_EQ(differs, -1) << "type " << type;
        EXPECT_FALSE(busy->Released()) << "type " << type << ": the blocks waited for the workers";
        busy.reset();
        EXPECT_EQ(posted.GetCrossoverPoint(0), 1000.0) << "type " << type;
        EXPECT_FALSE(posted.IsCrossoverRedesignPending()) << "type " << type;
    }
}

// A spectral crossover is retuned where it runs and keeps its running
// analysis: a point posted again at the value it has leaves the sound as
// it was, offline (the block retunes it) and in real time (a worker does).
TEST(MultibandPlugin, ASpectralCrossoverRetunedAtTheSamePointSoundsUnchanged) {
    for (int32_t type : {kCrossoverSpectrum, kCrossoverTonalTransient}) {
        for (bool offline : {true, false}) {
            TestMB posted({.gains = {1, 1, 1}}), alone({.gains = {1, 1, 1}});
            SetUpPair(posted, alone, type, offline);
            const double point = posted.GetCrossoverPoint(0);
            const int32_t differs = FirstDifferingBlock(posted, alone, 260, [&](int32_t k) {
                if (k == 2) {
                    posted.PostCrossoverPoint(0, point);
                    if (!offline) {
                        posted.WaitForCrossover();
                    }
                }
            });
            EXPECT_EQ(differs, -1) << "type " << type << (offline ? " offline" : " in real time");
            EXPECT_FALSE(posted.IsCrossoverRedesignPending()) << "type " << type;
        }
    }
}

// A block that finds a redesign asked for hands the worker its task
// without the pool's lock: it ends while a worker holds that lock, and the
// design is swapped in at a block once the lock is free.
TEST(MultibandPlugin, ABlockQueuesTheRedesignWithoutWaitingForThePoolsLock) {
    TestMB mb({.gains = {1, 1, 1}});
    mb.SetBandCount(3);
    HostBuffers in(1, 2, kBlock), out(1, 2, kBlock);
    in.Channel(0, 0) = Noise(5);
    in.Channel(0, 1) = Noise(6);
    mb.Run(in, out);
    mb.PostCrossoverPoint(0, 1000.0);
    {
        PoolLockHolder holder;
        AllocationCounter counter;
        mb.Run(in, out);
        EXPECT_FALSE(holder.Released()) << "a block waited for the pool's lock";
        EXPECT_EQ(counter.Count(), 0);
    }
    mb.WaitForCrossover();
    mb.Run(in, out);
    EXPECT_EQ(mb.GetCrossoverPoint(0), 1000.0);
    for (int32_t c = 0; c < 2; ++c) {
        for (float x : out.Channel(0, c)) {
            ASSERT_TRUE(std::isfinite(x));
        }
    }
}

TEST(MultibandPlugin, PointsMovedFromAnotherThreadWhileBlocksRunKeepTheOutputFinite) {
    // The audio thread runs blocks while the GUI thread moves points and
    // host automation posts them; nothing waits and nothing is freed under
    // a running block. Meant for the tsan build as much as for the result.
    for (int32_t type : {kCrossoverAnalog, kCrossoverAnalogLP, kCrossoverSpectrum}) {
        TestMB mb({.gains = {1, 1, 1, 1}});
        mb.SetCrossoverType(type);
        mb.SetBandCount(4);
        std::atomic<bool> running{true};
        std::thread gui([&] {
            for (int32_t k = 0; k < 40 && running.load(); ++k) {
                mb.SetCrossoverPoint(k % 3, 150.0 + 37.0 * k);
                mb.PostCrossoverPoint((k + 1) % 3, 900.0 + 53.0 * k);
            }
        });
        HostBuffers in(1, 2, kBlock), out(1, 2, kBlock);
        in.Channel(0, 0) = Noise(91);
        in.Channel(0, 1) = Noise(92);
        bool finite = true;
        for (int32_t k = 0; k < 300; ++k) {
            mb.Run(in, out);
            for (int32_t c = 0; c < 2; ++c) {
                for (float v : out.Channel(0, c)) {
                    finite = finite && std::isfinite(v);
                }
            }
        }
        running.store(false);
        gui.join();
        mb.WaitForCrossover();
        EXPECT_TRUE(finite) << "type " << type;
    }
}

// The GUI thread changes the kind, slope and resolution while blocks post
// points whose redesigns read the settings on the workers: every change
// goes in under the designers' lock. Meant for the tsan build.
TEST(MultibandPlugin, TheCrossoverKindChangedWhileWorkersRedesignIsNoRace) {
    TestMB mb({.gains = {1, 1, 1}});
    mb.SetBandCount(3);
    std::atomic<int32_t> blocks{0};
    std::atomic<bool> changing{true};
    std::thread gui([&] {
        // The changes begin once blocks run, and go on beside them.
        while (blocks.load() == 0) std::this_thread::yield();
        for (int32_t k = 0; k < 40; ++k) {
            mb.SetCrossoverSlope(k % 2 == 0 ? kSlope24 : kSlope12);
            mb.SetCrossoverType(k % 3 == 0 ? kCrossoverAnalogLP : kCrossoverAnalog);
            mb.SetCrossoverSpectralResolution(0.25 * (k % 4));
        }
        changing.store(false);
    });
    HostBuffers in(1, 2, kBlock), out(1, 2, kBlock);
    in.Channel(0, 0) = Noise(94);
    in.Channel(0, 1) = Noise(95);
    for (int32_t k = 0; k < 200 || changing.load(); ++k) {
        mb.PostCrossoverPoint(k % 2, 300.0 + 11.0 * (k % 100));
        mb.Run(in, out);
        blocks.fetch_add(1);
    }
    gui.join();
    mb.WaitForCrossover();
    EXPECT_FALSE(mb.IsCrossoverRedesignPending());
}

}  // namespace
}  // namespace lh::test

namespace lh::test {
namespace {

// The tuning is read on another thread while posted points reach it on
// the designers' workers: every reader sees whole values, never one being
// written. Meant for the tsan build.
TEST(MultibandPlugin, TheTuningReadWhileWorkersTakePostedPointsIsNoRace) {
    struct Case {
        const char* what;
        double (*read)(const TestMB&);
    };
    const Case cases[] = {
        {"one point", [](const TestMB& m) { return m.GetCrossoverPoint(1); }},
        {"the settings", [](const TestMB& m) { return m.GetCrossoverSettings().points[1]; }},
    };
    for (const Case& c : cases) {
        TestMB mb({.gains = {1, 1, 1, 1}});
        mb.SetCrossoverType(kCrossoverAnalog);
        mb.SetBandCount(4);
        std::atomic<bool> running{true};
        std::atomic<int32_t> reads{0};
        double seen = 0.0;
        std::thread reader([&] {
            do {
                seen = c.read(mb);
                reads.fetch_add(1);
            } while (running.load());
        });
        // The blocks start once the reader is reading, however busy the
        // machine is.
        while (reads.load() == 0) std::this_thread::yield();
        HostBuffers in(1, 2, kBlock), out(1, 2, kBlock);
        in.Channel(0, 0) = Noise(93);
        for (int32_t k = 0; k < 200; ++k) {
            mb.PostCrossoverPoint(1, 900.0 + 7.0 * k);
            mb.Run(in, out);
        }
        running.store(false);
        reader.join();
        mb.WaitForCrossover();
        EXPECT_GE(seen, 20.0) << c.what;
        EXPECT_NEAR(c.read(mb), 900.0 + 7.0 * 199, 1e-9) << c.what;
    }
}

TEST(MultibandPlugin, ThePluginKeepsItsStateOnlyWhenEveryActiveModuleKeepsItsOwn) {
    struct Case {
        const char* what;
        int32_t refusingBand;  // -1 none, 3 the master
        bool kept;
    } cases[] = {
        {"all keep theirs", -1, true},
        {"an active band does not", 1, false},
        {"a band beyond the active ones does not", 2, true},
        {"the master does not", 3, false},
    };
    for (const Case& c : cases) {
        TestMB mb({.gains = {1, 1, 1}, .masterGain = 1});
        mb.SetBandCount(2);
        std::vector<YAudioPlugin*> modules(mb.bands.begin(), mb.bands.end());
        modules.push_back(mb.masterModule);
        modules.push_back(&mb);
        for (size_t i = 0; i < modules.size(); ++i) {
            modules[i]->Options().Set(14, 2, int32_t(i) != c.refusingBand);
        }
        mb.ResetBlockState();
        EXPECT_EQ(mb.Options().Has(14, 3), c.kept) << c.what;
    }
}

}  // namespace
}  // namespace lh::test

namespace lh::test {
namespace {

TEST(MultibandPlugin, GainCurvesHoldTheDeepestReductionOfTheBands) {
    constexpr int32_t n = 4;
    const float half[n] = {0.5f, 0.5f, 0.5f, 0.5f}, quarter[n] = {1.0f, 0.25f, 1.0f, 0.25f};
    const float* halves[2] = {half, half};
    const float* quarters[2] = {quarter, quarter};
    struct Case {
        const char* what;
        bool muteFirst, muteSecond, bypassSecond;
        float expected[n];
    } cases[] = {
        {"both bands", false, false, false, {0.5f, 0.25f, 0.5f, 0.25f}},
        {"second muted", false, true, false, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"second bypassed", false, false, true, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"first muted", true, false, false, {1.0f, 0.25f, 1.0f, 0.25f}},
    };
    for (const Case& c : cases) {
        TestMB mb({.gains = {1, 1, 1}});
        mb.SetGainCurveMetering(true);
        mb.SetBandCount(2);
        mb.SetBandMute(0, c.muteFirst);
        mb.SetBandMute(1, c.muteSecond);
        mb.SetBandBypass(1, c.bypassSecond);
        mb.MeasureInput(mb.bands[0], halves, n, 2);
        mb.MeasureInput(mb.bands[1], quarters, n, 2);
        mb.MeasureInput(mb.bands[2], halves, n, 2);  // an inactive band: ignored
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_FLOAT_EQ(mb.GetGainCurve(1)[i], c.expected[i]) << c.what << " at " << i;
        }
        // Half wet: half of the reduction shows.
        mb.SetDryWet(0.5);
        mb.ForwardMeterCurves(2, n);
        EXPECT_FLOAT_EQ(mb.GetGainCurve(0)[1], 0.5f * c.expected[1] + 0.5f) << c.what;
    }
}

}  // namespace
}  // namespace lh::test

namespace lh::test {
namespace {

TEST(MultibandPlugin, ADryGainOfItsOwnAddsTheBandInputToTheWetOutput) {
    // A band module of gain 2: out = wet x 2 x in + dry x in, each gliding
    // over the block after a change, then steady.
    struct Case {
        double wet, dry;
        bool pinNoDry, pinFullDry;
        float factor;
    } cases[] = {
        {1.0, 1.0, false, false, 3.0f}, {0.5, 0.25, false, false, 1.25f}, {0.5, 0.0, false, false, 1.0f},
        {0.5, 0.25, true, false, 1.0f}, {0.5, 0.25, false, true, 2.0f},
    };
    const auto left = Noise(5), right = Noise(6);
    for (const Case& c : cases) {
        TestMB mb({.gains = {2}, .features = TestMB::kHasDryWet | TestMB::kHasDryWet2});
        EXPECT_EQ(Narrow(mb.DryWet.GetName(false)), "Wet");
        EXPECT_EQ(Narrow(mb.DryWet2.GetName(false)), "Dry");
        mb.SetDryWet(c.wet);
        mb.SetDry(c.dry);
        mb.SetDryPins(c.pinNoDry, c.pinFullDry);
        mb.Run(left, right);  // the glide to the new mix
        ExpectScaled(mb.Run(left, right), left, right, c.factor, 0, "steady");
    }
}

}  // namespace
}  // namespace lh::test

namespace lh::test {
namespace {

TEST(MultibandPlugin, ExtremeRatesAndBlocksAllocateNothingAndStayNormal) {
    // Six bands at the lowest and highest rates, one-sample and 8192-sample
    // blocks: after a warming block nothing allocates, and every output is
    // finite and either zero or a normal number.
    constexpr int32_t kLongest = 8192;
    const int32_t types[] = {kCrossoverAnalog, kCrossoverAnalogLP, kCrossoverLinearPhase, kCrossoverLevel,
                             kCrossoverSpectrum};
    for (double rate : {22050.0, 384000.0}) {
        for (int32_t type : types) {
            TestMB mb({.gains = {1, 1, 1, 1, 1, 1}, .maxBlock = kLongest});
            mb.SetSampleRate(rate);
            mb.SetCrossoverType(type);
            mb.SetCrossoverSlope(kSlope120);
            mb.SetBandCount(6);
            HostBuffers in(1, 2, kLongest), out(1, 2, kLongest);
            for (int32_t c = 0; c < 2; ++c) {
                const auto noise = Noise(uint32_t(30 + c));
                for (int32_t i = 0; i < kLongest; ++i) {
                    in.Channel(0, c)[size_t(i)] = noise[size_t(i % kBlock)];
                }
            }
            for (int32_t frames : {kLongest, 1}) {
                mb.Run(in, out, frames);  // warms what the first block touches
                AllocationCounter counter;
                for (int32_t k = 0; k < 3; ++k) {
                    mb.Run(in, out, frames);
                }
                EXPECT_EQ(counter.Count(), 0) << "rate " << rate << ", type " << type << ", block " << frames;
                for (int32_t c = 0; c < 2; ++c) {
                    for (int32_t i = 0; i < frames; ++i) {
                        const float v = out.Channel(0, c)[size_t(i)];
                        ASSERT_TRUE(std::isfinite(v) && (v == 0.0f || std::fabs(v) >= 1.17549435e-38f))
                            << "rate " << rate << ", type " << type << ", block " << frames << " at " << i;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace lh::test

namespace lh::test {
namespace {

TEST(MultibandPlugin, AFailedRedesignKeepsTheRequestAndTheRunningCrossover) {
    // The design runs out of memory: the blocks go on with the crossover
    // they have, the request stays, and the next design takes every point
    // asked for so far.
    TestMB failed({.gains = {1, 1, 1}}), direct({.gains = {1, 1, 1}});
    {
        AllocationFailure failure(1);
        failed.SetCrossoverPoint(0, 500.0);
        EXPECT_TRUE(failure.Triggered());
    }
    EXPECT_TRUE(failed.IsCrossoverRedesignPending());
    const auto left = Noise(41), right = Noise(42);
    EXPECT_EQ(failed.Run(left, right), direct.Run(left, right)) << "the running crossover goes on";
    failed.SetCrossoverPoint(1, 3000.0);
    EXPECT_FALSE(failed.IsCrossoverRedesignPending());
    direct.SetCrossoverPoint(0, 500.0);
    direct.SetCrossoverPoint(1, 3000.0);
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(failed.Run(left, right), direct.Run(left, right)) << "block " << k;
    }
}

// A band whose own set-up holds it while the plug-in's bypass stops the
// processing, through the bypass's end and the first block back: left out
// of the clear while held (it passes its input through meanwhile), it is
// emptied by its first block once the set-up lets go, never left to come
// back on what it held before the bypass.
TEST(MultibandPlugin, ABandItsSetUpHeldThroughABypassIsEmptiedByItsFirstBlockAfter) {
    TestMB mb({.gains = {1, 1}});
    mb.SetCrossoverType(kCrossoverParallel);
    mb.SetBandCount(2);
    mb.Globals().smartBypass = 0;
    SideChainBand& band = *mb.bands[1];
    const auto left = Noise(42), right = Noise(43);
    const auto run = [&](int32_t blocks) { mb.Run(left, right, blocks); };
    run(2);
    std::atomic<int> stage{0};
    std::thread setup([&] {
        YPluginSetupLock hold(band);
        stage = 1;
        while (stage != 2) std::this_thread::yield();
    });
    while (stage != 1) std::this_thread::yield();
    mb.SetBypass(1);
    run(3);
    mb.SetBypass(0);
    run(1);
    EXPECT_EQ(band.clears, 0) << "held by its set-up";
    stage = 2;
    setup.join();
    run(1);
    EXPECT_EQ(band.clears, 1);
}

// Host points for a band module's parameter sent while the plug-in's bypass
// stopped its processing (and with it its bands'): the stopped blocks take
// them as they come, for the bands as for the plug-in itself, so a band
// comes back on the value the host set instead of ramping to it a bypass
// late; and the bands' running state is emptied with the plug-in's.
TEST(MultibandPlugin, BandPointsSentWhileABypassStoppedThePlugInAreTakenByThen) {
    TestMB mb({.gains = {1, 1}, .bandParameters = 1});
    mb.SetCrossoverType(kCrossoverParallel);
    mb.SetBandCount(2);
    mb.Globals().smartBypass = 0;
    mb.SetSampleAccurateEvents(true);
    SideChainBand& band = *mb.bands[1];
    band.SetSampleAccurateEvents(true);
    band.record = true;
    // A parameter that ramps piece by piece shows a point still queued.
    band.GetParameter(0).item->ChangeFlags(0, YParameterItem::kModulationBlock, 0);
    const int32_t index = mb.FindParameter("Band 2 - Size"_ys);
    ASSERT_GE(index, 0);
    const auto left = Noise(40), right = Noise(41);
    const auto run = [&](int32_t blocks) { mb.Run(left, right, blocks); };
    run(2);
    mb.SetBypass(1);
    run(2);
    mb.SetParameterFromHost(100, index, 1.0);
    run(1);
    EXPECT_EQ(band.GetParameter(0).item->GetTargetNormalized(), 1.0) << "taken while stopped";
    // Its running state emptied once with the plug-in's, as its own bypass
    // would: it would come back on what it held.
    EXPECT_EQ(band.clears, 1);
    mb.SetBypass(0);
    band.pieces.clear();
    run(1);
    ASSERT_FALSE(band.pieces.empty());
    for (size_t i = 0; i < band.pieces.size(); ++i) {
        EXPECT_EQ(band.pieces[i].value, 1.0) << "piece " << i;
    }
}

}  // namespace
}  // namespace lh::test
