/*
 * Lets a reader test a header's numbers before allocating, and turns short reads into either a
 * count (ReadFully) or an exception (ReadOrThrow).
 */
#include "io/audio/AudioFileLimits.h"

#include "core/errors/YException.h"
#include "core/text/YStream.h"

void ThrowInvalidFileContents(const char* detail) {
    YString message = YString::Literal("Invalid file contents. ");
    message += YString::Literal(detail);
    throw YException(YString(), message, 256);
}

int64_t ReadFully(YStream& stream, void* buffer, int64_t size) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    int64_t total = 0;
    // One Read may return less than asked, so each pass continues at bytes + total; zero or a
    // negative result ends the loop with a partial count.
    while (total < size) {
        const int64_t got = stream.Read(bytes + total, size - total);
        if (got <= 0) {
            break;
        }
        total += got;
    }
    return total;
}

void ReadOrThrow(YStream& stream, void* buffer, int64_t size) {
    if (ReadFully(stream, buffer, size) != size) {
        ThrowReadError();
    }
}

int64_t RemainingBytes(YStream& stream) {
    try {
        const int64_t size = stream.GetSize();
        const int64_t position = stream.GetPosition();
        return size >= position ? size - position : 0;
    } catch (const YException&) {
        return -1;
    }
}

bool IsSampleCountAllowed(int64_t channels, int64_t frames) {
    // Dividing the cap avoids overflow in channels * frames, and channels > 0 must be tested first
    // to avoid dividing by zero. Six channels allow 134217728 / 6 = 22369621 frames.
    return channels > 0 && channels <= kMaxAudioChannels && frames >= 0 && frames <= kMaxAudioSamples / channels;
}

bool IsSampleRateAllowed(double rate) { return rate >= kMinAudioSampleRate && rate <= kMaxAudioSampleRate; }

void ThrowOutOfMemory() { throw YException(YString::Literal("Out of memory.")); }
