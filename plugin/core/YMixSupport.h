#pragma once
// Shared pieces of the mix and buffer helpers of YAudioPlugin.
//
// Work memory of the mix helpers: per-sample weights and values come from
// the shared scratch pool, never from block-length arrays on the audio
// thread's stack (a host block of 65536 samples would need half a megabyte
// there). Weights that the helpers compute themselves are made chunk by
// chunk, so their buffer has one size whatever the block length.
#include <cmath>
#include <cstdint>

#include "core/containers/YScratchBufferPool.h"
#include "platform/ipp/Vector.h"
#include "plugin/parameters/YParameterItem.h"

// The level of the panorama's law (in decibels, 6 the linear law) at the
// centre, as a factor. audio thread; allocates nothing; never waits.
inline double PanLawLevel(double lawDecibels) { return std::pow(10.0, (lawDecibels - 6.0) / 20.0); }

// Whether two channels of frames samples each share a sample (none when
// frames is 0): their starts lie less than a channel apart, one unsigned
// comparison of the difference. audio thread; allocates nothing; never
// waits.
inline bool ChannelsOverlap(const float* a, const float* b, int32_t frames) {
    if (frames <= 0) {
        return false;
    }
    const uintptr_t bytes = uintptr_t(frames) * sizeof(float);
    return reinterpret_cast<uintptr_t>(a) - reinterpret_cast<uintptr_t>(b) + (bytes - 1) < 2 * bytes - 1;
}

// Whether two input channels, both given, share no sample with two given
// output channels: the four pairs, with no list built or kept. The stereo
// block's own look, cheaper than a memo of the last answer. audio thread;
// allocates nothing; never waits.
inline bool TwoChannelsApart(const float* const* inputs, const float* const* outputs, int32_t frames) {
    const float* in0 = inputs[0];
    const float* in1 = inputs[1];
    const float* out0 = outputs[0];
    const float* out1 = outputs[1];
    return in0 != nullptr && in1 != nullptr && out0 != nullptr && out1 != nullptr &&
           !ChannelsOverlap(in0, out0, frames) && !ChannelsOverlap(in0, out1, frames) &&
           !ChannelsOverlap(in1, out0, frames) && !ChannelsOverlap(in1, out1, frames);
}

class YMixScratch {
public:
    // Samples per chunk of computed weights.
    static constexpr int32_t kChunk = 512;
    // Per-sample arrays that one helper uses at once.
    static constexpr int32_t kLanes = 4;

    // Room for kLanes arrays of `length` floats. audio thread; allocates
    // nothing once the pool holds a buffer of this size (Warm); may wait
    // for the pool's list lock, held only to unlink a buffer.
    explicit YMixScratch(int32_t length)
        : length_(length), holder_(int32_t(sizeof(float)) * kLanes * (length < 1 ? 1 : length)) {}
    float* Lane(int32_t lane) const { return holder_.As<float>() + lane * length_; }

    // Leaves one buffer of every pool size class that blocks of up to
    // maxBlock samples (or a chunk) ask for, so that no block length up to
    // that allocates on the audio thread. set-up thread; allocates.
    static void Warm(int32_t maxBlock) {
        const int64_t most = int64_t(sizeof(float)) * kLanes * (maxBlock > kChunk ? maxBlock : kChunk);
        for (int32_t c = 0; c < YScratchBufferPool::kClassCount; ++c) {
            if (c > 0 && YScratchBufferPool::ClassBlockSize(c - 1) >= most) {
                break;
            }
            YScratchBufferHolder buffer(YScratchBufferPool::ClassBlockSize(c));
        }
        if (most > YScratchBufferPool::kLargestClassBlock) {
            YScratchBufferHolder buffer{int32_t(most)};
        }
    }

private:
    int32_t length_;
    YScratchBufferHolder holder_;
};

namespace lh::mix {

// A quarter turn: mix positions 0 to 1 become angles of quarter-sine weights.
inline constexpr double kHalfPi = 1.5707963267948966;

// Values closer than this are the same value; a step smaller is no ramp.
inline constexpr double kUnchanged = 1e-10;

inline bool Differs(double a, double b) { return std::fabs(a - b) >= kUnchanged; }

// Copies input to output, or adds it; nothing when copying onto itself.
inline void PassChannel(const float* input, float* output, int32_t frames, bool accumulate) {
    if (accumulate) {
        lh::platform::ipp::Add_32f_I(input, output, frames);
    } else if (input != output) {
        lh::platform::ipp::Copy_32f(input, output, frames);
    }
}

// The pan of one sample pair at position h (-1 to 1) with the law's linear
// level: both outputs scaled by (law - 1) |h| + 1.
inline void PanSample(float l, float r, double h, double law, float& left, float& right) {
    const double k = (law - 1.0) * std::fabs(h) + 1.0;
    left = float(((h >= 0.0 ? 0.0 : -h) * r + (h >= 0.0 ? 1.0 - h : 1.0) * l) * k);
    right = float(((h >= 0.0 ? 1.0 : 1.0 + h) * r + (h > 0.0 ? h : 0.0) * l) * k);
}

// Whether an item's value changes within this block (its modulation runs).
inline bool IsMoving(const YTypedParameterItem& item) { return item.IsModulated() && item.GetModulator() != nullptr; }

}  // namespace lh::mix
