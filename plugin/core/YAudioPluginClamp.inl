// The clamp at the end of a processed block, and when a plug-in may leave
// it out: its outputs are then copies of outputs already clamped; then the
// rest of the block's finish. In line in the roads that finish a block;
// included only by the plug-in's own sources.
#pragma once

#include <algorithm>

#include "plugin/core/YAudioPlugin.h"
#include "plugin/core/YAudioPluginInterface.h"
#include "plugin/core/YOutputClamp.h"

// Both asked only in the clamp and the frame's hand-over, so in line: a host
// whose children clamped asks them every block.
__attribute__((always_inline)) inline bool YAudioPlugin::FrameAddsNothingAfterProcessing() const {
    return loudnessOn_ == 0 && limiterOn_ == 0 && factorInUse_ < 2 && effectiveChannelMode_ == kModeLeftRight &&
           globals_.auditionDifference == 0;
}

__attribute__((always_inline)) inline bool YAudioPlugin::FrameKeptProcessedOutputs() const {
    // Each of these writes the outputs after the processing, from inputs the
    // clamp has not seen (the dry signal) or by a gain or filter of its own.
    // The bypass state is not enough: the block that ends a fade mixed the
    // dry signal in, and leaves the fade finished.
    return dryMixed_ == 0 && FrameAddsNothingAfterProcessing();
}

// In line in FinishClamp, its one caller.
__attribute__((always_inline)) inline void YAudioPlugin::ClampOutputs(float** outputs, int32_t frames) const {
    // One scan of every channel: a block nearly always lies within the
    // limit, and then one look at the lanes answers for all of them. A
    // channel the host gave twice is listed once where it follows itself;
    // clamping it twice would change nothing anyway.
    // One stereo bus, most blocks': the list is the array, or its first
    // channel alone. Asked from the layout itself first, without the bus
    // limit (one bus of two fits any limit).
    const auto clampStereo = [&]() __attribute__((always_inline)) {
        ClampOutputChannels(outputs, outputs[1] != nullptr && outputs[1] != outputs[0] ? 2 : 1, frames, kSampleLimit);
    };
    if (busStride_ == 2 && outputBusCount_ == 1 && activeChannels_ >= 2 && outputs[0] != nullptr) {
        clampStereo();
        return;
    }
    const int32_t active = std::min(activeChannels_, busStride_);
    const int32_t outputBuses = OutputBusLimit();
    if (outputBuses == 1 && active == 2 && outputs[0] != nullptr) {
        clampStereo();
        return;
    }
    float* channels[kMaxBlockPointers];
    int32_t count = 0;
    for (int32_t b = 0; b < outputBuses; ++b) {
        for (int32_t c = 0; c < active; ++c) {
            float* out = outputs[b * busStride_ + c];
            if (out != nullptr && (count == 0 || channels[count - 1] != out)) {
                channels[count++] = out;
            }
        }
    }
    ClampOutputChannels(channels, count, frames, kSampleLimit);
}

// In line in the block's finish, its one caller: every processed block
// ends here.
__attribute__((always_inline)) inline void YAudioPlugin::FinishClamp(float** outputs, int32_t frames) {
    // A plug-in without children answers no at once.
    if (!OutputsClampedByChildren() || !FrameKeptProcessedOutputs()) {
        ClampOutputs(outputs, frames);
    }
    ++clampedBlocks_;
}

// In line in the held block and the child's short road: every block
// goes through one of them.
__attribute__((always_inline)) inline void YAudioPluginInterface::FinishProcessedBlock(YAudioPlugin& p, float** inputs,
                                                                                       float** outputs, int32_t frames,
                                                                                       bool maySleep) {
    p.FinishClamp(outputs, frames);
    if (p.quietOutputEnds_ != 0 || !p.EveryLastOutputSampleSounds(outputs, frames)) {
        ZeroFadedOutputTails(p, outputs, frames);
    }
    if (maySleep && p.FirstOutputSampleSounds(outputs)) {
        // The usual sounding block: its first sample answers what the
        // silence test would, without gathering the channel lists.
        p.sleepMonitor_.Wake(p.asleep_, p.sampleRate_);
    } else if (maySleep) {
        UpdateSleepOnSilentBlock(p, inputs, outputs, frames);
    }
    // Only counts down and raises a flag: the interface's tick re-measures
    // and reports, off the audio thread.
    p.CountDownLatencyRecheck(frames);
}
