#pragma once
// Writing a sample buffer as a WAV file. The whole file is formed in memory
// and saved through a temporary file beside the target that is renamed over
// it, so a failed save leaves neither a half file nor a changed old one.
#include <cstdint>
#include <vector>

class YSampleBuffer;
class YString;

enum class WAVSampleFormat : uint8_t {
    Float32,  // IEEE float, the samples exactly as they are
    PCM16,    // clipped to [-1, 1], rounded to the nearest step
    PCM24,
};

// The file's bytes: a RIFF header, a "fmt " chunk (WAVE_FORMAT_EXTENSIBLE
// beyond two channels) and a "data" chunk. Throws a YException when the
// buffer holds no channel or the data would pass the format's 4 GiB limit.
// set-up thread; allocates.
std::vector<uint8_t> FormWAVFile(const YSampleBuffer& buffer, WAVSampleFormat format);

// Forms the file and saves it atomically at path. Throws a YException
// naming the path and the system's reason when it cannot be saved.
// set-up thread; allocates.
void SaveWAVFile(const YSampleBuffer& buffer, const YString& path, WAVSampleFormat format);
