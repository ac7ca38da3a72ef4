// Host chunks given to an AAX instance through its chunk record, held to the
// chunk loader's contract (fuzz/ChunkFuzzSupport.h); every save goes the
// host's way, measured first and then handed over within the record the
// host measured.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/ChunkFuzzSupport.h"
#include "hosts/aax/YAudioPluginAAXAdapter.h"

namespace {

constexpr auto kId = YAudioPluginAAXAdapter::kOwnChunkId;

YAudioPluginAAXAdapter* Instance() {
    static YAudioPluginAAXAdapter* adapter = YAAXDispatchCreateInstance("Lanternhall", "Reverb");
    return adapter;
}

std::string Save(YAudioPluginAAXAdapter* adapter) {
    uint32_t measured = 0;
    if (adapter->GetChunkSize(kId, &measured) != lh::aax::kSuccess || measured == 0) {
        std::abort();  // a save that failed or came back empty
    }
    std::string out(measured, '\0');
    lh::aax::PlugInChunk record{kId, int32_t(measured), reinterpret_cast<uint8_t*>(out.data())};
    if (adapter->GetChunk(kId, &record) != lh::aax::kSuccess || uint32_t(record.size) != measured) {
        std::abort();
    }
    return out;
}

bool Load(YAudioPluginAAXAdapter* adapter, const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    const lh::aax::PlugInChunk in{kId, int32_t(bytes.size()), bytes.data()};
    return adapter->SetChunk(kId, &in) == lh::aax::kSuccess;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YAudioPluginAAXAdapter* adapter = Instance();
    CheckChunkLoad(
        data, size, [adapter] { return Save(adapter); },
        [adapter](const uint8_t* bytes, size_t n) { return Load(adapter, bytes, n); });
    return 0;
}
