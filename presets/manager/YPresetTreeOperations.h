#pragma once
// The changes the preset window makes to a manager's preset tree, without
// the window: folders (add, rename, delete, export, import), presets (add,
// rename, replace, delete, favourite, reorder, move) and the repair of
// duplicate names when a folder is listed. Each change is followed by the
// manager's save step; RunPresetTreeChange adds the window's error
// recovery (reread the file, so the tree mirrors it again).
//
// GUI thread; allocates; the save step writes the preset file.
#include <cstdint>
#include <functional>

#include "core/strings/YString.h"
#include "io/xml/YXmlNode.h"

class YPresetManager;

// Runs change, then the save step. A YException gives its message, after
// the manager reread its file; success gives an empty text.
YString RunPresetTreeChange(YPresetManager& manager, const std::function<void()>& change);

// A new "Directory" named name as folder's last child.
YXmlNode* AddPresetFolder(YXmlNode& folder, const YString& name);
void RenamePresetFolder(YXmlNode& folder, const YString& name);
// Removes a folder with everything in it; the root (no parent) stays.
void DeletePresetFolder(YXmlNode& folder);
// The folder element as zlib-compressed YBX (or text) at path.
void ExportPresetFolder(const YXmlNode& folder, const YString& path);
// Reads an exported folder file and puts its presets and folders into
// folder: replacing its content, or added beside it. A non-empty
// infoPrefix goes in front of every imported preset's "info" (trimmed).
// Returns the presets now imported (replace: all below folder). The file
// is read completely before folder changes.
int32_t ImportPresetFolder(YXmlNode& folder, const YString& path, bool replace, const YString& infoPrefix);

// Sets or clears "Favourite".
void TogglePresetFavourite(YXmlNode& preset);
// Moves the listed preset at position from to position to among the
// folder's presets, after putting the folder's sub-folders first.
void ReorderPresets(YXmlNode& folder, int32_t from, int32_t to);
// Moves preset to the end of folder.
void MovePresetToFolder(YXmlNode& preset, YXmlNode& folder);
// "name" and, when not empty, "info".
void RenamePreset(YXmlNode& preset, const YString& name, const YString& info);
// The target's current settings into the preset, keeping its name, info
// and favourite mark (named presets) and nothing else.
void ReplacePreset(YPresetManager& manager, YXmlNode& preset, bool namedPresets);
// A new preset with the target's settings as folder's last child; null,
// and nothing added, when the target stores nothing.
YXmlNode* AddPreset(YPresetManager& manager, YXmlNode& folder, const YString& name, const YString& info);

// Gives each of the presets a name no earlier one has (letter case and
// accents aside): "" becomes "X", a last letter A-Y steps to the next, any
// other name gets " A"; at most 100 changes per preset. Returns the number
// of names changed.
int32_t RepairDuplicatePresetNames(YXmlNode* const* presets, int32_t count);
