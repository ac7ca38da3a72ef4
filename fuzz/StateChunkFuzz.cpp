// Host chunks into a plug-in: raw bytes and mutated saved states, in every
// form the chunk reader takes. A chunk either loads, and then the plug-in's
// state saves and loads back to the same bytes, or it is refused and the
// plug-in keeps exactly the state it had. Anything else (a crash, a
// sanitizer report, an exception out of LoadChunk) is a fault.
#include <cstdint>
#include <cstdlib>
#include <string>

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
    const std::string before = SaveState(plugin);
    if (!plugin.LoadChunk(data, int64_t(size))) {
        if (SaveState(plugin) != before) {
            std::abort();  // a refused chunk changed the state
        }
        return 0;
    }
    // What loaded is a state of the plug-in's own: it goes round unchanged.
    const std::string once = SaveState(plugin);
    if (!plugin.LoadChunk(once.data(), int64_t(once.size())) || SaveState(plugin) != once) {
        std::abort();
    }
    return 0;
}
