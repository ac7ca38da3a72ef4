#pragma once
// The plug-in's MIDI output on its way to a VST3 host (4 per sample at 256
// frames wait at most), kept as the plug-in sends it: an offset and four
// bytes. The block's send loop makes the host's records of them; a data
// event's bytes point into its kept message, which stays untouched until
// the next take, so the bytes live until the next block.
#include <cstdint>

#include "hosts/common/YHostEventRing.h"

struct YVST3OutgoingMessage {
    int32_t offset;
    uint8_t bytes[4];
};

class YVST3EventQueue : public YHostEventRing<YVST3OutgoingMessage, 1024> {};
