// The reader of YAF, the framework's own audio file: a 60-byte header, then
// the int32 samples of each channel in turn, scaled by the header's gain.
#include <algorithm>
#include <cstring>

#include "io/audio/AudioFileLimits.h"
#include "io/audio/YSampleBuffer.h"
#include "core/text/YStream.h"

namespace {

constexpr int32_t kYafHeaderBytes = 60;
// Samples are read this many at a time.
constexpr int32_t kYafReadSamples = 4096;

struct YafHeader {
    int32_t rate;
    int32_t channels;
    int32_t frames;
    float gain;
};

YafHeader ReadYafHeader(YStream& stream) {
    uint8_t header[kYafHeaderBytes];
    if (ReadFully(stream, header, kYafHeaderBytes) != kYafHeaderBytes) {
        ThrowInvalidFileContents("No YAF header found.");
    }
    YafHeader h;
    h.rate = static_cast<int32_t>(LoadLE32(header + 36));
    h.channels = static_cast<int32_t>(LoadLE32(header + 40));
    h.frames = static_cast<int32_t>(LoadLE32(header + 44));
    std::memcpy(&h.gain, header + 48, 4);
    if (std::memcmp(header, "YAF1", 4) != 0 || h.channels <= 0 || h.frames <= 0 || h.rate <= 0) {
        ThrowInvalidFileContents("Invalid YAF header.");
    }
    if (h.channels > kMaxAudioChannels || !IsSampleRateAllowed(h.rate)) {
        ThrowInvalidFileContents("Invalid YAF header.");
    }
    return h;
}

void ReadYafChannel(YStream& stream, float* out, int32_t frames, double factor) {
    int32_t values[kYafReadSamples];
    for (int32_t done = 0; done < frames;) {
        const int32_t want = std::min(kYafReadSamples, frames - done);
        const int64_t got = ReadFully(stream, values, int64_t{4} * want) / 4;
        for (int64_t i = 0; i < got; ++i) {
            out[done + i] = static_cast<float>(static_cast<double>(values[i]) * factor);
        }
        if (got < want) {
            ThrowInvalidFileContents("Could not load samples.");
        }
        done += want;
    }
}

}  // namespace

void YSampleBuffer::ReadYAF(YStream& stream) {
    Clear();
    const YafHeader header = ReadYafHeader(stream);
    // A header that claims more samples than the file holds is refused before
    // anything is allocated for them.
    const int64_t remaining = RemainingBytes(stream);
    if (remaining >= 0 && remaining / 4 / header.channels < header.frames) {
        ThrowInvalidFileContents("Could not load samples.");
    }
    if (!IsSampleCountAllowed(header.channels, header.frames)) {
        ThrowInvalidFileContents("Too many samples.");
    }
    SampleRate = header.rate;
    Gain = header.gain;
    BitsPerSample = 32;
    Resize(header.channels, header.frames);
    const double factor = static_cast<double>(header.gain) * (1.0 / 2147483647.0);
    for (int32_t c = 0; c < ChannelCount; ++c) {
        ReadYafChannel(stream, Channels[c], Frames, factor);
    }
}
