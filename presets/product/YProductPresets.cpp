/*
 * Keeps a plug-in's presets as one file each below a user folder and carries settings between
 * those files and the plug-in. Slot 0 is the main bank; the other slots are sub-banks, found by
 * their id and stored in "@" folders, and LoadPresetIds has to add them before their ids can be
 * used. Each slot holds a current folder and name for both A/B sides, with abIndex choosing the
 * side. StepPreset sets these two, LoadPresetFile reads the file they name, and
 * LoadSettingsFromPreset applies it; SavePresetFile goes the other way and sets them last.
 */
#include "presets/product/YProductPresets.h"

#include <algorithm>
#include <memory>

#include "core/errors/YException.h"
#include "core/strings/YStringCompare.h"
#include "core/text/YFormatter.h"
#include "dsp/modulation/YMultiParameter.h"
#include "io/files/YFile.h"
#include "io/files/YFileFilterList.h"
#include "io/streams/YFileStream.h"
#include "io/streams/YMemoryStream.h"
#include "plugin/core/YAudioPluginInterface.h"
#include "plugin/product/CustomPlugin.h"
#include "plugin/product/YProductSettings.h"
#include "presets/manager/YPresetManager.h"
#include "presets/manager/YPresetTree.h"
#include "resources/YBuiltinResources.h"

namespace {

const YString kPresetExtension(".preset"_ys);
const YString kPresetsChild("Presets"_ys);
const YString kInit("INIT"_ys);
const YHashedString kNameKey("name"_ys);

// Most MultiParameter numbers and modules one "presetid" may list.
constexpr int32_t kMaxPresetIdEntries = 1024;

bool HasPartStartingWith(const YString& path, char16_t c) { return !path.IsEmpty() && path.CharAt(0) == c; }

// "1, 3,5" -> 0, 2, 4: tokens trimmed, empty ones skipped, a leading '-'
// and the digits up to the first other character.
void ReadNumberList(const YString& text, YArray<int32_t, 0>& numbers) {
    YStringArray tokens;
    text.Split(',', tokens);
    for (YString& token : tokens) {
        token.TrimLeft();
        token.TrimRight();
        if (token.IsEmpty()) continue;
        if (numbers.GetCount() >= kMaxPresetIdEntries) break;
        int32_t i = 0;
        const bool negative = token.CharAt(0) == '-';
        if (negative) ++i;
        int64_t value = 0;
        for (; i < token.Length() && token.CharAt(i) >= '0' && token.CharAt(i) <= '9'; ++i) {
            // Capped at every digit, so a long run of digits overflows neither the 64-bit product
            // nor the int32_t below.
            value = std::min<int64_t>(value * 10 + (token.CharAt(i) - '0'), int64_t(1) << 30);
        }
        // The text counts from 1, the plug-in from 0. "12x" gives 11, while "0" or a token without
        // digits gives -1, which the range checks at the places of use skip.
        numbers.Append(int32_t((negative ? -value : value) - 1));
    }
}

void CheckInside(bool inside, const YString& what) {
    if (!inside) {
        throw YException(
            YFormatter("The preset \"{0}\" would lie outside the presets folder."_ys).AddString(what).Result());
    }
}

YStoreContext StoringContext(YXmlNode* node) {
    return YStoreContext{uint8_t(YStoreContext::kStoring | YStoreContext::kHashKeys), node};
}

// The processing lock for the span of a load that resets the plug-in.
class ExclusiveHold {
public:
    // A null lock makes the whole object a no-op, so the caller can decide at run time whether to
    // lock. The destructor releases on every way out of the scope, an exception during the load
    // included.
    ExclusiveHold(YLockable* lock) : lock_(lock) {
        if (lock_ != nullptr) lock_->Lock(true, true, false);
    }
    ~ExclusiveHold() {
        if (lock_ != nullptr) lock_->Unlock(true);
    }
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

private:
    YLockable* lock_;
};

}  // namespace

YProductPresets::YProductPresets(CustomPlugin& plugin) : plugin_(plugin) {}

YPluginDefinition& YProductPresets::Definition() const { return plugin_.Definition(); }

void YProductPresets::SetBaseFolders(const YString& user, const YString& factory) {
    userBase_ = user;
    factoryBase_ = factory;
}

