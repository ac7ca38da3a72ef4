// Host chunks given to an AAX instance through its chunk record: a refused
// chunk must leave the instance working, and an accepted one must be saved
// again and handed over within the record the host measured.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hosts/aax/YAudioPluginAAXAdapter.h"

namespace {

YAudioPluginAAXAdapter* Instance() {
    static YAudioPluginAAXAdapter* adapter = YAAXDispatchCreateInstance("Lanternhall", "Reverb");
    return adapter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YAudioPluginAAXAdapter* adapter = Instance();
    constexpr auto kId = YAudioPluginAAXAdapter::kOwnChunkId;
    std::vector<uint8_t> bytes(data, data + size);
    const lh::aax::PlugInChunk in{kId, int32_t(bytes.size()), bytes.data()};
    adapter->SetChunk(kId, &in);
    uint32_t measured = 0;
    if (adapter->GetChunkSize(kId, &measured) != lh::aax::kSuccess) {
        std::abort();
    }
    std::vector<uint8_t> out(measured);
    lh::aax::PlugInChunk record{kId, int32_t(measured), out.data()};
    if (adapter->GetChunk(kId, &record) != lh::aax::kSuccess || uint32_t(record.size) != measured) {
        std::abort();
    }
    return 0;
}
