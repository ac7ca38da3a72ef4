/*
 * Reads the bytes as WAV samples, then rewinds the stream and reads them again as a chunk list.
 */
#include "fuzz/AudioReaderFuzz.h"
#include "io/audio/YWaveReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadAudioBytes(data, size, [](YSampleBuffer& buffer, YStream& stream) {
        buffer.ReadWAV(stream);
        stream.Seek(0, kSeekStart);
        YWaveChunkList chunks;
        chunks.Read(stream);
    });
    return 0;
}
