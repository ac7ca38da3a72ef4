// Host chunks given to a VST2 instance: a refused chunk must leave the
// instance working, an accepted one must read back at the size it came in
// (values may move by their own rounding).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hosts/vst2/YAudioPluginVSTAdapter.h"

namespace {

intptr_t Host(lh::vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == lh::vst2::audioMasterVersion ? 2400 : 0;
}

lh::vst2::AEffect* Instance() {
    static lh::vst2::AEffect* effect = CreateVST2Effect(&Host);
    return effect;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lh::vst2::AEffect* effect = Instance();
    std::vector<uint8_t> chunk(data, data + size);
    const intptr_t loaded =
        effect->dispatcher(effect, lh::vst2::effSetChunk, 0, intptr_t(chunk.size()), chunk.data(), 0.0f);
    void* saved = nullptr;
    const intptr_t savedSize = effect->dispatcher(effect, lh::vst2::effGetChunk, 0, 0, &saved, 0.0f);
    if (loaded == 1 && savedSize != intptr_t(size)) {
        std::abort();
    }
    return 0;
}
