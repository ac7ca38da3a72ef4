// Preset files from outside: bytes in any stored form read as a preset
// tree (with its caps), are compressed as a load does, and every
// compressed preset expands again with its shared attributes. Refusals
// are YExceptions; a compressed preset must expand to a preset.
#include <cstdint>
#include <cstdlib>

#include "core/errors/YException.h"
#include "io/streams/YMemoryStream.h"
#include "presets/manager/YPresetManager.h"
#include "presets/manager/YPresetTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YMemoryStream input;
    input.Attach(data, int64_t(size));
    YXmlNode tree;
    try {
        ReadPresetTreeStream(input, "fuzzpresets"_ys, tree);
    } catch (const YException&) {
        return 0;
    }
    YPresetManager::CompressPresets(tree);
    YPresetList list;
    YPresetManager::CollectPresets(tree, list, true);
    for (YXmlNode* preset : list) {
        YXmlNode expanded;
        try {
            YPresetManager::ExpandPreset(*preset, expanded);
        } catch (const YException&) {
            continue;  // a compressed value that was not ours
        }
        YPresetManager::CopySharedAttributes(*preset, expanded);
        const YString id = YPresetManager::GetPresetID(*preset, list);
        const int32_t found = YPresetManager::FindPresetIndex(tree, list, id);
        if (found < -1 || found >= list.GetCount()) std::abort();
    }
    return 0;
}
