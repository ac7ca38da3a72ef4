#include "dsp/reverbnet/YReverbScratch.h"

#include "core/errors/YException.h"

#include <algorithm>

void YReverbScratch::Reserve(int32_t channels, int32_t levels) {
    channels = std::max({channels, channels_, 1});
    levels = std::max({levels, levels_, 1});
    if (channels == channels_ && levels == levels_) {
        return;
    }
    const int64_t floats = static_cast<int64_t>(channels) * levels * kReverbScratchBuffersPerLevel * kReverbPieceMax;
    if (floats > INT32_MAX) {
        throw YException(YString(), "Scratch for the engine's channels and nesting cannot be accepted."_ys, 0);
    }
    // One pointer set more than the levels: the owner's.
    const int64_t pointers = static_cast<int64_t>(channels) * (levels + 1) * kReverbScratchPointerSets;
    YArray<float, 0, YArrayAligned> newFloats;
    YArray<float*> newPointers;
    // Written here so that its pages are mapped before the first block: a
    // network built by a worker would fault them in on the audio thread.
    newFloats.SetCountWritten(static_cast<int32_t>(floats));
    newPointers.SetCount(static_cast<int32_t>(pointers));
    floats_ = std::move(newFloats);
    pointers_ = std::move(newPointers);
    channels_ = channels;
    levels_ = levels;
}
