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

    // Writes one event straight into its record: fill gets the record
    // emptied and writes the event there (no copy of a whole record per
    // event); an event beyond the capacity is dropped and counted. Any
    // thread; allocates nothing; may wait for the queue's lock, held while
    // fill runs.
    template <class Fill>
    void Append(Fill&& fill) {
        queue_.Append([&](lh::vst3::Event& record) {
            record = lh::vst3::Event{};
            fill(record);
        });
    }
    // Makes record a data event of the given bytes (up to 4), stored in the
    // record itself and its pointer aimed there.
    static void SetInlineData(lh::vst3::Event& record, const uint8_t* bytes, uint32_t size, uint32_t dataType);
    // audio thread; allocates nothing; may wait for the queue's lock.
    int32_t TakeAll(lh::vst3::Event*& events) { return queue_.TakeAll(events); }
    bool LooksEmpty() const { return queue_.LooksEmpty(); }
    int32_t GetDroppedCount() const { return queue_.GetDroppedCount(); }
    int32_t GetQueuedCount() const { return queue_.GetQueuedCount(); }

private:
    YHostEventQueue<lh::vst3::Event, kCapacity> queue_;
};

static_assert(YVST3EventQueue::kInlineDataOffset >= int32_t(sizeof(lh::vst3::DataEvent)) &&
              YVST3EventQueue::kInlineDataOffset + YVST3EventQueue::kInlineDataBytes <=
                  int32_t(sizeof(lh::vst3::Event::space)));
