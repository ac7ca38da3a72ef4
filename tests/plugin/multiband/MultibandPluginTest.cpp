// The multiband base with test band modules (gain and latency): what the
// bands sum to, mute and bypass, the alignment of bands of different
// latency and the latency reported for it, the master's switch, and the
// band masks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "plugin/core/YAudioPluginInterface.h"
#include "plugin/multiband/YAudioPluginMB.h"
#include "tests/support/AllocationCounter.h"
#include "tests/plugin/core/RoadPlugin.h"

namespace lh::test {
namespace {

constexpr int32_t kBlock = 256;

// A band module: gain times the input, delayed by latency samples.
std::unique_ptr<RoadPlugin> MakeModule(float gain, int32_t latency) {
    auto module = std::make_unique<RoadPlugin>();
    module->gain = gain;
    module->latency = latency;
    module->delaySamples = latency;
    module->record = false;
    return module;
}

class TestMB : public YAudioPluginMB {
public:
    struct Config {
        std::vector<float> gains;  // one band module each
        std::vector<int32_t> latencies = {};
        float masterGain = 0;  // 0: no master
        int32_t masterLatency = 0;
        uint8_t features2 = kSwitchableMaster | kCompensateBandLatency;
    };
    explicit TestMB(const Config& config) : YAudioPluginMB(MakeCreateInfo()) {
        features2_ = config.features2;
        for (size_t b = 0; b < config.gains.size(); ++b) {
            auto band = MakeModule(config.gains[b], b < config.latencies.size() ? config.latencies[b] : 0);
            bands.push_back(band.get());
            AddBandModule(std::move(band));
        }
        if (config.masterGain != 0) {
            auto master = MakeModule(config.masterGain, config.masterLatency);
            masterModule = master.get();
            SetMasterModule(std::move(master));
        }
        Initialize();
        SetSampleRate(48000);
        SetChannelCount(2);
        SetHostMaxBlockSize(kBlock);
        Reinitialize();
    }
    ~TestMB() override { ClearParameters(); }
    void AfterStateLoad() override {}
    void ApplyPendingEditorSize() override {}

    // One block through the entry a parent or host adapter uses.
    std::vector<float> Run(const std::vector<float>& left, const std::vector<float>& right) {
        HostBuffers in(1, 2, kBlock), out(1, 2, kBlock);
        in.Channel(0, 0) = left;
        in.Channel(0, 1) = right;
        Run(in, out);
        std::vector<float> both = out.Channel(0, 0);
        both.insert(both.end(), out.Channel(0, 1).begin(), out.Channel(0, 1).end());
        return both;
    }

    void Run(HostBuffers& in, HostBuffers& out) {
        YPlaybackInfo transport;
        YAudioPluginInterface::ProcessBlock(this, in.Pointers(), out.Pointers(), kBlock, transport);
    }

    std::vector<RoadPlugin*> bands;  // owned by the base
    RoadPlugin* masterModule = nullptr;
};

std::vector<float> Noise(uint32_t seed) {
    std::vector<float> x(kBlock);
    for (auto& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
    }
    return x;
}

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

TEST(MultibandPlugin, BandsOfDifferentLatencyLineUpAndTheReportFollowsBypass) {
    // Two bands, 3 and 17 samples late: the sum is twice the input 17
    // samples late, and so is the report; bypassing the slow band leaves
    // the fast one's 3 samples, with the bypassed band lined up too.
    const auto left = Noise(5), right = Noise(6);
    TestMB mb({.gains = {1, 1}, .latencies = {3, 17}});
    mb.SetCrossoverType(kCrossoverParallel);
    mb.SetBandCount(2);
    EXPECT_EQ(mb.GetLatency(), 17);
    EXPECT_EQ(mb.GetTotalLatency(), 17);
    ExpectScaled(mb.Run(left, right), left, right, 2.0f, 17, "both bands");

    TestMB other({.gains = {1, 1}, .latencies = {3, 17}});
    other.SetCrossoverType(kCrossoverParallel);
    other.SetBandCount(2);
    other.SetBandBypass(1, true);
    EXPECT_EQ(other.GetLatency(), 3);
    EXPECT_EQ(other.GetTotalLatency(), 3);
    ExpectScaled(other.Run(left, right), left, right, 2.0f, 3, "slow band bypassed");
    other.SetBandBypass(1, false);
    EXPECT_EQ(other.GetTotalLatency(), 17);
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
    const int32_t types[] = {kCrossoverAnalog, kCrossoverAnalogLP, kCrossoverLinearPhase,
                             kCrossoverHybrid, kCrossoverParallel, kCrossoverSerial};
    for (int32_t type : types) {
        for (int32_t bands : {1, 6}) {
            TestMB mb({.gains = {1, 2, 1, 2, 1, 2}, .latencies = {0, 3, 0, 5, 0, 7}, .masterGain = 1});
            mb.SetCrossoverType(type);
            mb.SetBandCount(bands);
            mb.SetDryWet(0.7);
            HostBuffers in(1, 2, kBlock), out(1, 2, kBlock);
            in.Channel(0, 0) = Noise(11);
            in.Channel(0, 1) = Noise(12);
            mb.Run(in, out);  // warms what the first block touches
            AllocationCounter counter;
            for (int32_t k = 0; k < 4; ++k) {
                mb.Run(in, out);
            }
            EXPECT_EQ(counter.Count(), 0) << "type " << type << ", " << bands << " bands";
            for (int32_t c = 0; c < 2; ++c) {
                for (float v : out.Channel(0, c)) {
                    ASSERT_TRUE(std::isfinite(v)) << "type " << type;
                }
            }
        }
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

}  // namespace
}  // namespace lh::test
