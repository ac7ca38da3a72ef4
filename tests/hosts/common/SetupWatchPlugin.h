#pragma once
// The stand-in plug-in noting the offline flag its last set-up ran under:
// children and the oversampling follow the flag only through a set-up, so
// an adapter that changes the flag must set the plug-in up.
#include "hosts/common/YPluginCreation.h"
#include "hosts/common/YStandInPlugin.h"

namespace lh::test {

class SetupWatchPlugin : public YStandInPlugin {
public:
    explicit SetupWatchPlugin(const YPluginCreationContext& context) : YStandInPlugin(context) {}
    void Setup() override {
        YStandInPlugin::Setup();
        offlineAtLastSetup = IsOffline();
    }
    bool offlineAtLastSetup = false;
};

inline YAudioPlugin* MakeSetupWatchPlugin(const YPluginCreationContext& context) {
    return new SetupWatchPlugin(context);
}

}  // namespace lh::test
