#pragma once
// Dragonfly Hall Reverb (Debian's dragonfly-reverb-vst), the reference of
// the reverb benchmarks, loaded by the plug-in test host's own VST2 loader
// into the benchmark's process: stereo, 48 kHz, one block size. The caller
// fills `in` and reads `out`.
#include <memory>
#include <string>
#include <vector>

#include "tools/plugin-host/HostedPlugin.h"

struct DragonflyHall {
    static constexpr const char* kPath = "/usr/lib/lxvst/DragonflyHallReverb-vst.so";
    static constexpr int kChannels = 2;

    // Loads and instantiates it; false when it is missing or not stereo.
    bool Load(int blockSize) {
        std::string error;
        if (!loader->Load(kPath, error) || (plugin = loader->Instantiate()) == nullptr ||
            plugin->InputCount() != kChannels || plugin->OutputCount() != kChannels) {
            return false;
        }
        block = blockSize;
        in.assign(kChannels, std::vector<float>(size_t(blockSize)));
        out.assign(kChannels, std::vector<float>(size_t(blockSize)));
        for (int c = 0; c < kChannels; ++c) {
            inputs[c] = in[size_t(c)].data();
            outputs[c] = out[size_t(c)].data();
        }
        midiBack.reserve(64);
        return true;
    }
    // Sets a parameter by its name (normalised value) before Start.
    bool Set(const char* name, float value) {
        for (int32_t i = 0; i < plugin->ParameterCount(); ++i) {
            if (plugin->ParameterName(i) == name) {
                plugin->SetParameter(i, value);
                return true;
            }
        }
        return false;
    }
    void Start(double rate) {
        plugin->Start(rate, block);
        started = true;
    }
    void Run() {
        midiBack.clear();
        plugin->Process(inputs, outputs, block, midiNone, midiBack);
    }
    ~DragonflyHall() {
        if (plugin != nullptr) {
            if (started) plugin->Stop();
            plugin.reset();
            loader->Unload();
        }
    }

    std::unique_ptr<lh::pluginhost::PluginLoader> loader = lh::pluginhost::MakeVst2Loader();
    std::unique_ptr<lh::pluginhost::HostedPlugin> plugin;
    int block = 0;
    bool started = false;
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    float* inputs[kChannels] = {};
    float* outputs[kChannels] = {};
    std::vector<lh::pluginhost::MidiMessage> midiNone;
    std::vector<lh::pluginhost::MidiMessage> midiBack;
};
