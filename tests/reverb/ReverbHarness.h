#pragma once
// The reverb module set up as the plug-in core would (rate, channels, the
// block size), with helpers that feed it blocks and read its items.
#include <vector>

#include "reverb/YReverbModule.h"

namespace lh::test {

inline YPluginCreateInfo ReverbCreateInfo() {
    YPluginCreateInfo info;
    info.typeName = YString::Literal("Reverb");
    info.category = YString::Literal("Reverb");
    return info;
}

class ReverbHarness : public YReverbModule {
public:
    ReverbHarness() : YReverbModule(ReverbCreateInfo()) {
        SetGUIQueue(nullptr);
        Initialize();
    }
    ~ReverbHarness() override { Shutdown(); }

    void Configure(double rate, int32_t channels, int32_t maxBlock = 8192, bool offline = true) {
        sampleRate_ = rate;
        channelCount_ = channels;
        channels_ = channels;
        activeChannels_ = channels;
        busStride_ = channels < 3 ? 2 : channels;
        hostMaxBlockSize_ = maxBlock;
        internalMaxBlockSize_ = maxBlock;
        SetOffline(offline);
        YPluginSetupLock lock(*this, false);
        UpdateOversamplingFactor();
        processingRate_ = rate;
        SetupOversampler(true);
        Setup_Locked();
    }

    // One block straight into the module's processing (the sub-block road
    // of the plug-in core is tested on its own).
    void Run(std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, int32_t offset,
             int32_t frames) {
        std::vector<float*> inputs, outputs;
        for (auto& channel : in) inputs.push_back(channel.data() + offset);
        for (auto& channel : out) outputs.push_back(channel.data() + offset);
        YPluginBlockLock hold(*this);
        ProcessAudio(inputs.data(), outputs.data(), frames);
    }
    // An impulse through the module: channels x length samples of output.
    std::vector<std::vector<float>> Impulse(int32_t channels, int32_t length, int32_t block) {
        std::vector<std::vector<float>> in(channels, std::vector<float>(length));
        std::vector<std::vector<float>> out(channels, std::vector<float>(length));
        for (auto& channel : in) channel[0] = 1.0f;
        for (int32_t at = 0; at < length; at += block) {
            Run(in, out, at, std::min(block, length - at));
        }
        return out;
    }
    // Marks the module changed as a parameter change would.
    void MarkChanged() { sharingFlags_.fetch_or(kShareParametersChanged); }
};

}  // namespace lh::test
