/*
 * Picks a reader by the file's extension, or by trial when the extension is unknown, and runs it
 * over a newly opened stream. The single-format loaders share ReadFile for opening and closing;
 * the WAV loader then passes over the same stream a second time for the extra chunks.
 * LoadAudioFile checks for zero frames after whichever reader ran.
 */
#include "io/audio/LoadAudioFile.h"

#include <cstdint>

#include "core/errors/YException.h"
#include "core/text/YFormatter.h"
#include "io/audio/AudioFileLimits.h"
#include "io/audio/YSampleBuffer.h"
#include "io/audio/YWaveReader.h"
#include "io/streams/YFileStream.h"

namespace {

constexpr int32_t kWholeText = 2147483647;
constexpr int32_t kNoFrameLimit = 2147483647;

int32_t FindLastChar(const YString& text, char16_t c) {
    for (int32_t i = text.Length() - 1; i >= 0; --i) {
        if (text.CharAt(i) == c) {
            return i;
        }
    }
    return -1;
}

// A count limits the comparison to that many characters: "aif" with 3 also accepts "aiff" and
// "aifc".
bool ExtensionIs(const YString& extension, const char* name, int32_t count = kWholeText) {
    return extension.CompareNoCase(0, YString::Literal(name), 0, count) == 0;
}

// Opens the file, runs the reader and closes the file again, also when the
// reader throws.
template <typename Reader>
void ReadFile(const YString& path, Reader&& reader) {
    ReportingOutOfMemory([&] {
        YFileStream stream(path, kFileRead);
        reader(stream);
        stream.Close();
    });
}

// Extra chunks are a bonus: a broken one never fails the load.
void ReadWaveChunks(YSampleBuffer& buffer, YStream& stream) {
    GuardedCall("Load custom chunks", [&] {
        // ReadWAV has already moved the stream position, and the chunk list reads the file from
        // its beginning.
        stream.Seek(0, kSeekStart);
        auto* chunks = new YWaveChunkList;
        // The old list goes only once the new one is allocated, and the buffer holds the new one
        // before Read runs, so a throw there does not leak it.
        delete buffer.Chunks;
        buffer.Chunks = chunks;
        chunks->Read(stream);
    });
}

void ThrowIfEmpty(const YSampleBuffer& buffer) {
    if (buffer.Frames <= 0) {
        throw YException(YString::Literal("Empty audio file."));
    }
}

// Tries every reader; true when one of them took the file.
bool LoadByTrying(YSampleBuffer& buffer, const YString& path, const YString& extension) {
    // Only a YException counts as "not this format"; other exception types pass through and end
    // the search.
    const auto attempt = [](auto&& load) {
        try {
            load();
            return true;
        } catch (const YException&) {
            return false;
        }
    };
    // The first reader that returns without throwing ends the search. All attempts share one
    // buffer, so a later reader may find what a failed one left in it. MP3 is tried last, and only
    // for the two MPEG extensions.
    return attempt([&] { LoadWAVFile(buffer, path); }) || attempt([&] { LoadAIFFFile(buffer, path); }) ||
           attempt([&] { LoadYAFFile(buffer, path); }) || attempt([&] { LoadFLACFile(buffer, path, kNoFrameLimit); }) ||
           ((ExtensionIs(extension, "mpg") || ExtensionIs(extension, "mpeg")) &&
            attempt([&] { LoadMP3File(buffer, path); }));
}

}  // namespace

YString GetAudioFileExtension(const YString& path) {
    int32_t slash = FindLastChar(path, u'\\');
    if (slash < 0) {
        slash = FindLastChar(path, u'/');
    }
    // Without a separator slash is -1 and the name starts at 0. Cutting the folders off first
    // keeps their dots out: "takes.v2/song" has no extension.
    const YString name = path.Mid(slash + 1, kWholeText);
    const int32_t dot = FindLastChar(name, u'.');
    return dot < 0 ? YString() : name.Mid(dot + 1, kWholeText);
}

void LoadWAVFile(YSampleBuffer& buffer, const YString& path) {
    ReadFile(path, [&](YStream& stream) {
        buffer.ReadWAV(stream);
        ReadWaveChunks(buffer, stream);
    });
}

void LoadAIFFFile(YSampleBuffer& buffer, const YString& path) {
    ReadFile(path, [&](YStream& stream) { buffer.ReadAIFF(stream); });
}

void LoadYAFFile(YSampleBuffer& buffer, const YString& path) {
    ReadFile(path, [&](YStream& stream) { buffer.ReadYAF(stream); });
}

void LoadFLACFile(YSampleBuffer& buffer, const YString& path, int32_t maxFrames) {
    ReadFile(path, [&](YStream& stream) { buffer.ReadFLAC(stream, maxFrames); });
}

void LoadMP3File(YSampleBuffer& buffer, const YString& path) {
    ReadFile(path, [&](YStream& stream) { buffer.ReadMP3(stream); });
}

// A file that yields no frames is refused on every path, so a known
// extension over undecodable data is not reported as a successful load.
void LoadAudioFile(YSampleBuffer& buffer, const YString& path) {
    ReportingOutOfMemory([&] {
        const YString extension = GetAudioFileExtension(path);
        if (ExtensionIs(extension, "wav")) {
            LoadWAVFile(buffer, path);
        } else if (ExtensionIs(extension, "aif", 3)) {
            LoadAIFFFile(buffer, path);
        } else if (ExtensionIs(extension, "yaf")) {
            LoadYAFFile(buffer, path);
        } else if (ExtensionIs(extension, "flac")) {
            LoadFLACFile(buffer, path, kNoFrameLimit);
        } else if (ExtensionIs(extension, "mp3")) {
            LoadMP3File(buffer, path);
        } else if (!LoadByTrying(buffer, path, extension)) {
            throw YExceptionFormatted(YString(),
                                      YFormatter(YString::Literal("Unknown audio format {0}.")).AddString(path), 0);
        }
        ThrowIfEmpty(buffer);
    });
}
