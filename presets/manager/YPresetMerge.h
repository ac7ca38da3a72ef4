#pragma once
// Merging preset trees: an imported folder export into a folder (adding)
// and a backup's version of a preset file into the file's tree (replacing
// presets of the same name). GUI thread; allocates.
#include <cstdint>

#include "core/strings/YString.h"
#include "io/xml/YXmlNode.h"

enum class YPresetMergeMode { Replace, Add };

// Merges source's presets and folders into destination: presets match by
// name (nameless ones by their content key) and folders by "Name", letter
// case and accents aside. With exchangeIndex >= 0 every preset added or
// replaced is tagged with "ExchangeIndex". Returns the presets added or
// replaced, sub-folders included. Throws "Cannot merge presets without
// names." for a nameless preset with children, and the required-attribute
// error for a folder without "Name"; changes made until then stay.
int32_t MergePresetTrees(YXmlNode& destination, const YXmlNode& source, int32_t exchangeIndex, YPresetMergeMode mode);
// Sets "ExchangeIndex" = index on every preset of folder and its
// sub-folders; returns their number.
int32_t SetExchangeIndex(YXmlNode& folder, const YString& index);
