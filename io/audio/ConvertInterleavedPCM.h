#pragma once
// Conversion of interleaved integer or floating-point PCM bytes into the
// float channels of a sample buffer; shared by the WAV and AIFF readers.
#include <cstdint>

class YSampleBuffer;

// True for the sample widths ConvertInterleavedPCM understands.
bool IsSupportedPCMWidth(int32_t bits);

// Converts the frames held in byteCount bytes (channelsToFill channels kept,
// channelsToSkip passed over in every frame) into the buffer from frame
// destFrame on. With destFrame 0 or less the buffer is first sized to the
// frames given; otherwise only the frames that fit in it are written.
// Widths other than 8, 16, 24, 32 and 64 throw "Invalid source bitrate.".
void ConvertInterleavedPCM(YSampleBuffer& buffer, const uint8_t* bytes, int32_t byteCount, int32_t bitsPerSample,
                           int32_t channelsToFill, bool floatingPoint, int32_t channelsToSkip, int32_t destFrame);
// The same into the buffer as it is, from frame destFrame (0 included) on;
// readers that convert a file piece by piece use it.
void ConvertInterleavedPCMAt(YSampleBuffer& buffer, const uint8_t* bytes, int32_t byteCount, int32_t bitsPerSample,
                             int32_t channelsToFill, bool floatingPoint, int32_t channelsToSkip, int32_t destFrame);

// Bytes a reader converts at a time: whole frames of at most this size.
inline constexpr int32_t kPCMPieceBytes = 1 << 16;
int32_t PCMPieceBytes(int32_t bytesPerFrame);
