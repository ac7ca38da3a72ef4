/*
 * Keeps the favourites in an array that is read from and written to an XML tree as a whole. Add
 * and Remove change memory only, so a Save has to follow for the file to change. An index is a
 * position in the array: Load and Remove can make one from FindCurrent stale.
 */
#include "presets/manager/YFavouriteDirectories.h"

#include "core/errors/YException.h"
#include "io/xml/YXmlNode.h"
#include "presets/manager/YPresetManager.h"
#include "presets/manager/YPresetTree.h"

namespace {

const YString kDirElement("Dir"_ys);
const YHashedString kPathKey("Path"_ys);
const YHashedString kGlobalKey("Global"_ys);

}  // namespace

void YFavouriteDirectories::Load(const YString& file) {
    // Emptied before the read, so a failed one does not leave the previous list.
    entries.Clear();
    YXmlNode tree("FavoriteDirectories"_ys);
    try {
        ReadPresetTreeFile(file, "FavoriteDirectories"_ys, tree);
    } catch (const YException&) {
        return;
    }
    // The limit counts accepted entries; other elements are passed over without using it up.
    for (YXmlNode* dir = tree.GetFirstChild(); dir != nullptr && entries.GetCount() < kMaxEntries;
         dir = dir->GetNextSibling()) {
        if (!SameTextNoCase(dir->GetName(), kDirElement)) continue;
        Entry entry;
        const YXmlAttribute* path = dir->GetAttributes().Find(kPathKey);
        // An empty "Path" still wins over the element's text.
        entry.path = path != nullptr ? path->value.AsString() : dir->GetValue().AsString();
        const YXmlAttribute* global = dir->GetAttributes().Find(kGlobalKey);
        entry.global = global != nullptr && global->value.ToInt() != 0;
        entries.Append(entry);
    }
}

void YFavouriteDirectories::Save(const YString& file) const {
    YXmlNode tree("FavoriteDirectories"_ys);
    for (const Entry& entry : entries) {
        YXmlNode* dir = tree.AddSubItem(kDirElement);
        dir->SetAttribute(kPathKey, YVariant::FromString(entry.path));
        dir->SetAttribute(kGlobalKey, YVariant::FromInt(entry.global ? 1 : 0));
    }
    tree.SaveTextToFile(file, false);
}

int32_t YFavouriteDirectories::FindCurrent(const YString& path) const {
    int32_t found = -1;
    for (int32_t i = 0; i < entries.GetCount(); ++i) {
        // The search goes on after a match, as Add allows duplicates: a path at 1 and 4 gives 4.
        if (SameTextNoCase(entries[i].path, path)) found = i;
    }
    return found;
}

void YFavouriteDirectories::Add(const YString& path, bool global) {
    Entry entry;
    entry.path = path;
    entry.global = global;
    entries.Append(entry);
}

void YFavouriteDirectories::Remove(int32_t index) {
    // The -1 of an unsuccessful FindCurrent is ignored here.
    if (index >= 0 && index < entries.GetCount()) entries.RemoveAt(index);
}

YString YFavouriteDirectories::Caption(const Entry& entry) { return entry.path.IsEmpty() ? "default"_ys : entry.path; }
