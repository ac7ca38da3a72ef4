/*
 * Changes a preset tree in place: its folders, its presets and their names. RunPresetTreeChange
 * wraps one such change together with the save, and a YException from either makes the manager
 * reread its file. Moving and reordering go through UnlinkChild and AppendNode, which replaces the
 * node object, so pointers to a moved preset must not be used afterwards. ReplacePreset and
 * AddPreset take the settings from the manager's target and do nothing without one.
 */
#include "presets/manager/YPresetTreeOperations.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "core/errors/YException.h"
#include "io/files/YFile.h"
#include "io/streams/YFileStream.h"
#include "presets/manager/YPresetManager.h"
#include "presets/manager/YPresetMerge.h"
#include "presets/manager/YPresetTree.h"

namespace {

constexpr int32_t kMaxNameRepairs = 100;

// The key under which names count as equal: "Élan" and "elan" give the same one.
std::u16string Folded(const YString& text) {
    YString folded = text;
    folded.FoldAccents();
    folded.MakeLower();
    std::u16string key;
    for (int32_t i = 0; i < folded.Length(); ++i) key.push_back(folded.CharAt(i));
    return key;
}

// "Lead" becomes "Lead A", then "Lead B" and so on to "Lead Z", which goes on as "Lead Z A". A
// lower-case last letter is not stepped.
YString NextRepairName(const YString& name) {
    if (name.IsEmpty()) return "X"_ys;
    const char16_t last = name.CharAt(name.Length() - 1);
    YString next = name;
    if (last >= u'A' && last <= u'Y') {
        next = name.Mid(0, name.Length() - 1);
        next += char16_t(last + 1);
    } else {
        next += " A"_ys;
    }
    return next;
}

}  // namespace

YString RunPresetTreeChange(YPresetManager& manager, const std::function<void()>& change) {
    try {
        change();
        // Inside the try, so a failed save also goes back to what the file holds.
        manager.SavePresets();
        return YString();
    } catch (const YException& e) {
        manager.ReloadPresets();
        return e.Message();
    }
}

YXmlNode* AddPresetFolder(YXmlNode& folder, const YString& name) {
    YXmlNode* added = folder.AddSubItem(kFolderElement);
    added->SetAttribute(kFolderNameKey, YVariant::FromString(name));
    return added;
}

void RenamePresetFolder(YXmlNode& folder, const YString& name) {
    folder.SetAttribute(kFolderNameKey, YVariant::FromString(name));
}

void DeletePresetFolder(YXmlNode& folder) {
    if (folder.GetParent() != nullptr) folder.Remove();
}

void ExportPresetFolder(const YXmlNode& folder, const YString& path) { folder.SaveToFile(path, true); }

int32_t ImportPresetFolder(YXmlNode& folder, const YString& path, bool replace, const YString& infoPrefix) {
    YXmlNode imported;
    ReadPresetTreeFile(path, "Directory"_ys, imported);
    if (!infoPrefix.IsEmpty()) {
        WalkXmlTree(
            imported,
            [&](YXmlNode& node, int32_t) {
                if (!IsPresetElement(node)) return;
                YString info = infoPrefix;
                info += node.GetAttributeText(kPresetInfoKey, YString());
                // Trimmed after joining, so a prefix "Live " before an empty info leaves "Live".
                info.TrimLeft();
                info.TrimRight();
                node.SetAttribute(kPresetInfoKey, YVariant::FromString(info));
            },
            [](YXmlNode&, int32_t) {});
    }
    // With -1 the merge sets no "ExchangeIndex".
    if (!replace) return MergePresetTrees(folder, imported, -1, YPresetMergeMode::Add);
    folder.ClearChildren();
    folder.CopySubItems(imported);
    return folder.CountSubItemsRecursive(kPresetElement);
}

void TogglePresetFavourite(YXmlNode& preset) {
    // The mark is the attribute being there; its value is not looked at.
    if (preset.HasAttribute(kFavouriteKey)) {
        preset.RemoveAttribute(kFavouriteKey);
    } else {
        preset.SetAttribute(kFavouriteKey, YVariant()).SetInt8(1);
    }
}

