#include "hosts/vst3/YVST3EventQueue.h"

#include <cstring>

namespace vst = lh::vst3;

void YVST3EventQueue::Append(const vst::Event& event, const uint8_t* dataBytes) {
    queue_.Append([&](vst::Event& record) {
        record = event;
        if (event.type == vst::Event::kDataEvent && dataBytes != nullptr) {
            const uint32_t size = event.data.size < uint32_t(kInlineDataBytes) ? event.data.size : kInlineDataBytes;
            uint8_t* inside = record.space + kInlineDataOffset;
            std::memcpy(inside, dataBytes, size);
            record.data.size = size;
            record.data.bytes = inside;
        }
    });
}
