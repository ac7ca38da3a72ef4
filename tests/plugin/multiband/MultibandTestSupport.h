#pragma once
// A multiband plug-in over test band modules (gain and latency) and an
// optional master, set up for stereo at 48 kHz, and a noise source.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/core/YAudioPluginInterface.h"
#include "plugin/multiband/YAudioPluginMB.h"
#include "tests/plugin/core/RoadPlugin.h"

namespace lh::test {

inline constexpr int32_t kBlock = 256;

// A band module that takes blocks of at most blockLimit samples.
class LimitedRoadPlugin : public RoadPlugin {
public:
    void UpdateMaxBlockSize() override {
        RoadPlugin::UpdateMaxBlockSize();
        if (blockLimit > 0) {
            internalMaxBlockSize_ = std::min(internalMaxBlockSize_, blockLimit);
        }
    }
    int32_t blockLimit = 0;
};

// A band module that may have a side-chain input: it keeps the first
// channel of the last block's main and side-chain buses, and reports a gain curve of
// curveGain (1: none) when it meters.
class SideChainBand : public LimitedRoadPlugin {
public:
    SideChainBand() {
        // The blocks record without allocating.
        mainSeen.reserve(kBlock);
        sideChainSeen.reserve(kBlock);
        curve.reserve(kBlock);
        rampStarts.reserve(kBlock);
    }
    // A second input bus, read (used) or only offered.
    void OfferSideChain(bool used) {
        inputBusCount_ = 2;
        inputBusesUsed_ = used ? 2 : 1;
    }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        const int32_t stride = GetBusStride();
        const float* main = inputs != nullptr ? inputs[0] : nullptr;
        const float* side = inputs != nullptr && GetInputBusCount() >= 2 ? inputs[stride] : nullptr;
        mainSeen.assign(main, main != nullptr ? main + frames : nullptr);
        sideChainSeen.assign(side, side != nullptr ? side + frames : nullptr);
        if (record && GetParameterCount() > 0 && rampStarts.size() < rampStarts.capacity()) {
            // Parameter 0 ramps over each block from where the last ended,
            // as modules' items do.
            auto& item = static_cast<YTypedParameterItem&>(*GetParameter(0).item);
            rampStarts.push_back(item.GetPrevious());
            item.StartRampAtTarget();
        }
        LimitedRoadPlugin::ProcessBasicPlugin(inputs, outputs, frames);
        if (curveGain != 1.0f) {
            curve.assign(size_t(frames), curveGain);
            const float* curves[2] = {curve.data(), curve.data()};
            YAudioPluginMB::ReportGainCurves(*this, curves, frames, 2);
        }
    }
    // Times its running state was emptied (for a bypass).
    void ClearAudioState() override { ++clears; }
    std::vector<float> mainSeen, sideChainSeen;
    float curveGain = 1.0f;
    std::vector<float> curve;
    // Where parameter 0's ramp started in each recorded block.
    std::vector<double> rampStarts;
    int32_t clears = 0;
};

// A band module: gain times the input, delayed by latency samples.
inline std::unique_ptr<SideChainBand> MakeModule(float gain, int32_t latency) {
    auto module = std::make_unique<SideChainBand>();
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
        uint8_t features = kHasDryWet;
        int32_t maxBlock = kBlock;              // the host's longest block
        int32_t bandParameters = 0;             // parameters of each band module, listed as "Band N - ..."
        std::vector<int32_t> blockLimits = {};  // the longest block each band module takes (0: any)
        // Band module 0 offers a side-chain input (the plug-in takes it
        // over); the others offer one too, all unused until a test says.
        bool sideChain = false;
        bool masterSideChain = false;  // the master reads a side-chain
        int32_t modulators = 0;        // the plug-in's own
        int32_t multiParameters = 0;   // the plug-in's own
    };
    explicit TestMB(const Config& config) : YAudioPluginMB(MakeCreateInfo()) {
        features_ = config.features;
        options_.Set(6, 2, config.bandParameters > 0);
        features2_ = config.features2;
        options_.modulatorCount = config.modulators;
        options_.multiParameterCount = config.multiParameters;
        for (size_t b = 0; b < config.gains.size(); ++b) {
            auto band = MakeModule(config.gains[b], b < config.latencies.size() ? config.latencies[b] : 0);
            band->parameterCount = config.bandParameters;
            band->blockLimit = b < config.blockLimits.size() ? config.blockLimits[b] : 0;
            if (config.sideChain) {
                band->OfferSideChain(false);
            }
            bands.push_back(band.get());
            AddBandModule(std::move(band));
        }
        if (config.masterGain != 0) {
            auto master = MakeModule(config.masterGain, config.masterLatency);
            if (config.masterSideChain) {
                master->OfferSideChain(true);
            }
            masterModule = master.get();
            SetMasterModule(std::move(master));
        }
        Initialize();
        SetSampleRate(48000);
        SetChannelCount(2);
        SetHostMaxBlockSize(config.maxBlock);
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

    // That many blocks of the same input.
    void Run(const std::vector<float>& left, const std::vector<float>& right, int32_t blocks) {
        for (int32_t i = 0; i < blocks; ++i) {
            Run(left, right);
        }
    }

    void Run(HostBuffers& in, HostBuffers& out, int32_t frames = kBlock) {
        YPlaybackInfo transport;
        YAudioPluginInterface::ProcessBlock(this, in.Pointers(), out.Pointers(), frames, transport);
    }

    std::vector<SideChainBand*> bands;  // owned by the base
    SideChainBand* masterModule = nullptr;
};

// A text of plain ASCII as a standard string, for comparisons.
inline std::string Narrow(const YString& s) {
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.CharAt(i));
    return out;
}

inline std::vector<float> Noise(uint32_t seed) {
    std::vector<float> x(kBlock);
    for (auto& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
    }
    return x;
}

}  // namespace lh::test
