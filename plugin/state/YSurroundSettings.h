#pragma once
// The settings of the two multichannel channel modes (Surround and
// Ambisonics): which surround channels take part, a volume per channel, the
// ambisonics order and the custom channel count, and their keys in the
// state.
#include <cstdint>

#include "core/containers/YArray.h"
#include "plugin/parameters/YStoreContext.h"

struct YSurroundSettings {
    // Order index 0 to 6 stands for orders 1 to 7; 7 for the custom count.
    static constexpr int32_t kCustomOrder = 7;
    static constexpr int32_t kDefaultCustomChannels = 10;
    // The most channels a plug-in processes (the Ambisonics maximum).
    static constexpr int32_t kMaxCustomChannels = 64;

    YArray<uint8_t, 0, YArrayAligned> enabled;
    YArray<uint8_t, 0, YArrayAligned> enabledCopy;
    YArray<double, 0, YArrayAligned> volumes;
    int32_t ambisonicsOrder = 0;
    int32_t customChannels = kDefaultCustomChannels;

    // Stores or loads "SurroundChannelsEnable", "AmbisonicsOrder",
    // "AmbisonicsCustomChannels" and the "SurroundVolume" element on the
    // plug-in's element. A load keeps the order and the custom count within
    // their ranges; the per-channel arrays keep their size. set-up thread
    // (under the store lock when loading); allocates.
    void Store(YStoreContext& context);
};