// Turns each "presetid" child of the definition into a sub-bank slot with the MultiParameters and
// modules it lists. An id already known has its lists overwritten rather than getting a second
// slot.
void YProductPresets::LoadPresetIds() {
    YPluginDefinition& definition = Definition();
    for (YXmlNode* child = definition.Tree().GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (!SameTextNoCase(child->GetName(), "presetid"_ys)) continue;
        const YString id = child->GetRequiredAttribute(kNameKey).AsString();
        YArray<int32_t, 0> numbers;
        ReadNumberList(child->GetValue().AsString(), numbers);
        YArray<YPluginDefinition::StoreModule, 0> modules;
        YStringArray ids;
        child->GetAttributeText(YHashedString("Modules"_ys), YString()).Split(',', ids);
        for (YString& moduleId : ids) {
            moduleId.TrimLeft();
            moduleId.TrimRight();
            if (moduleId.IsEmpty()) continue;
            if (modules.GetCount() >= kMaxPresetIdEntries) break;
            YPluginDefinition::StoreModule record;
            record.name = moduleId;
            record.module = plugin_.FindSlotByName(moduleId)->module;
            modules.Append(record);
        }
        int32_t index = -1;
        // Starts at 1 because slot 0 is the main bank, which takes no lists from a "presetid".
        for (int32_t i = 1; i < definition.GetPresetSlotCount(); ++i) {
            if (SameTextNoCase(definition.GetPresetSlot(i).suffix, id)) index = i;
        }
        if (index < 0) {
            definition.AddPresetIdSuffix(id);
            index = definition.GetPresetSlotCount() - 1;
        }
        definition.GetPresetSlot(index).multiParameters = numbers;
        definition.GetPresetSlot(index).modules = modules;
    }
}

int32_t YProductPresets::FindPresetId(const YString& id) const {
    YPluginDefinition& definition = Definition();
    for (int32_t i = 0; i < definition.GetPresetSlotCount(); ++i) {
        if (SameTextNoCase(definition.GetPresetSlot(i).suffix, id)) return i;
    }
    throw YException("Unknown preset ID."_ys);
}

// Returns a reference into the slot, so assigning to it sets the current name. It belongs to the
// A/B side active at the call and doesn't follow a later ToggleSlot.
YString& YProductPresets::GetCurrentPresetName(const YString& id) {
    YPluginDefinition& definition = Definition();
    return definition.GetPresetSlot(FindPresetId(id)).name[definition.abIndex];
}

YString& YProductPresets::GetCurrentPresetFolder(const YString& id) {
    YPluginDefinition& definition = Definition();
    return definition.GetPresetSlot(FindPresetId(id)).folder[definition.abIndex];
}

// The result is base/company/name, plus "@Drums" for an id "Drums". Asking for the user folder has
// side effects: a missing one is created and filled; the factory path is only put together.
YString YProductPresets::GetPresetsFolder(const YString& id, bool factory) {
    YString base;
    if (factory) {
        base = !factoryBase_.IsEmpty() ? factoryBase_ : YFile::JoinPath(YFile::GetSpecialFolder(0), "Presets"_ys);
    } else {
        base = !userBase_.IsEmpty() ? userBase_ : YFile::GetSpecialFolder(4);
    }
    YString company = Definition().ReadText("company", "Veltrane"_ys);
    company.RemoveWhitespace();
    const YString name = Definition().ReadText("name", plugin_.GetName());
    YString path = YFile::JoinPath(YFile::JoinPath(base, company), name);
    if (!id.IsEmpty()) {
        YString bank("@"_ys);
        bank += id;
        path = YFile::JoinPath(path, bank);
    }
    // The factory folder is an installed, read-only place: it may be missing.
    if (factory) return path;
    if (!YFile::DirectoryExists(path)) {
        try {
            YFile::CreatePath(path);
            FillFromFactory(id, path);
        } catch (const YException& e) {
            if (ui_ != nullptr) ui_->ShowError(e.Message());
        }
    }
    // Outside the try, so if the folder still can't be made the exception reaches the caller.
    YFile::CreatePath(path);
    return path;
}

