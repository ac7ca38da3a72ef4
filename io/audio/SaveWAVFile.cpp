/*
 * Turns a sample buffer into the bytes of a little-endian WAV file and replaces the target file
 * with them. FormWAVFile works out all chunk sizes first, because the RIFF header states the total
 * before the data follows; it then writes the headers through Bytes and lets AppendSamples fill
 * the data area. SaveWAVFile touches the disk only after the complete image exists.
 */
#include "io/audio/SaveWAVFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/errors/YException.h"
#include "core/text/YFormatter.h"
#include "io/audio/AudioFileLimits.h"
#include "io/audio/YSampleBuffer.h"
#include "io/streams/YFileStream.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"

namespace {

// RIFF sizes are 32-bit; the header and format chunk take the rest.
constexpr uint64_t kMaxWAVDataBytes = 0xFFFFFFFFull - 128;
constexpr uint16_t kFormatPCM = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// Appends header fields to a vector it refers to but does not own, so the vector must outlive it.
class Bytes {
public:
    explicit Bytes(std::vector<uint8_t>& out) : out_(out) {}
    void Text(const char* four) { out_.insert(out_.end(), four, four + 4); }
    // Writes the lowest size bytes, least significant first: 40 in 4 bytes becomes 28 00 00 00 in
    // hex.
    void LE(uint32_t value, int size) {
        for (int i = 0; i < size; ++i) out_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }

private:
    std::vector<uint8_t>& out_;
};

int32_t BytesPerSample(WAVSampleFormat format) {
    switch (format) {
        case WAVSampleFormat::PCM16: return 2;
        case WAVSampleFormat::PCM24: return 3;
        case WAVSampleFormat::Float32: break;
    }
    return 4;
}

// Symmetric full scale (2^(bits-1) - 1), as our reader divides by it, so 1.0
// and -1.0 come back exactly; clipped first so a hot sample cannot wrap.
int32_t ToPCM(float sample, int32_t bits) {
    // For 16 bits full is 32767, so 0.5 gives 16383.5, which rounds away from zero to 16384.
    const double full = double((int64_t{1} << (bits - 1)) - 1);
    return int32_t(std::round(std::clamp(double(sample), -1.0, 1.0) * full));
}

// Interleaves the channels frame by frame. The caller must provide Frames * ChannelCount * width
// bytes at out; nothing is checked here.
void AppendSamples(const YSampleBuffer& buffer, WAVSampleFormat format, uint8_t* out) {
    const int32_t channels = buffer.ChannelCount;
    const int32_t width = BytesPerSample(format);
    for (int32_t frame = 0; frame < buffer.Frames; ++frame) {
        for (int32_t c = 0; c < channels; ++c) {
            const float sample = buffer.GetChannel(c)[frame];
            if (format == WAVSampleFormat::Float32) {
                std::memcpy(out, &sample, 4);
            } else {
                // Going through unsigned keeps the two's complement pattern, so the low bytes are
                // right for negative values too: -1 in 24 bits is FF FF FF.
                const uint32_t value = uint32_t(ToPCM(sample, width * 8));
                for (int32_t b = 0; b < width; ++b) out[b] = uint8_t(value >> (8 * b));
            }
            out += width;
        }
    }
}

}  // namespace

std::vector<uint8_t> FormWAVFile(const YSampleBuffer& buffer, WAVSampleFormat format) {
    const int32_t channels = buffer.ChannelCount;
    if (channels < 1 || channels > kMaxAudioChannels || buffer.Frames < 0) {
        throw YException(YString::Literal("Cannot write a WAV file without channels."));
    }
    const uint32_t width = uint32_t(BytesPerSample(format));
    // Multiplied in 64 bits so that the size cannot wrap before it is compared with the limit.
    const uint64_t dataBytes = uint64_t(buffer.Frames) * uint64_t(channels) * width;
    if (dataBytes > kMaxWAVDataBytes) {
        throw YException(YString::Literal("The audio is too long for a WAV file."));
    }
    const bool extensible = channels > 2;
    const uint16_t tag = format == WAVSampleFormat::Float32 ? kFormatFloat : kFormatPCM;
    // 16 bytes are the plain PCM fields; 18 add an extension size of zero; 40 add that size field
    // and a 22-byte extension.
    const uint32_t formatBytes = extensible ? 40 : (tag == kFormatFloat ? 18 : 16);
    // Float files carry a fact chunk, as the format asks for non-PCM data.
    const uint32_t factBytes = tag == kFormatFloat ? 12 : 0;
    // RIFF chunks start at even offsets. Three mono 24-bit frames make 9 data bytes and one pad
    // byte, which counts in the RIFF size but not in the data chunk's own size.
    const uint32_t pad = uint32_t(dataBytes & 1);
    // Leaves out the leading "RIFF" and the size field itself, hence the 8 more reserved below.
    // Two mono 16-bit frames give 4 + 8 + 16 + 0 + 8 + 4 + 0 = 40, a file of 48 bytes.
    const uint64_t riffBytes = 4 + 8 + formatBytes + factBytes + 8 + dataBytes + pad;

    std::vector<uint8_t> out;
    out.reserve(size_t(riffBytes + 8));
    Bytes bytes(out);
    bytes.Text("RIFF");
    bytes.LE(uint32_t(riffBytes), 4);
    bytes.Text("WAVE");
    bytes.Text("fmt ");
    bytes.LE(formatBytes, 4);
    bytes.LE(extensible ? kFormatExtensible : tag, 2);
    bytes.LE(uint32_t(channels), 2);
    bytes.LE(uint32_t(std::lround(buffer.SampleRate)), 4);
    bytes.LE(uint32_t(std::lround(buffer.SampleRate)) * uint32_t(channels) * width, 4);
    bytes.LE(uint32_t(channels) * width, 2);
    bytes.LE(width * 8, 2);
    if (extensible) {
        bytes.LE(22, 2);
        bytes.LE(width * 8, 2);  // valid bits
        // Speaker positions: the first channels in the standard order.
        bytes.LE(channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1u, 4);
        // The subformat GUID: the format tag, then the fixed tail.
        static constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                  0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        bytes.LE(tag, 2);
        out.insert(out.end(), kGuidTail, kGuidTail + 14);
    } else if (tag == kFormatFloat) {
        bytes.LE(0, 2);
    }
    if (factBytes != 0) {
        bytes.Text("fact");
        bytes.LE(4, 4);
        bytes.LE(uint32_t(buffer.Frames), 4);
    }
    bytes.Text("data");
    bytes.LE(uint32_t(dataBytes), 4);
    const size_t start = out.size();
    // resize fills with zeros, so the pad byte needs no write of its own. The data pointer is
    // taken after it because growing may move the storage.
    out.resize(start + size_t(dataBytes) + pad);
    AppendSamples(buffer, format, out.data() + start);
    return out;
}

void SaveWAVFile(const YSampleBuffer& buffer, const YString& path, WAVSampleFormat format) {
    const std::vector<uint8_t> bytes = FormWAVFile(buffer, format);
    if (!lh::platform::ReplaceFileContents(ToSystemPath(path), bytes.data(), bytes.size())) {
        throw YExceptionFormatted(YString(),
                                  YFormatter(YString::Literal("Cannot save {0}: {1}."))
                                      .AddString(path)
                                      .AddString(FromSystemText(lh::platform::GetLastErrorText())),
                                  0);
    }
}
