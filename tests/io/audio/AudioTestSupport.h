#pragma once
// Helpers of the audio file tests: the committed fixtures and their raw
// sources, byte builders for hand-made files, and a stream over bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/audio/YSampleBuffer.h"
#include "io/streams/YMemoryStream.h"
#include "tests/io/streams/StreamTestSupport.h"

namespace lh::test {

inline std::string FixturePath(const std::string& name) { return std::string(LH_AUDIO_FIXTURES) + "/" + name; }

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A raw little-endian float32 source as the encoders were given it,
// interleaved.
inline std::vector<float> ReadSource(const std::string& name) {
    const std::vector<uint8_t> bytes = ReadFileBytes(FixturePath(name));
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds files byte by byte.
class ByteWriter {
public:
    ByteWriter& Text(const char* text) {
        bytes.insert(bytes.end(), text, text + std::strlen(text));
        return *this;
    }
    ByteWriter& LE(uint64_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    ByteWriter& BE(uint64_t value, int size) {
        for (int i = size - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    ByteWriter& Raw(const std::vector<uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    ByteWriter& Zeros(size_t count) {
        bytes.insert(bytes.end(), count, 0);
        return *this;
    }
    std::vector<uint8_t> bytes;
};

// A canonical WAV file: RIFF header, a 16-byte format chunk, extra chunks
// (already encoded), then the data chunk.
inline std::vector<uint8_t> MakeWav(int tag, int channels, uint32_t rate, int bits, const std::vector<uint8_t>& data,
                                    const std::vector<uint8_t>& extraChunks = {}) {
    ByteWriter w;
    w.Text("RIFF").LE(0, 4).Text("WAVE");
    w.Text("fmt ").LE(16, 4).LE(static_cast<uint64_t>(tag), 2).LE(static_cast<uint64_t>(channels), 2).LE(rate, 4);
    w.LE(rate * static_cast<uint32_t>(channels * bits / 8), 4).LE(static_cast<uint64_t>(channels * bits / 8), 2);
    w.LE(static_cast<uint64_t>(bits), 2);
    w.Raw(extraChunks);
    w.Text("data").LE(data.size(), 4).Raw(data);
    return w.bytes;
}

// A memory stream over its own copy of the bytes.
class BytesStream : public YMemoryStream {
public:
    explicit BytesStream(const std::vector<uint8_t>& bytes) {
        if (!bytes.empty()) Write(bytes.data(), static_cast<int64_t>(bytes.size()));
        Seek(0, kSeekStart);
    }
};

inline std::vector<float> ChannelSamples(const YSampleBuffer& buffer, int channel) {
    return std::vector<float>(buffer.Channels[channel], buffer.Channels[channel] + buffer.Frames);
}

}  // namespace lh::test
