#include "hosts/vst2/YVSTEventQueue.h"

#include <cstring>
#include <utility>

#include "plugin/core/YMIDIRoom.h"

YVSTEventQueue::YVSTEventQueue() : filling_(new Message[kCapacity]()), taken_(new Message[kCapacity]()) {}

namespace vst = lh::vst2;

namespace {

// The filling messages as the room-making rule sees them, keeping count of
// those queued whole.
struct FillingView {
    using Message = YVSTEventQueue::Message;

    int32_t GetCount() const { return count; }
    Message& operator[](int32_t i) { return messages[i]; }
    void RemoveAt(int32_t i) {
        std::memmove(messages + i, messages + i + 1, size_t(count - i - 1) * sizeof(messages[0]));
        --count;
        if (i < listed) {
            --listed;
        }
    }
    void Append(const Message& m) { messages[count++] = m; }

    Message* messages;
    int32_t count;
    int32_t listed;
};

// A host record's message into place: its offset and bytes, nothing else
// of the record.
void Keep(YVSTEventQueue::Message& to, const vst::VstMidiEvent& event) {
    to.offset = event.deltaFrames;
    std::memcpy(to.bytes, event.midiData, 4);
}

}  // namespace

int32_t YVSTEventQueue::StoreIntoFull(int32_t count, const vst::VstMidiEvent& event, bool& stored) {
    // Full (a long set-up keeps blocks from taking): the oldest message
    // that is no release goes, or the releases of one channel fold into an
    // all-notes-off, counted; a lost note-off leaves its note sounding.
    dropped_.fetch_add(1, std::memory_order_relaxed);
    FillingView view{filling_.get(), count, listed_.load(std::memory_order_relaxed)};
    stored = false;
    if (!lh::midi::MakeRoomKeepingReleases(view, event.midiData)) {
        return count;
    }
    listed_.store(view.listed, std::memory_order_release);
    if (view.count >= kCapacity) {
        return view.count;
    }
    Keep(filling_[view.count], event);
    stored = true;
    return view.count + 1;
}

void YVSTEventQueue::Append(const vst::VstMidiEvent& event) {
    YScopedLock hold(lock_);
    int32_t count = count_.load(std::memory_order_relaxed);
    if (count < kCapacity) [[likely]] {
        Keep(filling_[count++], event);
    } else {
        bool stored;
        count = StoreIntoFull(count, event, stored);
    }
    count_.store(count, std::memory_order_relaxed);
    listed_.store(count, std::memory_order_release);
}

int32_t YVSTEventQueue::AppendMidiOf(const vst::VstEvents& list) {
    const auto* const* events = reinterpret_cast<const vst::VstEvent* const*>(reinterpret_cast<const uint8_t*>(&list) +
                                                                              offsetof(vst::VstEvents, events));
    const int32_t n = list.numEvents;
    YScopedLock hold(lock_);
    const int32_t before = count_.load(std::memory_order_relaxed);
    int32_t count = before;
    // How many were queued beyond the growth of the count: room made in a
    // full queue takes messages out.
    int32_t removed = 0;
    Message* const to = filling_.get();
    for (int32_t i = 0; i < n; ++i) {
        const vst::VstEvent* event = events[i];
        if (event == nullptr || event->type != vst::kEventMidi) {
            continue;
        }
        const auto& midi = *reinterpret_cast<const vst::VstMidiEvent*>(event);
        if (count < kCapacity) [[likely]] {
            Keep(to[count++], midi);
            continue;
        }
        // Full: the rule works on what is queued so far, this list's part
        // as well.
        bool stored;
        const int32_t after = StoreIntoFull(count, midi, stored);
        removed += count + (stored ? 1 : 0) - after;
        count = after;
    }
    count_.store(count, std::memory_order_relaxed);
    listed_.store(count, std::memory_order_release);
    return count - before + removed;
}

int32_t YVSTEventQueue::TakeQueued(Message*& events) {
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
    for (int32_t i = 0; i < late_ && i < count; ++i) events[i].offset = 0;
    late_ = 0;
    return count;
}

int32_t YVSTEventQueue::GetQueuedCount() const {
    YScopedLock hold(lock_);
    return count_.load(std::memory_order_relaxed);
}
