// The clamp at the end of a processed block, and when a plug-in may leave
// it out: its outputs are then copies of outputs already clamped.
#include "plugin/core/YAudioPlugin.h"

// Both asked only here, so in line: a host whose children clamped asks them
// every block.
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

void YAudioPlugin::FinishClamp(float** outputs, int32_t frames) {
    // A plug-in without children answers no at once.
    if (!OutputsClampedByChildren() || !FrameKeptProcessedOutputs()) {
        ClampOutputs(outputs, frames);
    }
    ++clampedBlocks_;
}

bool YAudioPlugin::FrameHandsOutputsOver() const {
    // The frame mixes the dry signal in after the processing while the
    // bypass is on or its fade runs, as it read them before the processing.
    return bypassState_ == 0 && bypassFade_ >= kFadeFinished && FrameAddsNothingAfterProcessing();
}
