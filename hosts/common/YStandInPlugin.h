#pragma once
// A small stereo plug-in that stands in for the product while the product
// plug-in is built elsewhere: a gain stage with a few host parameters, one
// of them with a long name, that sends the MIDI it receives back out. Replaced by
// the product factory when both meet.
#include <cstdint>

#include "plugin/core/YAudioPlugin.h"

struct YPluginCreationContext;

class YStandInPlugin : public YAudioPlugin {
public:
    static constexpr int32_t kChannels = 2;

    explicit YStandInPlugin(const YPluginCreationContext& context);
    ~YStandInPlugin() override;

    void CreateParameters() override;
    // Copies the inputs to the outputs times the gain (null inputs are
    // silence, null outputs skipped). audio thread; allocates nothing;
    // never waits.
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override;
    YString GetText() const override { return YString::Literal("Factory~Stand-in"); }

private:
    YDoubleParameterItem gain_;      // dB
    YDoubleParameterItem mix_;       // 0..1
    YDoubleParameterItem longName_;  // a name longer than hosts show
};

YAudioPlugin* CreateStandInPlugin(const YPluginCreationContext& context);
