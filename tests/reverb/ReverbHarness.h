#pragma once
// The reverb module set up as the plug-in core would (rate, channels, the
// block size), with helpers that feed it blocks and read its items.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "reverb/YReverbModule.h"

namespace lh::test {

inline YPluginCreateInfo ReverbCreateInfo() {
    YPluginCreateInfo info;
    info.typeName = YString::Literal("Reverb");
    info.category = YString::Literal("Reverb");
    return info;
}

// A text as plain characters, for comparisons with literals.
inline std::string TextOf(const YString& s) {
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.CharAt(i));
    return out;
}

// The id an item is stored under.
inline std::string IdOf(const YParameterItem& item) {
    YString id;
    id.AssignTiny(item.GetId());
    return TextOf(id);
}

// channels x length of white noise within +-amplitude from a fixed seed.
inline std::vector<std::vector<float>> NoiseBuffers(int32_t channels, int32_t length, uint32_t seed, float amplitude) {
    std::vector<std::vector<float>> x(channels, std::vector<float>(length));
    for (auto& channel : x) {
        for (float& v : channel) {
            seed = seed * 1664525u + 1013904223u;
            v = amplitude * (float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23));
        }
    }
    return x;
}

// An item set as an editor would, its target following at once (no ramp).
inline void SetItem(YParameterItem& item, double normalized) {
    item.SetNormalizedQuiet(normalized);
    if (auto* typed = dynamic_cast<YTypedParameterItem*>(&item)) typed->SyncTarget();
}

// The sharpest bend of two channels' outputs, block by block: the worst
// second difference, which a step or a click makes large.
struct BendMeter {
    std::array<double, 2> last[2] = {};
    double worst = 0.0;
    // counted: the block's bends count towards worst.
    void Take(const std::vector<std::vector<float>>& out, bool counted) {
        for (size_t c = 0; c < 2 && c < out.size(); ++c)
            for (float v : out[c]) {
                std::array<double, 2>& h = last[c];
                if (counted) worst = std::max(worst, std::fabs(double(v) - 2.0 * h[0] + h[1]));
                h[1] = h[0];
                h[0] = v;
            }
    }
};

class ReverbHarness : public YReverbModule {
public:
    static constexpr size_t kMaxChannels = 8;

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
        // More than a pair: every channel is processed, as in surround.
        if (channels > 2) SetChannelModeSetting(kModeSurround);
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
        // Fixed arrays: the tests count this thread's allocations.
        float* inputs[kMaxChannels];
        float* outputs[kMaxChannels];
        for (size_t c = 0; c < in.size() && c < kMaxChannels; ++c) inputs[c] = in[c].data() + offset;
        for (size_t c = 0; c < out.size() && c < kMaxChannels; ++c) outputs[c] = out[c].data() + offset;
        YPluginBlockLock hold(*this);
        ProcessAudio(inputs, outputs, frames);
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
