#include "hosts/common/YHostRoad.h"

#include <cstring>

#include "core/errors/YException.h"
#include "io/streams/YMemoryStream.h"
#include "plugin/core/YAudioPlugin.h"
#include "plugin/parameters/YParameterEventQueue.h"

namespace lh::hosts {

namespace {

constexpr char kChunkMagic[4] = {'L', 'H', 'c', 'h'};
constexpr uint32_t kChunkVersion = 1;
constexpr int64_t kChunkHeadBytes = 12;

void PassThrough(float* const* inputs, float* const* outputs, int32_t channels, int32_t frames) {
    for (int32_t c = 0; c < channels; ++c) {
        float* out = outputs[c];
        const float* in = inputs != nullptr ? inputs[c] : nullptr;
        if (out == nullptr || out == in) {
            continue;
        }
        if (in != nullptr) {
            std::memmove(out, in, sizeof(float) * size_t(frames));
        } else {
            std::memset(out, 0, sizeof(float) * size_t(frames));
        }
    }
}

uint32_t ReadWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

double ReadChunkValue(const uint8_t* chunk, int64_t index) {
    const uint8_t* p = chunk + kChunkHeadBytes + 8 * index;
    const uint64_t bits = uint64_t(ReadWord(p)) | uint64_t(ReadWord(p + 4)) << 32;
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

void WriteWord(YMemoryStream& stream, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    stream.Write(bytes, 4);
}

void RefuseChunk(const char* why) {
    YString text = YString::Literal("The host chunk could not be loaded: ");
    text += YString::Literal(why);
    throw YException(text, YExceptionCode::InvalidData);
}

}  // namespace

void RunHostBlock(YAudioPluginInterface& host, float** inputs, float** outputs, int32_t frames) {
    YAudioPlugin* plugin = host.GetPlugin();
    const int32_t channels = plugin->GetChannelCount() * plugin->GetOutputBusCount();
    YPluginBlockLock lock(*plugin);
    if (!lock.Acquired() || plugin->IsBypassed()) {
        PassThrough(inputs, outputs, channels, frames);
        return;
    }
    plugin->MarkBlockStart();
    plugin->ProcessBasicPlugin(inputs, outputs, frames);
}

void SaveHostChunk(YAudioPlugin& plugin, YMemoryStream& stream) {
    stream.Clear();
    YScopedLock hold(plugin.ParameterLock());
    const int32_t count = plugin.GetHostParameterCount();
    stream.Write(kChunkMagic, 4);
    WriteWord(stream, kChunkVersion);
    WriteWord(stream, uint32_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const double value = plugin.GetParameter(i).item->GetNormalized();
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        WriteWord(stream, uint32_t(bits));
        WriteWord(stream, uint32_t(bits >> 32));
    }
}

bool LoadHostChunk(YAudioPlugin& plugin, const void* data, int64_t size) {
    try {
        const auto* bytes = static_cast<const uint8_t*>(data);
        if (bytes == nullptr || size < kChunkHeadBytes || size > kMaxChunkBytes) {
            RefuseChunk("its size is out of range.");
        }
        if (std::memcmp(bytes, kChunkMagic, 4) != 0 || ReadWord(bytes + 4) != kChunkVersion) {
            RefuseChunk("it was not written by this plug-in.");
        }
        const int64_t count = ReadWord(bytes + 8);
        if (count > plugin.GetHostParameterCount() || size != kChunkHeadBytes + 8 * count) {
            RefuseChunk("its length does not match its contents.");
        }
        // Every value is checked before the first is applied.
        for (int64_t i = 0; i < count; ++i) {
            const double value = ReadChunkValue(bytes, i);
            if (!(value >= 0.0 && value <= 1.0)) {
                RefuseChunk("a value is out of range.");
            }
        }
        for (int64_t i = 0; i < count; ++i) {
            SetParameterFromHost(plugin, kNoOffset, int32_t(i), ReadChunkValue(bytes, i));
        }
        return true;
    } catch (const YException& e) {
        YString text = YString::Literal("Error loading plugin settings for ");
        text += plugin.GetName();
        text += YString::Literal(".\n\n");
        text += e.Message();
        ShowWarningMessage(text);
        return false;
    }
}

void SetParameterFromHost(YAudioPlugin& plugin, int32_t offset, int32_t index, double value) {
    YScopedLock hold(plugin.ParameterLock());
    if (index < 0 || index >= plugin.GetHostParameterCount()) {
        return;
    }
    // The item's own value first (what hosts and editors read back), then
    // processing: at once without an offset, else at its place in the block.
    YParameterItem& item = *plugin.GetParameter(index).item;
    if (!item.SetNormalizedQuiet(value)) {
        return;
    }
    if (offset == kNoOffset || offset <= 0) {
        item.SetNormalized(item.GetNormalized());
    } else {
        plugin.SetParameterEdited(offset, index, value);
    }
}

bool EchoSuppressed(YAudioPlugin& plugin) {
    // The registry tells its count only as what is left after a release.
    plugin.BeginNoEcho();
    return plugin.EndNoEcho() > 0;
}

YString ParameterUnitLabel(const YParameterItem&) { return YString(); }

bool PluginReceivesMIDI(const YAudioPlugin&) { return true; }
bool PluginSendsMIDI(const YAudioPlugin&) { return true; }
bool SurroundConfigured(const YAudioPlugin&) { return false; }

}  // namespace lh::hosts
