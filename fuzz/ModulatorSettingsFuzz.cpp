// Modulator settings from outside, text or YBX, into a test plug-in: the
// tree as a state (its "LFOs" section and the "MOD" element of a modulated
// parameter), then one block of every modulator and of the parameter's
// modulator. A refusal is a YException and leaves the plug-in working;
// anything else (a crash, a sanitizer report, a NaN reaching a parameter or
// an offset) is a fault.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/errors/YException.h"
#include "dsp/modulation/YModulationMatrix.h"
#include "fuzz/XmlFuzzSupport.h"
#include "tests/plugin/core/TestPlugin.h"

namespace {

class ConstantSource : public YModulationSource {
public:
    ConstantSource(const char* name, double value) : name_(name), value_(value) {}
    double GetValue(const YModulationVoice&, void*, int32_t) override { return value_; }
    YString GetName() const override { return YString::Literal(name_); }

private:
    const char* name_;
    double value_;
};

class FuzzHost : public YModulationHost {
public:
    int32_t GetSourceCount() const override { return 2; }
    YModulationSource* GetSource(int32_t index) const override { return index == 0 ? &env_ : &lfo_; }
    bool IsRunning() const override { return true; }
    double GetAnalogDrift() const override { return 1.0; }
    YModulationVoice* GetVoice(const YProcessingContext*) override { return &voice_; }

private:
    mutable ConstantSource env_{"Env 1", 0.25};
    mutable ConstantSource lfo_{"LFO 1", 0.75};
    YModulationVoice voice_{42};
};

class FuzzPlugin : public lh::test::TestPlugin {
public:
    FuzzPlugin() {
        parameterCount = 4;
        Options().modulatorCount = 4;
        Initialize();
        SetProcessingRate(48000.0);
        auto* item = static_cast<YValueParameterItem*>(GetParameter(0).item);
        matrix = new YModulationMatrix(&host, item);
        item->SetModulator(matrix);
        item->SetModulated(true);
    }

    FuzzHost host;
    YModulationMatrix* matrix = nullptr;  // owned by the parameter
};

FuzzPlugin& Plugin() {
    static FuzzPlugin* plugin = new FuzzPlugin();
    return *plugin;
}

void Check(double x) {
    if (!std::isfinite(x)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YXmlNode tree;
    if (!LoadFuzzTree(data, size, tree)) {
        return 0;
    }
    FuzzPlugin& plugin = Plugin();
    try {
        YStoreContext load{YStoreContext::kHashKeys, &tree};
        plugin.Store(load);
    } catch (const YException&) {
    }
    // The modulated parameter's element on its own, as a preset would give it.
    try {
        YStoreContext load{0, &tree};
        plugin.matrix->StoreSettings(load);
    } catch (const YException&) {
    }
    YLFOBlockContext context;
    context.sampleRate = 48000.0;
    context.playing = true;
    context.songPosition = 3.5;
    context.hasAudioInput = true;
    context.maxBlock = 512;
    context.mainChannels = 2;
    // Stereo audio for the listening modes: a tone with a loud burst.
    static float left[512];
    static float right[512];
    for (int32_t i = 0; i < 512; ++i) {
        left[i] = (i & 64) != 0 ? 0.9f : 0.01f;
        right[i] = float(std::sin(0.05 * i));
    }
    const float* inputs[2] = {left, right};
    for (int32_t m = 0; m < plugin.GetModulatorCount(); ++m) {
        YLFO* modulator = plugin.GetModulator(m);
        modulator->ProcessBlock(context, inputs, 512, 2);
        Check(modulator->GetLastValue());
        Check(modulator->GetFollowerOutput());
    }
    YModulationVoice voice{7};
    double offsets[512];
    plugin.matrix->SumBlock(voice, 0, 512, offsets);
    for (double offset : offsets) Check(offset);
    Check(plugin.matrix->ApplyModulation(0.5, voice, 0));
    for (int32_t i = 0; i < plugin.GetParameterCount(); ++i) {
        Check(plugin.GetParameter(i).item->GetNormalized());
    }
    auto* modulated = static_cast<YTypedParameterItem*>(plugin.GetParameter(0).item);
    Check(modulated->GetModulatedValue(nullptr, 0));
    float block[512];
    modulated->RenderBlock(nullptr, 512, block);
    for (float x : block) Check(x);
    return 0;
}
