#pragma once
// The stand-in with a call made at the start of its processing, inside the
// block's hold: for what host threads see while a block runs (the block
// holds the parameter lock for its length, so their reads find it busy).
#include <functional>

#include "hosts/common/YStandInPlugin.h"

namespace lh::test {

class WatchedBlockPlugin : public YStandInPlugin {
public:
    explicit WatchedBlockPlugin(const YPluginCreationContext& context) : YStandInPlugin(context) {}
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        if (duringBlock) {
            duringBlock();
        }
        YStandInPlugin::ProcessBasicPlugin(inputs, outputs, frames);
    }
    // Run on the audio thread in every block while set.
    std::function<void()> duringBlock;
};

inline YAudioPlugin* MakeWatchedBlockPlugin(const YPluginCreationContext& context) {
    return new WatchedBlockPlugin(context);
}

}  // namespace lh::test
