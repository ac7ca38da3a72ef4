#include "hosts/vst2/YVSTEventQueue.h"

#include <utility>

YVSTEventQueue::YVSTEventQueue()
    : filling_(new lh::vst2::VstMidiEvent[kCapacity]()), taken_(new lh::vst2::VstMidiEvent[kCapacity]()) {}

void YVSTEventQueue::Append(const lh::vst2::VstMidiEvent& event) {
    YScopedLock hold(lock_);
    if (count_ >= kCapacity) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    filling_[count_++] = event;
}

int32_t YVSTEventQueue::TakeAll(lh::vst2::VstMidiEvent*& events) {
    YScopedLock hold(lock_);
    std::swap(filling_, taken_);
    const int32_t count = count_;
    count_ = 0;
    events = taken_.get();
    return count;
}

int32_t YVSTEventQueue::GetQueuedCount() const {
    YScopedLock hold(lock_);
    return count_;
}
