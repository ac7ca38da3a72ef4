// The VST2 road of creation and the library's VST2 entry.
#include "hosts/common/YPluginCreation.h"
#include "hosts/common/YPluginIdentity.h"
#include "hosts/vst2/YAudioPluginVSTAdapter.h"

// The factory passed here runs inside the creation road and binds the plug-in it is given to this
// host callback and id.
YAudioPluginVSTAdapter* YVST2DispatchCreateInstance(const char* name, const char* category, int32_t uniqueId,
                                                    lh::vst2::HostCallback host) {
    return lh::hosts::RunCreationRoad<YAudioPluginVSTAdapter>(
        name, category, "VST Plugin main",
        [&](YAudioPlugin* plugin) { return new YAudioPluginVSTAdapter(host, plugin, uniqueId); });
}

lh::vst2::AEffect* CreateVST2Effect(lh::vst2::HostCallback host) {
    // The host must answer the version query with something other than 0 before anything is built;
    // a null callback is caught first, since the query calls through it.
    if (host == nullptr || host(nullptr, lh::vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
        return nullptr;
    }
    YAudioPluginVSTAdapter* adapter = YVST2DispatchCreateInstance(lh::hosts::kProductName, lh::hosts::kProductCategory,
                                                                  lh::hosts::kVST2UniqueId, host);
    // A creation that gave no adapter reaches the host as a null effect.
    return adapter != nullptr ? adapter->GetEffect() : nullptr;
}
