// Host chunks given to a VST2 instance: a refused chunk must leave the
// instance's state exactly as it was, and what an accepted one saves must load again and
// save the same bytes. A chunk may come in any stored form the loader
// reads (compressed or not), so its own size says nothing about the saved
// one's; a text holding an encoded lone surrogate reads back as its bytes
// and is stable from the second round on, as in the state chunk target.
#include <cstdint>
#include <cstdlib>
#include <string>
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

// The instance's chunk, copied: the adapter reuses its buffer.
std::string Save(lh::vst2::AEffect* effect) {
    void* saved = nullptr;
    const intptr_t size = effect->dispatcher(effect, lh::vst2::effGetChunk, 0, 0, &saved, 0.0f);
    if (size <= 0 || saved == nullptr) {
        std::abort();  // a save that failed or came back empty
    }
    return std::string(static_cast<const char*>(saved), size_t(size));
}

bool Load(lh::vst2::AEffect* effect, std::string chunk) {
    return effect->dispatcher(effect, lh::vst2::effSetChunk, 0, intptr_t(chunk.size()), chunk.data(), 0.0f) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lh::vst2::AEffect* effect = Instance();
    const std::string before = Save(effect);
    std::vector<uint8_t> chunk(data, data + size);
    const intptr_t loaded =
        effect->dispatcher(effect, lh::vst2::effSetChunk, 0, intptr_t(chunk.size()), chunk.data(), 0.0f);
    std::string saved = Save(effect);
    if (loaded != 1) {
        if (saved != before) {
            std::abort();  // a refused chunk changed the state
        }
        return 0;
    }
    for (int pass = 0; pass < 2; ++pass) {
        if (!Load(effect, saved)) {
            std::abort();  // the instance refused its own chunk
        }
        saved = Save(effect);
    }
    if (!Load(effect, saved) || Save(effect) != saved) {
        std::abort();
    }
    return 0;
}
