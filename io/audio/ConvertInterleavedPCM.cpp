/*
 * Spreads interleaved PCM bytes over the separate float channels of a YSampleBuffer.
 * ConvertInterleavedPCM resizes the buffer when writing starts at frame 0, then passes the work to
 * ConvertInterleavedPCMAt, which limits frames and channels to what the buffer has and picks a
 * decoder by sample width. Later pieces, with a positive destFrame, never resize, so the buffer
 * must already have room for them or their surplus frames are dropped.
 */
#include "io/audio/ConvertInterleavedPCM.h"

#include <algorithm>
#include <cstring>

#include "core/errors/YException.h"
#include "io/audio/YSampleBuffer.h"
#include "simd/kernels/KernelTable.h"

namespace {

// Scale factors are the floats nearest 1/127, 1/32767 and 1/8388607; the
// divisions below round once, to exactly those floats.
constexpr float kScale8 = 1.0f / 127.0f;
constexpr float kScale16 = 1.0f / 32767.0f;
constexpr float kScale24 = 1.0f / 8388607.0f;
// A double, because 2147483647 has no exact float; the product is rounded to float only once, in
// DecodeInt32.
constexpr double kScale32 = 1.0 / 2147483647.0;
// Divides by 2^63, so the lowest int64 maps to exactly -1.
constexpr double kScale64 = 1.0 / 9223372036854775808.0;
// Doubles beyond this are taken as broken data, not as loud audio.
constexpr float kDoubleClamp = 100.0f;

struct Decode8 {
    static constexpr int32_t kBytes = 1;
    static float Get(const uint8_t* p) { return static_cast<float>(static_cast<int32_t>(p[0]) - 127) * kScale8; }
};
struct Decode16 {
    static constexpr int32_t kBytes = 2;
    static float Get(const uint8_t* p) {
        // The cast to int16_t restores the sign: bytes 00 80 form 0x8000, become -32768 and give
        // about -1.00003, just past -1.
        return static_cast<float>(static_cast<int16_t>(p[0] | (p[1] << 8))) * kScale16;
    }
};
struct Decode24 {
    static constexpr int32_t kBytes = 3;
    static float Get(const uint8_t* p) {
        // The three bytes go into the upper 24 bits so that the sign bit lands in bit 31. FF FF FF
        // becomes 0xFFFFFF00, and the shift back by 8 gives -1.
        const uint32_t u =
            static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 24;
        const int32_t v = static_cast<int32_t>(u) >> 8;  // sign-extends
        return static_cast<float>(v) * kScale24;
    }
};
struct DecodeFloat32 {
    static constexpr int32_t kBytes = 4;
    static float Get(const uint8_t* p) {
        float v;
        // memcpy allows a sample at any byte offset. It takes the bytes in the host's order,
        // whereas the 16- and 24-bit decoders assemble little-endian values themselves.
        std::memcpy(&v, p, 4);
        return v;
    }
};
struct DecodeInt32 {
    static constexpr int32_t kBytes = 4;
    static float Get(const uint8_t* p) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return static_cast<float>(v * kScale32);
    }
};
struct DecodeFloat64 {
    static constexpr int32_t kBytes = 8;
    static float Get(const uint8_t* p) {
        double v;
        std::memcpy(&v, p, 8);
        return static_cast<float>(v);
    }
};
struct DecodeInt64 {
    static constexpr int32_t kBytes = 8;
    static float Get(const uint8_t* p) {
        int64_t v;
        std::memcpy(&v, p, 8);
        return static_cast<float>(static_cast<double>(v) * kScale64);
    }
};

// Works one channel at a time: in starts at that channel's sample in the first frame and moves on
// by a whole frame. With 16-bit samples, two filled channels and one skipped, stride is 6 and
// channel 1 reads at bytes 2, 8 and 14. Skipped channels are thus the last ones of each frame.
template <typename Decoder>
void ConvertFrames(YSampleBuffer& buffer, const uint8_t* bytes, int32_t frames, int32_t fill, int32_t stride,
                   int32_t destFrame) {
    for (int32_t c = 0; c < fill; ++c) {
        float* out = buffer.Channels[c] + destFrame;
        const uint8_t* in = bytes + static_cast<int64_t>(c) * Decoder::kBytes;
        for (int32_t f = 0; f < frames; ++f, in += stride) {
            out[f] = Decoder::Get(in);
        }
    }
}

// The plain float layouts skip the per-sample decode.
bool ConvertFloatFast(YSampleBuffer& buffer, const uint8_t* bytes, int32_t frames, int32_t fill, int32_t skip,
                      int32_t destFrame) {
    // Both fast paths need tightly packed frames of one or two floats. The caller guarantees that
    // fill is at least 1 and equals the channels in the data.
    if (skip != 0 || fill > 2) {
        return false;
    }
    if (fill == 1) {
        std::memcpy(buffer.Channels[0] + destFrame, bytes, sizeof(float) * static_cast<size_t>(frames));
    } else {
        VecDeinterleave2(buffer.Channels[0] + destFrame, buffer.Channels[1] + destFrame,
                         reinterpret_cast<const float*>(bytes), 2 * frames);
    }
    return true;
}

