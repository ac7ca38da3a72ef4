/*
 * Packs a data event's bytes into the event record's own union, so the record must stay in place
 * while its bytes pointer is read.
 */
#include "hosts/vst3/YVST3EventQueue.h"

#include <cstring>

namespace vst = lh::vst3;

void YVST3EventQueue::SetInlineData(vst::Event& record, const uint8_t* bytes, uint32_t size, uint32_t dataType) {
    const uint32_t kept = size < uint32_t(kInlineDataBytes) ? size : kInlineDataBytes;
    uint8_t* inside = record.space + kInlineDataOffset;
    std::memcpy(inside, bytes, kept);
    record.type = vst::Event::kDataEvent;
    record.data.size = kept;
    record.data.type = dataType;
    record.data.bytes = inside;
}
