/*
 * Hands the fuzzer's raw bytes to ReadAudioBytes with ReadMP3 as reader.
 */
#include "fuzz/AudioReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadAudioBytes(data, size, [](YSampleBuffer& buffer, YStream& stream) { buffer.ReadMP3(stream); });
    return 0;
}
