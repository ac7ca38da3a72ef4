// The side-chain of a multiband plug-in: who makes it read, what the band
// modules receive on it with and without a reader, band module 0's
// side-chain and metering taken over by the plug-in, and the gain curves
// the band modules report during a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/plugin/multiband/MultibandTestSupport.h"

namespace lh::test {
namespace {

// One block of noise on the main bus and other noise on the side-chain.
struct SideChainBlock {
    SideChainBlock() : in(2, 2, kBlock), out(1, 2, kBlock) {
        in.Channel(0, 0) = in.Channel(0, 1) = Noise(11);
        in.Channel(1, 0) = in.Channel(1, 1) = Noise(12);
    }
    HostBuffers in, out;
};

TEST(MultibandSideChain, BandModuleZeroGivesThePluginItsSideChainInput) {
    EXPECT_EQ(TestMB({.gains = {1, 1}}).GetInputBusCount(), 1);
    TestMB mb({.gains = {1, 1}, .sideChain = true});
    EXPECT_EQ(mb.GetInputBusCount(), 2);
    EXPECT_EQ(mb.bands[0]->GetInputBusCount(), 2) << "the band module keeps its side-chain input";
}

// A bare multiband module over its band modules: a multiband module that
// meters or not, or a test band module.
class NestedMB : public YAudioPluginMB {
public:
    NestedMB(bool metering, int32_t nestingDepth) : YAudioPluginMB(MakeCreateInfo()) {
        SetGainCurveMetering(metering);
        if (nestingDepth > 0) {
            AddBandModule(std::make_unique<NestedMB>(metering, nestingDepth - 1));
        } else {
            AddBandModule(MakeModule(1, 0));
        }
    }
    ~NestedMB() override { ClearParameters(); }
    void AfterStateLoad() override {}
    void ApplyPendingEditorSize() override {}
};

// The outer module asks for no metering of its own.
struct OuterMB : NestedMB {
    explicit OuterMB(bool innerMetering) : NestedMB(innerMetering, 1) {
        SetGainCurveMetering(false);
        Initialize();
    }
};

TEST(MultibandSideChain, AMeteringFirstBandModuleMakesThePluginMeter) {
    for (bool metering : {false, true}) {
        OuterMB outer(metering);
        EXPECT_EQ(outer.HasGainCurveMetering(), metering);
    }
}

TEST(MultibandSideChain, ItIsReadWhenAnActiveModuleUsesIt) {
    struct Case {
        const char* what;
        bool sideChain, masterSideChain, masterOff;
        int32_t userBand;   // the band module that reads its side-chain (-1: none)
        int32_t modulator;  // 0: none, 1: enabled on the side-chain, 2: enabled on the input
        bool expected;
    } cases[] = {
        {"no reader", true, false, false, -1, 0, false},
        {"an active band reads it", true, false, false, 1, 0, true},
        {"a band beyond the band count reads it", true, false, false, 2, 0, false},
        {"the master reads it", true, true, false, -1, 0, true},
        {"the master reads it, switched off", true, true, true, -1, 0, false},
        {"a reader, but no side-chain input", false, true, false, -1, 0, false},
        {"a modulator listens to it", true, false, false, -1, 1, true},
        {"a modulator listens to the input", true, false, false, -1, 2, false},
    };
    for (const Case& c : cases) {
        TestMB mb({.gains = {1, 1, 1},
                   .masterGain = 1,
                   .sideChain = c.sideChain,
                   .masterSideChain = c.masterSideChain,
                   .modulators = c.modulator != 0 ? 1 : 0});
        mb.SetBandCount(2);
        mb.SetMasterEnabled(!c.masterOff);
        if (c.userBand >= 0) {
            mb.bands[size_t(c.userBand)]->OfferSideChain(true);
        }
        if (c.modulator != 0) {
            mb.GetModulator(0)->SetModulatorEnabled(true);
            mb.GetModulator(0)->SetSideChain(c.modulator == 1);
        }
        SideChainBlock block;
        mb.Run(block.in, block.out);
        EXPECT_EQ(mb.IsSideChainUsed(), c.expected) << c.what;
    }
}

// Blocks of the same noise until the linear-phase crossover's delay
// (3072 samples at 48 kHz) has passed: the last shows a band in full.
constexpr int32_t kBlocksPastLatency = 3072 / kBlock + 2;

// Band 1's side-chain as the band module receives it, for a crossover
// type, a reader or none, and the side-chain filter switch.
std::vector<float> SideChainOfBandOne(int32_t type, bool read, bool filter, std::vector<float>* main = nullptr) {
    TestMB mb({.gains = {1, 1}, .sideChain = true});
    mb.SetCrossoverType(type);
    mb.SetBandCount(2);
    mb.SetFilterSideChain(filter);
    mb.bands[1]->OfferSideChain(read);
    SideChainBlock block;
    for (int32_t k = 0; k < kBlocksPastLatency; ++k) {
        mb.Run(block.in, block.out);
    }
    if (main != nullptr) {
        *main = mb.bands[1]->mainSeen;
    }
    return mb.bands[1]->sideChainSeen;
}

// Band 1 of the side-chain noise split on its own, as a main bus.
std::vector<float> SplitOfSideChain(int32_t type) {
    TestMB mb({.gains = {1, 1}});
    mb.SetCrossoverType(type);
    mb.SetBandCount(2);
    HostBuffers in(1, 2, kBlock), out(1, 2, kBlock);
    in.Channel(0, 0) = in.Channel(0, 1) = Noise(12);
    for (int32_t k = 0; k < kBlocksPastLatency; ++k) {
        mb.Run(in, out);
    }
    return mb.bands[1]->mainSeen;
}

void ExpectNear(const std::vector<float>& got, const std::vector<float>& expected, const char* what) {
    ASSERT_EQ(got.size(), expected.size()) << what;
    float peak = 0.0f;
    for (float x : expected) {
        peak = std::max(peak, std::fabs(x));
    }
    ASSERT_GT(peak, 0.01f) << what << ": the band has not arrived yet";
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_NEAR(got[i], expected[i], 1e-6) << what << " at " << i;
    }
}

TEST(MultibandSideChain, UnreadSideChainBandsCopyTheMainBandsOfFilterCrossovers) {
    for (int32_t type : {kCrossoverAnalog, kCrossoverAnalogLP, kCrossoverLinearPhase, kCrossoverHybrid}) {
        SCOPED_TRACE(type);
        for (bool filter : {true, false}) {
            std::vector<float> main;
            const std::vector<float> side = SideChainOfBandOne(type, false, filter, &main);
            ExpectNear(side, main, "unread: the main bus's band");
        }
        ExpectNear(SideChainOfBandOne(type, true, true), SplitOfSideChain(type), "read and filtered: its own band");
        ExpectNear(SideChainOfBandOne(type, true, false), Noise(12), "read, unfiltered: the whole side-chain");
    }
}

TEST(MultibandSideChain, OtherCrossoversSplitTheSideChainWhetherReadOrNot) {
    // Parallel passes every bus whole, so the side-chain stays itself.
    std::vector<float> main;
    ExpectNear(SideChainOfBandOne(kCrossoverParallel, false, true, &main), Noise(12), "parallel");
}

TEST(MultibandSideChain, BandModulesGainCurvesReachThePluginDuringABlock) {
    TestMB mb({.gains = {1, 1}});
    mb.SetGainCurveMetering(true);
    mb.SetCrossoverType(kCrossoverParallel);
    mb.SetBandCount(2);
    mb.Reinitialize();  // lays the curve buffers out
    mb.bands[0]->curveGain = 0.5f;
    mb.bands[1]->curveGain = 0.25f;
    SideChainBlock block;
    HostBuffers in(1, 2, kBlock);
    in.Channel(0, 0) = in.Channel(0, 1) = Noise(11);
    mb.Run(in, block.out);
    EXPECT_FLOAT_EQ(mb.GetGainCurve(0)[kBlock - 1], 0.25f) << "the deepest band";
    // Band 0 bypassed reports nothing, band 1 no longer reduces: no
    // reduction shows, not the previous block's.
    mb.SetBandBypass(0, true);
    mb.bands[1]->curveGain = 1.0f;
    mb.Run(in, block.out);
    EXPECT_FLOAT_EQ(mb.GetGainCurve(0)[0], 1.0f);
    EXPECT_FLOAT_EQ(mb.GetGainCurve(1)[kBlock - 1], 1.0f);
}

}  // namespace
}  // namespace lh::test
