#pragma once
// The stand-in with many parameters whose state load leaves its values to
// its next block: the first block after a load that runs its processing
// moves every host parameter to SettledValue (as a plug-in whose load
// queues its values for the next block). For the adapters' host reads
// after a load.
#include "hosts/common/YHostRoad.h"
#include "tests/hosts/common/ManyParametersPlugin.h"

namespace lh::test {

class SettlingPlugin : public ManyParametersPlugin {
public:
    explicit SettlingPlugin(const YPluginCreationContext& context) : ManyParametersPlugin(context) {}
    void StorePartial(YStoreContext& context) override {
        ManyParametersPlugin::StorePartial(context);
        settling_ = settling_ || !context.IsStoring();
    }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t frames) override {
        if (settling_) {
            settling_ = false;
            const int32_t n = GetHostParameterCount();
            for (int32_t i = 0; i < n; ++i) {
                lh::hosts::SetParameterFromHost(*this, lh::hosts::kNoOffset, i, SettledValue(i, n));
            }
        }
        ManyParametersPlugin::ProcessBasicPlugin(inputs, outputs, frames);
    }
    // What parameter index of n holds after the block that follows a load.
    static double SettledValue(int32_t index, int32_t n) { return 0.125 + 0.75 * index / n; }

private:
    bool settling_ = false;
};

inline YAudioPlugin* MakeSettlingPlugin(const YPluginCreationContext& context) { return new SettlingPlugin(context); }

}  // namespace lh::test
