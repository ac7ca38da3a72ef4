#pragma once
// The product's own presets: single ".preset" files (XML text) in a folder
// tree under the user's documents folder, one tree per preset id. The main
// preset id (empty) covers the public MultiParameters and the definition's
// store-modules; each id the definition declares ("presetid" elements)
// covers its own MultiParameters and modules and lives in the folder
// "@" + id inside the main one. For every id and A/B slot the definition
// keeps the current preset as a folder and a name.
//
// Folders and names reach here from host state, shared preset files and
// the user: none of them may lead out of the id's presets folder.
//
// GUI thread (editor controls, menu, browser), except where noted;
// allocates; file access.
#include <cstdint>

#include "core/strings/YString.h"
#include "core/strings/YStringArray.h"
#include "io/xml/YXmlNode.h"

class CustomPlugin;
class YPluginDefinition;

// What the product's presets ask of the user interface: errors that must
// not stop an operation are shown through it. The GUI fills it in.
class YProductPresetsUI {
public:
    virtual ~YProductPresetsUI() = default;
    virtual void ShowError(const YString& message) = 0;
};

class YProductPresets {
public:
    explicit YProductPresets(CustomPlugin& plugin);

    // Folders to use instead of the documents folder (user presets) and the
    // machine-wide vendor folder's "Presets" (factory presets). Tests.
    void SetBaseFolders(const YString& user, const YString& factory);
    void SetUserInterface(YProductPresetsUI* ui) { ui_ = ui; }

    // Reads the definition's "presetid" elements: each declared id gets its
    // MultiParameters (numbers from 1 in the text) and modules ("Modules").
    // An id already known keeps its current presets. Throws the
    // required-attribute error and "Module with id {0} has not been found.".
    void LoadPresetIds();
    // The index of an id (letter case and accents aside); throws "Unknown
    // preset ID.".
    int32_t FindPresetId(const YString& id) const;
    // base / company / name [/ "@" + id], created when missing; the user
    // folder is first filled from the factory presets.
    YString GetPresetsFolder(const YString& id, bool factory);
    // The user presets folder of id / folder / name + ".preset". Throws when
    // folder or name would lead elsewhere.
    YString GetPresetFilePath(const YString& folder, const YString& name, const YString& id);
    // The current slot's folder and name of id.
    YString& GetCurrentPresetName(const YString& id);
    YString& GetCurrentPresetFolder(const YString& id);

    // The settings of id into a tree ("Copy settings" uses an unmarked tree,
    // preset files a marked one).
    void StoreSettingsToPreset(YXmlNode& tree, const YString& id);
    // A tree's settings into the plug-in, after one undo step (taken only
    // once the id is known).
    void LoadSettingsFromPreset(YXmlNode& tree, const YString& id);
    // Loads id's current preset file; a file that does not read changes
    // nothing.
    void LoadPresetFile(const YString& id);
    // Writes the current settings of id as a preset file and makes it
    // current; a failure leaves the current preset as it was.
    void SavePresetFile(const YString& folder, const YString& name, const YString& id);
    // Loads the previous (-1) or next (+1) preset file of id in path order,
    // wrapping; the first one when the current preset is not listed.
    void StepPreset(int32_t delta, const YString& id);
    // New random values for id's MultiParameters (slight: near the current).
    void RandomizePreset(const YString& id, bool slight);

    // ---- The A/B comparison ----
    // Keeps the current values in the current slot (the first time in the
    // other slot too, so that the first switch changes nothing), switches
    // to the other slot and applies its values.
    void ToggleSlot();
    // Copies the current slot's values and current presets into the other.
    void CopySlot();

    // ---- The browser's file operations ----
    // The sub-folders directly in id's presets folder, in natural order,
    // without the sub-bank folders ('@').
    void ListFolders(const YString& id, YStringArray& folders);
    // The preset names (without extension) directly in folder.
    void ListPresets(const YString& id, const YString& folder, YStringArray& names);
    // Creates a folder ('/' makes nested ones) inside id's presets folder.
    void CreateFolder(const YString& id, const YString& name);
    // Saves a new preset; false, and nothing written, when a preset of that
    // name exists and replace is not set (the caller asks the user first).
    bool NewPreset(const YString& folder, const YString& name, const YString& id, bool replace);
    void DeletePreset(const YString& folder, const YString& name, const YString& id);

    // The preset display's text: "folder / name" (the folder only with
    // showFolder and when not empty), ASCII letters upper-cased with
    // upperCase.
    static YString DisplayText(const YString& folder, const YString& name, bool showFolder, bool upperCase);

    // Whether a preset name stays one file name: not empty, not "." or "..",
    // no '/', '\', ':' or control characters.
    static bool IsSafePresetName(const YString& name);
    // Whether a folder (relative, '/'-separated, may be empty) stays inside.
    static bool IsSafePresetFolder(const YString& folder);
    // Files directly in the presets folder first, then natural order.
    static int32_t ComparePresetPaths(const YString& a, const YString& b);

private:
    YPluginDefinition& Definition() const;
    void FillFromFactory(const YString& id, const YString& user);
    void ReadSubBanks(YXmlNode& tree);

    CustomPlugin& plugin_;
    YProductPresetsUI* ui_ = nullptr;
    YString userBase_;
    YString factoryBase_;
};
