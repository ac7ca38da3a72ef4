// A plug-in running as a module of another (the modular host).
#include <cstring>

#include "plugin/core/YAudioPlugin.h"

int32_t YAudioPlugin::ProcessAsModuleLocked(float* const* outputs, int32_t outputCount, int32_t frames,
                                            bool countAsUser) {
    if (sharesHostLocks_ != 0) {
        return ProcessAsModule();
    }
    YPluginBlockLock lock(*this);
    if (!lock.Acquired()) {
        // The module is being set up: silence rather than waiting.
        ZeroChannels(outputs, outputCount, frames);
        return 0;
    }
    if (countAsUser) {
        moduleUsers_.fetch_add(1);
    }
    const int32_t result = ProcessAsModule();
    if (countAsUser) {
        moduleUsers_.fetch_sub(1);
    }
    return result;
}

void YAudioPlugin::ZeroChannels(float* const* channels, int32_t count, int32_t frames) {
    for (int32_t c = 0; c < count; ++c) {
        if (channels[c] != nullptr && frames > 0) {
            std::memset(channels[c], 0, size_t(frames) * sizeof(float));
        }
    }
}