// A new user folder takes the installed factory presets, then the ones the
// product carries (for the main id, which holds the sub-bank folders),
// never replacing a file.
void YProductPresets::FillFromFactory(const YString& id, const YString& user) {
    // The factory form returns before the create step, so this call can't come back here.
    const YString factory = GetPresetsFolder(id, true);
    if (YFile::DirectoryExists(factory)) {
        YStringArray entries;
        YFile::GetFileList(true, true, factory, factory, false, entries);
        for (const YString& entry : entries) {
            YFile::CopyFileOrFolder(YFile::JoinPath(factory, entry), YFile::JoinPath(user, entry));
        }
    }
    if (!id.IsEmpty()) return;
    YMemoryStream stream;
    stream.Attach(kBuiltinFactoryPresets.data, kBuiltinFactoryPresets.size);
    YXmlNode carried;
    carried.LoadFromStream(stream);
    for (YXmlNode* file = carried.GetFirstChild(); file != nullptr; file = file->GetNextSibling()) {
        // A carried "Bass/Deep.preset" splits into folder "Bass" and name "Deep" and is written as
        // Deep.preset in the user's Bass folder. Entries without content or with a path the checks
        // refuse are passed over, and the rest still go through.
        const YString path = file->GetAttributeText("path"_yh, YString());
        const YString folder = YFile::GetDirectory(path);
        const YString name = YFile::GetFileNameWithoutExtension(path);
        if (file->GetFirstChild() == nullptr || !IsSafePresetFolder(folder) || !IsSafePresetName(name)) continue;
        YString target = YFile::JoinPath(YFile::JoinPath(user, folder), name);
        target += kPresetExtension;
        if (YFile::Exists(target)) continue;
        YFile::CreatePath(YFile::GetDirectory(target));
        file->GetFirstChild()->SaveTextToFile(target, false);
    }
}

YString YProductPresets::GetPresetFilePath(const YString& folder, const YString& name, const YString& id) {
    // Both checks run before GetPresetsFolder, so a refused name creates no folder on disk.
    CheckInside(IsSafePresetFolder(folder), folder);
    CheckInside(IsSafePresetName(name), name);
    YString path = YFile::JoinPath(YFile::JoinPath(GetPresetsFolder(id, false), folder), name);
    path += kPresetExtension;
    return path;
}

// Writes the settings one bank covers: the main bank takes the public MultiParameters and the
// definition's modules, a sub-bank just those its slot lists. When the tree bears the preset mark,
// modules with storedInPresets 0 are left out; an unmarked tree gets them too.
void YProductPresets::StoreSettingsToPreset(YXmlNode& tree, const YString& id) {
    YPluginDefinition& definition = Definition();
    const int32_t index = FindPresetId(id);
    YStoreContext top = StoringContext(&tree);
    const bool marked = top.IsPresetTree();
    const int32_t multis = plugin_.GetMultiParameterCount();
    const auto storeMulti = [&](int32_t i) {
        // A slot's list comes from text and can hold -1 or numbers past the last MultiParameter;
        // those are skipped.
        if (i >= 0 && i < multis) plugin_.GetMultiParameter(i)->SaveValueToPreset(tree, marked);
    };
    const YArray<YPluginDefinition::StoreModule, 0>& modules =
        index == 0 ? definition.storeModules : definition.GetPresetSlot(index).modules;
    if (index == 0) {
        for (int32_t i = 0; i < definition.ReadPublicMultiSetting(); ++i) storeMulti(i);
    } else {
        for (int32_t i : definition.GetPresetSlot(index).multiParameters) storeMulti(i);
    }
    for (const YPluginDefinition::StoreModule& record : modules) {
        if (record.module == nullptr || (record.storedInPresets == 0 && marked)) continue;
        YStoreContext child = StoringContext(tree.GetOrAddSubItem(record.name));
        record.module->Store(child);
    }
    if (index != 0) return;
    // A main preset also notes which preset each sub-bank has on the current side: the folder as
    // the element's value, the name as its attribute. ReadSubBanks reads the same layout, so
    // change both together.
    YXmlNode* banks = tree.GetOrAddSubItem(kPresetsChild);
    if (definition.GetPresetSlotCount() < 2) return;
    for (int32_t i = 1; i < definition.GetPresetSlotCount(); ++i) {
        YPluginDefinition::PresetSlot& slot = definition.GetPresetSlot(i);
        YString element = slot.suffix;
        element.KeepLettersAndDigits();
        YXmlNode* bank = banks->GetOrAddSubItem(element);
        bank->GetValue().SetString(slot.folder[definition.abIndex]);
        bank->SetAttribute(kNameKey, YVariant::FromString(slot.name[definition.abIndex]));
    }
}

