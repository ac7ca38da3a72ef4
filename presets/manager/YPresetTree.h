#pragma once
// The element format of preset trees, shared by the manager, the merge, the
// backup and the tree operations: "Directory" folders named by "Name" and
// "preset" elements with their header attributes ("name", "info",
// "Favourite", "ExchangeIndex", "compressed"). Element and attribute names
// ignore letter case.
#include <cstdint>

#include "core/strings/YHashedString.h"
#include "core/strings/YString.h"
#include "io/xml/YXmlNode.h"

inline const YString kPresetElement("preset"_ys);
inline const YString kFolderElement("Directory"_ys);
inline const YString kRandomizerFolder("Randomizer"_ys);
inline const YString kRandomizerMultiFolder("Randomizer Multi"_ys);
inline const YHashedString kPresetNameKey("name"_ys);
inline const YHashedString kPresetInfoKey("info"_ys);
inline const YHashedString kFavouriteKey("Favourite"_ys);
inline const YHashedString kExchangeIndexKey("ExchangeIndex"_ys);
inline const YHashedString kCompressedKey("compressed"_ys);
inline const YHashedString kFolderNameKey("Name"_ys);

// Whole texts without regard to case or accents.
bool SameTextNoCase(const YString& a, const YString& b);
bool IsPresetElement(const YXmlNode& node);
bool IsPresetFolder(const YXmlNode& node);
// A folder's "Name" (empty when absent).
YString FolderName(const YXmlNode& folder);
bool IsRandomizerFolder(const YXmlNode& node);
// type + "presets": the root name a preset tree gets before it is read.
YString RootName(const YString& typeName);
// Appends node, which has no parent, as parent's last child; node's
// content moves into a new child and node itself is deleted.
YXmlNode* AppendNode(YXmlNode& parent, YXmlNode* node);

// Refuses a tree past the preset caps (presets per file, folder nesting).
void CheckPresetTreeCaps(const YXmlNode& tree);
// Reads a preset tree in any stored form from path into tree, whose root is
// named rootName first; the size on disk and the tree are checked against
// the caps. Throws YException and leaves tree as it was.
void ReadPresetTreeFile(const YString& path, const YString& rootName, YXmlNode& tree);
// The same from a stream holding outside bytes.
void ReadPresetTreeStream(YStream& stream, const YString& rootName, YXmlNode& tree);
