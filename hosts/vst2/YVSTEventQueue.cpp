#include "hosts/vst2/YVSTEventQueue.h"

#include <utility>

YVSTEventQueue::YVSTEventQueue()
    : filling_(new lh::vst2::VstMidiEvent[kCapacity]()), taken_(new lh::vst2::VstMidiEvent[kCapacity]()) {}

namespace vst = lh::vst2;

bool YVSTEventQueue::Store(const vst::VstMidiEvent& event) {
    const int32_t count = count_.load(std::memory_order_relaxed);
    if (count >= kCapacity) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    filling_[count] = event;
    count_.store(count + 1, std::memory_order_relaxed);
    return true;
}

void YVSTEventQueue::Append(const vst::VstMidiEvent& event) {
    YScopedLock hold(lock_);
    Store(event);
}

int32_t YVSTEventQueue::AppendMidiOf(const vst::VstEvents& list) {
    const auto* const* events = reinterpret_cast<const vst::VstEvent* const*>(reinterpret_cast<const uint8_t*>(&list) +
                                                                              offsetof(vst::VstEvents, events));
    int32_t queued = 0;
    YScopedLock hold(lock_);
    for (int32_t i = 0; i < list.numEvents; ++i) {
        const vst::VstEvent* event = events[i];
        if (event != nullptr && event->type == vst::kEventMidi) {
            queued += Store(*reinterpret_cast<const vst::VstMidiEvent*>(event)) ? 1 : 0;
        }
    }
    return queued;
}

int32_t YVSTEventQueue::TakeQueued(vst::VstMidiEvent*& events) {
    events = taken_.get();
    // A host that sends events on another thread may be copying a list in
    // (up to kCapacity records) or be preempted doing so: the block does not
    // wait for it, and what is queued goes with the next block.
    if (!lock_.Lock(false)) {
        return 0;
    }
    std::swap(filling_, taken_);
    const int32_t count = count_.load(std::memory_order_relaxed);
    count_.store(0, std::memory_order_relaxed);
    lock_.Unlock();
    events = taken_.get();
    return count;
}

int32_t YVSTEventQueue::GetQueuedCount() const {
    YScopedLock hold(lock_);
    return count_.load(std::memory_order_relaxed);
}
