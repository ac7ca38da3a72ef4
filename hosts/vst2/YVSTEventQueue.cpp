#include "hosts/vst2/YVSTEventQueue.h"

#include <cstring>
#include <utility>

#include "plugin/core/YMIDIRoom.h"

YVSTEventQueue::YVSTEventQueue()
    : filling_(new lh::vst2::VstMidiEvent[kCapacity]()), taken_(new lh::vst2::VstMidiEvent[kCapacity]()) {}

namespace vst = lh::vst2;

namespace {

// The filling records as the room-making rule sees them: a record read out
// carries its place, so writing it back copies the whole host record.
struct FillingView {
    struct Entry {
        int32_t offset;
        uint8_t bytes[4];
    };
    struct Slot {
        vst::VstMidiEvent& at;
        int32_t offset;
        uint8_t bytes[4];
        // Moves a record to an earlier place, all its fields with it.
        Slot& operator=(const Slot& from) {
            at = from.at;
            return *this;
        }
    };

    int32_t GetCount() const { return count; }
    Slot operator[](int32_t i) {
        vst::VstMidiEvent& e = records[i];
        return {e, e.deltaFrames, {e.midiData[0], e.midiData[1], e.midiData[2], e.midiData[3]}};
    }
    void RemoveAt(int32_t i) {
        std::memmove(records + i, records + i + 1, size_t(count - i - 1) * sizeof(records[0]));
        --count;
        if (i < listed) {
            --listed;
        }
    }
    void Append(const Entry& e) {
        vst::VstMidiEvent& to = records[count++];
        to = vst::VstMidiEvent{};
        to.type = vst::kEventMidi;
        to.byteSize = sizeof(vst::VstMidiEvent);
        to.deltaFrames = e.offset;
        std::memcpy(to.midiData, e.bytes, sizeof(to.midiData));
    }

    vst::VstMidiEvent* records;
    int32_t count;
    int32_t listed;
};

}  // namespace

bool YVSTEventQueue::Store(const vst::VstMidiEvent& event) {
    int32_t count = count_.load(std::memory_order_relaxed);
    if (count >= kCapacity) {
        // Full (a long set-up keeps blocks from taking): the oldest message
        // that is no release goes, or the releases of one channel fold into
        // an all-notes-off, counted; a lost note-off leaves its note sounding.
        dropped_.fetch_add(1, std::memory_order_relaxed);
        FillingView view{filling_.get(), count, listed_.load(std::memory_order_relaxed)};
        if (!lh::midi::MakeRoomKeepingReleases(view, event.midiData)) {
            return false;
        }
        listed_.store(view.listed, std::memory_order_release);
        count = view.count;
        if (count >= kCapacity) {
            return false;
        }
    }
    filling_[count] = event;
    count_.store(count + 1, std::memory_order_relaxed);
    return true;
}

void YVSTEventQueue::Append(const vst::VstMidiEvent& event) {
    YScopedLock hold(lock_);
    Store(event);
    listed_.store(count_.load(std::memory_order_relaxed), std::memory_order_release);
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
    listed_.store(count_.load(std::memory_order_relaxed), std::memory_order_release);
    return queued;
}

int32_t YVSTEventQueue::TakeQueued(vst::VstMidiEvent*& events) {
    events = taken_.get();
    // A host that sends events on another thread may be copying a list in
    // (up to kCapacity records) or be preempted doing so: the block does not
    // wait for it, and what is queued goes with the next block.
    if (!lock_.Lock(false)) {
        // What was queued whole by now was meant for this block at the
        // latest; a list still coming in may be the next block's.
        late_ = listed_.load(std::memory_order_acquire);
        return 0;
    }
    std::swap(filling_, taken_);
    const int32_t count = count_.load(std::memory_order_relaxed);
    count_.store(0, std::memory_order_relaxed);
    listed_.store(0, std::memory_order_relaxed);
    lock_.Unlock();
    events = taken_.get();
    // Missed by a block before: due at once, ahead of this block's own.
    for (int32_t i = 0; i < late_ && i < count; ++i) events[i].deltaFrames = 0;
    late_ = 0;
    return count;
}

int32_t YVSTEventQueue::GetQueuedCount() const {
    YScopedLock hold(lock_);
    return count_.load(std::memory_order_relaxed);
}
