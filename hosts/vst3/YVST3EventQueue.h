#pragma once
// The plug-in's MIDI output on its way to a VST3 host: fixed records,
// reused, capped (see YHostEventQueue). A data event carries its bytes
// inside its own record (the union's spare tail), so the bytes live as
// long as the record the host was handed: until the next block.
#include <cstdint>

#include "hosts/common/YHostEventQueue.h"
#include "hosts/vst3/abi/Vst3Abi.h"

class YVST3EventQueue {
public:
    // At most this many events leave per block (4 per sample at 256 frames).
    static constexpr int32_t kCapacity = 1024;
    // Where a data event's bytes live inside its record.
    static constexpr int32_t kInlineDataOffset = 16;
    static constexpr int32_t kInlineDataBytes = 4;

    // Copies event in; a data event's bytes (up to 4) are stored in the
    // record and its pointer aimed there. Any thread; allocates nothing;
    // may wait for the queue's lock, held to copy one record.
    void Append(const lh::vst3::Event& event, const uint8_t* dataBytes);
    // audio thread; allocates nothing; may wait for the queue's lock.
    int32_t TakeAll(lh::vst3::Event*& events) { return queue_.TakeAll(events); }
    int32_t GetDroppedCount() const { return queue_.GetDroppedCount(); }
    int32_t GetQueuedCount() const { return queue_.GetQueuedCount(); }

private:
    YHostEventQueue<lh::vst3::Event, kCapacity> queue_;
};

static_assert(YVST3EventQueue::kInlineDataOffset >= int32_t(sizeof(lh::vst3::DataEvent)) &&
              YVST3EventQueue::kInlineDataOffset + YVST3EventQueue::kInlineDataBytes <=
                  int32_t(sizeof(lh::vst3::Event::space)));
