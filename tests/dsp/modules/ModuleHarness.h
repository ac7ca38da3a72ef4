#pragma once
// A companion module bound to a host interface as a host binds it: the
// interface owns the module, sets it up at a rate and channel count and
// drives blocks through the plug-in core's block road. Buffers are laid out
// bus by bus at the module's bus stride, inputs apart from outputs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "plugin/core/YAudioPluginInterface.h"

namespace lh::test {

template <class Module>
struct ModuleHarness {
    YAudioPluginInterface host;
    Module* module;
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inputs, outputs;

    explicit ModuleHarness(Module* made, int32_t maxFrames = 1024, int32_t channels = 2, double rate = 48000.0)
        : module(made) {
        // The pointer layout below needs the module's buses as they will be.
        host.AttachPlugin(module, YString::Literal("Module"));
        host.SetSampleRate(rate);
        SetUp(channels, maxFrames);
    }
    // A set-up at `channels` in and out (in the module's channel mode), its
    // buffers laid out anew at the bus stride it gives, all zero.
    void SetUp(int32_t channels, int32_t maxFrames) {
        host.SetChannelCounts(channels, channels);
        host.ApplyConfiguration(false);
        host.ReserveBlockBuffers(maxFrames);
        const int32_t stride = std::max(module->GetBusStride(), 1);
        const int32_t pointers = std::max(module->GetInputBusCount(), module->GetOutputBusCount()) * stride;
        in.assign(size_t(pointers), std::vector<float>(size_t(maxFrames)));
        out = in;
        inputs.clear();
        outputs.clear();
        for (int32_t i = 0; i < pointers; ++i) {
            inputs.push_back(in[size_t(i)].data());
            outputs.push_back(out[size_t(i)].data());
        }
    }
    int32_t Stride() const { return std::max(module->GetBusStride(), 1); }
    // Input channel c of bus b.
    std::vector<float>& In(int32_t bus, int32_t c) { return in[size_t(bus * Stride() + c)]; }
    void Process(int32_t frames) { host.ProcessAudio(inputs.data(), outputs.data(), frames); }
    // The module's own block processing on these buffers as they are laid
    // out, past the host's channel mapping (which completes buses the host
    // does not have from the main ones).
    void Direct(int32_t frames) { module->ProcessBasicPlugin(inputs.data(), outputs.data(), frames); }
    // The module road on these buffers, a block as a host runs it.
    int32_t Road(int32_t frames) { return module->RunModuleRoad(nullptr, inputs.data(), outputs.data(), frames); }
    // Fills channel c of bus b with a seeded pseudo-random signal in +-amplitude.
    void Noise(int32_t bus, int32_t c, uint32_t seed, float amplitude = 0.5f) {
        for (float& x : In(bus, c)) {
            seed = seed * 1664525u + 1013904223u;
            x = amplitude * (float(seed >> 8) / float(1u << 23) - 1.0f);
        }
    }
};

// Every sample finite and not denormal.
inline bool AllNormal(const std::vector<float>& v, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        const float x = v[size_t(i)];
        if (!std::isfinite(x) || (x != 0.0f && std::fabs(x) < 1.17549435e-38f)) {
            return false;
        }
    }
    return true;
}

}  // namespace lh::test
