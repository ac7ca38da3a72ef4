#pragma once
// The state of one MP3 decode (YSampleBuffer::ReadMP3): libmad is handed the
// whole file at once and calls back with blocks of decoded samples.
#include <cstdint>

#include "io/audio/YGrowBuffer.h"

struct YMP3DecodeContext {
    const uint8_t* Data = nullptr;
    int64_t Length = 0;  // 0 once the block has been handed to libmad
    int32_t ChannelCount = 0;
    int32_t SampleRate = 0;
    // Both arrays always hold the same number of samples: a mono frame in a
    // stream that later turns stereo leaves silence in the second channel.
    YGrowBuffer<float> Samples[2];
    bool TooLong = false;
};
