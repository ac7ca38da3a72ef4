#include "hosts/common/YHostRoad.h"

#include <cstring>

#include "core/errors/YException.h"
#include "io/streams/YMemoryStream.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/parameters/YParameterEventQueue.h"

namespace lh::hosts {

void RunHostBlock(YAudioPluginInterface& host, float** inputs, float** outputs, int32_t frames) {
    host.ProcessAudio(inputs, outputs, frames);
}

void ClearBlockPointers(float** table, int32_t count) {
    if (count > 0) {
        std::memset(table, 0, size_t(count) * sizeof(float*));
    }
}

void SaveHostChunk(YAudioPlugin& plugin, YMemoryStream& stream) {
    stream.Clear();
    if (!plugin.SaveChunk(stream)) {
        // A failed save is no chunk: the host gets none rather than a part.
        stream.Clear();
    }
}

bool LoadHostChunk(YAudioPlugin& plugin, const void* data, int64_t size) {
    if (data == nullptr || size <= 0 || size > kMaxChunkBytes) {
        return false;
    }
    return plugin.LoadChunk(data, size);
}

void SetParameterFromHost(YAudioPlugin& plugin, int32_t offset, int32_t index, double value, double* taken) {
    plugin.SetParameterFromHost(offset == kNoOffset || offset < 0 ? YParameterEventQueue::kEndOfBlock : offset, index,
                                value, taken);
}

bool EchoSuppressed(YAudioPlugin& plugin) {
    // An edit a block makes is the plug-in's own, as the sending side has it.
    return plugin.IsEchoOnThisThread() && !plugin.IsInBlockOnThisThread();
}

YString ParameterUnitLabel(const YParameterItem&) { return YString(); }

bool PluginReceivesMIDI(const YAudioPlugin&) { return true; }
bool PluginSendsMIDI(const YAudioPlugin&) { return true; }
bool SurroundConfigured(const YAudioPlugin&) { return false; }

}  // namespace lh::hosts
