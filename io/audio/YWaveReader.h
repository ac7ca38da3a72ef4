#pragma once
// The WAV reader: the header walk that finds the format and data chunks,
// the sample read, and the list of extra chunks (instrument, sampler, and
// any other small chunk) kept with a loaded buffer.
#include <cstdint>

#include "core/containers/YArray.h"
#include "io/audio/YGrowBuffer.h"

class YStream;
class YSampleBuffer;

// Chunks larger than this end the walk for extra chunks; the samples are
// read by the other walk and are not affected.
inline constexpr int32_t kMaxKeptWaveChunkBytes = 0x100001;

class YWaveReader {
public:
    YWaveReader() = default;
    YWaveReader(const YWaveReader&) = delete;
    YWaveReader& operator=(const YWaveReader&) = delete;

    // Walks the chunks up to the data chunk; Stream stays null when the walk
    // ended without one.
    void ReadHeader(YStream& stream);
    void ReadSamples(YSampleBuffer& buffer);

    int32_t IsFloat = 0;
    YStream* Stream = nullptr;
    int32_t ChannelCount = 0;
    int32_t BitsPerSample = 0;
    int32_t DataLength = 0;
    int32_t BytesLeft = 0;
    uint32_t SampleRate = 0;
    YGrowBuffer<uint8_t> Block;
    bool FloatFlag = false;
    bool HasFormat = false;

private:
    void ReadFormatChunk(YStream& stream);
    void ReadFloatStereo(YSampleBuffer& buffer, int32_t count);
    void ReadConverted(YSampleBuffer& buffer, int32_t count, int32_t bytesPerFrame);
};

// Extra chunks of a WAV file. Each record of Items holds the chunk as it
// stood in the file: identifier, length rounded up to even, data.
class YWaveChunkList {
public:
    void Read(YStream& stream);

    YArray<YArray<uint8_t>> Items;
    bool HasInstrument = false;
    bool HasSampler = false;
    bool HasLoop = false;
    uint8_t Instrument[7] = {};
    uint8_t Sampler[36] = {};
    uint8_t Loop[24] = {};

private:
    void KeepChunk(YStream& stream, uint32_t id, int32_t length);
};
