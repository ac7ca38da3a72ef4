// Stand-ins for the set-up flags and the sub-block road until they land.
#include "plugin/core/YAudioPlugin.h"

void YAudioPlugin::UpdateProcessingFlags(int32_t frames) {}

void YAudioPlugin::ProcessSubBlocks(float** inputs, float** outputs, int32_t frames) {
    ProcessBasicPlugin(inputs, outputs, frames);
}
