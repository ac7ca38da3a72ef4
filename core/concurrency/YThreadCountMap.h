#pragma once
// Shared holds per thread of a reader-writer lock: one entry per reading
// thread with its count of holds. Not locked itself: its owner guards it.
#include <cstdint>

#include "core/containers/YArray.h"

struct YThreadCount {
    uint64_t threadId;
    int32_t count;  // at least 1 while the entry exists
};

class YThreadCountMap {
public:
    // Adds one hold for the thread; returns its new count.
    int32_t Increment(uint64_t threadId);
    // Drops one hold; the entry goes when its last hold goes. A thread
    // without an entry changes nothing.
    void Decrement(uint64_t threadId);
    int32_t CountOf(uint64_t threadId) const;
    // True when no thread but possibly threadId holds a shared hold.
    bool IsEmptyOrOnly(uint64_t threadId) const;

private:
    int32_t IndexOf(uint64_t threadId) const;

    YArray<YThreadCount, 32, YArrayAligned> entries_;
};
