#pragma once
// The reverb module set up as the plug-in core would (rate, channels, the
// block size), with helpers that feed it blocks and read its items.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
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

// Block `block` of `frames` of a 220 Hz sine at 0.25 on every channel, at
// 48 kHz: a low, steady signal on which a step shows.
inline void FillLowSine(std::vector<std::vector<float>>& x, int32_t block, int32_t frames) {
    for (std::vector<float>& channel : x)
        for (int32_t i = 0; i < frames; ++i)
            channel[size_t(i)] = float(
                0.25 * std::sin(2.0 * 3.14159265358979323846 * 220.0 * double(int64_t(block) * frames + i) / 48000.0));
}

// Whether a switch stands on at block `block` of run `run` of a switch
// test: run 0 switches at block `moment` (off there when on before, or on
// there when offBefore > 0: off since offBefore blocks before it, from the
// set-up on when larger) and back `back` blocks later (0: never); run 1
// stands on, run 2 off.
inline bool SwitchedOn(int32_t run, int32_t block, int32_t moment, int32_t offBefore, int32_t back) {
    if (run > 0) return run == 1;
    bool state = block < moment - offBefore || (offBefore > 0 && block >= moment);
    if (offBefore == 0 && block >= moment) state = false;
    if (back > 0 && block >= moment + back) state = !state;
    return state;
}

// The largest second difference of each channel's samples (up to two
// channels) over the blocks it is told count: the size of a step.
struct StepMeter {
    std::array<double, 2> last[2] = {};
    double worst = 0.0;
    void Take(const std::vector<std::vector<float>>& out, bool counts) {
        for (size_t c = 0; c < out.size() && c < 2; ++c)
            for (float v : out[c]) {
                std::array<double, 2>& h = last[c];
                if (counts) worst = std::max(worst, std::fabs(double(v) - 2.0 * h[0] + h[1]));
                h[1] = h[0];
                h[0] = v;
            }
    }
};

// An item set as an editor would, its target following at once (no ramp).
inline void SetItem(YParameterItem& item, double normalized) {
    item.SetNormalizedQuiet(normalized);
    if (auto* typed = dynamic_cast<YTypedParameterItem*>(&item)) typed->SyncTarget();
}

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

// A switch test at block `moment`: the largest steps from there on of 100
// blocks of 32 frames of the low sine through a fresh module (48 kHz,
// stereo) with the switch moved as SwitchedOn's run 0 ([0]), standing on
// ([1]) and standing off ([2]). setUp(module) prepares the module and
// returns what sets the switch, a callable taking on. Offline unless told
// otherwise.
template <class SetUp>
std::array<double, 3> SwitchSteps(int32_t moment, int32_t offBefore, int32_t back, SetUp setUp, bool offline = true) {
    constexpr int32_t kFrames = 32, kBlocks = 100;
    std::array<double, 3> steps{};
    for (int32_t run = 0; run < 3; ++run) {
        auto moduleHolder = std::make_unique<ReverbHarness>();
        ReverbHarness& module = *moduleHolder;
        module.Configure(48000.0, 2, 8192, offline);
        const auto setSwitch = setUp(module);
        setSwitch(SwitchedOn(run, 0, moment, offBefore, back));
        module.MarkChanged();
        std::vector<std::vector<float>> in(2, std::vector<float>(kFrames)), out(2, std::vector<float>(kFrames));
        StepMeter meter;
        for (int32_t block = 0; block < kBlocks; ++block) {
            setSwitch(SwitchedOn(run, block, moment, offBefore, back));
            FillLowSine(in, block, kFrames);
            module.Run(in, out, 0, kFrames);
            meter.Take(out, block >= moment);
        }
        steps[size_t(run)] = meter.worst;
    }
    return steps;
}

}  // namespace lh::test
