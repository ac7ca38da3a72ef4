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
    // What loaded is a state of the plug-in's own: it goes round unchanged
    // once the text layer has given its texts their lasting form (a text
    // holding an encoded lone surrogate reads back as its bytes, and is
    // then stable).
    std::string saved = SaveState(plugin);
    for (int pass = 0; pass < 2; ++pass) {
        if (!plugin.LoadChunk(saved.data(), int64_t(saved.size()))) {
            std::abort();
        }
        saved = SaveState(plugin);
    }
    if (!plugin.LoadChunk(saved.data(), int64_t(saved.size())) || SaveState(plugin) != saved) {
        std::abort();
    }
    return 0;
}