[[noreturn]] void ThrowInvalidBitrate() { throw YException(YString::Literal("Invalid source bitrate.")); }

}  // namespace

bool IsSupportedPCMWidth(int32_t bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64; }

int32_t PCMPieceBytes(int32_t bytesPerFrame) {
    // Rounds the piece size down to whole frames, so no frame is split between pieces; a frame
    // larger than a piece is taken whole. bytesPerFrame must be positive, since it is a divisor.
    return bytesPerFrame >= kPCMPieceBytes ? bytesPerFrame : kPCMPieceBytes / bytesPerFrame * bytesPerFrame;
}

void ConvertInterleavedPCM(YSampleBuffer& buffer, const uint8_t* bytes, int32_t byteCount, int32_t bitsPerSample,
                           int32_t channelsToFill, bool floatingPoint, int32_t channelsToSkip, int32_t destFrame) {
    // Tested before the empty-input return, so an unsupported width throws even when there are no
    // bytes.
    if (!IsSupportedPCMWidth(bitsPerSample)) {
        ThrowInvalidBitrate();
    }
    const int32_t stride = (channelsToFill + channelsToSkip) * (bitsPerSample / 8);
    if (channelsToFill <= 0 || channelsToSkip < 0 || byteCount <= 0) {
        return;
    }
    // Frame 0 means a fresh start: 1000 bytes of 16-bit stereo have a stride of 4 and size the
    // buffer to 250 frames.
    if (destFrame <= 0) {
        destFrame = 0;
        buffer.Resize(channelsToFill, byteCount / stride);
    }
    ConvertInterleavedPCMAt(buffer, bytes, byteCount, bitsPerSample, channelsToFill, floatingPoint, channelsToSkip,
                            destFrame);
}

void ConvertInterleavedPCMAt(YSampleBuffer& buffer, const uint8_t* bytes, int32_t byteCount, int32_t bitsPerSample,
                             int32_t channelsToFill, bool floatingPoint, int32_t channelsToSkip, int32_t destFrame) {
    if (!IsSupportedPCMWidth(bitsPerSample)) {
        ThrowInvalidBitrate();
    }
    const int32_t stride = (channelsToFill + channelsToSkip) * (bitsPerSample / 8);
    if (channelsToFill <= 0 || channelsToSkip < 0 || byteCount <= 0 || destFrame < 0) {
        return;
    }
    // The division drops an incomplete last frame: 1003 bytes at stride 4 give 250 frames. The
    // checks above keep stride positive.
    int32_t frames = byteCount / stride;
    // Never write outside the channels or frames the buffer has.
    frames = std::min(frames, std::max(buffer.Frames - destFrame, 0));
    // Channels the buffer lacks are not written, but stride still counts them, so the remaining
    // channels stay aligned.
    const int32_t fill = std::min(channelsToFill, buffer.Channels.GetCount());
    if (frames == 0 || fill <= 0) {
        return;
    }
    switch (bitsPerSample) {
        case 8: ConvertFrames<Decode8>(buffer, bytes, frames, fill, stride, destFrame); break;
        case 16: ConvertFrames<Decode16>(buffer, bytes, frames, fill, stride, destFrame); break;
        case 24: ConvertFrames<Decode24>(buffer, bytes, frames, fill, stride, destFrame); break;
        case 32:
            // The fast path is not told the stride, so it may run only if every channel in the
            // data has a destination. Otherwise three-channel data going into a two-channel buffer
            // would be read as packed stereo.
            if (!floatingPoint) {
                ConvertFrames<DecodeInt32>(buffer, bytes, frames, fill, stride, destFrame);
            } else if (fill != channelsToFill ||
                       !ConvertFloatFast(buffer, bytes, frames, fill, channelsToSkip, destFrame)) {
                ConvertFrames<DecodeFloat32>(buffer, bytes, frames, fill, stride, destFrame);
            }
            break;
        default:
            if (!floatingPoint) {
                ConvertFrames<DecodeInt64>(buffer, bytes, frames, fill, stride, destFrame);
                break;
            }
            ConvertFrames<DecodeFloat64>(buffer, bytes, frames, fill, stride, destFrame);
            // Clamps in place, after narrowing to float and only over the frames just written: 3.5
            // stays, 250 becomes 100. 32-bit floats are stored unclamped.
            for (int32_t c = 0; c < fill; ++c) {
                float* out = buffer.Channels[c] + destFrame;
                VecClamp(out, out, frames, -kDoubleClamp, kDoubleClamp);
            }
            break;
    }
}
