#pragma once
// The product with its built-in default configuration, bound to a host
// adapter and set up for stereo blocks as a host starts it; the "Mode"
// moved as the editor moves it. Shared by the product's tests and its
// benchmark.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "plugin/core/YAudioPluginInterface.h"
#include "plugin/product/CustomPlugin.h"

namespace lh::test {

// The engines in the order of the Mode's banks.
inline constexpr int32_t kModeCount = 9;
inline constexpr const char* kModeEngines[kModeCount] = {"Spring",  "Ambience", "MultiTap",  "Room",    "Plate",
                                                         "Chamber", "Hall",     "Cathedral", "Infinite"};

struct ProductRoad {
    // Offline, as a host renders: every module set up offline, so each
    // block waits for the late networks and designs it asks for and renders
    // repeat whatever the machine's load. The state goes in before the
    // set-up, as the adapters set it: the set-up hands it to the modules.
    ProductRoad(double rate, int32_t frames, bool offline = false)
        : plugin(CreateCustomPlugin(Info())), frames(frames) {
        host.AttachPlugin(plugin, YString::Literal("Lanternhall"));
        host.SetSampleRate(rate);
        host.SetChannelCounts(2, 2);
        host.SetOffline(offline);
        host.ApplyConfiguration(false);
        host.ReserveBlockBuffers(frames);
        const int32_t count =
            std::max(plugin->GetInputBusCount(), plugin->GetOutputBusCount()) * plugin->GetBusStride();
        in.assign(size_t(count), std::vector<float>(size_t(frames)));
        out = in;
        for (int32_t i = 0; i < count; ++i) {
            inputs.push_back(in[size_t(i)].data());
            outputs.push_back(out[size_t(i)].data());
        }
        reverb = dynamic_cast<YAudioPluginModular*>(plugin->GetSlot(0)->module);
    }
    static YPluginCreateInfo Info() {
        YPluginCreateInfo info;
        info.typeName = YString::Literal("Lanternhall");
        info.category = YString::Literal("Reverb");
        return info;
    }
    // Uniform noise of the given peak on every input channel.
    void FillNoise(uint32_t seed, float peak) {
        for (auto& channel : in) {
            for (float& x : channel) {
                seed = seed * 1664525u + 1013904223u;
                x = peak * float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
            }
        }
    }
    // The MultiParameter's own value, applied at once.
    void SelectMode(int32_t bank) {
        YMultiParameter& mode = *plugin->GetMultiParameter(0);
        mode.SetValue(double(bank) / double(kModeCount - 1));
        mode.Apply(false, true);
    }
    void Run() { host.ProcessAudio(inputs.data(), outputs.data(), frames); }
    // The names of the engines whose Bypass is off.
    std::vector<YString> RunningEngines() const {
        std::vector<YString> running;
        for (int32_t s = 0; s < reverb->GetSlotCount(); ++s) {
            const YAudioPluginModular::Processor* slot = reverb->GetSlot(s);
            for (const char* name : kModeEngines) {
                if (slot->fullName == YString::Literal(name) && !slot->module->IsBypassed()) {
                    running.push_back(slot->fullName);
                }
            }
        }
        return running;
    }
    // Whether the product and every module under it process offline.
    bool EveryModuleOffline() const {
        bool offline = plugin->IsOffline() && reverb != nullptr && reverb->IsOffline();
        for (int32_t s = 0; offline && s < reverb->GetSlotCount(); ++s)
            offline = reverb->GetSlot(s)->module->IsOffline();
        return offline;
    }
    // The largest magnitude of the last block's stereo output.
    float Peak() const {
        float peak = 0.0f;
        for (int32_t c = 0; c < 2; ++c) {
            for (float x : out[size_t(c)]) peak = std::max(peak, std::fabs(x));
        }
        return peak;
    }

    YAudioPluginInterface host;
    CustomPlugin* plugin;  // owned by the adapter
    int32_t frames;
    YAudioPluginModular* reverb = nullptr;
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    std::vector<float*> inputs;
    std::vector<float*> outputs;
};

}  // namespace lh::test
