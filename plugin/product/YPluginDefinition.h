#pragma once
// What the product is beyond its code: the "plugin" element loaded from the
// built-in definition (identity, counts, feature switches, layouts), and the
// state kept beside it: the A/B comparison with its snapshots, the
// oversampling choice, the modules stored with the product settings, and
// the preset names and folders per preset-id suffix.
//
// Used on the thread that initialises, stores or loads the plug-in, under
// the plug-in's own locks.
#include <cstdint>

#include "core/containers/YArray.h"
#include "core/strings/YString.h"
#include "io/xml/YXmlNode.h"
#include "resources/YBuiltinResources.h"

class YAudioPlugin;

class YPluginDefinition {
public:
    // A module whose settings travel with the product settings.
    struct StoreModule {
        YString name;                    // the child element's name
        YAudioPlugin* module = nullptr;  // not owned
        int32_t storedInPresets = 1;
    };
    // The preset names and folders of one preset-id suffix, and for a
    // declared id the MultiParameters (0-based) and modules its presets hold.
    struct PresetSlot {
        YString suffix;
        YString folder[2];
        YString name[2];
        YArray<int32_t, 0> multiParameters;
        YArray<StoreModule, 0> modules;
    };
    static constexpr int32_t kA = 0;
    static constexpr int32_t kB = 1;

    // Empty tree, A current, one suffix (the empty one). set-up thread;
    // allocates.
    YPluginDefinition();

    // Reads the tree from a built-in block through a borrowed stream.
    // Throws the loader's YException; the tree is then unchanged.
    void Load(const YBuiltinResource& resource);
    const YXmlNode& Tree() const { return tree_; }
    YXmlNode& Tree() { return tree_; }

    // The root's attribute as a number; fallback when it is absent.
    int32_t ReadInt(const char* name, int32_t fallback) const;
    bool Has(const char* name) const;
    YString ReadText(const char* name, const YString& fallback) const;
    // "presetfolders" as a truth value, true when absent.
    bool ReadPresetFoldersSetting() const { return ReadInt("presetfolders", 1) != 0; }
    // "publicmulti": MultiParameters published to the host and covered by
    // the snapshots; 0 when absent.
    int32_t ReadPublicMultiSetting() const;

    // A suffix with empty folders and the names "INIT".
    void AddPresetIdSuffix(const YString& suffix);
    int32_t GetPresetSlotCount() const { return presetSlots_.GetCount(); }
    PresetSlot& GetPresetSlot(int32_t index) { return presetSlots_[index]; }

    // The switches follow the A/B index.
    void SyncABSwitches() {
        switchA = abIndex == kA ? 1 : 0;
        switchB = abIndex == kB ? 1 : 0;
    }

    uint8_t abIndex = kA;
    uint8_t snapshotsInitialised = 0;
    YArray<double, 0> snapshots[2];
    uint8_t switchA = 1;
    uint8_t switchB = 0;
    int32_t oversamplingIndex = 0;
    int32_t maxOversamplingIndex = 0;
    // "resizable": the editor size is stored with the product settings.
    uint8_t resizableEditor = 1;
    YArray<StoreModule, 0> storeModules;

private:
    YXmlNode tree_;
    YArray<PresetSlot, 1> presetSlots_;
};
