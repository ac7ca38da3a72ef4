// Host chunks given to a VST2 instance, held to the chunk loader's contract
// (fuzz/ChunkFuzzSupport.h). A chunk may come in any stored form the loader
// reads (compressed or not), so its own size says nothing about the saved
// one's.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/ChunkFuzzSupport.h"
#include "hosts/vst2/YAudioPluginVSTAdapter.h"

namespace {

intptr_t Host(lh::vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == lh::vst2::audioMasterVersion ? 2400 : 0;
}

lh::vst2::AEffect* Instance() {
    static lh::vst2::AEffect* effect = CreateVST2Effect(&Host);
    return effect;
}

// The instance's chunk, copied: the adapter reuses its buffer.
std::string Save(lh::vst2::AEffect* effect) {
    void* saved = nullptr;
    const intptr_t size = effect->dispatcher(effect, lh::vst2::effGetChunk, 0, 0, &saved, 0.0f);
    if (size <= 0 || saved == nullptr) {
        std::abort();  // a save that failed or came back empty
    }
    return std::string(static_cast<const char*>(saved), size_t(size));
}

// The host's own copy of the bytes, as a host hands over its buffer.
bool Load(lh::vst2::AEffect* effect, const uint8_t* data, size_t size) {
    std::vector<uint8_t> chunk(data, data + size);
    return effect->dispatcher(effect, lh::vst2::effSetChunk, 0, intptr_t(chunk.size()), chunk.data(), 0.0f) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lh::vst2::AEffect* effect = Instance();
    CheckChunkLoad(
        data, size, [effect] { return Save(effect); },
        [effect](const uint8_t* bytes, size_t n) { return Load(effect, bytes, n); });
    return 0;
}
