#include "io/audio/YWaveReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/errors/YException.h"
#include "io/audio/AudioFileLimits.h"
#include "io/audio/ConvertInterleavedPCM.h"
#include "io/audio/YSampleBuffer.h"
#include "core/text/YStream.h"
#include "simd/kernels/KernelTable.h"

namespace {

constexpr uint16_t kTagPCM = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;
// Format chunk bytes up to and including the extensible sub-format's tag.
constexpr int32_t kExtensibleFormatBytes = 40;
constexpr int32_t kStereoBlockFrames = 512;

// Chunk lengths are padded to even; -1 and -2 give 0 (truncated division).
int64_t PaddedLength(int32_t length) { return (static_cast<int64_t>(length) + 1) / 2 * 2; }

void ReadRiffHeader(YStream& stream) {
    uint8_t header[12];
    if (ReadFully(stream, header, 12) != 12) {
        ThrowInvalidFileContents("No WAVe header found.");
    }
    if (!IsChunkId(header, "RIFF")) {
        ThrowInvalidFileContents("The stream is not a RIFF standard file.");
    }
    if (!IsChunkId(header + 8, "WAVE")) {
        ThrowInvalidFileContents("Note a WAVe file.");
    }
}

int32_t ReadChunkLength(YStream& stream, const char* missing) {
    uint8_t bytes[4];
    if (ReadFully(stream, bytes, 4) != 4) {
        ThrowInvalidFileContents(missing);
    }
    return static_cast<int32_t>(LoadLE32(bytes));
}

// WAVE_FORMAT_EXTENSIBLE names the real sample coding in the first two bytes
// of its sub-format identifier; reading it keeps float data from being taken
// for integers.
uint16_t ReadExtensibleTag(YStream& stream) {
    uint8_t extension[kExtensibleFormatBytes - 16];
    if (ReadFully(stream, extension, sizeof extension) != sizeof extension) {
        ThrowInvalidFileContents("No format chunk found.");
    }
    const uint16_t sub = LoadLE16(extension + 8);
    if (sub != kTagPCM && sub != kTagFloat) {
        ThrowInvalidFileContents("Invalid WAVe file format tag contents.");
    }
    return sub;
}

}  // namespace

void YWaveReader::ReadFormatChunk(YStream& stream) {
    uint8_t format[20];
    if (ReadFully(stream, format, 20) != 20) {
        ThrowInvalidFileContents("No format chunk found.");
    }
    const int32_t length = static_cast<int32_t>(LoadLE32(format));
    uint16_t tag = LoadLE16(format + 4);
    if (length < 16 || (tag != kTagPCM && tag != kTagFloat && tag != kTagExtensible)) {
        ThrowInvalidFileContents("Invalid WAVe file format tag contents.");
    }
    int64_t rest = PaddedLength(length) - 16;
    if (tag == kTagExtensible && length >= kExtensibleFormatBytes) {
        tag = ReadExtensibleTag(stream);
        rest -= kExtensibleFormatBytes - 16;
    }
    IsFloat = tag == kTagFloat ? 1 : 0;
    FloatFlag = IsFloat != 0;
    ChannelCount = static_cast<int16_t>(LoadLE16(format + 6));
    SampleRate = LoadLE32(format + 8);
    BitsPerSample = static_cast<int16_t>(LoadLE16(format + 18));
    if (ChannelCount <= 0 || ChannelCount > kMaxAudioChannels) {
        ThrowInvalidFileContents("Invalid channel count.");
    }
    if (!IsSampleRateAllowed(SampleRate)) {
        ThrowInvalidFileContents("Invalid sample rate.");
    }
    if (!IsSupportedPCMWidth(BitsPerSample)) {
        throw YException(YString::Literal("Invalid source bitrate."));
    }
    HasFormat = true;
    stream.Seek(rest, kSeekCurrent);
}

void YWaveReader::ReadHeader(YStream& stream) {
    Block.Free();
    Stream = nullptr;
    ReadRiffHeader(stream);
    if (stream.IsEnd()) {
        return;
    }
    uint8_t id[4];
    // Every pass reads at least eight bytes and never seeks backwards, so the
    // walk ends on any input.
    while (ReadFully(stream, id, 4) == 4) {
        if (IsChunkId(id, "fmt ")) {
            ReadFormatChunk(stream);
        } else if (IsChunkId(id, "data")) {
            const int32_t length = ReadChunkLength(stream, "No data chunk length found.");
            if (length <= 0) {
                ThrowInvalidFileContents("Invalid data chunk length.");
            }
            if (!HasFormat) {
                ThrowInvalidFileContents("No format chunk found.");
            }
            DataLength = BytesLeft = length;
            Stream = &stream;
            return;
        } else {
            const int32_t length = ReadChunkLength(stream, "No unknown chunk length found.");
            if (length < -2) {
                ThrowInvalidFileContents("Invalid unknown chunk length.");
            }
            stream.Seek(PaddedLength(length), kSeekCurrent);
        }
        if (stream.IsEnd()) {
            return;
        }
    }
    ThrowInvalidFileContents("No chunk identifier found.");
}

void YWaveReader::ReadFloatStereo(YSampleBuffer& buffer, int32_t count) {
    float scratch[2 * kStereoBlockFrames];
    const int32_t frames = count / 8;
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(kStereoBlockFrames, frames - done);
        const int64_t bytes = int64_t{8} * n;
        if (ReadFully(*Stream, scratch, bytes) != bytes) {
            ThrowInvalidFileContents("Could not load WAV samples.");
        }
        VecDeinterleave2(buffer.Channels[0] + done, buffer.Channels[1] + done, scratch, 2 * n);
        done += n;
    }
}

