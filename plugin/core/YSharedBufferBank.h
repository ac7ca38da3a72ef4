#pragma once
// Work buffers that the plug-ins of a tree share (the modular host hands
// them to its modules): sixteen slots of aligned float buffers, empty until
// a user sizes one. The tree's top plug-in owns the bank through its shared
// state.
#include <cstdint>

#include "core/containers/YArray.h"

class YSharedBufferBank {
public:
    static constexpr int32_t kSlotCount = 16;

    YArray<float, 0, YArrayAligned>& Slot(int32_t index) { return slots_[index]; }
    const YArray<float, 0, YArrayAligned>& Slot(int32_t index) const { return slots_[index]; }

private:
    YArray<float, 0, YArrayAligned> slots_[kSlotCount];
};
