#pragma once
// The plug-in's MIDI output on its way to a VST3 host (4 per sample at 256
// frames wait at most). A data event carries its bytes inside its own
// record (the union's spare tail), so the bytes live as long as the record
// the host was handed: until the next block.
#include <cstdint>

#include "hosts/common/YHostEventRing.h"
#include "hosts/vst3/abi/Vst3Abi.h"

class YVST3EventQueue : public YHostEventRing<lh::vst3::Event, 1024> {
public:
    // Where a data event's bytes live inside its record.
    static constexpr int32_t kInlineDataOffset = 16;
    static constexpr int32_t kInlineDataBytes = 4;

    // Makes record a data event of the given bytes (up to 4), stored in the
    // record itself and its pointer aimed there.
    static void SetInlineData(lh::vst3::Event& record, const uint8_t* bytes, uint32_t size, uint32_t dataType);
};

static_assert(YVST3EventQueue::kInlineDataOffset >= int32_t(sizeof(lh::vst3::DataEvent)) &&
              YVST3EventQueue::kInlineDataOffset + YVST3EventQueue::kInlineDataBytes <=
                  int32_t(sizeof(lh::vst3::Event::space)));