void ReorderPresets(YXmlNode& folder, int32_t from, int32_t to) {
    if (from == to || folder.GetChildCount() < 2) return;
    // Folders first, each group in its old order.
    YArray<YXmlNode*> folders, presets;
    for (YXmlNode* child = folder.GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        (IsPresetElement(*child) ? presets : folders).Append(child);
    }
    if (from < 0 || from >= presets.GetCount()) return;
    YXmlNode* moved = presets[from];
    presets.RemoveAt(from);
    // The target position counts after the removal: with A B C D, from 0 and to 2 give B C A D. A
    // position past the end puts the preset last.
    presets.InsertAt(std::clamp(to, 0, presets.GetCount()), moved);
    // Rebuild the child order by moving every child to the end in turn.
    YArray<YXmlNode*> order;
    for (YXmlNode* f : folders) order.Append(f);
    for (YXmlNode* p : presets) order.Append(p);
    for (YXmlNode* child : order) {
        // Every child gets a new node here, so pointers to the folder's children held from before
        // are invalid, even for those whose place didn't change.
        folder.UnlinkChild(child, true);
        AppendNode(folder, child);
    }
}

void MovePresetToFolder(YXmlNode& preset, YXmlNode& folder) {
    YXmlNode* parent = preset.GetParent();
    if (parent == nullptr || parent == &folder) return;
    parent->UnlinkChild(&preset, true);
    AppendNode(folder, &preset);
}

void RenamePreset(YXmlNode& preset, const YString& name, const YString& info) {
    preset.SetAttribute(kPresetNameKey, YVariant::FromString(name));
    if (!info.IsEmpty()) preset.SetAttribute(kPresetInfoKey, YVariant::FromString(info));
}

void ReplacePreset(YPresetManager& manager, YXmlNode& preset, bool namedPresets) {
    if (manager.GetTarget() == nullptr) return;
    // Read now, because Clear below takes the attributes away.
    const bool favourite = preset.HasAttribute(kFavouriteKey);
    const YString name = preset.GetAttributeText(kPresetNameKey, YString());
    const YString info = preset.GetAttributeText(kPresetInfoKey, YString());
    YXmlNode settings(kPresetElement);
    YStoreContext context{YStoreContext::kStoring, &settings};
    manager.GetTarget()->Store(context);
    // Only once the settings are stored does the old preset go.
    preset.Clear();
    preset.SetName(kPresetElement);
    preset.SwapContent(settings);
    // Named again after the swap, so the element is a preset whatever name came with the content.
    preset.SetName(kPresetElement);
    if (namedPresets) {
        preset.SetAttribute(kPresetNameKey, YVariant::FromString(name));
        preset.SetAttribute(kPresetInfoKey, YVariant::FromString(info));
    }
    if (favourite) preset.SetAttribute(kFavouriteKey, YVariant()).SetInt8(1);
}

YXmlNode* AddPreset(YPresetManager& manager, YXmlNode& folder, const YString& name, const YString& info) {
    if (manager.GetTarget() == nullptr) return nullptr;
    YXmlNode* preset = folder.AddSubItem(kPresetElement);
    bool stored = false;
    try {
        stored = manager.GetTarget()->StorePreset(*preset, &name, info.IsEmpty() ? nullptr : &info);
    } catch (...) {
        // The child was added before storing, so it must go again when storing throws or reports
        // nothing stored; otherwise an unfinished preset would stay in the folder.
        preset->Remove();
        throw;
    }
    if (!stored) {
        preset->Remove();
        return nullptr;
    }
    return preset;
}

int32_t RepairDuplicatePresetNames(YXmlNode* const* presets, int32_t count) {
    std::unordered_set<std::u16string> seen;
    int32_t changed = 0;
    for (int32_t i = 0; i < count; ++i) {
        YXmlNode& preset = *presets[i];
        YString name = preset.GetAttributeText(kPresetNameKey, YString());
        bool renamed = false;
        // For three presets named "Lead" the second becomes "Lead A"; the third tries "Lead A",
        // finds it taken and ends as "Lead B".
        for (int32_t tries = 0; tries < kMaxNameRepairs && seen.count(Folded(name)) != 0; ++tries) {
            name = NextRepairName(name);
            renamed = true;
        }
        if (renamed) {
            preset.SetAttribute(kPresetNameKey, YVariant::FromString(name));
            ++changed;
        }
        // The final name is entered, so later presets in the list give way to earlier ones.
        seen.insert(Folded(name));
    }
    return changed;
}
