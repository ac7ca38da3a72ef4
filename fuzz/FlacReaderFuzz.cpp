#include "fuzz/AudioReaderFuzz.h"

// Keeps runs short; the sample cap itself is tested by the unit tests.
constexpr int32_t kFuzzMaxFrames = 1 << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadAudioBytes(data, size, [](YSampleBuffer& buffer, YStream& stream) { buffer.ReadFLAC(stream, kFuzzMaxFrames); });
    return 0;
}
