#pragma once
// The state of one FLAC decode (YSampleBuffer::ReadFLAC). libFLAC calls back
// into the framework with this record as its client data; nothing of an
// exception may travel through libFLAC's C frames, so the callbacks turn
// every failure into a libFLAC status and note it here.
#include <cstdint>

#include "core/containers/YArray.h"
#include "io/audio/YGrowBuffer.h"

class YStream;

struct YFLACDecodeContext {
    YStream* Source = nullptr;
    // Per channel, the decoded samples scaled to the 32-bit range.
    YArray<YGrowBuffer<int32_t>*> ChannelStreams;  // owned

    YFLACDecodeContext() = default;
    ~YFLACDecodeContext();
    YFLACDecodeContext(const YFLACDecodeContext&) = delete;
    YFLACDecodeContext& operator=(const YFLACDecodeContext&) = delete;
    // Resizes the channel list; new channels are empty.
    void SetChannelCount(int32_t count);
    int64_t TotalSamples = 0;
    int32_t SampleRate = 0;
    int32_t ChannelCount = 0;
    int32_t BitsPerSample = 0;
    int32_t Scale = 1;
    int32_t MaxFrames = 0;
    // Frames held by every channel so far.
    int64_t DecodedFrames = 0;
    // A decoding error libFLAC reported; a lost sync that comes only after
    // every announced sample is trailing junk and is not counted.
    bool DecodeError = false;
    // A callback failed (stream error, allocation) or a cap was reached.
    bool CallbackFailed = false;
};
