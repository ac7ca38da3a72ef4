#pragma once
// Runs one audio file reader over outside bytes; only YException may come
// out, and the buffer must be consistent afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/errors/YException.h"
#include "io/audio/YSampleBuffer.h"
#include "io/streams/YMemoryStream.h"

template <typename Read>
void ReadAudioBytes(const uint8_t* data, size_t size, Read&& read) {
    YMemoryStream stream;
    stream.Attach(data, static_cast<int64_t>(size));
    YSampleBuffer buffer;
    try {
        read(buffer, stream);
    } catch (const YException&) {
    }
    // Every frame the buffer reports must be readable.
    volatile float sum = 0;
    for (int32_t c = 0; c < buffer.Channels.GetCount(); ++c) {
        if (buffer.Frames > 0) {
            sum = sum + buffer.Channels[c][0] + buffer.Channels[c][buffer.Frames - 1];
        }
    }
    if (buffer.Frames > 0 && buffer.Channels.GetCount() != buffer.ChannelCount) {
        std::abort();
    }
}