// Applies a preset tree to the plug-in. Modules the tree has no element for are still called, with
// an empty one added by GetOrAddSubItem, so the tree may grow while it is read.
void YProductPresets::LoadSettingsFromPreset(YXmlNode& tree, const YString& id) {
    YPluginDefinition& definition = Definition();
    // The id first: an unknown one must not leave an undo step behind.
    const int32_t index = FindPresetId(id);
    plugin_.UndoStoreSettings(false);
    const bool reset = definition.ReadInt("resetonpreset", 0) != 0;
    {
        // With "resetonpreset" set, the lock covers the modules, the MultiParameters and
        // UpdateSetup as one step; otherwise nothing is locked here.
        ExclusiveHold hold(reset ? &plugin_.ProcessingLock() : nullptr);
        YStoreContext top{0, &tree};
        const bool marked = top.IsPresetTree();
        const YArray<YPluginDefinition::StoreModule, 0>& modules =
            index == 0 ? definition.storeModules : definition.GetPresetSlot(index).modules;
        for (const YPluginDefinition::StoreModule& record : modules) {
            if (record.module == nullptr || (record.storedInPresets == 0 && marked)) continue;
            // No kStoring bit, so the same Store call reads from the element instead of writing to
            // it.
            YStoreContext child{0, tree.GetOrAddSubItem(record.name)};
            record.module->Store(child);
        }
        YArray<double, 0>& snapshot = definition.snapshots[definition.abIndex];
        const int32_t multis = plugin_.GetMultiParameterCount();
        const auto loadMulti = [&](int32_t i) {
            if (i < 0 || i >= multis) return;
            // The MultiParameter records its value at its own index.
            double* values = i < snapshot.GetCount() ? snapshot.Data() : nullptr;
            plugin_.GetMultiParameter(i)->LoadValueFromPreset(tree, values, marked);
        };
        // Runs after the modules, the reverse of the storing order, so where both set the same
        // value the MultiParameter's stands.
        if (index == 0) {
            for (int32_t i = 0; i < definition.ReadPublicMultiSetting(); ++i) loadMulti(i);
        } else {
            for (int32_t i : definition.GetPresetSlot(index).multiParameters) loadMulti(i);
        }
        if (reset) plugin_.UpdateSetup();
    }
    // Sent after the block has ended, so this function's lock is no longer held while automation
    // and the host notice go out.
    YAudioPluginInterface::SendAllAutomation(plugin_);
    if (plugin_.GetParentPlugin() == nullptr && plugin_.GetHostInterface() != nullptr) {
        plugin_.GetHostInterface()->NotifyPresetChanged();
    }
}

// The sub-bank records of a main preset; folders and names that would lead
// out of the presets folder are not taken.
void YProductPresets::ReadSubBanks(YXmlNode& tree) {
    YPluginDefinition& definition = Definition();
    YXmlNode* banks = tree.GetOrAddSubItem(kPresetsChild);
    for (int32_t i = 1; i < definition.GetPresetSlotCount(); ++i) {
        YPluginDefinition::PresetSlot& slot = definition.GetPresetSlot(i);
        YString element = slot.suffix;
        element.KeepLettersAndDigits();
        YXmlNode* bank = banks->GetOrAddSubItem(element);
        YString folder = bank->GetValue().AsString();
        YString name = bank->GetAttributeText(kNameKey, YString());
        if (name.IsEmpty()) name = kInit;
        // Folder and name fall back together: a folder like "../x" gives the bank's top folder and
        // INIT, even when the name alone would pass.
        if (!IsSafePresetFolder(folder) || !IsSafePresetName(name)) {
            folder = YString();
            name = kInit;
        }
        slot.folder[definition.abIndex] = folder;
        slot.name[definition.abIndex] = name;
    }
}

