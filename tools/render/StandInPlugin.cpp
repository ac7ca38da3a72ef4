/*
 * Scales its input by one factor made from two parameters, a gain and a mix. UpdateFromParameters
 * turns the parameter items into two plain floats, and ProcessBasicPlugin reads just those, so a
 * new value is heard only after an update. Nothing carries over from one block to the next, so the
 * output stops with the input.
 */
#include "tools/render/StandInPlugin.h"

#include "plugin/parameters/YParameterItem.h"

namespace {

YPluginCreateInfo StandInInfo() {
    YPluginCreateInfo info;
    info.typeName = YString::Literal("Render Stand-in");
    info.category = YString::Literal("Reverb");
    return info;
}

class StandInPlugin : public YAudioPlugin {
public:
    StandInPlugin() : YAudioPlugin(StandInInfo()) {}
    // The items are members and are gone before the base destructor runs, so ClearParameters is
    // called while they still exist.
    ~StandInPlugin() override { ClearParameters(); }

    void CreateParameters() override {
        YAudioPlugin::CreateParameters();
        gain_.Define(this, YString::Literal("Gain"), YString(), YString());
        mix_.TypedValue().SetFormat(YString::Literal("{0.0} %"));
        gain_.TypedValue().SetFormat(YString::Literal("{0.000}"));
        mix_.Define(this, YString::Literal("Dry/Wet"), YString::Literal("%"), YString());
        for (YParameterItem* item : {static_cast<YParameterItem*>(&gain_), static_cast<YParameterItem*>(&mix_)}) {
            item->ChangeFlags(0, YParameterItem::kHostAutomation, 0);
        }
    }
    // audio thread; allocates nothing; never waits.
    void UpdateFromParameters() override {
        gainValue_ = float(gain_.TypedValue().Get());
        mixValue_ = float(mix_.TypedValue().Get() / 100.0);
    }
    // audio thread; allocates nothing; never waits.
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        const float dry = 1.0f - mixValue_;
        // Mix 50 and gain 2 give dry 0.5 and wet 1.0, a factor of 1.5; at mix 0 the gain has no
        // effect.
        const float wet = mixValue_ * gainValue_;
        for (int32_t c = 0; c < GetActiveChannelCount(); ++c) {
            const float* in = inputs != nullptr ? inputs[c] : nullptr;
            float* out = outputs[c];
            for (int32_t i = 0; i < frames; ++i) {
                // Without input the block is still written, as silence.
                out[i] = in != nullptr ? in[i] * (dry + wet) : 0.0f;
            }
        }
    }

private:
    YDoubleParameterItem gain_{YRange{1.0, 0.0, 2.0}};
    YPercentParameterItem mix_{YRange{100.0, 0.0, 100.0}};
    float gainValue_ = 1.0f;
    float mixValue_ = 1.0f;
};

}  // namespace

YAudioPlugin* CreateStandInPlugin() { return new StandInPlugin; }
