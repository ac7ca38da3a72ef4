/*
 * Binds process-wide switches to the attributes of one XML element. A table row joins a key's name
 * and default to a getter and a setter, so a single walk serves both directions, with the load
 * flag choosing between them. Loading parses the file and pushes values through the setters.
 * Saving parses the file again first, then edits that tree and writes it back, so content outside
 * the table survives. The sample folder is text, so it has its own step inside the walk.
 */
#include "graphics/windows/YGpuSettings.h"

#include <span>
#include <type_traits>

#include "core/errors/YException.h"
#include "core/strings/YHashedString.h"
#include "dsp/shaping/YWaveShaper.h"
#include "io/files/YFile.h"
#include "io/module/YModule.h"
#include "io/xml/YXmlNode.h"
#include "plugin/core/YAudioPlugin.h"

// Start values are separate from the defaults in kKeys and differ for some keys: enable starts at
// 2 but an absent "Enable" means 1, and sampleMaxMemory starts at 10000 against 4000. Saving
// before a load would therefore write "Enable" as 2, since it is compared with the key's default.
std::atomic<int32_t> YGpuSettings::enable{2};
std::atomic<bool> YGpuSettings::hdpi{true};
std::atomic<int32_t> YGpuSettings::fps{40};
std::atomic<bool> YGpuSettings::enablePluginKeyboardInput{false};
std::atomic<bool> YGpuSettings::forwardPluginKeyboardInput{true};
std::atomic<bool> YGpuSettings::checkForUpdates{true};
std::atomic<int32_t> YGpuSettings::samplePreloadingLength{1};
std::atomic<int32_t> YGpuSettings::sampleMaxMemory{10000};
std::atomic<bool> YGpuSettings::sampleMinimizeSize{true};
std::atomic<int32_t> YGpuSettings::parallelLoadingThreads{4};
std::atomic<bool> YGpuSettings::tabletMode{false};

namespace {

// Special folder 5: the program-files folder.
constexpr int32_t kProgramFilesFolder = 5;

// One key of the file: its name, the global's default when the key is
// absent, and how to read and write the global. Integer and boolean keys
// only; "SampleRoot" has its own steps.
struct YGpuKey {
    const char* name;
    bool isBool;
    // Works in both directions: a load applies it when the key is absent, and a save drops the key
    // when the value equals it. Changing it therefore changes what existing files without the key
    // mean.
    int32_t defaultValue;
    int32_t (*get)();
    void (*set)(int32_t);
};

// The global itself is the template argument, so each instantiation is a plain function that fits
// the table's pointer types without captured state.
template <auto& Global>
int32_t Get() {
    return int32_t(Global.load(std::memory_order_relaxed));
}
template <auto& Global>
void Set(int32_t value) {
    using T = typename std::remove_reference_t<decltype(Global)>::value_type;
    // For a bool global the conversion turns a nonzero number into true. Relaxed order keeps the
    // single access atomic but orders no other data around it.
    Global.store(T(value), std::memory_order_relaxed);
}

// These adapters give switches owned by other modules the same int32_t signatures as Get and Set.
int32_t GetSleepOnSilence() { return YAudioPlugin::ProcessSleepOnSilence().load(std::memory_order_relaxed); }
void SetSleepOnSilence(int32_t on) { YAudioPlugin::ProcessSleepOnSilence().store(on != 0, std::memory_order_relaxed); }
int32_t GetAntialiasing() { return GetSaturationAntialiasing(); }
void SetAntialiasing(int32_t on) { SetSaturationAntialiasing(on != 0); }
int32_t GetDisableYBX() { return IsYBXDisabled(); }
void PutDisableYBX(int32_t on) { SetDisableYBX(on != 0); }

using S = YGpuSettings;
// In file order; "SampleRoot" comes between the last two.
constexpr YGpuKey kKeys[] = {
    {"Enable", false, 1, Get<S::enable>, Set<S::enable>},
    {"HDPI", true, 1, Get<S::hdpi>, Set<S::hdpi>},
    {"FPS", false, 40, Get<S::fps>, Set<S::fps>},
    {"EnablePluginKeyboardInput", true, 1, Get<S::enablePluginKeyboardInput>, Set<S::enablePluginKeyboardInput>},
    {"ForwardPluginKeyboardInput", true, 1, Get<S::forwardPluginKeyboardInput>, Set<S::forwardPluginKeyboardInput>},
    {"PluginSleepOnSilence", true, 1, GetSleepOnSilence, SetSleepOnSilence},
    {"CheckForUpdates", true, 1, Get<S::checkForUpdates>, Set<S::checkForUpdates>},
    {"SaturationAntialiasing", true, 1, GetAntialiasing, SetAntialiasing},
    {"SamplePreloadingLength", false, 1, Get<S::samplePreloadingLength>, Set<S::samplePreloadingLength>},
    {"SampleMaxMemory", false, 4000, Get<S::sampleMaxMemory>, Set<S::sampleMaxMemory>},
    {"SampleMinimizeSize", true, 1, Get<S::sampleMinimizeSize>, Set<S::sampleMinimizeSize>},
    {"DisableYBX", true, 0, GetDisableYBX, PutDisableYBX},
    {"ParallelLoadingThreads", false, 4, Get<S::parallelLoadingThreads>, Set<S::parallelLoadingThreads>},
    {"TabletMode", true, 0, Get<S::tabletMode>, Set<S::tabletMode>},
};
// Also the index of "TabletMode" in kKeys. A key added ahead of that row must raise this number,
// or "SampleRoot" moves in the walk.
constexpr int32_t kKeysBeforeSampleRoot = 13;

void StoreKey(bool load, YXmlNode& element, const YGpuKey& key) {
    const YHashedString name(YString::FromCString(key.name));
    if (load) {
        // GetAttribute takes no name: it reads the attribute this look-up has just found, so no
        // other look-up may come between them.
        if (!element.HasAttribute(name))
            key.set(key.defaultValue);
        else if (key.isBool)
            key.set(element.GetAttribute().ToBool());
        else
            key.set(element.GetAttribute().ToInt());
        return;
    }
    const int32_t value = key.get();
    // An FPS of 40 removes the attribute, while 60 is stored as a 32-bit integer.
    if (value == key.defaultValue) {
        element.RemoveAttribute(name);
        return;
    }
    YVariant stored;
    if (key.isBool)
        stored.SetInt8(int8_t(value != 0));
    else
        stored.SetInt32(value);
    element.SetAttribute(name, stored);
}

bool SameFolder(const YString& a, const YString& b) {
    // The lengths are compared first because the text comparison covers a.Length() characters;
    // without that, "Samples" would match "Samples2".
    return a.Length() == b.Length() && a.CompareNoCase(0, b, 0, a.Length()) == 0;
}

void StoreSampleRoot(bool load, YXmlNode& element) {
    const YHashedString name("SampleRoot"_yh);
    YString& root = YGpuSettings::SampleRoot();
    if (load) {
        if (element.HasAttribute(name))
            element.GetAttribute().GetString(root);
        else
            root = YGpuSettings::DefaultSampleFolder();
    } else if (SameFolder(root, YGpuSettings::DefaultSampleFolder())) {
        element.RemoveAttribute(name);
    } else {
        element.SetAttribute(name, YVariant::FromString(root));
    }
}

// A tree read from path, or an empty element named "GPU".
void ReadTree(const YString& path, YXmlNode& tree) {
    // A file that can't be parsed is replaced by a fresh element, so the save that follows writes
    // just the keys that differ from their defaults.
    try {
        tree.LoadFromFile(path);
    } catch (const YException&) {
        tree.Clear();
        tree.SetName("GPU"_ys);
    }
}

}  // namespace

