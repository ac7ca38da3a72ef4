// Whether the frame hands the processed outputs over as they are (the
// clamp's own pieces are in line where the block ends).
#include "plugin/core/YAudioPluginClamp.inl"

bool YAudioPlugin::FrameHandsOutputsOver() const {
    // The frame mixes the dry signal in after the processing while the
    // bypass is on or its fade runs, as it read them before the processing.
    return bypassState_ == 0 && !bypassFade_.Active() && FrameAddsNothingAfterProcessing();
}