void YProductPresets::LoadPresetFile(const YString& id) {
    const YString path = GetPresetFilePath(GetCurrentPresetFolder(id), GetCurrentPresetName(id), id);
    if (YFile::GetFileSize(path) > kMaxPresetFileBytes) {
        throw YException(YFormatter("The preset file \"{0}\" is too large."_ys).AddString(path).Result());
    }
    YXmlNode tree(kPresetElement);
    {
        YFileStream file(path, kFileRead);
        tree.LoadFromStream(file);
    }
    // Added to the bits the reader set. The mark makes LoadSettingsFromPreset skip the modules
    // that presets don't store, so their present state is not touched.
    tree.SetModeBits(uint8_t(tree.GetModeBits() | YStoreContext::kPresetMark));
    LoadSettingsFromPreset(tree, id);
    // Only a main preset carries sub-bank records, and they are taken after the settings, so a
    // load that throws leaves them as they were.
    if (id.IsEmpty()) ReadSubBanks(tree);
}

void YProductPresets::SavePresetFile(const YString& folder, const YString& name, const YString& id) {
    const YString path = GetPresetFilePath(folder, name, id);
    YXmlNode tree(kPresetElement);
    tree.SetModeBits(YStoreContext::kPresetMark);
    StoreSettingsToPreset(tree, id);
    tree.SaveTextToFile(path, false);
    // Set once the file is written: a failed save leaves the current preset unchanged.
    GetCurrentPresetFolder(id) = folder;
    GetCurrentPresetName(id) = name;
}

// Presets directly in the bank come before those in folders, so "Zap" precedes "Bass/Deep"; within
// each group the order is natural, with 2 before 10.
int32_t YProductPresets::ComparePresetPaths(const YString& a, const YString& b) {
    const bool aNested = a.FindNoCase("/"_ys, 0) >= 0;
    const bool bNested = b.FindNoCase("/"_ys, 0) >= 0;
    if (aNested != bNested) return aNested ? 1 : -1;
    return CompareNatural(a, b);
}

void YProductPresets::StepPreset(int32_t delta, const YString& id) {
    const YString root = GetPresetsFolder(id, false);
    YStringArray found;
    YFileFilterList filter;
    filter.Add("Presets"_ys, "preset"_ys);
    YFile::GetFileList(false, true, root, root, true, found, &filter);
    YStringArray list;
    for (const YString& entry : found) {
        // The main bank leaves out the sub-banks: folders whose name begins
        // with '@' directly in its folder ("Hall @ Night" is a preset).
        if (id.IsEmpty() && HasPartStartingWith(entry, '@')) continue;
        list.Append(entry);
    }
    if (list.IsEmpty()) return;
    std::stable_sort(list.begin(), list.end(),
                     [](const YString& a, const YString& b) { return ComparePresetPaths(a, b) < 0; });
    YString current = GetCurrentPresetName(id);
    current += kPresetExtension;
    current = YFile::JoinPath(GetCurrentPresetFolder(id), current);
    const int32_t count = list.GetCount();
    // Stays 0 when the current preset isn't in the list, for example after its file was deleted:
    // the step then goes to the first preset whatever delta is.
    int32_t position = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (CompareNoCase(list[i], current) == 0) {
            // Wraps at both ends: of 5 presets, -1 from the first gives (-1 + 5) % 5 = 4, the
            // last. The 64-bit sum keeps a large delta from overflowing.
            position = int32_t(((int64_t(i) + delta) % count + count) % count);
            break;
        }
    }
    const YString& chosen = list[position];
    // Set first, because LoadPresetFile takes the file from these two.
    GetCurrentPresetFolder(id) = YFile::GetDirectory(chosen);
    GetCurrentPresetName(id) = YFile::GetFileNameWithoutExtension(chosen);
    LoadPresetFile(id);
}

void YProductPresets::RandomizePreset(const YString& id, bool slight) {
    YPluginDefinition& definition = Definition();
    const int32_t index = FindPresetId(id);
    plugin_.UndoStoreSettings(false);
    const int32_t multis = plugin_.GetMultiParameterCount();
    const auto randomize = [&](int32_t i) {
        if (i >= 0 && i < multis) plugin_.GetMultiParameter(i)->Randomize(slight);
    };
    if (index == 0) {
        for (int32_t i = 0; i < definition.ReadPublicMultiSetting(); ++i) randomize(i);
    } else {
        for (int32_t i : definition.GetPresetSlot(index).multiParameters) randomize(i);
    }
}

