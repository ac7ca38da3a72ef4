#include "io/audio/YSampleBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/errors/YException.h"
#include "io/audio/AudioFileLimits.h"
#include "io/audio/YWaveReader.h"
#include "platform/AlignedMemory.h"

namespace {

// One guard sample before frame 0 and three after the last frame, all zero,
// so kernels that read a little around a channel never leave its block.
constexpr size_t kGuardBytes = 16;

float* AllocateChannel(int32_t frames) {
    const size_t bytes = static_cast<size_t>(frames) * sizeof(float) + kGuardBytes;
    auto* block = static_cast<float*>(lh::platform::AlignedAllocate(bytes));
    if (block == nullptr) {
        ThrowOutOfMemory();
    }
    block[0] = 0.0f;
    std::fill_n(block + 1 + frames, 3, 0.0f);
    return block;
}

}  // namespace

YSampleBuffer::YSampleBuffer() = default;

YSampleBuffer::~YSampleBuffer() { Clear(); }

void YSampleBuffer::SetFloatFormat(bool on) {
    Flags = static_cast<uint8_t>(on ? (Flags | kSampleFloatFormat) : (Flags & ~kSampleFloatFormat));
}

// Walks the pointer arrays themselves (not ChannelCount, which outlives
// them), so a second Clear never sees a pointer it has already freed.
void YSampleBuffer::FreeChannelMemory() noexcept {
    if (!IsBorrowed()) {
        for (int32_t c = 0; c < ChannelAllocations.GetCount(); ++c) {
            float* block = ChannelAllocations[c];
            if (block == nullptr && c < Channels.GetCount()) {
                block = Channels[c];
            }
            lh::platform::AlignedFree(block);
        }
    }
    Channels.Free();
    ChannelAllocations.Free();
}

void YSampleBuffer::Clear() {
    FreeChannelMemory();
    Frames = 0;
    AllocatedFrames = 0;
    Flags = static_cast<uint8_t>(Flags & ~kSampleBorrowed);
    delete Chunks;
    Chunks = nullptr;
}

// Each array is nulled as soon as it has its size, so that a failure to size
// the second leaves no stray pointer in the first.
void YSampleBuffer::SizePointerArrays(int32_t channels) {
    const int32_t n = std::max(channels, 0);
    for (PointerArray* array : {&Channels, &ChannelAllocations}) {
        array->SetCount(n);
        for (int32_t c = 0; c < n; ++c) {
            (*array)[c] = nullptr;
        }
    }
}

void YSampleBuffer::Resize(int32_t channels, int32_t frames) {
    if (ChannelCount == channels && Frames == frames && Channels.GetCount() == std::max(channels, 0)) {
        return;
    }
    Clear();
    frames = std::max(frames, 0);
    SizePointerArrays(channels);
    ChannelCount = channels;
    // Channels not reached when an allocation fails stay null, so Clear and
    // the destructor remain safe, and the buffer reports no frames until
    // every channel holds them.
    for (int32_t c = 0; c < Channels.GetCount(); ++c) {
        float* block = AllocateChannel(frames);
        ChannelAllocations[c] = block;
        Channels[c] = block + 1;
    }
    Frames = AllocatedFrames = frames;
}

void YSampleBuffer::Setup(int32_t channels, double rate, int32_t frames, bool clear) {
    if (channels != ChannelCount || frames != Frames || std::fabs(SampleRate - rate) >= 1e-10 ||
        Channels.GetCount() != std::max(channels, 0)) {
        Clear();
        SampleRate = rate;
        Resize(channels, frames);
    }
    if (clear) {
        for (int32_t c = 0; c < Channels.GetCount(); ++c) {
            std::fill_n(Channels[c], Frames, 0.0f);
        }
    }
}

void YSampleBuffer::AttachChannels(float* const* pointers, int32_t count, int32_t frames, int32_t offset) {
    Clear();
    Frames = AllocatedFrames = std::max(frames, 0);
    Flags |= kSampleBorrowed;
    SizePointerArrays(count);
    for (int32_t c = 0; c < Channels.GetCount(); ++c) {
        ChannelAllocations[c] = pointers[c];
        Channels[c] = pointers[c] + offset;
    }
    ChannelCount = count;
}

// The offset is kept inside the other buffer, so the view never starts or
// reaches past its last frame and its length is never negative.
void YSampleBuffer::AttachBuffer(const YSampleBuffer& other, int32_t maxFrames, int32_t offset) {
    if (&other == this) {
        return;
    }
    Clear();
    offset = std::clamp(offset, 0, other.Frames);
    ChannelCount = other.ChannelCount;
    SampleRate = other.SampleRate;
    AllocatedFrames = other.AllocatedFrames;
    Frames = std::max(std::min(maxFrames, other.Frames - offset), 0);
    FileName = other.FileName;
    Flags |= kSampleBorrowed;
    SizePointerArrays(other.Channels.GetCount());
    for (int32_t c = 0; c < Channels.GetCount(); ++c) {
        float* start = other.Channels[c];
        Channels[c] = start != nullptr ? start + offset : nullptr;
        ChannelAllocations[c] = other.ChannelAllocations[c];
    }
}

void YSampleBuffer::DetachChannels() {
    Channels.Free();
    ChannelAllocations.Free();
    Frames = 0;
    AllocatedFrames = 0;
    Flags = static_cast<uint8_t>(Flags & ~kSampleBorrowed);
}
