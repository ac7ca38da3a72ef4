// The reader of AIFF and AIFC files (YSampleBuffer::ReadAIFF): chunks in any
// order, big- or little-endian integers and floating-point samples.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/errors/YException.h"
#include "io/audio/AudioFileLimits.h"
#include "io/audio/ConvertInterleavedPCM.h"
#include "io/audio/ExtendedFloat.h"
#include "io/audio/YGrowBuffer.h"
#include "io/audio/YSampleBuffer.h"
#include "core/text/YStream.h"

namespace {

// Bytes of the common chunk up to the sample rate, and with the AIFC
// compression type.
constexpr int32_t kCommonBytes = 18;
constexpr int32_t kCommonBytesWithType = 22;

[[noreturn]] void ThrowNotAiff() { ThrowInvalidFileContents("The stream is not an AIFF standard file."); }

// What the common chunk says, and where the sound data lies.
struct AiffLayout {
    int32_t channels = 0;
    int32_t bits = 0;
    double rate = 0.0;
    bool swap = true;
    bool floatingPoint = false;
    bool hasCommon = false;
    int64_t soundPosition = -1;  // just behind the sound chunk's length
    int32_t soundLength = 0;
};

// Chunks are padded to an even length, as the format asks.
int64_t PaddedLength(int32_t length) { return static_cast<int64_t>(length) + (length & 1); }

void ReadCommonChunk(YStream& stream, int32_t length, AiffLayout& layout) {
    if (length < kCommonBytes) {
        ThrowNotAiff();
    }
    uint8_t common[kCommonBytesWithType];
    const int32_t take = length >= kCommonBytesWithType ? kCommonBytesWithType : kCommonBytes;
    ReadOrThrow(stream, common, take);
    layout.channels = static_cast<int16_t>(LoadBE16(common));
    layout.bits = static_cast<int16_t>(LoadBE16(common + 6));
    layout.rate = std::round(ExtendedToDouble(common + 8));
    if (take == kCommonBytesWithType) {
        const uint8_t* type = common + kCommonBytes;
        layout.swap = !IsChunkId(type, "sowt");
        layout.floatingPoint =
            IsChunkId(type, "fl32") || IsChunkId(type, "FL32") || IsChunkId(type, "fl64") || IsChunkId(type, "FL64");
    }
    layout.hasCommon = true;
    stream.Seek(PaddedLength(length) - take, kSeekCurrent);
}

// Walks the chunks until both the common and the sound data chunk are known;
// the sound data may come first. Every pass reads eight bytes and seeks
// forward only, so the walk ends on any input.
AiffLayout ReadLayout(YStream& stream) {
    AiffLayout layout;
    while (!layout.hasCommon || layout.soundPosition < 0) {
        uint8_t header[8];
        ReadOrThrow(stream, header, 8);
        const int32_t length = static_cast<int32_t>(LoadBE32(header + 4));
        if (length < 0) {
            ThrowNotAiff();
        }
        if (IsChunkId(header, "SSND")) {
            layout.soundPosition = stream.GetPosition();
            layout.soundLength = length;
            if (layout.hasCommon) {
                break;
            }
            stream.Seek(PaddedLength(length), kSeekCurrent);
        } else if (IsChunkId(header, "COMM")) {
            ReadCommonChunk(stream, length, layout);
        } else {
            stream.Seek(PaddedLength(length), kSeekCurrent);
        }
    }
    if (stream.GetPosition() != layout.soundPosition) {
        stream.Seek(layout.soundPosition, kSeekStart);
    }
    return layout;
}

void CheckLayout(const AiffLayout& layout) {
    if (layout.channels <= 0 || layout.channels > kMaxAudioChannels) {
        ThrowInvalidFileContents("Invalid channel count.");
    }
    if (!IsSampleRateAllowed(layout.rate)) {
        ThrowInvalidFileContents("Invalid sample rate.");
    }
    if (!IsSupportedPCMWidth(layout.bits)) {
        throw YException(YString::Literal("Invalid source bitrate."));
    }
}

// AIFF stores big-endian samples; 8-bit samples are signed and become the
// unsigned form the conversion expects.
void ToLittleEndian(uint8_t* data, int32_t count, int32_t width) {
    switch (width) {
        case 1:
            for (int32_t i = 0; i < count; ++i) {
                data[i] ^= 0x80;
            }
            break;
        case 2:
            for (int32_t i = 0; i + 1 < count; i += 2) {
                std::swap(data[i], data[i + 1]);
            }
            break;
        case 3:
            for (int32_t i = 0; i + 2 < count; i += 3) {
                std::swap(data[i], data[i + 2]);
            }
            break;
        default:
            for (int32_t i = 0; i + width - 1 < count; i += width) {
                std::reverse(data + i, data + i + width);
            }
            break;
    }
}

// Reads the sound data chunk's own header and returns the sample bytes it
// holds, checked against the chunk and the stream.
int32_t ReadSoundHeader(YStream& stream, const AiffLayout& layout) {
    uint8_t header[8];
    ReadOrThrow(stream, header, 8);
    const int64_t offset = static_cast<int32_t>(LoadBE32(header));
    const int64_t bytes = int64_t{layout.soundLength} - offset - 8;
    if (offset < 0 || bytes < 0) {
        ThrowInvalidFileContents("Could not load AIFF samples.");
    }
    stream.Seek(offset, kSeekCurrent);
    const int64_t remaining = RemainingBytes(stream);
    if (remaining >= 0 && bytes > remaining) {
        ThrowInvalidFileContents("Could not load AIFF samples.");
    }
    return static_cast<int32_t>(bytes);
}

// Converts the sample bytes a piece at a time through a small block.
void ReadSoundData(YStream& stream, YSampleBuffer& buffer, const AiffLayout& layout, int32_t bytes) {
    const int32_t width = layout.bits / 8;
    const int32_t bytesPerFrame = width * layout.channels;
    const int32_t piece = PCMPieceBytes(bytesPerFrame);
    YGrowBuffer<uint8_t> block;
    uint8_t* data = block.SetCount(std::min(piece, bytes));
    for (int32_t done = 0; done < bytes;) {
        const int32_t n = std::min(piece, bytes - done);
        if (ReadFully(stream, data, n) != n) {
            ThrowInvalidFileContents("Could not load AIFF samples.");
        }
        if (layout.swap || width == 1) {
            ToLittleEndian(data, n, width);
        }
        ConvertInterleavedPCMAt(buffer, data, n, layout.bits, layout.channels, layout.floatingPoint, 0,
                                done / bytesPerFrame);
        done += n;
    }
}

}  // namespace

void YSampleBuffer::ReadAIFF(YStream& stream) {
    Clear();
    uint8_t form[12];
    ReadOrThrow(stream, form, 4);
    if (!IsChunkId(form, "FORM")) {
        ThrowNotAiff();
    }
    ReadOrThrow(stream, form + 4, 8);
    if (!IsChunkId(form + 8, "AIFC") && !IsChunkId(form + 8, "AIFF")) {
        ThrowNotAiff();
    }
    const AiffLayout layout = ReadLayout(stream);
    CheckLayout(layout);
    ChannelCount = layout.channels;
    BitsPerSample = layout.bits;
    SampleRate = layout.rate;
    SetFloatFormat(layout.floatingPoint);
    const int32_t bytes = ReadSoundHeader(stream, layout);
    const int32_t width = layout.bits / 8;
    if (!IsSampleCountAllowed(layout.channels, bytes / (int64_t{width} * layout.channels))) {
        ThrowInvalidFileContents("Too many samples.");
    }
    Resize(layout.channels, bytes / (width * layout.channels));
    ReadSoundData(stream, *this, layout, bytes);
}
