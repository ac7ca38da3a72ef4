#pragma once
// Limits and small helpers shared by the audio file readers. Every size a
// file states is checked against these caps, and against the bytes the
// stream really holds, before anything is allocated for it.
#include <cstdint>
#include <cstring>
#include <new>

class YStream;

// More channels than any speaker layout or ambisonic order in use.
inline constexpr int32_t kMaxAudioChannels = 256;
// Sample rates outside this range are refused as broken headers.
inline constexpr double kMinAudioSampleRate = 1.0;
inline constexpr double kMaxAudioSampleRate = 9999999.0;
// Samples over all channels one load may produce (512 MiB of floats).
inline constexpr int64_t kMaxAudioSamples = int64_t{1} << 27;
// Size of a compressed file read into memory as a whole (MP3).
inline constexpr int64_t kMaxCompressedAudioBytes = int64_t{256} << 20;

// Throws "Invalid file contents. " followed by detail, code 256.
[[noreturn]] void ThrowInvalidFileContents(const char* detail);
// Throws the readers' "Out of memory." YException.
[[noreturn]] void ThrowOutOfMemory();
// Runs read; running out of memory inside becomes ThrowOutOfMemory, so that
// a reader fails with a YException only, whatever allocation failed.
template <typename Read>
void ReportingOutOfMemory(Read&& read) {
    try {
        read();
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory();
    }
}
// Reads until size bytes have come or the stream ends; returns the count.
int64_t ReadFully(YStream& stream, void* buffer, int64_t size);
// Reads exactly size bytes or throws the stream family's read error.
void ReadOrThrow(YStream& stream, void* buffer, int64_t size);
// Bytes between the position and the end, or -1 for a stream that cannot
// tell its size.
int64_t RemainingBytes(YStream& stream);
// True when channels x frames stays within kMaxAudioSamples (and both are
// positive or frames is 0).
bool IsSampleCountAllowed(int64_t channels, int64_t frames);
bool IsSampleRateAllowed(double rate);

// True when the four bytes are the chunk identifier id.
inline bool IsChunkId(const uint8_t* bytes, const char* id) { return std::memcmp(bytes, id, 4) == 0; }

// Little- and big-endian integers from bytes.
inline uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t LoadBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t LoadBE32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