void YProductPresets::ToggleSlot() {
    YPluginDefinition& definition = Definition();
    // The capture runs while abIndex still names the side being left, and the apply after the
    // flip, so each works on its own side: from side 0, side 0 is kept and side 1 comes in.
    CaptureABSnapshot(plugin_, definition);
    definition.snapshotsInitialised = 1;
    definition.abIndex = uint8_t(1 - definition.abIndex);
    definition.SyncABSwitches();
    ApplyABSnapshot(plugin_, definition);
}

void YProductPresets::CopySlot() {
    YPluginDefinition& definition = Definition();
    // Comes first so that the copy carries the present values and not those of an older capture.
    // abIndex stays, so the plug-in remains on the side it was on.
    CaptureABSnapshot(plugin_, definition);
    definition.snapshotsInitialised = 1;
    const int32_t from = definition.abIndex;
    const int32_t to = 1 - from;
    definition.snapshots[to] = definition.snapshots[from];
    for (int32_t i = 0; i < definition.GetPresetSlotCount(); ++i) {
        YPluginDefinition::PresetSlot& slot = definition.GetPresetSlot(i);
        slot.folder[to] = slot.folder[from];
        slot.name[to] = slot.name[from];
    }
}

void YProductPresets::ListFolders(const YString& id, YStringArray& folders) {
    const YString root = GetPresetsFolder(id, false);
    YStringArray found;
    YFile::GetFileList(true, false, root, root, false, found);
    for (const YString& name : found) {
        if (!HasPartStartingWith(name, '@')) folders.Append(name);
    }
}

void YProductPresets::ListPresets(const YString& id, const YString& folder, YStringArray& names) {
    CheckInside(IsSafePresetFolder(folder), folder);
    const YString directory = YFile::JoinPath(GetPresetsFolder(id, false), folder);
    YStringArray found;
    YFileFilterList filter;
    filter.Add("Presets"_ys, "preset"_ys);
    YFile::GetFileList(false, true, directory, directory, false, found, &filter);
    for (const YString& file : found) names.Append(YFile::GetFileNameWithoutExtension(file));
}

void YProductPresets::CreateFolder(const YString& id, const YString& name) {
    // An empty name passes the folder check as the bank's top folder, so it has to be refused on
    // its own.
    CheckInside(!name.IsEmpty() && IsSafePresetFolder(name), name);
    YFile::CreatePath(YFile::JoinPath(GetPresetsFolder(id, false), name));
}

bool YProductPresets::NewPreset(const YString& folder, const YString& name, const YString& id, bool replace) {
    if (!replace && YFile::Exists(GetPresetFilePath(folder, name, id))) return false;
    SavePresetFile(folder, name, id);
    return true;
}

void YProductPresets::DeletePreset(const YString& folder, const YString& name, const YString& id) {
    YFile::Delete(GetPresetFilePath(folder, name, id));
}

YString YProductPresets::DisplayText(const YString& folder, const YString& name, bool showFolder, bool upperCase) {
    YString text;
    if (showFolder && !folder.IsEmpty()) {
        text = folder;
        text += " / "_ys;
    }
    text += name;
    if (!upperCase) return text;
    YString upper;
    for (int32_t i = 0; i < text.Length(); ++i) {
        const char16_t c = text.CharAt(i);
        // Only a to z change, by 32 to their capitals; other letters stay, so "Bass / Solé"
        // becomes "BASS / SOLé".
        upper += c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
    }
    return upper;
}

// Accepts a single path component: a separator, a colon or a character below 32 anywhere refuses
// it, and so do "." and ".." as the whole name, while "Take..2" passes.
bool YProductPresets::IsSafePresetName(const YString& name) {
    if (name.IsEmpty() || name == "."_ys || name == ".."_ys) return false;
    for (int32_t i = 0; i < name.Length(); ++i) {
        const char16_t c = name.CharAt(i);
        if (c == u'/' || c == u'\\' || c == u':' || c < 32) return false;
    }
    return true;
}

bool YProductPresets::IsSafePresetFolder(const YString& folder) {
    // Empty stands for the bank's top folder.
    if (folder.IsEmpty()) return true;
    YStringArray parts;
    folder.Split('/', parts);
    if (folder.CharAt(folder.Length() - 1) == '/') return false;
    for (const YString& part : parts) {
        // One refused part refuses the whole path: "Bass/../x" fails at its second part.
        if (!IsSafePresetName(part)) return false;
    }
    return true;
}