// Piece by piece through a small block, so a long file needs no second copy
// of its bytes in memory.
void YWaveReader::ReadConverted(YSampleBuffer& buffer, int32_t count, int32_t bytesPerFrame) {
    const int32_t piece = PCMPieceBytes(bytesPerFrame);
    uint8_t* block = Block.SetCount(std::min(piece, count));
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(piece, count - done);
        if (ReadFully(*Stream, block, n) != n) {
            ThrowInvalidFileContents("Could not load WAV samples.");
        }
        ConvertInterleavedPCMAt(buffer, block, n, BitsPerSample, buffer.ChannelCount, IsFloat != 0,
                                ChannelCount - buffer.ChannelCount, done / bytesPerFrame);
        done += n;
    }
}

void YWaveReader::ReadSamples(YSampleBuffer& buffer) {
    if (BytesLeft == 0 || Stream == nullptr) {
        buffer.Clear();
        return;
    }
    const int32_t bytesPerFrame = ChannelCount * (BitsPerSample / 8);
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(int64_t{bytesPerFrame} * buffer.Frames, BytesLeft));
    if (IsFloat != 0 && BitsPerSample == 32 && ChannelCount == 1) {
        if (ReadFully(*Stream, buffer.Channels[0], count) != count) {
            ThrowInvalidFileContents("Could not load WAV samples.");
        }
    } else if (IsFloat != 0 && BitsPerSample == 32 && ChannelCount == 2 && buffer.ChannelCount == 2) {
        ReadFloatStereo(buffer, count);
    } else {
        ReadConverted(buffer, count, bytesPerFrame);
    }
    BytesLeft -= count;
}

void YSampleBuffer::ReadWAV(YStream& stream) {
    Clear();
    YWaveReader reader;
    reader.ReadHeader(stream);
    if (reader.Stream == nullptr) {
        ThrowInvalidFileContents("No data chunk found.");
    }
    BitsPerSample = reader.BitsPerSample;
    SetFloatFormat(reader.FloatFlag);
    const int32_t frames = reader.DataLength / (reader.ChannelCount * (reader.BitsPerSample / 8));
    // A header that claims more than the file holds is refused before the
    // channels are allocated for it.
    const int64_t remaining = RemainingBytes(stream);
    if (remaining >= 0 && reader.DataLength > remaining) {
        ThrowInvalidFileContents("Could not load WAV samples.");
    }
    if (!IsSampleCountAllowed(reader.ChannelCount, frames)) {
        ThrowInvalidFileContents("Too many samples.");
    }
    if (reader.ChannelCount != ChannelCount || frames != Frames || std::fabs(SampleRate - reader.SampleRate) >= 1e-10) {
        Clear();
        SampleRate = reader.SampleRate;
    }
    Resize(reader.ChannelCount, frames);
    reader.ReadSamples(*this);
    reader.Block.Free();
}

void YWaveChunkList::KeepChunk(YStream& stream, uint32_t id, int32_t length) {
    YArray<uint8_t> record;
    record.SetCount(length + 8);
    std::memcpy(record.Data(), &id, 4);
    std::memcpy(record.Data() + 4, &length, 4);
    if (ReadFully(stream, record.Data() + 8, length) != length) {
        ThrowReadError();
    }
    const uint8_t* data = record.Data() + 8;
    if (id == LoadLE32(reinterpret_cast<const uint8_t*>("smpl"))) {
        std::memcpy(Sampler, data, static_cast<size_t>(std::min<int32_t>(length, sizeof Sampler)));
        HasSampler = true;
        if (length >= 32 && LoadLE32(data + 28) != 0) {
            const int32_t loopBytes = std::min<int32_t>(length, 60) - 36;
            if (loopBytes > 0) {
                std::memcpy(Loop, data + 36, static_cast<size_t>(loopBytes));
            }
            HasLoop = true;
        }
    } else if (id == LoadLE32(reinterpret_cast<const uint8_t*>("inst"))) {
        std::memcpy(Instrument, data, static_cast<size_t>(std::min<int32_t>(length, sizeof Instrument)));
        HasInstrument = true;
    }
    Items.Append(std::move(record));
}

void YWaveChunkList::Read(YStream& stream) {
    Items.Free();
    ReadRiffHeader(stream);
    if (stream.IsEnd()) {
        return;
    }
    int64_t dataPosition = -1;
    while (!stream.IsEnd()) {
        uint8_t id[4];
        if (ReadFully(stream, id, 4) != 4) {
            ThrowInvalidFileContents("No chunk identifier found.");
        }
        const bool isData = IsChunkId(id, "data");
        if (isData) {
            dataPosition = stream.GetPosition();
        }
        const int32_t length = ReadChunkLength(stream, "No unknown chunk length found.");
        if (length < 0) {
            ThrowInvalidFileContents("The file format seems to be broken.");
        }
        // The data chunk is padded like every other one, so chunks behind an
        // odd-length data chunk (8-bit mono) are still found.
        const int64_t padded = PaddedLength(length);
        if (isData || IsChunkId(id, "fmt ")) {
            stream.Seek(padded, kSeekCurrent);
            continue;
        }
        if (padded > kMaxKeptWaveChunkBytes) {
            break;
        }
        KeepChunk(stream, LoadLE32(id), static_cast<int32_t>(padded));
    }
    if (dataPosition >= 0) {
        stream.Seek(dataPosition, kSeekStart);
    }
}
