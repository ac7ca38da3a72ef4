// Host chunks into a plug-in: raw bytes and mutated saved states, in every
// form the chunk reader takes, held to the chunk loader's contract
// (fuzz/ChunkFuzzSupport.h).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/ChunkFuzzSupport.h"
#include "io/streams/YMemoryStream.h"
#include "tests/plugin/core/TestPlugin.h"

namespace {

std::string SaveState(YAudioPlugin& plugin) {
    YMemoryStream stream;
    if (!plugin.SaveChunk(stream)) {
        std::abort();
    }
    return std::string(reinterpret_cast<const char*>(stream.GetData()), size_t(stream.GetSize()));
}

lh::test::TestPlugin& Plugin() {
    static lh::test::TestPlugin* plugin = [] {
        auto* p = new lh::test::TestPlugin();
        p->parameterCount = 4;
        p->Initialize();
        return p;
    }();
    return *plugin;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lh::test::TestPlugin& plugin = Plugin();
    CheckChunkLoad(
        data, size, [&plugin] { return SaveState(plugin); },
        [&plugin](const uint8_t* bytes, size_t n) { return plugin.LoadChunk(bytes, int64_t(n)); });
    return 0;
}
