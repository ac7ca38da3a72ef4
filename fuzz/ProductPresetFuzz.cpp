// A ".preset" file from outside loaded into the product: the file reads or
// is refused with a YException, and what it sets stays inside the caps:
// no sub-bank folder or name that leads out of the presets folder.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/errors/YException.h"
#include "plugin/core/YAudioPluginInterface.h"
#include "plugin/product/CustomPlugin.h"
#include "presets/product/YProductPresets.h"

namespace {

struct Product {
    Product() {
        // mkdtemp writes the generated name over the X's, so this has to be a writable array, not
        // a pointer to a literal.
        char pattern[] = "/tmp/lh-fuzz-preset-XXXXXX";
        folder = mkdtemp(pattern);
        YPluginCreateInfo info;
        info.typeName = "Lanternhall"_ys;
        info.category = "Reverb"_ys;
        plugin = CreateCustomPlugin(info);
        host.AttachPlugin(plugin, "Lanternhall"_ys);
        presets = new YProductPresets(*plugin);
        presets->SetBaseFolders(YString::FromCString(folder.c_str()), YString::FromCString((folder + "/f").c_str()));
        presets->GetCurrentPresetName(YString()) = "Fuzz"_ys;
        file = std::string(folder) + "/Veltrane/Lanternhall/Fuzz.preset";
        presets->GetPresetsFolder(YString(), false);
    }
    std::string folder;
    std::string file;
    YAudioPluginInterface host;
    CustomPlugin* plugin;
    YProductPresets* presets;
};

// Built on the first input and kept for the whole process, so plug-in state set by one input is
// still there for the next.
Product& TheProduct() {
    static Product* product = new Product;
    return *product;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Product& p = TheProduct();
    // The stream creates the file but not its folders; truncating keeps the tail of a longer
    // earlier input out of a shorter one.
    std::ofstream(p.file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), long(size));
    // A load can change the current folder and name, so both are set back before each one to match
    // the file just written.
    p.presets->GetCurrentPresetFolder(YString()) = YString();
    p.presets->GetCurrentPresetName(YString()) = "Fuzz"_ys;
    try {
        p.presets->LoadPresetFile(YString());
    } catch (const YException&) {
        return 0;
    }
    YPluginDefinition& d = p.plugin->Definition();
    // Reached only when the load returned normally. Each slot is checked on the side abIndex
    // selects: with abIndex 1, folder[1] and name[1].
    for (int32_t i = 0; i < d.GetPresetSlotCount(); ++i) {
        const YPluginDefinition::PresetSlot& slot = d.GetPresetSlot(i);
        if (!YProductPresets::IsSafePresetFolder(slot.folder[d.abIndex])) std::abort();
        if (!YProductPresets::IsSafePresetName(slot.name[d.abIndex])) std::abort();
    }
    return 0;
}
