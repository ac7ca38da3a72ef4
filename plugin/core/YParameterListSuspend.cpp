/*
 * Ends a hold on parameter-list updates, by End or by destruction, whichever comes first.
 */
#include "plugin/core/YParameterListSuspend.h"

#include "core/errors/YException.h"

YParameterListSuspend::~YParameterListSuspend() {
    GuardedCall("YParameterListSuspend::End", [this] { End(); });
}

void YParameterListSuspend::End() {
    YAudioPluginBase* plugin = plugin_;
    if (plugin == nullptr) {
        return;
    }
    // Cleared first, so that if a call below throws, the destructor does not repeat it.
    plugin_ = nullptr;
    plugin->RestoreListUpdates(previous_);
    if (!previous_) {
        plugin->UpdateParameterList(true);
    }
}