YString& YGpuSettings::SampleRoot() {
    // Built on the first call, so it doesn't depend on the initialization order of globals in
    // other files. It stays empty until assigned.
    static YString root;
    return root;
}

const YString& YGpuSettings::DefaultSampleFolder() {
    static const YString folder =
        YFile::JoinPath(YFile::GetDirectory(YFile::GetSpecialFolder(kProgramFilesFolder)), "Samples"_ys);
    return folder;
}

void YGpuSettings::ResetToStartValues() {
    // Repeats the initializers at the top of the file; a new or changed switch needs the same
    // value in both places.
    enable = 2;
    hdpi = true;
    fps = 40;
    enablePluginKeyboardInput = false;
    forwardPluginKeyboardInput = true;
    SetSleepOnSilence(1);
    checkForUpdates = true;
    SetAntialiasing(1);
    samplePreloadingLength = 1;
    sampleMaxMemory = 10000;
    sampleMinimizeSize = true;
    PutDisableYBX(0);
    parallelLoadingThreads = 4;
    SampleRoot() = YString();
    tabletMode = false;
}

void StoreGuiConfiguration(bool load, YXmlNode& element) {
    for (int32_t i = 0; i < kKeysBeforeSampleRoot; ++i) StoreKey(load, element, kKeys[i]);
    StoreSampleRoot(load, element);
    for (const YGpuKey& key : std::span(kKeys).subspan(kKeysBeforeSampleRoot)) StoreKey(load, element, key);
    YString& root = YGpuSettings::SampleRoot();
    // Runs on save too, so saving can also rewrite the global root as a full path.
    root = YFile::GetFullPath(root);
    // After this fallback the root equals the default, so the next save removes "SampleRoot" from
    // the file.
    if (load && !YFile::DirectoryExists(root)) root = YGpuSettings::DefaultSampleFolder();
}

YString GetGpuSettingsPath() { return YModule::GetVendorDataPath_File_User("GPU.xml"_ys, false); }

void LoadGpuSettings(const YString& path) {
    YXmlNode tree;
    try {
        tree.LoadFromFile(path);
    } catch (const YException&) {
        return;  // a missing or broken file leaves the switches as they are
    }
    // Kept apart from the parse above, which fails before a switch is touched. A throw here can
    // leave a mix, with the keys already walked holding the file's values.
    try {
        StoreGuiConfiguration(true, tree);
    } catch (const YException&) {
        // the keys after a failing one keep their values
    }
}

void SaveGpuSettings(const YString& path) {
    YXmlNode tree;
    ReadTree(path, tree);
    StoreGuiConfiguration(false, tree);
    tree.SaveTextToFile(path, false);
}
