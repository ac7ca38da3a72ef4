#include "io/audio/MP3FrameChain.h"

#include <cstring>

namespace {

// What a frame header fixes for the whole stream: a later frame with other
// values is not the same stream.
struct FrameKind {
    int32_t version = 0;  // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    int32_t layer = 0;    // 1 layer III, 2 layer II, 3 layer I (as coded)
    int32_t rateIndex = 0;
    bool operator==(const FrameKind&) const = default;
};

constexpr int32_t kHeaderBytes = 4;
constexpr int64_t kID3v2HeaderBytes = 10;
constexpr int64_t kID3v1Bytes = 128;

// Kilobits per second by bitrate index (1..14; 0 is free format, which gives
// no frame length to follow, and 15 is invalid).
constexpr int32_t kBitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG 1 layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG 1 layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG 1 layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG 2 and 2.5 layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG 2 and 2.5 layers II, III
};
constexpr int32_t kSampleRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// The header at p and its frame's length in bytes, or 0 when the four bytes
// are no valid header.
int64_t ParseHeader(const uint8_t* p, FrameKind& kind) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return 0;
    kind.version = (p[1] >> 3) & 3;
    kind.layer = (p[1] >> 1) & 3;
    kind.rateIndex = (p[2] >> 2) & 3;
    const int32_t bitrateIndex = p[2] >> 4;
    const int32_t padding = (p[2] >> 1) & 1;
    const int32_t emphasis = p[3] & 3;
    if (kind.version == 1 || kind.layer == 0 || kind.rateIndex == 3 || bitrateIndex == 0 || bitrateIndex == 15 ||
        emphasis == 2) {
        return 0;
    }
    const bool mpeg1 = kind.version == 3;
    const int32_t table = mpeg1 ? 3 - kind.layer : (kind.layer == 3 ? 3 : 4);
    const int64_t bitsPerSecond = int64_t{1000} * kBitrates[table][bitrateIndex];
    const int64_t rate = kSampleRates[kind.version][kind.rateIndex];
    if (kind.layer == 3) return (12 * bitsPerSecond / rate + padding) * 4;
    // Layer III of MPEG 2 and 2.5 has half as many samples per frame.
    const int64_t perSlot = (kind.layer == 1 && !mpeg1) ? 72 : 144;
    return perSlot * bitsPerSecond / rate + padding;
}

// Size of an ID3v2 tag at the start (header, body and footer), or 0.
int64_t ID3v2TagSize(const uint8_t* data, int64_t size) {
    if (size < kID3v2HeaderBytes || std::memcmp(data, "ID3", 3) != 0 || data[3] == 0xFF || data[4] == 0xFF) return 0;
    int64_t body = 0;
    for (int32_t i = 6; i < 10; ++i) {
        if (data[i] & 0x80) return 0;  // the size is four 7-bit bytes
        body = (body << 7) | data[i];
    }
    const int64_t footer = (data[5] & 0x10) ? kID3v2HeaderBytes : 0;
    const int64_t total = kID3v2HeaderBytes + body + footer;
    return total <= size ? total : 0;
}

// True when frames of one kind follow each other from start on: either
// kMP3ChainFrames of them, or kMP3ShortChainFrames up to end (where the last
// may be cut or the next header no longer fits).
bool IsChainAt(const uint8_t* data, int64_t start, int64_t end) {
    FrameKind first;
    int64_t position = start;
    for (int32_t headers = 0; headers < kMP3ChainFrames; ++headers) {
        if (end - position < kHeaderBytes) return headers >= kMP3ShortChainFrames;
        FrameKind kind;
        const int64_t length = ParseHeader(data + position, kind);
        if (length == 0 || (headers > 0 && !(kind == first))) return false;
        first = kind;
        position += length;
    }
    return true;
}

}  // namespace

int64_t FindMP3FrameChain(const uint8_t* data, int64_t size) {
    int64_t end = size;
    if (size >= kID3v1Bytes && std::memcmp(data + size - kID3v1Bytes, "TAG", 3) == 0) end -= kID3v1Bytes;
    for (int64_t start = ID3v2TagSize(data, size); start + kHeaderBytes <= end; ++start) {
        if (data[start] == 0xFF && IsChainAt(data, start, end)) return start;
    }
    return -1;
}
