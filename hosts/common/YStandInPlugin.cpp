#include "hosts/common/YStandInPlugin.h"

#include <cmath>

#include "hosts/common/YPluginCreation.h"

namespace {

YPluginCreateInfo MakeInfo(const YPluginCreationContext& context) {
    YPluginCreateInfo info;
    info.module = context.module;
    info.typeName = context.name;
    info.category = context.category;
    return info;
}

}  // namespace

YStandInPlugin::YStandInPlugin(const YPluginCreationContext& context)
    : YAudioPlugin(MakeInfo(context)),
      gain_(YRange{0.0, -24.0, 24.0}),
      mix_(YRange{1.0, 0.0, 1.0}),
      longName_(YRange{0.5, 0.0, 1.0}) {
    SetNameAndCategory(context.name, context.category);
    options_.minChannels = kChannels;
    options_.maxChannels = kChannels;
    // What arrives is sent back out, so MIDI flows both ways.
    SetMIDIThru(true);
}

YStandInPlugin::~YStandInPlugin() { ClearParameters(); }

void YStandInPlugin::CreateParameters() {
    YAudioPlugin::CreateParameters();
    struct Entry {
        YDoubleParameterItem* item;
        const char* name;
        const char* key;
    };
    // The key is what states store the value under.
    const Entry entries[] = {{&gain_, "Output Gain", "OutputGain"},
                             {&mix_, "Mix", "Mix"},
                             {&longName_, "Early Reflections Level Left", "EarlyLeft"}};
    for (const Entry& e : entries) {
        e.item->Define(this, YString::Literal(e.name), YString::Literal(e.key), YString());
        e.item->ChangeFlags(0, YParameterItem::kHostAutomation, 0);
    }
}

void YStandInPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) {
    // At the defaults (0 dB, fully wet) the factor is exactly 1: a pass-through.
    const float gain = float(std::pow(10.0, (-24.0 + 48.0 * gain_.GetNormalized()) / 20.0));
    const float wet = float(mix_.GetNormalized());
    const float factor = gain * wet + (1.0f - wet);
    for (int32_t c = 0; c < kChannels; ++c) {
        float* out = outputs[c];
        const float* in = inputs != nullptr ? inputs[c] : nullptr;
        if (out == nullptr) {
            continue;
        }
        for (int32_t i = 0; i < frames; ++i) {
            out[i] = in != nullptr ? in[i] * factor : 0.0f;
        }
    }
    // The plain block road hands scheduled events to no processor: they are
    // dropped here once the thru path has sent them back out.
    scheduledMIDI_.Clear(false);
}

YAudioPlugin* CreateStandInPlugin(const YPluginCreationContext& context) { return new YStandInPlugin(context); }
