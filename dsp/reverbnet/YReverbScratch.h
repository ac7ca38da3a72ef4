#pragma once
// The per-engine scratch arena. Processing never allocates and never puts
// arrays sized by the block or the nesting on the stack, so every buffer a
// processor needs while processing comes from here: a fixed number of
// buffers of kReverbPieceMax floats per nesting level and channel, and four
// sets of channel pointer arrays per level for pieces and joint paths. The owner
// sizes it at build (channels x levels x buffers x 1024 floats) and feeds
// the root in pieces of at most kReverbPieceMax samples, so a buffer always
// holds one piece.
//
// A processor uses the buffers of its own level only; a child sits one
// level deeper, so a container's buffers survive its children's
// processing. Per-channel processing runs one channel at a time and uses
// channel 0's buffers; only joint processing needs every channel's.
#include "core/containers/YArray.h"

#include <cstdint>

// The largest piece the owner hands the root: a multiple of 32 so vector
// kernels see whole strides.
inline constexpr int32_t kReverbPieceMax = 1024;
inline constexpr int32_t kReverbScratchBuffersPerLevel = 4;
inline constexpr int32_t kReverbScratchPointerSets = 4;

class YReverbScratch {
public:
    // Grows (never shrinks) to the given channels and levels; buffers keep
    // no contents across a resize. Throws on allocation failure, leaving the
    // arena as it was.
    // set-up thread; allocates
    void Reserve(int32_t channels, int32_t levels);

    int32_t GetChannels() const { return channels_; }
    int32_t GetLevels() const { return levels_; }

    // kReverbPieceMax floats, 32-byte aligned. level < GetLevels(),
    // index < kReverbScratchBuffersPerLevel, channel < GetChannels().
    // audio thread; allocates nothing; never waits
    float* Buffer(int32_t level, int32_t index, int32_t channel = 0) {
        return floats_.Data() +
               (static_cast<int64_t>(Slot(level, channel)) * kReverbScratchBuffersPerLevel + index) * kReverbPieceMax;
    }
    // GetChannels() pointers, free for the caller to fill.
    // audio thread; allocates nothing; never waits
    float** Pointers(int32_t level, int32_t set) {
        return pointers_.Data() + (static_cast<int64_t>(level) * kReverbScratchPointerSets + set) * channels_;
    }
    // The owner's own pointer sets, used to feed the root in pieces.
    float** OwnerPointers(int32_t set) { return Pointers(levels_, set); }

private:
    int32_t Slot(int32_t level, int32_t channel) const { return level * channels_ + channel; }

    YArray<float, 0, YArrayAligned> floats_;
    YArray<float*> pointers_;
    int32_t channels_ = 0;
    int32_t levels_ = 0;
};
